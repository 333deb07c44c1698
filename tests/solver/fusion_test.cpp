// Estimates across steps: the truth inside the fused set of every step of runs whose wind
// drifts within the bound, in both arithmetic modes and both estimators; each step's own
// paving back when the drift is unbounded; the same sets on any number of threads; one bad
// record restarting the estimate, never a set that misses the truth kept as good; the
// fusion's own thread under a caller of any pace, or one that fails or gives up; and the
// live filter, a step at a time, as the filter.

#include "solver/Fusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "solver/Arc.h"
#include "testcase/Load.h"

namespace {

Testcase Bundled(const char* file, int layout) {
    Testcase tc;
    EXPECT_TRUE(LoadTestcaseFile(tc, std::string(TAVREL_SOURCE_DIR) + "/data/" + file, layout).ok);
    return tc;
}

struct FusedRun {
    std::vector<StepEstimate> own;
    std::vector<FusedEstimate> fused;
    std::vector<std::vector<box>> own_boxes, fused_boxes;
    std::int64_t resets = 0;
};

FusedRun Fuse(const Testcase& tc, const StepsOptions& steps, const FusionOptions& o, bool keep_boxes = false) {
    FusedRun r;
    SolveFusedSteps(tc, steps, o, [&](const StepEstimate& e, const Paving& p, const FusedStep& f) {
        r.own.push_back(e);
        r.fused.push_back(SummarizeFused(tc, e.k, f));
        r.resets += f.reset ? 1 : 0;
        if (keep_boxes) {
            r.own_boxes.push_back(p.kept);
            r.fused_boxes.push_back(f.kept);
        }
    });
    return r;
}

StepsOptions AllSteps(const Testcase& tc, int jobs = 4) {
    StepsOptions s;
    s.last = tc.kmax - 1;
    s.jobs = jobs;
    s.priors = {0, 15, 0, 6.2832};
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

TEST(Fusion, TruthInsideWhenTheWindDriftsWithinTheBound) {
    struct Case {
        const char* name;
        const char* file;
        int layout;
        double ra, rpsi;
    };
    const Case cases[] = {
        {"constant wind", "data_testcase1.txt", 1, 0.01, 0.001},
        {"turning wind with gusts", "data_testcase2.txt", 2, 0.03, 0.006},
    };
    for (const Case& c : cases)
        for (bool filter : {false, true})
            for (bool certified : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (filter ? ", filter" : ", smoother") + (certified ? ", certified" : ""));
                const Testcase tc = Bundled(c.file, c.layout);
                StepsOptions s = AllSteps(tc);
                s.mode.certified = certified;
                FusionOptions o;
                o.drift_a = c.ra, o.drift_psi = c.rpsi, o.filter = filter;
                const FusedRun r = Fuse(tc, s, o);
                ASSERT_EQ(r.fused.size(), static_cast<std::size_t>(tc.kmax - 1));
                std::vector<double> wa, wf, pa, pf;
                for (std::size_t i = 0; i < r.fused.size(); ++i) {
                    EXPECT_TRUE(r.fused[i].estimate.covered || !r.own[i].covered) << "step " << r.own[i].k;
                    EXPECT_FALSE(r.fused[i].reset) << "step " << r.own[i].k;
                    wa.push_back(Width(r.own[i].a)), wf.push_back(Width(r.fused[i].estimate.a));
                    pa.push_back(Width(r.own[i].psi_arc)), pf.push_back(Width(r.fused[i].estimate.psi_arc));
                }
                std::printf("%s %s%s: a %.3f -> %.3f, psi %.3f -> %.3f\n", c.name, filter ? "filter" : "smoother",
                            certified ? " certified" : "", Median(wa), Median(wf), Median(pa), Median(pf));
            }
}

TEST(Fusion, UnboundedDriftGivesEachStepItsOwnPaving) {
    const Testcase tc = Bundled("data_testcase2.txt", 2);
    for (bool filter : {false, true}) {
        FusionOptions o;
        o.filter = filter;
        const FusedRun r = Fuse(tc, AllSteps(tc), o, true);
        ASSERT_EQ(r.own_boxes.size(), r.fused_boxes.size());
        for (std::size_t i = 0; i < r.own_boxes.size(); ++i) {
            ASSERT_EQ(r.own_boxes[i].size(), r.fused_boxes[i].size());
            for (std::size_t b = 0; b < r.own_boxes[i].size(); ++b)
                for (int c = 1; c <= 3; ++c) {
                    EXPECT_TRUE(SameBits(r.own_boxes[i][b][c], r.fused_boxes[i][b][c]));
                }
        }
        EXPECT_EQ(r.resets, 0);
    }
}

TEST(Fusion, AnyNumberOfThreadsGivesWhatOneGives) {
    const Testcase tc = Bundled("data_testcase2.txt", 2);
    for (bool filter : {false, true}) {
        FusionOptions o;
        o.drift_a = 0.03, o.drift_psi = 0.006, o.filter = filter;
        const FusedRun one = Fuse(tc, AllSteps(tc, 1), o, true);
        for (int jobs : {3, 8}) {
            const FusedRun many = Fuse(tc, AllSteps(tc, jobs), o, true);
            ASSERT_EQ(one.fused_boxes.size(), many.fused_boxes.size());
            for (std::size_t i = 0; i < one.fused_boxes.size(); ++i) {
                ASSERT_EQ(one.fused_boxes[i].size(), many.fused_boxes[i].size()) << i;
                for (std::size_t b = 0; b < one.fused_boxes[i].size(); ++b)
                    for (int c = 1; c <= 3; ++c) EXPECT_TRUE(SameBits(one.fused_boxes[i][b][c], many.fused_boxes[i][b][c]));
            }
        }
    }
}

}  // namespace

