/*
 * Checks angle membership up to whole turns and the shortest arc of the circle that holds a set of
 * intervals. Hand-worked tables fix the expected answers first. Random sets are then measured
 * against a brute-force search over starts, which allows a small tolerance. Last, SortedArc, a
 * plain sort-and-merge, serves as the exact reference, fed with psi intervals from real pavings
 * and with sets built to hit edge cases. The random generators have fixed seeds, so a failing
 * trial number can be reproduced.
 */
#include "solver/Arc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "solver/StepSolver.h"
#include "tests/solver/KinematicStep.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(HoldsAngle, Table) {
    struct Row {
        const char* name;
        interval x;
        double psi;
        bool want;
    };
    // The turn rows work by adding or taking 2π: 0.02 becomes about 6.303, inside [6.2, 6.4]. For
    // [3, 9], 0.5 becomes 6.78 and fits, while 2.9 lies below 3 and its next turn, 9.18, lies
    // above 9.
    const Row rows[] = {
        {"inside",                 {1, 2},               1.5,             true},
        {"on the bounds",          {1, 2},               2,               true},
        {"outside, no turn fits",  {1, 2},               2.5,             false},
        {"one turn up",            {6.2, 6.4},           0.02,            true},
        {"one turn down",          {-0.1, 0.05},         6.2818,          true},
        {"prior 3:9 holds 0.5",    {3, 9},               0.5,             true},
        {"prior 3:9, 2.9 not",     {3, 9},               2.9,             false},
        {"many turns away",        {100, 101},           100.5 - 16 * TwoPi, true},
        {"whole circle wide",      {0.5, 0.5 + TwoPi},   0.3,             true},
        {"unbounded above",        {5, Inf},             1,               true},
        {"empty",                  interval{},           1,               false},
        {"psi not finite",         {0, 7},               Inf,             false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HoldsAngle(r.x, r.psi), r.want);
    }
}

struct ArcRow {
    const char* name;
    std::vector<interval> xs;
    interval want;
};

TEST(ShortestArc, Table) {
    // The arc is what remains once the widest gap is left out. For [0.1, 1] and [5, 6] the middle
    // gap is 4 and the gap across 2π only about 0.38, so the arc starts at 5 and ends a turn on
    // from 1.
    const ArcRow rows[] = {
        {"none",                     {},                                  interval{}},
        {"only empty",               {interval{}},                        interval{}},
        {"one interval",             {{1, 2}},                            {1, 2}},
        {"hull inside",              {{1, 1.5}, {1.2, 2}, {0.5, 0.7}},     {0.5, 2}},
        {"bands near 0 and 6.28",    {{0, 0.05}, {6.2, 6.28}},            {6.2, 0.05 + TwoPi}},
        {"gap in the middle wins",   {{0.1, 1}, {5, 6}},                  {5, 1 + TwoPi}},
        {"wrap gap wins",            {{0.1, 1}, {2, 3}},                  {0.1, 3}},
        {"past 2π is brought back",  {{7, 7.5}},                          {7 - TwoPi, 7.5 - TwoPi}},
        {"negative",                 {{-0.2, 0.1}},                       {-0.2 + TwoPi, 0.1 + TwoPi}},
        {"covers the circle",        {{0, 3}, {3, 6.3}},                  {0, TwoPi}},
        {"wider than the circle",    {{1, 8}},                            {0, TwoPi}},
        {"unbounded",                {{1, Inf}},                          {0, TwoPi}},
        {"equal gaps: nearest 0",    {{0, 1}, {2, 3}, {4, 5}},            {0, 5}},
    };
    for (const ArcRow& r : rows) {
        SCOPED_TRACE(r.name);
        const interval got = ShortestArc(r.xs);
        EXPECT_EQ(got.empty, r.want.empty);
        if (got.empty || r.want.empty) continue;
        // Near 2π neighbouring doubles are about 9e-16 apart, so this leaves room for one rounding
        // of a shift by a turn and little more.
        EXPECT_NEAR(got.inf, r.want.inf, 1e-15);
        EXPECT_NEAR(got.sup, r.want.sup, 1e-15);
        // The start must be brought into [0, 2π); the end may run past 2π when the arc crosses 0.
        EXPECT_GE(got.inf, 0);
        EXPECT_LT(got.inf, TwoPi);
    }
}

