#pragma once
// The eleven measurement intervals of one step, as the contractor reads them; MeasuredFields
// in testcase/Fields.h says which series each comes from.

#include <cstdint>

#include "interval/interval.h"
#include "testcase/Testcase.h"

struct Measurements {
    interval X, Y, Theta, Dx, Dy, Dtheta, Ddx, Ddy, Ddtheta, U1, U2;
};

// Element k of the eleven interval series.
Measurements MeasurementsAt(const Testcase& tc, std::int32_t k);
