#pragma once
// A drawing frame: binds one pane to a world x-range and y-range and draws figures given
// in world coordinates. xrange.inf falls on column 0 and xrange.sup on column W; yrange.sup
// on row 0 and yrange.inf on row H (world y grows upward). The mapping is worked out afresh
// at every call from the ranges and the pane's current size, with single-precision scales
// and offsets, and pixel values are truncated toward zero. A frame does not own its pane.
// A default frame (no pane) and a frame whose range is still of zero width draw nothing.

#include <vector>

#include "box/box.h"
#include "canvas/Pane.h"
#include "interval/interval.h"

class Repere {
public:
    interval yrange, xrange;
    Pane* image = nullptr;

    Repere() = default;
    // Equal bounds are widened to [min, 2 min] first; bounds may come in either order.
    Repere(Pane& image, double xmin, double xmax, double ymin, double ymax);

    void Clear() const;
    void DrawBox(const box& b, TColor fill, TColor pen, TBrushStyle style) const;
    void DrawBoxProj(const box& b, TColor fill, TColor pen, TBrushStyle style, int i, int j) const;
    // r is in pixels.
    void DrawDisk(double x, double y, TColor colour, double r) const;
    // Skipped when the end point maps 10000 pixels or more away; the pen width is 1 after.
    void DrawSegment(double x1, double y1, double x2, double y2, TColor colour, TPenStyle style,
                     int width) const;
    void DrawPolyline(const std::vector<double>& xs, const std::vector<double>& ys, TColor colour,
                      int width) const;
};
