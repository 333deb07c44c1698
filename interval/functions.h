#pragma once
// Interval sine and cosine, and the projection operators (contractors) of the elementary
// relations the sailboat model is built from. A projection narrows its variables in place,
// only ever by intersection (v := Inter(v, e)) or by emptying them. Its last argument dir
// picks the direction: +1 forward (the result variable, which comes first, is narrowed
// from the arguments), -1 backward (the arguments are narrowed from the result), any other
// value does nothing.
//
// Written once over the rounding policy of the intervals (see interval.h). Under
// RoundOutward every bound that a projection computes is moved outward, including those
// built from sin and asin and from the angle constants, so that no point satisfying the
// relation is ever removed; the tolerances below stay as they are under both policies.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "interval/interval.h"

// The backward sine widens its target by this much before solving sin t = bound.
constexpr double CsinTolerance = 1e-5;

// The sines Sin computed and the points it computed them at. The contractor takes the
// backward sine of psi right after Sin(psi), mostly at the very same points; looked up here,
// bit for bit (so that -0 and +0 stay apart), they are not computed twice. Both slots start
// as a true pair: sin(+0) is +0. The values are the library's, unrounded, under any policy.
struct SineMemo {
    double x0 = 0, s0 = 0, x1 = 0, s1 = 0;

    TAVREL_INLINE double Sin(double v) const noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        if (bits == std::bit_cast<std::uint64_t>(x0)) return s0;
        if (bits == std::bit_cast<std::uint64_t>(x1)) return s1;
        return std::sin(v);
    }
};

// k * 2pi for an integer k, as an enclosure under R (the exact k * TwoPi to nearest).
template <class R>
TAVREL_INLINE basic_interval<R> Periods(std::int32_t k) noexcept {
    const double kd = k;
    if constexpr (R::outward)
        return Rounded<R>(kd * (k >= 0 ? R::kTwoPi.lo : R::kTwoPi.hi), kd * (k >= 0 ? R::kTwoPi.hi : R::kTwoPi.lo));
    else
        return basic_interval<R>(kd * TwoPi);
}

// A point strictly inside w (an extremum of sin), tested with the bracket of the exact
// point under outward rounding, so that an extremum near a bound is never missed.
template <class R>
TAVREL_INLINE bool Inside(const basic_interval<R>& w, AngleBracket c) noexcept {
    return w.inf < c.hi && w.sup > c.lo;
}

template <class R>
TAVREL_INLINE basic_interval<R> Sin(const basic_interval<R>& x, SineMemo& memo) noexcept {
    using I = basic_interval<R>;
    if (x.empty) return I();
    if (x.sup == x.inf) {
        memo.x0 = x.inf;
        memo.s0 = std::sin(x.inf);
        if constexpr (R::outward)
            return Inter(I(-1, 1), I(R::LibDown(memo.s0), R::LibUp(memo.s0)));
        else
            return I(memo.s0);
    }
    // Reduce by the period so that w.inf lies in [0, 2pi) up to rounding.
    I w = x;
    if (!(0 <= x.inf && x.inf < TwoPi)) {
        const std::int32_t k = ToInt32(std::floor(x.inf / TwoPi));
        const I shift = Periods<R>(k);
        if constexpr (R::outward)
            w = Rounded<R>(x.inf - shift.sup, x.sup - shift.inf);
        else
            w = I(x.inf - shift.inf, x.sup - shift.inf);
    }
    if (Width(x) > TwoPi) return I(-1, 1);
    // The extremum tests below see pi/2 to 7pi/2 only: sound for w inside (-pi/2, 9pi/2),
    // which the reduction gives unless k did not fit (huge or NaN bounds).
    if constexpr (R::outward)
        if (!(w.inf > -1.5 && w.sup < 14.1)) return I(-1, 1);
    const double s1 = std::sin(w.inf), s2 = std::sin(w.sup);
    memo = SineMemo{w.inf, s1, w.sup, s2};
    const bool at3 = Inside(w, R::kThreeHalfPi), at7 = Inside(w, R::kSevenHalfPi);
    const bool at1 = Inside(w, R::kHalfPi), at5 = Inside(w, R::kFiveHalfPi);
    const bool minimum = at3 || at7, maximum = at1 || at5;
    const double lo = minimum ? -1 : Min(R::LibDown(s1), R::LibDown(s2));
    const double hi = maximum ? 1 : Max(R::LibUp(s1), R::LibUp(s2));
    return Inter(I(-1, 1), I(lo, hi));
}

