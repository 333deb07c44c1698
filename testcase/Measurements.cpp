/*
 * Copies one step's intervals through the MeasuredFields table; k must lie in [0, kmax).
 */
#include "testcase/Measurements.h"

#include <cstddef>

#include "testcase/Fields.h"

Measurements MeasurementsAt(const Testcase& tc, std::int32_t k) {
    const auto i = static_cast<std::size_t>(k);
    Measurements m;
    for (const MeasuredField& f : MeasuredFields) m.*f.step = (tc.*f.series)[i];
    return m;
}
