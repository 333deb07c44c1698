/*
 * Tests a step's solve from end to end: that its paving keeps the truth, that its log and panes
 * come out as expected, and that drawing a ready-made paving equals solving in one go. Synthetic
 * steps come from a known truth plus bounded noise under fixed seeds, so runs repeat. The last
 * part draws the same pavings through DrawPaving and through the plain window order on two
 * workspaces, and compares the pictures.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "solver/StepSolver.h"
#include "sweep/StepSolve.h"
#include "stepdrawing/StepFigures.h"
#include "testcase/Load.h"
#include "tests/solver/StepCases.h"
#include "tests/sweep/WindowOrder.h"
#include "tests/testcase/ScratchDir.h"

namespace {

std::string ReadFile(const char* path) {
    // Binary mode keeps the CR LF pairs as they are on disk. A file that cannot be opened reads as
    // an empty string, which then fails the comparison with the expected log.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bounds that give a sharp estimate for p1 = 0.1.
constexpr std::array<double, 7> kE = {0.02, 0.5, 0.005, 0.02, 0.002, 0.1, 0.1};

// The leading :: is needed: without it the lookup would stop at this function, which takes no
// arguments.
Testcase MakeCase() { return ::MakeCase(0.1, kE); }

// Noise within the given fraction of each bound.
auto NoiseWithin(std::mt19937_64& rng, double fraction) {
    // The generator is held by reference, so draws advance the caller's sequence and it must
    // outlive the lambda. The distribution is the lambda's own copy, and mutable lets a draw
    // change it.
    return [&rng, U = std::uniform_real_distribution<double>(-fraction, fraction)]() mutable { return U(rng); };
}

TEST(Estimation, TruthLiesInAKeptBoxOnConsistentSteps) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> U(0, 1);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // Two rounds in three turn, at a rate of size 0.05 to 0.45 either way; the rest stay
        // within 0.0005 of zero, close to a straight course.
        const bool turning = i % 3 != 0;
        Truth w{0.5 + 14 * U(rng), 0.05 + 6.18 * U(rng), 0.5 + 4.5 * U(rng), 6.28 * U(rng),
                turning ? (U(rng) < 0.5 ? -1 : 1) * (0.05 + 0.4 * U(rng)) : 0.001 * (U(rng) - 0.5),
                -0.5 + U(rng)};
        Testcase tc = MakeCase();
        // Noise of at most 0.9 of each bound leaves the truth inside the measured intervals, so a
        // paving that loses it has cut away a valid solution.
        AppendStep(tc, 0, w, NoiseWithin(rng, 0.9));
        const Paving p = Pave(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, 0));
        EXPECT_TRUE(TruthCovered(p.kept, w));
        if (HasFailure()) break;
    }
}

class SolveStepTest : public ::testing::Test {
protected:
    // Solves write info.txt into the working folder; tests run in parallel, so each gets
    // a folder of its own.
    SolveStepTest() : cwd_(std::filesystem::current_path()) { std::filesystem::current_path(scratch_.path()); }
    // This body runs before the members are destroyed, so the process has left the scratch folder
    // by the time scratch_ goes.
    ~SolveStepTest() override { std::filesystem::current_path(cwd_); }

    void SetUp() override {
        std::mt19937_64 rng(5);
        ws.testcase = MakeCase();
        for (int k = 0; k < 3; ++k)
            AppendStep(ws.testcase, 0.1 * k, Truth{8, 2, 3, 1 + 0.03 * k, 0.3, 0.1}, NoiseWithin(rng, 0.9));
        ws.testcase.kmax = 3;
        ws.testcase.tmax = 0.2;
        // The frames come last because the time panes span 0 to tmax, which has to be set by then.
        ws.SetPriors();
        ws.RebuildFrames(BoatWindow::Testcase1);
        ws.k = 1;
    }
    std::filesystem::path cwd_;
    ScratchDir scratch_;
    Workspace ws;
};

TEST_F(SolveStepTest, LogHoldsTheLatestSolveInLatin1WithCrLf) {
    std::remove("info.txt");
    // The count belongs to the steps that SetUp draws; another seed, truth or set of bounds can
    // change it, here and in the expected text.
    ASSERT_EQ(SolveStep(ws), 301);
    // The length 9 must match the bytes spelled out before it. Hex escapes make the expected bytes
    // independent of the encoding of this source.
    const std::string want = std::string("\x44\xE9\x62\x75\x74\x0D\x0A\x0D\x0A", 9) + "N_bissect = 301\r\n";
    EXPECT_EQ(ReadFile("info.txt"), want);
    EXPECT_EQ(RunLogText(301), want);
    // A second solve that empties at once replaces the entry.
    ws.testcase.Dx[1] = interval(500, 501);
    EXPECT_EQ(SolveStep(ws), 0);
    EXPECT_EQ(ReadFile("info.txt"), RunLogText(0));
}

TEST_F(SolveStepTest, SwappedPriorsGiveTheSamePaving) {
    const Measurements m = MeasurementsAt(ws.testcase, 1);
    const Paving in_order = Pave(0.1, PriorBox(DefaultPriors), m);
    // The same ranges with the larger bound of each pair given first.
    const Paving swapped = Pave(0.1, PriorBox(15, 0, 6.28, 0), m);
    ASSERT_EQ(in_order.kept.size(), swapped.kept.size());
    for (std::size_t i = 0; i < in_order.kept.size(); ++i)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(in_order.kept[i][c], swapped.kept[i][c]);
}

TEST_F(SolveStepTest, DrawsIntoThePanesAndLeavesMeasurementsAlone) {
    // A solve that narrowed the stored intervals would make the next solve of this step start from
    // other data.
    const Testcase before = ws.testcase;
    SolveStep(ws);
    for (PaneId id : {PaneId::Image1, PaneId::Image2, PaneId::Image_trueword, PaneId::Image_wordhat,
                      PaneId::Image_fs, PaneId::Image_fr, PaneId::Image_a, PaneId::Image_psi,
                      PaneId::Image_cond, PaneId::Image_deltas})
        EXPECT_TRUE(ws.pane(id).HasPicture()) << PaneName(id);
    EXPECT_EQ(ws.testcase.Dx, before.Dx);
    EXPECT_EQ(ws.testcase.Ddy, before.Ddy);
}

// A paving made beforehand gives what the solve that paves for itself gives.
TEST_F(SolveStepTest, WithItsPavingMadeBeforehand) {
    Workspace with = ws;
    // A frame points at the picture it draws on, so each workspace needs frames built for itself
    // before the two can be compared.
    for (Workspace* w : {&ws, &with}) w->RebuildFrames(BoatWindow::Testcase1);  // frames onto their own panes
    // Going back to step 1 also checks drawing over panes that already hold other steps.
    for (std::int32_t k : {1, 2, 1}) {
        SCOPED_TRACE(k);
        ws.k = with.k = k;
        const std::int32_t n = SolveStep(ws);
        const std::string log = ReadFile("info.txt");

        // Removed so that the next read cannot pass on the log SolveStep has just left.
        std::remove("info.txt");
        const Measurements m = MeasurementsAt(with.testcase, k);
        const Paving p = Pave(with.testcase.p1, PriorBox(DefaultPriors), m);
        DrawSolvedStep(with, m, p);
        WriteRunLog(p.n_bissect);
        EXPECT_EQ(ReadFile("info.txt"), log);
        EXPECT_EQ(p.n_bissect, n);
        for (int i = 0; i < PaneCount; ++i) {
            const auto id = static_cast<PaneId>(i);
            EXPECT_EQ(with.pane(id).Pixels(), ws.pane(id).Pixels()) << PaneName(id);
        }
    }
}

TEST(Workspace, FramesOfALoad) {
    Workspace ws;
    ws.testcase.tmax = 30;
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
    // The boat window sets the area shown, a square in both cases: 120 by 120 for Testcase1 and
    // 150 by 150 for Testcase2.
    EXPECT_EQ(ws.frame(PaneId::Image_trueword).xrange, interval(-80, 40));
    EXPECT_EQ(ws.frame(PaneId::Image_trueword).yrange, interval(-30, 90));
    EXPECT_EQ(ws.frame(PaneId::Image_psi).yrange, interval(0, 6.28));
    EXPECT_EQ(ws.frame(PaneId::Image1).xrange, interval(-15, 15));
    EXPECT_EQ(ws.frame(PaneId::Image_fs).xrange, interval(0, 30));
    ws.RebuildFrames(BoatWindow::Testcase2);
    EXPECT_EQ(ws.frame(PaneId::Image_wordhat).xrange, interval(-120, 30));
    EXPECT_EQ(ws.frame(PaneId::Image_wordhat).yrange, interval(-80, 70));
    // Frames must point into this workspace's own panes, or drawing would land in another picture.
    EXPECT_EQ(ws.frame(PaneId::Image_wordhat).image, &ws.pane(PaneId::Image_wordhat));
}

}  // namespace

namespace {

// Draws steps first..last of tc both ways, on fresh panes, and compares every pane.
void ExpectSamePixelsAsTheWindowOrder(const Testcase& tc, BoatWindow window, std::int32_t first,
                                      std::int32_t last) {
    Workspace fast, slow;
    for (Workspace* ws : {&fast, &slow}) {
        ws->testcase = tc;
        ws->SetPriors();
        ws->RebuildFrames(window);
    }
    for (std::int32_t k = first; k <= last; ++k) {
        const Measurements m = MeasurementsAt(tc, k);
        const Paving p = Pave(tc.p1, PriorBox(DefaultPriors), m);
        for (Workspace* ws : {&fast, &slow}) {
            ws->k = k;
            // Only these two panes start afresh at each step; the others gather all the steps.
            // Since the comparison comes after the loop, it sees the last step's picture on these
            // two and the whole run on the rest.
            ws->frame(PaneId::Image1).Clear();
            ws->frame(PaneId::Image2).Clear();
        }
        DrawPaving(fast, m, p.kept);
        DrawPavingInWindowOrder(slow, m, p.kept);
    }
    for (int i = 0; i < PaneCount; ++i) {
        const auto id = static_cast<PaneId>(i);
        EXPECT_EQ(fast.pane(id).Pixels(), slow.pane(id).Pixels()) << PaneName(id);
    }
}

TEST(DrawPaving, SamePixelsAsTheWindowOrder) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> U(0, 1);
    Testcase tc = MakeCase();
    for (int k = 0; k < 12; ++k)
        AppendStep(tc, 0.5 * k,
                   Truth{2 + 12 * U(rng), 0.3 + 5.6 * U(rng), 0.5 + 4 * U(rng), 6.28 * U(rng),
                         k % 4 == 0 ? 0.0 : 0.1 + 0.4 * U(rng), -0.5 + U(rng)},
                   NoiseWithin(rng, 0.9));
    // Steps lie 0.5 apart, so step 11 falls at 5.5, the right end of the time panes. Step 0 is in
    // the case but is not drawn.
    tc.kmax = 12;
    tc.tmax = 5.5;
    tc.x[5] = 1e9;  // a boat far outside its pane
    ExpectSamePixelsAsTheWindowOrder(tc, BoatWindow::Testcase2, 1, 11);
}

// A bundled run: turns, tacks and slack sails, as real use draws them.
TEST(DrawPaving, SamePixelsAsTheWindowOrderOnABundledRun) {
    Testcase tc;
    ASSERT_TRUE(LoadTestcaseFile(tc, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase2.txt", 2).ok);
    // Forty steps are drawn onto the same panes, so the log must reach at least step 139.
    ExpectSamePixelsAsTheWindowOrder(tc, BoatWindow::Testcase2, 100, 139);
}

}  // namespace