template <class R>
TAVREL_INLINE basic_interval<R> Sin(const basic_interval<R>& x) noexcept {
    SineMemo unused;
    return Sin(x, unused);
}

// x + pi/2: HalfPi itself under nearest rounding, its bracket under outward rounding.
template <class R>
TAVREL_INLINE basic_interval<R> HalfPiInterval() noexcept {
    if constexpr (R::outward)
        return basic_interval<R>(R::kHalfPi.lo, R::kHalfPi.hi);
    else
        return basic_interval<R>(HalfPi);
}

template <class R>
TAVREL_INLINE basic_interval<R> PlusHalfPi(const basic_interval<R>& x) noexcept {
    return x + HalfPiInterval<R>();
}

template <class R>
TAVREL_INLINE basic_interval<R> MinusHalfPi(const basic_interval<R>& x) noexcept {
    return x - HalfPiInterval<R>();
}

template <class R>
TAVREL_INLINE basic_interval<R> Cos(const basic_interval<R>& x, SineMemo& memo) noexcept {
    if (x.empty) return basic_interval<R>();
    return Sin(PlusHalfPi(x), memo);
}

template <class R>
TAVREL_INLINE basic_interval<R> Cos(const basic_interval<R>& x) noexcept {
    SineMemo unused;
    return Cos(x, unused);
}

// n / 2pi: at or below the exact quotient under outward rounding, n / TwoPi under nearest.
template <class R>
TAVREL_INLINE double PeriodsBelow(double n) noexcept {
    if constexpr (R::outward)
        return R::Down(n / (n >= 0 ? R::kTwoPi.hi : R::kTwoPi.lo));
    else
        return n / TwoPi;
}

// n / 2pi, at or above the exact quotient under outward rounding.
template <class R>
TAVREL_INLINE double PeriodsAbove(double n) noexcept {
    if constexpr (R::outward)
        return R::Up(n / (n >= 0 ? R::kTwoPi.lo : R::kTwoPi.hi));
    else
        return n / TwoPi;
}

// The first point at or above x of the family a + 2k.pi, from k = ceil((x - a) / 2pi); a is
// given by an enclosure [alo, ahi]. Under outward rounding the quotient is taken low, so k
// is never above the exact one, and the point is taken low: never above the exact point.
// (The widening of the target by CsinTolerance dwarfs these errors; they are bounded anyway.)
template <class R>
TAVREL_INLINE double FirstAbove(double x, double alo, double ahi) noexcept {
    const double n = R::Down(x - ahi);
    const double q = PeriodsBelow<R>(n);
    return R::Down(alo + Periods<R>(ToInt32(std::ceil(q))).inf);
}

// The first point at or above x of the family (pi - a) + 2k.pi, from
// k = ceil((x + a - pi) / 2pi).
template <class R>
TAVREL_INLINE double FirstAboveMirrored(double x, double alo, double ahi) noexcept {
    const double n = R::Down(R::Down(x + alo) - R::kPi.hi);
    const double q = PeriodsBelow<R>(n);
    return R::Down(R::Down(R::kPi.lo - ahi) + Periods<R>(ToInt32(std::ceil(q))).inf);
}

// The last point at or below x of the family a + 2k.pi, from k = floor((x - a) / 2pi), and
// of (pi - a) + 2k.pi. Outward, everything is taken high; a k that did not fit 32 bits
// (huge x) gives no bound instead of INT_MIN periods.
template <class R>
TAVREL_INLINE double LastBelow(double x, double alo, double ahi) noexcept {
    const double n = R::Up(x - alo);
    const std::int32_t k = ToInt32(std::floor(PeriodsAbove<R>(n)));
    if constexpr (R::outward)
        if (k == std::numeric_limits<std::int32_t>::min()) return Infinity;
    return R::Up(ahi + Periods<R>(k).sup);
}

template <class R>
TAVREL_INLINE double LastBelowMirrored(double x, double alo, double ahi) noexcept {
    const double n = R::Up(R::Up(x + ahi) - R::kPi.lo);
    const std::int32_t k = ToInt32(std::floor(PeriodsAbove<R>(n)));
    if constexpr (R::outward)
        if (k == std::numeric_limits<std::int32_t>::min()) return Infinity;
    return R::Up(R::Up(R::kPi.hi - alo) + Periods<R>(k).sup);
}

