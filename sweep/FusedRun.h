#pragma once
// The estimate across steps of a loaded run, for the window: solved on a thread of its own
// (which fuses on the cores it may use), as the batch tool's `solve --fuse` solves it, so
// that the window stays responsive meanwhile. Each step's fused estimate can be asked for
// as soon as it is handed on; `progressed` is called on the solving thread, at most once a
// frame and once at the end, for the window to look again (it must not block).
//
// Destroying it never waits: the solve is told to stop, `progressed` is never called
// again, and the thread ends on its own once the batch of steps under way is fused (which
// can take seconds on a long run) and is joined by the next FusedRun's destruction, or by
// StopAll at the program's end.
//
// LiveFusion is the causal filter for a run that grows: each step added in order, fused
// at once on the caller's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "solver/Fusion.h"
#include "solver/Priors.h"
#include "testcase/Testcase.h"

class FusedRun {
public:
    // Steps 1 to kmax - 1 of `tc`, paved inside `priors` on `jobs` threads.
    FusedRun(Testcase tc, const Priors& priors, const FusionOptions& options, int jobs,
             std::function<void()> progressed);
    ~FusedRun();
    FusedRun(const FusedRun&) = delete;
    FusedRun& operator=(const FusedRun&) = delete;

    // The fused estimate of step k once it has been handed on.
    std::optional<FusedEstimate> At(std::int32_t k) const;
    // The steps handed on so far, of Steps().
    std::int32_t Done() const;
    std::int32_t Steps() const;
    bool Finished() const;
    // Why the solve stopped short, once Finished(); empty when it did not.
    std::string Error() const;

    // Waits for the threads of every FusedRun destroyed so far to end.
    static void StopAll();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

class LiveFusion {
public:
    // Fuses the steps of `tc` (which must outlive it, and whose records so far do not
    // change while it grows) with the filter of `options`, paved inside `priors`.
    LiveFusion(const Testcase& tc, const Priors& priors, const FusionOptions& options);
    ~LiveFusion();
    LiveFusion(const LiveFusion&) = delete;
    LiveFusion& operator=(const LiveFusion&) = delete;

    // Step Added() + 1 and its own paving.
    void Add(const Paving& p);
    std::int32_t Added() const { return static_cast<std::int32_t>(fused_.size()); }
    std::optional<FusedEstimate> At(std::int32_t k) const;

private:
    const Testcase& tc_;
    std::unique_ptr<StepFusion> fusion_;
    std::vector<FusedEstimate> fused_;
};
