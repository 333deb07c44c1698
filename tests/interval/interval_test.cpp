/*
 * Pins down the interval type and its basic operations: construction, arithmetic, set operations,
 * and queries on width, centre, membership and sign. Tables hold hand-picked edge cases, and a
 * loop applies the operation to each row, often with the operands swapped as well. Randomised
 * tests compare products and quotients with the four endpoint results, and Inter and Union with
 * membership on a grid. Emptiness is a flag beside the bounds, so two empty values with different
 * bounds show which operations reset the bounds and which carry them along.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "interval/interval.h"
#include "tests/interval/ExpectSame.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
const interval Empty{};
// Empty, but with the bounds Inflate leaves on an empty operand.
const interval ShiftedEmpty = Raw(-999.5, -998.5, true);
const interval Whole{-Inf, Inf};

TEST(Interval, DefaultIsTheEmptyValue) {
    ExpectSame(interval(), Raw(-999, -999, true));
    // Equal bounds of -999 would subtract to 0, the width of a point, so Width has to look at the
    // flag; -1 is a width that no ordered interval has.
    EXPECT_EQ(Width(interval()), -1);
    EXPECT_EQ(Center(interval()), Inf);
}

struct CtorCase { const char* name; double a, b; interval want; };
// The constructor keeps [a, b] only when a < b and otherwise stores [b, a]. Comparisons with NaN
// are false, so a NaN operand also takes the second path.
const CtorCase kCtor[] = {
    {"ordered",        1,    3,    Raw(1, 3)},
    {"reversed",       3,    1,    Raw(1, 3)},
    {"point",          2,    2,    Raw(2, 2)},
    {"infinite",       Inf,  -Inf, Raw(-Inf, Inf)},
    // a >= b keeps [b, a]: -0 and +0 compare equal, so they come out swapped.
    {"zeros -0, +0",   -0.0, 0.0,  Raw(0.0, -0.0)},
    {"zeros +0, -0",   0.0,  -0.0, Raw(-0.0, 0.0)},
};
TEST(Interval, OrderingConstructor) {
    for (const auto& c : kCtor) {
        SCOPED_TRACE(c.name);
        ExpectSame(interval(c.a, c.b), c.want);
    }
    ExpectSame(interval(2.5), Raw(2.5, 2.5));
}

// The derived constants are the start-up products of HalfPi; they must be the doubles below.
struct ConstCase { const char* name; double got, want; };
const ConstCase kConst[] = {
    {"Pi",          Pi,          3.141592653589793},
    {"HalfPi",      HalfPi,      1.5707963267948966},
    {"ThreeHalfPi", ThreeHalfPi, 4.71238898038469},
    {"FiveHalfPi",  FiveHalfPi,  7.853981633974483},
    {"SevenHalfPi", SevenHalfPi, 10.995574287564276},
    {"TwoPi",       TwoPi,       6.283185307179586},
};
// SameBits tells representations apart where == does not, and matches where == cannot.
TEST(Interval, SameBitsComparesRepresentations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        interval x, y;
        bool same;
    };
    // The zero and NaN rows are where == would answer the other way: 0.0 == -0.0 is true, and a
    // NaN never equals itself. The flag row has equal bounds, so only the third field can tell its
    // operands apart.
    const Case cases[] = {
        {"equal", interval(1, 2), interval(1, 2), true},
        {"zeros of either sign", Raw(0.0, 1, false), Raw(-0.0, 1, false), false},
        {"a NaN bound", Raw(nan, 1, false), Raw(nan, 1, false), true},
        {"the empty flag", Raw(1, 2, false), Raw(1, 2, true), false},
        {"the upper bound", interval(1, 2), interval(1, std::nextafter(2.0, 3.0)), false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameBits(c.x, c.y), c.same) << c.name;
}

TEST(Interval, AngleConstants) {
    // Multiplying by 4 only raises the binary exponent, so no rounding occurs and == is exact
    // here.
    static_assert(TwoPi == 4 * HalfPi);  // usable before any code runs
    for (const auto& c : kConst) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameBits(c.got, c.want));
    }
}

struct Int32Case { const char* name; double v; std::int32_t want; };
// A plain cast of an out-of-range double is undefined in C++, so ToInt32 must give a fixed answer,
// the smallest int32. 2147483648 is 2^31, one above the largest value, and already gets it.
// -2147483648 is in range and gives the same result, so that result alone does not prove an
// overflow.
const Int32Case kInt32[] = {
    {"zero",          0,              0},
    {"negative",      -7,             -7},
    {"largest",       2147483647.0,   2147483647},
    {"smallest",      -2147483648.0,  std::numeric_limits<std::int32_t>::min()},
    {"just above",    2147483648.0,   std::numeric_limits<std::int32_t>::min()},
    {"just below",    -2147483649.0,  std::numeric_limits<std::int32_t>::min()},
    {"1e12",          1e12,           std::numeric_limits<std::int32_t>::min()},
    {"-1e300",        -1e300,         std::numeric_limits<std::int32_t>::min()},
    {"+infinity",     Inf,            std::numeric_limits<std::int32_t>::min()},
    {"-infinity",     -Inf,           std::numeric_limits<std::int32_t>::min()},
    {"NaN",           std::nan(""),   std::numeric_limits<std::int32_t>::min()},
};
TEST(Interval, ToInt32GivesIntegerIndefiniteOutOfRange) {
    for (const auto& c : kInt32) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToInt32(c.v), c.want);
    }
}

struct BinaryCase { const char* name; interval x, y, want; };

const BinaryCase kAdd[] = {
    {"plain",        {1, 2},  {10, 20}, {11, 22}},
    {"empty right",  {1, 2},  Empty,    Empty},
    {"empty left",   Empty,   {1, 2},   Empty},
    {"shifted empty", ShiftedEmpty, {1, 2}, Empty},
    {"infinities",   {-Inf, 0}, {0, Inf}, Raw(-Inf, Inf)},
};
TEST(Interval, Add) {
    for (const auto& c : kAdd) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.x + c.y, c.want);
        ExpectSame(c.y + c.x, c.want);
    }
}

// [1, 2] - [1, 2] is [1 - 2, 2 - 1] = [-1, 1], not 0, because the operands count as independent
// values. The infinite row forms 0 - Inf and Inf - 0, and so never the NaN of Inf - Inf.
const BinaryCase kSub[] = {
    {"plain",        {1, 2},  {0, 1},   {0, 2}},
    {"same",         {1, 2},  {1, 2},   {-1, 1}},
    {"empty right",  {1, 2},  Empty,    Empty},
    {"empty left",   Empty,   {1, 2},   Empty},
    {"inf - inf",    {0, Inf}, {0, Inf}, Raw(-Inf, Inf)},
};
TEST(Interval, Subtract) {
    for (const auto& c : kSub) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.x - c.y, c.want);
        ExpectSame(c.x + (-c.y), c.want);  // x - y is x + (-y), to the bit
    }
}

TEST(Interval, Negate) {
    ExpectSame(-interval(1, 3), Raw(-3, -1));
    // The bounds swap and change sign, so the lower bound 0 turns into an upper bound of -0.
    ExpectSame(-interval(0, 1), Raw(-1, -0.0));
    ExpectSame(-Empty, Empty);
    // Negation resets the bounds of an empty operand instead of turning -999.5 into 999.5.
    ExpectSame(-ShiftedEmpty, Empty);
}

struct ScaleCase { const char* name; double p; interval x, want; };
const ScaleCase kScale[] = {
    {"positive",        2,    {1, 3},  {2, 6}},
    {"negative swaps",  -2,   {1, 3},  {-6, -2}},
    {"zero",            0,    {1, 3},  Raw(0, 0)},
    // 0 * -1 is -0 and 0 * 3 is +0; the ordering constructor keeps them as [+0, -0].
    {"zero, straddling", 0,   {-1, 3}, Raw(0.0, -0.0)},
    {"empty",           2,    Empty,   Empty},
    // 0 * inf is NaN, and a NaN second value lands in inf: NaN < b is false.
    {"0 * infinity",    0,    {1, Inf}, Raw(std::nan(""), 0)},
};
TEST(Interval, ScaleByReal) {
    for (const auto& c : kScale) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.p * c.x, c.want);
    }
}

// One row per cell of the sign table, and the edges where the class decides the bits.
const BinaryCase kMul[] = {
    {"+ +",                 {1, 2},   {3, 4},   {3, 8}},
    {"+ -",                 {1, 2},   {-4, -3}, {-8, -3}},
    {"+ straddles",         {1, 2},   {-3, 4},  {-6, 8}},
    {"- +",                 {-2, -1}, {3, 4},   {-8, -3}},
    {"- -",                 {-2, -1}, {-4, -3}, {3, 8}},
    {"- straddles",         {-2, -1}, {-3, 4},  {-8, 6}},
    {"straddles +",         {-1, 2},  {3, 4},   {-4, 8}},
    {"straddles -",         {-1, 2},  {-4, -3}, {-8, 4}},
    {"both straddle",       {-1, 2},  {-3, 4},  {-6, 8}},
    {"both straddle, min from x.sup*y.inf", {-1, 5}, {-3, 2}, {-15, 10}},
    {"both straddle, max from x.inf*y.inf", {-5, 1}, {-3, 2}, {-10, 15}},
    // [0, 0] is nonnegative: x.sup*y.inf = -0 and x.sup*y.sup = +0, ordered as [+0, -0].
    {"[0,0] times straddling", {0, 0}, {-1, 1}, Raw(0.0, -0.0)},
    // [-1, 0] is nonpositive for the product: [x.inf*y.sup, x.sup*y.inf] never forms 0*inf.
    {"[-1,0] nonpositive",  {-1, 0},  {2, Inf}, Raw(-Inf, 0)},
    {"no special 0*inf",    {0, 1},   {2, Inf}, Raw(0, Inf)},
    {"0*inf is NaN",        {0, 0},   {-Inf, Inf}, Raw(std::nan(""), std::nan(""))},
    {"empty right",         {1, 2},   Empty,    Empty},
    {"empty left",          Empty,    {-1, 1},  Empty},
};
// Where both operands straddle 0, two products compete for each bound. For [-1, 5] * [-3, 2] the
// lower bound is the smaller of -1 * 2 = -2 and 5 * -3 = -15, and the upper one the larger of -1 *
// -3 = 3 and 5 * 2 = 10, giving [-15, 10].
TEST(Interval, Multiply) {
    for (const auto& c : kMul) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.x * c.y, c.want);
        ExpectSame(c.y * c.x, c.want);
    }
}

// Finite random operands: the product is the hull of the four endpoint products. The
// grid values give zero bounds, ties and points; the wide ones give every sign class.
double RandomBound(std::mt19937_64& rng) {
    // Integers from -3 to 3 make zeros and ties common. The last case scales by 2^-60 to 2^60, so
    // magnitudes stay within 2^61 and a product of two within 2^122, far from overflow; the
    // product test therefore never meets 0 * Inf.
    std::uniform_int_distribution<int> pick(0, 2);
    switch (pick(rng)) {
        case 0: return std::uniform_int_distribution<int>(-3, 3)(rng);
        case 1: return std::uniform_real_distribution<double>(-1e3, 1e3)(rng);
        default: {
            const double m = std::uniform_real_distribution<double>(-2, 2)(rng);
            return std::ldexp(m, std::uniform_int_distribution<int>(-60, 60)(rng));
        }
    }
}

TEST(Interval, MultiplyMatchesEndpointProducts) {
    std::mt19937_64 rng(20240611);
    for (int n = 0; n < 200000; ++n) {
        const interval x(RandomBound(rng), RandomBound(rng)), y(RandomBound(rng), RandomBound(rng));
        const double p[] = {x.inf * y.inf, x.inf * y.sup, x.sup * y.inf, x.sup * y.sup};
        const interval r = x * y;
        ASSERT_FALSE(r.empty);
        // ASSERT_EQ compares values, so a bound of -0 matches an expected +0, whereas the swapped
        // product below has to match through Same.
        ASSERT_EQ(r.inf, std::min({p[0], p[1], p[2], p[3]})) << Show(x) << " * " << Show(y);
        ASSERT_EQ(r.sup, std::max({p[0], p[1], p[2], p[3]})) << Show(x) << " * " << Show(y);
        ASSERT_TRUE(Same(y * x, r)) << Show(x) << " * " << Show(y);
        // Negation moves the signed zeros between cells, so this one compares values.
        const interval m = -x * y;
        // Unary minus binds first, so m is (-x) * y. Negating one factor mirrors the product,
        // which swaps its bounds.
        ASSERT_TRUE(m.inf == -r.sup && m.sup == -r.inf) << Show(x) << " * " << Show(y);
    }
}

// A divisor that holds 0, even as one of its ends, gives the whole line for any non-empty
// numerator, while Empty / [0, 0] stays empty. With a divisor of one sign the bounds are quotients
// of ends: [1, 2] / [-4, -2] gives 2 / -2 = -1 and 1 / -4 = -0.25.
const BinaryCase kDiv[] = {
    {"+ / +",               {1, 2},   {2, 4},   {0.25, 1}},
    {"- / +",               {-2, -1}, {2, 4},   {-1, -0.25}},
    {"straddles / +",       {-1, 2},  {2, 4},   {-0.5, 1}},
    {"+ / -",               {1, 2},   {-4, -2}, {-1, -0.25}},
    {"- / -",               {-2, -1}, {-4, -2}, {0.25, 1}},
    {"straddles / -",       {-1, 2},  {-4, -2}, {-1, 0.5}},
    // [-1, 0] straddles for the quotient (x.sup < 0 fails): [x.inf/y.inf, x.sup/y.inf].
    {"[-1,0] / +",          {-1, 0},  {2, 4},   Raw(-0.5, 0)},
    {"[-1,0] / -",          {-1, 0},  {-4, -2}, Raw(-0.0, 0.5)},
    {"[0,1] / +",           {0, 1},   {2, 4},   Raw(0, 0.5)},
    {"divisor [0, 4]",      {1, 2},   {0, 4},   Whole},
    {"divisor [-1, 1]",     {1, 2},   {-1, 1},  Whole},
    {"divisor [0, 0]",      {1, 2},   {0, 0},   Whole},
    {"divisor [-4, 0]",     {-1, 2},  {-4, 0},  Whole},
    {"divisor [0,0], numerator [0,0]", {0, 0}, {0, 0}, Whole},
    {"infinite divisor",    {1, 2},   {2, Inf}, Raw(0, 1)},
    {"empty divisor",       {1, 2},   Empty,    Empty},
    {"empty numerator",     Empty,    {0, 0},   Empty},
};
TEST(Interval, Divide) {
    for (const auto& c : kDiv) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.x / c.y, c.want);
        if (c.want.empty) continue;
        // Negating an operand negates the quotient exactly: catches a one-sided branch.
        ExpectSame(c.x / -c.y, -c.want);
    }
}

TEST(Interval, DivideMatchesEndpointQuotients) {
    std::mt19937_64 rng(7);
    for (int n = 0; n < 200000; ++n) {
        const interval x(RandomBound(rng), RandomBound(rng)), y(RandomBound(rng), RandomBound(rng));
        const interval r = x / y;
        ASSERT_FALSE(r.empty);
        // Here the endpoint quotients could divide by 0, so this case is settled before q is
        // formed.
        if (y.inf <= 0 && y.sup >= 0) {
            ASSERT_TRUE(Same(r, Whole)) << Show(x) << " / " << Show(y);
            continue;
        }
        const double q[] = {x.inf / y.inf, x.inf / y.sup, x.sup / y.inf, x.sup / y.sup};
        ASSERT_EQ(r.inf, std::min({q[0], q[1], q[2], q[3]})) << Show(x) << " / " << Show(y);
        ASSERT_EQ(r.sup, std::max({q[0], q[1], q[2], q[3]})) << Show(x) << " / " << Show(y);
    }
}

TEST(Interval, WidthAndCenter) {
    EXPECT_EQ(Width(interval(1, 4)), 3);
    EXPECT_EQ(Width(interval(2)), 0);
    // The bounds of ShiftedEmpty are 1 apart, so a result of -1 can only come from the flag.
    EXPECT_EQ(Width(ShiftedEmpty), -1);
    EXPECT_EQ(Width(Whole), Inf);
    EXPECT_EQ(Center(interval(1, 4)), 2.5);
    EXPECT_EQ(Center(ShiftedEmpty), Inf);
    // (inf + sup) * 0.5: the sum overflows before the halving.
    EXPECT_EQ(Center(interval(1e308, 1.5e308)), Inf);
}

// Intervals that share one bound meet in a point, and a gap of one ulp already gives the empty
// value. The bounds of ShiftedEmpty, -999.5 and -998.5, lie inside [-1000, 0], so comparing bounds
// alone would give a non-empty result.
const BinaryCase kInter[] = {
    {"overlap",          {1, 3},   {2, 4},    {2, 3}},
    {"nested",           {1, 4},   {2, 3},    {2, 3}},
    {"equal",            {1, 4},   {1, 4},    {1, 4}},
    {"touching",         {1, 2},   {2, 3},    {2, 2}},
    {"disjoint",         {1, 2},   {2.5, 3},  Empty},
    {"point inside",     {1, 2},   interval(1.5), interval(1.5)},
    {"half-line",        {-3, 4},  {-Inf, 0}, {-3, 0}},
    {"empty",            {1, 2},   Empty,     Empty},
    {"shifted empty",    {-1000, 0}, ShiftedEmpty, Empty},
    {"one ulp apart",    {0, 1},   {std::nextafter(1.0, 2.0), 2}, Empty},
};
TEST(Interval, Inter) {
    for (const auto& c : kInter) {
        SCOPED_TRACE(c.name);
        ExpectSame(Inter(c.x, c.y), c.want);
        ExpectSame(Inter(c.y, c.x), c.want);
    }
}

// Union is the hull, so [1, 2] and [5, 6] give [1, 6] with the gap included. An empty operand must
// be left out, or its -999 would drag the lower bound down.
const BinaryCase kUnion[] = {
    {"disjoint",         {1, 2},   {5, 6},    {1, 6}},
    {"overlap",          {1, 3},   {2, 4},    {1, 4}},
    {"nested",           {1, 4},   {2, 3},    {1, 4}},
    {"empty left",       Empty,    {1, 2},    {1, 2}},
    {"empty right",      {1, 2},   Empty,     {1, 2}},
    {"both empty",       Empty,    Empty,     Empty},
};
TEST(Interval, Union) {
    for (const auto& c : kUnion) {
        SCOPED_TRACE(c.name);
        ExpectSame(Union(c.x, c.y), c.want);
        // Swapping is exact because the only row with two empty operands uses the same value
        // twice; with unlike empties the order matters, as below.
        ExpectSame(Union(c.y, c.x), c.want);
    }
    // Two empty operands give y as it is, whatever bounds it holds.
    ExpectSame(Union(Empty, ShiftedEmpty), ShiftedEmpty);
    ExpectSame(Union(ShiftedEmpty, Empty), Empty);
}

// Inter and Union against their meaning on a grid: endpoints on the grid make touching and
// nested cases common, and any non-empty intersection holds a grid point.
TEST(Interval, InterAndUnionMatchSets) {
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<int> end(-8, 8);
    // One draw in 17 is the empty value; the others have ends from -4 to 4 in steps of 0.5.
    auto draw = [&] { return end(rng) == 8 ? interval() : interval(end(rng) * 0.5, end(rng) * 0.5); };
    auto has = [](const interval& x, double t) { return !x.empty && x.inf <= t && t <= x.sup; };
    for (int n = 0; n < 20000; ++n) {
        const interval x = draw(), y = draw();
        const interval i = Inter(x, y), u = Union(x, y);
        bool any = false;
        // t runs from -5 to 5, one unit past the furthest possible bound, so a result that reaches
        // a grid step too far is noticed.
        for (int k = -10; k <= 10; ++k) {
            const double t = k * 0.5;
            ASSERT_EQ(has(i, t), has(x, t) && has(y, t)) << Show(x) << " " << Show(y) << " at " << t;
            // The union is checked one way only, since the hull also holds the points of a gap
            // between x and y.
            if (has(x, t) || has(y, t)) {
                ASSERT_TRUE(has(u, t)) << Show(x) << " " << Show(y);
            }
            any = any || has(i, t);
        }
        // Grid points are enough to decide this, because the bounds of a non-empty intersection
        // are bounds of x or y and so lie on the grid.
        ASSERT_EQ(i.empty, !any) << Show(x) << " " << Show(y);
        if (i.empty) {
            ASSERT_TRUE(Same(i, Empty));
        }
        // The hull is the smallest cover: each of its bounds belongs to x or y.
        if (!u.empty) {
            ASSERT_TRUE(has(x, u.inf) || has(y, u.inf)) << Show(x) << " " << Show(y);
            ASSERT_TRUE(has(x, u.sup) || has(y, u.sup)) << Show(x) << " " << Show(y);
        }
        ASSERT_EQ(u.empty, x.empty && y.empty);
    }
}

TEST(Interval, Inflate) {
    ExpectSame(Inflate(interval(1, 2), 0.5), Raw(0.5, 2.5));
    // A negative amount shrinks the interval; taking 0.5 from each side of [1, 2] leaves the point
    // 1.5.
    ExpectSame(Inflate(interval(1, 2), -0.5), Raw(1.5, 1.5));
    // An empty operand stays empty and keeps the shifted bounds.
    ExpectSame(Inflate(Empty, 0.5), ShiftedEmpty);
}

struct InCase { const char* name; double v; interval x; bool want; };
// In accepts v from inf - 1e-6 to sup + 1e-6, both included: 2.0000005 is 5e-7 past 2 and passes,
// 2.00001 is 1e-5 past it and fails. -999 equals the bounds of Empty and lies between those of
// ShiftedEmpty, yet the flag decides and both rows are false.
const InCase kIn[] = {
    {"inside",               1.5,             {1, 2},  true},
    {"within tolerance",     2.0000005,       {1, 2},  true},
    {"beyond tolerance",     2.00001,         {1, 2},  false},
    {"below, within",        1 - 5e-7,        {1, 2},  true},
    {"below, beyond",        1 - 2e-6,        {1, 2},  false},
    {"at sup + 1e-6",        2 + 1e-6,        {1, 2},  true},
    {"one ulp past that",    std::nextafter(2 + 1e-6, 3.0), {1, 2}, false},
    {"at inf - 1e-6",        1 - 1e-6,        {1, 2},  true},
    {"one ulp below that",   std::nextafter(1 - 1e-6, 0.0), {1, 2}, false},
    {"empty holds nothing",  -999,            Empty,   false},
    {"empty, its own bounds", -999,           ShiftedEmpty, false},
    // Both tests compare false, so NaN passes: Csin then keeps a bound whose sine is NaN.
    {"NaN",                  std::nan(""),    {1, 2},  true},
};
TEST(Interval, In) {
    for (const auto& c : kIn) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(In(c.v, c.x), c.want);
    }
}

struct UnaryCase { const char* name; interval x, want; };
// A sign is certain only if both bounds lie strictly on one side of 0, with no tolerance: 1e-300
// counts as positive. Touching 0 at one end gives [-1, 1], just as straddling does.
const UnaryCase kSign[] = {
    {"positive",        {1e-300, 5}, interval(1.0)},
    {"negative",        {-5, -1e-300}, interval(-1.0)},
    {"ends at 0",       {-3, 0},     {-1, 1}},
    {"starts at 0",     {0, 5},      {-1, 1}},
    {"zero",            {0, 0},      {-1, 1}},
    {"straddles",       {-1, 1},     {-1, 1}},
    {"empty",           ShiftedEmpty, Empty},
};
TEST(Interval, Sign) {
    for (const auto& c : kSign) {
        SCOPED_TRACE(c.name);
        ExpectSame(Sign(c.x), c.want);
    }
}

TEST(Interval, SignSelect) {
    const interval a(-7, -6), b(6, 7);
    // A negative selector picks a and a positive one picks b, while one that touches 0 gives the
    // hull of both, here [-7, 7] although neither a nor b holds 0.
    ExpectSame(SignSelect(interval(-2, -1), a, b), a);
    ExpectSame(SignSelect(interval(1, 2), a, b), b);
    ExpectSame(SignSelect(interval(0, 1), a, b), Raw(-7, 7));
    ExpectSame(SignSelect(interval(-1, 0), a, b), Raw(-7, 7));
    ExpectSame(SignSelect(Empty, a, b), Empty);
    // a and b come back as they are, empty ones included.
    ExpectSame(SignSelect(interval(-2, -1), ShiftedEmpty, b), ShiftedEmpty);
    // The hull leaves out the empty a, so b comes back alone.
    ExpectSame(SignSelect(interval(0, 1), ShiftedEmpty, b), b);
    ExpectSame(SignSelect(interval(0, 1), ShiftedEmpty, Empty), Empty);  // the hull of two empties is b
}

}  // namespace
