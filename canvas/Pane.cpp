#include "canvas/Pane.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Corners are ints, but their differences and products are not: everything is worked in
// 64 bits, and the products of the line and ellipse rules, where they could overflow, in 128.
using i64 = std::int64_t;
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Pixels s .. e of one row; none when s > e.
struct Span {
    i64 s, e;
    bool Empty() const noexcept { return s > e; }
};
constexpr Span NoSpan{1, 0};

// The rows top .. bottom-1 of a pane of w x h pixels, those a whole pane or a band holds.
class Raster {
public:
    Raster(std::vector<TColor>& px, i64 w, i64 h, i64 top, i64 bottom) noexcept
        : px_(px), w_(w), h_(h), top_(top), bottom_(bottom) {}
    i64 Width() const noexcept { return w_; }
    i64 Height() const noexcept { return h_; }
    i64 Top() const noexcept { return top_; }
    i64 Bottom() const noexcept { return bottom_; }

    // Pixel (x, y) of a held row is at Index(x, y) of Data().
    TColor* Data() noexcept { return px_.data(); }
    i64 Index(i64 x, i64 y) const noexcept { return (y - top_) * w_ + x; }

    // Row y, columns x0 .. x1, clipped to the held rows.
    void Fill(i64 y, i64 x0, i64 x1, TColor c) noexcept {
        if (y < top_ || y >= bottom_) return;
        x0 = std::max<i64>(x0, 0);
        x1 = std::min<i64>(x1, w_ - 1);
        if (x0 > x1) return;
        auto row = px_.begin() + static_cast<std::ptrdiff_t>(Index(0, y));
        std::fill(row + static_cast<std::ptrdiff_t>(x0), row + static_cast<std::ptrdiff_t>(x1 + 1), c);
    }

private:
    std::vector<TColor>& px_;
    i64 w_, h_, top_, bottom_;
};

bool Outlines(const TPen& pen) noexcept { return pen.Style != psClear; }
bool Fills(const TBrush& brush) noexcept { return brush.Style != bsClear; }
i64 PenWidth(const TPen& pen) noexcept { return std::max(pen.Width, 1); }

// A convex shape given row by row (span(y) is NoSpan outside its rows), filled with the
// brush and outlined with the pen. A pixel is inside the shape eroded by the pen width w
// when the four pixels w steps away along the axes are in the shape: by convexity the
// whole diamond between them is then in it too. The outline is the rest of the shape.
template <class RowSpan>
void DrawShape(Raster& r, i64 top, i64 bottom, const RowSpan& span, const TPen& pen,
               const TBrush& brush) {
    const bool outline = Outlines(pen), fill = Fills(brush);
    const i64 w = PenWidth(pen);
    const i64 y0 = std::max<i64>(top, r.Top()), y1 = std::min<i64>(bottom, r.Bottom() - 1);
    for (i64 y = y0; y <= y1; ++y) {
        const Span row = span(y);
        if (row.Empty()) continue;
        if (!outline) {
            if (fill) r.Fill(y, row.s, row.e, brush.Color);
            continue;
        }
        const Span up = span(y - w), down = span(y + w);
        const Span in{std::max({row.s + w, up.s, down.s}), std::min({row.e - w, up.e, down.e})};
        if (in.Empty()) {
            r.Fill(y, row.s, row.e, pen.Color);
            continue;
        }
        r.Fill(y, row.s, in.s - 1, pen.Color);
        r.Fill(y, in.e + 1, row.e, pen.Color);
        if (fill) r.Fill(y, in.s, in.e, brush.Color);
    }
}

// The area a pair of corners covers: columns l .. r-1, rows t .. b-1.
struct Covered {
    i64 l, t, r, b;
    Covered(int x1, int y1, int x2, int y2) noexcept
        : l(std::min(x1, x2)), t(std::min(y1, y2)), r(std::max(x1, x2)), b(std::max(y1, y2)) {}
    bool Empty() const noexcept { return l == r || t == b; }
};

