#pragma once
// A closed interval of doubles, or the empty set. Bounds use plain double arithmetic,
// rounded to nearest; nothing rounds outward. interval{} is the empty value with bounds
// -999/-999; operations that decide "empty" return exactly it, because Cmul reads the
// stored bounds of intervals that may be empty. Invariant: a non-empty interval has
// inf <= sup (every result is built through the ordering constructor), except that NaN
// bounds, which only infinite or NaN inputs produce, compare false both ways.
//
// Everything here is inline: the estimator spends its time in these few operations.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

struct interval {
    double inf = -999, sup = -999;
    bool empty = true;

    constexpr interval() noexcept = default;
    constexpr explicit interval(double v) noexcept : inf(v), sup(v), empty(false) {}
    // Orders a and b: interval(3, 1) is [1, 3].
    constexpr interval(double a, double b) noexcept
        : inf(a < b ? a : b), sup(a < b ? b : a), empty(false) {}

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
constexpr std::int32_t ToInt32(double v) noexcept {
    if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
    return std::numeric_limits<std::int32_t>::min();
}

constexpr interval operator+(const interval& x, const interval& y) noexcept {
    if (x.empty || y.empty) return interval();
    return interval(x.inf + y.inf, x.sup + y.sup);
}

constexpr interval operator-(const interval& x) noexcept {
    if (x.empty) return interval();
    return interval(-x.sup, -x.inf);
}

constexpr interval operator-(const interval& x, const interval& y) noexcept {
    if (x.empty || y.empty) return interval();
    return interval(x.inf + (-y.sup), x.sup + (-y.inf));
}

constexpr interval operator*(double p, const interval& x) noexcept {
    if (x.empty) return interval();
    return interval(p * x.inf, p * x.sup);
}

constexpr interval operator*(const interval& x, const interval& y) noexcept {
    if (x.empty || y.empty) return interval();
    if (x.inf >= 0) {
        if (y.inf >= 0) return interval(x.inf * y.inf, x.sup * y.sup);  // x >= 0, y >= 0
        if (y.sup <= 0) return interval(x.sup * y.inf, x.inf * y.sup);  // x >= 0, y <= 0
        return interval(x.sup * y.inf, x.sup * y.sup);                  // x >= 0, y straddles
    }
    if (x.sup <= 0) {
        if (y.inf >= 0) return interval(x.inf * y.sup, x.sup * y.inf);  // x <= 0, y >= 0
        if (y.sup <= 0) return interval(x.sup * y.sup, x.inf * y.inf);  // x <= 0, y <= 0
        return interval(x.inf * y.sup, x.inf * y.inf);                  // x <= 0, y straddles
    }
    if (y.inf >= 0) return interval(x.inf * y.sup, x.sup * y.sup);      // x straddles, y >= 0
    if (y.sup <= 0) return interval(x.sup * y.inf, x.inf * y.inf);      // x straddles, y <= 0
    // both straddle
    return interval(std::min(x.inf * y.sup, x.sup * y.inf), std::max(x.inf * y.inf, x.sup * y.sup));
}

// A divisor that holds 0 (or has a NaN bound) gives the whole line; no bound is ever
// divided by zero.
constexpr interval operator/(const interval& x, const interval& y) noexcept {
    if (x.empty || y.empty) return interval();
    if (y.inf > 0) {
        if (x.inf >= 0) return interval(x.inf / y.sup, x.sup / y.inf);  // x >= 0, y > 0
        if (x.sup < 0) return interval(x.inf / y.inf, x.sup / y.sup);   // x < 0, y > 0
        return interval(x.inf / y.inf, x.sup / y.inf);                  // x straddles, y > 0
    }
    if (y.sup < 0) {
        if (x.inf >= 0) return interval(x.sup / y.sup, x.inf / y.inf);  // x >= 0, y < 0
        if (x.sup < 0) return interval(x.sup / y.inf, x.inf / y.sup);   // x < 0, y < 0
        return interval(x.sup / y.sup, x.inf / y.sup);                  // x straddles, y < 0
    }
    return interval(-Infinity, Infinity);
}

// -1 for the empty interval, so an empty component is never the widest of a box.
constexpr double Width(const interval& x) noexcept { return x.empty ? -1 : x.sup - x.inf; }

// +infinity for the empty interval.
constexpr double Center(const interval& x) noexcept {
    return x.empty ? Infinity : (x.inf + x.sup) * 0.5;
}

// Hull. An empty operand gives a copy of the other one (two empty ones give y).
constexpr interval Union(const interval& x, const interval& y) noexcept {
    if (x.empty) return y;
    if (y.empty) return x;
    return interval(x.inf > y.inf ? y.inf : x.inf, x.sup < y.sup ? y.sup : x.sup);
}

// Touching intervals meet in one point: both tests are strict.
constexpr interval Inter(const interval& x, const interval& y) noexcept {
    if (x.empty || y.empty || x.inf > y.sup || y.inf > x.sup) return interval();
    return interval(std::max(x.inf, y.inf), std::min(x.sup, y.sup));
}

// Keeps x's empty flag, so an empty operand stays empty (with shifted bounds).
constexpr interval Inflate(const interval& x, double eps) noexcept {
    interval r(x.inf - eps, x.sup + eps);
    r.empty = x.empty;
    return r;
}

constexpr bool In(double v, const interval& x) noexcept {
    const interval w = Inflate(x, InTolerance);
    if (x.empty) return false;
    if (w.inf > v) return false;
    if (v > w.sup) return false;
    return true;
}

// [0, 0] and [0, 5] both give [-1, 1].
constexpr interval Sign(const interval& x) noexcept {
    if (x.empty) return interval();
    if (x.sup < 0) return interval(-1.0);
    if (x.inf > 0) return interval(1.0);
    return interval(-1, 1);
}

// a where x < 0, b where x > 0, their hull where x holds 0; a and b come back as they are.
constexpr interval SignSelect(const interval& x, const interval& a, const interval& b) noexcept {
    if (x.empty) return interval();
    if (x.sup < 0) return a;
    if (x.inf > 0) return b;
    return Union(a, b);
}
