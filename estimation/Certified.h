#pragma once
// Certified paving: the same contractor, paver and budget as Pave, but with every interval
// bound rounded outward, so that the kept boxes hold every wind consistent with the
// measurement intervals whatever the rounding errors. The default arithmetic, which rounds
// to nearest, is not touched by this.

#include <cstdint>

#include "estimation/Main.h"

Paving PaveCertified(double p1, const box& prior, const Measurements& m,
                     std::int32_t budget = DefaultBudget);
