/*
 * Draws with a Repere on a Pane while an SvgRecorder listens, then checks the SVG text the
 * recorder gives. A Scene ties the three together: a test draws through its frame, calls Parse and
 * looks at the number of elements and their attributes. Several tests also draw the parsed
 * document on a second pane and compare the two pixel by pixel. The tables kCounts, kPaints and
 * kGeometry pair a drawing lambda with what the document must hold. Pen and brush styles carry
 * over from one figure to the next, so the order of calls within a case is part of the case.
 */
#include "tests/drawing/DrawingTestValues.h"
#include "drawing/Svg.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/drawing/SvgDocument.h"

namespace {

using drawing_test::Box2;
using drawing_test::Inf;
using drawing_test::NaN;

// A pane, its frame and a recorder hearing the frame. By default the frame of Image1:
// 177 x 177 pixels, both ranges [-15, 15], scale 5.900000095367432 in single precision.
struct Scene {
    Scene(int w = 177, int h = 177, double x0 = -15, double x1 = 15, double y0 = -15, double y1 = 15)
        : pane(w, h), frame(pane, x0, x1, y0, y1) {
        // Members are built in the order pane, frame, svg, so the recorder exists once the body
        // runs. Until this line the frame has no recorder of the scene to report to, so it has to
        // come before the first figure.
        frame.observer = &svg;
    }
    Scene(const Scene&) = delete;  // the frame points at this very pane and recorder
    Pane pane;
    Repere frame;
    SvgRecorder svg;

