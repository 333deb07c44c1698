// Outward rounding against exact results (MPFR, Exact.h) on millions of random operands:
// every bound of a certified operation is at or beyond the exact bound, and every point that
// satisfies a relation survives its certified projection, however tight the intervals.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "interval/functions.h"
#include "tests/interval/Exact.h"
#include "tests/interval/ExpectSame.h"
#include "tests/interval/RandomOperands.h"
#include "tests/interval/TestScale.h"

namespace {

using O = outward_interval;
const int kRounds = ScaledForSanitizers(1 << 18);
// MPFR's sine is slow: fewer rounds where it is called.
const int kTranscendentalRounds = ScaledForSanitizers(1 << 14);

std::string ShowO(const O& x) { return Show(Reround<RoundToNearest>(x)); }

// A finite, non-empty interval of moderate or extreme magnitude, often a point or one ulp wide.
O Operand(RandomOperands& g) {
    double a;
    switch (g.Index(4)) {
        case 0: a = g.Uniform(-10, 10); break;
        case 1: a = g.Index(2) ? 0.0 : g.Special(); break;
        default: a = g.Ordinary();
    }
    if (!std::isfinite(a)) a = 1;
    double b;
    switch (g.Index(4)) {
        case 0: b = a; break;
        case 1: b = std::nextafter(a, 1e308); break;
        case 2: b = a + std::fabs(g.Ordinary()); break;
        default: b = a + g.Uniform(0, 4);
    }
    if (!std::isfinite(b)) b = a;
    return O(a, b);
}

// Lower bound at or below every exact endpoint combination, upper at or above.
template <class F>
::testing::AssertionResult Encloses(const O& r, const O& x, const O& y, F exact, const char* what) {
    const double xs[2] = {x.inf, x.sup}, ys[2] = {y.inf, y.sup};
    for (double a : xs)
        for (double b : ys) {
            if (!(r.inf <= exact(a, b, MPFR_RNDD).Down()) || !(r.sup >= exact(a, b, MPFR_RNDU).Up()))
                return ::testing::AssertionFailure() << what << " of " << ShowO(x) << " and " << ShowO(y) << " gives "
                                                     << ShowO(r) << ", not holding the value at " << a << ", " << b;
        }
    return ::testing::AssertionSuccess();
}

TEST(OutwardRounding, AngleBracketsHoldTheExactMultiplesOfPi) {
    struct Case { const char* name; AngleBracket b; unsigned num, den; };
    const Case cases[] = {
        {"pi", RoundOutward::kPi, 1, 1},           {"pi/2", RoundOutward::kHalfPi, 1, 2},
        {"2pi", RoundOutward::kTwoPi, 2, 1},       {"3pi/2", RoundOutward::kThreeHalfPi, 3, 2},
        {"5pi/2", RoundOutward::kFiveHalfPi, 5, 2}, {"7pi/2", RoundOutward::kSevenHalfPi, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exact v = Exact::Pi(c.num, c.den);
        EXPECT_TRUE(v.AtLeast(c.b.lo));
        EXPECT_TRUE(v.AtMost(c.b.hi));
        EXPECT_EQ(std::nextafter(c.b.lo, Infinity), c.b.hi);  // one ulp wide
    }
}

TEST(OutwardRounding, BoundsMoveByAtLeastOneUlp) {
    RandomOperands g(31);
    for (int i = 0; i < kRounds; ++i) {
        const double v = g.Value();
        if (std::isnan(v)) continue;
        const double d = RoundOutward::Down(v), u = RoundOutward::Up(v);
        ASSERT_TRUE(d <= std::nextafter(v, -Infinity) || v == -Infinity) << v;
        ASSERT_TRUE(u >= std::nextafter(v, Infinity) || v == Infinity) << v;
        ASSERT_FALSE(std::isnan(d) || std::isnan(u)) << v;
        // Never far: a few ulps, or the absolute floor near 0.
        if (std::isfinite(v) && std::fabs(v) > 1e-280 && std::fabs(v) < 1e300) {
            ASSERT_LE(v - d, std::fabs(v) * 0x1p-51) << v;
            ASSERT_LE(u - v, std::fabs(v) * 0x1p-51) << v;
        }
    }
}

// The moves as first written, with |v| as a select: Down and Up must give these very bits,
// NaNs of either sign, zeros, infinities and the extremes included.
double SelectStep(double v, double relative) { return (v < 0 ? -v : v) * relative + 0x1p-1000; }
double PlainDown(double v) {
    const double w = std::numeric_limits<double>::max() < v ? std::numeric_limits<double>::max() : v;
    return w - SelectStep(w, 0x1p-52);
}
double PlainUp(double v) {
    const double w = std::numeric_limits<double>::lowest() > v ? std::numeric_limits<double>::lowest() : v;
    return w + SelectStep(w, 0x1p-52);
}

TEST(OutwardRounding, MovesAreThoseOfTheSelectBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> vs = {0.0, -0.0, Infinity, -Infinity, nan, -nan, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
                              -std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(), 0x1p-1000, -0x1p-1000, 1, -1};
    RandomOperands g(37);
    for (int i = 0; i < kRounds; ++i) vs.push_back(g.Value());
    for (double v : vs) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(RoundOutward::Down(v)), std::bit_cast<std::uint64_t>(PlainDown(v))) << v;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(RoundOutward::Up(v)), std::bit_cast<std::uint64_t>(PlainUp(v))) << v;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(RoundOutward::LibDown(v)),
                  std::bit_cast<std::uint64_t>(v - SelectStep(v, 0x1p-50))) << v;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(RoundOutward::LibUp(v)),
                  std::bit_cast<std::uint64_t>(v + SelectStep(v, 0x1p-50))) << v;
    }
}

