#include "testcase/Measurements.h"

#include <cstddef>

Measurements MeasurementsAt(const Testcase& tc, std::int32_t k) {
    const auto i = static_cast<std::size_t>(k);
    return Measurements{tc.X[i],   tc.Y[i],   tc.Theta[i],   tc.Dx[i], tc.Dy[i], tc.Dtheta[i],
                        tc.Ddx[i], tc.Ddy[i], tc.Ddtheta[i], tc.U1[i], tc.U2[i]};
}
