#include "Simulate.h"

#include <cmath>
#include <random>
#include <string_view>

#include "testcase/Fields.h"

namespace sim {

namespace {
constexpr bool Named(Field f, std::string_view name) { return RecordFields[f].name == name; }
}  // namespace

// A Record is read by the test-case loader's table; the positions must agree with it.
static_assert(std::tuple_size_v<Record> == RecordFieldCount);
static_assert(Named(T, "t") && Named(U2, "u2") && Named(Theta, "theta") && Named(V, "val9") &&
              Named(Dtheta, "dtheta") && Named(Dv, "val13") && Named(Ddtheta, "ddtheta") &&
              Named(Fs, "fs") && Named(A, "a_true") && Named(Psi, "psi_true"));

std::vector<Record> Simulate(const Config& c) {
    std::vector<Record> out;
    out.reserve(static_cast<std::size_t>(c.records));
    Controller control(c.route, c.control);
    State s = c.start;
    const double h = c.dt / c.substeps;
    // With a whole number of records per second, k / rate is k·dt correctly rounded, so the
    // times read as the short decimals they are (0.3, not 0.30000000000000004).
    const double rate = 1 / c.dt;
    const bool whole_rate = rate == std::floor(rate);
    for (int k = 0; k < c.records; ++k) {
        const double t = whole_rate ? k / rate : k * c.dt;  // never accumulated
        // The heading is kept in [0, 2π) at every record, where the wind direction lives too.
        s.theta = Heading(s.theta);
        const WindSample w = c.wind.At(t);
        const Controls u = control.Step(s, w);
        const Evaluation e = Evaluate(c.p, s, u, w);
        out.push_back({t, u.u1, u.u2, e.cond, e.deltas, s.x, s.y, s.theta, s.v, e.dx, e.dy, e.dtheta,
                       e.dv, e.ddx, e.ddy, e.domega, e.fr, e.fs, w.a, w.psi});
        if (k + 1 == c.records) break;
        for (int i = 0; i < c.substeps; ++i) s = Rk4Step(c.p, c.wind, s, u, t + i * h, h);
    }
    return out;
}

std::vector<Record> Measure(const std::vector<Record>& truth, const Bounds& e, double fraction,
                            std::uint64_t seed) {
    // The top 53 bits of the engine's output give a double in [0, 1) exactly; the standard
    // distributions are left out because their algorithms differ between libraries.
    std::mt19937_64 engine(seed);
    auto noise = [&](double half_width) {
        const double u = static_cast<double>(engine() >> 11) * 0x1p-53;
        return fraction * half_width * (2 * u - 1);
    };
    std::vector<Record> out = truth;
    for (Record& r : out)
        for (const MeasuredField& m : MeasuredFields) r[m.field] += noise(m.scale * e[m.bound - 1]);
    return out;
}

}  // namespace sim
