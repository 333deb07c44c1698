#pragma once
// The interval arithmetic and projections exactly as they were before they were tuned for
// speed, kept verbatim (inside namespace ref) as the reference that the production code must
// match to the last bit, NaN, signed zeros and the -999 bounds of empty values included.
// Test-only: nothing in the product includes it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ref {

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

constexpr double CsinTolerance = 1e-5;

inline interval Sin(const interval& x) noexcept {
    if (x.empty) return interval();
    if (x.sup == x.inf) return interval(std::sin(x.inf));
    // Reduce by the period so that w.inf lies in [0, 2pi) up to rounding.
    interval w = x;
    if (!(0 <= x.inf && x.inf < TwoPi)) {
        const std::int32_t k = ToInt32(std::floor(x.inf / TwoPi));
        w = interval(x.inf - k * TwoPi, x.sup - k * TwoPi);
    }
    if (Width(x) > TwoPi) return interval(-1, 1);
    const double s1 = std::sin(w.inf), s2 = std::sin(w.sup);
    double lo, hi;
    if ((w.inf < ThreeHalfPi && w.sup > ThreeHalfPi) || (w.inf < SevenHalfPi && w.sup > SevenHalfPi))
        lo = -1;
    else
        lo = s1 < s2 ? s1 : s2;
    if ((w.inf < HalfPi && w.sup > HalfPi) || (w.inf < FiveHalfPi && w.sup > FiveHalfPi))
        hi = 1;
    else
        hi = s1 > s2 ? s1 : s2;
    return Inter(interval(-1, 1), interval(lo, hi));
}

inline interval Cos(const interval& x) noexcept {
    if (x.empty) return interval();
    return Sin(x + interval(HalfPi));
}

inline void Csin(interval& y, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, Sin(x));
    } else if (dir == -1) {
        y = Inter(y, interval(-1, 1));
        if (y.empty) {
            x = interval();
            return;
        }
        // A working copy of y, widened; y itself keeps the clipped value.
        const interval yi = Inter(Inflate(y, CsinTolerance), interval(-1, 1));
        const double a1 = std::asin(yi.inf), a2 = std::asin(yi.sup);
        // First point at or above x.inf (lower) or at or below x.sup (upper) of each of
        // the four families a + 2k.pi and (pi - a) + 2k.pi, a = a1 or a2.
        double lo;
        if (In(std::sin(x.inf), yi)) {
            lo = x.inf;
        } else {
            const double c1 = a1 + ToInt32(std::ceil((x.inf - a1) / TwoPi)) * TwoPi;
            const double c2 = (Pi - a1) + ToInt32(std::ceil((x.inf + a1 - Pi) / TwoPi)) * TwoPi;
            const double c3 = a2 + ToInt32(std::ceil((x.inf - a2) / TwoPi)) * TwoPi;
            const double c4 = (Pi - a2) + ToInt32(std::ceil((x.inf + a2 - Pi) / TwoPi)) * TwoPi;
            lo = std::min(std::min(c1, c2), std::min(c3, c4));
        }
        if (lo > x.sup) {
            x = interval();
            return;
        }
        double hi;
        if (In(std::sin(x.sup), yi)) {
            hi = x.sup;
        } else {
            const double c1 = a1 + ToInt32(std::floor((x.sup - a1) / TwoPi)) * TwoPi;
            const double c2 = (Pi - a1) + ToInt32(std::floor((x.sup + a1 - Pi) / TwoPi)) * TwoPi;
            const double c3 = a2 + ToInt32(std::floor((x.sup - a2) / TwoPi)) * TwoPi;
            const double c4 = (Pi - a2) + ToInt32(std::floor((x.sup + a2 - Pi) / TwoPi)) * TwoPi;
            hi = std::max(std::max(c1, c2), std::max(c3, c4));
        }
        x = Inter(x, interval(lo, hi));
    }
}

inline void Ccos(interval& y, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, Cos(x));
    } else if (dir == -1) {
        interval xs = x + interval(HalfPi);
        Csin(y, xs, -1);
        x = Inter(x, xs - interval(HalfPi));
    }
}

constexpr void Cadd(interval& z, interval& x, interval& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x + y);
    } else if (dir == -1) {
        x = Inter(x, z - y);
        y = Inter(y, z - x);
    }
}

constexpr void Csub(interval& z, interval& x, interval& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x - y);
    } else if (dir == -1) {
        x = Inter(x, z + y);
        y = Inter(y, x - z);
    }
}

// With p = 0 the backward quotient is the whole line: x changes only if y is empty.
constexpr void Cscale(interval& y, double p, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, p * x);
    } else if (dir == -1) {
        x = Inter(x, y / interval(p));
    }
}

// Backward, z never changes. When z is away from 0 the factors are first split by sign;
// the tests and quotients read the stored bounds of the sign parts even when a part is
// empty, so the -999 bounds of the empty value take part in the arithmetic.
constexpr void Cmul(interval& z, interval& x, interval& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x * y);
        return;
    }
    if (dir != -1) return;
    if (!In(0, z)) {
        interval xn = Inter(x, interval(-Infinity, 0));
        interval xp = Inter(x, interval(0, Infinity));
        interval yn = Inter(y, interval(-Infinity, 0));
        interval yp = Inter(y, interval(0, Infinity));
        if (z.inf > 0) {  // the factors share a sign
            if (yp.sup * xp.sup < z.inf) {
                xp = interval();
                yp = interval();
            } else if (!(yp.sup == 0 || xp.sup == 0)) {
                yp = Inter(yp, interval(z.inf / xp.sup, Infinity));
                xp = Inter(xp, interval(z.inf / yp.sup, Infinity));
            }
            if (yn.inf * xn.inf < z.inf) {
                xn = interval();
                yn = interval();
            } else if (!(yn.inf == 0 || xn.inf == 0)) {
                yn = Inter(yn, interval(-Infinity, z.inf / xn.inf));
                xn = Inter(xn, interval(-Infinity, z.inf / yn.inf));
            }
            y = Inter(y, Union(yp, yn));
            x = Inter(x, Union(xp, xn));
        }
        if (z.sup < 0) {  // the factors have opposite signs
            if (yn.inf * xp.sup > z.sup) {
                xp = interval();
                yn = interval();
            } else if (!(yn.inf == 0 || xp.sup == 0)) {
                yn = Inter(yn, interval(-Infinity, z.sup / xp.sup));
                xp = Inter(xp, interval(z.sup / yn.inf, Infinity));
            }
            if (yp.sup * xn.inf > z.sup) {
                xn = interval();
                yp = interval();
            } else if (!(yp.sup == 0 || xn.inf == 0)) {
                yp = Inter(yp, interval(z.sup / xn.inf, Infinity));
                xn = Inter(xn, interval(-Infinity, z.sup / yp.sup));
            }
            y = Inter(y, Union(yp, yn));
            x = Inter(x, Union(xp, xn));
        }
    }
    x = Inter(x, z / y);
    y = Inter(y, z / x);
}

}  // namespace ref
