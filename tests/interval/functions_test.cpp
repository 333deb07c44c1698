/*
 * Checks the sine and cosine of intervals, and the projections that narrow the operands of
 * relations such as y = sin x and z = x + y. Cases sit in const tables; a test copies a row's
 * operands, lets the function change the copies in place, and compares each with its wanted value,
 * even those that should not move. Direction 1 narrows the result from the arguments, and -1
 * narrows the arguments from the result. One list of extreme bounds also goes through the
 * trigonometric functions, where only general properties are asserted.
 */
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "interval/functions.h"
#include "tests/interval/ExpectSame.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
// Objects at namespace scope are initialised in the order a file defines them, so NaN and Empty
// have to stay above the tables that copy them.
const double NaN = std::nan("");
const interval Empty{};

struct UnaryCase { const char* name; interval x, want; };

// Exact results of the algorithm: plain sin at reduced bounds, no outward rounding.
const UnaryCase kSin[] = {
    {"[0, 3]: maximum inside",       {0, 3},        {0, 1}},
    // Reduced to [2pi - 1, 2pi + 1], so the two sines differ in the last bit.
    {"[-1, 1]",                      {-1, 1},       Raw(-0.8414709848078966, 0.8414709848078964)},
    // A point is not reduced: sin(-1) itself, not the sine of 2pi - 1 as above.
    {"point 1",                      interval(1.0), Raw(0.8414709848078965, 0.8414709848078965)},
    {"point -1",                     interval(-1.0), Raw(-0.8414709848078965, -0.8414709848078965)},
    {"[0, 7]: wider than 2pi",       {0, 7},        {-1, 1}},
    {"[0, 2pi]: not wider than 2pi", {0, TwoPi},    {-1, 1}},
    // TwoPi is not below TwoPi: reduced by one period to [0, 0.1 - rounding].
    {"[2pi, 2pi + 0.1]",             {TwoPi, TwoPi + 0.1}, Raw(0, 0.0998334166468278)},
    {"[-2pi - 0.1, -2pi]",           {-TwoPi - 0.1, -TwoPi}, Raw(-0.09983341664682804, -2.4492935982947064e-16)},
    {"[3, 4]: no extremum",          {3, 4},        Raw(-0.7568024953079282, 0.1411200080598672)},
    {"[4, 5]: minimum at 3pi/2",     {4, 5},        Raw(-1, -0.7568024953079282)},
    {"[5, 9]: maximum at 5pi/2",     {5, 9},        Raw(-0.9589242746631385, 1)},
    {"[6, 11.5]: minimum at 7pi/2",  {6, 11.5},     {-1, 1}},
    // floor(1e12 / 2pi) does not fit 32 bits: k is INT_MIN, and the bounds move by it.
    {"[1e12, 1e12 + 1]",             {1e12, 1e12 + 1}, Raw(-0.6112753475445262, 0.33568180339699755)},
    {"[-1e12 - 1, -1e12]",           {-1e12 - 1, -1e12}, Raw(-0.3357690333085109, 0.6112020558988136)},
    {"whole line",                   {-Inf, Inf},   {-1, 1}},
    {"empty",                        Empty,         Empty},
};
// [4, 5] holds 3pi/2, about 4.712, so its lower bound is -1, and the upper one is the larger of
// sin 4 = -0.757 and sin 5 = -0.959. [6, 11.5] holds both 5pi/2, about 7.854, and 7pi/2, about
// 10.996, so it gives [-1, 1] although it is narrower than a period.
TEST(Sin, Table) {
    for (const auto& c : kSin) {
        SCOPED_TRACE(c.name);
        ExpectSame(Sin(c.x), c.want);
    }
}

// Cosine is the sine moved by HalfPi: [-1, 1] becomes about [0.571, 2.571], which holds pi/2, so
// the upper bound is 1 and the lower one is the sine at an end, 0.5403.
const UnaryCase kCos[] = {
    {"point 0 is sin(HalfPi)", interval(0.0), {1, 1}},
    {"point Pi",               interval(Pi),  {-1, -1}},
    {"[-1, 1]",                {-1, 1},       Raw(0.5403023058681397, 1)},
    {"[0, Pi]",                {0, Pi},       {-1, 1}},
    {"empty",                  Empty,         Empty},
};
TEST(Cos, Table) {
    for (const auto& c : kCos) {
        SCOPED_TRACE(c.name);
        ExpectSame(Cos(c.x), c.want);
    }
}

