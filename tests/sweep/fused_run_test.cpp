// The window's estimate across steps: the background solve gives the batch tool's fused
// estimates on any number of threads and tells of its progress; destroyed at any moment it
// stops and joins, again and again (under a watchdog, and under ThreadSanitizer in the
// sanitizer tree); the live filter fed step by step gives the filter's estimates.

#include "sweep/FusedRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "solver/StepSolver.h"
#include "testcase/Load.h"
#include "testcase/Measurements.h"

namespace {

Testcase Bundled() {
    Testcase tc;
    EXPECT_TRUE(LoadTestcaseFile(tc, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt", 1).ok);
    return tc;
}

FusionOptions Rates(bool filter) {
    FusionOptions o;
    o.drift_a = 0.5;
    o.drift_psi = 0.05;
    o.filter = filter;
    return o;
}

std::vector<FusedEstimate> Direct(const Testcase& tc, const FusionOptions& o) {
    StepsOptions s;
    s.last = tc.kmax - 1;
    s.jobs = 2;
    s.priors = DefaultPriors;
    std::vector<FusedEstimate> out;
    SolveFusedSteps(tc, s, o, [&](const StepEstimate& e, const Paving&, const FusedStep& f) {
        out.push_back(SummarizeFused(tc, e.k, f));
    });
    return out;
}

void ExpectSame(const FusedEstimate& got, const FusedEstimate& want, std::int32_t k) {
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_EQ(got.reset, want.reset);
    EXPECT_EQ(got.estimate.k, want.estimate.k);
    EXPECT_EQ(got.estimate.n_boxes, want.estimate.n_boxes);
    EXPECT_EQ(got.estimate.covered, want.estimate.covered);
    // Bit for bit: the same doubles, not merely close ones.
    for (const auto& [g, w] : {std::pair{got.estimate.a, want.estimate.a}, std::pair{got.estimate.psi_arc, want.estimate.psi_arc},
                               std::pair{got.estimate.v, want.estimate.v}}) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(g.inf), std::bit_cast<std::uint64_t>(w.inf));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(g.sup), std::bit_cast<std::uint64_t>(w.sup));
    }
}

// Aborts the test program unless destroyed within `seconds`.
class Watchdog {
public:
    Watchdog(const char* what, int seconds)
        : thread_([this, what, seconds] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s took over %d s\n", what, seconds);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class FusedRunJobs : public ::testing::TestWithParam<int> {};

TEST_P(FusedRunJobs, GivesTheSmoothersEstimates) {
    const Testcase tc = Bundled();
    const std::vector<FusedEstimate> want = Direct(tc, Rates(false));
    std::atomic<int> told{0};
    FusedRun run(tc, DefaultPriors, Rates(false), GetParam(), [&] { ++told; });
    {
        const Watchdog watchdog("a fused run", 120);
        while (!run.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(run.Error(), "");
    ASSERT_EQ(run.Done(), tc.kmax - 1);
    ASSERT_EQ(run.Steps(), tc.kmax - 1);
    EXPECT_GE(told.load(), 1);  // at least at the end
    for (std::int32_t k = 1; k < tc.kmax; ++k) {
        const std::optional<FusedEstimate> got = run.At(k);
        ASSERT_TRUE(got);
        ExpectSame(*got, want[static_cast<std::size_t>(k - 1)], k);
    }
    EXPECT_FALSE(run.At(0));
    EXPECT_FALSE(run.At(tc.kmax));
}

INSTANTIATE_TEST_SUITE_P(Threads, FusedRunJobs, ::testing::Values(1, 4));

// Destroyed at random moments, from before its first step to after its last, while a
// reader asks for steps: what was handed on is right, nothing is told after the
// destruction, and every thread let go of ends.
TEST(FusedRun, StopsWheneverDestroyed) {
    const Testcase tc = Bundled();
    const std::vector<FusedEstimate> want = Direct(tc, Rates(false));
    std::mt19937 random(7);
    const Watchdog watchdog("destroying fused runs", 240);
    std::atomic<int> toldLate{0};
    for (int round = 0; round < 40; ++round) {
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto run = std::make_unique<FusedRun>(tc, DefaultPriors, Rates(false), 1 + round % 4, [released, &toldLate] {
            if (released->load()) ++toldLate;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 120);
        std::int32_t k = 1;
        while (std::chrono::steady_clock::now() < until) {
            if (const std::optional<FusedEstimate> f = run->At(k)) {
                ExpectSame(*f, want[static_cast<std::size_t>(k - 1)], k);
                k = k % (tc.kmax - 1) + 1;
            }
            std::this_thread::yield();
        }
        EXPECT_LE(run->Done(), tc.kmax - 1);
        run.reset();
        released->store(true);
    }
    FusedRun::StopAll();
    EXPECT_EQ(toldLate.load(), 0);
}

TEST(LiveFusion, GivesTheFiltersEstimatesStepByStep) {
    const Testcase tc = Bundled();
    const std::vector<FusedEstimate> want = Direct(tc, Rates(true));
    // Given smoother's options: the live fusion is the filter whatever it is told.
    LiveFusion live(tc, DefaultPriors, Rates(false));
    for (std::int32_t k = 1; k < tc.kmax; ++k) {
        ASSERT_EQ(live.Added(), k - 1);
        live.Add(Pave(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, k)));
        const std::optional<FusedEstimate> f = live.At(k);
        ASSERT_TRUE(f);  // at once, with no later step
        ExpectSame(*f, want[static_cast<std::size_t>(k - 1)], k);
    }
    EXPECT_FALSE(live.At(tc.kmax));
}

}  // namespace
