// The coverage rule of a step's estimate, on its edges: closed bounds in a and psi, psi up
// to whole turns, nothing in an empty component.

#include <cmath>

#include <gtest/gtest.h>

#include "sweep/Sweep.h"

namespace {

box Box(interval a, interval psi) {
    box b(3);
    b[1] = a;
    b[2] = psi;
    b[3] = interval(0, 40);
    return b;
}

// The doubles next to the bounds, so that even the slightest tolerance in the comparison with a
// would fail the table.
const double kBelow2 = std::nextafter(2.0, 0.0), kAbove3 = std::nextafter(3.0, 4.0);

struct CoversCase {
    const char* name;
    interval a, psi;
    double wind_a, wind_psi;
    bool want;
};
// The row a turn away passes psi as about -5.08, which fits [1, 1.5] only after 2π is added. The
// NaN row must come out false although no ordering comparison with NaN holds, so a rule written as
// "not outside" would fail it.
const CoversCase kCovers[] = {
    {"inside",                 {2, 3}, {1, 1.5}, 2.5,     1.2,         true},
    {"a on the lower bound",   {2, 3}, {1, 1.5}, 2,       1.2,         true},
    {"a on the upper bound",   {2, 3}, {1, 1.5}, 3,       1.2,         true},
    {"a just below",           {2, 3}, {1, 1.5}, kBelow2, 1.2,         false},
    {"a just above",           {2, 3}, {1, 1.5}, kAbove3, 1.2,         false},
    {"psi on the lower bound", {2, 3}, {1, 1.5}, 2.5,     1,           true},
    {"psi on the upper bound", {2, 3}, {1, 1.5}, 2.5,     1.5,         true},
    {"psi a turn away",        {2, 3}, {1, 1.5}, 2.5,     1.2 - TwoPi, true},
    {"psi outside",            {2, 3}, {1, 1.5}, 2.5,     2,           false},
    {"a point box",            {2, 2}, {1, 1},   2,       1,           true},
    {"empty a",                {},     {1, 1.5}, -999,    1.2,         false},
    {"empty psi",              {2, 3}, {},       2.5,     -999,        false},
    {"NaN a",                  {2, 3}, {1, 1.5}, NAN,     1.2,         false},
};

TEST(Covers, Table) {
    for (const CoversCase& c : kCovers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Covers(Box(c.a, c.psi), c.wind_a, c.wind_psi), c.want);
    }
}

// The estimate's `covered` is the same rule over the kept boxes.
TEST(Covers, IsWhatSummarizeReports) {
    Testcase tc;
    tc.a_true = {0, 3};
    tc.psi_true = {0, 1.5};
    Paving p;
    // The truth at step 1 is a = 3 and psi = 1.5. The first box holds that psi but not that a, the
    // second that a but not that psi, so together they must not count as covering.
    p.kept = {Box({4, 5}, {1, 1.5}), Box({2, 3}, {0, 1})};
    EXPECT_FALSE(Summarize(tc, 1, p).covered);
    // This box holds both values, each on its upper bound, and one such box is enough.
    p.kept.push_back(Box({2, 3}, {1, 1.5}));
    EXPECT_TRUE(Summarize(tc, 1, p).covered);
}

}  // namespace
