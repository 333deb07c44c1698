#pragma once
// The sailboat wind contractor, inline: one forward-backward sweep over
//   Dx = v cos(Theta) + p1 a cos(psi),  Dy = v sin(Theta) + p1 a sin(psi),
//   v in (cos(Theta) Ddy - sin(Theta) Ddx) / Dtheta,
//   Ddx = S cos(Theta) - v Dtheta sin(Theta),  Ddy = S sin(Theta) + v Dtheta cos(Theta),
// with S = cos(Theta) Ddx + sin(Theta) Ddy. The order of the steps decides how far one
// call narrows, so it is kept exactly. What depends only on the step (cos and sin of
// Theta, q1, q2) is computed once per step in StepConstants; every call starts from
// copies of those values, since the sweep narrows them.

#include "estimation/Main.h"
#include "interval/functions.h"

struct StepConstants {
    double p1;
    Measurements m;
    interval cT, sT, q1, q2;

    StepConstants(double p1_, const Measurements& m_) noexcept
        : p1(p1_), m(m_), cT(Cos(m_.Theta)), sT(Sin(m_.Theta)), q1(m_.Dtheta * sT), q2(m_.Dtheta * cT) {}
};

inline void Contract(const StepConstants& c, interval& a, interval& psi, interval& v) noexcept {
    interval Dx = c.m.Dx, Dy = c.m.Dy, Ddx = c.m.Ddx, Ddy = c.m.Ddy;
    const interval& Dtheta = c.m.Dtheta;
    interval cT = c.cT, sT = c.sT, q1 = c.q1, q2 = c.q2;

    SineMemo at_cP, at_sP;  // the sines behind cP and sP, for the backward steps on psi
    interval cP = Cos(psi, at_cP), sP = Sin(psi, at_sP);
    interval r1 = v * cT, r2 = v * sT;
    interval w = c.p1 * a;
    interval wx = w * cP, wy = w * sP;
    Cadd(Dx, r1, wx, 1);
    Cadd(Dy, r2, wy, 1);
    Cadd(Dy, r2, wy, -1);
    Cadd(Dx, r1, wx, -1);
    Cmul(wy, w, sP, -1);
    Cmul(wx, w, cP, -1);
    Cscale(w, c.p1, a, -1);
    Cmul(r2, v, sT, -1);
    Cmul(r1, v, cT, -1);
    // Csin(sP, psi, -1) then Ccos(cP, psi, -1). The arcsines of both depend on sP and cP
    // only, so they are taken first, side by side, off the path through psi.
    const SineTarget ts = BackwardSineTarget(sP), tc = BackwardSineTarget(cP);
    sP = ts.y;
    BackwardSine(ts, psi, at_sP);
    cP = tc.y;
    BackwardCosine(tc, psi, at_cP);

    // From here on only v narrows, through the accelerations.
    const interval S = cT * Ddx + sT * Ddy;
    v = Inter(v, (cT * Ddy - sT * Ddx) / Dtheta);
    interval gx = S * cT, gy = S * sT, hx = v * q1, hy = v * q2;
    Csub(Ddx, gx, hx, 1);
    Cadd(Ddy, gy, hy, 1);
    Cadd(Ddy, gy, hy, -1);
    Csub(Ddx, gx, hx, -1);
    Cmul(hy, v, q2, -1);
    Cmul(hx, v, q1, -1);
}