    // The document is made anew from the recorder and the frame's mapping at each call, so a test
    // parses after its last drawing call.
    SvgDocument Parse() const { return ParseSvg(svg.Document(frame)); }
};

// The document replayed through a fresh pane of the same size and ranges paints the
// scene's pane pixel for pixel.
::testing::AssertionResult ReplayPaintsThePane(const Scene& s) {
    const SvgDocument doc = s.Parse();
    if (!doc.ok) return ::testing::AssertionFailure() << doc.error;
    Pane again(s.pane.ClientWidth(), s.pane.ClientHeight());
    // The copy keeps the ranges but still points at the scene's own pane and recorder. Both
    // pointers are changed before Replay, or the replay would paint the pane it is to be compared
    // with and be recorded a second time.
    Repere frame = s.frame;
    frame.image = &again;
    frame.observer = nullptr;
    Replay(doc, frame);
    int differ = 0, first_x = -1, first_y = -1;
    // The && reaches differ++ only where two pixels differ, so differ counts them all, while its
    // old value of 0 lets just the first one set the position for the message.
    for (int y = 0; y < again.ClientHeight(); ++y)
        for (int x = 0; x < again.ClientWidth(); ++x)
            if (again.PixelAt(x, y) != s.pane.PixelAt(x, y) && differ++ == 0) first_x = x, first_y = y;
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ, the first at (" << first_x << ", "
                                         << first_y << ")";
}

// The counts are of figures, not of elements: the white background is a rect too, yet a case that
// shows nothing expects 0 rects.
struct CountCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    std::size_t rects, ellipses, lines, polylines;
};
const CountCase kCounts[] = {
    {"box",                              [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsSolid); },
                                         1, 0, 0, 0},
    {"empty box is not heard",           [](const Repere& f) { f.DrawBox(box(2), clRed, clBlack, bsSolid); },
                                         0, 0, 0, 0},
    {"disk",                             [](const Repere& f) { f.DrawDisk(0, 0, clRed, 2); },
                                         0, 1, 0, 0},
    {"segment",                          [](const Repere& f) { f.DrawSegment(-3, 1, 4, 2, clBlue, psSolid, 2); },
                                         0, 0, 1, 0},
    {"polyline of five points",          [](const Repere& f) { f.DrawPolyline({0, 1, 2, 3, 4}, {0, 2, 0, 2, 0}, clBlue, 1); },
                                         0, 0, 0, 1},
    {"polyline of one point",            [](const Repere& f) { f.DrawPolyline({1}, {1}, clBlue, 1); },
                                         0, 0, 0, 0},
    {"segments that do not join",        [](const Repere& f) {
                                             f.DrawSegment(0, 0, 1, 1, clBlack, psSolid, 1);
                                             f.DrawSegment(1, 1.5, 2, 2, clBlack, psSolid, 1);
                                         },
                                         0, 0, 2, 0},
    {"joined segments of two colours",   [](const Repere& f) {
                                             // The two segments share the point (1, 1), but one
                                             // polyline has a single stroke colour, so they have
                                             // to stay two lines.
                                             f.DrawSegment(0, 0, 1, 1, clBlack, psSolid, 1);
                                             f.DrawSegment(1, 1, 2, 0, clRed, psSolid, 1);
                                         },
                                         0, 0, 2, 0},
    {"joined segments of two widths",    [](const Repere& f) {
                                             f.DrawSegment(0, 0, 1, 1, clBlack, psSolid, 1);
                                             f.DrawSegment(1, 1, 2, 0, clBlack, psSolid, 2);
                                         },
                                         0, 0, 2, 0},
    {"a disk between joined segments",   [](const Repere& f) {
                                             f.DrawSegment(0, 0, 5, 5, clBlack, psSolid, 1);
                                             // The disk lies between the two segments in drawing
                                             // order, so they stay separate elements on either
                                             // side of it even though they meet at (5, 5).
                                             f.DrawDisk(-5, 0, clRed, 2);
                                             f.DrawSegment(5, 5, 9, 0, clBlack, psSolid, 1);
                                         },
                                         0, 1, 2, 0},
    {"far end point is dropped",         [](const Repere& f) { f.DrawSegment(0, 0, 2000, 0, clBlack, psSolid, 1); },
                                         0, 0, 0, 0},
    {"a far point splits a polyline",    [](const Repere& f) { f.DrawPolyline({0, 1, 1e6, 2, 3}, {0, 1, 0, 1, 0}, clBlack, 1); },
                                         0, 0, 1, 1},
    {"clear pen draws no line",          [](const Repere& f) { f.DrawSegment(0, 0, 5, 5, clBlack, psClear, 1); },
                                         0, 0, 0, 0},
    {"dashed pen draws solid",           [](const Repere& f) { f.DrawSegment(0, 0, 5, 5, clBlack, psDash, 1); },
                                         0, 0, 1, 0},
    {"NaN point",                        [](const Repere& f) {
                                             // Each of the three figures has a single NaN, in a
                                             // different place: one bad coordinate is enough for
                                             // the whole figure to be left out.
                                             f.DrawSegment(NaN, 0, 5, 5, clBlack, psSolid, 1);
                                             f.DrawDisk(0, NaN, clRed, 2);
                                             f.DrawBox(Box2({NaN, 1}, {0, 1}), clRed, clBlack, bsSolid);
                                         },
                                         0, 0, 0, 0},
    {"clear forgets what came before",   [](const Repere& f) {
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsSolid);
                                             f.DrawSegment(0, 0, 1, 1, clBlack, psSolid, 1);
                                             // The brush is solid here, so the clear paints the
                                             // whole pane and hides the box and the segment. Only
                                             // the disk drawn after it may be in the document.
                                             f.Clear();
                                             f.DrawDisk(0, 0, clRed, 2);
                                         },
                                         0, 1, 0, 0},
    {"clear over a hollow brush keeps all", [](const Repere& f) {
                                             // The hollow brush of this box is still set when
                                             // Clear runs, so the clear paints nothing: the box
                                             // remains on the pane and must remain in the
                                             // document.
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsClear);
                                             f.Clear();
                                         },
                                         1, 0, 0, 0},
    {"same pixels twice: one",           [](const Repere& f) {
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsSolid);
                                             // 0.001 is a shift of 0.006 pixels: 88.506 and 94.406
                                             // still cut to columns 88 and 94, so this box covers
                                             // the first one completely. The polylines below work
                                             // the same way, with 3.001 and 3 both on row 70.
                                             f.DrawBox(Box2({0.001, 1.001}, {0, 1}), clRed, clBlack, bsSolid);
                                             f.DrawPolyline({0, 3, 3}, {0, 0, 3}, clBlue, 1);
                                             f.DrawPolyline({0.001, 3, 3}, {0, 0, 3.001}, clBlue, 1);
                                         },
                                         1, 0, 0, 1},
    {"same pixels, another colour: the later", [](const Repere& f) {
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsSolid);
                                             // Colour plays no part in whether a figure is hidden:
                                             // the blue box leaves no pixel of the red one
                                             // showing, so the red one goes.
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clBlue, clBlack, bsSolid);
                                         },
                                         1, 0, 0, 0},
    {"painted over by others: dropped",  [](const Repere& f) {
                                             f.DrawSegment(0, 0, 1, 0, clBlack, psSolid, 1);
                                             // Neither box hides the line alone. This one reaches
                                             // from column 82 to 91 and the next from 91 to 100,
                                             // so together they cover the line's columns 88 to 93.
                                             // The red box itself still shows left of column 91.
                                             f.DrawBox(Box2({-1, 0.5}, {-1, 1}), clRed, clRed, bsSolid);
                                             f.DrawBox(Box2({0.5, 2}, {-1, 1}), clBlue, clBlue, bsSolid);
                                         },
                                         2, 0, 0, 0},
    {"partly painted over: kept",        [](const Repere& f) {
                                             f.DrawSegment(0, 0, 1, 0, clBlack, psSolid, 1);
                                             // The box ends at column 91, so the line still shows
                                             // on columns 92 and 93 and has to be kept whole.
                                             f.DrawBox(Box2({-1, 0.5}, {-1, 1}), clRed, clRed, bsSolid);
                                         },
                                         1, 0, 1, 0},
    {"a repeat goes over what came between", [](const Repere& f) {
                                             f.DrawBox(Box2({0, 4}, {0, 4}), clRed, clRed, bsSolid);
                                             f.DrawBox(Box2({2, 6}, {2, 6}), clBlue, clBlue, bsSolid);
                                             // The second red box must come after the blue one in
                                             // the document, with the first red box dropped.
                                             // Keeping the first in its old place would give the
                                             // same counts but put blue on top where they overlap,
                                             // which only the replay would notice.
                                             f.DrawBox(Box2({0, 4}, {0, 4}), clRed, clRed, bsSolid);
                                         },
                                         2, 0, 0, 0},
    {"a segment is not a polyline's first leg", [](const Repere& f) {
                                             f.DrawPolyline({0, 3, 3}, {0, 0, 3}, clBlue, 1);
                                             // The segment repaints the polyline's first leg, but
                                             // the polyline still shows through its second leg up
                                             // column 106. So neither replaces the other and both
                                             // are counted.
                                             f.DrawSegment(0, 0, 3, 0, clBlue, psSolid, 1);
                                         },
                                         0, 0, 1, 1},
    {"box of zero width",                [](const Repere& f) { f.DrawBox(Box2({2, 2}, {0, 3}), clRed, clBlack, bsSolid); },
                                         1, 0, 0, 0},
    {"box of one point, clear pen",      [](const Repere& f) {
                                             // A clear segment paints nothing, but it leaves the
                                             // pen style clear. DrawBox takes a pen colour and no
                                             // pen style, so the box that follows has no outline.
                                             f.DrawSegment(0, 0, 0, 0, clBlack, psClear, 1);
                                             f.DrawBox(Box2({2, 2}, {3, 3}), clRed, clBlack, bsSolid);
                                         },
                                         1, 0, 0, 0},
    {"disk of no pixel",                 [](const Repere& f) { f.DrawDisk(0, 0, clRed, 0.25); },
                                         0, 0, 0, 0},
    {"hollow box with a clear pen",      [](const Repere& f) {
                                             // With the pen left clear by this segment and a
                                             // hollow brush, the box has neither outline nor fill
                                             // and so has no element.
                                             f.DrawSegment(0, 0, 0, 0, clBlack, psClear, 1);
                                             f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsClear);
                                         },
                                         0, 0, 0, 0},
    {"infinite bounds reach the edges",  [](const Repere& f) {
                                             // Infinity is treated unlike NaN: the figure is drawn
                                             // as far as the pane reaches. The disk comes first
                                             // because it would cover the others; the box takes
                                             // only the upper left quarter, so some of the disk
                                             // still shows.
                                             f.DrawDisk(3, 3, clGreen, Inf);
                                             f.DrawBox(Box2({-Inf, 0}, {0, Inf}), clRed, clBlack, bsSolid);
                                             f.DrawSegment(-Inf, 0, 5, 5, clBlack, psSolid, 1);
                                         },
                                         1, 1, 1, 0},
};

