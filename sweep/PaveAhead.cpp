/*
 * A bounded queue between one paving thread and its caller: Run appends to made_ and Take removes
 * from its front, both under mutex_. changed_ carries news both ways, a paving or an error to Take
 * and freed room to Run.
 */
#include "sweep/PaveAhead.h"

#include <cassert>
#include <exception>
#include <utility>

#include "solver/StepSolver.h"

namespace {

std::vector<Measurements> StepsOf(const Testcase& tc, std::int32_t first, std::int32_t last) {
    std::vector<Measurements> steps;
    for (std::int32_t k = first; k <= last; ++k) steps.push_back(MeasurementsAt(tc, k));
    return steps;
}

}  // namespace

PaveAhead::PaveAhead(const Testcase& tc, const box& prior, std::int32_t first, std::int32_t last,
                     std::size_t depth)
    : p1_(tc.p1),
      prior_(prior),
      steps_(StepsOf(tc, first, last)),
      depth_(depth < 1 ? 1 : depth),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

PaveAhead::~PaveAhead() {
    thread_.request_stop();  // wakes a thread waiting for room, through the stop token
    thread_.join();
}

void PaveAhead::Run(std::stop_token stop) {
    for (const Measurements& m : steps_) {
        {
            std::unique_lock lock(mutex_);
            // False only when a stop is requested while the queue is full; with room left it
            // returns true even then, so the check after Pave ends the loop.
            if (!changed_.wait(lock, stop, [this] { return made_.size() < depth_; })) return;
        }
        try {
            // Paved without the lock, so that Take can empty the queue meanwhile.
            Paving p = Pave(p1_, prior_, m);
            if (stop.stop_requested()) return;
            const std::lock_guard lock(mutex_);
            made_.push_back(std::move(p));
        } catch (...) {
            // Out of memory, say: the caller gets it from Take instead of waiting forever.
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        changed_.notify_all();
    }
}

PaveAhead::Step PaveAhead::Take() {
    assert(taken_ < steps_.size());
    Step step;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !made_.empty() || error_; });
        // Pavings made before the failure are handed out first; error_ stays set, so later calls
        // throw again.
        if (made_.empty()) std::rethrow_exception(error_);
        step.paving = std::move(made_.front());
        // After two takes, taken_ is 2 and the front paving is that of step first + 2.
        step.measurements = steps_[taken_];
        made_.pop_front();
        ++taken_;
    }
    changed_.notify_all();
    return step;
}
