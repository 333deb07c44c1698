/*
 * Reduces one step's kept boxes to table figures in a single pass, gathering the psi intervals for
 * the arc.
 */
#include "solver/Estimate.h"

#include <vector>

#include "solver/Arc.h"

bool Covers(const box& b, double a, double psi) noexcept {
    // A NaN a fails both comparisons, so it counts as not covered.
    return !b[1].empty && b[1].inf <= a && a <= b[1].sup && HoldsAngle(b[2], psi);
}

StepEstimate Summarize(const Testcase& tc, std::int32_t k, const Paving& p) {
    StepEstimate e;
    e.k = k;
    e.n_bissect = p.n_bissect;
    e.n_boxes = static_cast<std::int64_t>(p.kept.size());
    const auto i = static_cast<std::size_t>(k);
    const double a = tc.a_true[i], psi = tc.psi_true[i];
    std::vector<interval> psis;
    psis.reserve(p.kept.size());
    for (const box& b : p.kept) {
        e.a = Union(e.a, b[1]);
        e.psi = Union(e.psi, b[2]);
        e.v = Union(e.v, b[3]);
        psis.push_back(b[2]);
        if (Covers(b, a, psi)) e.covered = true;
    }
    // Boxes at psi [0, 0.1] and [6.2, 6.28] give a hull of nearly a turn, but an arc of about 0.18
    // across 2π.
    e.psi_arc = ShortestArc(psis);
    return e;
}
