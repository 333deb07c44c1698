#pragma once
// Sweeping a run: every step solved (on several threads if asked), then drawn and handed
// on in step order, so that what is drawn and written does not depend on the number of
// threads. Each solve is a pure computation on its own data; only the drawing, done on
// the calling thread, touches the workspace.

#include <cstdint>
#include <functional>

#include "estimation/Main.h"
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

StepEstimate Summarize(const Testcase& tc, std::int32_t k, const Paving& p);

struct SweepOptions {
    std::int32_t first = 1;  // steps first..last; last < first means none
    std::int32_t last = 0;
    int jobs = 1;
    std::int32_t budget = DefaultBudget;
    bool draw = true;  // clear Image1 and Image2 and draw each step as the window does
    bool certified = false;  // pave with outward rounding
};

// Solves the steps with the workspace's test case and priors and calls `done` for each,
// in step order, after it is drawn. ws.k is left at the last step handed on.
void Sweep(Workspace& ws, const SweepOptions& options,
           const std::function<void(const StepEstimate&, const Paving&)>& done);
