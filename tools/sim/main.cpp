// tavrel-sim: simulates a sailboat run and writes it as a test case.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "Options.h"
#include "Simulate.h"
#include "Writer.h"

int main(int argc, char** argv) {
    const sim::ParsedOptions parsed = sim::ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << "tavrel-sim: " << parsed.error << "\n";
        return 2;
    }
    const sim::Options& o = parsed.options;
    if (o.help) {
        std::cout << sim::HelpText();
        return 0;
    }

    const std::vector<sim::Record> truth = sim::Simulate(o.config);
    for (const sim::Record& r : truth)
        for (double v : r)
            if (!std::isfinite(v)) {
                std::cerr << "tavrel-sim: the simulation diverged at t = " << r[sim::T]
                          << "; try a smaller --dt or other parameters\n";
                return 1;
            }
    double a_min = truth[0][sim::A], a_max = a_min, psi_min = truth[0][sim::Psi], psi_max = psi_min;
    for (const sim::Record& r : truth) {
        a_min = std::fmin(a_min, r[sim::A]);
        a_max = std::fmax(a_max, r[sim::A]);
        psi_min = std::fmin(psi_min, r[sim::Psi]);
        psi_max = std::fmax(psi_max, r[sim::Psi]);
    }
    // The estimator searches a in [0, 15] and psi in [0, 6.28]; a wind outside cannot be found.
    if (a_min < 0 || a_max > 15 || psi_min < 0 || psi_max > 6.28)
        std::cerr << "tavrel-sim: warning: the wind leaves a in [0, 15] or psi in [0, 6.28]\n";

    sim::Written w;
    w.layout = o.layout;
    w.p = o.config.p;
    w.e = o.config.e;
    w.noise = o.noise;
    w.command = o.command;
    w.records = sim::Measure(truth, o.config.e, o.noise, o.seed);
    const std::string text = sim::TestcaseText(w);

    if (o.output.empty()) {
        std::cout << text;
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "tavrel-sim: cannot write to standard output\n";
            return 1;
        }
        return 0;
    }
    std::ofstream f(o.output, std::ios::binary);
    f << text;
    f.close();
    if (!f) {
        std::cerr << "tavrel-sim: cannot write " << o.output << "\n";
        return 1;
    }
    return 0;
}
