// Certified paving on steps from the kinematic equations: the true (a, psi, v) lies in a kept
// box every time, sharp and near-degenerate steps included (bounds down to 1e-12, a turn rate
// at or near 0), while the default paving is left as it was.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "solver/Certified.h"
#include "solver/StepSolver.h"
#include "testcase/Testcase.h"
#include "tests/solver/StepCases.h"
#include "tests/interval/TestScale.h"

namespace {

struct Regime {
    const char* name;
    double e;         // every bound
    double fraction;  // of each bound, the largest noise
    double omega;     // the largest turn rate (either sign); 0 for a straight run
};
const Regime kRegimes[] = {
    {"loose bounds, turning",      0.5,   0.99, 0.5},
    {"sharp bounds, turning",      1e-3,  0.99, 0.5},
    {"sharp bounds, straight",     1e-3,  0.99, 0.0},
    {"bounds of 1e-9, turning",    1e-9,  0.9,  0.5},
    {"bounds of 1e-12, turning",   1e-12, 0.9,  0.5},
    {"bounds of 1e-12, straight",  1e-12, 0.9,  0.0},
    {"bounds of 1e-12, dtheta ~0", 1e-12, 0.9,  1e-9},
    {"noise at the bounds",        1e-6,  1.0,  0.3},
};

TEST(PaveCertified, TruthLiesInAKeptBoxOnEveryStep) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> U(0, 1);
    const int steps = ScaledForSanitizers(64);
    for (const Regime& r : kRegimes) {
        SCOPED_TRACE(r.name);
        for (int i = 0; i < steps; ++i) {
            SCOPED_TRACE(i);
            const double p1 = 0.05 + 0.2 * U(rng);
            Testcase tc = MakeCase(p1, r.e);
            // Truths anywhere in the prior, some on its edges (psi at 0, v at 0).
            const Truth w{i % 16 == 1 ? 15.0 : 15 * U(rng), i % 16 == 2 ? 0.0 : 6.28 * U(rng),
                          i % 16 == 3 ? 0.0 : 5 * U(rng), -7 + 14 * U(rng), r.omega * (2 * U(rng) - 1),
                          -1 + 2 * U(rng)};
            // A fraction of 1 puts each measurement at one end of its interval.
            std::uniform_real_distribution<double> N(-r.fraction, r.fraction);
            auto noise = [&] { return r.fraction == 1.0 ? (U(rng) < 0.5 ? -1.0 : 1.0) : N(rng); };
            AppendStep(tc, 0, w, noise);
            const Paving p = PaveCertified(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, 0));
            ASSERT_TRUE(TruthCovered(p.kept, w)) << "a " << w.a << " psi " << w.psi << " v " << w.v << " theta " << w.theta
                                           << " omega " << w.omega << " kept " << p.kept.size();
            EXPECT_LE(p.n_bissect, DefaultBudget);
        }
    }
}

// Certified boxes hold what the default paving keeps only up to rounding: on an ordinary
// step, every default kept box lies within the certified hull widened by a hair.
TEST(PaveCertified, SameBudgetAndAboutTheSameSet) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> N(-0.9, 0.9);
    Testcase tc = MakeCase(0.1, 0.01);
    AppendStep(tc, 0, Truth{8, 2, 3, 1, 0.3, 0.1}, [&] { return N(rng); });
    const Measurements m = MeasurementsAt(tc, 0);
    const Paving certified = PaveCertified(tc.p1, PriorBox(DefaultPriors), m);
    const Paving plain = Pave(tc.p1, PriorBox(DefaultPriors), m);
    EXPECT_EQ(certified.n_bissect, plain.n_bissect);
    ASSERT_FALSE(certified.kept.empty());
    interval hull[3];
    for (const box& b : certified.kept)
        for (int c = 0; c < 3; ++c) hull[c] = Union(hull[c], b[c + 1]);
    for (const box& b : plain.kept)
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(b[c + 1].inf, hull[c].inf - 1e-9);
            EXPECT_LE(b[c + 1].sup, hull[c].sup + 1e-9);
        }
}

TEST(PaveCertified, MeasurementsAreWidenedOutward) {
    struct Case { const char* name; interval x; };
    const Case cases[] = {
        {"ordinary",     interval(0.9, 1.1)},
        {"around zero",  interval(-1e-12, 1e-12)},
        {"point",        interval(3.0)},
        {"zero",         interval(0.0)},
        {"large",        interval(1e300, 2e300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const interval w = WidenedMeasurement(c.x);
        EXPECT_FALSE(w.empty);
        EXPECT_LT(w.inf, c.x.inf);
        EXPECT_GT(w.sup, c.x.sup);
        // Four ulps of the larger magnitude at least, a few more at most.
        const double m = std::fmax(std::fabs(c.x.inf), std::fabs(c.x.sup));
        EXPECT_LE(c.x.inf - w.inf, m * 0x1p-48 + 0x1p-990);
        EXPECT_GE(c.x.inf - w.inf, m * 0x1p-51);
    }
    EXPECT_TRUE(WidenedMeasurement(interval()).empty);
}

}  // namespace
