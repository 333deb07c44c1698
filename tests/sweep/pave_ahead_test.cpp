/*
 * Takes steps from a PaveAhead one after another and holds each against a direct Pave of the same
 * step from the same prior, box for box. The cases vary the range of steps and the room for
 * pavings made in advance, then destroy the object with steps still to come. All of them read one
 * bundled log.
 */
#include <gtest/gtest.h>

#include <string>

#include "solver/StepSolver.h"
#include "sweep/PaveAhead.h"
#include "testcase/Load.h"

namespace {

const Testcase& Bundled() {
    // Loaded on the first call and shared by both tests. The check inside is EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    static const Testcase tc = [] {
        Testcase t;
        const LoadResult r = LoadTestcaseFile(t, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt", 1);
        EXPECT_TRUE(r.ok) << r.error;
        return t;
    }();
    return tc;
}

::testing::AssertionResult SamePaving(const Paving& got, const Paving& want) {
    if (got.n_bissect != want.n_bissect)
        return ::testing::AssertionFailure() << "n_bissect " << got.n_bissect << " != " << want.n_bissect;
    // Sizes must agree before the loop, which indexes both lists by got's length.
    if (got.kept.size() != want.kept.size())
        return ::testing::AssertionFailure() << got.kept.size() << " boxes != " << want.kept.size();
    for (std::size_t i = 0; i < got.kept.size(); ++i)
        for (int c = 1; c <= 3; ++c)
            if (!(got.kept[i][c] == want.kept[i][c]))
                return ::testing::AssertionFailure() << "box " << i << " component " << c;
    return ::testing::AssertionSuccess();
}

struct AheadCase {
    const char* name;
    // Both ends count: 150 to 180 is 31 steps, so 31 calls of Take.
    std::int32_t first, last;
    std::size_t depth;
};
const AheadCase kAhead[] = {
    {"one step ahead",        1, 40, 1},
    {"some steps ahead",      1, 40, 4},
    {"more room than steps",  1, 40, 100},
    {"one step",              7, 7, 16},
    {"steps from the middle", 150, 180, 16},
    {"no room asked for",     1, 5, 0},
};

TEST(PaveAhead, GivesEachStepsPavingInOrder) {
    const Testcase& tc = Bundled();
    // The table's cases reach step 180, so a shorter log would be indexed past its end.
    ASSERT_GE(tc.kmax, 200);
    const box prior = PriorBox(DefaultPriors);
    for (const AheadCase& c : kAhead) {
        SCOPED_TRACE(c.name);
        PaveAhead ahead(tc, prior, c.first, c.last, c.depth);
        for (std::int32_t k = c.first; k <= c.last; ++k) {
            SCOPED_TRACE(k);
            const Measurements m = MeasurementsAt(tc, k);
            const PaveAhead::Step step = ahead.Take();
            ASSERT_TRUE(SamePaving(step.paving, Pave(tc.p1, prior, m)));
            // The measurements the step was paved from, for its drawing.
            EXPECT_EQ(step.measurements.Dx, m.Dx);
            EXPECT_EQ(step.measurements.U2, m.U2);
            EXPECT_EQ(step.measurements.Theta, m.Theta);
        }
    }
}

// A sweep stopped early: the thread must end although steps are left to pave, whether it
// waits for room or is paving, and the steps taken before are those steps' pavings.
TEST(PaveAhead, StopsWithStepsLeft) {
    const Testcase& tc = Bundled();
    const box prior = PriorBox(DefaultPriors);
    // Each round ends by destroying ahead, with at most 5 steps taken and room for 2 more.
    for (std::int32_t taken : {0, 1, 5}) {
        SCOPED_TRACE(taken);
        PaveAhead ahead(tc, prior, 1, tc.kmax - 1, 2);
        for (std::int32_t k = 1; k <= taken; ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(SamePaving(ahead.Take().paving, Pave(tc.p1, prior, MeasurementsAt(tc, k))));
        }
    }
    // With last before first the range is empty: the object is built and destroyed without a Take.
    PaveAhead none(tc, prior, 5, 4);
}

}  // namespace
