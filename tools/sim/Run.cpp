/*
 * Makes one run in memory: Simulate gives exact records, these are checked, Measure adds the noise
 * and the writer turns the result into text. A diverged run comes back through `error` with no
 * text, a doubtful wind only as a warning.
 */
#include "Run.h"

#include <cmath>
#include <sstream>

#include "Simulate.h"
#include "Writer.h"
#include "solver/Priors.h"

namespace sim {

MadeRun MakeRun(const Options& o) {
    MadeRun made;
    const std::vector<Record> truth = Simulate(o.config);
    // This must precede the range check, because fmin and fmax pass over a NaN and would hide it.
    // The time reported is that of the first bad record.
    for (const Record& r : truth)
        for (double v : r)
            if (!std::isfinite(v)) {
                std::ostringstream msg;
                msg << "the simulation diverged at t = " << r[T] << "; try a smaller --dt or other parameters";
                made.error = msg.str();
                return made;
            }
    // Reading truth[0] requires a run of at least one record.
    double a_min = truth[0][A], a_max = a_min, psi_min = truth[0][Psi], psi_max = psi_min;
    for (const Record& r : truth) {
        a_min = std::fmin(a_min, r[A]);
        a_max = std::fmax(a_max, r[A]);
        psi_min = std::fmin(psi_min, r[Psi]);
        psi_max = std::fmax(psi_max, r[Psi]);
    }
    // The estimator searches the default priors; a wind outside them cannot be found.
    const Priors& p = DefaultPriors;
    if (a_min < p.a_lo || a_max > p.a_hi || psi_min < p.psi_lo || psi_max > p.psi_hi) {
        std::ostringstream msg;
        msg << "the wind leaves a in [" << p.a_lo << ", " << p.a_hi << "] or psi in [" << p.psi_lo << ", "
            << p.psi_hi << "]";
        made.warnings.push_back(msg.str());
    }

    Written w;
    w.layout = o.layout;
    w.p = o.config.p;
    w.e = o.config.e;
    w.noise = o.noise;
    w.command = o.command;
    w.records = Measure(truth, o.config.e, o.noise, o.seed);
    made.text = TestcaseText(w);
    if (o.layout == CsvLayout) made.params = ParamsText(w);
    return made;
}

}  // namespace sim
