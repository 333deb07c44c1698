// The sweep of a bundled 300-record run as tavrel-batch solve does it: solves alone, the
// whole job with drawing and bitmap encoding, on one thread and on all cores; and the
// vector copy of each saved pane over that run, from the observer calls the solvers keep,
// which is what a vector copy's thread does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

#include "canvas/Bitmap.h"
#include "drawing/Svg.h"
#include "sweep/Sweep.h"
#include "testcase/Load.h"

namespace {

const Testcase& Bundled() {
    static const Testcase tc = [] {
        Testcase t;
        const LoadResult r = LoadTestcaseFile(t, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt", 1);
        if (!r.ok) throw std::runtime_error(r.error);
        return t;
    }();
    return tc;
}

void RunSweep(benchmark::State& state, bool draw) {
    const int jobs = static_cast<int>(state.range(0));
    std::int64_t steps = 0;
    for (auto _ : state) {
        Workspace ws;
        ws.testcase = Bundled();
        ws.SetPriors();
        ws.RebuildFrames(BoatWindow::Testcase1);
        SweepOptions o;
        o.first = 1;
        o.last = ws.testcase.kmax - 1;
        o.jobs = jobs;
        o.draw = draw;
        Sweep(ws, o, [&](const StepEstimate& e, const Paving&) { benchmark::DoNotOptimize(e.n_boxes); });
        if (draw)
            for (PaneId id : {PaneId::Image_fs, PaneId::Image_fr, PaneId::Image_a, PaneId::Image_psi,
                              PaneId::Image_cond, PaneId::Image_deltas, PaneId::Image_wordhat,
                              PaneId::Image_trueword})
                benchmark::DoNotOptimize(BmpBytes(ws.pane(id)).size());
        steps += o.last;
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void BM_SweepSolvesOnly(benchmark::State& state) { RunSweep(state, false); }
void BM_SweepWithImages(benchmark::State& state) { RunSweep(state, true); }

// Every step's observer calls on every pane, as a sweep's solvers record them.
const std::vector<StepCalls>& RecordedCalls() {
    static const std::vector<StepCalls> steps = [] {
        Workspace ws;
        ws.testcase = Bundled();
        ws.SetPriors();
        ws.RebuildFrames(BoatWindow::Testcase1);
        StepRecorder recorder(ws, PaneSet().set(), PaneSet().set());
        const box prior = PriorBox(ws.priors.a_lo, ws.priors.a_hi, ws.priors.psi_lo, ws.priors.psi_hi);
        std::vector<StepCalls> out;
        for (std::int32_t k = 1; k < ws.testcase.kmax; ++k) {
            const Measurements m = MeasurementsAt(ws.testcase, k);
            const Paving p = Pave(ws.testcase.p1, prior, m, DefaultBudget);
            recorder.Record(PrepareStepFigures(ws.testcase, k, m, p.kept), out.emplace_back());
        }
        return out;
    }();
    return steps;
}

void BM_VectorCopy(benchmark::State& state) {
    const auto id = static_cast<PaneId>(state.range(0));
    const std::vector<StepCalls>& steps = RecordedCalls();
    Workspace ws;
    ws.testcase = Bundled();
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
    std::size_t calls = 0;
    // One recorder for every pass, as for one long run: each pass draws over the last.
    SvgRecorder svg;
    Pane pane = ws.pane(id).Band(0, 0);
    Repere frame = ws.frame(id);
    frame.image = &pane;
    frame.observer = &svg;
    for (auto _ : state) {
        for (const StepCalls& s : steps) {
            const StepCalls::OnPane& on = s.panes[static_cast<std::size_t>(id)];
            if (!ReplayObserved(on, frame)) state.SkipWithError("a step needs its figures");
            calls += on.observed.size();
        }
        benchmark::DoNotOptimize(svg.Empty());
    }
    state.SetLabel(PaneName(id));
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

// The document of a pane that heard every step of the bundled run.
void BM_VectorDocument(benchmark::State& state) {
    const auto id = static_cast<PaneId>(state.range(0));
    Workspace ws;
    ws.testcase = Bundled();
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
    SvgRecorder svg;
    Pane pane = ws.pane(id).Band(0, 0);
    Repere frame = ws.frame(id);
    frame.image = &pane;
    frame.observer = &svg;
    for (const StepCalls& s : RecordedCalls())
        if (!ReplayObserved(s.panes[static_cast<std::size_t>(id)], frame)) state.SkipWithError("a step needs its figures");
    std::size_t bytes = 0;
    for (auto _ : state) bytes += svg.Document(frame).size();
    state.SetLabel(PaneName(id));
    state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_SweepSolvesOnly)->Arg(1)->Arg(std::min(8, kCores))->Arg(kCores)->ArgNames({"jobs"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorCopy)->DenseRange(static_cast<int>(PaneId::Image_trueword), static_cast<int>(PaneId::Image_deltas))
    ->ArgNames({"pane"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorDocument)->DenseRange(static_cast<int>(PaneId::Image_trueword), static_cast<int>(PaneId::Image_deltas))
    ->ArgNames({"pane"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepWithImages)->Arg(1)->Arg(std::min(8, kCores))->Arg(kCores)->ArgNames({"jobs"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
