/*
 * Checks the arrow and sailboat figures by the world coordinates they ask a frame to draw. Each
 * figure goes through a BoatPane, whose Recorder hears the segments and joins them back into
 * polylines, which are then compared with tables of expected points. Unturned figures are compared
 * exactly, so even the order of additions counts, while turned ones get a small tolerance. The
 * remaining tests look at the painted pixels, or compare SailPlacer and the cosine-and-sine form
 * of ArrowPoints bit for bit with the plain computation.
 */
#include "drawing/Figures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <limits>
#include <vector>

#include "testcase/Testcase.h"

namespace {

constexpr double Pi = 3.141592653589793;

struct Point {
    double x, y;
};

// The polylines a figure draws, rebuilt from the segments its frame is asked for.
struct Polyline {
    TColor colour;
    int width;
    std::vector<Point> points;
};

// Joins segments by value, since the frame tells only segments and not where a polyline begins.
// Two polylines of one colour and width would merge if the second began exactly where the first
// ended; the red sail and red rudder stay apart because the sail ends at the mast and the rudder
// starts at the stern.
struct Recorder : FrameObserver {
    std::vector<Polyline> lines;
    bool joined = true;  // every segment started where the previous one of its line ended
    void Segment(const Repere&, double x1, double y1, double x2, double y2, TColor colour, TPenStyle style,
                 int width) override {
        EXPECT_EQ(style, psSolid);
        Polyline* last = lines.empty() ? nullptr : &lines.back();
        // The comparison is exact, so a NaN end point never continues a line and the next segment
        // opens a new one.
        const bool continues = last != nullptr && last->colour == colour && last->width == width &&
                               last->points.back().x == x1 && last->points.back().y == y1;
        // A new line begins with its start point alone; the push below then adds the end, so n
        // joined segments give n + 1 points.
        if (!continues) lines.push_back({colour, width, {{x1, y1}}});
        lines.back().points.push_back({x2, y2});
    }
};

// A boat pane with its frame, and the recorder on it.
struct BoatPane {
    // The frame keeps a pointer to rec, so a copied BoatPane would report to the recorder of the
    // original; hence the deleted copy.
    BoatPane() { frame.observer = &rec; }
    BoatPane(const BoatPane&) = delete;
    // The pane must be declared before the frame, which is constructed from it.
    Pane pane{329, 329};
    Repere frame{pane, -80, 40, -30, 90};
    Recorder rec;
};

// With tol 0 the coordinates must be equal, which catches a changed order of operations. A size
// mismatch returns from this helper only, before any index is used, and the calling test goes on.
void ExpectPoints(const std::vector<Point>& got, const std::vector<Point>& want, double tol = 0) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i + 1));
        if (tol == 0) {
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].y, want[i].y);
        } else {
            EXPECT_NEAR(got[i].x, want[i].x, tol);
            EXPECT_NEAR(got[i].y, want[i].y, tol);
        }
    }
}

struct ArrowCase {
    const char* name;
    double x, y, angle, length;
    std::vector<Point> want;
    double tol;
};
// The points are tail, tip, first barb, tip, second barb. Both coordinates are shifted by 5, and
// the barbs lie 1.5 behind the tip and 1.5 to each side: heading east with length 10 the tip is
// (10 + 5, 5) and the barbs (13.5, 3.5) and (13.5, 6.5). Rows with a turn need a tolerance because
// Pi is itself rounded.
const ArrowCase kArrow[] = {
    {"east, length 10",  0, 0, 0, 10,      {{5, 5}, {15, 5}, {13.5, 3.5}, {15, 5}, {13.5, 6.5}}, 0},
    {"north, length 10", 0, 0, Pi / 2, 10, {{5, 5}, {5, 15}, {6.5, 13.5}, {5, 15}, {3.5, 13.5}}, 1e-14},
    {"length 0",         0, 0, 0, 0,       {{5, 5}, {5, 5}, {3.5, 3.5}, {5, 5}, {3.5, 6.5}}, 0},
    {"west from (2, -3)", 2, -3, Pi, 4,    {{7, 2}, {3, 2}, {4.5, 3.5}, {3, 2}, {4.5, 0.5}}, 1e-14},
    // The shift x + 5 is added in two steps: (10 + x) + 5, not 10 + (x + 5).
    {"shift added left to right", 1.0 / 3, 0, 0, 10,
     {{0.0 + 1.0 / 3 + 5, 5}, {10.0 + 1.0 / 3 + 5, 5}, {8.5 + 1.0 / 3 + 5, 3.5}, {10.0 + 1.0 / 3 + 5, 5},
      {8.5 + 1.0 / 3 + 5, 6.5}}, 0},
};

TEST(DrawArrow, PlacesItsFivePoints) {
    for (const auto& c : kArrow) {
        SCOPED_TRACE(c.name);
        BoatPane b;
        DrawArrow(b.frame, c.x, c.y, c.angle, c.length, clBlack, 2);
        ASSERT_EQ(b.rec.lines.size(), 1u);
        EXPECT_EQ(b.rec.lines[0].colour, clBlack);
        EXPECT_EQ(b.rec.lines[0].width, 2);
        ExpectPoints(b.rec.lines[0].points, c.want, c.tol);
    }
    // The row above distinguishes the two orders of addition.
    EXPECT_NE(10.0 + 1.0 / 3 + 5, 10.0 + (1.0 / 3 + 5));
}

