#pragma once
// A simulated run: the boat follows its route for a number of records, one every dt
// seconds, and each record holds the twenty values of a test-case record. Simulate gives
// the exact values; Measure adds the measurement noise to the eleven measured ones.

#include <array>
#include <cstdint>
#include <vector>

#include "Controller.h"
#include "Model.h"

namespace sim {

using Bounds = std::array<double, 7>;   // e1 … e7 at indices 0 … 6
using Record = std::array<double, 20>;  // the twenty values in record order

// Positions in a Record.
enum Field : int {
    T, U1, U2, Cond, Deltas, X, Y, Theta, V, Dx, Dy, Dtheta, Dv, Ddx, Ddy, Ddtheta, Fr, Fs, A, Psi
};

struct Config {
    int records = 300;
    double dt = 0.2;
    int substeps = 20;  // RK4 steps per record interval
    Params p{0.1, 60, 150, 150, 200, 1, 1, 3, 300, 500};
    Bounds e{0.02, 0.5, 0.005, 0.02, 0.002, 0.1, 0.1};
    WindProfile wind;
    State start;
    std::vector<Point> route;  // at least two waypoints
    ControllerSettings control;
};

// Records at t = k·dt for k = 0 … records − 1. The controls are computed from the state at
// each record and held until the next one; derivatives are the model's, at the record.
std::vector<Record> Simulate(const Config& c);

// The records with uniform noise within fraction · half-width added to the measured values:
// e1 for u1 and u2, e2 for x and y, e3 for theta, e4 for dx and dy, e5 for dtheta, a tenth
// of e6 for ddx and ddy and a tenth of e7 for ddtheta. The draws come from std::mt19937_64
// seeded with seed, in record order and field order, so a seed gives the same run anywhere.
std::vector<Record> Measure(const std::vector<Record>& truth, const Bounds& e, double fraction,
                            std::uint64_t seed);

}  // namespace sim
