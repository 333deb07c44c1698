/*
 * Computes the boat's motion without keeping any state: the wind profile yields a sample for a
 * time, Evaluate turns state, controls and sample into forces and derivatives, and Rk4Step
 * combines four such evaluations into the next state. The integrator and direct callers of
 * Evaluate thus share the same equations.
 */
#include "Model.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr double TwoPi = 2 * std::numbers::pi;

double Sign(double x) noexcept { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// Moves s along the derivative d for a time h; here d's fields hold rates, not a state.
State Add(const State& s, const State& d, double h) noexcept {
    return {s.x + h * d.x, s.y + h * d.y, s.theta + h * d.theta, s.v + h * d.v, s.omega + h * d.omega};
}

State Derivative(const Params& p, const WindProfile& wind, const State& s, const Controls& u,
                 double t) noexcept {
    const Evaluation e = Evaluate(p, s, u, wind.At(t));
    return {e.dx, e.dy, e.dtheta, e.dv, e.domega};
}

}  // namespace

// std::remainder is exact, so the reduction is the same on every machine.
double Sawtooth(double w) noexcept {
    // The remainder lies in [-Pi, Pi] with both ends possible, so -Pi is moved to Pi to keep the
    // range half open.
    double r = std::remainder(w, TwoPi);
    if (r <= -Pi) r += TwoPi;
    return r;
}

double Heading(double w) noexcept {
    // A quarter turn clockwise, -Pi/2, comes out as 3Pi/2.
    const double r = std::remainder(w, TwoPi);
    const double h = r < 0 ? r + TwoPi : r;
    return h < TwoPi ? h : 0;  // r + 2π rounds up to 2π for the tiniest negative r
}

WindSample WindProfile::At(double t) const noexcept {
    WindSample w;
    w.psi = dir + turn * t;
    w.dpsi = turn;
    w.a = force;
    w.da = 0;
    // Without a gust the force is constant, da stays 0 and gust_period is not used as a divisor.
    if (gust != 0) {
        const double k = TwoPi / gust_period;
        w.a = force + gust * std::sin(k * t);
        w.da = gust * k * std::cos(k * t);
    }
    return w;
}

Evaluation Evaluate(const Params& p, const State& s, const Controls& u, const WindSample& w) noexcept {
    const double p1 = p[0], p2 = p[1], p3 = p[2], p4 = p[3], p5 = p[4];
    const double p6 = p[5], p7 = p[6], p8 = p[7], p9 = p[8], p10 = p[9];
    Evaluation e;
    e.cond = std::cos(s.theta - w.psi) + std::cos(u.u2);
    // A slack sheet lets the sail fly in the wind; a tight one holds it at u2 on the lee side.
    e.deltas = e.cond < 0 ? Sawtooth(Pi + w.psi - s.theta) : Sign(std::sin(s.theta - w.psi)) * u.u2;
    // With a slack sheet the sine's argument is Pi up to whole turns, so the sail force vanishes
    // to rounding.
    e.fs = p4 * w.a * std::sin(s.theta + e.deltas - w.psi);
    e.fr = p5 * s.v * std::sin(u.u1);

    const double ct = std::cos(s.theta), st = std::sin(s.theta);
    const double cp = std::cos(w.psi), sp = std::sin(w.psi);
    e.dx = s.v * ct + p1 * w.a * cp;
    e.dy = s.v * st + p1 * w.a * sp;
    e.dtheta = s.omega;
    // Writing the drag as v times |v| keeps the sign of v, so with a positive p2 it brakes in both
    // directions. The divisors p9 here and p10 below must not be 0.
    e.dv = (e.fs * std::sin(e.deltas) - e.fr * std::sin(u.u1) - p2 * s.v * std::fabs(s.v)) / p9;
    e.domega = (e.fs * (p6 - p7 * std::cos(e.deltas)) - p8 * e.fr * std::cos(u.u1) - p3 * s.omega * s.v) / p10;

    // d(a cos psi)/dt and d(a sin psi)/dt: what a changing wind adds to the accelerations.
    const double dwx = w.da * cp - w.a * sp * w.dpsi;
    const double dwy = w.da * sp + w.a * cp * w.dpsi;
    // The product rule on v cos(theta) and v sin(theta); it needs dv from above, with omega as the
    // rate of theta.
    e.ddx = e.dv * ct - s.v * s.omega * st + p1 * dwx;
    e.ddy = e.dv * st + s.v * s.omega * ct + p1 * dwy;
    return e;
}

State Rk4Step(const Params& p, const WindProfile& wind, const State& s, const Controls& u, double t,
              double h) noexcept {
    // The wind is sampled anew at t, t + h/2 and t + h, while u stays fixed. Each slope starts
    // from s, not from the previous trial state.
    const State k1 = Derivative(p, wind, s, u, t);
    const State k2 = Derivative(p, wind, Add(s, k1, h / 2), u, t + h / 2);
    const State k3 = Derivative(p, wind, Add(s, k2, h / 2), u, t + h / 2);
    const State k4 = Derivative(p, wind, Add(s, k3, h), u, t + h);
    State d;
    d.x = (k1.x + 2 * k2.x + 2 * k3.x + k4.x) / 6;
    d.y = (k1.y + 2 * k2.y + 2 * k3.y + k4.y) / 6;
    d.theta = (k1.theta + 2 * k2.theta + 2 * k3.theta + k4.theta) / 6;
    d.v = (k1.v + 2 * k2.v + 2 * k3.v + k4.v) / 6;
    d.omega = (k1.omega + 2 * k2.omega + 2 * k3.omega + k4.omega) / 6;
    // Theta is not reduced here and may grow past a full turn; Sawtooth or Heading brings it into
    // range where needed.
    return Add(s, d, h);
}

}  // namespace sim
