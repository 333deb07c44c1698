// The whole tavrel-batch solve, as a user runs it, on simulated runs of 3,000 and 30,000
// records (the first bundled run's settings, longer): without images, with the bitmaps,
// and with the bitmaps and the vectors, at the default jobs. Each run is a child process;
// its peak resident memory is reported with the time. A 100,000-record run with images
// shows that the memory does not grow with the run's length. BM_JobRatios runs the three
// modes in turn and gives the ratios of the speed targets from the one run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WholeJob.h"


namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() { return bench::Scratch("tavrel-bench-job"); }
const std::string& Records(int n) { return bench::Records(Scratch(), n); }

enum Mode { NoImages, Images, Vectors };

std::vector<std::string> JobArgs(int records, Mode mode) {
    std::vector<std::string> args = {TAVREL_BATCH, "solve", Records(records), "--quiet", "--out",
                                     (Scratch() / "out").string()};
    if (mode == NoImages) args.push_back("--no-images");
    if (mode == Vectors) args.push_back("--svg");
    return args;
}

void BM_Job(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    bench::TimeJob(state, JobArgs(records, static_cast<Mode>(state.range(1))), records);
}

// The three modes in turn: the median of each mode's times and the ratios between them,
// those of the speed targets.
void BM_JobRatios(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::vector<double> ms =
        bench::InTurn(state, 3, [&](int mode) { return JobArgs(records, static_cast<Mode>(mode)); });
    const double none = ms[NoImages], images = ms[Images], vectors = ms[Vectors];
    state.counters["no_images_ms"] = none;
    state.counters["images_ms"] = images;
    state.counters["svg_ms"] = vectors;
    state.counters["images/no_images"] = none > 0 ? images / none : 0;
    state.counters["svg/images"] = images > 0 ? vectors / images : 0;
}

BENCHMARK(BM_Job)
    ->ArgsProduct({{3000, 30000}, {NoImages, Images, Vectors}})
    ->ArgNames({"records", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_Job)->Args({100000, Images})->ArgNames({"records", "mode"})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

BENCHMARK(BM_JobRatios)->Arg(3000)->ArgNames({"records"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);
BENCHMARK(BM_JobRatios)->Arg(30000)->ArgNames({"records"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
}
