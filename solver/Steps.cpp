#include "solver/Steps.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "solver/Cores.h"

namespace {

// A step solved and summarized by its solver: the caller's thread, which hands every step
// on, sets the pace, and the solvers take the summaries off it.
struct Solved {
    Paving paving;
    StepEstimate estimate;
    void Clear() { paving = Paving{}; }
};

}  // namespace

std::size_t SolverThreads(int jobs, std::size_t count, int others) {
    // More busy threads than cores only slow the solve down.
    const int solvers = std::min(std::max(1, jobs), std::max(1, UsableCores() - others));
    return std::min<std::size_t>(static_cast<std::size_t>(solvers), count);
}

StepThreads SolveSteps(const Testcase& tc, const StepsOptions& options, const StepDone& done) {
    if (options.last < options.first) return {};
    const std::size_t count = static_cast<std::size_t>(options.last - options.first) + 1;
    const box prior = PriorBox(options.priors);
    const auto step = [&](std::size_t i) { return options.first + static_cast<std::int32_t>(i); };
    const auto on_caller = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t k = step(i);
            const Paving p = PaveStep(tc.p1, prior, MeasurementsAt(tc, k), options.mode);
            done(Summarize(tc, k, p), p);
        }
    };
    if (std::max(1, options.jobs) == 1 || count == 1) {
        on_caller();
        return {};
    }
    const std::size_t workers = SolverThreads(options.jobs, count, 0);
    // Enough steps in flight for the solvers not to wait on one slow step, few enough
    // that the memory stays small.
    StepRing<Solved> ring(count, 1, 4 * workers + 4);
    const std::function<void()> solve = [&] {
        ring.Solve([&] {
            return [&](std::size_t i, Solved& s) {
                const std::int32_t k = step(i);
                s.paving = PaveStep(tc.p1, prior, MeasurementsAt(tc, k), options.mode);
                s.estimate = Summarize(tc, k, s.paving);
            };
        });
    };
    StepThreads run{static_cast<int>(workers), 0};
    {
        std::vector<std::jthread> threads;  // joined before anything they use goes
        if (!StartHeld(ring, threads, {}, solve, workers)) {
            on_caller();
            return run;
        }
        run.started = static_cast<int>(threads.size());
        ring.Read([&](std::size_t, const Solved& s) { done(s.estimate, s.paving); });
    }  // joins
    ring.Rethrow();
    return run;
}
