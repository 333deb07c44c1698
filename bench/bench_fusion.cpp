// The whole tavrel-batch solve with and without estimates across steps (--fuse, the
// smoother at its default lag, the 600-record target's drift bounds), without images, at
// the default jobs, on simulated runs of 3,000 and 30,000 records (the first bundled run's
// settings, longer). Each run is a child process; its peak resident memory is reported
// with the time. BM_FusionRatio runs both in turn and gives the ratio of the speed target
// from the one run.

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

const fs::path& Scratch() { return bench::Scratch("tavrel-bench-fusion"); }
long Run(const std::vector<std::string>& args) { return bench::Run(args); }
const std::string& Records(int n) { return bench::Records(Scratch(), n); }

std::vector<std::string> JobArgs(int records, bool fuse) {
    std::vector<std::string> args = {TAVREL_BATCH, "solve", Records(records), "--quiet", "--no-images", "--out",
                                     (Scratch() / "out").string()};
    if (fuse) args.insert(args.end(), {"--fuse", "--drift-a", "0.01", "--drift-psi", "0.001"});
    return args;
}

void BM_FusionJob(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::vector<std::string> args = JobArgs(records, state.range(1) != 0);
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

// Both jobs in turn, each round in the other order, so that the machine's speed, which
// drifts on a shared machine, weighs on both alike: the median of each one's times and
// their ratio, that of the speed target.
void BM_FusionRatio(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    std::vector<double> ms[2];
    int round = 0;
    for (auto _ : state) {
        for (int j = 0; j < 2; ++j) {
            const bool fuse = (round + j) % 2 != 0;
            const std::vector<std::string> args = JobArgs(records, fuse);
            const auto start = std::chrono::steady_clock::now();
            Run(args);
            ms[fuse].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ++round;
    }
    const double plain = Median(ms[0]), fused = Median(ms[1]);
    state.counters["plain_ms"] = plain;
    state.counters["fused_ms"] = fused;
    state.counters["fused/plain"] = plain > 0 ? fused / plain : 0;
}

BENCHMARK(BM_FusionJob)
    ->ArgsProduct({{3000, 30000}, {0, 1}})
    ->ArgNames({"records", "fuse"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_FusionRatio)->Arg(3000)->ArgNames({"records"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);
BENCHMARK(BM_FusionRatio)->Arg(30000)->ArgNames({"records"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Scratch(), ec);
}
