// The steps of a run solved in order without drawing: the same estimates and pavings on
// any number of threads as on one, in step order, and stopped by an exception from done.

#include "solver/Steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testcase/Load.h"

namespace {

// The path starts at TAVREL_SOURCE_DIR, not at the working directory. EXPECT is used because
// gtest's ASSERT macros need a function returning void.
Testcase Bundled(const char* file, int layout) {
    Testcase tc;
    EXPECT_TRUE(LoadTestcaseFile(tc, std::string(TAVREL_SOURCE_DIR) + "/data/" + file, layout).ok);
    return tc;
}

// One line a step, every bound of every kept box: equal lines, equal bits.
std::vector<std::string> Solve(const Testcase& tc, int jobs, const StepsOptions& base) {
    StepsOptions o = base;
    o.jobs = jobs;
    std::vector<std::string> rows;
    // Rows are added as the callback is called, so comparing two results also compares the order
    // in which steps were handed over.
    SolveSteps(tc, o, [&](const StepEstimate& e, const Paving& p) {
        std::string row = std::to_string(e.k) + ' ' + std::to_string(e.n_bissect) + ' ' +
                          std::to_string(e.n_boxes) + ' ' + std::to_string(e.covered);
        for (const box& b : p.kept)
            for (int c = 1; c <= 3; ++c) row += ' ' + std::to_string(b[c].inf) + ' ' + std::to_string(b[c].sup);
        rows.push_back(std::move(row));
    });
    return rows;
}

TEST(SolveSteps, AnyNumberOfThreadsGivesWhatOneGives) {
    const Testcase tc = Bundled("data_testcase2.txt", 2);
    struct Case {
        const char* name;
        StepsOptions options;
    };
    // Both ends of the range are included: few, with 7 to 9, gives 9 - 7 + 1 = 3 rows.
    StepsOptions all;
    all.last = tc.kmax - 1;
    StepsOptions certified = all;
    certified.mode.certified = true;
    certified.last = 40;
    StepsOptions few = all;
    few.first = 7;
    few.last = 9;
    few.priors = {2, 12, -1, 7};
    few.mode.budget = 50;
    for (const Case& c : {Case{"every step", all}, Case{"certified", certified}, Case{"a few, other priors", few}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> want = Solve(tc, 1, c.options);
        // Checked on the single-thread result first, so that runs which all drop the same steps
        // can't pass by agreeing with each other.
        ASSERT_EQ(want.size(), static_cast<std::size_t>(c.options.last - c.options.first + 1));
        // For the three steps of few, 8 and 64 jobs are more than there are steps to share out.
        for (int jobs : {2, 3, 8, 64}) EXPECT_EQ(Solve(tc, jobs, c.options), want) << jobs << " jobs";
    }
}

TEST(SolveSteps, NoStepsAndAnExceptionFromDone) {
    const Testcase tc = Bundled("data_testcase1.txt", 1);
    // A last just below first is the empty range, 4 - 5 + 1 = 0 steps, and must give no rows even
    // with several jobs.
    StepsOptions none;
    none.first = 5;
    none.last = 4;
    EXPECT_TRUE(Solve(tc, 4, none).empty());
    StepsOptions o;
    o.last = tc.kmax - 1;
    o.jobs = 8;
    int seen = 0;
    // The exception must come out of SolveSteps itself, whichever of the 8 jobs solved the step.
    EXPECT_THROW(SolveSteps(tc, o,
                            [&](const StepEstimate& e, const Paving&) {
                                ++seen;
                                if (e.k == 10) throw std::runtime_error("enough");
                            }),
                 std::runtime_error);
    // Steps count from 1 here and seen goes up before the throw, so step 10 makes it 10. One more
    // call to the callback after the exception would make it 11.
    EXPECT_EQ(seen, 10);
}

}  // namespace
