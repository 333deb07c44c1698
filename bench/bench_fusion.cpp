// The whole tavrel-batch solve with and without estimates across steps (--fuse, the
// smoother at its default lag, the 600-record target's drift bounds), without images, at
// the default jobs, on simulated runs of 3,000 and 30,000 records (the first bundled run's
// settings, longer). Each run is a child process; its peak resident memory is reported
// with the time. BM_FusionRatio runs both in turn and gives the ratio of the speed target
// from the one run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WholeJob.h"


namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() { return bench::Scratch("tavrel-bench-fusion"); }
const std::string& Records(int n) { return bench::Records(Scratch(), n); }

std::vector<std::string> JobArgs(int records, bool fuse) {
    std::vector<std::string> args = {TAVREL_BATCH, "solve", Records(records), "--quiet", "--no-images", "--out",
                                     (Scratch() / "out").string()};
    if (fuse) args.insert(args.end(), {"--fuse", "--drift-a", "0.01", "--drift-psi", "0.001"});
    return args;
}

void BM_FusionJob(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    bench::TimeJob(state, JobArgs(records, state.range(1) != 0), records);
}

// Both jobs in turn: the median of each one's times and their ratio, that of the speed
// target.
void BM_FusionRatio(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::vector<double> ms = bench::InTurn(state, 2, [&](int fuse) { return JobArgs(records, fuse != 0); });
    const double plain = ms[0], fused = ms[1];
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
