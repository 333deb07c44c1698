// The library calls of one contractor call, counted through -Wl,--wrap: what depends only on
// the step (the sines of Theta) is not recomputed, and the backward sine of psi takes the
// sines at psi's bounds from Sin(psi) instead of asking the library again, and takes the
// arcsines of its target only for a bound of psi that it moves.

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "solver/Contractor.h"
#include "solver/Paver.h"
#include "tests/solver/KinematicStep.h"

namespace {
std::vector<double>* sin_args = nullptr;
int asin_calls = 0;
}  // namespace

extern "C" double __real_sin(double);
extern "C" double __real_asin(double);
extern "C" double __wrap_sin(double x) {
    if (sin_args) sin_args->push_back(x);
    return __real_sin(x);
}
extern "C" double __wrap_asin(double x) {
    ++asin_calls;
    return __real_asin(x);
}

namespace {

TEST(ContractorLibraryCalls, NoSineIsTakenTwiceAndThetaIsNotRevisited) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.3, 0.1);
    const StepConstants c(0.1, m);
    // The boxes a paving meets: its kept boxes, and the prior.
    std::vector<box> boxes = Pave(0.1, PriorBox(DefaultPriors), m, 60).kept;
    boxes.push_back(PriorBox(DefaultPriors));
    std::size_t total_sin = 0, total_asin = 0;
    for (const box& b : boxes) {
        std::vector<double> args;
        sin_args = &args;
        asin_calls = 0;
        interval a = b[1], psi = b[2], v = b[3];
        Contract(c, a, psi, v);
        sin_args = nullptr;
        EXPECT_TRUE(psi.empty || (psi.inf >= b[2].inf && psi.sup <= b[2].sup));  // uses the result
        // Cos and Sin of psi take two sines each, each backward sine two arcsines or none;
        // the backward cosine needs new sines only where the backward sine moved a bound of psi.
        EXPECT_TRUE(asin_calls == 0 || asin_calls == 2 || asin_calls == 4) << asin_calls;
        total_asin += static_cast<std::size_t>(asin_calls);
        EXPECT_GE(args.size(), 4u);
        EXPECT_LE(args.size(), 6u);
        for (std::size_t i = 0; i < args.size(); ++i)
            for (std::size_t j = i + 1; j < args.size(); ++j) EXPECT_NE(args[i], args[j]) << "sin(" << args[i] << ") twice";
        for (double x : args) {
            EXPECT_NE(x, m.Theta.inf);
            EXPECT_NE(x, m.Theta.sup);
        }
        total_sin += args.size();
    }
    // Most boxes leave the lower bound of psi where it was, and then no sine at all is new.
    EXPECT_LT(total_sin, 5 * boxes.size());
    // And most backward sines keep both bounds of psi, so that no arcsine is taken.
    EXPECT_LT(total_asin, 2 * boxes.size());
}

}  // namespace