// Below this bound every product of the line rule fits in 64 bits, the common case; the
// rest is worked in 128.
constexpr i64 Small = i64{1} << 30;

// Division rounding up, for a positive divisor.
template <class Int>
Int CeilDiv(Int a, Int b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// One coordinate of the pixels of a line: c0 + sign * i along the longer axis, or
// c0 + sign * m(i), m(i) = floor((2 i d + n) / (2 n)), along the shorter one (d = its
// length, n = the line's pixel count).
struct LineAxis {
    i64 c0, sign, d, n;
    bool major;

    i64 At(i64 i) const noexcept { return c0 + sign * Offset(i); }
    // The pixels i (0 <= i < n) whose coordinate lies in [lo, hi], a run since the
    // coordinate is monotone; empty when none.
    Span Run(i64 lo, i64 hi) const noexcept {
        if (sign == 0) return lo <= c0 && c0 <= hi ? Span{0, n - 1} : NoSpan;
        // Offsets m = sign * (c - c0) that land in [lo, hi].
        const i64 mlo = sign > 0 ? lo - c0 : c0 - hi, mhi = sign > 0 ? hi - c0 : c0 - lo;
        if (major) return Clamp(mlo, mhi);
        if (n < Small && -Small < mlo && mhi < Small) return Clamp(First<i64>(mlo), Last<i64>(mhi));
        return Clamp(First<i128>(mlo), Last<i128>(mhi));
    }

private:
    i64 Offset(i64 i) const noexcept {
        if (major) return i;
        if (n < Small) return (2 * i * d + n) / (2 * n);
        return static_cast<i64>((2 * static_cast<i128>(i) * d + n) / (2 * static_cast<i128>(n)));
    }
    // The first i with m(i) >= m, and the last with m(i) <= m.
    template <class Int>
    Int First(i64 m) const noexcept { return CeilDiv<Int>(2 * Int{n} * m - n, 2 * Int{d}); }
    template <class Int>
    Int Last(i64 m) const noexcept { return CeilDiv<Int>(2 * Int{n} * m + n, 2 * Int{d}) - 1; }
    template <class Int>
    Span Clamp(Int ilo, Int ihi) const noexcept {
        ilo = std::max<Int>(ilo, 0);
        ihi = std::min<Int>(ihi, n - 1);
        if (ilo > ihi) return NoSpan;
        return {static_cast<i64>(ilo), static_cast<i64>(ihi)};
    }
};

// (2 i d + n) mod 2 n: where the shorter-axis rounding of pixel i stands.
i64 Remainder(i64 i, i64 d, i64 n) noexcept {
    if (n < Small) return (2 * i * d + n) % (2 * n);
    return static_cast<i64>((2 * static_cast<i128>(i) * d + n) % (2 * static_cast<i128>(n)));
}

// Pens of width 1 and 2, the common ones, pixel by pixel: the shorter-axis offset m(i)
// moves on by one whenever the remainder of 2 i d + n over 2 n, which grows by 2 d a pixel,
// reaches 2 n, so no pixel needs a division. Only the pixels whose stamps reach the held
// rows are walked, fewer than the pane is long plus the pen width. A line whose box lies
// inside them starts at its first pixel and needs no clipping at all; a 1-pixel stamp that
// reaches them lies on them, so only width 2 ever clips.
template <int Pen>
void WalkLine(Raster& r, const LineAxis& ax, const LineAxis& ay, TColor c) {
    constexpr i64 before = Pen / 2, after = Pen - 1 - before;
    const i64 W = r.Width(), top = r.Top(), bottom = r.Bottom();
    const i64 n = ax.n, d = ax.major ? ay.d : ax.d;
    // The last pixel, n - 1: m(n - 1) = d + floor((n - 2 d) / (2 n)), which is d - 1 or d.
    const i64 mlast = d - (2 * d > n ? 1 : 0);
    const i64 xl = ax.c0 + ax.sign * (ax.major ? n - 1 : mlast);
    const i64 yl = ay.c0 + ay.sign * (ay.major ? n - 1 : mlast);
    const i64 xmin = std::min(ax.c0, xl) - before, xmax = std::max(ax.c0, xl) + after;
    const i64 ymin = std::min(ay.c0, yl) - before, ymax = std::max(ay.c0, yl) + after;
    // A band of a pane sees most lines pass it by.
    if (ymax < top || ymin >= bottom || xmax < 0 || xmin >= W) return;
    const bool inside = xmin >= 0 && xmax < W && ymin >= top && ymax < bottom;
    const i64 mx = ax.major ? ax.sign : 0, my = ay.major ? ay.sign : 0;  // every pixel
    const i64 cx = ax.major ? 0 : ax.sign, cy = ay.major ? 0 : ay.sign;  // on a carry
    const i64 d2 = 2 * d, n2 = 2 * n;
    TColor* const px = r.Data();
    if (inside || Pen == 1) {
        i64 first = 0, last = n - 1, rem = n, x = ax.c0, y = ay.c0;
        if (!inside) {
            const Span onx = ax.Run(0, W - 1), ony = ay.Run(top, bottom - 1);
            first = std::max(onx.s, ony.s);
            last = std::min(onx.e, ony.e);
            if (first > last) return;
            rem = Remainder(first, d, n);
            x = ax.At(first);
            y = ay.At(first);
        }
        // Along the pixel index, (x, y) -> y W + x moves by these two steps.
        const i64 step = mx + my * W, carry = cx + cy * W;
        i64 at = r.Index(x, y);
        for (i64 i = first; i <= last; ++i) {
            if constexpr (Pen == 1) {
                px[at] = c;
            } else {
                static_assert(Pen == 2);  // the stamp: this pixel and those up, left, up-left
                px[at - W - 1] = c;
                px[at - W] = c;
                px[at - 1] = c;
                px[at] = c;
            }
            at += step;
            rem += d2;
            if (rem >= n2) {
                rem -= n2;
                at += carry;
            }
        }
        return;
    }
    const Span onx = ax.Run(-after, W - 1 + before), ony = ay.Run(top - after, bottom - 1 + before);
    const i64 first = std::max(onx.s, ony.s), last = std::min(onx.e, ony.e);
    if (first > last) return;
    i64 x = ax.At(first), y = ay.At(first), rem = Remainder(first, d, n);
    for (i64 i = first; i <= last; ++i) {
        for (i64 sy = y - before; sy <= y + after; ++sy)
            for (i64 sx = x - before; sx <= x + after; ++sx)
                if (0 <= sx && sx < W && top <= sy && sy < bottom) px[r.Index(sx, sy)] = c;
        x += mx;
        y += my;
        rem += d2;
        if (rem >= n2) {
            rem -= n2;
            x += cx;
            y += cy;
        }
    }
}

// Row by row: the stamps that reach row y belong to a run of pixels whose columns change
// by at most one from pixel to pixel, so their union on the row is one span, from the
// run's end pixels. The loop is over the held rows only.
void DrawLine(Raster& r, i64 x0, i64 y0, i64 x1, i64 y1, i64 w, TColor c) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const i64 n = std::max(adx, ady);
    if (n == 0) return;
    const bool xmajor = adx >= ady;
    const auto sign = [](i64 v) -> i64 { return (v > 0) - (v < 0); };
    // A 1-pixel line between two held pixels of a pane with a picture never gets here:
    // LineTo walks it inline.
    const LineAxis ax{x0, sign(dx), adx, n, xmajor};
    const LineAxis ay{y0, sign(dy), ady, n, !xmajor};
    if (w == 1) return WalkLine<1>(r, ax, ay, c);
    if (w == 2) return WalkLine<2>(r, ax, ay, c);

    const i64 before = w / 2, after = w - 1 - before;  // stamp extent around a pixel
    const i64 ylast = ay.At(n - 1);
    const i64 top = std::max<i64>(std::min(y0, ylast) - before, r.Top());
    const i64 bottom = std::min<i64>(std::max(y0, ylast) + after, r.Bottom() - 1);
    for (i64 y = top; y <= bottom; ++y) {
        const Span run = ay.Run(y - after, y + before);
        if (run.Empty()) continue;
        const i64 xa = ax.At(run.s), xb = ax.At(run.e);
        r.Fill(y, std::min(xa, xb) - before, std::max(xa, xb) + after, c);
    }
}

}  // namespace

