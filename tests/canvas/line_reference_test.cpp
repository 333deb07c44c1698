// Pane::LineTo against the line rule written out on its own (ReferenceRaster.h): the same
// pixels for every line and pen, whichever path the pane takes for it.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ReferenceRaster.h"
#include "canvas/Pane.h"

namespace {

struct Line {
    int x0, y0, x1, y1, width;
};

std::string Describe(const Line& l) {
    return std::to_string(l.x0) + "," + std::to_string(l.y0) + " -> " + std::to_string(l.x1) + "," +
           std::to_string(l.y1) + " width " + std::to_string(l.width);
}

// Draws the lines one after the other, each in its own colour, on a pane and on the
// reference picture, and stops at the first line after which they differ.
void ExpectSameLines(int w, int h, const std::vector<Line>& lines) {
    Pane pane(w, h);
    pane.Rectangle(0, 0, 0, 0);  // a white picture to start from, as the reference's
    std::vector<TColor> want(pane.Pixels());
    TColor colour = 0;
    for (const Line& l : lines) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " pane, " + Describe(l));
        ++colour;  // no two lines share a colour, and none is white
        pane.Pen.Color = colour;
        pane.Pen.Width = l.width;
        pane.MoveTo(l.x0, l.y0);
        pane.LineTo(l.x1, l.y1);
        ReferenceLine(want, w, h, l.x0, l.y0, l.x1, l.y1, l.width, colour);
        ASSERT_EQ(pane.Pixels(), want);
        ASSERT_EQ(pane.PenPos().X, l.x1);
        ASSERT_EQ(pane.PenPos().Y, l.y1);
    }
}

// Lines at the pane's edges: all pixels just inside, the excluded end pixel just outside,
// one pixel over, and stamps of width 2 and 3 that reach one pixel too far on one side.
TEST(LineTo, SameAsTheReferenceAtThePaneEdges) {
    struct Case {
        int w, h;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {1, 1, {{0, 0, 1, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, -1, -1, 1}, {0, 0, 1, 1, 2}, {1, 1, 0, 0, 2},
                {0, 0, 3, 0, 3}, {-1, 0, 1, 0, 1}, {0, -1, 0, 2, 2}}},
        {8, 6, {{0, 0, 8, 0, 1},   {7, 5, -1, 5, 1},  {0, 0, 0, 6, 1},   {7, 0, 7, 6, 1},  {0, 0, 6, 6, 1},
                {0, 0, 9, 0, 1},   {0, 0, 8, 6, 1},   {8, 6, 0, 0, 1},   {1, 1, 8, 1, 2},  {0, 1, 7, 1, 2},
                {1, 0, 1, 6, 2},   {1, 1, 1, 7, 2},   {1, 1, 7, 5, 2},   {1, 1, 6, 4, 3},  {0, 1, 6, 1, 3},
                {1, 1, 7, 1, 3},   {1, 1, 1, 5, 3},   {1, 1, 1, 6, 3},   {8, 0, 0, 6, 2},  {-1, 3, 9, 3, 2},
                {3, -1, 3, 7, 2},  {7, 5, 8, 6, 2},   {0, 0, 1, 0, 2},   {0, 0, -1, 0, 2}, {0, 5, 7, -2, 1},
                // Twice the shorter length equals the longer: the last pixel rounds its half
                // up, onto the column just outside.
                {6, 0, 8, 4, 1},   {1, 0, -1, 4, 1},  {6, 0, 8, 4, 2},   {2, 0, 0, 4, 2},  {5, 1, 7, 5, 1}}},
        {513, 73, {{100, 72, 100, 0, 2}, {100, 73, 100, 0, 2}, {100, 74, 100, 1, 2}, {0, 10, 0, 60, 2},
                   {512, 10, 512, 60, 2}, {513, 10, 513, 60, 2}, {1, 10, 1, 60, 2}, {100, -5, 100, 80, 2}}},
    };
    for (const auto& c : cases) ExpectSameLines(c.w, c.h, c.lines);
}

// Random lines of every kind on panes of the sizes the program uses and of odd ones.
TEST(LineTo, SameAsTheReferenceOnRandomLines) {
    struct Size {
        int w, h, lines;
    };
    const Size sizes[] = {{1, 1, 500}, {2, 3, 1000}, {29, 23, 4000}, {5, 200, 2000}, {513, 73, 3000}, {329, 329, 2000}};
    std::mt19937 rng(20240611);
    for (const Size& s : sizes) {
        const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const auto pick = [&](int kind, int extent) {
            switch (kind) {
                case 0: return uniform(0, extent - 1);                    // inside
                case 1: return uniform(-4, extent + 3);                   // about the edges
                case 2: return uniform(-2 * extent - 2, 3 * extent + 2);  // crossing, or passing by
                default: return uniform(INT_MIN, INT_MAX);                // far away
            }
        };
        std::vector<Line> lines;
        for (int k = 0; k < s.lines; ++k) {
            Line l{};
            l.width = uniform(0, 8) < 6 ? uniform(1, 2) : uniform(0, 4);
            const int shape = uniform(0, 5);
            l.x0 = pick(shape == 5 ? 3 : uniform(0, 2), s.w);
            l.y0 = pick(shape == 5 ? 3 : uniform(0, 2), s.h);
            switch (shape) {
                case 0:  // short, as the boat figures: every octant, and the diagonals and axes
                case 1: {
                    const int len = uniform(0, 30), across = uniform(0, len);
                    const int du = uniform(0, 1) ? len : -len, dv = uniform(0, 1) ? across : -across;
                    const bool xmajor = uniform(0, 1) != 0;
                    const int slant = uniform(0, 5);  // 0: along an axis, 1: at 45 degrees, else any
                    const int dvs = slant == 0 ? 0 : slant == 1 ? (dv < 0 ? -len : len) : dv;
                    l.x1 = l.x0 + (xmajor ? du : dvs);
                    l.y1 = l.y0 + (xmajor ? dvs : du);
                    break;
                }
                case 2:  // vertical, as the time series
                    l.x1 = l.x0;
                    l.y1 = pick(uniform(0, 3), s.h);
                    break;
                case 3:  // to itself, or one pixel long
                    l.x1 = l.x0 + uniform(-1, 1) * uniform(0, 1);
                    l.y1 = l.y0 + uniform(-1, 1) * uniform(0, 1);
                    break;
                default:  // anywhere, up to the whole int range
                    l.x1 = pick(uniform(0, 3), s.w);
                    l.y1 = pick(uniform(0, 3), s.h);
            }
            lines.push_back(l);
        }
        ExpectSameLines(s.w, s.h, lines);
    }
}