TEST(SvgRecorder, OneElementPerFigureThePaneShows) {
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.name);
        // Each row gets a new scene, since a pen or brush style left by one row would change what
        // the next one draws.
        Scene s;
        c.draw(s.frame);
        const SvgDocument doc = s.Parse();
        ASSERT_TRUE(doc.ok) << doc.error;
        EXPECT_EQ(doc.Figures("rect"), c.rects);
        // Disks() is used in place of a count of ellipse elements because the disks of radius 2 in
        // the table are written as paths.
        EXPECT_EQ(doc.Disks(), c.ellipses);
        EXPECT_EQ(doc.Figures("line"), c.lines);
        EXPECT_EQ(doc.Figures("polyline"), c.polylines);
        EXPECT_EQ(s.svg.Empty(), doc.AllFigures() == 0);
        EXPECT_TRUE(ReplayPaintsThePane(s));
    }
}

TEST(SvgRecorder, DocumentHasThePanesSizeAndTheFramesExactMapping) {
    // Unequal scales, about 34.3 pixels per unit across and 24.3 up, make a mix-up of the two axes
    // show, which the square default scene would hide.
    Scene s(240, 90, 0, 7, -1.5, 2.2);
    s.frame.DrawSegment(1, 1, 2, 2, clBlack, psSolid, 1);
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    const SvgElement& root = doc.elements[0];
    EXPECT_EQ(root.Own("width"), "240");
    EXPECT_EQ(root.Own("height"), "90");
    EXPECT_EQ(root.Own("viewBox"), "0 0 240 90");
    ASSERT_GE(doc.elements.size(), 2u);
    const SvgElement& background = doc.elements[1];
    EXPECT_EQ(background.name, "rect");
    EXPECT_EQ(background.Own("width"), "240");
    EXPECT_EQ(background.Own("height"), "90");
    EXPECT_EQ(background.Own("fill"), "#FFFFFF");
    // The missing transform is what tells the background from a recorded box. Loops over the
    // elements in this and other tests rely on it to skip the background.
    EXPECT_TRUE(background.transform.empty());

    const auto m = s.frame.Mapping();
    ASSERT_TRUE(m);
    for (const SvgElement& e : doc.elements) {
        if (e.transform.empty()) continue;
        SCOPED_TRACE(e.name);
        const auto matrix = MatrixOf(e.transform);
        ASSERT_TRUE(matrix) << e.transform;
        // The order is that of an SVG matrix, a b c d e f, with the scales at places 0 and 3 and
        // the offsets at 4 and 5. The floats are widened to double and compared exactly, so
        // rounding in the written text would fail here.
        const std::vector<double> want = {static_cast<double>(m->sx), 0, 0, static_cast<double>(m->sy),
                                          static_cast<double>(m->ox), static_cast<double>(m->oy)};
        EXPECT_EQ(*matrix, want) << e.transform;
    }
}

