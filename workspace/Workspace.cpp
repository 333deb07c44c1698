/*
 * Sizes the panes from the pane table at construction and, on request, gives each one a frame with
 * the bounds its row asks for.
 */
#include "workspace/Workspace.h"

#include <utility>

namespace {

template <std::size_t... I>
std::array<Pane, PaneCount> TablePanes(std::index_sequence<I...>) {
    // Expands in index order, so pane i takes row i's size; lookup by PaneId relies on the rows
    // keeping the enum's order.
    return {Pane(PaneTable[I].width, PaneTable[I].height)...};
}

// The bounds of one axis of a frame, for the run's tmax and priors.
std::pair<double, double> Bounds(const AxisRange& axis, double tmax, const Priors& priors, BoatWindow window) {
    const BoatSquare boat = BoatSquareOf(window);
    switch (axis.from) {
    case AxisFrom::Fixed: return {axis.lo, axis.hi};
    case AxisFrom::Time: return {0, tmax};
    case AxisFrom::PriorA: return {priors.a_lo, priors.a_hi};
    case AxisFrom::PriorPsi: return {priors.psi_lo, priors.psi_hi};
    case AxisFrom::WindA: return {-priors.a_hi, priors.a_hi};
    // For Testcase1, -80 to -80 + 120 = 40.
    case AxisFrom::BoatX: return {boat.left, boat.left + boat.side};
    case AxisFrom::BoatY: return {boat.bottom, boat.bottom + boat.side};
    }
    // Reached only by a value outside the enum; yields 0 to 0.
    return {};
}

}  // namespace

Workspace::Workspace() : panes_(TablePanes(std::make_index_sequence<PaneCount>())) {}

void Workspace::SetPriors() noexcept { priors = DefaultPriors; }

void Workspace::RebuildFrames(BoatWindow window) { RebuildFrames(window, testcase.tmax); }

void Workspace::RebuildFrames(BoatWindow window, double timeEnd) {
    // Reads the priors as they stand now, so SetPriors must come first.
    for (const PaneRow& row : PaneTable) {
        const auto [xmin, xmax] = Bounds(row.x, timeEnd, priors, window);
        const auto [ymin, ymax] = Bounds(row.y, timeEnd, priors, window);
        frame(row.id) = Repere(pane(row.id), xmin, xmax, ymin, ymax);
    }
}
