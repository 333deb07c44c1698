// The estimator's hot paths: one contractor call, one step solve (turning and straight),
// and, as the floor a contractor call cannot beat, the sin/asin calls it makes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "estimation/Contractor.h"
#include "estimation/Main.h"
#include "interval/functions.h"

namespace {

interval Around(double v, double half) { return interval(v) + interval(-half, half); }

Measurements Step(double omega) {
    const double p1 = 0.1, a = 8, psi = 2, v = 3, theta = 1, S = 0.1;
    Measurements m;
    m.X = Around(0, 0.5);
    m.Y = Around(0, 0.5);
    m.Theta = Around(theta, 0.005);
    m.Dx = Around(v * std::cos(theta) + p1 * a * std::cos(psi), 0.02);
    m.Dy = Around(v * std::sin(theta) + p1 * a * std::sin(psi), 0.02);
    m.Dtheta = Around(omega, 0.002);
    m.Ddx = Around(S * std::cos(theta) - v * omega * std::sin(theta), 0.01);
    m.Ddy = Around(S * std::sin(theta) + v * omega * std::cos(theta), 0.01);
    m.Ddtheta = Around(0, 0.01);
    m.U1 = Around(0.1, 0.02);
    m.U2 = Around(1, 0.02);
    return m;
}

// Boxes as the paver meets them: the prior and its pieces down to a few bisections.
std::vector<box> SampleBoxes(const Measurements& m) {
    std::vector<box> boxes;
    const Paving p = Pave(0.1, PriorBox(0, 15, 0, 6.28), m, 60);
    for (const box& b : p.kept) boxes.push_back(b);
    boxes.push_back(PriorBox(0, 15, 0, 6.28));
    return boxes;
}

void BM_WindContractor(benchmark::State& state) {
    const Measurements m = Step(0.3);
    const StepConstants c(0.1, m);
    const std::vector<box> boxes = SampleBoxes(m);
    std::size_t i = 0;
    for (auto _ : state) {
        const box& b = boxes[i++ % boxes.size()];
        interval a = b[1], psi = b[2], v = b[3];
        Contract(c, a, psi, v);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(psi);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WindContractor);

// What one contractor call spends in the library alone: 12 sin and 4 asin (Sin of psi for
// cP and sP, each two sin; two backward sines, each two asin and up to four sin).
void BM_ContractorTranscendentalFloor(benchmark::State& state) {
    const Measurements m = Step(0.3);
    const std::vector<box> boxes = SampleBoxes(m);
    std::size_t i = 0;
    for (auto _ : state) {
        const box& b = boxes[i++ % boxes.size()];
        double x = b[2].inf, y = b[2].sup, s = 0;
        for (int j = 0; j < 3; ++j) s += std::sin(x + j) + std::sin(y + j) + std::sin(x - j) + std::sin(y - j);
        s += std::asin(std::sin(x) * 0.5) + std::asin(std::sin(y) * 0.5) + std::asin(0.25 + s * 1e-9) +
             std::asin(0.75 - s * 1e-9);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ContractorTranscendentalFloor);

void BM_PaveStep(benchmark::State& state) {
    const Measurements m = Step(state.range(0) ? 0.3 : 0.0);
    std::int64_t kept = 0;
    for (auto _ : state) {
        const Paving p = Pave(0.1, PriorBox(0, 15, 0, 6.28), m);
        kept = static_cast<std::int64_t>(p.kept.size());
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_PaveStep)->Arg(1)->Arg(0)->ArgNames({"turning"})->Unit(benchmark::kMicrosecond);

}  // namespace
