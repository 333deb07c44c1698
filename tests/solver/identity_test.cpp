// The tuned contractor and paver against the plain ones over the reference arithmetic
// (ReferencePaving.h): every kept box, bit for bit, and the bisection count, on steps from
// the kinematic equations and on steps with arbitrary, degenerate or non-finite measurements.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "solver/StepSolver.h"
#include "testcase/Fields.h"
#include "tests/solver/KinematicStep.h"
#include "tests/solver/ReferencePaving.h"
#include "tests/interval/ExpectSame.h"
#include "tests/interval/RandomOperands.h"
#include "tests/interval/TestScale.h"

namespace {

// Draws a state (a, psi, v, theta, omega, S) and centres the measurements on what it gives for
// this p1, so that a, psi and v near the drawn ones can satisfy the constraints. The same p1 must
// therefore go to the contractor. With turning false, omega is zero and its terms drop out of Ddx
// and Ddy.
Measurements Kinematic(std::mt19937_64& rng, double p1, bool turning) {
    std::uniform_real_distribution<double> U(0, 1);
    const double a = 15 * U(rng), psi = 6.28 * U(rng), v = 5 * U(rng), theta = -7 + 14 * U(rng);
    const double omega = turning ? -0.5 + U(rng) : 0.0, S = -1 + 2 * U(rng);
    const double e = std::exp2(-20 * U(rng));  // bounds from 1 down to about 1e-6
    Measurements m;
    m.X = Around(0, 0.5);
    m.Y = Around(0, 0.5);
    m.Theta = Around(theta, 0.005 * e);
    m.Dx = Around(v * std::cos(theta) + p1 * a * std::cos(psi), 0.02 * e);
    m.Dy = Around(v * std::sin(theta) + p1 * a * std::sin(psi), 0.02 * e);
    m.Dtheta = Around(omega, 0.002 * e);
    // The time derivative of the Dx and Dy above, with S as the rate of v, omega as that of theta,
    // and the p1 * a term held constant.
    m.Ddx = Around(S * std::cos(theta) - v * omega * std::sin(theta), 0.01 * e);
    m.Ddy = Around(S * std::sin(theta) + v * omega * std::cos(theta), 0.01 * e);
    m.Ddtheta = Around(0, 0.01);
    m.U1 = Around(0.1, 0.02);
    m.U2 = Around(1, 0.02);
    return m;
}

Measurements Arbitrary(RandomOperands& g) {
    Measurements m;
    // Goes through the table of member pointers, so a field added to MeasuredFields is drawn here
    // too.
    for (const MeasuredField& f : MeasuredFields)
        m.*f.step = g.Index(3) ? Around(g.Uniform(-3, 3), g.Uniform(0, 1)) : g.Interval();
    return m;
}

::testing::AssertionResult SameBoxes(const box& got, const ref::Box& want) {
    for (int c = 1; c <= 3; ++c) {
        // A box counts its components from 1 and the reference array from 0. The empty flag is
        // compared along with the bounds.
        const ref::interval& w = want[static_cast<std::size_t>(c - 1)];
        if (!Same(got[c], Raw(w.inf, w.sup, w.empty)))
            return ::testing::AssertionFailure() << "component " << c << ": "
                                                 << Same(got[c], Raw(w.inf, w.sup, w.empty)).message();
    }
    return ::testing::AssertionSuccess();
}

ref::Box ToRef(const box& b) { return {ref::From(b[1]), ref::From(b[2]), ref::From(b[3])}; }

TEST(IdentityWithReference, OneContractorCall) {
    // Fixed seeds make each run of a build draw the same cases, so the case number in a failure
    // finds it again.
    RandomOperands g(21);
    std::mt19937_64 rng(22);
    const int n = ScaledForSanitizers(200000);
    for (int i = 0; i < n; ++i) {
        const double p1 = g.Index(8) ? g.Uniform(0, 0.3) : g.Value();
        const Measurements m = g.Index(2) ? Kinematic(rng, p1, g.Index(3) != 0) : Arbitrary(g);
        box b(3);
        if (g.Index(4)) {
            const double a = g.Uniform(0, 15), psi = g.Uniform(-7, 7), v = g.Uniform(0, 40);
            b[1] = interval(a, a + g.Uniform(0, 15));
            // The product of two draws favours narrow psi: widths reach 7 but average 0.5 * 3.5 =
            // 1.75.
            b[2] = interval(psi, psi + g.Uniform(0, 1) * g.Uniform(0, 7));
            b[3] = interval(v, v + g.Uniform(0, 40));
        } else {
            for (int c = 1; c <= 3; ++c) b[c] = g.Interval();
        }
        // Both contractors work in place, so each gets its own copy of b.
        ref::Box want = ToRef(b);
        ref::WindContractor(p1, want, ref::From(m));
        box got = b;
        WindContractor(p1, got, m);
        ASSERT_TRUE(SameBoxes(got, want)) << "case " << i;
    }
}

TEST(IdentityWithReference, WholePavings) {
    RandomOperands g(23);
    std::mt19937_64 rng(24);
    const int n = ScaledForSanitizers(320);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // The choices below hang on i modulo 16, 4, 8 and 5, so their pattern repeats every 80
        // cases, four times in 320. The short budgets (i % 8 == 5) fall on turning kinematic
        // steps, since i % 4 is then 1.
        const double p1 = i % 16 == 0 ? g.Value() : g.Uniform(0.02, 0.3);
        const Measurements m = i % 4 == 3 ? Arbitrary(g) : Kinematic(rng, p1, i % 4 != 0);
        const std::int32_t budget = i % 8 == 5 ? static_cast<std::int32_t>(g.Index(40)) : DefaultBudget;
        // The ranges of each pair meet at 5 and at 0, so a lower bound is not drawn above its
        // upper one.
        const box prior = i % 5 == 4 ? PriorBox(g.Uniform(-1, 5), g.Uniform(5, 20), g.Uniform(-7, 0), g.Uniform(0, 7))
                                     : PriorBox(DefaultPriors);
        const ref::Paving want = ref::Pave(p1, ToRef(prior), ref::From(m), budget);
        const Paving got = Pave(p1, prior, m, budget);
        // These two must stop the test on failure: the loop below indexes both kept lists with one
        // k, and so also checks their order.
        ASSERT_EQ(got.n_bissect, want.n_bissect);
        ASSERT_EQ(got.kept.size(), want.kept.size());
        for (std::size_t k = 0; k < got.kept.size(); ++k) ASSERT_TRUE(SameBoxes(got.kept[k], want.kept[k])) << "box " << k;
    }
}

}  // namespace
