/*
 * Drives a Repere frame over a Pane and checks how world coordinates become pixels, canvas calls,
 * pen and brush settings and observer messages. Most tests walk a table of named cases, give each
 * case a fresh pane, and compare the outcome with fixed numbers or with a second pane that gets
 * the equivalent calls. The frame draws on the pane it points at, so pixels, pen, brush and
 * current position are all read back from that pane. HasPicture tells a figure that was dropped
 * from one that reached the canvas but landed out of sight.
 */
#include "tests/drawing/DrawingTestValues.h"
#include "drawing/Repere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using drawing_test::Box2;
using drawing_test::Inf;
using drawing_test::NaN;

// The frame of Image1: 177 x 177 pixels, both ranges [-15, 15].
struct Image1 {
    // Declaring the deleted copy constructor below suppresses the implicit default one, so it has
    // to be asked for here.
    Image1() = default;
    Image1(const Image1&) = delete;  // the frame points at this very pane
    // Must stay declared before frame: members are initialised in declaration order, and the
    // frame's constructor takes this pane.
    Pane pane{177, 177};
    Repere frame{pane, -15, 15, -15, 15};
};

// Counts the pixels that are not white, so a figure drawn in white counts as nothing. Zero
// therefore does not tell an untouched pane from a cleared one; tests that care also ask
// HasPicture.
int Painted(const Pane& p) {
    int n = 0;
    for (const TColor c : p.Pixels()) n += c != clWhite;
    return n;
}

bool SamePen(const TPen& a, const TPen& b) { return a.Color == b.Color && a.Style == b.Style && a.Width == b.Width; }
bool SameBrush(const TBrush& a, const TBrush& b) { return a.Color == b.Color && a.Style == b.Style; }

// Where the frame puts a world point: the start of a segment is moved to even when the
// far-point guard drops the line.
TPoint PixelOf(const Repere& f, double x, double y) {
    // Both end coordinates lie far past the guard's limit, so only the move to the start takes
    // effect. The call still sets the pen's colour and style and leaves its width at 1.
    f.DrawSegment(x, y, 1e300, 1e300, clBlack, psSolid, 1);
    return f.image->PenPos();
}

TEST(Repere, Image1MappingIsInSinglePrecision) {
    Image1 f;
    const auto m = f.frame.Mapping();
    ASSERT_TRUE(m);
    // 177 pixels over 30 units is 5.9, and the nearest float to that is 5.900000095367432.
    // Comparing as double makes a scale kept in double precision fail. The offset 88.5 is exact in
    // both precisions.
    EXPECT_EQ(static_cast<double>(m->sx), 5.900000095367432);
    EXPECT_EQ(static_cast<double>(m->ox), 88.5);
    EXPECT_EQ(static_cast<double>(m->sy), -5.900000095367432);
    EXPECT_EQ(static_cast<double>(m->oy), 88.5);
}

struct PointCase {
    const char* name;
    double x, y;
    int px, py;
};
// The expected pixel is offset + scale * coordinate, cut toward zero. For x = -5 that is 88.5 - 5
// * 5.900000095 = 58.9999995, hence 58, where an exact 5.9 would give 59. For x = -15.2 it is
// about -1.18, hence -1; rounding down would give -2.
const PointCase kPoints[] = {
    {"origin",                        0,        0,   88,  88},
    {"top left corner",             -15,       15,    0,   0},
    {"bottom right corner",          15,      -15,  177, 177},
    {"float scale lands below 59",   -5,        5,   58,  58},
    {"-0.5 truncates to 0",   -15.08474,  15.08474,    0,   0},
    {"-1.2 truncates to -1",      -15.2,     15.2,   -1,  -1},
};