namespace {

// A record whose velocity is far outside its bound: its step's paving misses the truth
// or is empty.
Testcase Corrupted(std::int32_t k) {
    Testcase tc = Bundled("data_testcase1.txt", 1);
    const auto i = static_cast<std::size_t>(k);
    tc.Dx[i] = tc.Dx[i] + interval(1.5);
    tc.Dy[i] = tc.Dy[i] - interval(1.5);
    return tc;
}

TEST(Fusion, ABadRecordRestartsAndIsNeverKeptAsGood) {
    const Testcase tc = Corrupted(150);
    struct Case {
        const char* name;
        bool filter;
        int outliers;
        std::int64_t resets;
    };
    for (const Case& c : {Case{"smoother", false, 0, 1}, Case{"filter", true, 0, 1},
                          Case{"smoother, one outlier", false, 1, 0}, Case{"filter, one outlier", true, 1, 0}}) {
        SCOPED_TRACE(c.name);
        FusionOptions o;
        o.drift_a = 0.01, o.drift_psi = 0.001, o.filter = c.filter, o.outliers = c.outliers;
        const FusedRun r = Fuse(tc, AllSteps(tc), o);
        std::int64_t covered = 0;
        for (std::size_t i = 0; i < r.fused.size(); ++i) {
            // A set that misses the truth is flagged as a restart.
            EXPECT_TRUE(r.fused[i].estimate.covered || r.fused[i].reset) << "step " << r.own[i].k;
            covered += r.fused[i].estimate.covered;
        }
        EXPECT_GE(covered, static_cast<std::int64_t>(r.fused.size()) - 1);
        EXPECT_EQ(r.resets, c.resets);
    }
}

}  // namespace

namespace {

// The fusion runs on a thread of its own, fed by Add and handing back through Add and
// Finish: the same sets whatever the timing of the caller, an error of `done` thrown to the
// caller, and no hang when the caller gives up half way. A watchdog ends a hang.
TEST(Fusion, ItsThreadHandsOnInOrderAndStopsWhenTheCallerGivesUp) {
    const Testcase tc = Bundled("data_testcase1.txt", 1);
    const StepsOptions s = AllSteps(tc);
    std::vector<std::pair<StepEstimate, Paving>> steps;
    SolveSteps(tc, s, [&](const StepEstimate& e, const Paving& p) { steps.emplace_back(e, p); });
    FusionOptions o;
    o.drift_a = 0.01, o.drift_psi = 0.001;
    const FusedRun want = Fuse(tc, s, o, true);

    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "the fusion's thread did not finish in 120 s\n");
                std::_Exit(1);
            }
        }
    });
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A caller that is slow now and then, so that the queues fill and empty.
        const int slow_every = 1 + static_cast<int>(random() % 40);
        std::vector<std::vector<box>> got;
        std::vector<std::int32_t> order;
        {
            StepFusion f(tc, s, o, [&](const StepEstimate& e, const Paving&, const FusedStep& fs) {
                order.push_back(e.k);
                got.push_back(fs.kept);
                if (static_cast<int>(got.size()) % slow_every == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            });
            for (const auto& [e, p] : steps) f.Add(e, p);
            f.Finish();
        }
        ASSERT_EQ(got.size(), want.fused_boxes.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(order[i], want.own[i].k);
            ASSERT_EQ(got[i].size(), want.fused_boxes[i].size()) << i;
            for (std::size_t b = 0; b < got[i].size(); ++b)
                for (int c = 1; c <= 3; ++c) ASSERT_TRUE(SameBits(got[i][b][c], want.fused_boxes[i][b][c]));
        }
        // An error of `done` reaches the caller from Add or Finish, and the rest is dropped.
        const std::size_t fail_at = random() % steps.size();
        std::size_t handed = 0;
        bool thrown = false;
        try {
            StepFusion f(tc, s, o, [&](const StepEstimate&, const Paving&, const FusedStep&) {
                if (handed++ == fail_at) throw std::runtime_error("done failed");
            });
            for (const auto& [e, p] : steps) f.Add(e, p);
            f.Finish();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(handed, fail_at + 1);
        // A caller that stops adding without finishing: the destructor stops the thread.
        {
            StepFusion f(tc, s, o, [](const StepEstimate&, const Paving&, const FusedStep&) {});
            const std::size_t stop_at = random() % steps.size();
            for (std::size_t i = 0; i < stop_at; ++i) f.Add(steps[i].first, steps[i].second);
        }
    }
    finished.store(true);
    watchdog.join();
}

}  // namespace

