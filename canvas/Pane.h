#pragma once
// An image pane with its retained bitmap and canvas, in the manner of a desktop toolkit's
// image control, but ours and toolkit-free so that the window, the batch tool and the
// tests draw the very same pixels.
//
// A pane has a client size and no picture until something is drawn on it; the first
// drawing (Rectangle, Ellipse or LineTo, even one that lands off the pane) gives it a white
// bitmap of its own size. A pane of zero width or height never has a picture. The pen and
// brush persist from call to call (a new pane: black solid pen of width 1, white solid
// brush). Pixel (0, 0) is the top left corner, x grows right, y grows down. Coordinates
// may lie anywhere in the int range: what falls outside the pane is clipped, and the
// work done is bounded by the pane's size, not by the figure's.
//
// Styles: psClear draws no outline or line and bsClear no fill; every other pen style
// draws solid (dashes and dots are not rendered) and every other brush style fills solid.
// A pen width below 1 counts as 1.
//
// A band is a pane that holds only some of its rows: it has the pane's size and pen, so a
// frame maps onto it as onto the whole pane, and every drawing paints on it exactly the
// pixels the same drawing paints on the pane within those rows, and nothing else. Threads
// can thus share one pane's drawing, each drawing every figure in order into a band of its
// own: a pixel's value depends only on the figures that cover it, taken in order.

#include <cstdint>
#include <vector>

using TColor = std::uint32_t;  // 0x00BBGGRR: red in the low byte

constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;

enum TPenStyle { psSolid = 0, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle { bsSolid = 0, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = psSolid;
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TPoint {
    int X = 0, Y = 0;
};

// A drawing call with the pen and brush the pane had when it was made, recorded to be made
// again later. Either one of the pane's own primitives, in pixels, as Pane::Record keeps
// them to be drawn again on the pane or on bands of it (Pane::Draw); or a call made onto
// the pane through a world-to-pixel mapping above it, in world values, kept for whoever
// hears such calls, which the pane never draws: a clear, a box by its bounds, a disk by
// its centre and radius, a segment by its ends. Kept small, since a step makes hundreds.
struct PaneCall {
    enum class Kind : std::uint8_t { Rectangle, Ellipse, Line, Clear, Box, Disk, Segment };
    // Rectangle and Ellipse: their corners; a line: where it starts (the position it was
    // drawn from, which from_position says was set during the recording) and its end.
    struct Pixels {
        int x1, y1, x2, y2;
        bool from_position;
    };
    // Box: the bounds of x, then of y; Disk: x, y, r; Segment: x1, y1, x2, y2.
    struct World {
        double v[4];
        TColor colour;          // Box: its fill
        TColor pen_colour;      // Box
        int width;              // Segment
        std::uint8_t style;     // Box: its TBrushStyle; Segment: its TPenStyle
        bool x_empty, y_empty;  // Box
    };

    TPen pen;
    TBrush brush;  // read by Rectangle and Ellipse
    Kind kind;
    union {
        Pixels pixels;  // Rectangle, Ellipse, Line
        World world;    // Clear, Box, Disk, Segment
    };

    static PaneCall Primitive(Kind kind, bool from_position, int x1, int y1, int x2, int y2, const TPen& pen,
                              const TBrush& brush) noexcept {
        PaneCall c{pen, brush, kind, {}};
        c.pixels = Pixels{x1, y1, x2, y2, from_position};
        return c;
    }
    // With its world values zero, to be filled in.
    static PaneCall InWorld(Kind kind, const TPen& pen, const TBrush& brush) noexcept {
        PaneCall c{pen, brush, kind, {}};
        c.world = World{};
        return c;
    }
    bool InPixels() const noexcept { return kind <= Kind::Line; }

    // Of a call in pixels, the first and last rows it may paint (a line's pen stamps
    // included).
    struct Rows {
        std::int64_t first, last;
    };
    Rows Reach() const noexcept;
    // False when it paints nothing in rows top .. bottom-1.
    bool Reaches(int top, int bottom) const noexcept {
        const Rows r = Reach();
        return r.first < bottom && r.last >= top;
    }
};
static_assert(sizeof(PaneCall) <= 72);

// The pixels of a 1-pixel line of n = max(|dx|, |dy|) pixels from the one at `at`, on a
// raster `width` pixels wide that holds every one of them, as LineTo paints them (the end
// pixel left out): the shorter-axis offset moves on by one whenever the remainder of
// 2 i d + n over 2 n, which grows by 2 d a pixel, reaches 2 n, so no pixel needs a division.
inline void WalkThinLine(TColor* at, std::int64_t width, std::int64_t dx, std::int64_t dy, TColor c) noexcept {
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const std::int64_t n = adx > ady ? adx : ady;
    const bool xmajor = adx >= ady;
    const std::int64_t sx = (dx > 0) - (dx < 0), sy = ((dy > 0) - (dy < 0)) * width;
    const std::int64_t step = xmajor ? sx : sy, carry = xmajor ? sy : sx;
    const std::int64_t d2 = 2 * (xmajor ? ady : adx), n2 = 2 * n;
    for (std::int64_t i = 0, rem = n; i < n; ++i) {
        *at = c;
        at += step;
        rem += d2;
        if (rem >= n2) {
            rem -= n2;
            at += carry;
        }
    }
}

// The last pixel LineTo paints on a line from `from` to `to` (which it leaves out): the
// one before `to` along the longer axis. `from` when the two are equal, though such a line
// paints nothing.
TPoint LineLastPixel(TPoint from, TPoint to) noexcept;

class Pane {
public:
    // Negative sizes count as 0.
    Pane(int width, int height);

