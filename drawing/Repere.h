#pragma once
// A drawing frame: binds one pane to a world x-range and y-range and draws figures given
// in world coordinates. xrange.inf falls on column 0 and xrange.sup on column W; yrange.sup
// on row 0 and yrange.inf on row H (world y grows upward). The mapping is worked out afresh
// at every call from the ranges and the pane's current size, with single-precision scales
// and offsets, and pixel values are truncated toward zero. A frame does not own its pane.
//
// A default frame (no pane) draws nothing. A frame whose range is still of zero width
// (given as 0 to 0), or empty, has no mapping, as its scale would be a division by zero:
// it draws no figure, though it sets the pen and brush as a drawing would, and it still
// clears. Pixel values beyond the int range are saturated to it (an infinite bound reaches
// past the pane's edge); a figure with a NaN pixel value is not drawn.
//
// Each primitive (Clear, DrawBox, DrawDisk, DrawSegment) is the one place where its world
// coordinates become canvas calls; DrawBoxProj and DrawPolyline go through them. An
// optional FrameObserver hears every primitive in world coordinates first: the seam for a
// second backend (a vector recorder) that must see the very same figures.

#include <optional>
#include <span>
#include <vector>

#include "box/box.h"
#include "canvas/Pane.h"
#include "drawing/Pixels.h"
#include "interval/interval.h"

class Repere;

// Told about each primitive a frame is asked to draw, before it becomes pixels, whether or
// not the frame can draw it; an empty box, which draws nothing, is not told.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void Clear(const Repere&) {}
    virtual void Box(const Repere&, const interval& /*x*/, const interval& /*y*/, TColor /*fill*/,
                     TColor /*pen*/, TBrushStyle) {}
    virtual void Disk(const Repere&, double /*x*/, double /*y*/, TColor, double /*r*/) {}
    virtual void Segment(const Repere&, double /*x1*/, double /*y1*/, double /*x2*/, double /*y2*/,
                         TColor, TPenStyle, int /*width*/) {}
};

class Repere {
public:
    interval yrange, xrange;
    Pane* image = nullptr;
    FrameObserver* observer = nullptr;  // not owned; copies share it

    Repere() = default;
    // Equal bounds are widened to [min, 2 min] first; bounds may come in either order.
    Repere(Pane& image, double xmin, double xmax, double ymin, double ymax);

    // Nothing when the frame cannot map (see the top of this header).
    std::optional<PixelMapping> Mapping() const noexcept;

    // Paints the whole pane white, with a white brush and pen; needs no mapping, so a
    // frame of zero width clears too.
    void Clear() const;
    void DrawBox(const box& b, TColor fill, TColor pen, TBrushStyle style) const;
    void DrawBoxProj(const box& b, TColor fill, TColor pen, TBrushStyle style, int i, int j) const;
    // r is in pixels.
    void DrawDisk(double x, double y, TColor colour, double r) const;
    // Skipped when the end point fails the far-point guard (Pixels.h); the pen has
    // moved to the start point all the same (unless that one is NaN), and its width is 1
    // after in every case.
    void DrawSegment(double x1, double y1, double x2, double y2, TColor colour, TPenStyle style,
                     int width) const;
    // Points beyond the shorter of the two lists are ignored. Each segment is drawn as
    // DrawSegment draws it, observer call included; the mapping is worked out once for all.
    void DrawPolyline(std::span<const double> xs, std::span<const double> ys, TColor colour, int width) const;
    void DrawPolyline(const std::vector<double>& xs, const std::vector<double>& ys, TColor colour,
                      int width) const;
    // DrawPolyline for a frame that maps and points that all map near (IsNearPixel), given
    // with their truncated pixels (x, y for each point, in order): the same observer and
    // pane calls, without placing and truncating the points again.
    void DrawNearPolyline(std::span<const double> xs, std::span<const double> ys, std::span<const int> pixels,
                          TColor colour, int width) const;
};
