// Every operation of interval/ against the verbatim copy of the arithmetic as it was before
// it was tuned (ReferenceArithmetic.h), on millions of random operands: the three fields must
// agree bit for bit (NaNs agree with any NaN).

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "interval/functions.h"
#include "tests/interval/ExpectSame.h"
#include "tests/interval/RandomOperands.h"
#include "tests/interval/ReferenceArithmetic.h"
#include "tests/interval/TestScale.h"

namespace {

// 1 << 20 is 1048576 rounds per test, or 65536 under a sanitizer.
const int kRounds = ScaledForSanitizers(1 << 20);

// Copies field by field. The two-bound constructor orders its arguments, so going through it could
// swap two zeros or move a NaN, and the reference would start from a different operand.
ref::interval R(const interval& x) {
    ref::interval r;
    r.inf = x.inf;
    r.sup = x.sup;
    r.empty = x.empty;
    return r;
}

// Raw sets the fields as they are, including the bounds behind a set empty flag, so Same judges
// the reference's own bits.
interval FromRef(const ref::interval& x) { return Raw(x.inf, x.sup, x.empty); }

std::string Args(std::initializer_list<interval> xs) {
    std::string s;
    for (const interval& x : xs) s += Show(x) + " ";
    return s;
}

// The message is built only on a failure: formatting every case would dominate the run.
#define EXPECT_AGREE(got, want, what)                                                     \
    do {                                                                                  \
        const interval got_ = (got);                                                      \
        const interval want_ = FromRef(want);                                             \
        if (!Same(got_, want_)) {                                                         \
            ADD_FAILURE() << what << ": "    << Same(got_, want_).message();              \
            return;                                                                       \
        }                                                                                 \
    } while (0)

// EXPECT_AGREE returns from the test at the first difference, so a broken operation reports one
// case instead of up to a million, and the macro fits only in functions that return void.
TEST(IdentityWithReference, ConstructorsAndConstants) {
    // Each test owns a generator and hands it its own number, 1 to 7, so a draw added to one test
    // does not shift the operands of another.
    RandomOperands g(1);
    for (int i = 0; i < kRounds; ++i) {
        const double a = g.Value(), b = g.Index(3) ? g.Value() : g.Near(a);
        const ref::interval r2(a, b), r1(a);
        EXPECT_AGREE(interval(a, b), r2, "interval(a, b) " << a << " " << b);
        EXPECT_AGREE(interval(a), r1, "interval(v)");
        const double k = std::floor(g.Value());
        ASSERT_EQ(ToInt32(k), ref::ToInt32(k)) << k;
    }
    EXPECT_TRUE(SameBits(Pi, ref::Pi) && SameBits(HalfPi, ref::HalfPi) && SameBits(TwoPi, ref::TwoPi) &&
                SameBits(ThreeHalfPi, ref::ThreeHalfPi) && SameBits(FiveHalfPi, ref::FiveHalfPi) &&
                SameBits(SevenHalfPi, ref::SevenHalfPi));
}

TEST(IdentityWithReference, Arithmetic) {
    RandomOperands g(2);
    for (int i = 0; i < kRounds; ++i) {
        const interval x = g.Interval(), y = g.Index(2) ? g.Interval() : g.Related(x);
        const double p = g.Value();
                EXPECT_AGREE(x + y, R(x) + R(y), "x + y " << Args({x, y}) << p);
        EXPECT_AGREE(x - y, R(x) - R(y), "x - y " << Args({x, y}));
        EXPECT_AGREE(-x, -R(x), "-x " << Args({x}));
        EXPECT_AGREE(p * x, p * R(x), "p * x " << Args({x}) << p);
        EXPECT_AGREE(x * y, R(x) * R(y), "x * y " << Args({x, y}));
        EXPECT_AGREE(x / y, R(x) / R(y), "x / y " << Args({x, y}));
    }
}

TEST(IdentityWithReference, SetOperationsAndQueries) {
    RandomOperands g(3);
    for (int i = 0; i < kRounds; ++i) {
        // s only steers SignSelect, which picks or merges x and y by its sign; the other
        // operations ignore it, though the EXPECT_AGREE messages print it.
        const interval x = g.Interval(), y = g.Index(2) ? g.Interval() : g.Related(x), s = g.Interval();
        // In allows a small tolerance around the bounds of x, so v is often derived from one of
        // those bounds instead of drawn independently.
        const double v = g.Index(2) ? g.Value() : g.Near(g.Index(2) ? x.inf : x.sup);
        const double eps = g.Index(2) ? g.Value() : 1e-6;
                EXPECT_AGREE(Inter(x, y), ref::Inter(R(x), R(y)), "Inter " << Args({x, y, s}) << v << " " << eps);
        EXPECT_AGREE(Union(x, y), ref::Union(R(x), R(y)), "Union " << Args({x, y, s}) << v << " " << eps);
        EXPECT_AGREE(Inflate(x, eps), ref::Inflate(R(x), eps), "Inflate " << Args({x, y, s}) << v << " " << eps);
        EXPECT_AGREE(Sign(x), ref::Sign(R(x)), "Sign " << Args({x, y, s}) << v << " " << eps);
        EXPECT_AGREE(SignSelect(s, x, y), ref::SignSelect(R(s), R(x), R(y)), "SignSelect " << Args({x, y, s}) << v << " " << eps);
        ASSERT_EQ(In(v, x), ref::In(v, R(x))) << Args({x}) << v;
        ASSERT_TRUE(SameBits(Width(x), ref::Width(R(x)))) << Args({x}) << v;
        ASSERT_TRUE(SameBits(Center(x), ref::Center(R(x)))) << Args({x}) << v;
    }
}

// Angles: mostly within a few periods, where the reduction and the extremum tests matter.
interval Angle(RandomOperands& g) {
    if (g.Index(4) == 0) return g.Interval();
    // 20 is a little over three periods, so the reduction sees period counts of both signs.
    const double a = g.Uniform(-20, 20);
    // Some angles are points, which Sin evaluates without reduction. Otherwise the product of two
    // uniform draws favours narrow widths, say 0.5 * 4 = 2, while its limit of 7 lies past 2pi, so
    // an interval can also cover a full period.
    const double w = g.Index(8) == 0 ? 0.0 : g.Uniform(0, 1) * g.Uniform(0, 7);
    return interval(a, a + w);
}

TEST(IdentityWithReference, SineAndCosine) {
    RandomOperands g(4);
    for (int i = 0; i < kRounds; ++i) {
        const interval x = Angle(g);
        EXPECT_AGREE(Sin(x), ref::Sin(R(x)), "Sin " << Show(x));
        EXPECT_AGREE(Cos(x), ref::Cos(R(x)), "Cos " << Show(x));
    }
}

// Runs projection f on copies of the operands and ref::f on reference copies; every operand
// must come out the same.
template <std::size_t N, class F, class G>
::testing::AssertionResult SameProjection(F f, G rf, const interval (&in)[N], const char* name) {
    // f and rf each get a pointer to their own N copies, so one helper serves projections with two
    // operands and with three, and in stays intact for the next call and the message.
    interval got[N];
    ref::interval want[N];
    for (std::size_t k = 0; k < N; ++k) {
        got[k] = in[k];
        want[k] = R(in[k]);
    }
    f(got);
    rf(want);
    for (std::size_t k = 0; k < N; ++k) {
        // The message lists the operands as they were before the call, since the narrowed ones
        // would not be enough to repeat the case.
        if (!Same(got[k], FromRef(want[k]))) {
            std::string ops;
            for (const interval& x : in) ops += Show(x) + " ";
            return ::testing::AssertionFailure()
                   << name << " on " << ops << "operand " << k << ": " << Same(got[k], FromRef(want[k])).message();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(IdentityWithReference, SineProjections) {
    RandomOperands g(5);
    for (int i = 0; i < kRounds; ++i) {
        const int dir = g.Dir();
        interval y;
        // Case 1 starts between -1.3 and 1.3 and is at most 0.8 wide, so y can stick out of [-1,
        // 1] or miss it, as [1.1, 1.5] does. The default case is at most 0.1 wide and starts
        // within [-1, 1], which leaves narrow bands of angles for the backward step to find.
        switch (g.Index(4)) {
            case 0: y = g.Interval(); break;
            case 1: {
                const double a = g.Uniform(-1.3, 1.3);
                y = interval(a, a + g.Uniform(0, 0.8));
                break;
            }
            default: {
                const double a = g.Uniform(-1, 1);
                y = interval(a, a + g.Uniform(0, 0.1));
            }
        }
        const interval in[] = {y, Angle(g)};
        ASSERT_TRUE(SameProjection(
            [dir](interval* v) { Csin(v[0], v[1], dir); }, [dir](ref::interval* v) { ref::Csin(v[0], v[1], dir); },
            in, "Csin"));
        ASSERT_TRUE(SameProjection(
            [dir](interval* v) { Ccos(v[0], v[1], dir); }, [dir](ref::interval* v) { ref::Ccos(v[0], v[1], dir); },
            in, "Ccos"));
    }
}

TEST(IdentityWithReference, ArithmeticProjections) {
    RandomOperands g(6);
    for (int i = 0; i < kRounds; ++i) {
        const int dir = g.Dir();
        const interval x = g.Interval();
        const interval y = g.Index(2) ? g.Interval() : g.Related(x);
        const interval z = g.Index(3) ? g.Interval() : g.Related(y);
        const double p = g.Value();
        // The order z, x, y has to match v[0], v[1], v[2] in the lambdas. Cscale below takes only
        // z and x, with p captured by value.
        const interval in3[] = {z, x, y};
        ASSERT_TRUE(SameProjection(
            [dir](interval* v) { Cadd(v[0], v[1], v[2], dir); },
            [dir](ref::interval* v) { ref::Cadd(v[0], v[1], v[2], dir); }, in3, "Cadd"));
        ASSERT_TRUE(SameProjection(
            [dir](interval* v) { Csub(v[0], v[1], v[2], dir); },
            [dir](ref::interval* v) { ref::Csub(v[0], v[1], v[2], dir); }, in3, "Csub"));
        ASSERT_TRUE(SameProjection(
            [dir](interval* v) { Cmul(v[0], v[1], v[2], dir); },
            [dir](ref::interval* v) { ref::Cmul(v[0], v[1], v[2], dir); }, in3, "Cmul"));
        const interval in2[] = {z, x};
        ASSERT_TRUE(SameProjection(
            [dir, p](interval* v) { Cscale(v[0], p, v[1], dir); },
            [dir, p](ref::interval* v) { ref::Cscale(v[0], p, v[1], dir); }, in2, "Cscale"));
    }
}

// The product projection where the contractor uses it: z away from 0, so the factors are
// split by sign, with parts that are empty, single points at 0 or half-lines.
TEST(IdentityWithReference, ProductProjectionSplitBySign) {
    RandomOperands g(7);
    // The shapes decide what the split by sign produces: [0, 2] has nothing below 0, [-2, 0]
    // nothing above it, [-2, 1] has two real parts, and a point falls on one side.
    auto signed_interval = [&g]() {
        switch (g.Index(6)) {
            case 0: return interval(0, g.Uniform(0, 3));
            case 1: return interval(-g.Uniform(0, 3), 0);
            case 2: return interval(-g.Uniform(0, 3), g.Uniform(0, 3));
            case 3: return interval(g.Uniform(-3, 3));
            case 4: return g.Interval();
            default: {
                const double a = g.Uniform(-3, 3);
                return interval(a, a + g.Uniform(0, 3));
            }
        }
    };
    for (int i = 0; i < kRounds; ++i) {
        // The magnitude starts at 1e-7, below the 1e-6 margin that Cmul applies around 0, so z can
        // fall on either side of that limit.
        const double z0 = g.Index(2) ? g.Uniform(1e-7, 4) : -g.Uniform(1e-7, 4);
        // The width is added away from 0: from z0 = -1 a width of 0.5 gives -1 and -1.5, which the
        // constructor orders as [-1.5, -1]. Added upwards, it could carry a negative z across 0.
        const interval in[] = {interval(z0, z0 + g.Uniform(0, 2) * (z0 > 0 ? 1 : -1)), signed_interval(),
                               signed_interval()};
        ASSERT_TRUE(SameProjection(
            [](interval* v) { Cmul(v[0], v[1], v[2], -1); },
            [](ref::interval* v) { ref::Cmul(v[0], v[1], v[2], -1); }, in, "Cmul backward"));
    }
}

}  // namespace