// Bounds whose period count does not fit 32 bits, infinities and NaN: the result is an
// interval or the empty value, never undefined behaviour (the sanitizer build checks).
const interval kExtreme[] = {
    {1e12, 1e12 + 1}, {-1e12, 0}, {1e300, 1e300}, {1e300, 2e300}, {-1e300, 1e300},
    {-1e300, -1e300 + 1e285}, {0, Inf}, {-Inf, 0}, {-Inf, Inf}, interval(Inf), interval(-Inf),
    interval(NaN), Raw(NaN, 1), Raw(0, NaN), Raw(NaN, Inf),
};

::testing::AssertionResult WellFormed(const interval& r) {
    if (r.empty) return Same(r, Empty);
    // With a NaN bound this comparison is false, so NaN passes and only a real inversion is
    // reported.
    if (r.inf > r.sup) return ::testing::AssertionFailure() << "inverted " << Show(r);
    return ::testing::AssertionSuccess();
}

TEST(Sin, ExtremeBoundsGiveAnInterval) {
    for (const auto& x : kExtreme) {
        SCOPED_TRACE(Show(x));
        const interval r = Sin(x);
        EXPECT_TRUE(WellFormed(r));
        // A NaN bound passes, as both comparisons are then false. The empty value would not: its
        // bounds are -999, so Sin has to return a non-empty interval for every row of kExtreme.
        EXPECT_FALSE(r.inf < -1 || r.sup > 1) << Show(r);
        EXPECT_TRUE(WellFormed(Cos(x)));
    }
}

// Forward, y is intersected with Sin(x) and x stays. Sin([3, 4]) is about [-0.757, 0.141], wholly
// below [0.5, 2], so y2 ends empty while x2 keeps its bounds.
TEST(Csin, Forward) {
    interval y(-2, 2), x(0, 3);
    Csin(y, x, 1);
    ExpectSame(y, interval(0, 1));
    ExpectSame(x, interval(0, 3));
    interval y2(0.5, 2), x2(3, 4);
    Csin(y2, x2, 1);
    ExpectSame(y2, Empty);
    ExpectSame(x2, interval(3, 4));
}

struct PairCase { const char* name; interval y, x, want_y, want_x; };

// In the first row the target is widened down to 0.49999, whose arcsine is 0.5235872, and the
// mirrored solution is pi - 0.5235872 = 2.6180054. Moved by -6pi, the same pair gives the negative
// periods row. An end of x whose sine falls in the widened target stays: 0.499995 misses y by
// 5e-6, which the 1e-5 covers. The backward direction may change y too, by cutting it to [-1, 1].
const PairCase kCsinBackward[] = {
    // [pi/6, 5pi/6], widened through the 1e-5 widening of the target.
    {"y [0.5, 1], x [0, 3]",         {0.5, 1},  {0, 3},   {0.5, 1},  Raw(0.5235872286314046, 2.6180054249583886)},
    {"no point of x maps into y",    {-0.5, 0.5}, {10, 12}, {-0.5, 0.5}, Empty},
    {"y misses [-1, 1]",             {2, 3},    {0, 3},   Empty,     Empty},
    {"y clipped to [-1, 1]",         {-2, 0.5}, {0, 3},   {-1, 0.5}, {0, 3}},
    {"both ends map into y",         {0, 1},    {0.1, 3}, {0, 1},    {0.1, 3}},
    {"end within the tolerances",    {0.5, 1},  {std::asin(0.499995), 2.5}, {0.5, 1}, {std::asin(0.499995), 2.5}},
    {"only the upper end moves",     {0.5, 1},  {2.618, 3}, {0.5, 1}, Raw(2.618, 2.6180054249583886)},
    {"rising past y.sup",            {-0.5, 0.5}, {0, 1}, {-0.5, 0.5}, Raw(0, 0.5236103226421731)},
    {"falling from above y",         {-0.5, 0.5}, {2, 4}, {-0.5, 0.5}, Raw(2.61798233094762, 3.6652029762319662)},
    // The first solution is x.sup itself: x shrinks to that point, it does not empty.
    {"first solution at x.sup",      {0.5, 1},  {0, 0.5235872286314046}, {0.5, 1}, interval(0.5235872286314046)},
    {"negative periods",             {0.5, 1},  {-20, -15}, {0.5, 1}, Raw(-18.325968692907352, -16.23155049658037)},
    {"lower part of the circle",     {-1, -0.9}, {0, 10}, {-1, -0.9}, Raw(4.2613392275583655, 5.163438733211014)},
    {"empty x stays empty",          {0, 1},    Empty,    {0, 1},    Empty},
    {"empty y",                      Empty,     {0, 3},   Empty,     Empty},
};
TEST(Csin, Backward) {
    for (const auto& c : kCsinBackward) {
        SCOPED_TRACE(c.name);
        interval y = c.y, x = c.x;
        Csin(y, x, -1);
        ExpectSame(y, c.want_y);
        ExpectSame(x, c.want_x);
    }
}