// A polyline works its mapping out once for all its segments, and a segment once for its
// two ends: both must keep the single-precision scale, which an optimizer that sees the
// mapping and its use together has been found to drop.
TEST(Repere, MapsWorldPointsToPixels) {
    for (const auto& c : kPoints) {
        SCOPED_TRACE(c.name);
        Image1 f;
        const TPoint p = PixelOf(f.frame, c.x, c.y);
        EXPECT_EQ(p.X, c.px);
        EXPECT_EQ(p.Y, c.py);
        // The same point is now the far end of a segment. LineTo leaves the current position on
        // its end point, so PenPos gives that point's pixel even when it lies outside the pane.
        f.frame.DrawSegment(0, 0, c.x, c.y, clBlack, psSolid, 1);
        EXPECT_EQ(f.pane.PenPos().X, c.px);
        EXPECT_EQ(f.pane.PenPos().Y, c.py);
        f.frame.DrawPolyline({0, c.x}, {0, c.y}, clBlack, 1);
        EXPECT_EQ(f.pane.PenPos().X, c.px);
        EXPECT_EQ(f.pane.PenPos().Y, c.py);
        // The point is both first and last, with the origin between. The middle point moves the
        // position away, so the final check sees what the second segment computed and not a
        // leftover of the first.
        const double xs[3] = {c.x, 0, c.x}, ys[3] = {c.y, 0, c.y};
        f.frame.DrawPolyline(xs, ys, clBlack, 1);
        EXPECT_EQ(f.pane.PenPos().X, c.px);
        EXPECT_EQ(f.pane.PenPos().Y, c.py);
    }
}

struct TruncateCase {
    const char* name;
    double v;
    // No value means that the input has no pixel at all, which the table expects for NaN alone.
    std::optional<int> want;
};
const TruncateCase kTruncate[] = {
    {"positive",            2.7,             2},
    {"negative half",      -0.5,             0},
    {"negative",           -1.7,            -1},
    {"just below the top",  2147483647.9,   INT_MAX},
    {"above the top",       3e9,             INT_MAX},
    {"at the bottom",      -2147483648.0,   INT_MIN},
    {"just below it",      -2147483648.9,   INT_MIN},
    {"below the bottom",   -3e9,             INT_MIN},
    {"+infinity",           Inf,             INT_MAX},
    {"-infinity",          -Inf,             INT_MIN},
    {"NaN",                 NaN,             std::nullopt},
};

TEST(TruncatePixel, TowardZeroSaturatedNaNHasNone) {
    for (const auto& c : kTruncate) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TruncatePixel(c.v), c.want);
    }
}

// World 0 maps to 88.5 and so to pixel 88 on both axes; world 1 maps to column 94 (94.4) and row
// 82 (82.6). The frame moves the second corner one pixel further out, calling Rectangle(88, 88,
// 95, 81). Rectangle leaves out its right and bottom edges, which gives columns 88 to 94 and rows
// 81 to 87.
TEST(Repere, BoxZeroOneCoversColumns88To94AndRows81To87) {
    Image1 f;
    f.frame.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsSolid);
    for (int y = 0; y < 177; ++y)
        for (int x = 0; x < 177; ++x) {
            const bool inside = 88 <= x && x <= 94 && 81 <= y && y <= 87;
            // The outline is one pixel wide and lies inside the covered area, so the fill begins
            // one pixel in from each side.
            const bool border = inside && (x == 88 || x == 94 || y == 81 || y == 87);
            ASSERT_EQ(f.pane.PixelAt(x, y), border ? clRed : inside ? clGreen : clWhite) << x << "," << y;
        }
}

// Each frame operation against the canvas calls it must come down to, run on two panes
// that start alike: pixels, pen, brush and current position must agree.
struct CallCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    std::function<void(Pane&)> canvas;
};
// The canvas arguments are worked out by hand. The disk spans 88.5 - 2 = 86.5 to 88.5 + 2 = 90.5,
// cut to 86 and 90, its radius being in pixels. The projection takes x from component 3, where
// [-15, 15] gives 0 and 177 + 1 = 178, and y from component 1. The segment's end (5, 5) lands on
// (118, 58), and the width goes back to 1 afterwards.
const CallCase kCalls[] = {
    {"box [0,1]^2",
     [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsSolid); },
     [](Pane& p) { p.Brush.Style = bsSolid; p.Brush.Color = clGreen; p.Pen.Color = clRed; p.Rectangle(88, 88, 95, 81); }},
    {"box with a third component ignored",
     [](const Repere& f) { box b(3); b[1] = {0, 1}; b[2] = {0, 1}; b[3] = {-99, 99}; f.DrawBox(b, clBlue, clBlack, bsClear); },
     [](Pane& p) { p.Brush.Style = bsClear; p.Brush.Color = clBlue; p.Pen.Color = clBlack; p.Rectangle(88, 88, 95, 81); }},
    {"projection on components 3 and 1",
     [](const Repere& f) { box b(3); b[1] = {0, 1}; b[2] = {-99, 99}; b[3] = {-15, 15}; f.DrawBoxProj(b, clGreen, clRed, bsSolid, 3, 1); },
     [](Pane& p) { p.Brush.Color = clGreen; p.Pen.Color = clRed; p.Rectangle(0, 88, 178, 81); }},
    {"disk at the origin, radius 2",
     [](const Repere& f) { f.DrawDisk(0, 0, clRed, 2); },
     [](Pane& p) { p.Pen.Color = clRed; p.Brush.Color = clRed; p.Ellipse(86, 86, 90, 90); }},
    {"clear",
     [](const Repere& f) { f.Clear(); },
     [](Pane& p) { p.Brush.Color = clWhite; p.Pen.Color = clWhite; p.Rectangle(0, 0, 177, 177); }},
    {"segment of width 2",
     [](const Repere& f) { f.DrawSegment(0, 0, 5, 5, clBlue, psDash, 2); },
     [](Pane& p) { p.Pen.Color = clBlue; p.Pen.Style = psDash; p.Pen.Width = 2; p.MoveTo(88, 88); p.LineTo(118, 58); p.Pen.Width = 1; }},
};

