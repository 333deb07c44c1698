/*
 * Paints a thick line row by row: for each pane row it finds the steps of the line whose pen stamp
 * reaches that row, then fills the x range they cover in one go. DrawLine splits the line into two
 * LineAxis values sharing the step count n. The y axis turns a row into a run of steps, the x axis
 * turns the run's ends into columns, and Raster clips and writes them.
 */
#include "ReferenceRaster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using i64 = std::int64_t;
__extension__ typedef __int128 i128;

struct Span {
    i64 s, e;
    bool Empty() const noexcept { return s > e; }
};
constexpr Span NoSpan{1, 0};

class Raster {
public:
    Raster(std::vector<TColor>& px, i64 w, i64 h) noexcept : px_(px), w_(w), h_(h) {}
    i64 Height() const noexcept { return h_; }

    void Fill(i64 y, i64 x0, i64 x1, TColor c) noexcept {
        if (y < 0 || y >= h_) return;
        x0 = std::max<i64>(x0, 0);
        x1 = std::min<i64>(x1, w_ - 1);
        if (x0 > x1) return;
        auto row = px_.begin() + static_cast<std::ptrdiff_t>(y * w_);
        std::fill(row + static_cast<std::ptrdiff_t>(x0), row + static_cast<std::ptrdiff_t>(x1 + 1), c);
    }

private:
    std::vector<TColor>& px_;
    i64 w_, h_;
};

// With n and the offset m both below 2^30, 2 * n * m stays within 2^61; over the full int range n
// nears 2^32 and the products need 128 bits.
constexpr i64 Small = i64{1} << 30;

// Needs b > 0. Division truncates toward zero, so -7 over 2 gives -3, and 7 over 2 gives 4.
template <class Int>
Int CeilDiv(Int a, Int b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

struct LineAxis {
    i64 c0, sign, d, n;
    bool major;

    i64 At(i64 i) const noexcept { return c0 + sign * Offset(i); }
    Span Run(i64 lo, i64 hi) const noexcept {
        // An axis that does not move has d == 0, by which First and Last would divide.
        if (sign == 0) return lo <= c0 && c0 <= hi ? Span{0, n - 1} : NoSpan;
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
    // With d = 1 and n = 4 the offsets are 0, 0, 1, 1: First(1) = ceil(4 / 2) = 2, Last(0) =
    // ceil(4 / 2) - 1 = 1.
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

void DrawLine(Raster& r, i64 x0, i64 y0, i64 x1, i64 y1, i64 w, TColor c) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const i64 n = std::max(adx, ady);
    if (n == 0) return;
    const bool xmajor = adx >= ady;
    const auto sign = [](i64 v) -> i64 { return (v > 0) - (v < 0); };
    const LineAxis ax{x0, sign(dx), adx, n, xmajor};
    const LineAxis ay{y0, sign(dy), ady, n, !xmajor};

    const i64 before = w / 2, after = w - 1 - before;
    const i64 ylast = ay.At(n - 1);
    const i64 top = std::max<i64>(std::min(y0, ylast) - before, 0);
    const i64 bottom = std::min<i64>(std::max(y0, ylast) + after, r.Height() - 1);
    for (i64 y = top; y <= bottom; ++y) {
        // A pixel in row p stamps rows p - before to p + after, so those reaching y lie in y -
        // after to y + before.
        const Span run = ay.Run(y - after, y + before);
        if (run.Empty()) continue;
        // x moves one way, at most one pixel a step, so the run's ends bound a range without gaps.
        const i64 xa = ax.At(run.s), xb = ax.At(run.e);
        r.Fill(y, std::min(xa, xb) - before, std::max(xa, xb) + after, c);
    }
}

}  // namespace

void ReferenceLine(std::vector<TColor>& px, int width, int height, int x0, int y0, int x1, int y1, int penWidth,
                   TColor colour) {
    Raster r(px, width, height);
    DrawLine(r, x0, y0, x1, y1, std::max(penWidth, 1), colour);
}
