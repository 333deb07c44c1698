#pragma once
// Test cases made from the kinematic equations: a true wind, speed and motion, records
// whose measured values are the exact values plus noise within the bounds, and whether the
// truth lies in a kept box.

#include <array>
#include <cmath>
#include <vector>

#include "box/box.h"
#include "sweep/Sweep.h"
#include "testcase/Testcase.h"

struct Truth {
    double a, psi, v, theta, omega, S;
};

// p1 and the bounds e1..e7, with the parameters the drawing reads.
inline Testcase MakeCase(double p1, const std::array<double, 7>& e) {
    Testcase tc;
    tc.p1 = p1, tc.p4 = 1000, tc.p5 = 2000, tc.p6 = 1, tc.p7 = 1, tc.p8 = 2;
    tc.e1 = e[0], tc.e2 = e[1], tc.e3 = e[2], tc.e4 = e[3], tc.e5 = e[4], tc.e6 = e[5], tc.e7 = e[6];
    return tc;
}

inline Testcase MakeCase(double p1, double e) { return MakeCase(p1, {e, e, e, e, e, e, e}); }

// A record at time t whose measured values are the exact values of the kinematic
// equations (worked out in extended precision, then rounded) plus noise() times their
// bound; noise() must stay within [-1, 1] for the truth to be consistent.
template <class Noise>
void AppendStep(Testcase& tc, double t, const Truth& w, Noise&& noise) {
    const long double p1 = tc.p1, a = w.a, psi = w.psi, v = w.v, th = w.theta, om = w.omega, S = w.S;
    const auto dx = static_cast<double>(v * cosl(th) + p1 * a * cosl(psi));
    const auto dy = static_cast<double>(v * sinl(th) + p1 * a * sinl(psi));
    const auto ddx = static_cast<double>(S * cosl(th) - v * om * sinl(th));
    const auto ddy = static_cast<double>(S * sinl(th) + v * om * cosl(th));
    const double rec[20] = {t, 0.1 + noise() * tc.e1, 1 + noise() * tc.e1, 0.5, 0.3,
                            noise() * tc.e2, noise() * tc.e2, w.theta + noise() * tc.e3, w.v,
                            dx + noise() * tc.e4, dy + noise() * tc.e4, w.omega + noise() * tc.e5, 0,
                            ddx + noise() * 0.1 * tc.e6, ddy + noise() * 0.1 * tc.e6, 0, 100, 1000, w.a, w.psi};
    AppendRecord(tc, rec);
}

// The true wind by the estimator's own coverage rule, and the true speed within closed bounds.
inline bool TruthCovered(const std::vector<box>& kept, const Truth& w) {
    for (const box& b : kept)
        if (Covers(b, w.a, w.psi) && b[3].inf <= w.v && w.v <= b[3].sup) return true;
    return false;
}