TEST(Repere, OperationsComeDownToTheseCanvasCalls) {
    for (const auto& c : kCalls) {
        SCOPED_TRACE(c.name);
        Image1 f;
        f.pane.Rectangle(0, 0, 177, 177);  // a picture that is not all white
        // Copied after the rectangle and before either drawing, so both panes start with the same
        // pixels, pen, brush and position. The frame goes on drawing on f.pane, not on this copy.
        Pane want = f.pane;
        c.draw(f.frame);
        c.canvas(want);
        EXPECT_EQ(f.pane.Pixels(), want.Pixels());
        EXPECT_TRUE(SamePen(f.pane.Pen, want.Pen));
        EXPECT_TRUE(SameBrush(f.pane.Brush, want.Brush));
        EXPECT_EQ(f.pane.PenPos().X, want.PenPos().X);
        EXPECT_EQ(f.pane.PenPos().Y, want.PenPos().Y);
    }
}

// Every operation sets only the pen and brush properties of its steps, in a pane whose
// settings start unlike any of them.
struct StateCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    TPen pen;
    TBrush brush;
    // Whether the pane holds a picture after the call. It starts without one, so false means that
    // nothing was drawn.
    bool picture;
};
const TPen kPen0{clGray, psDot, 3};
const TBrush kBrush0{clGray, bsCross};
// A property the operation does not set keeps its value from kPen0 or kBrush0: a box leaves the
// pen's style and width alone, a disk the brush style. A segment ends with width 1, neither the 4
// it was given nor the 3 it found, and sets the pen even when the guard drops its line. In the
// empty projection b[3] is never assigned, and nothing may be drawn although the two projected
// components are [0, 1].
const StateCase kState[] = {
    {"box",             [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsClear); },
     {clRed, psDot, 3},    {clGreen, bsClear}, true},
    {"empty box",       [](const Repere& f) { f.DrawBox(Box2({0, 1}, interval()), clGreen, clRed, bsClear); },
     kPen0,                kBrush0,            false},
    {"empty projection", [](const Repere& f) { box b(3); b[1] = {0, 1}; b[2] = {0, 1}; f.DrawBoxProj(b, clGreen, clRed, bsClear, 1, 2); },
     kPen0,                kBrush0,            false},
    {"disk",            [](const Repere& f) { f.DrawDisk(0, 0, clBlue, 2); },
     {clBlue, psDot, 3},   {clBlue, bsCross},  true},
    {"segment",         [](const Repere& f) { f.DrawSegment(0, 0, 1, 1, clRed, psDash, 4); },
     {clRed, psDash, 1},   kBrush0,            true},
    {"guarded segment", [](const Repere& f) { f.DrawSegment(0, 0, 1e6, 1, clRed, psDash, 4); },
     {clRed, psDash, 1},   kBrush0,            false},
    {"clear",           [](const Repere& f) { f.Clear(); },
     {clWhite, psDot, 3},  {clWhite, bsCross}, true},
    {"polyline of one point", [](const Repere& f) { f.DrawPolyline({1}, {1}, clRed, 2); },
     kPen0,                kBrush0,            false},
    {"polyline",        [](const Repere& f) { f.DrawPolyline({0, 1, 2}, {0, 1, 0}, clRed, 2); },
     {clRed, psSolid, 1},  kBrush0,            true},
};