// y := y in [-1, 1], then x narrowed to the points whose sine lies in y widened by
// CsinTolerance (and clipped again): the first point at or above x.inf (lower) or at or
// below x.sup (upper) of each of the four families a + 2k.pi and (pi - a) + 2k.pi, a = asin
// of either bound of that target, unless sin of that bound of x is already in the target.
// Sines at the bounds of x come from memo when it has them. That test uses the library's
// sine under both policies: it only keeps a bound, and its tolerance of 1e-6 dwarfs the
// error. Under outward rounding the arcsines are taken as enclosures.
template <class R>
TAVREL_INLINE void BackwardSine(basic_interval<R>& y, basic_interval<R>& x, const SineMemo& memo) noexcept {
    using I = basic_interval<R>;
    y = Inter(y, I(-1, 1));
    if (y.empty) {
        x = I();
        return;
    }
    const I yi = Inter(Inflate(y, CsinTolerance), I(-1, 1));
    // Most calls keep both bounds of x: the arcsines are taken only for a bound that moves.
    double a1lo = 0, a1hi = 0, a2lo = 0, a2hi = 0;
    bool arcsines = false;
    const auto take_arcsines = [&] {
        if (arcsines) return;
        arcsines = true;
        const double a1 = std::asin(yi.inf), a2 = std::asin(yi.sup);
        a1lo = R::LibDown(a1), a1hi = R::LibUp(a1), a2lo = R::LibDown(a2), a2hi = R::LibUp(a2);
    };
    double lo;
    if (In(memo.Sin(x.inf), yi)) {
        lo = x.inf;
    } else {
        take_arcsines();
        const double c1 = FirstAbove<R>(x.inf, a1lo, a1hi);
        const double c2 = FirstAboveMirrored<R>(x.inf, a1lo, a1hi);
        const double c3 = FirstAbove<R>(x.inf, a2lo, a2hi);
        const double c4 = FirstAboveMirrored<R>(x.inf, a2lo, a2hi);
        lo = Min(Min(c4, c3), Min(c2, c1));
    }
    if (lo > x.sup) {
        x = I();
        return;
    }
    double hi;
    if (In(memo.Sin(x.sup), yi)) {
        hi = x.sup;
    } else {
        take_arcsines();
        const double c1 = LastBelow<R>(x.sup, a1lo, a1hi);
        const double c2 = LastBelowMirrored<R>(x.sup, a1lo, a1hi);
        const double c3 = LastBelow<R>(x.sup, a2lo, a2hi);
        const double c4 = LastBelowMirrored<R>(x.sup, a2lo, a2hi);
        hi = Max(Max(c4, c3), Max(c2, c1));
    }
    x = Inter(x, I(lo, hi));
}

// The backward cosine through the sine: x + HalfPi is narrowed, then shifted back. memo
// holds sines taken by Cos, at points of x + HalfPi.
template <class R>
TAVREL_INLINE void BackwardCosine(basic_interval<R>& y, basic_interval<R>& x, const SineMemo& memo) noexcept {
    basic_interval<R> xs = PlusHalfPi(x);
    BackwardSine(y, xs, memo);
    x = Inter(x, MinusHalfPi(xs));
}

// memo, if given, holds the sines that Sin or Cos took when they computed y from x.
template <class R>
TAVREL_INLINE void Csin(basic_interval<R>& y, basic_interval<R>& x, int dir, const SineMemo& memo = {}) noexcept {
    if (dir == 1)
        y = Inter(y, Sin(x));
    else if (dir == -1)
        BackwardSine(y, x, memo);
}

template <class R>
TAVREL_INLINE void Ccos(basic_interval<R>& y, basic_interval<R>& x, int dir, const SineMemo& memo = {}) noexcept {
    if (dir == 1)
        y = Inter(y, Cos(x));
    else if (dir == -1)
        BackwardCosine(y, x, memo);
}
template <class R>
TAVREL_INLINE constexpr void Cadd(basic_interval<R>& z, basic_interval<R>& x, basic_interval<R>& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x + y);
    } else if (dir == -1) {
        x = Inter(x, z - y);
        y = Inter(y, z - x);
    }
}

