#pragma once
// Line following with tacking along a closed route of waypoints: the boat sails the line
// from waypoint j to waypoint j + 1 and moves on to the next line once it has passed the
// perpendicular through j + 1; after the last waypoint it heads back to the first. When the
// wanted heading is too close to the wind it sails close-hauled on its current tack, and
// changes tack when it leaves the corridor around the line.

#include <cstddef>
#include <numbers>
#include <vector>

#include "Model.h"

namespace sim {

struct Point {
    double x = 0, y = 0;
};

struct ControllerSettings {
    double corridor = 5;                         // r: half-width of the corridor around a line (m)
    double incidence = std::numbers::pi / 4;     // gamma: angle of approach to the line far from it
    double close_hauled = std::numbers::pi / 4;  // zeta: the closest angle to the wind the boat sails
    double u1max = 0.5;                          // rudder limit
    double rudder_gain = 1;                      // u1 = gain · sawtooth(theta − wanted), clipped
};

class Controller {
public:
    // route has at least two waypoints.
    Controller(std::vector<Point> route, ControllerSettings settings);

    // The controls for the boat's state s in wind w; updates the leg and the tack.
    Controls Step(const State& s, const WindSample& w);

private:
    std::vector<Point> route_;
    ControllerSettings set_;
    std::size_t leg_ = 0;
    double tack_ = 1;
};

}  // namespace sim
