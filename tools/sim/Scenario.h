#pragma once
// Named routes laid out on the wind, for runs that should not need a list of waypoints.
// A scenario's first waypoint is the start position; its legs are given by their angle to
// the direction towards which the wind blows at t = 0, so the same scenario gives tacks and
// gybes whatever that direction is.

#include <span>
#include <string_view>
#include <vector>

#include "Controller.h"

namespace sim {

struct ScenarioInfo {
    std::string_view name, summary;
};

std::span<const ScenarioInfo> Scenarios();

// The waypoints of scenario `name` from (x, y) in a wind blowing towards psi; empty when
// there is no such scenario.
std::vector<Point> ScenarioRoute(std::string_view name, double x, double y, double psi);

}  // namespace sim
