#include "workspace/Workspace.h"


Workspace::Workspace()
    : panes_{Pane(177, 177), Pane(177, 177), Pane(329, 329), Pane(329, 329), Pane(513, 73),
             Pane(513, 73), Pane(513, 73), Pane(513, 73), Pane(513, 73), Pane(513, 73)} {}

void Workspace::SetPriors() noexcept { priors = DefaultPriors; }

void Workspace::RebuildFrames(BoatWindow window) {
    const double tmax = testcase.tmax;
    frame(PaneId::Image_fs) = Repere(pane(PaneId::Image_fs), 0, tmax, -10000, 10000);
    frame(PaneId::Image_fr) = Repere(pane(PaneId::Image_fr), 0, tmax, -1000, 1000);
    frame(PaneId::Image_a) = Repere(pane(PaneId::Image_a), 0, tmax, priors.a_lo, priors.a_hi);
    frame(PaneId::Image_psi) = Repere(pane(PaneId::Image_psi), 0, tmax, priors.psi_lo, priors.psi_hi);
    frame(PaneId::Image_cond) = Repere(pane(PaneId::Image_cond), 0, tmax, -2, 2);
    frame(PaneId::Image_deltas) = Repere(pane(PaneId::Image_deltas), 0, tmax, -2, 2);
    frame(PaneId::Image1) = Repere(pane(PaneId::Image1), -priors.a_hi, priors.a_hi, -priors.a_hi, priors.a_hi);
    frame(PaneId::Image2) = Repere(pane(PaneId::Image2), -400, 800, -11000, 11000);
    // The boat panes show a square world window, from its side and lower-left corner.
    int side, left, bottom;
    if (window == BoatWindow::Testcase1) {
        side = 120, left = -80, bottom = -30;
    } else {
        side = 150, left = -120, bottom = -80;
    }
    frame(PaneId::Image_trueword) =
        Repere(pane(PaneId::Image_trueword), left, left + side, bottom, bottom + side);
    frame(PaneId::Image_wordhat) =
        Repere(pane(PaneId::Image_wordhat), left, left + side, bottom, bottom + side);
}
