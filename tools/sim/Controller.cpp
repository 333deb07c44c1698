/*
 * Turns one boat state and wind sample into a rudder angle and a sheet limit. Step advances the
 * leg if its end has been passed, measures the offset from the line, picks a heading and steers
 * towards it. Leg and tack carry over between calls, so one Controller serves one run, with states
 * given in time order.
 */
#include "Controller.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace sim {

Controller::Controller(std::vector<Point> route, ControllerSettings settings)
    : route_(std::move(route)), set_(settings) {
    assert(route_.size() >= 2);
}

Controls Controller::Step(const State& s, const WindSample& w) {
    constexpr double Pi = std::numbers::pi;
    const std::size_t n = route_.size();
    Point a = route_[leg_], b = route_[(leg_ + 1) % n];
    // At most one lap of advances, so that a route whose points coincide cannot loop forever.
    for (std::size_t i = 0; i < n && (b.x - a.x) * (s.x - b.x) + (b.y - a.y) * (s.y - b.y) > 0; ++i) {
        leg_ = (leg_ + 1) % n;
        a = route_[leg_];
        b = route_[(leg_ + 1) % n];
    }
    const double lx = b.x - a.x, ly = b.y - a.y, len = std::hypot(lx, ly);
    const double e = len > 0 ? (lx * (s.y - a.y) - ly * (s.x - a.x)) / len : 0;  // > 0 left of the line
    const double phi = std::atan2(ly, lx);
    const double r = set_.corridor;
    // Inside the corridor the old tack is kept, so the boat does not change tack at each crossing
    // of the line.
    if (std::fabs(e) > r) tack_ = e > 0 ? 1 : -1;

    // At e = r the atan is pi/4, so the heading bends back by half of incidence; far away it nears
    // the whole.
    double wanted = phi - (2 * set_.incidence / Pi) * std::atan(e / r);
    const double cz = std::cos(set_.close_hauled);
    // A negative sum means the heading lies within close_hauled of straight upwind.
    if (std::cos(w.psi - wanted) + cz < 0 || (std::fabs(e) < r && std::cos(w.psi - phi) + cz < 0))
        wanted = Pi + w.psi - tack_ * set_.close_hauled;

    Controls u;
    u.u1 = std::clamp(set_.rudder_gain * Sawtooth(s.theta - wanted), -set_.u1max, set_.u1max);
    // The sheet limit runs from 0 heading upwind to pi/2 downwind, with pi/4 across the wind.
    u.u2 = (Pi / 2) * (std::cos(w.psi - wanted) + 1) / 2;
    return u;
}

}  // namespace sim
