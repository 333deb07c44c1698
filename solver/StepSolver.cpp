#include "solver/StepSolver.h"

#include <cmath>

#include "solver/Certified.h"
#include "solver/Contractor.h"
#include "solver/Paver.h"

void WindContractor(double p1, box& b, Measurements m) noexcept {
    const StepConstants c(p1, m);
    interval a = b[1], psi = b[2], v = b[3];
    Contract(c, a, psi, v);
    b[1] = a;
    b[2] = psi;
    b[3] = v;
}

box PriorBox(double a_lo, double a_hi, double psi_lo, double psi_hi) {
    box b(3);
    b[1] = interval(a_lo, a_hi);
    b[2] = interval(psi_lo, psi_hi);
    b[3] = interval(0, 40);
    return b;
}

box PriorBox(const Priors& p) { return PriorBox(p.a_lo, p.a_hi, p.psi_lo, p.psi_hi); }

Paving Pave(double p1, const box& prior, const Measurements& m, std::int32_t budget,
            std::int32_t n_start) {
    const StepConstants c(p1, m);
    PsiSines<RoundToNearest> sines;
    auto contract = [&c, &sines](box& b) {
        interval a = b[1], psi = b[2], v = b[3];
        Contract(c, a, psi, v, sines);
        b[1] = a;
        b[2] = psi;
        b[3] = v;
    };
    return PaveWith(contract, prior, budget, n_start);
}

Paving PaveStep(double p1, const box& prior, const Measurements& m, const PaveMode& mode) {
    // A measurement that the log lacks reads as NaN at both ends (an infinite value gives
    // at most one): such a step has nothing to be solved from, and gets no box.
    for (const interval* x : {&m.Theta, &m.Dx, &m.Dy, &m.Dtheta, &m.Ddx, &m.Ddy})
        if (std::isnan(x->inf) && std::isnan(x->sup)) return Paving{};
    return mode.certified ? PaveCertified(p1, prior, m, mode.budget) : Pave(p1, prior, m, mode.budget);
}
