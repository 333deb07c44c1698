/*
 * Checks what Pane paints, in two ways. Small cases draw with a red pen and a green brush on a 6 x
 * 5 pane, and Draw turns the result into rows of letters to compare with a picture in a table.
 * Larger sweeps compare the sets of red and green pixels from PixelsOf with oracles that decide
 * pixel by pixel, in integers, what a line or an ellipse covers. The remaining tests cover when a
 * pane first gets a picture, coordinates at the int limits, and pen and brush settings that last
 * between calls.
 */
#include "canvas/Pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Picture = std::vector<std::string>;

char Letter(TColor c) {
    switch (c) {
        case clWhite: return '.';
        case clBlack: return '#';
        case clRed: return 'R';
        case clGreen: return 'G';
        case clBlue: return 'B';
        // A colour outside the table shows up as '?', which no expected picture contains, so it
        // fails the comparison.
        default: return '?';
    }
}

// The pane as rows of letters: '.' white, 'R' red, 'G' green, 'B' blue, '#' black.
Picture Draw(const Pane& p) {
    // Goes through PixelAt, not Pixels, so a pane without a picture still reads as rows of white.
    Picture rows;
    for (int y = 0; y < p.ClientHeight(); ++y) {
        std::string row;
        for (int x = 0; x < p.ClientWidth(); ++x) row += Letter(p.PixelAt(x, y));
        rows.push_back(row);
    }
    return rows;
}

using PixelSet = std::set<std::pair<int, int>>;

// A set has one order whatever the scan order, so results can be compared directly with an oracle
// that visits pixels differently.
PixelSet PixelsOf(const Pane& p, TColor c) {
    PixelSet s;
    for (int y = 0; y < p.ClientHeight(); ++y)
        for (int x = 0; x < p.ClientWidth(); ++x)
            if (p.PixelAt(x, y) == c) s.insert({x, y});
    return s;
}

// A pane with a red pen of the given width and a green brush.
Pane RedOnGreen(int w, int h, int penWidth = 1) {
    // Outline and fill get different colours so that a test can tell them apart; the pane has no
    // picture until the caller draws.
    Pane p(w, h);
    p.Pen.Color = clRed;
    p.Pen.Width = penWidth;
    p.Brush.Color = clGreen;
    return p;
}

TEST(Pane, NewPaneHasNoPictureAndTheDefaultPenAndBrush) {
    const Pane p(4, 3);
    EXPECT_FALSE(p.HasPicture());
    EXPECT_TRUE(p.Pixels().empty());
    EXPECT_EQ(p.PixelAt(1, 1), clWhite);
    EXPECT_EQ(p.Pen.Color, clBlack);
    EXPECT_EQ(p.Pen.Style, psSolid);
    EXPECT_EQ(p.Pen.Width, 1);
    EXPECT_EQ(p.Brush.Color, clWhite);
    EXPECT_EQ(p.Brush.Style, bsSolid);
}

// picture says whether draw is expected to give the pane a picture, even if it paints no pixel.
struct FirstDrawingCase {
    const char* name;
    std::function<void(Pane&)> draw;
    bool picture;
};
// The calls marked true leave every pixel white but still create the picture. LineTo(0, 0) paints
// nothing because a new pane's pen starts at (0, 0), which makes the line zero long.
const FirstDrawingCase kFirstDrawing[] = {
    {"Rectangle off the pane",  [](Pane& p) { p.Rectangle(100, 100, 110, 110); },  true},
    {"Rectangle of no area",    [](Pane& p) { p.Rectangle(1, 1, 1, 3); },          true},
    {"Ellipse off the pane",    [](Pane& p) { p.Ellipse(-10, -10, -5, -5); },      true},
    {"LineTo",                  [](Pane& p) { p.LineTo(0, 0); },                   true},
    {"LineTo with psClear",     [](Pane& p) { p.Pen.Style = psClear; p.LineTo(3, 3); }, true},
    {"MoveTo",                  [](Pane& p) { p.MoveTo(2, 2); },                   false},
    {"pen and brush settings",  [](Pane& p) { p.Pen.Color = clRed; p.Brush.Style = bsClear; }, false},
};

