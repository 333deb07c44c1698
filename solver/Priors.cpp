/*
 * Tests the bounds for finiteness, then order, then size, and returns the message of the first
 * test that fails.
 */
#include "solver/Priors.h"

#include <cmath>

std::string PsiPriorError(double psi_lo, double psi_hi) {
    // Must come first: comparisons with a NaN are false, so the tests below would let one through.
    if (!std::isfinite(psi_lo) || !std::isfinite(psi_hi)) return "the bounds must be finite numbers";
    if (psi_lo > psi_hi) return "the lower bound is above the upper one";
    if (std::fabs(psi_lo) > MaxPsiPriorBound || std::fabs(psi_hi) > MaxPsiPriorBound)
        return "the bounds must lie between -1e10 and 1e10 radians: beyond, the whole turns "
               "that the sine counts no longer fit and every paving would come out empty; a "
               "prior wider than 2π, such as 0:6.2832, already covers the whole circle";
    return {};
}
