// The whole tavrel-batch solve, as a user runs it, on simulated runs of 3,000 and 30,000
// records (the first bundled run's settings, longer): without images, with the bitmaps,
// and with the bitmaps and the vectors, at the default jobs. Each run is a child process;
// its peak resident memory is reported with the time. A 100,000-record run with images
// shows that the memory does not grow with the run's length. BM_JobRatios runs the three
// modes in turn and gives the ratios of the speed targets from the one run. BM_JobThreads
// is the 30,000-record job without images at a given --jobs, with the child's CPU time: the
// hand-off's scaling; and on one job certified, beside the default.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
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

// --jobs n, certified or not: its CPU time (user and system, every thread) beside the real
// time.
void BM_JobThreads(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    std::vector<std::string> args = JobArgs(records, NoImages);
    args.push_back("--jobs");
    args.push_back(std::to_string(state.range(1)));
    if (state.range(2) != 0) args.push_back("--certified");
    double cpu = 0;
    for (auto _ : state) cpu += bench::RunUsage(args).cpu_seconds;
    state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Job)
    ->ArgsProduct({{3000, 30000}, {NoImages, Images, Vectors}})
    ->ArgNames({"records", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_Job)->Args({100000, Images})->ArgNames({"records", "mode"})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_JobThreads)
    ->ArgsProduct({{30000}, {1, std::min(2, kCores), std::min(4, kCores), std::min(8, kCores), kCores}, {0}})
    ->Args({30000, 1, 1})
    ->ArgNames({"records", "jobs", "certified"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
