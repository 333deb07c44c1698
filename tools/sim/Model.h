#pragma once
// The sailboat model that the simulator integrates: state (x, y, theta, v, omega), controls
// (rudder u1, sheet limit u2), a wind that may turn and gust, and the ten parameters p1 … p10.
// Evaluate gives every algebraic quantity and every first and second derivative of a state
// in closed form, so that a recorded step satisfies the model's equations to rounding.
// Angles are in radians; psi is the direction towards which the wind blows.
//
// Runs must give the same bytes on every machine. The arithmetic is plain IEEE double
// (no contraction into FMA, no fast-math); sin, cos, atan and atan2 come from the C
// library, whose results glibc rounds correctly in practice, so runs agree between glibc
// builds. Another C library may differ in the last bit of some values.

#include <array>

namespace sim {

using Params = std::array<double, 10>;  // p1 … p10 at indices 0 … 9

struct State {
    double x = 0, y = 0, theta = 0, v = 0, omega = 0;
};

struct Controls {
    double u1 = 0, u2 = 0;
};

// The wind and its time derivative at one instant.
struct WindSample {
    double a = 0, psi = 0, da = 0, dpsi = 0;
};

// a(t) = force + gust · sin(2π t / gust_period); psi(t) = dir + turn · t.
struct WindProfile {
    double force = 6, dir = 1, turn = 0, gust = 0, gust_period = 60;
    WindSample At(double t) const noexcept;
};

// Everything a record needs from one state: the algebraic quantities, the state's
// derivative and the second derivatives of the position and heading.
struct Evaluation {
    double cond = 0, deltas = 0, fs = 0, fr = 0;
    double dx = 0, dy = 0, dtheta = 0, dv = 0, domega = 0;
    double ddx = 0, ddy = 0;
};

// deltas is reduced to (−π, π]: the sail's angle to the boat's axis.
Evaluation Evaluate(const Params& p, const State& s, const Controls& u, const WindSample& w) noexcept;

// One classical Runge-Kutta step of length h from time t, the controls held.
State Rk4Step(const Params& p, const WindProfile& wind, const State& s, const Controls& u, double t,
              double h) noexcept;

// Angle reduced to (−π, π].
double Sawtooth(double w) noexcept;

// Angle reduced to [0, 2π).
double Heading(double w) noexcept;

}  // namespace sim
