#pragma once
// Interval sine and cosine, and the projection operators (contractors) of the elementary
// relations the sailboat model is built from. A projection narrows its variables in place,
// only ever by intersection (v := Inter(v, e)) or by emptying them. Its last argument dir
// picks the direction: +1 forward (the result variable, which comes first, is narrowed
// from the arguments), -1 backward (the arguments are narrowed from the result), any other
// value does nothing.

#include <bit>
#include <cmath>
#include <cstdint>

#include "interval/interval.h"

// The backward sine widens its target by this much before solving sin t = bound.
constexpr double CsinTolerance = 1e-5;

// The sines Sin computed and the points it computed them at. The contractor takes the
// backward sine of psi right after Sin(psi), mostly at the very same points; looked up here,
// bit for bit (so that -0 and +0 stay apart), they are not computed twice. Both slots start
// as a true pair: sin(+0) is +0.
struct SineMemo {
    double x0 = 0, s0 = 0, x1 = 0, s1 = 0;

    TAVREL_INLINE double Sin(double v) const noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        if (bits == std::bit_cast<std::uint64_t>(x0)) return s0;
        if (bits == std::bit_cast<std::uint64_t>(x1)) return s1;
        return std::sin(v);
    }
};

TAVREL_INLINE interval Sin(const interval& x, SineMemo& memo) noexcept {
    if (x.empty) return interval();
    if (x.sup == x.inf) {
        memo.x0 = x.inf;
        memo.s0 = std::sin(x.inf);
        return interval(memo.s0);
    }
    // Reduce by the period so that w.inf lies in [0, 2pi) up to rounding.
    interval w = x;
    if (!(0 <= x.inf && x.inf < TwoPi)) {
        const std::int32_t k = ToInt32(std::floor(x.inf / TwoPi));
        w = interval(x.inf - k * TwoPi, x.sup - k * TwoPi);
    }
    if (Width(x) > TwoPi) return interval(-1, 1);
    const double s1 = std::sin(w.inf), s2 = std::sin(w.sup);
    memo = SineMemo{w.inf, s1, w.sup, s2};
    const bool minimum = ((w.inf < ThreeHalfPi) & (w.sup > ThreeHalfPi)) | ((w.inf < SevenHalfPi) & (w.sup > SevenHalfPi));
    const bool maximum = ((w.inf < HalfPi) & (w.sup > HalfPi)) | ((w.inf < FiveHalfPi) & (w.sup > FiveHalfPi));
    const double lo = minimum ? -1 : Min(s1, s2);
    const double hi = maximum ? 1 : Max(s1, s2);
    return Inter(interval(-1, 1), interval(lo, hi));
}

TAVREL_INLINE interval Sin(const interval& x) noexcept {
    SineMemo unused;
    return Sin(x, unused);
}

TAVREL_INLINE interval Cos(const interval& x, SineMemo& memo) noexcept {
    if (x.empty) return interval();
    return Sin(x + interval(HalfPi), memo);
}

TAVREL_INLINE interval Cos(const interval& x) noexcept {
    SineMemo unused;
    return Cos(x, unused);
}

// The backward sine in two halves, so that a caller can solve the part that depends on y
// alone (its clipping and the two arcsines) ahead of time, while x is still being narrowed.
struct SineTarget {
    interval y;      // y clipped to [-1, 1]
    interval yi;     // y widened by CsinTolerance, clipped again: the working target
    double a1, a2;   // asin(yi.inf), asin(yi.sup)
};

TAVREL_INLINE SineTarget BackwardSineTarget(const interval& y) noexcept {
    SineTarget t;
    t.y = Inter(y, interval(-1, 1));
    if (t.y.empty) {
        t.a1 = t.a2 = 0;
        return t;
    }
    t.yi = Inter(Inflate(t.y, CsinTolerance), interval(-1, 1));
    t.a1 = std::asin(t.yi.inf);
    t.a2 = std::asin(t.yi.sup);
    return t;
}

