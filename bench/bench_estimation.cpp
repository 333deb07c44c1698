// The estimator's hot paths: one contractor call, one step solve (turning and straight),
// and, as the floor a contractor call cannot beat, the sin/asin calls it makes; the same in
// certified mode (outward rounding). Compare
// figures within one run: the machine is shared.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/LibmRecording.h"
#include "solver/Arc.h"
#include "solver/Certified.h"
#include "solver/Contractor.h"
#include "solver/StepSolver.h"
#include "tests/solver/KinematicStep.h"
#include "interval/functions.h"
#include "tests/solver/ReferencePaving.h"

// The library functions themselves (the program is linked with -Wl,--wrap=sin,asin).
extern "C" double __real_sin(double);
extern "C" double __real_asin(double);

namespace {

// Boxes as the paver meets them: the prior and its pieces down to a few bisections.
std::vector<box> SampleBoxes(const Measurements& m) {
    std::vector<box> boxes;
    const Paving p = Pave(0.1, PriorBox(DefaultPriors), m, 60);
    for (const box& b : p.kept) boxes.push_back(b);
    boxes.push_back(PriorBox(DefaultPriors));
    return boxes;
}

void BM_WindContractor(benchmark::State& state) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.3, 0.1);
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

// What one contractor call spends in the library alone: the very sin and asin calls that
// the contractor makes on each sample box (plain:0), recorded through link-time wrappers and
// replayed against the library functions themselves. plain:1 replays the calls of the plain
// sweep instead, which takes the sines at the bounds of psi twice.
void BM_ContractorTranscendentalFloor(benchmark::State& state) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.3, 0.1);
    const StepConstants c(0.1, m);
    const std::vector<box> boxes = SampleBoxes(m);
    std::vector<std::vector<LibmCall>> calls;
    for (const box& b : boxes)
        calls.push_back(state.range(0) ? LibmCallsOfOnePlainSweep(0.1, m, b) : LibmCallsOfOneContraction(c, b));
    std::size_t n_sin = 0, n_asin = 0;
    for (const auto& made : calls)
        for (const LibmCall& call : made) (call.asin ? n_asin : n_sin) += 1;
    std::size_t i = 0;
    for (auto _ : state) {
        double s = 0;
        for (const LibmCall& call : calls[i++ % calls.size()]) s += call.asin ? __real_asin(call.x) : __real_sin(call.x);
        benchmark::DoNotOptimize(s);
    }
    state.counters["sin"] = static_cast<double>(n_sin) / static_cast<double>(calls.size());
    state.counters["asin"] = static_cast<double>(n_asin) / static_cast<double>(calls.size());
}
BENCHMARK(BM_ContractorTranscendentalFloor)->Arg(0)->Arg(1)->ArgNames({"plain"});

// A step solve with the given paver, turning or straight.
template <class PaveFn>
void RunPaveStep(benchmark::State& state, PaveFn pave) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, state.range(0) ? 0.3 : 0.0, 0.1);
    std::int64_t kept = 0;
    for (auto _ : state) {
        const Paving p = pave(0.1, PriorBox(DefaultPriors), m);
        kept = static_cast<std::int64_t>(p.kept.size());
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_PaveStep(benchmark::State& state) {
    RunPaveStep(state, [](double p1, const box& prior, const Measurements& m) { return Pave(p1, prior, m); });
}
BENCHMARK(BM_PaveStep)->Arg(1)->Arg(0)->ArgNames({"turning"})->Unit(benchmark::kMicrosecond);

// The certified step solve: the same paving with every bound rounded outward.
void BM_PaveStepCertified(benchmark::State& state) {
    RunPaveStep(state, [](double p1, const box& prior, const Measurements& m) { return PaveCertified(p1, prior, m); });
}
BENCHMARK(BM_PaveStepCertified)->Arg(1)->Arg(0)->ArgNames({"turning"})->Unit(benchmark::kMicrosecond);

// One certified contractor call, on the same sample boxes as BM_WindContractor.
void BM_WindContractorCertified(benchmark::State& state) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, 0.3, 0.1);
    const BasicStepConstants<RoundOutward> c(0.1, m);
    const std::vector<box> boxes = SampleBoxes(m);
    std::size_t i = 0;
    for (auto _ : state) {
        const box& b = boxes[i++ % boxes.size()];
        outward_interval a = Reround<RoundOutward>(b[1]), psi = Reround<RoundOutward>(b[2]),
                         v = Reround<RoundOutward>(b[3]);
        Contract(c, a, psi, v);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(psi);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WindContractorCertified);

// The same step solve by the plain implementation the bit-identity tests hold the tuned one
// to (the arithmetic as it was, a vector per box, a deque of boxes), for a ratio in one run.
void BM_PaveStepPlain(benchmark::State& state) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, state.range(0) ? 0.3 : 0.0, 0.1);
    const box prior = PriorBox(DefaultPriors);
    const ref::Box plain_prior = {ref::From(prior[1]), ref::From(prior[2]), ref::From(prior[3])};
    std::int64_t kept = 0;
    for (auto _ : state) {
        const ref::Paving p = ref::Pave(0.1, plain_prior, ref::From(m), DefaultBudget);
        kept = static_cast<std::int64_t>(p.kept.size());
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_PaveStepPlain)->Arg(1)->Arg(0)->ArgNames({"turning"})->Unit(benchmark::kMicrosecond);

// The shortest arc of a step's kept psi intervals, in the paver's order, as a step's
// summary takes it.
void BM_ShortestArc(benchmark::State& state) {
    const Measurements m = KinematicStep(0.1, 8, 2, 3, 1, state.range(0) ? 0.3 : 0.0, 0.1);
    std::vector<interval> psis;
    for (const box& b : Pave(0.1, PriorBox(DefaultPriors), m).kept) psis.push_back(b[2]);
    for (auto _ : state) {
        interval arc = ShortestArc(psis);
        benchmark::DoNotOptimize(arc);
    }
    state.counters["intervals"] = static_cast<double>(psis.size());
}
BENCHMARK(BM_ShortestArc)->Arg(1)->Arg(0)->ArgNames({"turning"});

}  // namespace