// The scale of Image1 is 5.900000095367432, not 5.9: written short as a float, the matrix
// would put (-5, 5) on pixel 59 where the frame draws it on 58.
TEST(SvgRecorder, MatrixHoldsTheSinglePrecisionScaleAsADouble) {
    Scene s;
    s.frame.DrawDisk(-5, 5, clRed, 2);
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    const SvgElement* disk = nullptr;
    for (const SvgElement& e : doc.elements)
        if (e.name == "ellipse" || e.name == "path") disk = &e;
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->transform, "matrix(5.900000095367432 0 0 -5.900000095367432 88.5 88.5)");
    const auto matrix = MatrixOf(disk->transform);
    ASSERT_TRUE(matrix);
    // 5.900000095367432 * -5 + 88.5 is 58.9999995, which the cast cuts to 58. The row works out
    // the same, as its scale is negative and cy is 5.
    EXPECT_EQ(static_cast<int>((*matrix)[0] * disk->World("cx") + (*matrix)[4]), 58);
    EXPECT_EQ(static_cast<int>((*matrix)[3] * disk->World("cy") + (*matrix)[5]), 58);
}

TEST(SvgRecorder, CoordinatesAreTheWorldValuesInShortestForm) {
    Scene s;
    s.frame.DrawSegment(0.1, 1.0 / 3, 2.5, -7, clBlack, psSolid, 1);
    s.frame.DrawBox(Box2({0.1, 0.7}, {-2, 1e-3}), clRed, clBlack, bsSolid);
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    for (const SvgElement& e : doc.elements) {
        if (e.name == "line") {
            // The data- attributes hold the coordinates as they were given to the frame; the plain
            // ones such as x1 hold pixel positions.
            EXPECT_EQ(e.Own("data-x1"), "0.1");
            EXPECT_EQ(e.Own("data-y1"), "0.3333333333333333");
            EXPECT_EQ(e.World("y1"), 1.0 / 3);
            EXPECT_EQ(e.Own("data-x2"), "2.5");
            EXPECT_EQ(e.Own("data-y2"), "-7");
        } else if (e.name == "rect" && !e.transform.empty()) {
            EXPECT_EQ(e.Own("data-x"), "0.1");
            EXPECT_EQ(e.Own("data-y"), "-2");
            // The width is the difference of the bounds, and the test does the same subtraction in
            // double, so the numbers match without a tolerance.
            EXPECT_EQ(e.World("width"), 0.7 - 0.1);
            EXPECT_EQ(e.World("height"), 1e-3 + 2);
        }
    }
    // The checks in the loop run only for elements that are found. These two counts make sure that
    // both figures were there to be checked.
    EXPECT_EQ(doc.Figures("line"), 1u);
    EXPECT_EQ(doc.Figures("rect"), 1u);
}

std::string Shortest(double v) {
    char buf[32];
    return std::string(buf, PutShortest(buf, v));
}

