#pragma once
// One step's measurements made exactly from the kinematic equations (no noise), with the
// bounds of a sharp estimate: for tests and benchmarks of the contractor and the paver.

#include <cmath>

#include "solver/StepSolver.h"

inline interval Around(double v, double half) { return interval(v) + interval(-half, half); }

// Wind (a, psi), speed v, heading theta, turn rate omega and acceleration S along the
// heading; e is the half-width of the position.
inline Measurements KinematicStep(double p1, double a, double psi, double v, double theta, double omega,
                                  double S, double e = 0.5) {
    Measurements m;
    m.X = Around(0, e);
    m.Y = Around(0, e);
    m.Theta = Around(theta, 0.005);
    m.Dx = Around(v * std::cos(theta) + p1 * a * std::cos(psi), 0.02);
    m.Dy = Around(v * std::sin(theta) + p1 * a * std::sin(psi), 0.02);
    m.Dtheta = Around(omega, 0.002);
    m.Ddx = Around(S * std::cos(theta) - v * omega * std::sin(theta), 0.01);
    m.Ddy = Around(S * std::sin(theta) + v * omega * std::cos(theta), 0.01);
    m.Ddtheta = Around(0, 0.01);
    m.U1 = Around(0.1, 0.02);
    m.U2 = Around(1, 0.02);
    return m;
}
