#pragma once
// Steps solved on several threads and taken in step order by one reader or more: the
// hand-off of every multi-threaded solve of a run. Step i lives in slot i % window; the
// slot takes step i + window once every reader of step i is done with it, so the solvers
// run at most `window` steps ahead of the slowest reader and the memory does not grow with
// the run's length.
//
// Every wait loops on its predicate over a WaitWord (no lost wake-up), and any thread's
// exception stops every thread at its next wait and comes out of Rethrow once they are
// joined. The threads wait at a gate until their starter has started them all (see
// StartHeld), so that a sweep whose threads cannot all start can go on without them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "solver/WaitWord.h"

// The threads of a solve: how many it meant to run beside the caller's, and how many did.
// A thread that cannot start does not fail the solve: it goes on with the solvers that
// started, or with none (started 0: every step on the caller's thread). The results are
// the same either way; only the time differs.
struct StepThreads {
    int wanted = 0;
    int started = 0;
};

// Cell: what a slot holds for its step, with Clear() to empty it for the next one while
// keeping its storage.
template <class Cell>
class StepRing {
public:
    StepRing(std::size_t count, int readers, std::size_t window)
        : count_(count), readers_(readers), batch_(std::max<std::size_t>(1, window / 2)), slots_(window) {
        for (std::size_t s = 0; s < slots_.size(); ++s) slots_[s].free_for.Init(static_cast<StepCount>(s));
    }
    StepRing(const StepRing&) = delete;
    StepRing& operator=(const StepRing&) = delete;

    std::size_t Count() const noexcept { return count_; }

    // Solves the next step not taken, while there is one: make() gives this thread's
    // producer, called as produce(i, cell) for each step i it takes.
    template <class Make>
    void Solve(Make make) {
        Guard([&] {
            auto produce = make();
            for (;;) {
                const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
                if (i >= count_) return;
                Slot& slot = SlotOf(i);
                if (!WaitFor(slot.free_for, i)) return;
                produce(i, slot.cell);
                slot.users.store(readers_, std::memory_order_relaxed);
                slot.ready.Set(static_cast<StepCount>(i + 1));
            }
        });
    }

    // Takes every step in order, as use(i, cell); false when the ring stopped first.
    template <class Use>
    bool Read(Use use) {
        return Guard([&] {
            for (std::size_t i = 0; i < count_; ++i) {
                Slot& slot = SlotOf(i);
                // A reader that finds its step not ready sleeps until half a window of steps
                // is, and is woken once for them instead of once a step (a wake-up costs a
                // few microseconds of the solver's time and the reader's). The solvers still
                // have the other half of the window to fill meanwhile.
                if (slot.ready.Load() != i + 1) {
                    const std::size_t last = std::min(count_ - 1, i + batch_ - 1);
                    if (!WaitFor(SlotOf(last).ready, last + 1)) return;
                }
                if (!WaitFor(slot.ready, i + 1)) return;
                use(i, static_cast<const Cell&>(slot.cell));
                Release(slot, i);
            }
        });
    }

    // Lets the threads started so far run (go), or sends them back (not go).
    void Open(bool go) { gate_.Set(go ? GateGo : GateBack); }

    // Waits at the gate; true when the thread is to run.
    bool Admitted() {
        for (;;) {
            const StepCount g = gate_.Load();
            if (g != GateHeld) return g == GateGo;
            gate_.Wait(g);
        }
    }

    // Every thread leaves its loop at its next wait; the first exception is kept.
    void Stop(std::exception_ptr e) {
        {
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = e;
        }
        stopped_.store(true, std::memory_order_seq_cst);
        for (Slot& s : slots_) {
            s.free_for.Set(Stopped);
            s.ready.Set(Stopped);
        }
    }

    // The first exception any thread met, once they are all joined.
    void Rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    // 32 bits, so that a wait is a futex on the value itself: a wait on a shared futex
    // would wake, at every change, all the threads that share it.
    using StepCount = std::uint32_t;
    // A value no step index reaches: the ring has stopped.
    static constexpr StepCount Stopped = std::numeric_limits<StepCount>::max();
    static constexpr StepCount GateHeld = 0, GateGo = 1, GateBack = 2;

    struct Slot {
        WaitWord free_for{0};  // the step it may take now
        WaitWord ready{0};     // 1 + the step it holds, once solved
        std::atomic<int> users{0};  // readers still to go
        Cell cell;
    };

    Slot& SlotOf(std::size_t i) { return slots_[i % slots_.size()]; }

    // Runs f; an exception stops every thread and is kept for the caller. False when the
    // ring stopped, here or elsewhere.
    template <class F>
    bool Guard(F f) {
        try {
            f();
        } catch (...) {
            Stop(std::current_exception());
        }
        return !stopped_.load(std::memory_order_acquire);
    }

    // Waits until a holds want; false when the ring stopped instead.
    bool WaitFor(WaitWord& a, std::size_t want) {
        for (;;) {
            const StepCount v = a.Load();
            if (v == want) return true;
            if (v == Stopped || stopped_.load(std::memory_order_acquire)) return false;
            a.Wait(v);
        }
    }

    // The last reader of step i empties its slot for step i + window.
    void Release(Slot& slot, std::size_t i) {
        if (slot.users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        slot.cell.Clear();
        slot.free_for.Set(static_cast<StepCount>(i + slots_.size()));
    }

    const std::size_t count_;
    const int readers_;
    const std::size_t batch_;  // the steps a reader that waits waits for
    std::vector<Slot> slots_;
    WaitWord gate_{GateHeld};
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

// Starts the reader threads (every one of them is needed), then up to `solvers` threads
// running solve, all held at the ring's gate, and opens it when every reader and at least
// one solver started. Returns false, with the threads that started sent back and joined,
// when they did not: the caller then does the work itself.
template <class Ring>
bool StartHeld(Ring& ring, std::vector<std::jthread>& threads, const std::vector<std::function<void()>>& readers,
               const std::function<void()>& solve, std::size_t solvers) {
    bool readers_started = true;
    try {
        threads.reserve(readers.size() + solvers);
        for (const std::function<void()>& read : readers)
            threads.emplace_back([&ring, &read] {
                if (ring.Admitted()) read();
            });
    } catch (...) {
        readers_started = false;
    }
    std::size_t solving = 0;
    if (readers_started) {
        try {
            for (; solving < solvers; ++solving)
                threads.emplace_back([&ring, &solve] {
                    if (ring.Admitted()) solve();
                });
        } catch (...) {
        }
    }
    const bool go = readers_started && solving > 0;
    ring.Open(go);
    if (!go) threads.clear();  // joins the threads turned back at the gate
    return go;
}
