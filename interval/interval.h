#pragma once
// A closed interval of doubles, or the empty set. Bounds use plain double arithmetic,
// rounded to nearest; nothing rounds outward. interval{} is the empty value with bounds
// -999/-999; operations that decide "empty" return exactly it, because Cmul reads the
// stored bounds of intervals that may be empty. Invariant: a non-empty interval has
// inf <= sup (every result is built through the ordering constructor), except that NaN
// bounds, which only infinite or NaN inputs produce, compare false both ways.
//
// Everything here is inline and forced inline: the estimator spends its time in these few
// operations, and only inlined do the intervals stay in registers. Conditional selections
// are written through Min and Max, the exact semantics of the SSE2 MINSD and MAXSD
// instructions, so that they compile to those instead of branches; comparisons keep the
// strictness they are written with, so NaN and signed zeros come out as they always did.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#define TAVREL_INLINE [[gnu::always_inline]] inline

// a < b ? a : b, and a > b ? a : b: b when the two compare equal (+0 and -0) or are
// unordered (a NaN). That is what MINSD and MAXSD compute, and the compilers turn one such
// select into one instruction, but two selects on the same comparison (the ordering
// constructor) into a branch; the instructions are therefore spelled out.
TAVREL_INLINE constexpr double Min(double a, double b) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        asm("minsd %1, %0" : "+x"(a) : "x"(b));
        return a;
    }
#endif
    return a < b ? a : b;
}

TAVREL_INLINE constexpr double Max(double a, double b) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        asm("maxsd %1, %0" : "+x"(a) : "x"(b));
        return a;
    }
#endif
    return a > b ? a : b;
}

struct interval {
    double inf = -999, sup = -999;
    bool empty = true;

    constexpr interval() noexcept = default;
    constexpr explicit interval(double v) noexcept : inf(v), sup(v), empty(false) {}
    // Orders a and b: interval(3, 1) is [1, 3]. That is a < b ? [a, b] : [b, a], so equal
    // zeros come out swapped.
    TAVREL_INLINE constexpr interval(double a, double b) noexcept : inf(Min(a, b)), sup(Max(b, a)), empty(false) {}

    // Compares representations (all three fields), not sets.
    friend constexpr bool operator==(const interval&, const interval&) = default;
};
static_assert(std::is_trivially_copyable_v<interval>);

// The angle constants. The derived ones are products of HalfPi, which need not be the
// doubles nearest to those multiples of pi.
constexpr double Pi = 3.141592653589793;
constexpr double HalfPi = 1.5707963267948966;
constexpr double ThreeHalfPi = 3 * HalfPi;
constexpr double FiveHalfPi = 5 * HalfPi;
constexpr double SevenHalfPi = 7 * HalfPi;
constexpr double TwoPi = 4 * HalfPi;

// In() accepts points this close outside the interval.
constexpr double InTolerance = 1e-6;

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A double converted to a 32-bit integer the way x86's truncating conversion does it:
// a value out of range or NaN gives INT_MIN ("integer indefinite") instead of undefined
// behaviour. The argument is already integral (from floor or ceil).
TAVREL_INLINE constexpr std::int32_t ToInt32(double v) noexcept {
    if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
    return std::numeric_limits<std::int32_t>::min();
}

TAVREL_INLINE constexpr interval operator+(const interval& x, const interval& y) noexcept {
    if (x.empty | y.empty) return interval();
    return interval(x.inf + y.inf, x.sup + y.sup);
}

TAVREL_INLINE constexpr interval operator-(const interval& x) noexcept {
    if (x.empty) return interval();
    return interval(-x.sup, -x.inf);
}

TAVREL_INLINE constexpr interval operator-(const interval& x, const interval& y) noexcept {
    if (x.empty | y.empty) return interval();
    return interval(x.inf + (-y.sup), x.sup + (-y.inf));
}

TAVREL_INLINE constexpr interval operator*(double p, const interval& x) noexcept {
    if (x.empty) return interval();
    return interval(p * x.inf, p * x.sup);
}