std::string ToChars(double v) {
    // to_chars writes no terminating zero, so the string is built up to the end pointer it
    // returns. The longest shortest form of a double has 24 characters, so 32 are enough.
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The shortcut for whole and half pixels, near its edges and past them.
TEST(PutShortest, WritesWhatToCharsWrites) {
    // to_chars picks the shorter of plain and exponent form, and plain on a tie. 90000 stays
    // "90000", as "9e+04" is just as long, but 100000 becomes "1e+05". From here on, writing out
    // the digits of a whole number can give a different text.
    const double edge = 100000;
    for (const double v : {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 10000.0, 90000.0, 99999.5, -99999.5, edge, -edge, edge + 0.5,
                           1e5 - 0.25, 0.1, 1.0 / 3, 1e-300, 4.9e-324, 1e300, -2.5e15, 9007199254740993.0, Inf, -Inf,
                           std::nextafter(0.5, 1.0), std::nextafter(12.0, 0.0)})
        EXPECT_EQ(Shortest(v), ToChars(v)) << v;
    // Runs from -100001 to 100001 in steps of 0.5, all exact in double, so it passes the edge on
    // both sides. Zero comes out here as +0.0, which is why -0.0 stands in the list above. ASSERT
    // stops at the first mismatch instead of reporting up to 400005 of them.
    for (int halves = -200002; halves <= 200002; ++halves) {
        const double v = halves / 2.0;
        ASSERT_EQ(Shortest(v), ToChars(v)) << v;
    }
}

// A later figure on the same pixels replaces an earlier one, with its own coordinates.
TEST(SvgRecorder, ARepeatKeepsTheLaterCoordinates) {
    Scene s;
    s.frame.DrawSegment(0, 0, 3, 3, clBlack, psSolid, 1);
    // 0.01 moves the start by 0.06 pixels, still column 88, and 3.01 keeps the end on row 70. The
    // two lines paint the same pixels and only their coordinates tell which one was kept.
    s.frame.DrawSegment(0.01, 0, 3, 3.01, clBlack, psSolid, 1);
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    ASSERT_EQ(doc.Figures("line"), 1u);
    for (const SvgElement& e : doc.elements)
        if (e.name == "line") {
            EXPECT_EQ(e.World("x1"), 0.01);
            EXPECT_EQ(e.World("y2"), 3.01);
        }
}

struct ColourCase {
    const char* name;
    // TColor has red in its lowest byte and blue in its highest of three, the reverse of the SVG
    // text: 0x123456 becomes #563412. Green, grey and white read the same both ways, so only the
    // other rows can catch swapped bytes.
    TColor colour;
    const char* want;
};
const ColourCase kColours[] = {
    {"red",           0x0000FF, "#FF0000"},
    {"green",         0x008000, "#008000"},
    {"blue",          0xFF0000, "#0000FF"},
    {"grey",          0x808080, "#808080"},
    {"white",         0xFFFFFF, "#FFFFFF"},
    {"three bytes",   0x123456, "#563412"},
};

TEST(SvgRecorder, ColoursAreWrittenRedFirst) {
    for (const auto& c : kColours) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The pen is the complement of the fill, 0xFFFF00 for red, so the two can never be equal
        // and a mix-up of fill and stroke shows in each row.
        s.frame.DrawBox(Box2({0, 1}, {0, 1}), c.colour, c.colour ^ 0xFFFFFF, bsSolid);
        s.frame.DrawSegment(0, 0, 3, 3, c.colour, psSolid, 1);
        const SvgDocument doc = s.Parse();
        ASSERT_TRUE(doc.ok) << doc.error;
        for (const SvgElement& e : doc.elements) {
            if (e.name == "rect" && !e.transform.empty()) {
                EXPECT_EQ(e.Paint("fill"), c.want);
                EXPECT_EQ(ColourOf(e.Paint("stroke")), c.colour ^ 0xFFFFFF);
            }
            if (e.name == "line") {
                EXPECT_EQ(e.Paint("stroke"), c.want);
            }
        }
    }
}

// The pen and brush a figure is drawn with, as the file states them.
struct PaintCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    const char* element;
    const char* fill;    // "" where it does not matter
    const char* stroke;  // "" for none
    int width;           // in pixels
    // 0 marks a row that is not a disk and switches off the radius check.
    double radius;       // the disk's, in pixels
};
// The expected values are what is drawn, not what was passed in: a radius of -2 counts as 2, and a
// segment of width 0 is 1 pixel wide.
const PaintCase kPaints[] = {
    {"filled box",            [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlue, bsSolid); },
                              "rect",    "#FF0000", "#0000FF", 1, 0},
    {"hollow box",            [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlue, bsClear); },
                              "rect",    "none",    "#0000FF", 1, 0},
    {"box after a clear pen", [](const Repere& f) {
                                  f.DrawSegment(0, 0, 1, 1, clBlack, psClear, 1);
                                  f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlue, bsSolid);
                              },
                              "rect",    "#FF0000", "",        1, 0},
    {"disk",                  [](const Repere& f) { f.DrawDisk(1, 2, clGray, 2); },
                              "ellipse", "#808080", "",        1, 2},
    {"disk after a hollow box", [](const Repere& f) {
                                  // The box leaves the brush hollow, and the disk after it is then
                                  // a ring in its own colour instead of a filled disk. The box
                                  // stands apart from the disk, so neither hides the other.
                                  f.DrawBox(Box2({5, 6}, {5, 6}), clRed, clBlue, bsClear);
                                  f.DrawDisk(1, 2, clGray, 2);
                              },
                              "ellipse", "none",    "#808080", 1, 2},
    {"negative radius",       [](const Repere& f) { f.DrawDisk(1, 2, clGray, -2); },
                              "ellipse", "#808080", "",        1, 2},
    {"thin segment",          [](const Repere& f) { f.DrawSegment(0, 0, 4, 1, clBlack, psSolid, 1); },
                              "line",    "",        "#000000", 1, 0},
    {"wide segment",          [](const Repere& f) { f.DrawSegment(0, 0, 4, 1, clBlack, psSolid, 3); },
                              "line",    "",        "#000000", 3, 0},
    {"width below one",       [](const Repere& f) { f.DrawSegment(0, 0, 4, 1, clBlack, psSolid, 0); },
                              "line",    "",        "#000000", 1, 0},
    {"polyline",              [](const Repere& f) { f.DrawPolyline({0, 4, 4}, {0, 1, 5}, clGreen, 2); },
                              "polyline", "none",   "#008000", 2, 0},
};