TPoint LineLastPixel(TPoint from, TPoint to) noexcept {
    const i64 dx = i64{to.X} - from.X, dy = i64{to.Y} - from.Y;
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const i64 n = std::max(adx, ady);
    if (n == 0) return from;
    const auto sign = [](i64 v) -> i64 { return (v > 0) - (v < 0); };
    const bool xmajor = adx >= ady;
    const LineAxis ax{from.X, sign(dx), adx, n, xmajor};
    const LineAxis ay{from.Y, sign(dy), ady, n, !xmajor};
    return {static_cast<int>(ax.At(n - 1)), static_cast<int>(ay.At(n - 1))};
}

Pane::Pane(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), top_(0), bottom_(height_) {}

TColor Pane::PixelAt(int x, int y) const noexcept {
    if (!picture_ || x < 0 || y < top_ || x >= width_ || y >= bottom_) return clWhite;
    return pixels_[static_cast<std::size_t>(y - top_) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Pane::EnsurePicture() {
    if (picture_ || width_ == 0 || height_ == 0) return;
    picture_ = true;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(bottom_ - top_), clWhite);
}

Pane Pane::Band(int top, int bottom) const {
    Pane band(*this);
    band.top_ = std::clamp(top, top_, bottom_);
    band.bottom_ = std::clamp(bottom, band.top_, bottom_);
    if (picture_) {
        const auto w = static_cast<std::ptrdiff_t>(width_);
        const auto first = pixels_.begin() + (band.top_ - top_) * w;
        band.pixels_.assign(first, first + (band.bottom_ - band.top_) * w);
    }
    return band;
}

void Pane::PutBand(const Pane& band) {
    if (band.picture_) EnsurePicture();
    const int top = std::max(top_, band.top_), bottom = std::min(bottom_, band.bottom_);
    if (band.picture_ && top < bottom) {
        const auto w = static_cast<std::ptrdiff_t>(width_);
        const auto from = band.pixels_.begin() + (top - band.top_) * w;
        std::copy(from, from + (bottom - top) * w, pixels_.begin() + (top - top_) * w);
    }
    Pen = band.Pen;
    Brush = band.Brush;
    pen_pos_ = band.pen_pos_;
}

PaneCall::Rows PaneCall::Reach() const noexcept {
    const i64 lo = std::min(pixels.y1, pixels.y2), hi = std::max(pixels.y1, pixels.y2);
    if (kind == Kind::Line) {
        // Stamps reach w/2 rows before a pixel and w-1-w/2 after it; the end row is the
        // last a line could touch.
        const i64 w = PenWidth(pen);
        return {lo - w / 2, hi + (w - 1 - w / 2)};
    }
    return {lo, hi - 1};  // the bottom row is not covered
}

void Pane::Record(std::vector<PaneCall>* calls) noexcept {
    recording_.calls = calls;
    position_set_ = false;
}

void Pane::Draw(const PaneCall& call) {
    Pen = call.pen;
    const PaneCall::Pixels& p = call.pixels;
    switch (call.kind) {
        case PaneCall::Kind::Rectangle:
            Brush = call.brush;
            Rectangle(p.x1, p.y1, p.x2, p.y2);
            break;
        case PaneCall::Kind::Ellipse:
            Brush = call.brush;
            Ellipse(p.x1, p.y1, p.x2, p.y2);
            break;
        case PaneCall::Kind::Line:
            MoveTo(p.x1, p.y1);
            LineTo(p.x2, p.y2);
            break;
        default:
            break;  // a call in world values is not the pane's to draw
    }
}

void Pane::Rectangle(int x1, int y1, int x2, int y2) {
    EnsurePicture();
    if (recording_.calls != nullptr) {
        recording_.calls->push_back(
            PaneCall::Primitive(PaneCall::Kind::Rectangle, false, x1, y1, x2, y2, Pen, Brush));
        return;
    }
    const Covered a(x1, y1, x2, y2);
    if (a.Empty()) return;
    Raster r(pixels_, width_, height_, top_, bottom_);
    const auto span = [&a](i64 y) { return a.t <= y && y < a.b ? Span{a.l, a.r - 1} : NoSpan; };
    DrawShape(r, a.t, a.b - 1, span, Pen, Brush);
}

void Pane::Ellipse(int x1, int y1, int x2, int y2) {
    EnsurePicture();
    if (recording_.calls != nullptr) {
        recording_.calls->push_back(
            PaneCall::Primitive(PaneCall::Kind::Ellipse, false, x1, y1, x2, y2, Pen, Brush));
        return;
    }
    const Covered a(x1, y1, x2, y2);
    if (a.Empty()) return;
    Raster r(pixels_, width_, height_, top_, bottom_);
    // In doubled coordinates about the centre, pixel (x, y) is at X = 2x + 1 - (l + r),
    // Y = 2y + 1 - (t + b), and lies in the ellipse when X^2 B^2 <= A^2 (B^2 - Y^2). X has
    // the parity of A + 1, so a row holds the X of that parity up to the largest such |X|:
    // the same count on both sides of the centre. The bound is estimated in double and
    // settled exactly: every term is below 2^128.
    const i64 A = a.r - a.l, B = a.b - a.t, parity = (A + 1) & 1;
    const auto span = [&a, A, B, parity](i64 y) {
        if (y < a.t || y >= a.b) return NoSpan;
        const i64 Y = 2 * y + 1 - (a.t + a.b);
        const u128 B2 = static_cast<u128>(B) * static_cast<u128>(B);
        const u128 absY = static_cast<u128>(Y < 0 ? -Y : Y);
        const u128 rhs = static_cast<u128>(A) * static_cast<u128>(A) * (B2 - absY * absY);
        const auto inside = [B2, rhs](i64 X) { return static_cast<u128>(X) * static_cast<u128>(X) * B2 <= rhs; };
        const double yb = static_cast<double>(Y) / static_cast<double>(B);
        i64 q = static_cast<i64>(std::floor(static_cast<double>(A) * std::sqrt(1.0 - yb * yb)));
        while (q < A && inside(q + 1)) ++q;
        while (q >= 0 && !inside(q)) --q;
        if (((q - parity) & 1) != 0) --q;
        if (q < 0) return NoSpan;
        const i64 c = a.l + a.r - 1;
        return Span{(c - q) / 2, (c + q) / 2};
    };
    DrawShape(r, a.t, a.b - 1, span, Pen, Brush);
}

void Pane::AnyLineTo(int x, int y) {
    EnsurePicture();
    if (recording_.calls != nullptr) {
        recording_.calls->push_back(
            PaneCall::Primitive(PaneCall::Kind::Line, position_set_, pen_pos_.X, pen_pos_.Y, x, y, Pen, Brush));
    } else if (Outlines(Pen)) {
        Raster r(pixels_, width_, height_, top_, bottom_);
        DrawLine(r, pen_pos_.X, pen_pos_.Y, x, y, PenWidth(Pen), Pen.Color);
    }
    pen_pos_ = {x, y};
    position_set_ = true;
}
