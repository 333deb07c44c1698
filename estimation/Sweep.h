#pragma once
// Sweeping a run: every step solved (on several threads if asked), then drawn and handed
// on in step order, so that what is drawn and written does not depend on the number of
// threads. Each solve is a pure computation on its own data. On several threads, each
// pane is drawn in bands of rows, one thread a band, each band getting every figure of
// every step in order: a pixel's value depends only on the figures that cover it, in
// order, so the pixels are those of one thread drawing everything. The solvers run at
// most a few steps ahead of the slowest drawing thread, so a sweep's memory does not grow
// with the run's length.

#include <cstdint>
#include <functional>

#include "estimation/Main.h"
#include "stepdrawing/StepBands.h"
#include "workspace/Workspace.h"

// What one step's paving says, for tables: the count of kept boxes, the hulls of their
// a, psi and v components (empty when nothing was kept), the shortest arc holding their
// psi intervals modulo 2π (estimation/Arc.h), and whether the true wind lies in the
// a x psi projection of a kept box (closed bounds), its direction modulo 2π. Without a
// known truth `covered` means nothing.
struct StepEstimate {
    std::int32_t k = 0;
    std::int32_t n_bissect = 0;
    std::int64_t n_boxes = 0;
    interval a, psi, v;
    interval psi_arc;
    bool covered = false;
};

// Whether the wind (a, psi) lies in the a x psi projection of b: a within closed bounds,
// psi up to whole turns (HoldsAngle). The `covered` of a step's estimate.
bool Covers(const box& b, double a, double psi) noexcept;

StepEstimate Summarize(const Testcase& tc, std::int32_t k, const Paving& p);

struct SweepOptions {
    std::int32_t first = 1;  // steps first..last; last < first means none
    std::int32_t last = 0;
    int jobs = 1;
    std::int32_t budget = DefaultBudget;
    bool draw = true;  // clear Image1 and Image2 and draw each step as the window does
    PaneSet panes = PaneSet().set();  // the panes drawn; the others are left as they are
    bool certified = false;  // pave with outward rounding
    // Threads that draw the pixels when jobs > 1, each a band of every pane; 0 picks a
    // number that keeps up with the solvers.
    int bands = 0;
};

// The threads of a sweep: how many it meant to run beside the caller's, and how many did.
// A thread that cannot start does not fail the sweep: it goes on with the solvers that
// started, or with none (started 0: every step on the caller's thread). The outputs are
// the same either way; only the time differs.
struct SweepThreads {
    int wanted = 0;
    int started = 0;
};

// Solves the steps with the workspace's test case and priors and calls `done` for each,
// in step order, on the calling thread. A frame's observer hears its figures in order on
// one thread. When Sweep returns, every pane holds every step, and ws.k is the last step.
// An exception from a solve, the drawing or `done` stops the sweep and comes out of it;
// the panes then hold what was drawn before the sweep and perhaps part of it.
SweepThreads Sweep(Workspace& ws, const SweepOptions& options,
                   const std::function<void(const StepEstimate&, const Paving&)>& done);