TEST(Pane, FirstDrawingGivesAWhiteBitmapOfThePaneSize) {
    for (const auto& c : kFirstDrawing) {
        SCOPED_TRACE(c.name);
        Pane p(7, 5);
        c.draw(p);
        EXPECT_EQ(p.HasPicture(), c.picture);
        if (!c.picture) continue;
        // Stops on a wrong size, since all_of below would also hold for an empty vector.
        ASSERT_EQ(p.Pixels().size(), 35u);
        EXPECT_TRUE(std::all_of(p.Pixels().begin(), p.Pixels().end(), [](TColor v) { return v == clWhite; }));
    }
}

TEST(Pane, ZeroSizedPaneNeverHasAPicture) {
    Pane p(0, 5);
    p.Rectangle(0, 0, 10, 10);
    p.LineTo(4, 4);
    EXPECT_FALSE(p.HasPicture());
    // A negative width is taken as 0.
    EXPECT_EQ(Pane(-3, 2).ClientWidth(), 0);
}

// Used by both the rectangle and the ellipse table. want has five rows of six letters, matching
// the 6 x 5 pane the tests draw on.
struct ShapeCase {
    const char* name;
    int x1, y1, x2, y2;
    int penWidth;
    TPenStyle pen;
    TBrushStyle brush;
    Picture want;
};

// The outline grows inward from the covered area: width 2 on 6 x 5 leaves only two green pixels in
// the middle row, and width 3 leaves none. The clipped case covers columns and rows -2 to 1, so
// (0, 0) is interior and green while column 1 and row 1 are outline.
const ShapeCase kRectangle[] = {
    {"3 x 3 outline and fill", 1, 1, 4, 4, 1, psSolid, bsSolid,
     {"......",
      ".RRR..",
      ".RGR..",
      ".RRR..",
      "......"}},
    {"one pixel", 2, 1, 3, 2, 1, psSolid, bsSolid,
     {"......",
      "..R...",
      "......",
      "......",
      "......"}},
    {"2 x 2 is all outline", 0, 0, 2, 2, 1, psSolid, bsSolid,
     {"RR....",
      "RR....",
      "......",
      "......",
      "......"}},
    {"clear brush", 0, 0, 5, 4, 1, psSolid, bsClear,
     {"RRRRR.",
      "R...R.",
      "R...R.",
      "RRRRR.",
      "......"}},
    {"clear pen fills it all", 1, 1, 5, 4, 1, psClear, bsSolid,
     {"......",
      ".GGGG.",
      ".GGGG.",
      ".GGGG.",
      "......"}},
    {"hatched brush fills solid", 1, 1, 4, 4, 1, psDash, bsCross,
     {"......",
      ".RRR..",
      ".RGR..",
      ".RRR..",
      "......"}},
    {"pen of width 2", 0, 0, 6, 5, 2, psSolid, bsSolid,
     {"RRRRRR",
      "RRRRRR",
      "RRGGRR",
      "RRRRRR",
      "RRRRRR"}},
    {"pen wider than the area", 0, 0, 6, 5, 3, psSolid, bsSolid,
     {"RRRRRR",
      "RRRRRR",
      "RRRRRR",
      "RRRRRR",
      "RRRRRR"}},
    {"clipped at the corner", -2, -2, 2, 2, 1, psSolid, bsSolid,
     {"GR....",
      "RR....",
      "......",
      "......",
      "......"}},
    {"no width", 2, 0, 2, 4, 1, psSolid, bsSolid,
     {"......",
      "......",
      "......",
      "......",
      "......"}},
};

TEST(Pane, RectangleCoversTheCornersRightColumnAndBottomRowExcluded) {
    for (const auto& c : kRectangle) {
        SCOPED_TRACE(c.name);
        // The corners may come in either order.
        const int orders[4][4] = {{c.x1, c.y1, c.x2, c.y2}, {c.x2, c.y2, c.x1, c.y1},
                                  {c.x2, c.y1, c.x1, c.y2}, {c.x1, c.y2, c.x2, c.y1}};
        // A fresh pane for each order, so that one drawing cannot hide pixels the next one misses.
        for (const auto& o : orders) {
            Pane p = RedOnGreen(6, 5, c.penWidth);
            p.Pen.Style = c.pen;
            p.Brush.Style = c.brush;
            p.Rectangle(o[0], o[1], o[2], o[3]);
            EXPECT_EQ(Draw(p), c.want);
        }
    }
}

