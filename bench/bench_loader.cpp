// Loading a run: the one loader over a layout-1 text like the simulator's (shortest
// forms of 17 significant digits), whole from memory with the numbers converted on as
// many threads as help and on the reading thread alone, fed in chunks as the incremental
// reader takes arriving bytes, and from a file read in pieces; a CSV log; and the number
// scan alone. Counters give records and bytes per second; times are wall-clock times,
// since the threads' work is not the reading thread's CPU time.
//
// For the figures of a 10^6-record run, load the simulator's file:
//   tavrel-sim --records 1000000 -o /tmp/big1.txt
//   /usr/bin/time -v tavrel-batch info /tmp/big1.txt
//   /usr/bin/time -v tavrel-batch solve /tmp/big1.txt --no-images --out DIR

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testcase/Load.h"
#include "testcase/RunReader.h"
#include "testcase/Testcase.h"
#include "testcase/Write.h"

namespace {

constexpr int Records = 100000;

// A run of `Records` records with values of the simulator's sizes and digits.
const Testcase& Synthetic() {
    static const Testcase tc = [] {
        Testcase t;
        const double header[17] = {0.1, 60, 150, 150, 200, 1, 1, 3, 300, 500, 0.02, 0.5, 0.005, 0.02, 0.002, 0.1, 0.1};
        double* members[17] = {&t.p1, &t.p2, &t.p3, &t.p4, &t.p5, &t.p6, &t.p7, &t.p8, &t.p9,
                               &t.p10, &t.e1, &t.e2, &t.e3, &t.e4, &t.e5, &t.e6, &t.e7};
        for (int i = 0; i < 17; ++i) *members[i] = header[i];
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> value(-30, 30);
        for (int k = 0; k < Records; ++k) {
            double v[20];
            for (double& x : v) x = value(random);
            v[0] = 0.2 * k;
            AppendRecord(t, v);
        }
        t.kmax = Records;
        t.tmax = t.t.back();
        return t;
    }();
    return tc;
}

const std::string& Text1() {
    static const std::string text = TestcaseText(Synthetic(), 1, "synthetic");
    return text;
}

const std::string& CsvLog() {
    static const std::string text = CsvText(Synthetic(), "synthetic");
    return text;
}

void Count(benchmark::State& state, std::size_t bytes) {
    state.SetItemsProcessed(state.iterations() * Records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void CheckLoaded(const RunLoad& r) {
    if (!r.ok || r.testcase.kmax != Records) throw std::runtime_error("the synthetic run does not load: " + r.error);
}

// range(0): ReadRequest::threads (0: as many as help, 1: the reading thread alone).
void BM_LoadWhole(benchmark::State& state) {
    ReadRequest request;
    request.format = InputFormat::Layout1;
    request.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RunLoad r = LoadRun(Text1(), "synthetic", request);
        CheckLoaded(r);
        benchmark::DoNotOptimize(r.testcase.t.data());
    }
    Count(state, Text1().size());
}
BENCHMARK(BM_LoadWhole)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes as they would arrive from a pipe or a growing file, in chunks of range(0).
void BM_FeedInChunks(benchmark::State& state) {
    ReadRequest request;
    request.format = InputFormat::Layout1;
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    const std::string_view text = Text1();
    for (auto _ : state) {
        RunReader reader("synthetic", request);
        for (std::size_t i = 0; i < text.size(); i += chunk) reader.Feed(text.substr(i, chunk));
        RunLoad r = reader.Finish();
        CheckLoaded(r);
    }
    Count(state, text.size());
}
BENCHMARK(BM_FeedInChunks)->Arg(512)->Arg(1 << 16)->Arg(1 << 22)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a file, as the batch tool reads it: in pieces, the storage taken from its size.
void BM_LoadFile(benchmark::State& state) {
    char path[] = "/tmp/tavrel-bench-loader-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    std::ofstream(path, std::ios::binary) << Text1();
    ReadRequest request;
    request.format = InputFormat::Detect;
    for (auto _ : state) {
        RunLoad r = LoadRunFile(path, request);
        CheckLoaded(r);
    }
    std::remove(path);
    Count(state, Text1().size());
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadCsv(benchmark::State& state) {
    ReadRequest request;
    request.format = InputFormat::Csv;
    const Testcase& t = Synthetic();
    const double header[17] = {t.p1, t.p2, t.p3, t.p4, t.p5, t.p6, t.p7, t.p8, t.p9,
                               t.p10, t.e1, t.e2, t.e3, t.e4, t.e5, t.e6, t.e7};
    for (int i = 0; i < 17; ++i) request.given.values[i] = header[i];
    for (auto _ : state) {
        RunLoad r = LoadRun(CsvLog(), "synthetic.csv", request);
        CheckLoaded(r);
    }
    Count(state, CsvLog().size());
}
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond);

// The number scan alone, over the numbers of the synthetic run's text.
void BM_ScanNumber(benchmark::State& state) {
    const std::string& text = Text1();
    std::int64_t numbers = 0;
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        double v = 0, sum = 0;
        std::int64_t n = 0;
        while (p < end) {
            if (!ScanNumber(p, end, v)) {
                ++p;  // a comment's text
                continue;
            }
            sum += v;
            ++n;
        }
        benchmark::DoNotOptimize(sum);
        numbers = n;
    }
    state.SetItemsProcessed(state.iterations() * numbers);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScanNumber)->Unit(benchmark::kMillisecond);

}  // namespace
