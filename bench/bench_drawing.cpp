// Drawing speed: 300 boxes, 300 segments or 300 disks per iteration through a frame, on a
// time-series pane (513 x 73) and on Image1's pane (177 x 177), as a step draws them.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "drawing/Repere.h"

namespace {

constexpr int Figures = 300;

struct Scene {
    Pane pane;
    Repere frame;
    std::vector<box> boxes;
    std::vector<double> x1, y1, x2, y2;

    Scene(int w, int h) : pane(w, h), frame(pane, 0, 100, -15, 15) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> x(0, 100), y(-15, 15), d(0, 3);
        boxes.resize(Figures, box(3));
        for (int i = 0; i < Figures; ++i) {
            box& b = boxes[static_cast<std::size_t>(i)];
            const double bx = x(rng), by = y(rng);
            b[1] = interval(bx, bx + d(rng));
            b[2] = interval(by, by + d(rng));
            b[3] = interval(0, 40);
            x1.push_back(x(rng));
            y1.push_back(y(rng));
            x2.push_back(x(rng));
            y2.push_back(y(rng));
        }
        frame.Clear();
    }
};

void BM_Boxes(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        for (const box& b : s.boxes) s.frame.DrawBoxProj(b, clBlack, clBlack, bsSolid, 1, 2);
        benchmark::DoNotOptimize(s.pane.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * Figures);
}

void BM_Segments(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        for (int i = 0; i < Figures; ++i) s.frame.DrawSegment(s.x1[i], s.y1[i], s.x2[i], s.y2[i], clBlack, psSolid, 2);
        benchmark::DoNotOptimize(s.pane.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * Figures);
}

void BM_Disks(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        for (int i = 0; i < Figures; ++i) s.frame.DrawDisk(s.x1[i], s.y1[i], clGray, 2);
        benchmark::DoNotOptimize(s.pane.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * Figures);
}

}  // namespace

BENCHMARK(BM_Boxes)->Args({513, 73})->Args({177, 177});
BENCHMARK(BM_Segments)->Args({513, 73})->Args({177, 177});
BENCHMARK(BM_Disks)->Args({513, 73})->Args({177, 177});
