// The hot operations of the estimator: interval sine, the backward product and sine
// projections, and the box copies and bisections of the paver. Operands cycle through
// precomputed random tables so that nothing folds to a constant.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "box/box.h"
#include "interval/functions.h"

namespace {

constexpr std::size_t kTable = 1024;  // a power of two: the index wraps with a mask

std::vector<interval> RandomIntervals(std::uint64_t seed, double lo, double hi, double max_width) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> at(lo, hi), width(0, max_width);
    std::vector<interval> v;
    v.reserve(kTable);
    for (std::size_t i = 0; i < kTable; ++i) {
        const double a = at(rng);
        v.emplace_back(a, a + width(rng));
    }
    return v;
}

void BM_Sin(benchmark::State& state) {
    const auto xs = RandomIntervals(1, -10, 10, 3);
    std::size_t i = 0;
    for (auto _ : state) {
        interval r = Sin(xs[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kTable - 1);
    }
}
BENCHMARK(BM_Sin);

// Cmul backward over tables of operands drawn from the given seeds.
void RunCmulBackward(benchmark::State& state, const std::vector<interval>& zs, const std::vector<interval>& xs,
                     const std::vector<interval>& ys) {
    std::size_t i = 0;
    for (auto _ : state) {
        interval z = zs[i], x = xs[i], y = ys[i];
        Cmul(z, x, y, -1);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) & (kTable - 1);
    }
}

// z away from 0, x straddling: the factors are split by sign before the quotients.
void BM_CmulBackwardSplit(benchmark::State& state) {
    RunCmulBackward(state, RandomIntervals(2, 0.5, 4, 2), RandomIntervals(3, -5, 1, 6), RandomIntervals(4, -3, 2, 5));
}
BENCHMARK(BM_CmulBackwardSplit);

// z away from 0, x positive (as the contractor's first factors nearly always are), y
// straddling.
void BM_CmulBackwardSplitPositive(benchmark::State& state) {
    RunCmulBackward(state, RandomIntervals(10, 0.5, 4, 2), RandomIntervals(11, 0.1, 5, 6), RandomIntervals(12, -3, 2, 5));
}
BENCHMARK(BM_CmulBackwardSplitPositive);

// 0 in z: only the two quotients.
void BM_CmulBackwardNoSplit(benchmark::State& state) {
    RunCmulBackward(state, RandomIntervals(5, -3, -0.5, 4), RandomIntervals(6, -5, 1, 6), RandomIntervals(7, 0.5, 3, 2));
}
BENCHMARK(BM_CmulBackwardNoSplit);

void BM_CsinBackward(benchmark::State& state) {
    const auto ys = RandomIntervals(8, -1.2, 0.8, 0.6);
    const auto xs = RandomIntervals(9, -7, 7, 4);
    std::size_t i = 0;
    for (auto _ : state) {
        interval y = ys[i], x = xs[i];
        Csin(y, x, -1);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(x);
        i = (i + 1) & (kTable - 1);
    }
}
BENCHMARK(BM_CsinBackward);

// Boxes of the given dimension: 3 is the estimator's, above box::InlineDim the heap fallback.
std::vector<box> RandomBoxes(std::uint64_t seed, int dim) {
    std::vector<box> v;
    v.reserve(kTable);
    const auto xs = RandomIntervals(seed, 0, 40, 20);
    for (std::size_t i = 0; i < kTable; ++i) {
        box b(dim);
        for (int k = 1; k <= dim; ++k) b[k] = xs[(i + static_cast<std::size_t>(k) * 37) & (kTable - 1)];
        v.push_back(b);
    }
    return v;
}

void BM_BoxCopy(benchmark::State& state) {
    const auto bs = RandomBoxes(10, static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        box c(bs[i]);
        benchmark::DoNotOptimize(c);
        i = (i + 1) & (kTable - 1);
    }
}
BENCHMARK(BM_BoxCopy)->Arg(3)->Arg(6);

// The paver's pattern: both halves are boxes it reuses from one bisection to the next.
void BM_Bisect(benchmark::State& state) {
    const auto bs = RandomBoxes(11, static_cast<int>(state.range(0)));
    box b1, b2;
    std::size_t i = 0;
    for (auto _ : state) {
        Bisect(bs[i], b1, b2);
        benchmark::DoNotOptimize(b1);
        benchmark::DoNotOptimize(b2);
        i = (i + 1) & (kTable - 1);
    }
}
BENCHMARK(BM_Bisect)->Arg(3)->Arg(6);

}  // namespace
