#pragma once
// A vector copy of what a frame draws: it hears every primitive of its frame in world
// coordinates and writes them as one SVG document of the pane's size. Each figure is drawn
// in pixels, on the very pixels the raster paints (a rect on the area it covers, an
// ellipse inscribed in it or, for a small disk, a path of its rows of pixels, a line
// through the centres of its first and last pixels with square caps), with its pen width in pixels, so that every renderer, whether or not it
// knows non-scaling strokes, draws the bitmap up to anti-aliasing. The world coordinates a
// figure was drawn from stay on it, written exactly, in attributes named after the
// geometry with a "data-" in front (data-x, data-cx, data-x1, data-points...), in the
// same order; the figures' group carries the frame's own mapping in data-transform, as a
// matrix from world to pixel values (the single-precision scales and offsets, exactly).
// A disk's data-rx and data-ry are its radius in world units. The segments of one
// polyline (each starting where the one before ended) become one <polyline>.
//
// It keeps what the raster shows, not every call it hears, and keeps in memory only what
// it would write:
// - A figure of which every pixel has been painted again by later figures no longer shows
//   and is dropped: the recorder keeps, for each pixel, which figure painted it last. So a
//   figure drawn again on the very same pixels (same raster corners or line ends, same
//   colours and widths) replaces its earlier copy. A pane overdrawn thousands of times (the
//   estimated boat of every kept box, over a long run) thus gives a file of what the pane
//   shows, and the memory it takes is bounded by the pane's size, not the run's length.
// - A figure the frame cannot map, a segment the far-point guard drops, a psClear line, a
//   figure that covers no pixel and whatever came before a Clear (with the solid brush the
//   frames leave) are not written. A world coordinate the raster saturates to the int
//   range is written as the world point of that saturated pixel, so the file holds no
//   infinity.
// - Boxes and disks take the pane's current pen (and a disk its brush style), which the
//   frame leaves as they are for them. Dashed pen styles are drawn solid, as the raster
//   draws them. A rect's data-width and data-height are differences of its bounds, so
//   data-x + data-width may miss the upper bound by a rounding.
//
// The mapping is worked out as the frame does, for the figures (disk radii and pixel
// corners; again only when the frame's ranges or its pane's size change) and for the
// document: the pane is expected to keep its size in between.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/Repere.h"

// Writes v at `at` (room for 32 chars) as std::to_chars writes it, the shortest text that
// reads back as v; returns the end. NaN is the caller's.
char* PutShortest(char* at, double v) noexcept;

class SvgRecorder : public FrameObserver {
public:
    void Clear(const Repere& frame) override;
    void Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
             TBrushStyle style) override;
    void Disk(const Repere& frame, double x, double y, TColor colour, double r) override;
    void Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                 TPenStyle style, int width) override;

    // Nothing heard since the last Clear would be written.
    bool Empty() const;
    // The document, for a pane of the frame's size and ranges.
    std::string Document(const Repere& frame) const;
    // The same, handed to `sink` in parts, in order.
    void Write(const Repere& frame, const std::function<void(std::string_view)>& sink) const;

private:
    // Nothing stands for "none".
    struct Paint {
        std::optional<TColor> fill, stroke;
        int width = 1;
        bool operator==(const Paint&) const = default;
    };
    // In world values, Rect: x, y, width, height; Ellipse: cx, cy, rx, ry; Line: two points
    // or more. In pixels, Rect and Ellipse: the raster's corners; Line: its points.
    enum class Shape { Rect, Ellipse, Line };
    struct Element {
        Shape shape;
        Paint paint;
        std::size_t first, count;  // in values_, and in pixels_
    };

    // The frame's usable mapping, worked out again only when its ranges or its pane's size
    // changed: a pane hears hundreds of figures a step through the same frame.
    const std::optional<PixelMapping>& Mapping(const Repere& frame);
    // The rare halves of Mapping and SizeOwners, kept out of line so that their checks
    // inline into every figure's call.
    [[gnu::noinline]] const std::optional<PixelMapping>& Remap(const Repere& frame, int W, int H);
    void Add(Shape shape, const Paint& paint, std::initializer_list<double> values,
             std::initializer_list<int> pixels);
    // Paints e, a rect or an ellipse, on owners_, in its number.
    void PaintOwners(const Repere& frame, const Element& e);
    // The same for a line's newest segment, from its pixels.
    void PaintOwnersLine(const Repere& frame, const Element& e, int x1, int y1, int x2, int y2);
    // Gives owners_ the size of the frame's pane, unowned, when it has another.
    void SizeOwners(const Repere& frame);
    [[gnu::noinline]] void ResizeOwners(int W, int H);  // see Remap
    // Each shape's element, from its "<" to before its "/>".
    void WriteRect(std::string& out, const Element& e) const;
    void WriteEllipse(std::string& out, const Element& e) const;
    void WriteLine(std::string& out, const Element& e) const;
    // The elements written: the last to paint some pixel, and the open line.
    std::vector<bool> Visible() const;
    // Drops the elements that no longer show, once they have grown to twice those that did
    // and Slack more.
    void Compact();
    std::size_t Slack() const;
    void CloseLine();

    std::vector<Element> elements_;
    std::vector<double> values_;
    std::vector<int> pixels_;
    // The last element is a line from a Segment that the next Segment may extend.
    bool open_line_ = false;
    // Which element painted each pixel last, by its index (as a colour): the raster's
    // calls replayed with the index for colour.
    Pane owners_{0, 0};
    std::size_t next_compaction_ = 4096;
    bool mapped_ = false;
    interval mapped_x_, mapped_y_;
    int mapped_w_ = 0, mapped_h_ = 0;
    std::optional<PixelMapping> mapping_;
};
