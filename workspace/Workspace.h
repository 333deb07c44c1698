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

// The panes in frame order.
enum class PaneId {
    Image1, Image2, Image_trueword, Image_wordhat, Image_fs, Image_fr, Image_a, Image_psi,
    Image_cond, Image_deltas
};
constexpr int PaneCount = 10;
constexpr const char* PaneName(PaneId id) noexcept {
    constexpr const char* names[PaneCount] = {"Image1", "Image2", "Image_trueword", "Image_wordhat",
        "Image_fs", "Image_fr", "Image_a", "Image_psi", "Image_cond", "Image_deltas"};
    return names[static_cast<int>(id)];
}

// The world window of the two boat panes, one per bundled test case.
enum class BoatWindow { Testcase1, Testcase2 };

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
    // to DefaultPriors, then the ten frames rebuilt from them and tmax.
    void SetPriors() noexcept;
    void RebuildFrames(BoatWindow window);

private:
    std::array<Pane, PaneCount> panes_;
    std::array<Repere, PaneCount> frames_;
};
