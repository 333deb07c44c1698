// The sweep of a bundled 300-record run as tavrel-batch solve does it: solves alone, the
// whole job with drawing and bitmap encoding, on one thread and on all cores.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

#include "canvas/Bitmap.h"
#include "estimation/Sweep.h"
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

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_SweepSolvesOnly)->Arg(1)->Arg(std::min(8, kCores))->Arg(kCores)->ArgNames({"jobs"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepWithImages)->Arg(1)->Arg(std::min(8, kCores))->Arg(kCores)->ArgNames({"jobs"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
