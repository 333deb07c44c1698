#pragma once
// Paving steps ahead of the one being shown: a thread of its own paves steps first..last
// in order, at most `depth` steps ahead of the caller, who takes them in the same order.
// Each paving is Pave's for its step with the given prior box and DefaultBudget, made from
// copies of the inputs, so which thread makes it changes nothing. Destroying the object
// stops the thread once the paving under way is done.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "box/box.h"
#include "solver/Paving.h"
#include "testcase/Measurements.h"
#include "testcase/Testcase.h"

class PaveAhead {
public:
    // Needs 0 <= first, last < tc.kmax; last < first paves nothing.
    PaveAhead(const Testcase& tc, const box& prior, std::int32_t first, std::int32_t last,
              std::size_t depth = 16);
    ~PaveAhead();
    PaveAhead(const PaveAhead&) = delete;
    PaveAhead& operator=(const PaveAhead&) = delete;

    // The next step in order, first the first: its measurements and its paving. Waits
    // until it is made; needs a step left. Throws what paving that step threw.
    struct Step {
        Measurements measurements;
        Paving paving;
    };
    Step Take();

private:
    void Run(std::stop_token stop);

    const double p1_;
    const box prior_;
    const std::vector<Measurements> steps_;
    const std::size_t depth_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Paving> made_;  // made and not yet taken, in step order
    std::size_t taken_ = 0;
    std::exception_ptr error_;  // the paving that failed, the last one the thread tried
    std::jthread thread_;  // last: starts once everything it uses is built
};
