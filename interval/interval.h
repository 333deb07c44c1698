#pragma once
// A closed interval of doubles, or the empty set. interval, the estimator's number type,
// uses plain double arithmetic, rounded to nearest; nothing rounds outward. interval{} is
// the empty value with bounds -999/-999; operations that decide "empty" return exactly it,
// because Cmul reads the stored bounds of intervals that may be empty. Invariant: a
// non-empty interval has inf <= sup (every result is built through the ordering
// constructor), except that NaN bounds, which only infinite or NaN inputs produce, compare
// false both ways.
//
// The arithmetic is written once over a rounding policy. RoundToNearest, interval's, leaves
// every computed bound as the hardware rounds it. RoundOutward (outward_interval) moves each
// computed lower bound down and upper bound up by at least one ulp, so that a result holds
// the exact result of its operands; selections, intersections and hulls are exact and move
// nothing. The policy is a type: no mode is tested at run time.
//
// Everything here is inline and forced inline (Cmul in functions.h excepted, which is
// large enough that forcing it into every call costs more than the calls). Conditional
// selections are written through Min and Max, the exact semantics of the SSE2 MINSD and
// MAXSD instructions; comparisons keep the strictness they are written with, so NaN and
// signed zeros come out as they always did.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// Forced: the estimator spends its time in these few operations, and only inlined into the
// contractor do the intervals stay in registers.
#define TAVREL_INLINE [[gnu::always_inline]] inline

// a < b ? a : b, and a > b ? a : b: b when the two compare equal (+0 and -0) or are
// unordered (a NaN). That is what MINSD and MAXSD compute. The compilers turn one such
// select into one instruction, but two selects on the same comparison (the ordering
// constructor) into a branch that the data mispredict, and the step solve runs about a
// tenth slower: the instructions are therefore spelled out.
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

// The angle constants. The derived ones are products of HalfPi, which need not be the
// doubles nearest to those multiples of pi.
constexpr double Pi = 3.141592653589793;
constexpr double HalfPi = 1.5707963267948966;
constexpr double ThreeHalfPi = 3 * HalfPi;
constexpr double FiveHalfPi = 5 * HalfPi;
constexpr double SevenHalfPi = 7 * HalfPi;
constexpr double TwoPi = 4 * HalfPi;

// Each constant is the double just below its multiple of pi; the next double up is above it.
struct AngleBracket {
    double lo, hi;
};

// Bounds as the hardware rounds them.
struct RoundToNearest {
    static constexpr bool outward = false;
    TAVREL_INLINE static constexpr double Down(double v) noexcept { return v; }
    TAVREL_INLINE static constexpr double Up(double v) noexcept { return v; }
    // The results of sin and asin as the library returns them.
    TAVREL_INLINE static constexpr double LibDown(double v) noexcept { return v; }
    TAVREL_INLINE static constexpr double LibUp(double v) noexcept { return v; }
    static constexpr AngleBracket kPi{Pi, Pi}, kHalfPi{HalfPi, HalfPi}, kTwoPi{TwoPi, TwoPi},
        kThreeHalfPi{ThreeHalfPi, ThreeHalfPi}, kFiveHalfPi{FiveHalfPi, FiveHalfPi},
        kSevenHalfPi{SevenHalfPi, SevenHalfPi};
};