    int ClientWidth() const noexcept { return width_; }
    int ClientHeight() const noexcept { return height_; }
    bool HasPicture() const noexcept { return picture_; }
    // Row-major, ClientWidth() * ClientHeight() TColor values (of a band, the rows it holds
    // only); empty while there is no picture.
    const std::vector<TColor>& Pixels() const noexcept { return pixels_; }
    // White where there is no picture, outside the pane and outside a band's rows.
    TColor PixelAt(int x, int y) const noexcept;

    // Rows top .. bottom-1 of this pane (limited to the rows it holds) as a band, with their
    // pixels and the pen, brush and position. A band of no rows draws nothing but keeps
    // the pen state, as for a vector copy of the drawing.
    Pane Band(int top, int bottom) const;
    // Takes back a band of this pane: its rows, its picture if this pane had none, and its
    // pen, brush and position.
    void PutBand(const Pane& band);
    // The rows held: 0 .. ClientHeight() for a whole pane.
    int Top() const noexcept { return top_; }
    int Bottom() const noexcept { return bottom_; }
    // The current position that MoveTo and LineTo leave.
    TPoint PenPos() const noexcept { return pen_pos_; }

    // While `calls` is set, Rectangle, Ellipse and LineTo paint nothing and append
    // themselves to it, with the pen and brush they would have drawn with; the pane takes
    // its picture and position as if it had drawn. Null ends the recording; a copy of
    // the pane (or a band of it) does not record.
    void Record(std::vector<PaneCall>* calls) noexcept;
    // Draws a recorded call as the pane it came from drew it: with its pen (and brush),
    // which stay, and for a line from its start.
    void Draw(const PaneCall& call);
    // Whether MoveTo or LineTo ran since the recording began.
    bool PositionSetInRecording() const noexcept { return position_set_; }
    // Gives the pane its white picture if it has none, as a first drawing would.
    void MakePicture() { EnsurePicture(); }
    // Gives each pixel held the value `relabel` makes of it: for a pane whose values are
    // labels, not colours, and whose labels change.
    template <class F>
    void Relabel(F relabel) {
        for (TColor& c : pixels_) c = relabel(c);
    }

    TPen Pen;
    TBrush Brush;

    // Covers columns min(x1,x2) .. max(x1,x2)-1 and rows min(y1,y2) .. max(y1,y2)-1:
    // the right column and the bottom row are excluded. Filled with the brush, outlined
    // with the pen: a pen of width w paints the covered pixels that lie within w steps
    // (4-neighbour steps) of a pixel outside the area, so width 1 paints its 1-pixel
    // border. Equal corners on either axis cover nothing.
    void Rectangle(int x1, int y1, int x2, int y2);
    // The ellipse inscribed in the rectangle Rectangle would cover for the same corners:
    // the covered pixels whose centres lie inside or on the ellipse through the middles of
    // the covered area's outer edges. Filled and outlined by the same rule as Rectangle,
    // so the shape is symmetric about both of its axes.
    void Ellipse(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y) noexcept {
        pen_pos_ = {x, y};
        position_set_ = true;
    }
    // Draws from the current position up to (x, y), the pixel (x, y) itself excluded; a
    // line to the current position draws nothing. Pixel i of the line, 0 <= i < n, with n
    // the longer of |dx| and |dy|, is i steps along the longer axis and i*d/n along the
    // shorter (d its length), rounded to nearest with halves toward (x, y): Bresenham's
    // line. A pen of width w stamps a w x w square on each of those pixels, covering
    // w/2 pixels (integer division) before it and w-1-w/2 after it on both axes, so an
    // even width reaches one pixel further up and left.
    void LineTo(int x, int y) {
        // Most lines are of a 1-pixel pen between two held pixels, hundreds a step: walked
        // here, inline, without the setup of the general case.
        if (recording_.calls == nullptr && picture_ && Pen.Width <= 1 && Pen.Style != psClear && Holds(pen_pos_) &&
            Holds({x, y})) {
            WalkThinLine(pixels_.data() + Index(pen_pos_), width_, std::int64_t{x} - pen_pos_.X,
                         std::int64_t{y} - pen_pos_.Y, Pen.Color);
            pen_pos_ = {x, y};
            position_set_ = true;
            return;
        }
        AnyLineTo(x, y);
    }

private:
    void AnyLineTo(int x, int y);
    bool Holds(TPoint p) const noexcept { return 0 <= p.X && p.X < width_ && top_ <= p.Y && p.Y < bottom_; }
    std::size_t Index(TPoint p) const noexcept {
        return static_cast<std::size_t>(p.Y - top_) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(p.X);
    }
    void EnsurePicture();
    int width_, height_;
    int top_, bottom_;
    bool picture_ = false;
    std::vector<TColor> pixels_;
    // A copy of a pane does not record into its list.
    struct Recording {
        std::vector<PaneCall>* calls = nullptr;
        Recording() = default;
        Recording(const Recording&) noexcept {}
        Recording& operator=(const Recording&) noexcept {
            calls = nullptr;
            return *this;
        }
    } recording_;
    bool position_set_ = false;  // by MoveTo or LineTo since the recording began
    TPoint pen_pos_;
};