const ShapeCase kEllipse[] = {
    {"4 x 4 disk", 1, 0, 5, 4, 1, psSolid, bsSolid,
     {"..RR..",
      ".RGGR.",
      ".RGGR.",
      "..RR..",
      "......"}},
    {"5 x 5 circle", 0, 0, 5, 5, 1, psSolid, bsSolid,
     {".RRR..",
      "RGGGR.",
      "RGGGR.",
      "RGGGR.",
      ".RRR.."}},
    {"6 x 3 ellipse", 0, 1, 6, 4, 1, psSolid, bsSolid,
     {"......",
      ".RRRR.",
      "RGGGGR",
      ".RRRR.",
      "......"}},
    {"one column", 2, 0, 3, 5, 1, psSolid, bsSolid,
     {"..R...",
      "..R...",
      "..R...",
      "..R...",
      "..R..."}},
    {"clear pen", 0, 0, 5, 5, 1, psClear, bsSolid,
     {".GGG..",
      "GGGGG.",
      "GGGGG.",
      "GGGGG.",
      ".GGG.."}},
    {"clear brush", 0, 0, 5, 5, 1, psSolid, bsClear,
     {".RRR..",
      "R...R.",
      "R...R.",
      "R...R.",
      ".RRR.."}},
};

TEST(Pane, EllipseIsInscribedInTheCoveredArea) {
    for (const auto& c : kEllipse) {
        SCOPED_TRACE(c.name);
        const int orders[2][4] = {{c.x1, c.y1, c.x2, c.y2}, {c.x2, c.y2, c.x1, c.y1}};
        for (const auto& o : orders) {
            Pane p = RedOnGreen(6, 5, c.penWidth);
            p.Pen.Style = c.pen;
            p.Brush.Style = c.brush;
            p.Ellipse(o[0], o[1], o[2], o[3]);
            EXPECT_EQ(Draw(p), c.want);
        }
    }
}

// Oracle: the pixel centres in the closed ellipse, in exact integer arithmetic, and the
// outline of width w as the pixels of that set within w 4-neighbour steps of one outside.
TEST(Pane, EllipseAgreesWithAnExactOracleForSmallSizes) {
    // The largest shape ends at column 16 and row 17, well inside the pane, so clipping plays no
    // part here.
    const int W = 30, H = 30, x0 = 3, y0 = 4;
    for (int a = 1; a <= 14; ++a)
        for (int b = 1; b <= 14; ++b)
            for (int w = 1; w <= 3; ++w) {
                SCOPED_TRACE(std::to_string(a) + " x " + std::to_string(b) + " pen " + std::to_string(w));
                const auto in = [&](int x, int y) {
                    if (x < x0 || x >= x0 + a || y < y0 || y >= y0 + b) return false;
                    // X and Y are twice the distance from the centre, which keeps them whole for
                    // even sizes too. For 4 x 4 the corner has X = Y = -3, and 144 + 144 exceeds
                    // 256, so it is outside; its neighbour with X = -1 gives 16 + 144 and is
                    // inside.
                    const std::int64_t X = 2 * (x - x0) + 1 - a, Y = 2 * (y - y0) + 1 - b;
                    return X * X * b * b + Y * Y * a * a <= std::int64_t{a} * a * b * b;
                };
                Pane p = RedOnGreen(W, H, w);
                p.Ellipse(x0, y0, x0 + a, y0 + b);
                PixelSet outline, fill;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        if (!in(x, y)) continue;
                        bool edge = false;
                        // Only steps along rows and columns count. With pen 1 on a 5 x 5 circle,
                        // pixel (1, 1) stays fill: (0, 1) and (1, 0) are inside, and the missing
                        // corner (0, 0) is two steps away.
                        for (int dy = -w; dy <= w; ++dy)
                            for (int dx = -w; dx <= w; ++dx)
                                if (std::abs(dx) + std::abs(dy) <= w && !in(x + dx, y + dy)) edge = true;
                        (edge ? outline : fill).insert({x, y});
                    }
                EXPECT_EQ(PixelsOf(p, clRed), outline);
                EXPECT_EQ(PixelsOf(p, clGreen), fill);
            }
}

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    int width;
    Picture want;
};

