#pragma once
// The wind direction psi is an angle: psi and psi + 2πn for any integer n are the same
// wind. A kept box holds the true direction when some psi + 2πn lies in its psi interval,
// and the psi intervals of a paving are summed up by the shortest arc of the circle that
// holds them all. 2π is TwoPi, the double nearest to it.

#include <span>

#include "interval/interval.h"

// True when psi + 2πn lies in x (closed bounds) for some integer n. The plain test comes
// first, so an x and psi that it accepts are accepted whatever the rounding of the shifts.
bool HoldsAngle(const interval& x, double psi) noexcept;

// The shortest arc holding every non-empty interval of xs, modulo 2π: inf in [0, 2π) and
// sup = inf + the arc's length (sup may pass 2π when the arc goes through 0). The whole
// circle gives [0, 2π]; no non-empty interval gives the empty interval. Of equally short
// arcs, the one that starts nearest after 0 wins.
interval ShortestArc(std::span<const interval> xs);
