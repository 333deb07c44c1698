// Drawing speed: 300 boxes, 300 segments or 300 disks per iteration through a frame, on a
// time-series pane (513 x 73) and on Image1's pane (177 x 177), as a step draws them; and
// what a step draws most of, 300 estimated boats with their wind arrows on a boat pane and
// 300 short columns on a time-series pane.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "drawing/Figures.h"
#include "drawing/Repere.h"
#include "testcase/Testcase.h"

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

// Image_wordhat of the first bundled case: 329 x 329 pixels, world [-80, 40] x [-30, 90].
// Each box of a step gives the boat the same place and heading and its own wind, and
// turns sail and rudder a little: four polylines, 13 segments of width 1, each a few to a
// few tens of pixels long.
void BM_Boats(benchmark::State& state) {
    Pane pane(329, 329);
    const Repere frame(pane, -80, 40, -30, 90);
    Testcase tc;
    tc.p6 = 1;
    tc.p7 = 1;
    tc.p8 = 3;
    struct Hat {
        double psi, a, deltas, cond;
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> psi(0.5, 1.5), a(3, 9), deltas(-1.2, 1.2), cond(-1, 1);
    std::vector<Hat> hats;
    for (int i = 0; i < Figures; ++i) hats.push_back({psi(rng), a(rng), deltas(rng), cond(rng)});
    frame.Clear();
    for (auto _ : state) {
        for (const Hat& h : hats) {
            DrawArrow(frame, -20, 30, h.psi, h.a, clBlack, 1);
            DrawSailboat(tc, frame, -20, 30, 2.1, 0.3, h.deltas, h.cond);
        }
        benchmark::DoNotOptimize(pane.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * Figures);
}

// A time-series pane's columns of one step: vertical segments of width 2 at the step's
// time, a few pixels to a few tens long, some reaching past the bottom edge (Image_a:
// world [0, 59.8] x [0, 15]).
void BM_Columns(benchmark::State& state) {
    Pane pane(513, 73);
    const Repere frame(pane, 0, 59.8, 0, 15);
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> lo(0, 12), len(0.2, 3);
    std::vector<double> y1, y2;
    for (int i = 0; i < Figures; ++i) {
        y1.push_back(lo(rng) - 0.1);
        y2.push_back(y1.back() + len(rng) + 0.2);
    }
    frame.Clear();
    for (auto _ : state) {
        for (int i = 0; i < Figures; ++i) frame.DrawSegment(31.4, y1[i], 31.4, y2[i], clBlack, psSolid, 2);
        benchmark::DoNotOptimize(pane.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * Figures);
}

}  // namespace

BENCHMARK(BM_Boats);
BENCHMARK(BM_Columns);
BENCHMARK(BM_Boxes)->Args({513, 73})->Args({177, 177});
BENCHMARK(BM_Segments)->Args({513, 73})->Args({177, 177});
BENCHMARK(BM_Disks)->Args({513, 73})->Args({177, 177});