// A line paints its start but not its end, so the same line drawn backward covers other pixels.
// From (0, 0) to (4, 1) the exact y at step 2 is 0.5 and is rounded away from the start, giving
// rows 0, 0, 1, 1. An even width puts the extra pixel on the left and above: width 2 at column 3
// paints columns 2 and 3.
const LineCase kLine[] = {
    {"horizontal right", 1, 1, 5, 1, 1,
     {"......",
      ".RRRR.",
      "......",
      "......",
      "......"}},
    {"horizontal left", 5, 1, 1, 1, 1,
     {"......",
      "..RRRR",
      "......",
      "......",
      "......"}},
    {"vertical down", 2, 0, 2, 4, 1,
     {"..R...",
      "..R...",
      "..R...",
      "..R...",
      "......"}},
    {"vertical up", 2, 4, 2, 0, 1,
     {"......",
      "..R...",
      "..R...",
      "..R...",
      "..R..."}},
    {"diagonal", 0, 0, 4, 4, 1,
     {"R.....",
      ".R....",
      "..R...",
      "...R..",
      "......"}},
    {"shallow, halves toward the end", 0, 0, 4, 1, 1,
     {"RR....",
      "..RR..",
      "......",
      "......",
      "......"}},
    {"shallow backward", 4, 1, 0, 0, 1,
     {".RR...",
      "...RR.",
      "......",
      "......",
      "......"}},
    {"steep", 0, 0, 2, 5, 1,
     {"R.....",
      "R.....",
      ".R....",
      ".R....",
      "..R..."}},
    {"to itself", 3, 3, 3, 3, 1,
     {"......",
      "......",
      "......",
      "......",
      "......"}},
    {"width 2 vertical", 3, 4, 3, 1, 2,
     {"......",
      "..RR..",
      "..RR..",
      "..RR..",
      "..RR.."}},
    {"width 3 horizontal", 1, 2, 4, 2, 3,
     {"......",
      "RRRRR.",
      "RRRRR.",
      "RRRRR.",
      "......"}},
    {"width 0 counts as 1", 0, 0, 3, 0, 0,
     {"RRR...",
      "......",
      "......",
      "......",
      "......"}},
    {"from off the pane", -3, 2, 3, 2, 1,
     {"......",
      "......",
      "RRR...",
      "......",
      "......"}},
};

TEST(Pane, LineToStopsBeforeTheEndPixel) {
    for (const auto& c : kLine) {
        SCOPED_TRACE(c.name);
        Pane p = RedOnGreen(6, 5, c.width);
        p.MoveTo(c.x0, c.y0);
        p.LineTo(c.x1, c.y1);
        EXPECT_EQ(Draw(p), c.want);
        // The pen rests on the end pixel although it was not painted; a following LineTo starts
        // there and paints it.
        EXPECT_EQ(p.PenPos().X, c.x1);
        EXPECT_EQ(p.PenPos().Y, c.y1);
    }
}

TEST(Pane, ClearPenMovesWithoutDrawing) {
    Pane p = RedOnGreen(6, 5);
    p.Pen.Style = psClear;
    p.MoveTo(0, 0);
    p.LineTo(5, 4);
    EXPECT_EQ(PixelsOf(p, clRed), PixelSet{});
    EXPECT_EQ(p.PenPos().X, 5);
    EXPECT_EQ(p.PenPos().Y, 4);
}

// Oracle: each pixel of the line by its rule, stamped one by one. Only the pixels
// whose longer-axis coordinate is near the pane are visited, so long lines are cheap.
PixelSet LineOracle(int W, int H, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int w) {
    // Walks the longer axis, finds the step that lands on each coordinate, rounds the shorter axis
    // for it and stamps a w x w square. The arguments are 64-bit so that differences of int limits
    // do not overflow.
    PixelSet s;
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) return s;
    const bool xmajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t before = w / 2, after = w - 1 - before;
    const std::int64_t majorStart = xmajor ? x0 : y0, majorSign = (xmajor ? dx : dy) > 0 ? 1 : -1;
    // A stamp reaches less than w pixels from its centre, so centres outside -w to limit cannot
    // touch the pane.
    const std::int64_t limit = (xmajor ? W : H) + w;
    for (std::int64_t c = -w; c <= limit; ++c) {
        // Undoes c = majorStart + majorSign * i, which works because the sign is 1 or -1: going
        // left from 5, c = 3 is step 2. Step n is the end pixel and is left out.
        const std::int64_t i = (c - majorStart) * majorSign;
        if (i < 0 || i >= n) continue;
        const std::int64_t d = std::abs(xmajor ? dy : dx), sg = (xmajor ? dy : dx) > 0 ? 1 : ((xmajor ? dy : dx) < 0 ? -1 : 0);
        // i and d can both come near 2^32, so the product can pass 64 bits. Adding n before
        // dividing by 2n rounds to the nearest whole number, halves upward.
        __extension__ const __int128 m = (2 * static_cast<__int128>(i) * d + n) / (2 * static_cast<__int128>(n));
        const std::int64_t minor = (xmajor ? y0 : x0) + sg * static_cast<std::int64_t>(m);
        const std::int64_t px = xmajor ? c : minor, py = xmajor ? minor : c;
        // Neighbouring stamps overlap; the set keeps each pixel once, and the test on x and y
        // clips to the pane.
        for (std::int64_t y = py - before; y <= py + after; ++y)
            for (std::int64_t x = px - before; x <= px + after; ++x)
                if (0 <= x && x < W && 0 <= y && y < H) s.insert({static_cast<int>(x), static_cast<int>(y)});
    }
    return s;
}

