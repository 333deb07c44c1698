#include "estimation/Certified.h"

// Placeholder until the outward-rounding arithmetic lands: not certified yet.
Paving PaveCertified(double p1, const box& prior, const Measurements& m, std::int32_t budget) {
    return Pave(p1, prior, m, budget);
}