TEST(Ccos, Forward) {
    interval y(-2, 2), x(0.0);
    Ccos(y, x, 1);
    ExpectSame(y, interval(1.0));
    ExpectSame(x, interval(0.0));
}

// In the second row the solutions run from about 2.0943836 to 4.19, past the end of x, so the
// upper bound 4 stays and only the lower one moves.
const PairCase kCcosBackward[] = {
    // |x| <= pi/3, slightly widened.
    {"y [0.5, 1], x [-2, 2]",  {0.5, 1},   {-2, 2}, {0.5, 1},   Raw(-1.047209098163492, 1.047209098163492)},
    {"y [-1, -0.5], x [0, 4]", {-1, -0.5}, {0, 4},  {-1, -0.5}, Raw(2.094383555426301, 4)},
    {"y misses [-1, 1]",       {2, 3},     {0, 1},  Empty,      Empty},
};
TEST(Ccos, Backward) {
    for (const auto& c : kCcosBackward) {
        SCOPED_TRACE(c.name);
        interval y = c.y, x = c.x;
        Ccos(y, x, -1);
        ExpectSame(y, c.want_y);
        ExpectSame(x, c.want_x);
    }
}

TEST(Csin, ExtremeBoundsEndWithAnInterval) {
    // These targets already lie inside [-1, 1], so the backward step has nothing to cut from y and
    // the loop can demand y0 back.
    const interval targets[] = {{0.5, 1}, {-0.2, 0.3}, {-1, 1}};
    for (const auto& y0 : targets) {
        for (const auto& x0 : kExtreme) {
            SCOPED_TRACE(Show(y0) + " " + Show(x0));
            interval y = y0, x = x0;
            Csin(y, x, -1);
            ExpectSame(y, y0);
            EXPECT_TRUE(WellFormed(x));
            // Only ever narrowed (NaN bounds compare false and are left out of this).
            if (!x.empty) {
                EXPECT_FALSE(x.inf < x0.inf || x.sup > x0.sup) << Show(x);
            }
            // Fresh copies, because y and x now hold what Csin left in them.
            interval yc = y0, xc = x0;
            Ccos(yc, xc, -1);
            EXPECT_TRUE(WellFormed(xc));
        }
    }
}

struct TripleCase { const char* name; int dir; interval z, x, y, want_z, want_x, want_y; };

// begin and end bound a half-open range of rows. Comparing all three operands also catches a
// projection that writes to one it should only read.
void RunTriples(const TripleCase* begin, const TripleCase* end,
                void (*op)(interval&, interval&, interval&, int)) {
    for (const TripleCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        interval z = c->z, x = c->x, y = c->y;
        op(z, x, y, c->dir);
        ExpectSame(z, c->want_z);
        ExpectSame(x, c->want_x);
        ExpectSame(y, c->want_y);
    }
}