// Lines over the whole int range in every direction, some of them grazing the pane.
TEST(LineTo, SameAsTheReferenceForHugeCoordinates) {
    std::vector<Line> lines;
    for (int w = 1; w <= 3; ++w) {
        lines.push_back({INT_MIN, INT_MIN, INT_MAX, INT_MAX, w});
        lines.push_back({INT_MAX, INT_MAX, INT_MIN, INT_MIN, w});
        lines.push_back({INT_MIN, INT_MAX, INT_MAX, INT_MIN, w});
        lines.push_back({INT_MIN, 3, INT_MAX, 3, w});
        lines.push_back({4, INT_MAX, 4, INT_MIN, w});
        lines.push_back({INT_MIN, 0, INT_MAX, 1, w});
        lines.push_back({-1, INT_MIN, 0, INT_MAX, w});
        lines.push_back({INT_MIN, INT_MIN, 0, 0, w});
        lines.push_back({10, 10, INT_MAX, 11, w});
        lines.push_back({INT_MAX, INT_MAX - 1, INT_MAX - 1, INT_MAX, w});
        lines.push_back({-1000000000, -999999993, 1000000000, 1000000007, w});
    }
    ExpectSameLines(29, 23, lines);
}

// Pens of 3 pixels or more take the pane's row-by-row path, whose spans come from the
// inverse of the rule: lines whose stamps just reach or just miss each edge, halves in the
// rounding, the four directions and the diagonals, even and odd widths.
TEST(LineTo, SameAsTheReferenceForWidePens) {
    struct Case {
        int w, h;
        std::vector<Line> lines;
    };
    std::vector<Case> cases = {
        {12, 9, {{-3, 4, 15, 4, 8},  {4, -4, 4, 13, 8},  {-4, -4, 16, 13, 5}, {0, 0, 0, 0, 9},
                 {5, -5, 6, -5, 9},  {5, -6, 6, -6, 9},  {5, 13, 6, 13, 9},   {5, 12, 6, 12, 9},
                 {-5, 3, -5, 4, 9},  {-4, 3, -4, 4, 9},  {16, 3, 16, 4, 9},   {15, 3, 15, 4, 9},
                 {6, 1, 8, 5, 4},    {6, 1, 4, 5, 3},    {1, 6, 5, 8, 6},     {11, 8, 0, 0, 7},
                 {0, 8, 11, 0, 3},   {2, 2, 3, 3, 33},   {-100, 4, 100, 5, 3}, {6, -100, 7, 100, 4}}},
        {1, 1, {{0, 0, 1, 0, 3}, {-1, -1, 2, 2, 4}, {0, 5, 0, -5, 5}, {3, 3, 4, 4, 8}}},
        {513, 73, {{0, 0, 512, 72, 3}, {512, 0, 0, 72, 6}, {-20, 36, 540, 30, 11}, {256, -10, 250, 90, 16}}},
    };
    std::vector<Line> huge;
    for (int w : {3, 4, 7, 8}) {
        huge.push_back({INT_MIN, INT_MIN, INT_MAX, INT_MAX, w});
        huge.push_back({INT_MIN, INT_MAX, INT_MAX, INT_MIN, w});
        huge.push_back({INT_MIN, 3, INT_MAX, 4, w});
        huge.push_back({5, INT_MIN, 6, INT_MAX, w});
        huge.push_back({-1000000000, -999999993, 1000000000, 1000000007, w});
    }
    cases.push_back({29, 23, huge});
    for (const auto& c : cases) ExpectSameLines(c.w, c.h, c.lines);

    std::mt19937 rng(20250302);
    const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const auto& [w, h] : {std::pair{29, 23}, std::pair{177, 177}, std::pair{3, 40}}) {
        std::vector<Line> lines;
        for (int k = 0; k < 1500; ++k) {
            Line l{};
            l.width = uniform(3, 24);
            l.x0 = uniform(-30, w + 30);
            l.y0 = uniform(-30, h + 30);
            const int len = uniform(0, 2 * (w + h));
            l.x1 = l.x0 + uniform(-len, len);
            l.y1 = l.y0 + uniform(-len, len);
            lines.push_back(l);
        }
        ExpectSameLines(w, h, lines);
    }
}

}  // namespace
