#pragma once
// What one step's paving says, for tables: the count of kept boxes, the hulls of their
// a, psi and v components (empty when nothing was kept), the shortest arc holding their
// psi intervals modulo 2π (solver/Arc.h), and whether the true wind lies in the a x psi
// projection of a kept box (closed bounds), its direction modulo 2π. Without a known
// truth `covered` means nothing.

#include <cstdint>

#include "box/box.h"
#include "interval/interval.h"
#include "solver/Paving.h"
#include "testcase/Testcase.h"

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
