#include "sweep/FusedRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <mutex>
#include <utility>

#include "solver/Estimate.h"
#include "solver/Steps.h"

// What the solving thread uses: shared with it, so that it may outlive the FusedRun.
struct FusedRun::State {
    State(Testcase t, const Priors& p, const FusionOptions& o, int j, std::function<void()> told)
        : tc(std::move(t)), priors(p), options(o), jobs(j), steps(tc.kmax >= 2 ? tc.kmax - 1 : 0),
          progressed(std::move(told)) {}

    const Testcase tc;
    const Priors priors;
    const FusionOptions options;
    const int jobs;
    const std::int32_t steps;

    std::mutex tellMutex;             // held while `progressed` is called or let go of
    std::function<void()> progressed;  // empty once the FusedRun is gone

    mutable std::mutex mutex;
    std::vector<FusedEstimate> fused;  // of steps 1, 2, ..., under mutex
    std::string error;                 // under mutex
    std::atomic<std::int32_t> done{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};

    void Tell() {
        const std::lock_guard<std::mutex> lock(tellMutex);
        if (progressed) progressed();
    }
    void Solve();
};

namespace {

// Thrown out of the solve's `done` to stop it.
struct Cancelled {};

// How often the solving thread tells of its progress: a display frame.
constexpr auto ProgressInterval = std::chrono::milliseconds(16);

// The threads of the FusedRuns let go of, with what says that they have ended.
struct Stopping {
    std::thread thread;
    std::shared_ptr<FusedRun::State> state;
};

class Reaper {
public:
    static Reaper& Get() {
        static Reaper reaper;
        return reaper;
    }
    ~Reaper() { JoinAll(); }

    void Adopt(std::thread thread, std::shared_ptr<FusedRun::State> state) {
        std::vector<Stopping> ended;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_.push_back({std::move(thread), std::move(state)});
            // Those that have ended are joined at once, so that few are ever held.
            const auto still = std::partition(stopping_.begin(), stopping_.end(), [](const Stopping& s) {
                return !s.state->finished.load(std::memory_order_acquire);
            });
            std::move(still, stopping_.end(), std::back_inserter(ended));
            stopping_.erase(still, stopping_.end());
        }
        for (Stopping& s : ended) s.thread.join();
    }

    void JoinAll() {
        std::vector<Stopping> all;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            all.swap(stopping_);
        }
        for (Stopping& s : all) s.thread.join();
    }

private:
    std::mutex mutex_;
    std::vector<Stopping> stopping_;
};

}  // namespace

void FusedRun::State::Solve() {
    std::string why;
    try {
        StepsOptions s;
        s.first = 1;
        s.last = steps;
        s.jobs = jobs;
        s.priors = priors;
        auto told = std::chrono::steady_clock::now();
        // SolveFusedSteps, with a look at the cancel flag at every step solved as well as
        // at every step fused: the smoother holds a window of steps before it hands any on.
        StepFusion fusion(tc, s, options, [&](const StepEstimate& e, const Paving&, const FusedStep& f) {
            if (cancel.load(std::memory_order_acquire)) throw Cancelled{};
            FusedEstimate fe = SummarizeFused(tc, e.k, f);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                fused.push_back(std::move(fe));
            }
            done.fetch_add(1, std::memory_order_acq_rel);
            const auto now = std::chrono::steady_clock::now();
            if (now - told >= ProgressInterval) {
                told = now;
                Tell();
            }
        });
        SolveSteps(tc, s, [&](const StepEstimate& e, const Paving& p) {
            if (cancel.load(std::memory_order_acquire)) throw Cancelled{};
            fusion.Add(e, p);
        });
        fusion.Finish();
    } catch (const Cancelled&) {
        why = "stopped";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        error = std::move(why);
    }
    finished.store(true, std::memory_order_release);
    Tell();
}

FusedRun::FusedRun(Testcase tc, const Priors& priors, const FusionOptions& options, int jobs,
                   std::function<void()> progressed)
    : state_(std::make_shared<State>(std::move(tc), priors, options, jobs, std::move(progressed))) {
    state_->fused.reserve(static_cast<std::size_t>(state_->steps));
    thread_ = std::thread([state = state_] { state->Solve(); });
}

FusedRun::~FusedRun() {
    state_->cancel.store(true, std::memory_order_release);
    {
        // Once this returns, `progressed` is not under way and is never called again.
        const std::lock_guard<std::mutex> lock(state_->tellMutex);
        state_->progressed = nullptr;
    }
    Reaper::Get().Adopt(std::move(thread_), std::move(state_));
}

void FusedRun::StopAll() { Reaper::Get().JoinAll(); }

std::optional<FusedEstimate> FusedRun::At(std::int32_t k) const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (k < 1 || k > static_cast<std::int32_t>(state_->fused.size())) return std::nullopt;
    return state_->fused[static_cast<std::size_t>(k - 1)];
}

std::int32_t FusedRun::Done() const { return state_->done.load(std::memory_order_acquire); }
std::int32_t FusedRun::Steps() const { return state_->steps; }
bool FusedRun::Finished() const { return state_->finished.load(std::memory_order_acquire); }

std::string FusedRun::Error() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->error;
}

LiveFusion::LiveFusion(const Testcase& tc, const Priors& priors, const FusionOptions& options) : tc_(tc) {
    StepsOptions steps;
    steps.jobs = 1;  // fused on the caller's thread
    steps.priors = priors;
    FusionOptions filter = options;
    filter.filter = true;
    fusion_ = std::make_unique<StepFusion>(tc_, steps, filter,
                                           [this](const StepEstimate& e, const Paving&, const FusedStep& f) {
                                               fused_.push_back(SummarizeFused(tc_, e.k, f));
                                           });
}

LiveFusion::~LiveFusion() = default;

void LiveFusion::Add(const Paving& p) {
    const std::int32_t k = Added() + 1;
    fusion_->AddNow(Summarize(tc_, k, p), p);
}

std::optional<FusedEstimate> LiveFusion::At(std::int32_t k) const {
    if (k < 1 || k > Added()) return std::nullopt;
    return fused_[static_cast<std::size_t>(k - 1)];
}
