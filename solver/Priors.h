#pragma once
// The prior of the wind, where a step's paving starts: a in [a_lo, a_hi], psi in
// [psi_lo, psi_hi] (radians). The default is what a load sets, what the batch tool and
// Python solve with unless told otherwise, and what the simulator keeps its wind within.

#include <string>

struct Priors {
    double a_lo = 0, a_hi = 0, psi_lo = 0, psi_hi = 0;
};
constexpr Priors DefaultPriors{0, 15, 0, 6.28};

// The largest |bound| of a psi prior that a sweep takes. The sine and its inverse count
// whole turns of 2π in 32 bits; past about 1.35e10 the count no longer fits and the
// default mode empties every paving. Any prior wider than 2π covers the whole circle
// already, so nothing is lost by keeping well inside.
inline constexpr double MaxPsiPriorBound = 1e10;

// Why [psi_lo, psi_hi] cannot be a psi prior, or "" when it can: a bound that is not
// finite or lies beyond MaxPsiPriorBound, or psi_lo above psi_hi. The message does not
// name the option; every front end puts its own name for it in front.
std::string PsiPriorError(double psi_lo, double psi_hi);