TEST(Repere, PenAndBrushCarryOver) {
    for (const auto& c : kState) {
        SCOPED_TRACE(c.name);
        Image1 f;
        // Set on the pane after the frame was built: the frame has no pen of its own and works
        // with whatever the pane holds.
        f.pane.Pen = kPen0;
        f.pane.Brush = kBrush0;
        c.draw(f.frame);
        EXPECT_TRUE(SamePen(f.pane.Pen, c.pen));
        EXPECT_TRUE(SameBrush(f.pane.Brush, c.brush));
        EXPECT_EQ(f.pane.HasPicture(), c.picture);
    }
}

// Clear outlines with the pen width it finds, so it relies on the segment before it having put the
// width back to 1.
TEST(Repere, ClearAfterAWideSegmentOutlinesWithWidth1) {
    Image1 f;
    f.frame.DrawSegment(-10, -10, 10, 10, clBlack, psSolid, 2);
    f.frame.Clear();
    EXPECT_EQ(Painted(f.pane), 0);
    EXPECT_EQ(f.pane.Pen.Width, 1);
    f.frame.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsSolid);
    // Bottom left corner of the box: row 87 is its last row. The next pixel inward, (89, 86), must
    // already be fill, which shows that the outline is a single pixel wide.
    EXPECT_EQ(f.pane.PixelAt(88, 87), clRed);
    EXPECT_EQ(f.pane.PixelAt(89, 86), clGreen);
}

// A frame with sx = 1, ox = 0, sy = -1, oy = 177 exactly: e is |x2| + |177 - y2|.
struct GuardCase {
    const char* name;
    double x2, y2;
    bool drawn;
};
// A line is drawn only while e is below 10000, the limit itself excluded. The point (5000, -4823)
// gives 5000 + |177 + 4823| = 10000 and is dropped, though neither term is large alone; (0,
// -9822.5) gives 9999.5 and is drawn. With a NaN coordinate e is NaN, which is not below the
// limit.
const GuardCase kGuard[] = {
    {"just inside",          9999,    177, true},
    {"at 10000",            10000,    177, false},
    {"split over both",      5000,  -4823, false},
    {"below the pane",          0, -9822.5, true},
    {"negative side",     -9999.5,    177, true},
    {"far away",            1e300,      0, false},
    {"infinite",             -Inf,      0, false},
    {"NaN",                   NaN,      0, false},
};

TEST(Repere, FarPointGuardTestsOnlyTheEndPoint) {
    for (const auto& c : kGuard) {
        SCOPED_TRACE(c.name);
        Pane pane(177, 177);
        const Repere f(pane, 0, 177, 0, 177);
        f.DrawSegment(10, 10, c.x2, c.y2, clRed, psDot, 3);
        EXPECT_EQ(pane.HasPicture(), c.drawn);
        if (c.drawn) {
            // The start (10, 10) maps to column 10 and row 177 - 10 = 167. A drawn line paints its
            // start pixel; a dropped one leaves the current position there.
            EXPECT_EQ(pane.PixelAt(10, 167), clRed);
        } else {
            EXPECT_EQ(pane.PenPos().X, 10);
            EXPECT_EQ(pane.PenPos().Y, 167);
        }
        // Holds for drawn and dropped lines alike: colour and style are set before the guard
        // decides, and the width is 1 in the end instead of the 3 asked for.
        EXPECT_TRUE(SamePen(pane.Pen, {clRed, psDot, 1}));
    }
}

struct BuildCase {
    const char* name;
    double xmin, xmax, ymin, ymax;
    interval x, y;
};
// Equal bounds are widened by their own value and then put in order: 2 to 2 becomes [2, 4], while
// -3 to -3 becomes -3 to -6 and so [-6, -3]. Zero has nothing to widen by, so 0 to 0 stays a range
// of no width.
const BuildCase kBuild[] = {
    {"equal positive and negative",  2,  2, -3, -3, {2, 4},   {-6, -3}},
    {"reversed bounds",              5, -5,  1,  0, {-5, 5},  {0, 1}},
    {"ordinary",                   -15, 15,  0, 6.28, {-15, 15}, {0, 6.28}},
    {"0 to 0 stays of zero width",   0,  0,  0,  0, {0, 0},   {0, 0}},
};

