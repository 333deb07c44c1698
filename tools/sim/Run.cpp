#include "Run.h"

#include <cmath>
#include <sstream>

#include "Simulate.h"
#include "Writer.h"

namespace sim {

MadeRun MakeRun(const Options& o) {
    MadeRun made;
    const std::vector<Record> truth = Simulate(o.config);
    for (const Record& r : truth)
        for (double v : r)
            if (!std::isfinite(v)) {
                std::ostringstream msg;
                msg << "the simulation diverged at t = " << r[T] << "; try a smaller --dt or other parameters";
                made.error = msg.str();
                return made;
            }
    double a_min = truth[0][A], a_max = a_min, psi_min = truth[0][Psi], psi_max = psi_min;
    for (const Record& r : truth) {
        a_min = std::fmin(a_min, r[A]);
        a_max = std::fmax(a_max, r[A]);
        psi_min = std::fmin(psi_min, r[Psi]);
        psi_max = std::fmax(psi_max, r[Psi]);
    }
    // The estimator searches a in [0, 15] and psi in [0, 6.28]; a wind outside cannot be found.
    if (a_min < 0 || a_max > 15 || psi_min < 0 || psi_max > 6.28)
        made.warnings.push_back("the wind leaves a in [0, 15] or psi in [0, 6.28]");

    Written w;
    w.layout = o.layout;
    w.p = o.config.p;
    w.e = o.config.e;
    w.noise = o.noise;
    w.command = o.command;
    w.records = Measure(truth, o.config.e, o.noise, o.seed);
    made.text = TestcaseText(w);
    return made;
}

}  // namespace sim
