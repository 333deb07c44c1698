#pragma once
// Interval sine and cosine, and the projection operators (contractors) of the elementary
// relations the sailboat model is built from. A projection narrows its variables in place,
// only ever by intersection (v := Inter(v, e)) or by emptying them. Its last argument dir
// picks the direction: +1 forward (the result variable, which comes first, is narrowed
// from the arguments), -1 backward (the arguments are narrowed from the result), any other
// value does nothing.

#include <cmath>
#include <cstdint>

#include "interval/interval.h"

// The backward sine widens its target by this much before solving sin t = bound.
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