TEST(Repere, ConstructionWidensEqualBoundsAndOrders) {
    for (const auto& c : kBuild) {
        SCOPED_TRACE(c.name);
        Pane pane(10, 10);
        const Repere f(pane, c.xmin, c.xmax, c.ymin, c.ymax);
        EXPECT_EQ(f.xrange, c.x);
        EXPECT_EQ(f.yrange, c.y);
        // The frame keeps the address of the caller's pane, not a copy, so the pane has to outlive
        // the frame.
        EXPECT_EQ(f.image, &pane);
    }
    const Repere d;
    EXPECT_EQ(d.xrange, interval());
    EXPECT_EQ(d.yrange, interval());
    EXPECT_EQ(d.image, nullptr);
}

// Every drawing operation, for the frames that cannot map.
const std::function<void(const Repere&)> kEveryDrawing[] = {
    [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsSolid); },
    [](const Repere& f) { box b(4); for (int i = 1; i <= 4; ++i) b[i] = {0, 1}; f.DrawBoxProj(b, clRed, clRed, bsSolid, 4, 2); },
    [](const Repere& f) { f.DrawDisk(0, 0, clRed, 3); },
    [](const Repere& f) { f.DrawSegment(0, 0, 1, 1, clRed, psSolid, 2); },
    [](const Repere& f) { f.DrawPolyline({0, 1, 2}, {0, 1, 0}, clRed, 1); },
};

struct UnmappedCase {
    const char* name;
    double xmin, xmax, ymin, ymax;
    // Whether Clear still makes a picture on a pane that the drawing calls left without one.
    bool clears;
};
const UnmappedCase kUnmapped[] = {
    {"x given as 0 to 0",  0, 0, -1, 1, true},
    {"y given as 0 to 0", -1, 1,  0, 0, true},
    {"infinite x range", -Inf, Inf, -1, 1, true},
    {"NaN bound",         NaN, 1, -1, 1, true},
};

TEST(Repere, FramesThatCannotMapDrawNothing) {
    for (const auto& c : kUnmapped) {
        SCOPED_TRACE(c.name);
        Pane pane(20, 20);
        const Repere f(pane, c.xmin, c.xmax, c.ymin, c.ymax);
        // All the drawing calls must come before Clear, which makes a picture itself and would
        // hide whether one of them had drawn.
        for (const auto& draw : kEveryDrawing) draw(f);
        EXPECT_FALSE(pane.HasPicture());
        f.Clear();  // needs no mapping
        EXPECT_EQ(pane.HasPicture(), c.clears);
    }
    // A default frame has a null pane, so these calls must return without reaching for it.
    const Repere none;
    for (const auto& draw : kEveryDrawing) draw(none);
    none.Clear();
    EXPECT_FALSE(none.Mapping());
}

// Pixel values past the int range saturate; NaN ones drop the figure. Nothing here may
// trip the undefined-behaviour sanitizer.
struct WildCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    // True with painted 0 means that the canvas was called but the figure fell outside the pane;
    // false means that the figure was dropped before it got there.
    bool picture;
    int painted;
};
// The counts follow from the clipped shapes. The box reaching to -inf keeps columns 0 to 88 and 7
// rows, 89 * 7. The segment from -1e300 covers columns 0 to 87, its end pixel 88 left out. The
// wide one comes up from below, since y is flipped: its line pixels are rows 89 to 176, and the 3
// pixel stamp adds row 88, giving 3 * 89. Far start points are saturated here, not guarded.
const WildCase kWild[] = {
    {"box over the whole line",  [](const Repere& f) { f.DrawBox(Box2({-Inf, Inf}, {-Inf, Inf}), clGreen, clRed, bsSolid); },
     true, 177 * 177},
    {"box far away",             [](const Repere& f) { f.DrawBox(Box2({1e300, 2e300}, {0, 1}), clGreen, clRed, bsSolid); },
     true, 0},
    {"box with a NaN bound",     [](const Repere& f) { f.DrawBox(Box2(interval(NaN, 1), {0, 1}), clGreen, clRed, bsSolid); },
     false, 0},
    {"box reaching to -inf",     [](const Repere& f) { f.DrawBox(Box2({-Inf, 0}, {0, 1}), clGreen, clRed, bsSolid); },
     true, 89 * 7},
    {"disk at infinity",         [](const Repere& f) { f.DrawDisk(Inf, 0, clRed, 2); },
     true, 0},
    {"disk at NaN",              [](const Repere& f) { f.DrawDisk(0, NaN, clRed, 2); },
     false, 0},
    {"disk of huge radius",      [](const Repere& f) { f.DrawDisk(0, 0, clRed, 1e300); },
     true, 177 * 177},
    {"segment from -1e300",      [](const Repere& f) { f.DrawSegment(-1e300, 0, 0, 0, clRed, psSolid, 1); },
     true, 88},
    {"segment from NaN",         [](const Repere& f) { f.DrawSegment(NaN, 0, 0, 0, clRed, psSolid, 1); },
     false, 0},
    {"wide segment from -inf",   [](const Repere& f) { f.DrawSegment(0, -Inf, 0, 0, clRed, psSolid, 3); },
     true, 3 * 89},
};

