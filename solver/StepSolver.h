#pragma once
// The solver of one step: the sailboat contractor and the paver over it, in the default
// arithmetic or certified. A pure computation: measurements in, kept boxes and the
// bisection count out, so that many steps can be solved at once and drawing can replay
// the kept boxes afterwards.

#include <cstdint>

#include "box/box.h"
#include "solver/Paving.h"
#include "solver/Priors.h"
#include "testcase/Measurements.h"

// One forward-backward sweep over the kinematic equations; narrows b (a, psi, v) and
// works on its own copies of the measurements. Only p1 of the test case is read.
void WindContractor(double p1, box& b, Measurements m) noexcept;

// Contract and bisect breadth-first while fewer than `budget` bisections are counted
// (the count starts at n_start); every box left then is contracted once more and kept if
// not empty.
Paving Pave(double p1, const box& prior, const Measurements& m, std::int32_t budget = DefaultBudget,
            std::int32_t n_start = 0);

// The prior box of a step: [a_lo, a_hi] x [psi_lo, psi_hi] x [0, 40].
box PriorBox(double a_lo, double a_hi, double psi_lo, double psi_hi);
box PriorBox(const Priors& p);

// How the steps of a run are paved: the budget, and whether with outward rounding.
struct PaveMode {
    std::int32_t budget = DefaultBudget;
    bool certified = false;
};

// A step's paving in that mode: Pave's, or PaveCertified's.
Paving PaveStep(double p1, const box& prior, const Measurements& m, const PaveMode& mode);