// Against the oracle: the shortest arc starts where an interval starts, and from a start
// s it must reach every interval's start (counted on from s) plus its width.
TEST(ShortestArc, AgreesWithEveryStartTried) {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> where(-8, 14), width(0, 1.5);
    std::uniform_int_distribution<int> count(1, 6);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<interval> xs;
        for (int i = count(g); i > 0; --i) {
            const double a = where(g);
            xs.push_back(interval(a, a + width(g)));
        }
        double best = Inf;
        for (const interval& s : xs) {
            double need = 0;
            // fmod keeps the sign of its first argument, so a turn is added and fmod taken again
            // to count forward from s. With s at 6 and x at 0, -6 becomes about 0.28.
            for (const interval& x : xs)
                need = std::fmax(need, std::fmod(std::fmod(x.inf - s.inf, TwoPi) + TwoPi, TwoPi) + (x.sup - x.inf));
            best = std::fmin(best, need);
        }
        const interval arc = ShortestArc(xs);
        ASSERT_FALSE(arc.empty);
        // When no start does with less than a turn, the answer is the whole circle, whose start
        // says nothing about the intervals, so only the length is checked.
        if (best >= TwoPi - 1e-9) {
            EXPECT_GE(arc.sup - arc.inf, TwoPi - 1e-9) << trial;
            continue;
        }
        EXPECT_NEAR(arc.sup - arc.inf, best, 1e-9) << trial;
        for (const interval& x : xs) {
            // Each interval, moved by whole turns, lies in the arc.
            const double k = std::round((x.inf - arc.inf) / TwoPi - 0.5 + 1e-12);
            // k is in effect the floor of the quotient. The 1e-12 matters for the interval the arc
            // starts with: its quotient is 0, and round(-0.5) would give -1 and place it a turn
            // too high.
            const double lo = x.inf - k * TwoPi;
            EXPECT_GE(lo, arc.inf - 1e-9) << trial;
            EXPECT_LE(lo + (x.sup - x.inf), arc.sup + 1e-9) << trial;
        }
    }
}

// The shortest arc as the segments sorted by start and merged make it: what ShortestArc
// must give bit for bit, however it gets there.
interval SortedArc(const std::vector<interval>& xs) {
    struct Segment {
        double s, e;
    };
    std::vector<Segment> segs;
    for (const interval& x : xs) {
        if (x.empty) continue;
        // Written as a negated comparison so that a width that is NaN counts as the whole circle
        // too, as an infinite one does.
        if (!(x.sup - x.inf < TwoPi)) return interval(0, TwoPi);
        double s = x.inf, e = x.sup;
        // A start already in range is left untouched, so its bits, a negative zero included, reach
        // the result unchanged.
        if (!(0 <= s && s < TwoPi)) {
            const double shift = TwoPi * std::floor(s / TwoPi);
            s -= shift;
            e -= shift;
            // Rounding can leave the shifted start just outside the range. A start of -1e-17 is
            // moved up a turn and rounds to 2π itself, which the next line brings back to 0.
            if (s < 0) s += TwoPi, e += TwoPi;
            if (s >= TwoPi) s -= TwoPi, e -= TwoPi;
        }
        segs.push_back({s, e});
    }
    if (segs.empty()) return interval{};
    std::sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.s < b.s; });
    std::vector<Segment> merged;
    for (const Segment& g : segs) {
        // Bounds are closed, so pieces that only touch become one: [0.1, 1] and [1, 2] give [0.1,
        // 2].
        if (!merged.empty() && g.s <= merged.back().e)
            merged.back().e = std::max(merged.back().e, g.e);
        else
            merged.push_back(g);
    }
    // The last piece may run past 2π and reach the first ones. With [0, 0.05] and [6.2, 6.4], the
    // end 6.4 is about 0.117 on the next turn, so the first piece is absorbed and [6.2, 6.4]
    // remains.
    while (merged.size() > 1 && merged.back().e - TwoPi >= merged.front().s) {
        merged.back().e = std::max(merged.back().e, merged.front().e + TwoPi);
        merged.erase(merged.begin());
    }
    const double wrapGap = merged.front().s + TwoPi - merged.back().e;
    // A single piece that meets its own start a turn later leaves no gap to cut the circle at.
    if (merged.size() == 1 && !(wrapGap > 0)) return interval(0, TwoPi);
    double best = wrapGap;
    interval arc(merged.front().s, merged.back().e);
    for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
        const double gap = merged[i + 1].s - merged[i].e;
        // The strict comparison settles ties: the gap across 2π wins first, then the earliest
        // inner gap, which gives the arc with the lowest start.
        if (gap > best) {
            best = gap;
            arc = interval(merged[i + 1].s, merged[i].e + TwoPi);
        }
    }
    return arc;
}