TEST(Repere, HugeInfiniteAndNaNCoordinates) {
    for (const auto& c : kWild) {
        SCOPED_TRACE(c.name);
        Image1 f;
        c.draw(f.frame);
        EXPECT_EQ(f.pane.HasPicture(), c.picture);
        EXPECT_EQ(Painted(f.pane), c.painted);
    }
}

TEST(Repere, NarrowFrameSaturatesAndTinyFrameDrawsNothing) {
    Pane narrow(50, 50);
    const Repere n(narrow, 1, 1 + 1e-7, 0, 1);  // sx near 5e8: ordinary values leave the int range
    // The bounds map to about -5e11 and 5e11, so they saturate at opposite ends of the int range
    // and the box still covers every column.
    n.DrawBox(Box2({-1e3, 1e3}, {0, 1}), clGreen, clRed, bsSolid);
    EXPECT_EQ(Painted(narrow), 50 * 50);

    Pane tiny(50, 50);
    const Repere t(tiny, 0, 1e-300, 0, 1);  // sx beyond the float range: infinite, ox NaN
    t.DrawBox(Box2({0, 1}, {0, 1}), clGreen, clRed, bsSolid);
    t.DrawDisk(0, 0, clRed, 2);
    t.DrawSegment(0, 0, 1, 1, clRed, psSolid, 1);
    EXPECT_FALSE(tiny.HasPicture());
}

// Records what the frame is asked to draw, in world coordinates.
struct Recorder : FrameObserver {
    // One line per message, in the order heard. Numbers go through to_string and so keep six
    // decimals; colours and styles are left out, so equal lists say nothing about those.
    std::vector<std::string> calls;
    void Clear(const Repere&) override { calls.push_back("clear"); }
    void Box(const Repere&, const interval& x, const interval& y, TColor, TColor, TBrushStyle) override {
        calls.push_back("box " + std::to_string(x.inf) + " " + std::to_string(x.sup) + " " + std::to_string(y.inf) +
                        " " + std::to_string(y.sup));
    }
    void Disk(const Repere&, double x, double y, TColor, double r) override {
        calls.push_back("disk " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(r));
    }
    void Segment(const Repere&, double x1, double y1, double x2, double y2, TColor, TPenStyle, int w) override {
        calls.push_back("segment " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                        std::to_string(y2) + " " + std::to_string(w));
    }
};

TEST(Repere, ObserverHearsEveryPrimitiveInWorldCoordinates) {
    for (const bool withPane : {true, false}) {
        SCOPED_TRACE(withPane ? "with a pane" : "default frame");
        Image1 img;
        // The copied frame still points at img.pane, which lives as long as f does.
        Repere f = withPane ? img.frame : Repere();
        Recorder rec;
        // The frame holds only a pointer to the observer, so rec must stay alive while f draws.
        f.observer = &rec;
        box b(3);
        b[1] = {1, 2};
        b[2] = {3, 4};
        b[3] = {5, 6};
        f.Clear();
        // Heard after projection: x is component 3, [5, 6], and y is component 1, [1, 2].
        f.DrawBoxProj(b, clRed, clRed, bsSolid, 3, 1);
        f.DrawBox(Box2({0, 1}, interval()), clRed, clRed, bsSolid);  // empty: not told
        f.DrawDisk(7, 8, clRed, 2);
        f.DrawPolyline({0, 1, 2}, {0, 0.5, 1}, clRed, 2);
        // A single point has no segment, so nothing is told.
        f.DrawPolyline({9}, {9}, clRed, 2);
        const std::vector<std::string> want = {
            "clear",
            "box 5.000000 6.000000 1.000000 2.000000",
            "disk 7.000000 8.000000 2.000000",
            "segment 0.000000 0.000000 1.000000 0.500000 2",
            "segment 1.000000 0.500000 2.000000 1.000000 2",
        };
        EXPECT_EQ(rec.calls, want);
    }
}