namespace {

// The live filter (AddNow, a step at a time, with what it works out ahead between records)
// gives the filter's sets box for box, whatever the records' times do: a steady interval,
// one that jitters, a pause longer than the lag, times that stand still or go back, and a
// record without a value the estimate reads; and however the steps are given: the paving
// kept by the caller or given up, and with what is worked out ahead given up part way or
// not begun because a record has come.
TEST(Fusion, TheLiveFilterGivesWhatTheFilterGives) {
    struct Case {
        const char* name;
        void (*edit)(Testcase&);
        double ra, rpsi, lag;
    };
    const Case cases[] = {
        {"steady", [](Testcase&) {}, 0.5, 0.1, DefaultFusionLag},
        {"steady, small drift", [](Testcase&) {}, 0.01, 0.001, DefaultFusionLag},
        {"jitter",
         [](Testcase& tc) {
             for (std::size_t k = 1; k < tc.t.size(); ++k) tc.t[k] += 0.013 * std::sin(7.0 * static_cast<double>(k));
         },
         0.5, 0.1, 1.1},
        {"a pause",
         [](Testcase& tc) {
             for (std::size_t k = 150; k < tc.t.size(); ++k) tc.t[k] += 7;
         },
         0.5, 0.1, DefaultFusionLag},
        {"standing still and going back",
         [](Testcase& tc) {
             tc.t[100] = tc.t[99];
             tc.t[200] = tc.t[198];
         },
         0.5, 0.1, DefaultFusionLag},
        {"a record without dy", [](Testcase& tc) { tc.dy[120] = NAN; }, 0.5, 0.1, DefaultFusionLag},
    };
    enum class Given { Kept, GivenUp, Yielding };
    for (const Case& c : cases)
    for (const Given given : {Given::Kept, Given::GivenUp, Given::Yielding}) {
        SCOPED_TRACE(std::string(c.name) + (given == Given::Kept ? "" : given == Given::GivenUp ? ", given up" : ", yielding"));
        Testcase tc = Bundled("data_testcase1.txt", 1);
        c.edit(tc);
        StepsOptions s = AllSteps(tc, 1);
        FusionOptions o;
        o.drift_a = c.ra, o.drift_psi = c.rpsi, o.filter = true, o.lag = c.lag;
        const FusedRun want = Fuse(tc, s, o, true);
        std::vector<std::pair<StepEstimate, Paving>> steps;
        SolveSteps(tc, s, [&](const StepEstimate& e, const Paving& p) { steps.emplace_back(e, p); });
        std::vector<FusedStep> got;
        StepFusion live(tc, s, o, [&](const StepEstimate&, const Paving&, const FusedStep& f) { got.push_back(f); });
        // A record says it has come at looks that fall at every place of the work ahead.
        unsigned looks = 0;
        if (given == Given::Yielding) live.YieldTo([&looks] { return ++looks % 7 < 2; });
        for (auto& [e, p] : steps) {
            const std::size_t before = got.size();
            if (given == Given::GivenUp) live.AddNow(e, std::move(p));
            else live.AddNow(e, p);
            ASSERT_EQ(got.size(), before + 1) << "step " << e.k << " not handed on at once";
        }
        live.Finish();
        ASSERT_EQ(got.size(), want.fused_boxes.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].reset, want.fused[i].reset) << "step " << want.own[i].k;
            ASSERT_EQ(got[i].kept.size(), want.fused_boxes[i].size()) << "step " << want.own[i].k;
            for (std::size_t b = 0; b < got[i].kept.size(); ++b)
                for (int d = 1; d <= 3; ++d) ASSERT_TRUE(SameBits(got[i].kept[b][d], want.fused_boxes[i][b][d]));
        }
    }
}

}  // namespace