template <class R>
TAVREL_INLINE constexpr void Csub(basic_interval<R>& z, basic_interval<R>& x, basic_interval<R>& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x - y);
    } else if (dir == -1) {
        x = Inter(x, z + y);
        y = Inter(y, x - z);
    }
}

// With p = 0 the backward quotient is the whole line: x changes only if y is empty.
template <class R>
TAVREL_INLINE constexpr void Cscale(basic_interval<R>& y, double p, basic_interval<R>& x, int dir) noexcept {
    if (dir == 1) {
        y = Inter(y, p * x);
    } else if (dir == -1) {
        x = Inter(x, y / basic_interval<R>(p));
    }
}

// The backward product's split by sign, for z away from 0. The tests and quotients read
// the stored bounds of the sign parts even when a part is empty, so the -999 bounds of the
// empty value take part in the arithmetic. A pair is dropped when its extreme product
// misses z: a product rounded to nearest compares with a double as the exact product does,
// so that test needs no outward rounding. Each quotient bound is rounded away from the part
// it bounds. XPositive: x is known to be non-empty with 0 < x.inf <= x.sup, so that its
// positive part is x itself, bit for bit, and its negative part the empty value; the
// compiler then drops the work on that empty part, and the results are the same.
template <class R, bool XPositive>
TAVREL_INLINE constexpr void CmulSplit(const basic_interval<R>& z, basic_interval<R>& x, basic_interval<R>& y) noexcept {
    using I = basic_interval<R>;
    I xn = XPositive ? I() : Inter(x, I(-Infinity, 0));
    I xp = XPositive ? x : Inter(x, I(0, Infinity));
    I yn = Inter(y, I(-Infinity, 0));
    I yp = Inter(y, I(0, Infinity));
    if (z.inf > 0) {  // the factors share a sign
        if (yp.sup * xp.sup < z.inf) {
            xp = I();
            yp = I();
        } else if (!(yp.sup == 0 || xp.sup == 0)) {
            yp = Inter(yp, I(R::Down(z.inf / xp.sup), Infinity));
            xp = Inter(xp, I(R::Down(z.inf / yp.sup), Infinity));
        }
        if (yn.inf * xn.inf < z.inf) {
            xn = I();
            yn = I();
        } else if (!(yn.inf == 0 || xn.inf == 0)) {
            yn = Inter(yn, I(-Infinity, R::Up(z.inf / xn.inf)));
            xn = Inter(xn, I(-Infinity, R::Up(z.inf / yn.inf)));
        }
        y = Inter(y, Union(yp, yn));
        x = Inter(x, Union(xp, xn));
    }
    if (z.sup < 0) {  // the factors have opposite signs
        if (yn.inf * xp.sup > z.sup) {
            xp = I();
            yn = I();
        } else if (!(yn.inf == 0 || xp.sup == 0)) {
            yn = Inter(yn, I(-Infinity, R::Up(z.sup / xp.sup)));
            xp = Inter(xp, I(R::Down(z.sup / yn.inf), Infinity));
        }
        if (yp.sup * xn.inf > z.sup) {
            xn = I();
            yp = I();
        } else if (!(yp.sup == 0 || xn.inf == 0)) {
            yp = Inter(yp, I(R::Down(z.sup / xn.inf), Infinity));
            xn = Inter(xn, I(-Infinity, R::Up(z.sup / yp.sup)));
        }
        y = Inter(y, Union(yp, yn));
        x = Inter(x, Union(xp, xn));
    }
}

// Backward, z never changes. When z is away from 0 the factors are first split by sign
// (CmulSplit); the contractor's first factors are nearly always positive, which has a path
// of its own.
// Inline but not forced: the contractor calls it ten times, and forced into each call it
// makes Contract bigger than the instruction cache, which costs more than the calls.
template <class R>
inline constexpr void Cmul(basic_interval<R>& z, basic_interval<R>& x, basic_interval<R>& y, int dir) noexcept {
    if (dir == 1) {
        z = Inter(z, x * y);
        return;
    }
    if (dir != -1) return;
    if (!In(0, z)) {
        if (!x.empty && x.inf > 0 && x.sup >= x.inf)
            CmulSplit<R, true>(z, x, y);
        else
            CmulSplit<R, false>(z, x, y);
    }
    x = Inter(x, z / y);
    y = Inter(y, z / x);
}