// One multiplication per bound (two in the lower and upper bound when both straddle 0),
// picked by the sign classes of x and y; the products come together in one construction,
// which keeps the inlined code small.
TAVREL_INLINE constexpr interval operator*(const interval& x, const interval& y) noexcept {
    if (x.empty | y.empty) return interval();
    double lo, hi;
    if (x.inf >= 0) {
        if (y.inf >= 0) {  // x >= 0, y >= 0
            lo = x.inf * y.inf;
            hi = x.sup * y.sup;
        } else if (y.sup <= 0) {  // x >= 0, y <= 0
            lo = x.sup * y.inf;
            hi = x.inf * y.sup;
        } else {  // x >= 0, y straddles
            lo = x.sup * y.inf;
            hi = x.sup * y.sup;
        }
    } else if (x.sup <= 0) {
        if (y.inf >= 0) {  // x <= 0, y >= 0
            lo = x.inf * y.sup;
            hi = x.sup * y.inf;
        } else if (y.sup <= 0) {  // x <= 0, y <= 0
            lo = x.sup * y.sup;
            hi = x.inf * y.inf;
        } else {  // x <= 0, y straddles
            lo = x.inf * y.sup;
            hi = x.inf * y.inf;
        }
    } else if (y.inf >= 0) {  // x straddles, y >= 0
        lo = x.inf * y.sup;
        hi = x.sup * y.sup;
    } else if (y.sup <= 0) {  // x straddles, y <= 0
        lo = x.sup * y.inf;
        hi = x.inf * y.inf;
    } else {  // both straddle: the lesser negative product, the greater positive one
        lo = Min(x.sup * y.inf, x.inf * y.sup);
        hi = Max(x.sup * y.sup, x.inf * y.inf);
    }
    return interval(lo, hi);
}

// A divisor that holds 0 (or has a NaN bound) gives the whole line; no bound is ever
// divided by zero. By the sign of y the bounds of x are taken in order or swapped; the sign
// class of x then picks the divisors:
//   y > 0:  x >= 0 [x.inf/y.sup, x.sup/y.inf]  x < 0 [x.inf/y.inf, x.sup/y.sup]  x straddles [x.inf/y.inf, x.sup/y.inf]
//   y < 0:  x >= 0 [x.sup/y.sup, x.inf/y.inf]  x < 0 [x.sup/y.inf, x.inf/y.sup]  x straddles [x.sup/y.sup, x.inf/y.sup]
TAVREL_INLINE constexpr interval operator/(const interval& x, const interval& y) noexcept {
    if (x.empty | y.empty) return interval();
    const bool positive = y.inf > 0;
    if (!positive && !(y.sup < 0)) return interval(-Infinity, Infinity);
    const double lo_n = positive ? x.inf : x.sup, hi_n = positive ? x.sup : x.inf;
    double lo_d, hi_d;
    if (x.inf >= 0) {
        lo_d = y.sup;
        hi_d = y.inf;
    } else if (x.sup < 0) {
        lo_d = y.inf;
        hi_d = y.sup;
    } else {
        lo_d = hi_d = positive ? y.inf : y.sup;
    }
    return interval(lo_n / lo_d, hi_n / hi_d);
}

// -1 for the empty interval, so an empty component is never the widest of a box.
TAVREL_INLINE constexpr double Width(const interval& x) noexcept { return x.empty ? -1 : x.sup - x.inf; }

// +infinity for the empty interval.
TAVREL_INLINE constexpr double Center(const interval& x) noexcept {
    return x.empty ? Infinity : (x.inf + x.sup) * 0.5;
}

// Hull. An empty operand gives a copy of the other one (two empty ones give y).
TAVREL_INLINE constexpr interval Union(const interval& x, const interval& y) noexcept {
    if (x.empty) return y;
    if (y.empty) return x;
    return interval(Min(y.inf, x.inf), Max(y.sup, x.sup));
}

// Touching intervals meet in one point: both tests are strict.
TAVREL_INLINE constexpr interval Inter(const interval& x, const interval& y) noexcept {
    if (x.empty | y.empty | (x.inf > y.sup) | (y.inf > x.sup)) return interval();
    return interval(Max(y.inf, x.inf), Min(y.sup, x.sup));
}

// Keeps x's empty flag, so an empty operand stays empty (with shifted bounds).
TAVREL_INLINE constexpr interval Inflate(const interval& x, double eps) noexcept {
    interval r(x.inf - eps, x.sup + eps);
    r.empty = x.empty;
    return r;
}

TAVREL_INLINE constexpr bool In(double v, const interval& x) noexcept {
    const interval w = Inflate(x, InTolerance);
    return !(x.empty | (w.inf > v) | (v > w.sup));
}

// [0, 0] and [0, 5] both give [-1, 1].
TAVREL_INLINE constexpr interval Sign(const interval& x) noexcept {
    if (x.empty) return interval();
    if (x.sup < 0) return interval(-1.0);
    if (x.inf > 0) return interval(1.0);
    return interval(-1, 1);
}

// a where x < 0, b where x > 0, their hull where x holds 0; a and b come back as they are.
TAVREL_INLINE constexpr interval SignSelect(const interval& x, const interval& a, const interval& b) noexcept {
    if (x.empty) return interval();
    if (x.sup < 0) return a;
    if (x.inf > 0) return b;
    return Union(a, b);
}