// The last figure of a kind in a document: an ellipse may be written as a path of its
// pixel rows.
const SvgElement* LastFigure(const SvgDocument& doc, const std::string& element) {
    // Asking for a rect must not give the background, hence the test for a transform. The result
    // points into doc, so it is valid only as long as doc is, and it is null if the kind does not
    // occur.
    const SvgElement* e = nullptr;
    for (const SvgElement& x : doc.elements)
        if ((x.name == element || (x.name == "path" && element == "ellipse")) && !x.transform.empty()) e = &x;
    return e;
}

TEST(SvgRecorder, PaintOfEachFigure) {
    for (const auto& c : kPaints) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.draw(s.frame);
        const SvgDocument doc = s.Parse();
        ASSERT_TRUE(doc.ok) << doc.error;
        const SvgElement* e = LastFigure(doc, c.element);
        ASSERT_NE(e, nullptr);
        // An empty string is recognised by its first character. An empty fill skips the check, but
        // the stroke is compared even when empty, since that means there must be none.
        if (*c.fill) {
            EXPECT_EQ(e->Paint("fill"), c.fill);
        }
        EXPECT_EQ(e->Paint("stroke"), c.stroke);
        if (*c.stroke) {
            EXPECT_EQ(e->Paint("stroke-width"), std::to_string(c.width));
        }
        EXPECT_EQ(e->Own("vector-effect"), "");
        if (c.radius > 0) {
            const auto m = s.frame.Mapping();
            // World radii are the pixel radius divided by the scale, 2 / 5.9 or about 0.339. The
            // vertical scale is negative because y grows upwards, so its sign is turned to keep ry
            // positive.
            EXPECT_EQ(e->World("rx"), c.radius / static_cast<double>(m->sx));
            EXPECT_EQ(e->World("ry"), c.radius / -static_cast<double>(m->sy));
        }
        EXPECT_TRUE(ReplayPaintsThePane(s));
    }
}

// Each figure stands on the pixels the raster paints, so that a renderer draws it there
// whatever it makes of strokes: in the frame of Image1, the box [0, 1] x [0, 1] covers
// columns 88 to 94 and rows 81 to 87, a disk of radius 10 at the origin the area 78 to 97,
// and a line runs through the centres of its pen's
// squares at its first and last pixels.
struct GeometryCase {
    const char* name;
    std::function<void(const Repere&)> draw;
    const char* element;
    // Attribute names with their values in pixels; attributes not listed go unchecked.
    std::vector<std::pair<const char*, double>> want;
};
// The outlined box covers columns 88 to 94, and a stroke of width 1 runs through the centres of
// its border pixels, so x is 88.5 and the width 6, not 7. The box up to 0.1 has only columns 88
// and 89, all outline, and is given by its full area: x 88, width 2. A pen of width 2 has its
// centre on a pixel corner, hence whole numbers for the last line.
const GeometryCase kGeometry[] = {
    {"outlined box", [](const Repere& f) { f.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlue, bsSolid); }, "rect",
     {{"x", 88.5}, {"y", 81.5}, {"width", 6}, {"height", 6}, {"stroke-width", 1}}},
    {"box all outline", [](const Repere& f) { f.DrawBox(Box2({0, 0.1}, {0, 1}), clRed, clBlue, bsSolid); }, "rect",
     {{"x", 88}, {"y", 81}, {"width", 2}, {"height", 7}}},
    {"disk", [](const Repere& f) { f.DrawDisk(0, 0, clRed, 10); }, "ellipse",
     {{"cx", 88}, {"cy", 88}, {"rx", 10}, {"ry", 10}}},
    {"thin line", [](const Repere& f) { f.DrawSegment(0, 0, 1, 0, clBlack, psSolid, 1); }, "line",
     {{"x1", 88.5}, {"y1", 88.5}, {"x2", 93.5}, {"y2", 88.5}, {"stroke-width", 1}}},
    {"wide upright line", [](const Repere& f) { f.DrawSegment(0, 0, 0, 1, clBlack, psSolid, 2); }, "line",
     {{"x1", 88}, {"y1", 88}, {"x2", 88}, {"y2", 83}, {"stroke-width", 2}}},
};