// The outline at heading 0 with the bow toward +x. The first point is repeated at the end to close
// it.
const std::vector<Point> kHull = {{-1, -2}, {5, -2}, {7, -1}, {7, 1}, {5, 2}, {-1, 2}, {-1, -2}};

Testcase Params(double p6, double p7, double p8) {
    Testcase tc;
    tc.p6 = p6;
    tc.p7 = p7;
    tc.p8 = p8;
    return tc;
}

struct BoatCase {
    const char* name;
    double cond;
    bool sail;
    TColor sailColour;
};
// The sign of cond picks the colour. Zero and NaN are neither above nor below zero, so they give
// no sail, and the colour in those rows is not looked at.
const BoatCase kSailColour[] = {
    {"cond 0: no sail",   0,    false, 0},
    {"cond -0.1: red",   -0.1,  true,  clRed},
    {"cond 0.1: green",   0.1,  true,  clGreen},
    {"cond NaN: no sail", std::numeric_limits<double>::quiet_NaN(), false, 0},
};

TEST(DrawSailboat, HullSailAndRudderAtTheOrigin) {
    const Testcase tc = Params(2, 1, 0.5);
    for (const auto& c : kSailColour) {
        SCOPED_TRACE(c.name);
        BoatPane b;
        DrawSailboat(tc, b.frame, 0, 0, 0, 0, 0, c.cond);
        const auto& lines = b.rec.lines;
        // The order is hull, sail, rudder. Without a sail the rudder moves up to index 1, which is
        // why it is read with back().
        ASSERT_EQ(lines.size(), c.sail ? 3u : 2u);
        EXPECT_EQ(lines[0].colour, clBlue);
        ExpectPoints(lines[0].points, kHull);
        if (c.sail) {
            EXPECT_EQ(lines[1].colour, c.sailColour);
            // The mast foot is at p7 + p8 = 1.5 and the sail reaches 5 * p6 = 10 behind it, to
            // -8.5.
            ExpectPoints(lines[1].points, {{1 + 0.5 - 5 * 2, 0}, {1 + 0.5, 0}});
        }
        EXPECT_EQ(lines.back().colour, clRed);
        ExpectPoints(lines.back().points, {{-2, 0}, {0, 0}});
        for (const auto& l : lines) EXPECT_EQ(l.width, 1);
    }
}

struct PoseCase {
    const char* name;
    double x, y, theta, u1, deltas;
    Point bow, mast, sailEnd, rudder1, rudder2;
};
// p6 = 2, p7 = 1, p8 = 0.5: the mast foot at 1.5 forward, the sail 10 long.
const PoseCase kPose[] = {
    {"rudder turned a quarter", 0, 0, 0, Pi / 2, 0,
     {7, 1}, {1.5, 0}, {-8.5, 0}, {-1, -1}, {-1, 1}},
    {"sail turned a quarter", 0, 0, 0, 0, Pi / 2,
     {7, 1}, {1.5, 0}, {1.5, -10}, {-2, 0}, {0, 0}},
    {"heading north at (10, 20)", 10, 20, Pi / 2, 0, 0,
     {9, 27}, {10, 21.5}, {10, 11.5}, {10, 18}, {10, 20}},
};

// Point 3 of the hull, (7, 1), stands for the whole hull. Heading north at (10, 20) it turns to
// (-1, 7) and lands on (9, 27). The rudder turns about its middle at (-1, 0), the sail about the
// mast foot.
TEST(DrawSailboat, TurnsAndShiftsItsParts) {
    const Testcase tc = Params(2, 1, 0.5);
    for (const auto& c : kPose) {
        SCOPED_TRACE(c.name);
        BoatPane b;
        DrawSailboat(tc, b.frame, c.x, c.y, c.theta, c.u1, c.deltas, -1);
        const auto& lines = b.rec.lines;
        ASSERT_EQ(lines.size(), 3u);
        ExpectPoints({lines[0].points[3]}, {c.bow}, 1e-13);
        ExpectPoints(lines[1].points, {c.sailEnd, c.mast}, 1e-13);
        ExpectPoints(lines[2].points, {c.rudder1, c.rudder2}, 1e-13);
    }
}