// Narrows x to the points whose sine lies in t.yi: the first point at or above x.inf
// (lower) or at or below x.sup (upper) of each of the four families a + 2k.pi and
// (pi - a) + 2k.pi, a = a1 or a2, unless sin of that bound is already in the target. Sines
// at the bounds of x come from memo when it has them.
TAVREL_INLINE void BackwardSine(const SineTarget& t, interval& x, const SineMemo& memo = {}) noexcept {
    if (t.y.empty) {
        x = interval();
        return;
    }
    const interval& yi = t.yi;
    const double a1 = t.a1, a2 = t.a2;
    double lo;
    if (In(memo.Sin(x.inf), yi)) {
        lo = x.inf;
    } else {
        const double c1 = a1 + ToInt32(std::ceil((x.inf - a1) / TwoPi)) * TwoPi;
        const double c2 = (Pi - a1) + ToInt32(std::ceil((x.inf + a1 - Pi) / TwoPi)) * TwoPi;
        const double c3 = a2 + ToInt32(std::ceil((x.inf - a2) / TwoPi)) * TwoPi;
        const double c4 = (Pi - a2) + ToInt32(std::ceil((x.inf + a2 - Pi) / TwoPi)) * TwoPi;
        lo = Min(Min(c4, c3), Min(c2, c1));
    }
    if (lo > x.sup) {
        x = interval();
        return;
    }
    double hi;
    if (In(memo.Sin(x.sup), yi)) {
        hi = x.sup;
    } else {
        const double c1 = a1 + ToInt32(std::floor((x.sup - a1) / TwoPi)) * TwoPi;
        const double c2 = (Pi - a1) + ToInt32(std::floor((x.sup + a1 - Pi) / TwoPi)) * TwoPi;
        const double c3 = a2 + ToInt32(std::floor((x.sup - a2) / TwoPi)) * TwoPi;
        const double c4 = (Pi - a2) + ToInt32(std::floor((x.sup + a2 - Pi) / TwoPi)) * TwoPi;
        hi = Max(Max(c4, c3), Max(c2, c1));
    }
    x = Inter(x, interval(lo, hi));
}

// The backward cosine through the sine: x + HalfPi is narrowed, then shifted back. memo
// holds sines taken by Cos, at points of x + HalfPi.
TAVREL_INLINE void BackwardCosine(const SineTarget& t, interval& x, const SineMemo& memo = {}) noexcept {
    interval xs = x + interval(HalfPi);
    BackwardSine(t, xs, memo);
    x = Inter(x, xs - interval(HalfPi));
}

TAVREL_INLINE void Csin(interval& y, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, Sin(x));
    } else if (dir == -1) {
        const SineTarget t = BackwardSineTarget(y);
        y = t.y;
        BackwardSine(t, x);
    }
}

TAVREL_INLINE void Ccos(interval& y, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, Cos(x));
    } else if (dir == -1) {
        const SineTarget t = BackwardSineTarget(y);
        y = t.y;
        BackwardCosine(t, x);
    }
}

TAVREL_INLINE constexpr void Cadd(interval& z, interval& x, interval& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x + y);
    } else if (dir == -1) {
        x = Inter(x, z - y);
        y = Inter(y, z - x);
    }
}

TAVREL_INLINE constexpr void Csub(interval& z, interval& x, interval& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x - y);
    } else if (dir == -1) {
        x = Inter(x, z + y);
        y = Inter(y, x - z);
    }
}

// With p = 0 the backward quotient is the whole line: x changes only if y is empty.
TAVREL_INLINE constexpr void Cscale(interval& y, double p, interval& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, p * x);
    } else if (dir == -1) {
        x = Inter(x, y / interval(p));
    }
}

// Backward, z never changes. When z is away from 0 the factors are first split by sign;
// the tests and quotients read the stored bounds of the sign parts even when a part is
// empty, so the -999 bounds of the empty value take part in the arithmetic.
TAVREL_INLINE constexpr void Cmul(interval& z, interval& x, interval& y, int dir) noexcept {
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
