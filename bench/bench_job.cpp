// The whole tavrel-batch solve, as a user runs it, on simulated runs of 3,000 and 30,000
// records (the first bundled run's settings, longer): without images, with the bitmaps,
// and with the bitmaps and the vectors, at the default jobs. Each run is a child process;
// its peak resident memory is reported with the time. A 100,000-record run with images
// shows that the memory does not grow with the run's length. BM_JobRatios runs the three
// modes in turn and gives the ratios of the speed targets from the one run.

#include <benchmark/benchmark.h>

#include "WholeJob.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>


namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() { return bench::Scratch("tavrel-bench-job"); }
long Run(const std::vector<std::string>& args) { return bench::Run(args); }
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
    const auto mode = static_cast<Mode>(state.range(1));
    const std::vector<std::string> args = JobArgs(records, mode);
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, Run(args));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(records - 1) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The three modes in turn, each round in another order, so that the machine's speed,
// which drifts on a shared machine, weighs on all three alike: the median of each mode's
// times and the ratios between them, those of the speed targets.
void BM_JobRatios(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    std::vector<double> ms[3];
    int round = 0;
    for (auto _ : state) {
        for (int j = 0; j < 3; ++j) {
            const auto mode = static_cast<Mode>((round + j) % 3);
            const std::vector<std::string> args = JobArgs(records, mode);
            const auto start = std::chrono::steady_clock::now();
            Run(args);
            ms[mode].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ++round;
    }
    const double none = Median(ms[NoImages]), images = Median(ms[Images]), vectors = Median(ms[Vectors]);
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
