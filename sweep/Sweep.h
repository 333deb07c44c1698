#pragma once
// Sweeping a run with drawing: every step solved (on several threads if asked), then drawn
// and handed on in step order, so that what is drawn and written does not depend on the
// number of threads. Each solve is a pure computation on its own data. On several
// threads, each pane is drawn in bands of rows, one thread a band, each band getting
// every figure of every step in order: a pixel's value depends only on the figures that
// cover it, in order, so the pixels are those of one thread drawing everything. The
// solvers run at most a few steps ahead of the slowest drawing thread, so a sweep's memory
// does not grow with the run's length. Without drawing this is SolveSteps.

#include <cstdint>
#include <functional>

#include "solver/Steps.h"
#include "stepdrawing/StepBands.h"
#include "workspace/Workspace.h"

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

// Solves the steps with the workspace's test case and priors and calls `done` for each,
// in step order, on the calling thread. A frame's observer hears its figures in order on
// one thread. When Sweep returns, every pane holds every step, and ws.k is the last step.
// An exception from a solve, the drawing or `done` stops the sweep and comes out of it;
// the panes then hold what was drawn before the sweep and perhaps part of it.
StepThreads Sweep(Workspace& ws, const SweepOptions& options, const StepDone& done);