// Two boats with different parameters are drawn in turn, so a sail kept from the first call would
// show up in the second. Each boat makes three lines, which puts the second sail at index 4.
TEST(DrawSailboat, SailFollowsTheParametersOfEachCall) {
    BoatPane b;
    DrawSailboat(Params(1, 0, 0), b.frame, 0, 0, 0, 0, 0, -1);
    DrawSailboat(Params(3, 2, 1), b.frame, 0, 0, 0, 0, 0, -1);
    ASSERT_EQ(b.rec.lines.size(), 6u);
    ExpectPoints(b.rec.lines[1].points, {{-5, 0}, {0, 0}});
    ExpectPoints(b.rec.lines[4].points, {{3 - 15, 0}, {3, 0}});
    // The shift is p8 then p7, left to right, and these values tell the three orders apart.
    const double p7 = 0.1, p8 = 1.0 / 3, tail = -5 * 0.2;
    EXPECT_NE(tail + p8 + p7, tail + p7 + p8);
    EXPECT_NE(tail + p8 + p7, tail + (p8 + p7));
    BoatPane c;
    DrawSailboat(Params(0.2, p7, p8), c.frame, 0, 0, 0, 0, 0, -1);
    ExpectPoints(c.rec.lines[1].points, {{tail + p8 + p7, 0}, {p8 + p7, 0}});
}

// Counts pixels rather than points: each part must leave some of its colour on the pane. Since
// cond is 1 the sail is green, so the red can come only from the rudder.
TEST(DrawSailboat, DrawsOnThePane) {
    BoatPane b;
    DrawSailboat(Params(2, 1, 0.5), b.frame, 0, 0, 0.3, 0.2, 0.4, 1);
    int blue = 0, green = 0, red = 0;
    for (const TColor c : b.pane.Pixels()) {
        blue += c == clBlue;
        green += c == clGreen;
        red += c == clRed;
    }
    EXPECT_GT(blue, 0);
    EXPECT_GT(green, 0);
    EXPECT_GT(red, 0);
    EXPECT_EQ(b.pane.Pen.Width, 1);
}

TEST(Figures, NonFiniteArgumentsDrawNothingVisibleAndDoNotCrash) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const Testcase tc = Params(2, 1, 0.5);
    BoatPane b;
    DrawArrow(b.frame, nan, 0, 0, 10, clBlack, 1);
    DrawArrow(b.frame, 0, 0, inf, 10, clBlack, 1);
    DrawSailboat(tc, b.frame, inf, 0, 0, 0, 0, 1);
    DrawSailboat(tc, b.frame, 0, 0, nan, nan, nan, -1);
    for (const TColor c : b.pane.Pixels()) ASSERT_EQ(c, clWhite);
}

// Compares representations instead of values: 0.0 and -0.0 are equal under == but differ here, and
// a NaN can match itself.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The sails of one boat in a step's order: values over again, more distinct values than
// the placer remembers in between, zeros of both signs, a NaN, and no sail.
TEST(SailPlacer, GivesSailPointsBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Sail {
        double deltas, cond;
    };
    const Sail sails[] = {{0.7, 1},   {-0.7, 1},  {0.7, -1},   {0.7, 0},    {0.0, 1},   {-0.0, 1},
                          {0.0, 1},   {1.1, 1},   {1.2, 1},    {1.3, 1},    {1.4, 1},   {0.7, 1},
                          {-0.7, -1}, {nan, 1},   {nan, 1},    {2.5, nan},  {1.4, 0.5}, {1.1, -0.5},
                          {3.0, 1},   {3.0, -1},  {-0.0, 1},   {0.0, -1}};
    const Testcase tc = Params(1.3, 0.1, 1.0 / 3);
    for (const double theta : {0.0, 2.9, -1.7}) {
        // One placer serves all the sails of a heading, so results it remembers from earlier sails
        // are put to the test too.
        SailPlacer placer(tc, -12.25, 40.5, theta);
        for (std::size_t i = 0; i < std::size(sails); ++i) {
            SCOPED_TRACE("theta " + std::to_string(theta) + ", sail " + std::to_string(i));
            double wx[2] = {}, wy[2] = {}, gx[2] = {}, gy[2] = {};
            TColor want = clBlack, got = clBlack;
            const bool w = SailPoints(tc, -12.25, 40.5, theta, sails[i].deltas, sails[i].cond, wx, wy, want);
            ASSERT_EQ(placer.Points(sails[i].deltas, sails[i].cond, gx, gy, got), w);
            // Without a sail only the return value is compared, not the points or the colour.
            if (!w) continue;
            EXPECT_EQ(got, want);
            for (int j = 0; j < 2; ++j) {
                EXPECT_EQ(Bits(gx[j]), Bits(wx[j]));
                EXPECT_EQ(Bits(gy[j]), Bits(wy[j]));
            }
        }
    }
}

// The overload taking a cosine and a sine must give the same bits as the one taking the angle, so
// that callers may work these out once and use either.
TEST(DrawArrow, PointsFromTheCosineAndSineOfTheAngle) {
    for (const double angle : {0.0, 1.0, -2.5, 4.0}) {
        double wx[5], wy[5], gx[5], gy[5];
        ArrowPoints(3.5, -7.25, angle, 12.5, wx, wy);
        ArrowPoints(3.5, -7.25, std::cos(angle), std::sin(angle), 12.5, gx, gy);
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(Bits(gx[j]), Bits(wx[j])) << angle << " point " << j;
            EXPECT_EQ(Bits(gy[j]), Bits(wy[j])) << angle << " point " << j;
        }
    }
}

}  // namespace
