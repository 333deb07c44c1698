#pragma once
// An image pane with its retained bitmap and canvas, in the manner of a desktop toolkit's
// image control, but ours and toolkit-free so that the window, the batch tool and the
// tests draw the very same pixels.
//
// A pane has a client size and no picture until something is drawn on it; the first
// drawing (clearing included) gives it a white 24-bit bitmap of its own size. The pen and
// brush persist from call to call (a new pane: black solid pen of width 1, white solid
// brush). Pixel (0, 0) is the top left corner, x grows right, y grows down. Coordinates
// may lie anywhere in the int range: what falls outside the pane is clipped.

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

class Pane {
public:
    Pane(int width, int height);

    int ClientWidth() const noexcept { return width_; }
    int ClientHeight() const noexcept { return height_; }
    bool HasPicture() const noexcept { return !pixels_.empty(); }
    // Row-major, ClientWidth() * ClientHeight() TColor values; empty while there is no picture.
    const std::vector<TColor>& Pixels() const noexcept { return pixels_; }
    TColor PixelAt(int x, int y) const;  // white where there is no picture

    TPen Pen;
    TBrush Brush;

    // Covers columns min(x1,x2) .. max(x1,x2)-1 and rows min(y1,y2) .. max(y1,y2)-1:
    // the right column and the bottom row are excluded. Outlined with the pen, filled
    // with the brush.
    void Rectangle(int x1, int y1, int x2, int y2);
    // The ellipse inscribed in the rectangle Rectangle would cover for the same corners.
    void Ellipse(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // Draws from the current position up to (x, y), the pixel (x, y) itself excluded.
    void LineTo(int x, int y);

private:
    void EnsurePicture();
    int width_, height_;
    std::vector<TColor> pixels_;
    int penX_ = 0, penY_ = 0;
};
