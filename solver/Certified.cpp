#include "solver/Certified.h"

#include <cmath>

#include "solver/Contractor.h"
#include "solver/Paver.h"
#include "testcase/Fields.h"

interval WidenedMeasurement(const interval& x) noexcept {
    if (x.empty) return x;
    // The loader's three roundings (v, e, their sum) are each within half an ulp of a value
    // no larger than this; |m| * 2^-50 is four ulps of it.
    const double m = std::fmax(std::fabs(x.inf), std::fabs(x.sup));
    const double d = RoundOutward::Up(m * 0x1p-50);
    return Reround<RoundToNearest>(Rounded<RoundOutward>(x.inf - d, x.sup + d));
}

Paving PaveCertified(double p1, const box& prior, const Measurements& m, std::int32_t budget) {
    Measurements w = m;
    for (const MeasuredField& f : MeasuredFields) w.*f.step = WidenedMeasurement(w.*f.step);
    const BasicStepConstants<RoundOutward> c(p1, w);
    PsiSines<RoundOutward> sines;
    auto contract = [&c, &sines](box& b) {
        outward_interval a = Reround<RoundOutward>(b[1]), psi = Reround<RoundOutward>(b[2]),
                         v = Reround<RoundOutward>(b[3]);
        Contract(c, a, psi, v, sines);
        b[1] = Reround<RoundToNearest>(a);
        b[2] = Reround<RoundToNearest>(psi);
        b[3] = Reround<RoundToNearest>(v);
    };
    return PaveWith(contract, prior, budget, 0);
}