TEST(SvgRecorder, FiguresStandOnTheRastersPixels) {
    for (const auto& c : kGeometry) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.draw(s.frame);
        const SvgDocument doc = s.Parse();
        ASSERT_TRUE(doc.ok) << doc.error;
        const SvgElement* e = LastFigure(doc, c.element);
        ASSERT_NE(e, nullptr);
        for (const auto& [name, value] : c.want) EXPECT_EQ(e->Number(name), value) << name;
        EXPECT_EQ(e->Own("vector-effect"), "");
    }
}

// A small disk, which an ellipse would round off, is its rows of pixels: radius 2 at the
// origin covers 86 to 89 both ways, all of it but the corners.
TEST(SvgRecorder, ASmallDiskIsItsRowsOfPixels) {
    Scene s;
    s.frame.DrawDisk(0, 0, clRed, 2);
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    ASSERT_EQ(doc.Figures("path"), 1u);
    for (const SvgElement& e : doc.elements)
        if (e.name == "path") {
            // Each part is one row: "M87,86h2v1h-2z" starts at column 87 of row 86 and is 2 pixels
            // wide and 1 high. The four rows have 2, 4, 4 and 2 pixels.
            EXPECT_EQ(e.Own("d"), "M87,86h2v1h-2zM86,87h4v1h-4zM86,88h4v1h-4zM87,89h2v1h-2z");
        }
    EXPECT_TRUE(ReplayPaintsThePane(s));
}

// Thousands of one-pixel lines, most on pixels of their own, then more over them: as the
// recorder drops what no longer shows, what it keeps still paints the pane.
TEST(SvgRecorder, ALongRunDropsOnlyWhatNoLongerShows) {
    // One unit is one pixel here, so a point ending in .5 falls in the middle of a pixel. A
    // segment one unit long paints just its first pixel, as the end is left out.
    Scene s(100, 100, 0, 100, 0, 100);
    // The seed is fixed and numbers are taken with % rather than a standard distribution, whose
    // results differ between libraries, so the same lines are drawn on each platform.
    std::mt19937 rng(3);
    const TColor palette[] = {clBlack, clRed, clGreen, clBlue, clGray};
    for (int i = 0; i < 14000; ++i) {
        const double x = rng() % 100 + 0.5, y = rng() % 100 + 0.5;
        s.frame.DrawSegment(x, y, x + 1, y, palette[rng() % 5], psSolid, 1);
    }
    const SvgDocument doc = s.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    // Each line paints one pixel and counts only while it is the last one there, so of 14000 lines
    // at most 10000 can be left.
    EXPECT_LE(doc.AllFigures(), 100u * 100u);
    EXPECT_TRUE(ReplayPaintsThePane(s));
}

TEST(SvgRecorder, FrameWithoutMappingRecordsNothing) {
    Scene zero(100, 100, 0, 0, -1, 1);  // an x-range given as 0 to 0 keeps zero width
    // Zero width gives no scale to divide by, so the frame has no mapping, and the three figures
    // below must then be neither recorded nor cause trouble.
    ASSERT_FALSE(zero.frame.Mapping());
    zero.frame.DrawBox(Box2({0, 1}, {0, 1}), clRed, clBlack, bsSolid);
    zero.frame.DrawDisk(0, 0, clRed, 2);
    zero.frame.DrawSegment(0, 0, 1, 1, clBlack, psSolid, 1);
    EXPECT_TRUE(zero.svg.Empty());
    const SvgDocument doc = zero.Parse();
    ASSERT_TRUE(doc.ok) << doc.error;
    EXPECT_EQ(doc.AllFigures(), 0u);
    EXPECT_EQ(doc.elements.size(), 2u);  // the root and its white background

    SvgRecorder svg;
    // This frame is given a recorder but no pane and no ranges. Drawing on it must record nothing,
    // and asking for its document must still give one that parses.
    Repere none;
    none.observer = &svg;
    none.DrawDisk(0, 0, clRed, 2);
    EXPECT_TRUE(svg.Empty());
    EXPECT_TRUE(ParseSvg(svg.Document(none)).ok);
}