// Backward, x is cut to z - y, then y to z - x with the new x. With z = 10, x = [0, 20] and y =
// [0, 4], x becomes [6, 10], and z - x = [0, 4] leaves y whole.
const TripleCase kCadd[] = {
    {"forward",                    1, {0, 10}, {1, 2},  {3, 4},  {4, 6},  {1, 2},  {3, 4}},
    {"forward, disjoint",          1, {0, 1},  {1, 2},  {3, 4},  Empty,   {1, 2},  {3, 4}},
    {"backward",                  -1, {0, 1},  {0, 5},  {0, 5},  {0, 1},  {0, 1},  {0, 1}},
    {"backward, x then y",        -1, {10, 10}, {0, 20}, {0, 4}, {10, 10}, {6, 10}, {0, 4}},
    // y is narrowed by z - x with the x just emptied.
    {"backward, x emptied",       -1, {0, 1},  {5, 6},  {0, 1},  {0, 1},  Empty,   Empty},
};
TEST(Cadd, Table) { RunTriples(std::begin(kCadd), std::end(kCadd), Cadd); }

// Backward, x is cut to z + y and then y to x - z. In the second row z + y = [1, 12] gives x = [1,
// 10], and x - z = [-1, 9] gives y = [0, 9].
const TripleCase kCsub[] = {
    {"forward",                    1, {-10, 10}, {1, 2}, {3, 4},  {-3, -1}, {1, 2},  {3, 4}},
    {"backward",                  -1, {1, 2},  {0, 10}, {0, 10},  {1, 2},  {1, 10}, {0, 9}},
    {"backward, x emptied",       -1, {1, 2},  {20, 30}, {0, 1},  {1, 2},  Empty,   Empty},
};
TEST(Csub, Table) { RunTriples(std::begin(kCsub), std::end(kCsub), Csub); }

struct ScaleCase { const char* name; int dir; interval y; double p; interval x, want_y, want_x; };
// Backward divides y by p: [-4, 2] / -2 is [-1, 2]. Forward with p = 0 gives the point 0, which
// misses [1, 2] and empties y.
const ScaleCase kCscale[] = {
    {"forward",                  1, {-10, 10}, -2, {1, 3},   {-6, -2}, {1, 3}},
    {"forward, p = 0",           1, {1, 2},    0,  {3, 4},   Empty,    {3, 4}},
    {"backward",                -1, {2, 4},    2,  {0, 10},  {2, 4},   {1, 2}},
    {"backward, p < 0",         -1, {-4, 2},   -2, {-10, 10}, {-4, 2}, {-1, 2}},
    // y / [0, 0] is the whole line.
    {"backward, p = 0",         -1, {1, 2},    0,  {1, 2},   {1, 2},   {1, 2}},
    {"backward, p = 0, y empty", -1, Empty,    0,  {1, 2},   Empty,    Empty},
};
// Cscale takes a double as its second argument, so it does not fit the function pointer of
// RunTriples and needs its own loop.
TEST(Cscale, Table) {
    for (const auto& c : kCscale) {
        SCOPED_TRACE(c.name);
        interval y = c.y, x = c.x;
        Cscale(y, c.p, x, c.dir);
        ExpectSame(y, c.want_y);
        ExpectSame(x, c.want_x);
    }
}