std::vector<interval> PsiOf(const Paving& p) {
    std::vector<interval> psis;
    for (const box& b : p.kept) psis.push_back(b[2]);
    return psis;
}

// The kept boxes of real pavings, in the paver's order and reversed: winds all round the
// circle, turning and straight, with priors that start at 0, cross it or lie turns away.
TEST(ShortestArc, SameBitsAsSortingOnPavings) {
    const Priors priors[] = {DefaultPriors, {0, 15, -3.2, 3.2}, {0, 15, 20, 26.3}, {2, 9, 1, 2.5}};
    int pavings = 0;
    for (const Priors& prior : priors)
        for (double psi = 0; psi < 6.3; psi += 0.37)
            for (double omega : {0.0, 0.3, -0.8}) {
                const Measurements m = KinematicStep(0.1, 8, psi, 3, 1 + psi, omega, 0.1);
                std::vector<interval> xs = PsiOf(Pave(0.1, PriorBox(prior), m));
                for (int pass = 0; pass < 2; ++pass) {
                    ASSERT_TRUE(SameBits(ShortestArc(xs), SortedArc(xs))) << "psi " << psi << " omega " << omega;
                    std::reverse(xs.begin(), xs.end());
                }
                ++pavings;
            }
    // Four priors, 18 values of psi and three turn rates make 216 pavings; the check catches loops
    // that have shrunk.
    EXPECT_GT(pavings, 200);
}

// Sets a paving rarely makes: many pieces (more than fit in one pass), bounds at +0 and -0,
// touching and equal starts, pieces past 2π and below 0, the whole circle.
TEST(ShortestArc, SameBitsAsSortingOnAwkwardSets) {
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> where(-7, 13), width(0, 0.8), unit(0, 1);
    std::uniform_int_distribution<int> count(0, 80), kind(0, 9);
    // Both zeros and both signs of 2π are here because they compare equal or shift onto each other
    // while their bits may differ.
    const double grid[] = {0.0, -0.0, 1.0, 2.0, TwoPi, -TwoPi, 0.5, 3.0};
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<interval> xs;
        for (int i = count(g); i > 0; --i) {
            const int k = kind(g);
            if (k == 0) {
                xs.push_back(interval{});
            } else if (k <= 2) {  // on a few points, so that bounds touch and starts are equal
                const double a = grid[g() % 8], b = grid[g() % 8];
                xs.push_back(interval(a, b));
            } else if (k == 3) {  // narrow, so that pieces are many
                const double a = where(g);
                xs.push_back(interval(a, a + width(g) * 1e-3));
            } else if (k == 4 && unit(g) < 0.02) {
                // Kept rare, about one piece in 500, because a single such piece makes the whole
                // circle the answer and hides whatever the others would have tested.
                xs.push_back(interval(1, 1 + TwoPi));
            } else {
                const double a = where(g);
                xs.push_back(interval(a, a + width(g)));
            }
        }
        ASSERT_TRUE(SameBits(ShortestArc(xs), SortedArc(xs))) << trial;
    }
}

}  // namespace