TEST(Pane, LineAgreesWithAPixelByPixelOracle) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> near(-12, 40), width(1, 4);
    std::uniform_int_distribution<int> far(INT_MIN, INT_MAX);
    for (int k = 0; k < 3000; ++k) {
        // One line in three ends anywhere in the int range; the others stay near the 29 x 23 pane,
        // where edges and partly clipped stamps are common.
        const bool huge = k % 3 == 0;
        const int x0 = near(rng), y0 = near(rng);
        const int x1 = huge ? far(rng) : near(rng), y1 = huge ? far(rng) : near(rng);
        const int w = width(rng);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " -> " + std::to_string(x1) + "," +
                     std::to_string(y1) + " width " + std::to_string(w));
        Pane p = RedOnGreen(29, 23, w);
        p.MoveTo(x0, y0);
        p.LineTo(x1, y1);
        // Stops at the first line that differs; the trace above gives its ends and width.
        ASSERT_EQ(PixelsOf(p, clRed), LineOracle(29, 23, x0, y0, x1, y1, w));
    }
}

// Figures spanning the whole int range are clipped, not walked: these would take minutes
// pixel by pixel.
TEST(Pane, HugeCoordinatesAreClipped) {
    Pane p = RedOnGreen(9, 7);
    p.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    // All 9 * 7 pixels are fill, as the outline lies at the int limits, far off the pane.
    EXPECT_EQ(PixelsOf(p, clGreen).size(), 63u);

    Pane e = RedOnGreen(9, 7);
    e.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(PixelsOf(e, clGreen).size(), 63u);  // the pane lies near the centre

    Pane edge = RedOnGreen(9, 7);
    edge.Ellipse(INT_MIN, 0, INT_MAX, 7);  // flat: its top and bottom rows, a billion wide, are outline
    // Rows 0 and 6 are outline, 2 * 9 pixels, and the five rows between are fill, 5 * 9.
    EXPECT_EQ(PixelsOf(edge, clRed).size(), 18u);
    EXPECT_EQ(PixelsOf(edge, clGreen).size(), 45u);

    Pane l = RedOnGreen(9, 7, 3);
    l.MoveTo(INT_MIN, INT_MIN);
    l.LineTo(INT_MAX, INT_MAX);
    EXPECT_EQ(PixelsOf(l, clRed), LineOracle(9, 7, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3));

    // Half of this pen's width already exceeds the distance to any pane edge, so the whole pane
    // turns red; adding the width to a coordinate in int would overflow.
    Pane wide = RedOnGreen(9, 7, INT_MAX);
    wide.MoveTo(-1000000000, 3);
    wide.LineTo(1000000000, 3);
    EXPECT_EQ(PixelsOf(wide, clRed).size(), 63u);
    // With the pen still INT_MAX wide, these two calls have only to return.
    wide.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    wide.Ellipse(-5, -5, 20, 20);
}

TEST(Pane, PenAndBrushPersistAcrossCalls) {
    Pane p(6, 5);
    p.Pen.Color = clBlue;
    p.Brush.Color = clRed;
    p.Rectangle(0, 0, 3, 3);
    // Draws with the settings made before the first call; the two areas share row 2 but no column,
    // so both outlines show whole.
    p.Rectangle(3, 2, 6, 5);
    EXPECT_EQ(Draw(p), (Picture{"BBB...",
                                "BRB...",
                                "BBBBBB",
                                "...BRB",
                                "...BBB"}));
}

}  // namespace
