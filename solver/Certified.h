#pragma once
// Certified paving: the same contractor, paver and budget as Pave, but with every interval
// bound rounded outward (RoundOutward), so that the kept boxes hold every wind of the prior
// consistent with the measurement intervals whatever the rounding errors. The default
// arithmetic, which rounds to nearest, is not touched by this.
//
// The measurements m are taken as the loader built them from the file: v - e and v + e
// (or v -+ e / 10), each rounded once, from decimal values each rounded once on reading.
// Every bound is first moved outward by four ulps of the larger bound's magnitude, which
// covers those roundings, so that the guarantee holds for the decimal values of the file;
// p1, read from the file too, is taken as the interval of the doubles on either side of it.

#include <cstdint>

#include "box/box.h"
#include "solver/Paving.h"
#include "testcase/Measurements.h"

Paving PaveCertified(double p1, const box& prior, const Measurements& m,
                     std::int32_t budget = DefaultBudget);

// A measurement interval widened to hold the exact interval behind the loader's rounding.
interval WidenedMeasurement(const interval& x) noexcept;
