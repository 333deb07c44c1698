#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "solver/StepSolver.h"
#include "solver/Paver.h"
#include "testcase/Fields.h"

namespace {

box Prior() { return PriorBox(DefaultPriors); }

TEST(Paver, PriorThatEmptiesAtOnceKeepsNothing) {
    int calls = 0;
    auto empties = [&](box& b) { ++calls; b[1] = interval(); };
    const Paving p = PaveWith(empties, Prior(), DefaultBudget, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.n_bissect, 0);
    EXPECT_TRUE(p.kept.empty());
}

TEST(Paver, SpendsExactlyTheBudgetAndKeepsEveryBoxLeft) {
    std::vector<box> order;
    auto identity = [&](box& b) { order.push_back(b); };
    const Paving p = PaveWith(identity, Prior(), DefaultBudget, 0);
    EXPECT_EQ(p.n_bissect, 301);
    // 1 + 2 * 301 boxes pass; those left after the budget are the last 302.
    ASSERT_EQ(order.size(), 603u);
    ASSERT_EQ(p.kept.size(), 302u);
    for (std::size_t i = 0; i < p.kept.size(); ++i)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(p.kept[i][c], order[301 + i][c]);
}

TEST(Paver, IsFirstInFirstOut) {
    std::vector<box> order;
    auto identity = [&](box& b) { order.push_back(b); };
    PaveWith(identity, Prior(), 3, 0);
    // Prior, its halves, then the halves of the lower half before those of the upper half.
    box l, u, ll, lu, ul, uu;
    Bisect(Prior(), l, u);
    Bisect(l, ll, lu);
    Bisect(u, ul, uu);
    const box want[] = {Prior(), l, u, ll, lu, ul, uu};
    ASSERT_EQ(order.size(), 7u);
    for (int i = 0; i < 7; ++i)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(order[i][c], want[i][c]) << "box " << i;
}

TEST(Paver, ContractsUntilAMoveIsBelowTheThreshold) {
    // Each call takes `step` off the top of v: moves of 0.25 and 0.125 continue, 0.0625 stops.
    const double steps[] = {0.25, 0.125, 0.0625, 0.0625};
    int calls = 0;
    auto shrink = [&](box& b) { b[3] = interval(b[3].inf, b[3].sup - steps[calls++]); };
    const Paving p = PaveWith(shrink, Prior(), 0, 0);
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(p.kept.size(), 1u);
    EXPECT_EQ(p.kept[0][3].sup, 40 - 0.25 - 0.125 - 0.0625);
}

TEST(Paver, BoxesAfterTheBudgetAreContractedAndMayEmpty) {
    int calls = 0;
    // Calls after the third empty the box: the budget of 1 is spent on the prior, its two
    // halves are contracted once more, and both empty.
    auto late = [&](box& b) { if (++calls > 1) b[2] = interval(); };
    const Paving p = PaveWith(late, Prior(), 1, 0);
    EXPECT_EQ(p.n_bissect, 1);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(p.kept.empty());
}

TEST(Paver, StartCountComesOffTheBudget) {
    auto identity = [](box&) {};
    const Paving p = PaveWith(identity, Prior(), DefaultBudget, 300);
    EXPECT_EQ(p.n_bissect, 301);
    EXPECT_EQ(p.kept.size(), 2u);
}

TEST(Paver, EndsOnInfiniteAndNaNMeasurements) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const interval bad[] = {interval(inf), interval(-inf, inf), interval(nan), interval(0, nan),
                            interval(-inf), interval(1e308, inf)};
    for (const MeasuredField& f : MeasuredFields) {
        for (const interval& v : bad) {
            Measurements m{interval(0, 1), interval(0, 1), interval(0.9, 1.1), interval(0.5, 1),
                           interval(0.5, 1), interval(0.2, 0.3), interval(-0.1, 0.1),
                           interval(0.1, 0.3), interval(-0.1, 0.1), interval(0, 0.1),
                           interval(0.9, 1.1)};
            m.*f.step = v;
            const Paving p = Pave(0.1, Prior(), m);
            EXPECT_LE(p.n_bissect, 301);
            EXPECT_LE(p.kept.size(), 302u);
        }
    }
}

TEST(Paver, EqualWidthsSplitTheLowerComponent) {
    box b(3);
    b[1] = interval(0, 2);
    b[2] = interval(5, 7);
    b[3] = interval(1, 1);
    std::vector<box> order;
    auto identity = [&](box& x) { order.push_back(x); };
    PaveWith(identity, b, 1, 0);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1][2], interval(5, 7));
    EXPECT_LT(order[1][1].sup, 2);
}

// The paver with a list of its own and a vector grown box by box, as the reference that
// PaveWith's kept room and list must match: the same calls in the same order, the same
// kept boxes, bit for bit.
Paving PlainPave(const std::function<void(box&)>& contract, const box& prior, std::int32_t budget) {
    Paving result;
    std::deque<box> list{prior};
    while (!list.empty()) {
        box b = list.front();
        list.pop_front();
        for (;;) {
            const box b0 = b;
            contract(b);
            if (IsEmpty(b) || !(Distance(b0, b) >= ContractionThreshold)) break;
        }
        if (IsEmpty(b)) continue;
        if (result.n_bissect < budget) {
            box b1, b2;
            Bisect(b, b1, b2);
            list.push_back(b1);
            list.push_back(b2);
            ++result.n_bissect;
        } else {
            result.kept.push_back(b);
        }
    }
    return result;
}

bool SameBoxes(const std::vector<box>& x, const std::vector<box>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].Size() != y[i].Size()) return false;
        for (int c = 1; c <= x[i].Size(); ++c)
            if (!SameBits(x[i][c], y[i][c])) return false;
    }
    return true;
}

// Budgets small and large (a list and a kept set past the room a thread keeps between
// steps), contractions that keep every box or empty some of them, one after the other on
// one thread and again on a fresh thread: what a step leaves behind never shows in the next.
TEST(Paver, KeptRoomAndListMatchAPlainPaver) {
    struct Case {
        const char* name;
        std::int32_t budget;
        int empty_every;  // every n-th call empties its box; 0: none
    };
    const Case cases[] = {
        {"no budget", 0, 0},       {"one bisection", 1, 0},   {"the default budget", DefaultBudget, 0},
        {"a large budget", 6000, 0}, {"large, some empty", 6000, 7}, {"the default after", DefaultBudget, 3},
        {"all but the first empty", 50, 1},
    };
    const auto run_all = [&] {
        for (const Case& c : cases) {
            std::vector<box> calls, plain_calls;
            int n = 0, plain_n = 0;
            const auto contractor = [&c](std::vector<box>& log, int& count) {
                return [&c, &log, &count](box& b) {
                    log.push_back(b);
                    if (c.empty_every > 0 && ++count % c.empty_every == 0 && log.size() > 1) b[3] = interval();
                };
            };
            auto tuned = contractor(calls, n);
            const Paving p = PaveWith(tuned, Prior(), c.budget, 0);
            const Paving q = PlainPave(contractor(plain_calls, plain_n), Prior(), c.budget);
            EXPECT_EQ(p.n_bissect, q.n_bissect) << c.name;
            EXPECT_TRUE(SameBoxes(calls, plain_calls)) << c.name;
            EXPECT_TRUE(SameBoxes(p.kept, q.kept)) << c.name;
        }
    };
    run_all();
    run_all();
    std::thread([&] { run_all(); }).join();
}

}  // namespace
