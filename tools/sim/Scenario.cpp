#include "Scenario.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double Deg = std::numbers::pi / 180;

struct Leg {
    double angle, length;  // angle to the downwind direction (positive: turned left), metres
};

struct ScenarioDef {
    ScenarioInfo info;
    std::vector<Leg> pattern;
    int repeats;
};

// The boat of the default parameters gains little against the drift upwind, so the
// patterns work their way down the wind and rely on turns, not beats, to cross it.
const std::vector<ScenarioDef>& Definitions() {
    static const std::vector<ScenarioDef> defs = {
        {{"ladder", "down the wind in close reaches and broad reaches: a tack, then a gybe, over and over"},
         {{95 * Deg, 10}, {-95 * Deg, 10}, {-40 * Deg, 12}, {40 * Deg, 12}},
         4},
        {{"reach", "back and forth across the wind on beam reaches, turning at 20 m"},
         {{80 * Deg, 20}, {-80 * Deg, 20}},
         8},
    };
    return defs;
}

}  // namespace

std::span<const ScenarioInfo> Scenarios() {
    static const std::vector<ScenarioInfo> infos = [] {
        std::vector<ScenarioInfo> v;
        for (const ScenarioDef& d : Definitions()) v.push_back(d.info);
        return v;
    }();
    return infos;
}

std::vector<Point> ScenarioRoute(std::string_view name, double x, double y, double psi) {
    for (const ScenarioDef& d : Definitions()) {
        if (d.info.name != name) continue;
        std::vector<Point> route{{x, y}};
        for (int k = 0; k < d.repeats; ++k)
            for (const Leg& leg : d.pattern) {
                x += leg.length * std::cos(psi + leg.angle);
                y += leg.length * std::sin(psi + leg.angle);
                route.push_back({x, y});
            }
        return route;
    }
    return {};
}

}  // namespace sim
