#pragma once
// Estimates across steps: the winds (a, psi) of a step that agree with the other steps of
// the run once the wind may drift by at most drift_a * |dt| in a and drift_psi * |dt| in
// psi (psi modulo 2π) between two records; v is not carried over.
//
// The fused set of step k is its own paving intersected, cell by cell on a grid, with the
// paving of every other step j of its window grown by the drift over |t_k - t_j|: each
// pair is grown once from the step's own paving, so the roundings of the grid never add
// up along the run, and every step is fused apart from the others, on several threads.
// The smoother's window is the steps within `lag` seconds on either side, the filter's
// those within `lag` seconds before the step; the filter paves the step again inside the
// hull of what the steps before it allow, so that its bisections refine a small region.
//
// Outer approximation, in both arithmetic modes: each paving is marked on the grid by
// every cell its boxes meet (closed bounds), each growth is rounded up to whole cells with
// room for every rounding, psi is shifted by whole turns with an enclosure of 2π, and the
// intersection of cells is exact. Every wind consistent with the measurement intervals of
// the steps of the window and with the drift bound therefore stays inside (with the
// per-step paving's own guarantee: certified when the pavings are).
//
// Restarts: a step whose fused set comes out empty (a measurement outside its bound, or a
// drift beyond the bound) is `reset` and keeps its own paving; the steps after it forget
// the steps before it, as a filter that restarts from the step would. With `outliers` Q
// above 0, the fused set is every cell that agrees with all but at most Q of the `window`
// steps nearest to the step (the step itself among them), so that one bad record neither
// empties nor biases it; its boxes are then the grid cells' rectangles.
//
// A step whose record lacks a value the estimate reads is no evidence either way: the other
// steps fuse as if its record were not in the run (its time included), it restarts nothing,
// and its own fused set is empty, as its paving is.
//
// Infinite drift rates give back every step's own paving, box for box.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "box/box.h"
#include "solver/Estimate.h"
#include "solver/Paving.h"
#include "solver/Steps.h"
#include "testcase/Testcase.h"

// The default window of the smoother and the filter, seconds.
inline constexpr double DefaultFusionLag = 5;
// The default count of steps of a window with outliers.
inline constexpr int DefaultOutlierWindow = 20;

struct FusionOptions {
    double drift_a = std::numeric_limits<double>::infinity();    // per second
    double drift_psi = std::numeric_limits<double>::infinity();  // rad per second
    bool filter = false;                                         // causal; the smoother otherwise
    double lag = DefaultFusionLag;                               // seconds; infinity: the whole run
    int outliers = 0;
    int window = DefaultOutlierWindow;
};

// Why the options cannot be used, or "" when they can. Names the options as the batch
// tool spells them; other front ends say which of their arguments it is.
std::string FusionOptionsError(const FusionOptions& o);

// The fused set of a step: boxes in the paving file's columns, and whether the step
// restarted the estimate.
struct FusedStep {
    std::vector<box> kept;
    bool reset = false;
};

// What the tables show of a fused step: its summary as for a paving (covered, hulls,
// arc), and the reset flag.
struct FusedEstimate {
    StepEstimate estimate;
    bool reset = false;
};

FusedEstimate SummarizeFused(const Testcase& tc, std::int32_t k, const FusedStep& f);

// Each step in step order with its own estimate and paving and its fused set.
using FusedDone = std::function<void(const StepEstimate&, const Paving&, const FusedStep&)>;

// Consumes the steps of a run in step order (SolveSteps's `done`) and hands each on, with
// its fused set, once the steps after it that its window needs have come, in step order on
// the calling thread. Holds only the steps of the windows in flight. `steps` gives the
// priors, the paving mode (the filter's second paving) and the threads to fuse on.
class StepFusion {
public:
    StepFusion(const Testcase& tc, const StepsOptions& steps, const FusionOptions& options, FusedDone done);
    ~StepFusion();
    StepFusion(const StepFusion&) = delete;
    StepFusion& operator=(const StepFusion&) = delete;

    void Add(const StepEstimate& e, const Paving& p);
    // Add for a live solve, on the caller's thread only: the step is fused before this
    // returns, and with the filter it is handed on too (it waits for no later step); the
    // smoother hands on every step that this one is more than the lag after. Use it for
    // every step or for none. Once the step is handed on, the filter works out what the
    // steps so far allow for a record at the same interval, so that the next step, when it
    // comes so, has less to do.
    void AddNow(const StepEstimate& e, const Paving& p);
    // The same, with the paving given up to the fusion.
    void AddNow(const StepEstimate& e, Paving&& p);
    // What tells AddNow that the next record has come: the work it does for the next step
    // after handing this one on is then left to that step, so that it never waits for it.
    void YieldTo(std::function<bool()> waiting);
    // Hands on the steps still held; call once after the last step.
    void Finish();
    // Steps that went backwards or stood still in time (their |dt| was used).
    std::int64_t UnorderedTimes() const;

    struct Impl;

private:
    Impl* impl_;
};

// SolveSteps with every step fused: the run's steps in step order with their fused sets.
StepThreads SolveFusedSteps(const Testcase& tc, const StepsOptions& steps, const FusionOptions& options,
                            const FusedDone& done, std::int64_t* unordered_times = nullptr);