// Every computed bound moved outward. A bound v moves by |v| * 2^-52 plus 2^-1000: the
// first term is one to two ulps of v, so the result passes the next double whatever the
// rounding of the operation was; the second keeps bounds at or near 0 clear of subnormal
// numbers (slow) and covers underflow. Infinities never turn into NaN.
// sin and asin are within 1 ulp of the exact result in glibc (its manual's table of
// known maximum errors for x86_64); their results are moved by |v| * 2^-50, four ulps.
struct RoundOutward {
    static constexpr bool outward = true;
    // The move: |v| * relative + 2^-1000. |v| is v with its sign bit cleared, one
    // instruction; that differs from v < 0 ? -v : v only in the sign of a NaN, and the move
    // of a NaN bound is added to or taken from that very NaN, which the hardware then
    // returns: AddTo and TakeFrom keep the bound the first operand (ADDSD and SUBSD return
    // the first of two NaNs), where the compiler could commute an addition.
    TAVREL_INLINE static constexpr double Step(double v, double relative) noexcept {
        const double magnitude = std::is_constant_evaluated() ? (v < 0 ? -v : v) : std::fabs(v);
        return magnitude * relative + 0x1p-1000;
    }
    TAVREL_INLINE static constexpr double AddTo(double v, double d) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
        if (!std::is_constant_evaluated()) {
            asm("addsd %1, %0" : "+x"(v) : "x"(d));
            return v;
        }
#endif
        return v + d;
    }
    TAVREL_INLINE static constexpr double TakeFrom(double v, double d) noexcept {
#if defined(__SSE2__) && defined(__x86_64__)
        if (!std::is_constant_evaluated()) {
            asm("subsd %1, %0" : "+x"(v) : "x"(d));
            return v;
        }
#endif
        return v - d;
    }
    // A lower bound that overflowed to +infinity starts from the largest double (and an
    // upper one at -infinity from the lowest), which the exact value lies beyond; an
    // infinity on the other side stays put (its step is infinite) and NaN stays NaN.
    TAVREL_INLINE static constexpr double Down(double v) noexcept {
        const double w = Min(std::numeric_limits<double>::max(), v);
        return TakeFrom(w, Step(w, 0x1p-52));
    }
    TAVREL_INLINE static constexpr double Up(double v) noexcept {
        const double w = Max(std::numeric_limits<double>::lowest(), v);
        return AddTo(w, Step(w, 0x1p-52));
    }
    // sin and asin return finite values (or NaN).
    TAVREL_INLINE static constexpr double LibDown(double v) noexcept { return TakeFrom(v, Step(v, 0x1p-50)); }
    TAVREL_INLINE static constexpr double LibUp(double v) noexcept { return AddTo(v, Step(v, 0x1p-50)); }
    static constexpr AngleBracket kPi{Pi, 0x1.921fb54442d19p+1}, kHalfPi{HalfPi, 0x1.921fb54442d19p+0},
        kTwoPi{TwoPi, 0x1.921fb54442d19p+2}, kThreeHalfPi{ThreeHalfPi, 0x1.2d97c7f3321d3p+2},
        kFiveHalfPi{FiveHalfPi, 0x1.f6a7a2955385fp+2}, kSevenHalfPi{SevenHalfPi, 0x1.5fdbbe9bba776p+3};
};

template <class R>
struct basic_interval {
    double inf = -999, sup = -999;
    bool empty = true;

    constexpr basic_interval() noexcept = default;
    constexpr explicit basic_interval(double v) noexcept : inf(v), sup(v), empty(false) {}
    // Orders a and b: interval(3, 1) is [1, 3]. That is a < b ? [a, b] : [b, a], so equal
    // zeros come out swapped. It rounds nothing: see Rounded.
    TAVREL_INLINE constexpr basic_interval(double a, double b) noexcept : inf(Min(a, b)), sup(Max(b, a)), empty(false) {}

    // Compares representations (all three fields), not sets.
    friend constexpr bool operator==(const basic_interval&, const basic_interval&) = default;
};

// The very same representation, bit for bit: unlike ==, -0 is not 0, and a NaN bound
// matches itself; so the same operations on the two give the same results.
template <class R>
TAVREL_INLINE constexpr bool SameBits(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    return std::bit_cast<std::uint64_t>(x.inf) == std::bit_cast<std::uint64_t>(y.inf) &&
           std::bit_cast<std::uint64_t>(x.sup) == std::bit_cast<std::uint64_t>(y.sup) && x.empty == y.empty;
}

using interval = basic_interval<RoundToNearest>;
using outward_interval = basic_interval<RoundOutward>;
static_assert(std::is_trivially_copyable_v<interval>);
static_assert(std::is_trivially_copyable_v<outward_interval>);

// The same fields under another policy.
template <class To, class From>
TAVREL_INLINE constexpr basic_interval<To> Reround(const basic_interval<From>& x) noexcept {
    basic_interval<To> r;
    r.inf = x.inf;
    r.sup = x.sup;
    r.empty = x.empty;
    return r;
}

// The ordered interval of two computed bounds, moved outward under R.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> Rounded(double a, double b) noexcept {
    basic_interval<R> r(a, b);
    if constexpr (R::outward) {
        r.inf = R::Down(r.inf);
        r.sup = R::Up(r.sup);
    }
    return r;
}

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

template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator+(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty || y.empty) return basic_interval<R>();
    return Rounded<R>(x.inf + y.inf, x.sup + y.sup);
}

template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator-(const basic_interval<R>& x) noexcept {
    if (x.empty) return basic_interval<R>();
    return basic_interval<R>(-x.sup, -x.inf);  // exact
}

template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator-(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty || y.empty) return basic_interval<R>();
    return Rounded<R>(x.inf + (-y.sup), x.sup + (-y.inf));
}

template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator*(double p, const basic_interval<R>& x) noexcept {
    if (x.empty) return basic_interval<R>();
    return Rounded<R>(p * x.inf, p * x.sup);
}

