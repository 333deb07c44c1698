#pragma once
// What a step's paving gives back: the kept boxes in the paver's order and the count of
// bisections, with the budget that bounds that count.

#include <cstdint>
#include <vector>

#include "box/box.h"

// The bisection budget of a step: bisect while the count is at most DefaultBudget - 1.
constexpr std::int32_t DefaultBudget = 301;

// The largest budget a front end accepts: each bisection keeps boxes in memory, and a step
// of a million bisections already takes seconds.
constexpr std::int32_t MaxBudget = 1000000;

struct Paving {
    std::vector<box> kept;       // boxes to draw, in the paver's order
    std::int32_t n_bissect = 0;  // bisections made
};
