// The pane table as the rest of the program sees it: the frames a run rebuilds, the files a
// saved pane is written to, and the list the batch tool's help shows.

#include "workspace/Panes.h"

#include <gtest/gtest.h>

#include <string>

#include "workspace/Workspace.h"

namespace {

// What a pane should look like after a rebuild: its client size in pixels and the world ranges of
// its two axes.
struct Frame {
    PaneId id;
    int width, height;
    double xmin, xmax, ymin, ymax;
};

// A run of tmax 123.5 under the priors a 1:9, psi -1:2.5, written out pane by pane.
constexpr double Tmax = 123.5;
constexpr Priors RunPriors{1, 9, -1, 2.5};

// The panes whose expected frame is the same for both boat windows. The time panes run from 0 to
// Tmax, and the y ranges of Image_a and Image_psi are the priors themselves, 1 to 9 and -1 to 2.5,
// so a change to Tmax or RunPriors carries consequences here.
constexpr Frame CommonFrames[] = {
    {PaneId::Image1, 177, 177, -9, 9, -9, 9},
    {PaneId::Image2, 177, 177, -400, 800, -11000, 11000},
    {PaneId::Image_fs, 513, 73, 0, Tmax, -10000, 10000},
    {PaneId::Image_fr, 513, 73, 0, Tmax, -1000, 1000},
    {PaneId::Image_a, 513, 73, 0, Tmax, 1, 9},
    {PaneId::Image_psi, 513, 73, 0, Tmax, -1, 2.5},
    {PaneId::Image_cond, 513, 73, 0, Tmax, -2, 2},
    {PaneId::Image_deltas, 513, 73, 0, Tmax, -2, 2},
};

// The ranges both boat panes should take under one BoatWindow; their size, 329 by 329, is the same
// in either.
struct Boats {
    BoatWindow window;
    double xmin, xmax, ymin, ymax;
};
constexpr Boats BoatFrames[] = {
    {BoatWindow::Testcase1, -80, 40, -30, 90},
    {BoatWindow::Testcase2, -120, 30, -80, 70},
};

// The first check compares addresses: the frame must point at this workspace's own pane, not at an
// equal copy. The ranges are compared exactly, with no tolerance for rounding.
void ExpectFrame(const Workspace& ws, PaneId id, int width, int height, double xmin, double xmax, double ymin,
                 double ymax) {
    SCOPED_TRACE(PaneName(id));
    const Repere& f = ws.frame(id);
    EXPECT_EQ(f.image, &ws.pane(id));
    EXPECT_EQ(ws.pane(id).ClientWidth(), width);
    EXPECT_EQ(ws.pane(id).ClientHeight(), height);
    EXPECT_EQ(f.xrange.inf, xmin);
    EXPECT_EQ(f.xrange.sup, xmax);
    EXPECT_EQ(f.yrange.inf, ymin);
    EXPECT_EQ(f.yrange.sup, ymax);
}

TEST(PaneTable, RebuildFramesGivesEachPaneItsRangesFromTheRun) {
    for (const Boats& boats : BoatFrames) {
        // A fresh workspace for each window, so that frames left by the first rebuild cannot
        // satisfy the checks of the second.
        Workspace ws;
        ws.testcase.tmax = Tmax;
        ws.priors = RunPriors;
        // The run's end time and priors are set before this call because the expected ranges
        // depend on them.
        ws.RebuildFrames(boats.window);
        for (const Frame& f : CommonFrames) ExpectFrame(ws, f.id, f.width, f.height, f.xmin, f.xmax, f.ymin, f.ymax);
        for (const PaneId id : {PaneId::Image_trueword, PaneId::Image_wordhat})
            ExpectFrame(ws, id, 329, 329, boats.xmin, boats.xmax, boats.ymin, boats.ymax);
    }
}

TEST(PaneTable, SavedPanesHaveTheirFileNamesInSavingOrder) {
    const char* const saved[] = {"fs", "fr", "a", "psi", "cond", "deltas", "wordhat", "trueword"};
    // Stops the test on a size mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(SavedPanes.size(), std::size(saved));
    for (std::size_t i = 0; i < SavedPanes.size(); ++i) {
        SCOPED_TRACE(saved[i]);
        EXPECT_EQ(PaneFileName(SavedPanes[i], PaneFormat::Bmp), std::string(saved[i]) + ".bmp");
        EXPECT_EQ(PaneFileName(SavedPanes[i], PaneFormat::Png), std::string(saved[i]) + ".png");
        EXPECT_EQ(PaneFileName(SavedPanes[i], PaneFormat::Svg), std::string(saved[i]) + ".svg");
        // Each saved pane's name is its widget's, after "Image_".
        EXPECT_EQ(PaneName(SavedPanes[i]), "Image_" + std::string(saved[i]));
    }
    EXPECT_EQ(SavedPaneList(), "fs, fr, a, psi, cond, deltas, wordhat, trueword");
}

TEST(PaneTable, PanesThatAreNotSavedHaveNoFileName) {
    for (const PaneId id : {PaneId::Image1, PaneId::Image2})
        for (const PaneFormat format : PaneFormats) EXPECT_EQ(PaneFileName(id, format), "") << PaneName(id);
}

}  // namespace
