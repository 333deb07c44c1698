/*
 * Estimates the wind across steps and keeps one FusedEstimate per step, step k at index k - 1.
 * FusedRun takes a whole run on a thread of its own: SolveSteps passes each step to a StepFusion,
 * whose callback appends to fused_ under mutex_, counts in done_ and calls progressed_ now and
 * then. LiveFusion has no thread: its caller hands it pavings already solved, in step order.
 */
#include "app/FusedRun.h"

#include <chrono>
#include <exception>
#include <utility>

#include "solver/Estimate.h"
#include "solver/Steps.h"

namespace {

// Thrown out of the solve's `done` to stop it.
struct Cancelled {};

// How often the solving thread tells of its progress: a display frame.
constexpr auto ProgressInterval = std::chrono::milliseconds(16);

}  // namespace

FusedRun::FusedRun(Testcase tc, const Priors& priors, const FusionOptions& options, int jobs,
                   std::function<void()> progressed)
    : tc_(std::move(tc)),
      priors_(priors),
      options_(options),
      jobs_(jobs),
      steps_(tc_.kmax >= 2 ? tc_.kmax - 1 : 0),
      progressed_(std::move(progressed)) {
    fused_.reserve(static_cast<std::size_t>(steps_));
    // Started in the body, after all members are initialized, because Solve uses them from the new
    // thread.
    thread_ = std::thread([this] { Solve(); });
}

// The solve notices the flag at its next step, so this can wait for the step under way. The join
// is needed: destroying a joinable std::thread terminates the program.
FusedRun::~FusedRun() {
    cancel_.store(true, std::memory_order_release);
    thread_.join();
}

void FusedRun::Solve() {
    std::string error;
    try {
        StepsOptions steps;
        steps.first = 1;
        steps.last = steps_;
        steps.jobs = jobs_;
        steps.priors = priors_;
        auto told = std::chrono::steady_clock::now();
        // SolveFusedSteps, with a look at the cancel flag at every step solved as well as
        // at every step fused: the smoother holds a window of steps before it hands any on.
        StepFusion fusion(tc_, steps, options_, [&](const StepEstimate& e, const Paving&, const FusedStep& f) {
            if (cancel_.load(std::memory_order_acquire)) throw Cancelled{};
            // Summarized before the lock is taken, so that At waits for no more than an append.
            FusedEstimate fe = SummarizeFused(tc_, e.k, f);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                fused_.push_back(std::move(fe));
            }
            // Counted after the append, so the count does not run ahead of what At can return.
            done_.fetch_add(1, std::memory_order_acq_rel);
            const auto now = std::chrono::steady_clock::now();
            // With steps 5 ms apart this tells of every fourth one, at 20 ms.
            if (now - told >= ProgressInterval && progressed_) {
                told = now;
                progressed_();
            }
        });
        SolveSteps(tc_, steps, [&](const StepEstimate& e, const Paving& p) {
            if (cancel_.load(std::memory_order_acquire)) throw Cancelled{};
            fusion.Add(e, p);
        });
        // Has the fusion hand on the steps it still holds at the end of the run.
        fusion.Finish();
    } catch (const Cancelled&) {
        error = "stopped";
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        // An exception leaving the thread's function would terminate the program, so even unknown
        // ones end here.
        error = "unknown error";
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::move(error);
    }
    // Set after error_, with release order: whoever sees the run finished also finds its final
    // error.
    finished_.store(true, std::memory_order_release);
    // Told regardless of the interval, as the last steps may have come within it; not when
    // cancelled, since the owner is then destroying this object.
    if (progressed_ && !cancel_.load(std::memory_order_acquire)) progressed_();
}

std::optional<FusedEstimate> FusedRun::At(std::int32_t k) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (k < 1 || k > static_cast<std::int32_t>(fused_.size())) return std::nullopt;
    return fused_[static_cast<std::size_t>(k - 1)];
}

std::string FusedRun::Error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

LiveFusion::LiveFusion(const Testcase& tc, const Priors& priors, const FusionOptions& options) : tc_(tc) {
    StepsOptions steps;
    steps.jobs = 1;  // fused on the caller's thread
    steps.priors = priors;
    FusionOptions filter = options;
    // Forced whatever the caller chose: a smoother would hold steps back, while a growing run is
    // shown as it comes.
    filter.filter = true;
    fusion_ = std::make_unique<StepFusion>(tc_, steps, filter,
                                           [this](const StepEstimate& e, const Paving&, const FusedStep& f) {
                                               fused_.push_back(SummarizeFused(tc_, e.k, f));
                                           });
}

LiveFusion::~LiveFusion() = default;

void LiveFusion::Add(const Paving& p) {
    // The paving carries no step number: with 3 steps added, this one is taken as step 4.
    const std::int32_t k = Added() + 1;
    fusion_->AddNow(Summarize(tc_, k, p), p);
}

std::optional<FusedEstimate> LiveFusion::At(std::int32_t k) const {
    if (k < 1 || k > Added()) return std::nullopt;
    return fused_[static_cast<std::size_t>(k - 1)];
}