TEST(OutwardRounding, ArithmeticEnclosesTheExactResult) {
    RandomOperands g(32);
    for (int i = 0; i < kRounds; ++i) {
        const O x = Operand(g), y = Operand(g);
        const double p = g.Index(3) ? g.Uniform(-3, 3) : g.Ordinary();
        ASSERT_TRUE(Encloses(x + y, x, y, Exact::Add, "sum"));
        ASSERT_TRUE(Encloses(x - y, x, y, Exact::Sub, "difference"));
        ASSERT_TRUE(Encloses(x * y, x, y, Exact::Mul, "product"));
        if (y.inf > 0 || y.sup < 0) {
            ASSERT_TRUE(Encloses(x / y, x, y, Exact::Div, "quotient"));
        }
        const O px = p * x;
        for (double a : {x.inf, x.sup})
            ASSERT_TRUE(px.inf <= Exact::Mul(p, a, MPFR_RNDD).Down() && px.sup >= Exact::Mul(p, a, MPFR_RNDU).Up())
                << p << " * " << ShowO(x) << " gives " << ShowO(px);
        // Inflate makes tolerances and is not rounded outward; it still never cuts into x.
        const O w = Inflate(x, 1e-6);
        ASSERT_TRUE(w.inf <= x.inf && w.sup >= x.sup) << ShowO(x) << " inflated is " << ShowO(w);
    }
}

// Sine and cosine hold the exact value at the bounds, at points inside and at the extrema.
TEST(OutwardRounding, SineAndCosineEncloseTheExactRange) {
    RandomOperands g(33);
    for (int i = 0; i < kTranscendentalRounds; ++i) {
        double a = g.Index(8) ? g.Uniform(-30, 30) : g.Ordinary();
        if (!std::isfinite(a)) a = 0;
        double b = a;
        switch (g.Index(4)) {
            case 0: break;
            case 1: b = std::nextafter(a, 1e308); break;
            default: b = a + g.Uniform(0, 1) * g.Uniform(0, 7);
        }
        const O x(a, b);
        const O s = Sin(x), c = Cos(x);
        ASSERT_FALSE(s.empty || c.empty);
        double ts[6] = {x.inf, x.sup, x.inf + (x.sup - x.inf) * g.Uniform(0, 1)};
        // The extremum of sin nearest the middle of x, and its neighbours, when inside x.
        const double k = std::round((x.inf + x.sup) / 2 / Pi - 0.5);
        ts[3] = (k + 0.5) * Pi;
        ts[4] = std::nextafter(ts[3], -Infinity);
        ts[5] = std::nextafter(ts[3], Infinity);
        for (double t : ts) {
            if (!(t >= x.inf && t <= x.sup)) continue;
            ASSERT_TRUE(s.inf <= Exact::Sin(t, MPFR_RNDD).Down() && s.sup >= Exact::Sin(t, MPFR_RNDU).Up())
                << "Sin " << ShowO(x) << " = " << ShowO(s) << " at " << t;
            ASSERT_TRUE(c.inf <= Exact::Cos(t, MPFR_RNDD).Down() && c.sup >= Exact::Cos(t, MPFR_RNDU).Up())
                << "Cos " << ShowO(x) << " = " << ShowO(c) << " at " << t;
        }
    }
}

// An interval around v: v itself at a bound, or v inside, one ulp or more wide.
O Around(RandomOperands& g, double v) {
    const double below = g.Index(3) ? std::nextafter(v, -Infinity) : v - std::fabs(v) * g.Uniform(0, 1e-3);
    const double above = g.Index(3) ? std::nextafter(v, Infinity) : v + std::fabs(v) * g.Uniform(0, 1e-3);
    switch (g.Index(4)) {
        case 0: return O(v, above);
        case 1: return O(below, v);
        case 2: return O(v);
        default: return O(below, above);
    }
}

// The tightest double interval holding an exact value.
O Tight(const Exact& lo, const Exact& hi) { return O(lo.Down(), hi.Up()); }

bool Holds(const O& x, double v) { return !x.empty && x.inf <= v && v <= x.sup; }