// Random figures on two frames, a third of them repeats of an earlier figure nudged by far
// less than a pixel, with other figures drawn in between: the file replays to the very
// pixels of the pane, and every number in it is finite.
TEST(SvgRecorder, RandomScenesReplayToThePanesPixels) {
    // One call of the frame; kind 0 box, 1 disk, 2 segment, 3 polyline.
    struct Figure {
        int kind;
        // A box uses two points as opposite corners, a disk one, a segment two and a polyline two
        // to six.
        std::vector<double> xs, ys;
        TColor colour, pen;
        // A number from 0 to 3 whose meaning depends on the kind: 0 makes a box hollow and the
        // rest solid, while a segment uses it as an index into styles below. Disks and polylines
        // ignore it.
        int style, width;
        double r;
    };
    std::mt19937 rng(20240611);
    // Gives 0 to n - 1. n must not be 0, which is why drawn is tested for being empty before its
    // size is passed in.
    auto pick = [&rng](std::uint32_t n) { return static_cast<int>(rng() % n); };
    const TColor palette[] = {clBlack, clRed, clGreen, clBlue, clGray};
    // The third scene is a long run on a small pane, with no clear: most figures end up
    // painted over, and the recorder drops them as it goes.
    for (int scene = 0; scene < 3; ++scene) {
        SCOPED_TRACE(scene);
        // Scene cannot be copied, and its frame points into itself. This compiles and works
        // because, since C++17, the chosen temporary is built directly in s.
        Scene s = scene == 0 ? Scene() : scene == 1 ? Scene(240, 90, 0, 7, -1.5, 2.2) : Scene(40, 30, 0, 7, -1.5, 2.2);
        const bool long_run = scene == 2;
        const double x0 = s.frame.xrange.inf, wx = Width(s.frame.xrange);
        const double y0 = s.frame.yrange.inf, wy = Width(s.frame.yrange);
        // Points on a grid that reaches a little past the pane.
        auto X = [&] { return x0 + wx * (pick(49) / 40.0 - 0.1); };
        // pick(49) / 40.0 runs from 0 to 1.2, so points lie between 10 percent before the range
        // and 10 percent past it.
        auto Y = [&] { return y0 + wy * (pick(49) / 40.0 - 0.1); };
        // The list is not emptied by a clear, so a repeat can bring back a figure from before it.
        std::vector<Figure> drawn;
        for (int i = 0; i < (long_run ? 30000 : 600); ++i) {
            // Clears come at steps 100, 300 and 500, which leaves 99 figures to be drawn after the
            // last one.
            if (!long_run && i % 200 == 100) {
                s.pane.Brush.Style = bsSolid;  // as the frames always leave it before a clear
                s.frame.Clear();
                continue;
            }
            Figure f;
            if (!drawn.empty() && pick(3) == 0) {
                f = drawn[static_cast<std::size_t>(pick(static_cast<std::uint32_t>(drawn.size())))];
                // The shift is at most 2e-7 of the range, under 0.0001 pixels here. In the scenes
                // 240 and 40 pixels wide the grid's x steps are whole pixels, 6 and 1, so points
                // sit on pixel edges, where even this may move one to the next column. A repeat
                // may therefore cover the same pixels or not, and the recorder has to tell.
                for (double& x : f.xs) x += wx * 1e-7 * pick(3);
                for (double& y : f.ys) y += wy * 1e-7 * pick(3);
            } else {
                f.kind = pick(4);
                const int points = f.kind == 3 ? 2 + pick(5) : f.kind == 1 ? 1 : 2;
                for (int n = 0; n < points; ++n) {
                    f.xs.push_back(X());
                    f.ys.push_back(Y());
                }
                f.colour = palette[pick(5)];
                f.pen = palette[pick(5)];
                f.style = pick(4);
                f.width = 1 + pick(3);
                f.r = 1 + 0.5 * pick(5);
            }
            drawn.push_back(f);
            switch (f.kind) {
                case 0:
                    s.frame.DrawBox(Box2(interval(f.xs[0], f.xs[1]), interval(f.ys[0], f.ys[1])), f.colour, f.pen,
                                    f.style == 0 ? bsClear : bsSolid);
                    break;
                case 1:
                    s.frame.DrawDisk(f.xs[0], f.ys[0], f.colour, f.r);
                    break;
                case 2: {
                    // Half of the segments are solid, a quarter dashed and a quarter clear. A
                    // clear one also takes the outline from a box drawn right after it.
                    const TPenStyle styles[] = {psSolid, psSolid, psDash, psClear};
                    s.frame.DrawSegment(f.xs[0], f.ys[0], f.xs[1], f.ys[1], f.colour, styles[f.style], f.width);
                    break;
                }
                default:
                    s.frame.DrawPolyline(f.xs, f.ys, f.colour, f.width);
            }
        }
        const std::string text = s.svg.Document(s.frame);
        // These are the texts that to_chars gives for values that are not finite, so finding
        // neither shows that no such number was written.
        EXPECT_EQ(text.find("inf"), std::string::npos);
        EXPECT_EQ(text.find("nan"), std::string::npos);
        // A lower bound, so that a recorder that loses nearly everything does not pass the checks
        // on the text and the upper limit below.
        EXPECT_GT(ParseSvg(text).AllFigures(), 20u);
        // Each figure written is the last to paint some pixel.
        EXPECT_LE(ParseSvg(text).AllFigures(), static_cast<std::size_t>(s.pane.ClientWidth() * s.pane.ClientHeight()));
        EXPECT_TRUE(ReplayPaintsThePane(s));
    }
}

}  // namespace
