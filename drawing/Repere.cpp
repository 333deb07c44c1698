#include "drawing/Repere.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559,
              "a scale beyond the float range must round to infinity, not be undefined");

namespace {

// v rounded to single precision, for certain. GCC 12's SLP vectorizer, pairing the x and
// y computations once the mapping is inlined into its caller, drops a double -> float ->
// double round trip (seen at -O2 and -O3), which moves points by a pixel. An empty asm
// that may change the float makes it opaque at no cost; a volatile does it elsewhere.
float RoundToFloat(double v) noexcept {
#if defined(__GNUC__) && defined(__x86_64__)
    float f = static_cast<float>(v);
    __asm__("" : "+x"(f));
    return f;
#elif defined(__GNUC__) && defined(__aarch64__)
    float f = static_cast<float>(v);
    __asm__("" : "+w"(f));
    return f;
#else
    volatile float f = static_cast<float>(v);
    return f;
#endif
}

// A world point's pixel values, not yet truncated.
struct PixelPoint {
    double x, y;
};

PixelPoint Place(const PixelMapping& m, double x, double y) noexcept {
    return {PixelValue(m.sx, m.ox, x), PixelValue(m.sy, m.oy, y)};
}

void SetPen(Pane& image, TColor colour, TPenStyle style, int width) noexcept {
    image.Pen.Color = colour;
    image.Pen.Style = style;
    image.Pen.Width = width;
}

// The move to the start point and the guarded line to the end point.
void Line(Pane& image, PixelPoint start, PixelPoint end) {
    const auto X1 = TruncatePixel(start.x), Y1 = TruncatePixel(start.y);
    if (!X1 || !Y1) return;
    image.MoveTo(*X1, *Y1);
    // Only the end point is guarded; a NaN one fails the guard too.
    if (PassesFarPointGuard(end.x, end.y)) image.LineTo(*TruncatePixel(end.x), *TruncatePixel(end.y));
}

}  // namespace

Repere::Repere(Pane& pane, double xmin, double xmax, double ymin, double ymax) : image(&pane) {
    // Compared as given, before the bounds are ordered.
    if (xmin == xmax) xmax = 2 * xmin;
    if (ymin == ymax) ymax = 2 * ymin;
    xrange = interval(xmin, xmax);
    yrange = interval(ymin, ymax);
}

std::optional<PixelMapping> Repere::Mapping() const noexcept {
    if (image == nullptr) return std::nullopt;
    // A range of zero width (given as 0 to 0) would divide by zero, an empty one has no
    // edges: such a frame maps nothing. The test also turns away NaN widths.
    const double wx = Width(xrange), wy = Width(yrange);
    if (xrange.empty || yrange.empty || !(wx > 0) || !(wy > 0)) return std::nullopt;
    const double W = image->ClientWidth(), H = image->ClientHeight();
    PixelMapping m{};
    m.sx = RoundToFloat(W / wx);
    m.ox = RoundToFloat(-static_cast<double>(m.sx) * xrange.inf);
    m.sy = RoundToFloat(H / -wy);
    m.oy = RoundToFloat(-static_cast<double>(m.sy) * yrange.sup);
    return m;
}

void Repere::Clear() const {
    if (observer != nullptr) observer->Clear(*this);
    if (image == nullptr) return;
    image->Brush.Color = clWhite;
    image->Pen.Color = clWhite;
    image->Rectangle(0, 0, image->ClientWidth(), image->ClientHeight());
}

void Repere::DrawBox(const box& b, TColor fill, TColor pen, TBrushStyle style) const {
    if (IsEmpty(b)) return;
    assert(b.Size() >= 2);
    if (observer != nullptr) observer->Box(*this, b[1], b[2], fill, pen, style);
    if (image == nullptr) return;
    image->Brush.Style = style;
    image->Brush.Color = fill;
    image->Pen.Color = pen;
    const auto m = Mapping();
    if (!m) return;
    if (const auto r = BoxPixels(*m, b[1], b[2])) image->Rectangle(r->x1, r->y1, r->x2, r->y2);
}

void Repere::DrawBoxProj(const box& b, TColor fill, TColor pen, TBrushStyle style, int i, int j) const {
    if (IsEmpty(b)) return;
    assert(1 <= i && i <= b.Size() && 1 <= j && j <= b.Size());
    box p(2);
    p[1] = b[i];
    p[2] = b[j];
    DrawBox(p, fill, pen, style);
}

void Repere::DrawDisk(double x, double y, TColor colour, double r) const {
    if (observer != nullptr) observer->Disk(*this, x, y, colour, r);
    if (image == nullptr) return;
    image->Pen.Color = colour;
    image->Brush.Color = colour;
    const auto m = Mapping();
    if (!m) return;
    if (const auto e = DiskPixels(*m, x, y, r)) image->Ellipse(e->x1, e->y1, e->x2, e->y2);
}

void Repere::DrawSegment(double x1, double y1, double x2, double y2, TColor colour, TPenStyle style,
                         int width) const {
    if (observer != nullptr) observer->Segment(*this, x1, y1, x2, y2, colour, style, width);
    if (image == nullptr) return;
    SetPen(*image, colour, style, width);
    if (const auto m = Mapping()) Line(*image, Place(*m, x1, y1), Place(*m, x2, y2));
    image->Pen.Width = 1;
}

void Repere::DrawPolyline(std::span<const double> xs, std::span<const double> ys, TColor colour,
                          int width) const {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return;
    // Nothing a segment does changes the pane's size or the ranges, so every segment would
    // work out this same mapping; and each point is placed once though two segments share it.
    const std::optional<PixelMapping> m = Mapping();
    PixelPoint start{};
    if (m) start = Place(*m, xs[0], ys[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (observer != nullptr) observer->Segment(*this, xs[i], ys[i], xs[i + 1], ys[i + 1], colour, psSolid, width);
        if (image == nullptr) continue;
        SetPen(*image, colour, psSolid, width);
        if (m) {
            const PixelPoint end = Place(*m, xs[i + 1], ys[i + 1]);
            Line(*image, start, end);
            start = end;
        }
        image->Pen.Width = 1;
    }
}

void Repere::DrawPolyline(const std::vector<double>& xs, const std::vector<double>& ys, TColor colour,
                          int width) const {
    DrawPolyline(std::span<const double>(xs), std::span<const double>(ys), colour, width);
}

void Repere::DrawNearPolyline(std::span<const double> xs, std::span<const double> ys, std::span<const int> pixels,
                              TColor colour, int width) const {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return;
    assert(pixels.size() >= 2 * n);
    // Near end points pass the far-point guard, and near pixel values are truncated by the
    // cast: Line's every test holds.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (observer != nullptr) observer->Segment(*this, xs[i], ys[i], xs[i + 1], ys[i + 1], colour, psSolid, width);
        if (image == nullptr) continue;
        SetPen(*image, colour, psSolid, width);
        image->MoveTo(pixels[2 * i], pixels[2 * i + 1]);
        image->LineTo(pixels[2 * i + 2], pixels[2 * i + 3]);
        image->Pen.Width = 1;
    }
}