// Points that satisfy a relation survive its backward projection, with every interval as
// tight as the exact values allow.
TEST(OutwardRounding, ProjectionsKeepEverySolution) {
    RandomOperands g(34);
    for (int i = 0; i < 2 * kTranscendentalRounds; ++i) {
        double x0 = g.Index(4) ? g.Uniform(-10, 10) : g.Ordinary(), y0 = g.Index(4) ? g.Uniform(-10, 10) : g.Ordinary();
        if (!std::isfinite(x0) || std::fabs(x0) > 1e150 || std::fabs(x0) < 1e-150) x0 = g.Uniform(-3, 3);
        if (!std::isfinite(y0) || std::fabs(y0) > 1e150 || std::fabs(y0) < 1e-150) y0 = g.Uniform(-3, 3);
        const int dir = -1;
        {  // z = x * y
            O z = Tight(Exact::Mul(x0, y0, MPFR_RNDD), Exact::Mul(x0, y0, MPFR_RNDU)), x = Around(g, x0), y = Around(g, y0);
            const O x_in = x, y_in = y, z_in = z;
            Cmul(z, x, y, dir);
            ASSERT_TRUE(Holds(x, x0) && Holds(y, y0)) << "Cmul " << ShowO(z_in) << ShowO(x_in) << ShowO(y_in) << " -> "
                                                      << ShowO(x) << ShowO(y) << " loses " << x0 << ", " << y0;
        }
        {  // z = x + y and z = x - y
            O z = Tight(Exact::Add(x0, y0, MPFR_RNDD), Exact::Add(x0, y0, MPFR_RNDU)), x = Around(g, x0), y = Around(g, y0);
            Cadd(z, x, y, dir);
            ASSERT_TRUE(Holds(x, x0) && Holds(y, y0)) << "Cadd " << x0 << ", " << y0;
            O d = Tight(Exact::Sub(x0, y0, MPFR_RNDD), Exact::Sub(x0, y0, MPFR_RNDU));
            x = Around(g, x0);
            y = Around(g, y0);
            Csub(d, x, y, dir);
            ASSERT_TRUE(Holds(x, x0) && Holds(y, y0)) << "Csub " << x0 << ", " << y0;
        }
        {  // y = p * x
            const double p = g.Index(4) ? y0 : 0.0;
            O y = Tight(Exact::Mul(p, x0, MPFR_RNDD), Exact::Mul(p, x0, MPFR_RNDU)), x = Around(g, x0);
            Cscale(y, p, x, dir);
            ASSERT_TRUE(Holds(x, x0)) << "Cscale " << p << " " << x0;
        }
        {  // y = sin x and y = cos x, angles within a few periods
            const double t0 = g.Uniform(-20, 20);
            O y = Tight(Exact::Sin(t0, MPFR_RNDD), Exact::Sin(t0, MPFR_RNDU)), x = g.Index(2) ? Around(g, t0) : O(t0 - g.Uniform(0, 4), t0 + g.Uniform(0, 4));
            const O x_in = x;
            Csin(y, x, dir);
            ASSERT_TRUE(Holds(x, t0)) << "Csin on " << ShowO(x_in) << " loses " << t0;
            y = Tight(Exact::Cos(t0, MPFR_RNDD), Exact::Cos(t0, MPFR_RNDU));
            x = g.Index(2) ? Around(g, t0) : O(t0 - g.Uniform(0, 4), t0 + g.Uniform(0, 4));
            Ccos(y, x, dir);
            ASSERT_TRUE(Holds(x, t0)) << "Ccos loses " << t0;
        }
    }
}

// Forward projections hold the exact image.
TEST(OutwardRounding, ForwardProjectionsHoldTheImage) {
    RandomOperands g(35);
    for (int i = 0; i < kTranscendentalRounds; ++i) {
        const double x0 = g.Uniform(-10, 10), y0 = g.Uniform(-10, 10);
        O x = Around(g, x0), y = Around(g, y0), z(-1e300, 1e300);
        Cmul(z, x, y, 1);
        ASSERT_TRUE(z.inf <= Exact::Mul(x0, y0, MPFR_RNDD).Down() && z.sup >= Exact::Mul(x0, y0, MPFR_RNDU).Up());
        O s(-2, 2);
        Csin(s, x, 1);
        ASSERT_TRUE(s.inf <= Exact::Sin(x0, MPFR_RNDD).Down() && s.sup >= Exact::Sin(x0, MPFR_RNDU).Up());
    }
}

// Nearest rounding, for contrast: the sine of a point is the library's double, which misses
// the exact sine nearly always; outward it never does.
TEST(OutwardRounding, NearestRoundingMissesTheExactSine) {
    RandomOperands g(36);
    int missed = 0;
    for (int i = 0; i < 2000; ++i) {
        const double t = g.Uniform(-10, 10);
        const interval s = Sin(interval(t));
        if (!(s.inf <= Exact::Sin(t, MPFR_RNDD).Down() && s.sup >= Exact::Sin(t, MPFR_RNDU).Up())) ++missed;
        const O so = Sin(O(t));
        ASSERT_TRUE(so.inf <= Exact::Sin(t, MPFR_RNDD).Down() && so.sup >= Exact::Sin(t, MPFR_RNDU).Up()) << t;
    }
    EXPECT_GT(missed, 1900);
}

}  // namespace
