#pragma once
// What the main window owns, without the window: the loaded test case, the ten image
// panes with their drawing frames, the current step k and the priors. The Qt window holds
// one of these and only shows its panes; the batch tool uses one with no display.

#include <array>
#include <cstdint>

#include "canvas/Pane.h"
#include "drawing/Repere.h"
#include "solver/Priors.h"
#include "testcase/Testcase.h"
#include "workspace/Panes.h"

class Workspace {
public:
    Workspace();

    Testcase testcase;
    std::int32_t k = 0;
    Priors priors;

    Pane& pane(PaneId id) noexcept { return panes_[static_cast<int>(id)]; }
    const Pane& pane(PaneId id) const noexcept { return panes_[static_cast<int>(id)]; }
    Repere& frame(PaneId id) noexcept { return frames_[static_cast<int>(id)]; }
    const Repere& frame(PaneId id) const noexcept { return frames_[static_cast<int>(id)]; }

    // What a load does after reading its file and setting the track bar: the priors set
    // to DefaultPriors, then the ten frames rebuilt from them and tmax, as the pane table
    // says.
    void SetPriors() noexcept;
    void RebuildFrames(BoatWindow window);
    // The same with the time axis from 0 to `timeEnd` instead of tmax.
    void RebuildFrames(BoatWindow window, double timeEnd);

private:
    std::array<Pane, PaneCount> panes_;
    std::array<Repere, PaneCount> frames_;
};
