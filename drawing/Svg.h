#pragma once
// A vector copy of what a frame draws: it hears every primitive of its frame in world
// coordinates and writes them as one SVG document of the pane's size. The figures sit in
// one group whose transform is the frame's own mapping (pixel = s * world + o, with the
// single-precision scales and offsets written exactly), so every coordinate in the file
// is a world coordinate of the frame. Pen widths stay in pixels (non-scaling strokes); a
// disk's radius, in pixels too, becomes an ellipse in world units. Consecutive figures of
// one paint share a group that carries it (a lone figure carries its own), and the
// segments of one polyline (each starting where the one before ended) become one
// <polyline>.
//
// It keeps what the raster shows, not every call it hears:
// - A figure that paints exactly the pixels of an earlier one (same raster corners or line
//   ends, same colours and widths) replaces it: drawn last, it covers all the earlier one
//   painted, so the bitmap is the same. A pane overdrawn thousands of times (the estimated
//   boat of every kept box) thus gives a file of what the pane shows.
// - A figure the frame cannot map, a segment the far-point guard drops, a psClear line and
//   whatever came before a Clear (with the solid brush the frames leave) are not written.
//   A coordinate the raster saturates to the int range is written as the world point of
//   that saturated pixel, so the file holds no infinity.
// - Boxes and disks take the pane's current pen (and a disk its brush style), which the
//   frame leaves as they are for them. Dashed pen styles are drawn solid, as the raster
//   draws them. A box of zero width or height, which the raster still shows one pixel
//   wide, is written as a line with square caps. A rect's width and height are
//   differences of its bounds, so x + width may miss the upper bound by a rounding.
//
// The mapping is worked out at each figure (for disk radii and pixel footprints) and again
// for the document, as the frame does: the pane is expected to keep its size in between.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing/Repere.h"

class SvgRecorder : public FrameObserver {
public:
    void Clear(const Repere& frame) override;
    void Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
             TBrushStyle style) override;
    void Disk(const Repere& frame, double x, double y, TColor colour, double r) override;
    void Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                 TPenStyle style, int width) override;

    // Nothing heard since the last Clear would be written.
    bool Empty() const noexcept { return shown_ == 0; }
    // The document, for a pane of the frame's size and ranges.
    std::string Document(const Repere& frame) const;

private:
    // Nothing stands for "none".
    struct Paint {
        std::optional<TColor> fill, stroke;
        int width = 1;
        bool square_caps = false;
        bool operator==(const Paint&) const = default;
    };
    // Rect: x, y, width, height; Ellipse: cx, cy, rx, ry; Line: two points or more.
    enum class Shape { Rect, Ellipse, Line };
    struct Element {
        Shape shape;
        Paint paint;
        std::size_t first, count;  // in values_
        bool shown = true;         // false once a later figure paints the same pixels
    };

    void Add(Shape shape, const Paint& paint, std::initializer_list<double> values);
    // Names the pixels a raster call paints: its kind, its paint and its integer corners or
    // line ends.
    static std::string Footprint(char kind, const Paint& paint, std::initializer_list<int> pixels);
    // The newest element paints exactly the pixels that `footprint` names.
    void Place(std::string footprint);
    void CloseLine();

    std::vector<Element> elements_;
    std::vector<double> values_;
    std::size_t shown_ = 0;
    std::unordered_map<std::string, std::size_t> footprints_;
    // The last element is a line from a Segment that the next Segment may extend; its
    // footprint grows with it and is placed when the line is closed.
    bool open_line_ = false;
    std::string open_footprint_;
};
