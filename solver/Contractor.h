#pragma once
// The sailboat wind contractor: one forward-backward sweep over
//   Dx = v cos(Theta) + p1 a cos(psi),  Dy = v sin(Theta) + p1 a sin(psi),
//   v in (cos(Theta) Ddy - sin(Theta) Ddx) / Dtheta,
//   Ddx = S cos(Theta) - v Dtheta sin(Theta),  Ddy = S sin(Theta) + v Dtheta cos(Theta),
// with S = cos(Theta) Ddx + sin(Theta) Ddy. The order of the steps decides how far one
// call narrows, so it is kept exactly. What depends only on the step (cos and sin of
// Theta, q1, q2) is computed once per step in StepConstants; every call starts from
// copies of those values, since the sweep narrows them. Written over the rounding policy:
// BasicStepConstants<RoundOutward> and its Contract are the certified sweep.

#include "interval/functions.h"
#include "testcase/Measurements.h"

template <class R>
struct BasicStepConstants {
    using I = basic_interval<R>;
    double p1;
    // Outward only: p1 as read from a file is a rounded decimal, so the certified sweep
    // multiplies by the interval of the doubles next to it instead.
    I p1_around;
    I Dx, Dy, Dtheta, Ddx, Ddy;
    I cT, sT, q1, q2;
    // The accelerations' part of the sweep, from cT and sT as they are here: the sweep
    // takes these instead of computing them again when its narrowing left cT and sT as
    // they were, which it nearly always does.
    I S, v_acc, gx, gy;

    BasicStepConstants(double p1_, const Measurements& m) noexcept
        : p1(p1_),
          p1_around(R::Down(p1_), R::Up(p1_)),
          Dx(Reround<R>(m.Dx)),
          Dy(Reround<R>(m.Dy)),
          Dtheta(Reround<R>(m.Dtheta)),
          Ddx(Reround<R>(m.Ddx)),
          Ddy(Reround<R>(m.Ddy)),
          cT(Cos(Reround<R>(m.Theta))),
          sT(Sin(Reround<R>(m.Theta))),
          q1(Dtheta * sT),
          q2(Dtheta * cT),
          S(cT * Ddx + sT * Ddy),
          v_acc((cT * Ddy - sT * Ddx) / Dtheta),
          gx(S * cT),
          gy(S * sT) {}
};

// The estimator's own arithmetic: every bound rounded to nearest.
using StepConstants = BasicStepConstants<RoundToNearest>;

// Cos and Sin of the psi the sweep was last given, with the sines behind them: a third of
// the paver's calls come with the psi of the call before (a box whose psi that call left
// as it was), and they take these instead of the same sines again. One per paving.
template <class R>
struct PsiSines {
    basic_interval<R> psi, cP, sP;
    SineMemo at_cP, at_sP;  // for the backward steps on psi
    bool held = false;

    TAVREL_INLINE void Of(const basic_interval<R>& x) noexcept {
        if (held && SameBits(x, psi)) return;
        at_cP = SineMemo{};
        at_sP = SineMemo{};
        cP = Cos(x, at_cP);
        sP = Sin(x, at_sP);
        psi = x;
        held = true;
    }
};

template <class R>
inline void Contract(const BasicStepConstants<R>& c, basic_interval<R>& a, basic_interval<R>& psi,
                     basic_interval<R>& v, PsiSines<R>& sines) noexcept {
    using I = basic_interval<R>;
    I Dx = c.Dx, Dy = c.Dy, Ddx = c.Ddx, Ddy = c.Ddy;
    const I& Dtheta = c.Dtheta;
    I cT = c.cT, sT = c.sT, q1 = c.q1, q2 = c.q2;

    sines.Of(psi);
    const SineMemo &at_cP = sines.at_cP, &at_sP = sines.at_sP;
    I cP = sines.cP, sP = sines.sP;
    I r1 = v * cT, r2 = v * sT;
    I w;
    if constexpr (R::outward)
        w = c.p1_around * a;
    else
        w = c.p1 * a;
    I wx = w * cP, wy = w * sP;
    Cadd(Dx, r1, wx, 1);
    Cadd(Dy, r2, wy, 1);
    Cadd(Dy, r2, wy, -1);
    Cadd(Dx, r1, wx, -1);
    Cmul(wy, w, sP, -1);
    Cmul(wx, w, cP, -1);
    if constexpr (R::outward)
        a = Inter(a, w / c.p1_around);  // Cscale with p1 in an interval: a in w / p1
    else
        Cscale(w, c.p1, a, -1);
    Cmul(r2, v, sT, -1);
    Cmul(r1, v, cT, -1);
    Csin(sP, psi, -1, at_sP);
    Ccos(cP, psi, -1, at_cP);

    // From here on only v narrows, through the accelerations. What comes from cT and sT
    // alone is the step's when they are the step's, bit for bit.
    I gx, gy;
    if (SameBits(cT, c.cT) && SameBits(sT, c.sT)) {
        v = Inter(v, c.v_acc);
        gx = c.gx;
        gy = c.gy;
    } else {
        const I S = cT * Ddx + sT * Ddy;
        v = Inter(v, (cT * Ddy - sT * Ddx) / Dtheta);
        gx = S * cT;
        gy = S * sT;
    }
    I hx = v * q1, hy = v * q2;
    Csub(Ddx, gx, hx, 1);
    Cadd(Ddy, gy, hy, 1);
    Cadd(Ddy, gy, hy, -1);
    Csub(Ddx, gx, hx, -1);
    Cmul(hy, v, q2, -1);
    Cmul(hx, v, q1, -1);
}

template <class R>
inline void Contract(const BasicStepConstants<R>& c, basic_interval<R>& a, basic_interval<R>& psi,
                     basic_interval<R>& v) noexcept {
    PsiSines<R> fresh;
    Contract(c, a, psi, v, fresh);
}