// One multiplication per bound (two in each bound when both straddle 0), picked by the
// sign classes of x and y.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator*(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty || y.empty) return basic_interval<R>();
    if (x.inf >= 0) {
        if (y.inf >= 0) return Rounded<R>(x.inf * y.inf, x.sup * y.sup);  // x >= 0, y >= 0
        if (y.sup <= 0) return Rounded<R>(x.sup * y.inf, x.inf * y.sup);  // x >= 0, y <= 0
        return Rounded<R>(x.sup * y.inf, x.sup * y.sup);                  // x >= 0, y straddles
    }
    if (x.sup <= 0) {
        if (y.inf >= 0) return Rounded<R>(x.inf * y.sup, x.sup * y.inf);  // x <= 0, y >= 0
        if (y.sup <= 0) return Rounded<R>(x.sup * y.sup, x.inf * y.inf);  // x <= 0, y <= 0
        return Rounded<R>(x.inf * y.sup, x.inf * y.inf);                  // x <= 0, y straddles
    }
    if (y.inf >= 0) return Rounded<R>(x.inf * y.sup, x.sup * y.sup);      // x straddles, y >= 0
    if (y.sup <= 0) return Rounded<R>(x.sup * y.inf, x.inf * y.inf);      // x straddles, y <= 0
    // both straddle: the lesser negative product, the greater positive one
    return Rounded<R>(Min(x.sup * y.inf, x.inf * y.sup), Max(x.sup * y.sup, x.inf * y.inf));
}

// A divisor that holds 0 (or has a NaN bound) gives the whole line; no bound is ever
// divided by zero.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> operator/(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty || y.empty) return basic_interval<R>();
    if (y.inf > 0) {
        if (x.inf >= 0) return Rounded<R>(x.inf / y.sup, x.sup / y.inf);  // x >= 0, y > 0
        if (x.sup < 0) return Rounded<R>(x.inf / y.inf, x.sup / y.sup);   // x < 0, y > 0
        return Rounded<R>(x.inf / y.inf, x.sup / y.inf);                  // x straddles, y > 0
    }
    if (y.sup < 0) {
        if (x.inf >= 0) return Rounded<R>(x.sup / y.sup, x.inf / y.inf);  // x >= 0, y < 0
        if (x.sup < 0) return Rounded<R>(x.sup / y.inf, x.inf / y.sup);   // x < 0, y < 0
        return Rounded<R>(x.sup / y.sup, x.inf / y.sup);                  // x straddles, y < 0
    }
    return basic_interval<R>(-Infinity, Infinity);
}

// -1 for the empty interval, so an empty component is never the widest of a box.
template <class R>
TAVREL_INLINE constexpr double Width(const basic_interval<R>& x) noexcept { return x.empty ? -1 : x.sup - x.inf; }

// +infinity for the empty interval.
template <class R>
TAVREL_INLINE constexpr double Center(const basic_interval<R>& x) noexcept {
    return x.empty ? Infinity : (x.inf + x.sup) * 0.5;
}

// Hull. An empty operand gives a copy of the other one (two empty ones give y).
template <class R>
TAVREL_INLINE constexpr basic_interval<R> Union(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty) return y;
    if (y.empty) return x;
    return basic_interval<R>(Min(y.inf, x.inf), Max(y.sup, x.sup));
}

// Touching intervals meet in one point: both tests are strict.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> Inter(const basic_interval<R>& x, const basic_interval<R>& y) noexcept {
    if (x.empty || y.empty || x.inf > y.sup || y.inf > x.sup) return basic_interval<R>();
    return basic_interval<R>(Max(y.inf, x.inf), Min(y.sup, x.sup));
}

// Keeps x's empty flag, so an empty operand stays empty (with shifted bounds). Never
// rounded outward: it only makes the tolerances of In and of the backward sine, whose
// widths dwarf any rounding, and the rounded bounds still lie beyond x.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> Inflate(const basic_interval<R>& x, double eps) noexcept {
    basic_interval<R> r(x.inf - eps, x.sup + eps);
    r.empty = x.empty;
    return r;
}

template <class R>
TAVREL_INLINE constexpr bool In(double v, const basic_interval<R>& x) noexcept {
    const basic_interval<R> w = Inflate(x, InTolerance);
    return !(x.empty || w.inf > v || v > w.sup);
}

// [0, 0] and [0, 5] both give [-1, 1].
template <class R>
TAVREL_INLINE constexpr basic_interval<R> Sign(const basic_interval<R>& x) noexcept {
    if (x.empty) return basic_interval<R>();
    if (x.sup < 0) return basic_interval<R>(-1.0);
    if (x.inf > 0) return basic_interval<R>(1.0);
    return basic_interval<R>(-1, 1);
}

// a where x < 0, b where x > 0, their hull where x holds 0; a and b come back as they are.
template <class R>
TAVREL_INLINE constexpr basic_interval<R> SignSelect(const basic_interval<R>& x, const basic_interval<R>& a, const basic_interval<R>& b) noexcept {
    if (x.empty) return basic_interval<R>();
    if (x.sup < 0) return a;
    if (x.inf > 0) return b;
    return Union(a, b);
}
