// A control that a log left out (NaN) leaves blank what the panes draw from it at that step,
// instead of the bar across the pane that its unknown force would give; the true values
// still show where they are known.

#include "stepdrawing/StepFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drawing/Figures.h"
#include "solver/StepSolver.h"
#include "testcase/Load.h"
#include "workspace/Workspace.h"

namespace {

TEST(MissingControls, LeaveTheirPanesBlankAtTheStep) {
    const std::int32_t k = 40;
    struct Case {
        const char* name;
        std::vector<double> Testcase::*field;
        PaneId blank, drawn;  // a pane that draws only the truth, and one that draws all
    };
    const Case cases[] = {
        {"u1", &Testcase::u1, PaneId::Image_fr, PaneId::Image_fs},
        {"u2", &Testcase::u2, PaneId::Image_cond, PaneId::Image_fr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws, truth_only, full;
        ASSERT_TRUE(LoadTestcaseFile(ws.testcase, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt", 1).ok);
        for (Workspace* w : {&ws, &truth_only, &full}) {
            if (w != &ws) w->testcase = ws.testcase;
            w->SetPriors();
            w->RebuildFrames(BoatWindow::Testcase1);
        }
        const Measurements m = MeasurementsAt(ws.testcase, k);
        const Paving p = Pave(ws.testcase.p1, PriorBox(DefaultPriors), m);
        ASSERT_FALSE(p.kept.empty());
        (ws.testcase.*c.field)[static_cast<std::size_t>(k)] = std::nan("");
        const StepFigures s = PrepareStepFigures(ws.testcase, k, m, p.kept);
        DrawStepOnPane(ws, c.blank, s);
        // What is left: the true value's disk alone.
        const StepFigures known = PrepareStepFigures(full.testcase, k, m, p.kept);
        const double truth = c.blank == PaneId::Image_fr ? known.fr : known.cond;
        truth_only.frame(c.blank).DrawDisk(known.t, truth, clGray, 1);
        EXPECT_TRUE(ws.pane(c.blank).Pixels() == truth_only.pane(c.blank).Pixels());
        // A pane that does not read the left-out control is drawn as before.
        DrawStepOnPane(ws, c.drawn, s);
        DrawStepOnPane(full, c.drawn, known);
        EXPECT_TRUE(ws.pane(c.drawn).Pixels() == full.pane(c.drawn).Pixels());
        DrawStepOnPane(full, c.blank, known);
        EXPECT_FALSE(full.pane(c.blank).Pixels() == truth_only.pane(c.blank).Pixels());
    }
}

}  // namespace
