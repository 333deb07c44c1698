#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "solver/Contractor.h"
#include "solver/StepSolver.h"
#include "tests/solver/KinematicStep.h"
#include "tests/solver/ReferencePaving.h"
#include "tests/interval/ExpectSame.h"
#include "interval/functions.h"

namespace {

// The sweep written out step by step from the equations over the plain arithmetic, with
// nothing computed ahead of time, as a reference for the production code, which hoists
// what is constant for a step and reuses sines.
void ReferenceSweep(double p1, box& b, const Measurements& m) {
    ref::Box r = {ref::From(b[1]), ref::From(b[2]), ref::From(b[3])};
    ref::WindContractor(p1, r, ref::From(m));
    for (int c = 1; c <= 3; ++c) {
        b[c].inf = r[static_cast<std::size_t>(c - 1)].inf;
        b[c].sup = r[static_cast<std::size_t>(c - 1)].sup;
        b[c].empty = r[static_cast<std::size_t>(c - 1)].empty;
    }
}

TEST(WindContractor, MatchesTheStepByStepSweepBitForBit) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> U(0, 1);
    for (int i = 0; i < 2000; ++i) {
        const double p1 = 0.05 + 0.2 * U(rng);
        const Measurements m = KinematicStep(p1, 15 * U(rng), 6.28 * U(rng), 5 * U(rng), 6.28 * U(rng),
                                          -0.5 + U(rng), -1 + 2 * U(rng), 0.5);
        box b(3);
        const double alo = 15 * U(rng), plo = 6.28 * U(rng), vlo = 40 * U(rng);
        b[1] = interval(alo, alo + (15 - alo) * U(rng));
        b[2] = interval(plo, plo + (6.28 - plo) * U(rng));
        b[3] = interval(vlo, vlo + (40 - vlo) * U(rng));
        box want = b;
        ReferenceSweep(p1, want, m);
        box got = b;
        WindContractor(p1, got, m);
        for (int c = 1; c <= 3; ++c) ExpectSame(got[c], want[c]);
        if (HasFailure()) break;
    }
}

// The sweep with the sines of the last psi held from call to call against the sweep that
// takes them afresh, bit for bit, on a run of calls whose psi comes again at once, comes
// back after others, shares one bound with the last, differs from it only in the sign of a
// zero, is empty, a point, wider than a turn, or outside [0, 2pi): under both roundings.
template <class R>
void HeldSinesChangeNothing() {
    using I = basic_interval<R>;
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> U(0, 1);
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1.1, 0.3, 0.1, 0.5);
    const BasicStepConstants<R> c(0.1, m);
    const I psis[] = {I(0.9, 1.6), I(0.9, 1.6), I(0.9, 1.6),  I(2, 2.5), I(0.9, 1.6), I(),        I(0.9, 1.6),
                      I(1.2, 1.2), I(1.2, 1.2), I(-20, 20),   I(-20, 20), I(7, 8),   I(-3, -2.9), I(7, 8),
                      I(0, 6.28),  I(0.9, 1.6), I(0.9, 2.0), I(0.5, 2.0), I(-0.0, 1), I(0.0, 1),
                      I(-0.0, 1)};
    PsiSines<R> held;
    int n = 0;
    for (int round = 0; round < 20; ++round)
        for (const I& p : psis) {
            const double alo = 12 * U(rng), vlo = 30 * U(rng);
            const I a0(alo, alo + 3 * U(rng)), v0(vlo, vlo + 10 * U(rng));
            I a1 = a0, psi1 = p, v1 = v0, a2 = a0, psi2 = p, v2 = v0;
            Contract(c, a1, psi1, v1, held);
            Contract(c, a2, psi2, v2);
            EXPECT_TRUE(SameBits(a1, a2) && SameBits(psi1, psi2) && SameBits(v1, v2)) << "call " << n;
            ++n;
        }
}

TEST(WindContractor, HeldSinesOfTheLastPsiChangeNothing) {
    HeldSinesChangeNothing<RoundToNearest>();
    HeldSinesChangeNothing<RoundOutward>();
}

TEST(WindContractor, OnlyNarrows) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> U(0, 1);
    for (int i = 0; i < 500; ++i) {
        const Measurements m = KinematicStep(0.1, 8, 2, 3, 6.28 * U(rng), 0.3, 0.1, 0.5);
        box b = PriorBox(DefaultPriors);
        box before = b;
        WindContractor(0.1, b, m);
        // The measurements are consistent, so the box cannot empty, and it keeps the truth.
        ASSERT_FALSE(IsEmpty(b));
        for (int c = 1; c <= 3; ++c) {
            EXPECT_GE(b[c].inf, before[c].inf);
            EXPECT_LE(b[c].sup, before[c].sup);
        }
        EXPECT_TRUE(In(8, b[1]) && In(2, b[2]) && In(3, b[3]));
    }
}

TEST(WindContractor, EmptinessOnEntryOrFromContradictionEmptiesTheBox) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.3, 0.1, 0.5);
    struct Case { const char* name; int component; };
    for (const Case c : {Case{"a empty", 1}, Case{"psi empty", 2}, Case{"v empty", 3}}) {
        SCOPED_TRACE(c.name);
        box b = PriorBox(DefaultPriors);
        b[c.component] = interval();
        WindContractor(0.1, b, m);
        EXPECT_TRUE(IsEmpty(b));
    }
    // Drift velocities no wind of the prior can explain (step 8 empties, then a).
    Measurements far = m;
    far.Dx = Around(500, 0.02);
    box b = PriorBox(DefaultPriors);
    WindContractor(0.1, b, far);
    EXPECT_TRUE(b[1].empty);
    // Accelerations that no speed in [0, 40] explains (step 20 or 22 empties v).
    Measurements acc = m;
    acc.Ddx = Around(1e4, 0.01);
    acc.Ddy = Around(1e4, 0.01);
    b = PriorBox(DefaultPriors);
    WindContractor(0.1, b, acc);
    EXPECT_TRUE(b[3].empty);
}

TEST(WindContractor, ZeroDriftCoefficientKeepsTheForcePrior) {
    // Measurements of a boat that the wind does not push: consistent for p1 = 0.
    Measurements m = KinematicStep(0.0, 8, 2, 3, 1, 0.3, 0.1, 0.5);
    box b = PriorBox(DefaultPriors);
    WindContractor(0.0, b, m);
    ASSERT_FALSE(IsEmpty(b));
    ExpectSame(b[1], interval(0, 15));
}

TEST(WindContractor, TurnRateHoldingZeroLeavesTheSpeedToTheDrift) {
    // Straight run: Dtheta holds 0, so the acceleration equation cannot bound v.
    Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.0, 0.1, 0.5);
    box b = PriorBox(DefaultPriors);
    WindContractor(0.1, b, m);
    ASSERT_FALSE(IsEmpty(b));
    EXPECT_LE(b[3].inf, 3);
    EXPECT_GE(b[3].sup, 3);
}

}  // namespace