// When z keeps clear of 0, x and y are split by sign, and only sign pairs whose products can reach
// z survive. For z = [4, 5], x = [-3, 1], y = [-2, 3] the positive parts reach only 1 * 3 = 3 and
// drop out. The negative parts reach 6, so x is at most 4 / -2 = -2 and y at most 4 / -3, giving
// [-3, -2] and [-2, -4/3].
const TripleCase kCmul[] = {
    {"forward",                    1, {0, 10},  {1, 2},   {3, 4},   {3, 8},  {1, 2},  {3, 4}},
    {"forward, disjoint",          1, {10, 20}, {1, 2},   {3, 4},   Empty,   {1, 2},  {3, 4}},
    {"same sign, x split",        -1, {1, 2},   {-3, 4},  {0.5, 3}, {1, 2},  {1.0 / 3, 4},  {0.5, 3}},
    {"opposite signs, x split",   -1, {-2, -1}, {-3, 4},  {0.5, 3}, {-2, -1}, {-3, -1.0 / 3}, {0.5, 3}},
    {"same sign, both negative",  -1, {4, 5},   {-3, 1},  {-2, 3},  {4, 5},  {-3, -2}, {-2, -4.0 / 3}},
    {"opposite signs, pair emptied", -1, {-5, -4}, {-3, 1}, {-2, 3}, {-5, -4}, {-3, -4.0 / 3}, {4.0 / 3, 3}},
    {"0 in z: quotients only",    -1, {-1, 2},  {-3, 4},  {0.5, 3}, {-1, 2}, {-2, 4},  {0.5, 3}},
    // 0 is within 1e-6 of z: no split, and both quotients are the whole line.
    {"z within 1e-6 of 0",        -1, {1e-7, 1}, {-3, 1e-8}, {-1, 3}, {1e-7, 1}, {-3, 1e-8}, {-1, 3}},
    {"z just beyond 1e-6 of 0",   -1, {1.1e-6, 1}, {-3, 1e-8}, {-1, 3}, {1.1e-6, 1}, {-3, -1.1e-6}, Raw(-1, -3.6666666666666667e-07)},
    {"z empty",                   -1, Empty,    {-3, 4},  {0.5, 3}, Empty,   Empty,   Empty},
    {"x empty",                   -1, {1, 2},   Empty,    {0.5, 3}, {1, 2},  Empty,   Empty},
    {"y empty",                   -1, {1, 2},   {-3, 4},  Empty,    {1, 2},  Empty,   Empty},
    {"no solution",               -1, {4, 5},   {-1, 1},  {-1, 1},  {4, 5},  Empty,   Empty},
    // The largest product of a sign pair equals z.inf (or z.sup): the pair is kept.
    {"pair product touches z.inf", -1, {4, 5},  {-3, 2},  {-2, 2},  {4, 5},  {-3, 2},  {-2, 2}},
    {"pair product touches z.sup", -1, {-5, -4}, {-3, 2}, {-2, 2},  {-5, -4}, {-3, 2}, {-2, 2}},
    // x is narrowed first and y from the new x; the other order differs in the last bit of x.
    {"quotient order",            -1, {-1, -1}, {2, 3.2234081919839834}, {-4, 2}, {-1, -1},
                                      {2, 3.2234081919839834}, Raw(-0.5, -0.31023064422520674)},
};
TEST(Cmul, Table) { RunTriples(std::begin(kCmul), std::end(kCmul), Cmul); }

// Any direction other than +1 and -1 leaves every argument as it was. The arguments are
// chosen so that both real directions would change something.
TEST(Projections, OtherDirectionsDoNothing) {
    using Step = std::function<void(interval&, interval&, interval&, int)>;
    struct Op { const char* name; Step run; interval z, x, y; };
    // Cadd, for example, changes z to [4, 6] forward and x to [3, 5] backward. Csin changes z both
    // times: to [0, 1] forward, and by the cut to [-1, 1] backward.
    const Op ops[] = {
        {"Csin",   [](interval& z, interval& x, interval&, int d) { Csin(z, x, d); },      {-2, 2}, {0, 3}, {}},
        {"Ccos",   [](interval& z, interval& x, interval&, int d) { Ccos(z, x, d); },      {-2, 2}, {0, 3}, {}},
        {"Cadd",   [](interval& z, interval& x, interval& y, int d) { Cadd(z, x, y, d); }, {4, 20}, {0, 5}, {0, 1}},
        {"Csub",   [](interval& z, interval& x, interval& y, int d) { Csub(z, x, y, d); }, {4, 20}, {0, 5}, {0, 1}},
        {"Cscale", [](interval& z, interval& x, interval&, int d) { Cscale(z, 3, x, d); }, {4, 20}, {0, 5}, {}},
        {"Cmul",   [](interval& z, interval& x, interval& y, int d) { Cmul(z, x, y, d); }, {4, 20}, {0, 5}, {0, 1}},
    };
    for (const auto& op : ops) {
        for (int dir : {1, -1, 0, 2, -2}) {
            SCOPED_TRACE(std::string(op.name) + " dir " + std::to_string(dir));
            interval z = op.z, x = op.x, y = op.y;
            op.run(z, x, y, dir);
            const bool unchanged = Same(z, op.z) && Same(x, op.x) && Same(y, op.y);
            // The equality works both ways: 0, 2 and -2 must leave all three operands as they
            // were, and 1 and -1 must change at least one.
            EXPECT_EQ(unchanged, dir != 1 && dir != -1) << Show(z) << " " << Show(x) << " " << Show(y);
        }
    }
}

}  // namespace