// Including points that the guard drops, that cannot be truncated or that lie off the
// pane: each segment starts afresh from its own start point.
TEST(Repere, PolylineIsItsSegmentsInOrder) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        int width;
    };
    // A far or infinite point drops the segment that ends at it but not the one that starts from
    // it, as the guard looks at end points only; a NaN point loses both. With the far point last,
    // the position stays at the start of the dropped segment.
    const Case cases[] = {
        {"zigzag",               {-10, -5, 0, 5, 10},       {0, 8, -8, 8, 0},        2},
        {"far point inside",     {-10, 1e6, 0, 5},          {0, 0, -8, 8},           1},
        {"far point at the end", {-10, 0, 5, 1e6},          {0, 8, -8, 0},           2},
        {"NaN point",            {-10, NaN, 0, 5},          {0, 0, -8, 8},           1},
        {"infinite point",       {-10, 0, -Inf, 5, 7},      {0, 8, 0, 8, -3},        3},
        {"off the pane",         {-40, 40, 12, -14.9},      {-30, 20, 14, -14.9},    2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image1 a, b;
        a.pane.Pen = b.pane.Pen = kPen0;
        a.frame.DrawPolyline(c.xs, c.ys, clRed, c.width);
        for (std::size_t i = 0; i + 1 < c.xs.size(); ++i)
            b.frame.DrawSegment(c.xs[i], c.ys[i], c.xs[i + 1], c.ys[i + 1], clRed, psSolid, c.width);
        EXPECT_EQ(a.pane.Pixels(), b.pane.Pixels());
        // Keeps the comparison from passing on two blank panes.
        EXPECT_GT(Painted(a.pane), 0);
        EXPECT_TRUE(SamePen(a.pane.Pen, b.pane.Pen));
        EXPECT_EQ(a.pane.PenPos().X, b.pane.PenPos().X);
        EXPECT_EQ(a.pane.PenPos().Y, b.pane.PenPos().Y);
    }

    // Each segment sets the pen and puts its width back to 1 before the next one is told.
    struct PenWatch : FrameObserver {
        std::vector<int> widths;
        void Segment(const Repere& f, double, double, double, double, TColor, TPenStyle, int) override {
            // Reads the width at the moment the segment is told; it needs a frame with a pane.
            widths.push_back(f.image->Pen.Width);
        }
    };
    Image1 w;
    PenWatch watch;
    w.frame.observer = &watch;
    w.pane.Pen.Width = 3;
    w.frame.DrawPolyline({0, 1, 2, 3}, {0, 1, 0, 1}, clRed, 2);
    // Four points make three segments. The first is told before the pen is touched, so it sees the
    // 3 set above; the others see the 1 left by the segment before them. The 2 being drawn with
    // never shows.
    EXPECT_EQ(watch.widths, (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(w.pane.Pen.Width, 1);

    // Points beyond the shorter list are ignored.
    Image1 c;
    Recorder rec;
    c.frame.observer = &rec;
    // Three x values and two y values make two points, hence one segment.
    c.frame.DrawPolyline({0, 1, 2}, {0, 1}, clRed, 1);
    EXPECT_EQ(rec.calls.size(), 1u);
}

// Drawn through pixels it is given, a polyline of near points makes the very calls that
// DrawPolyline makes: the same segments heard, the same lines recorded with the same pens,
// the same pixels painted, the same pen and position left.
TEST(Repere, NearPolylineMakesTheCallsOfThePolyline) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        TColor colour;
        int width;
    };
    const Case cases[] = {
        {"arrow",              {5, 12, 10.5, 12, 10.5},   {5, 5, 3.5, 5, 6.5},     clBlack, 1},
        {"one segment",        {-3.25, 7.9},              {1.5, -14.2},            clRed,   1},
        {"wide zigzag",        {-10, -5, 0, 5, 10},       {0, 8, -8, 8, 0},        clGreen, 2},
        {"off the pane, near", {-40, 40, 12, -14.9},      {-30, 20, 14, -14.9},    clRed,   3},
        {"negative pixels",    {-15.1, -16, -200},        {15.2, 100, -50},        clBlack, 1},
        {"longer xs",          {0, 1, 2, 3},              {0, 1, 2},               clBlack, 1},
    };
    // Flattens a recorded call, with its end points, pen and whether it starts from the current
    // position, into a line of text, so that a mismatch can be read in the failure message. The
    // brush is not included.
    auto text = [](const PaneCall& c) {
        const PaneCall::Pixels& p = c.pixels;
        return std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(p.from_position) + " " +
               std::to_string(p.x1) + " " + std::to_string(p.y1) + " " + std::to_string(p.x2) + " " +
               std::to_string(p.y2) + " pen " + std::to_string(c.pen.Color) + " " +
               std::to_string(static_cast<int>(c.pen.Style)) + " " + std::to_string(c.pen.Width);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Used only for its mapping, which is the same for every Image1, so the panes compared
        // below start untouched.
        Image1 probe;
        const std::optional<PixelMapping> m = probe.frame.Mapping();
        ASSERT_TRUE(m);
        std::vector<int> pixels;
        // Pixels are stored as x, y pairs, one pair per usable point: where the lists differ in
        // length, the surplus values get none.
        for (std::size_t i = 0; i < std::min(c.xs.size(), c.ys.size()); ++i) {
            const double vx = PixelValue(m->sx, m->ox, c.xs[i]), vy = PixelValue(m->sy, m->oy, c.ys[i]);
            // Checked before the casts below, since converting a double outside the int range is
            // undefined, and because DrawNearPolyline is meant for near points.
            ASSERT_TRUE(IsNearPixel(vx, vy));
            // The cast truncates toward zero: x = -15.1 maps to about -0.59 and becomes 0, while y
            // = 15.2 maps to about -1.18 and becomes -1.
            pixels.push_back(static_cast<int>(vx));
            pixels.push_back(static_cast<int>(vy));
        }
        for (const bool recording : {true, false}) {
            SCOPED_TRACE(recording ? "recorded" : "painted");
            Image1 a, b;
            Recorder heard_a, heard_b;
            a.frame.observer = &heard_a;
            b.frame.observer = &heard_b;
            a.pane.Pen = b.pane.Pen = kPen0;
            std::vector<PaneCall> calls_a, calls_b;
            if (recording) {
                a.pane.Record(&calls_a);
                b.pane.Record(&calls_b);
            }
            a.frame.DrawPolyline(c.xs, c.ys, c.colour, c.width);
            b.frame.DrawNearPolyline(c.xs, c.ys, pixels, c.colour, c.width);
            EXPECT_EQ(heard_b.calls, heard_a.calls);
            EXPECT_FALSE(heard_a.calls.empty());
            std::vector<std::string> want, got;
            for (const PaneCall& call : calls_a) want.push_back(text(call));
            for (const PaneCall& call : calls_b) got.push_back(text(call));
            EXPECT_EQ(got, want);
            // The lists must fill when recording is on and stay empty when it is off, so the
            // comparison above cannot pass on two empty lists while recording.
            EXPECT_EQ(recording, !want.empty());
            if (recording) {
                EXPECT_EQ(b.pane.PositionSetInRecording(), a.pane.PositionSetInRecording());
            }
            // Detaches the lists, which are declared after the panes and so destroyed before them;
            // no pane is left pointing at a dead list.
            a.pane.Record(nullptr);
            b.pane.Record(nullptr);
            EXPECT_EQ(b.pane.Pixels(), a.pane.Pixels());
            EXPECT_TRUE(SamePen(b.pane.Pen, a.pane.Pen));
            EXPECT_TRUE(SameBrush(b.pane.Brush, a.pane.Brush));
            EXPECT_EQ(b.pane.PenPos().X, a.pane.PenPos().X);
            EXPECT_EQ(b.pane.PenPos().Y, a.pane.PenPos().Y);
        }
    }
}

}  // namespace
