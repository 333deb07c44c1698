#pragma once
// The pixel rules of a frame, in one place for the raster (Repere), the vector copy (Svg)
// and the drawing's shortcuts that skip figures painting the very same pixels: all three
// must agree to the pixel. A world value w maps to the pixel value s * w + o, formed in
// double from the single-precision scale and offset; an operation's adjustment (+1, -r) is
// added to that sum; the result is truncated toward zero.

#include <cmath>
#include <limits>
#include <optional>

#include "interval/interval.h"

// The scales and offsets of a frame on its pane's current size: pixel = s * world + o,
// formed in double from these floats.
struct PixelMapping {
    float sx, ox, sy, oy;
};

inline double PixelValue(float s, float o, double w) noexcept {
    return static_cast<double>(s) * w + static_cast<double>(o);
}

// T(v): truncation toward zero, saturated to the int range; nothing for NaN.
inline std::optional<int> TruncatePixel(double v) noexcept {
    if (std::isnan(v)) return std::nullopt;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The corners of a canvas Rectangle or Ellipse call.
struct PixelRect {
    int x1, y1, x2, y2;
    bool operator==(const PixelRect&) const = default;
};

// The rectangle a box [x] x [y] is painted as. The lower world y bound gives the larger
// row, y1; the upper corner gets +1 and -1 before the truncation, so that the canvas,
// which leaves out the right column and bottom row, still paints the box's last pixels.
// Nothing when a corner is NaN.
inline std::optional<PixelRect> BoxPixels(const PixelMapping& m, const interval& x, const interval& y) noexcept {
    const auto X1 = TruncatePixel(PixelValue(m.sx, m.ox, x.inf));
    const auto Y1 = TruncatePixel(PixelValue(m.sy, m.oy, y.inf));
    const auto X2 = TruncatePixel(PixelValue(m.sx, m.ox, x.sup) + 1);
    const auto Y2 = TruncatePixel(PixelValue(m.sy, m.oy, y.sup) - 1);
    if (!X1 || !Y1 || !X2 || !Y2) return std::nullopt;
    return PixelRect{*X1, *Y1, *X2, *Y2};
}

// The ellipse a disk of radius r pixels at (x, y) is painted as. Nothing when a corner is
// NaN.
inline std::optional<PixelRect> DiskPixels(const PixelMapping& m, double x, double y, double r) noexcept {
    const double cx = PixelValue(m.sx, m.ox, x), cy = PixelValue(m.sy, m.oy, y);
    const auto X1 = TruncatePixel(cx - r), Y1 = TruncatePixel(cy - r);
    const auto X2 = TruncatePixel(cx + r), Y2 = TruncatePixel(cy + r);
    if (!X1 || !Y1 || !X2 || !Y2) return std::nullopt;
    return PixelRect{*X1, *Y1, *X2, *Y2};
}

// The far-point guard: a segment whose end point maps this far from the origin (|x| + |y|
// in untruncated pixels) is not drawn, which keeps lines towards points far off the pane
// (huge or infinite bounds) off it. Only the end point is tested.
constexpr double FarPoint = 10000;

// True when a segment ending at the pixel values (px, py) is drawn; a NaN end fails.
inline bool PassesFarPointGuard(double px, double py) noexcept {
    return std::fabs(px) + std::fabs(py) < FarPoint;
}

// Points whose pixel values both lie within this bound pass the guard as end points with a
// wide margin (|x| + |y| < 8000), so two lines through such points with the same pixels are
// drawn alike: the shortcut that skips a repeated figure compares pixels only there.
constexpr double NearPixel = 4000;
static_assert(2 * NearPixel + 2 < FarPoint);

inline bool IsNearPixel(double px, double py) noexcept {
    return std::fabs(px) < NearPixel && std::fabs(py) < NearPixel;
}
