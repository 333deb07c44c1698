#include "estimation/Sweep.h"

#include "estimation/Arc.h"
#include "estimation/Certified.h"
#include "estimation/Cores.h"
#include "estimation/WaitWord.h"
#include "stepdrawing/StepBands.h"
#include "stepdrawing/StepFigures.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

bool Covers(const box& b, double a, double psi) noexcept {
    return !b[1].empty && b[1].inf <= a && a <= b[1].sup && HoldsAngle(b[2], psi);
}

StepEstimate Summarize(const Testcase& tc, std::int32_t k, const Paving& p) {
    StepEstimate e;
    e.k = k;
    e.n_bissect = p.n_bissect;
    e.n_boxes = static_cast<std::int64_t>(p.kept.size());
    const auto i = static_cast<std::size_t>(k);
    const double a = tc.a_true[i], psi = tc.psi_true[i];
    std::vector<interval> psis;
    psis.reserve(p.kept.size());
    for (const box& b : p.kept) {
        e.a = Union(e.a, b[1]);
        e.psi = Union(e.psi, b[2]);
        e.v = Union(e.v, b[3]);
        psis.push_back(b[2]);
        if (Covers(b, a, psi)) e.covered = true;
    }
    e.psi_arc = ShortestArc(psis);
    return e;
}

namespace {

// What the slots wait on: 32 bits, so that a wait is a futex on the value itself. A wait
// on a shared futex would wake, at every change, all the threads that share it: on 15
// cores the sweep then spends half its time switching threads.
using StepCount = std::uint32_t;

// A value no step index reaches: the sweep has stopped.
constexpr StepCount Stopped = std::numeric_limits<StepCount>::max();

// The pane whose vector copy is the slowest: the estimated boat of every kept box.
constexpr PaneId BoatsPane = PaneId::Image_wordhat;

// A step in flight. Step i lives in slot i % window; the slot takes step i + window once
// every reader of step i is done with it.
struct Slot {
    WaitWord free_for{0};  // the step it may take now
    WaitWord ready{0};     // 1 + the step it holds, once solved
    std::atomic<int> users{0};           // readers still to go
    Paving paving;
    std::optional<StepEstimate> estimate;  // when its solver summarized it
    StepCalls calls;
};

// The vector copy of one observed pane, drawn on a band of no rows by one thread (which
// may draw others), so that the observer hears every figure once and in order. The
// solvers, who record each step's calls, keep what its frame told the observer: that
// thread only hands it on.
struct Observed {
    PaneId id;
    Pane pane;
    Repere frame;
};

// The threads of a multi-threaded sweep and the steps between them.
class Pipeline {
public:
    Pipeline(Workspace& ws, const SweepOptions& options, std::size_t count, int readers, std::size_t window,
             const PaneSet& observed)
        : ws_(ws), options_(options), count_(count), readers_(readers), observed_(observed), slots_(window) {
        for (std::size_t s = 0; s < slots_.size(); ++s)
            slots_[s].free_for.Init(static_cast<StepCount>(s));
    }

    std::int32_t StepOf(std::size_t i) const { return options_.first + static_cast<std::int32_t>(i); }

    // Solves the next step not taken, while there is one.
    void Solve() {
        const Testcase& tc = ws_.testcase;
        const box prior = PriorBox(ws_.a_lo, ws_.a_hi, ws_.psi_lo, ws_.psi_hi);
        Guard([&] {
            std::optional<StepRecorder> recorder;
            if (options_.draw) recorder.emplace(ws_, options_.panes, observed_);
            StepFigures figures;  // kept from step to step, as its storage is
            for (;;) {
                const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
                if (i >= count_) return;
                Slot& slot = SlotOf(i);
                if (!WaitFor(slot.free_for, i)) return;
                const std::int32_t k = StepOf(i);
                const Measurements m = MeasurementsAt(tc, k);
                slot.paving = options_.certified ? PaveCertified(tc.p1, prior, m, options_.budget)
                                                 : Pave(tc.p1, prior, m, options_.budget);
                // Without drawing, the caller's thread, which hands every step on, sets
                // the pace: the solvers take the summaries off it. With drawing, the solvers
                // set it, and the caller's thread has time to spare.
                if (!options_.draw) slot.estimate = Summarize(tc, k, slot.paving);
                if (recorder) {
                    PrepareStepFigures(figures, tc, k, m, slot.paving.kept, Wind());
                    recorder->Record(figures, slot.calls);
                }
                slot.users.store(readers_, std::memory_order_relaxed);
                slot.ready.Set(static_cast<StepCount>(i + 1));
            }
        });
    }

    // Takes every step in order; false when the sweep stopped first.
    template <class Use>
    bool Read(Use use) {
        return Guard([&] {
            for (std::size_t i = 0; i < count_; ++i) {
                Slot& slot = SlotOf(i);
                if (!WaitFor(slot.ready, i + 1)) return;
                use(i, slot);
                Release(slot, i);
            }
        });
    }

    void Draw(PaneBands& bands) {
        Read([&](std::size_t i, const Slot& slot) { bands.Draw(slot.calls, FiguresOf(i, slot)); });
    }

    void Draw(const std::vector<const Observed*>& copies) {
        Read([&](std::size_t i, const Slot& slot) {
            const FiguresOnDemand figures = FiguresOf(i, slot);
            for (const Observed* o : copies)
                if (!ReplayObserved(slot.calls.panes[static_cast<std::size_t>(o->id)], o->frame))
                    DrawStep(ws_.testcase, o->frame, o->id, figures.Get());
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

    // The first exception any thread met, once they are all joined.
    void Rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

    // Every thread leaves its loop at its next wait.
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

private:
    Slot& SlotOf(std::size_t i) { return slots_[i % slots_.size()]; }

    // Image1 alone draws the boxes' wind vector.
    bool Wind() const { return Has(options_.panes, PaneId::Image1); }

    FiguresOnDemand FiguresOf(std::size_t i, const Slot& slot) const {
        return FiguresOnDemand(ws_.testcase, StepOf(i), slot.paving.kept, Wind());
    }

    // Runs f; an exception stops every thread and is kept for the caller. False when the
    // sweep stopped, here or elsewhere.
    template <class F>
    bool Guard(F f) {
        try {
            f();
        } catch (...) {
            Stop(std::current_exception());
        }
        return !stopped_.load(std::memory_order_acquire);
    }

    // Waits until a holds want; false when the sweep stopped instead.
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
        slot.paving = Paving{};
        slot.estimate.reset();
        for (auto& on : slot.calls.panes) {  // keeps the room for the next step
            on.calls.clear();
            on.observed.clear();
        }
        slot.free_for.Set(static_cast<StepCount>(i + slots_.size()));
    }

    Workspace& ws_;
    const SweepOptions& options_;
    const std::size_t count_;
    const int readers_;
    const PaneSet observed_;
    std::vector<Slot> slots_;
    static constexpr StepCount GateHeld = 0, GateGo = 1, GateBack = 2;
    WaitWord gate_{GateHeld};
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

namespace {

// Every step on the caller's thread, drawn straight onto the workspace's panes.
void SweepOnCallerThread(Workspace& ws, const SweepOptions& options, std::size_t count,
                         const std::function<void(const StepEstimate&, const Paving&)>& done) {
    const Testcase& tc = ws.testcase;
    const box prior = PriorBox(ws.a_lo, ws.a_hi, ws.psi_lo, ws.psi_hi);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t k = options.first + static_cast<std::int32_t>(i);
        const Measurements m = MeasurementsAt(tc, k);
        const Paving p = options.certified ? PaveCertified(tc.p1, prior, m, options.budget)
                                           : Pave(tc.p1, prior, m, options.budget);
        ws.k = k;
        if (options.draw) {
            const StepFigures f = PrepareStepFigures(tc, k, m, p.kept, Has(options.panes, PaneId::Image1));
            for (int id = 0; id < PaneCount; ++id)
                if (Has(options.panes, static_cast<PaneId>(id)))
                    DrawStep(tc, ws.frame(static_cast<PaneId>(id)), static_cast<PaneId>(id), f);
        }
        done(Summarize(tc, k, p), p);
    }
}

}  // namespace

SweepThreads Sweep(Workspace& ws, const SweepOptions& options,
                   const std::function<void(const StepEstimate&, const Paving&)>& done) {
    if (options.last < options.first) return {};
    const Testcase& tc = ws.testcase;
    const std::size_t count = static_cast<std::size_t>(options.last - options.first) + 1;
    const int jobs = std::max(1, options.jobs);
    if (jobs == 1 || count == 1) {
        SweepOnCallerThread(ws, options, count, done);
        return {};
    }
    // Drawing a step's calls costs a few hundredths of solving it: a thread of bands for
    // every six jobs keeps up, a third of its time busy, and leaves the cores to the solvers.
    const int n_bands = options.draw ? (options.bands > 0 ? options.bands : std::max(1, jobs / 6)) : 0;
    std::vector<PaneBands> bands;
    for (int b = 0; b < n_bands; ++b) bands.emplace_back(ws, options.panes, b, n_bands);
    std::vector<Observed> observed;
    for (int id = 0; id < PaneCount && options.draw; ++id) {
        const PaneId pane = static_cast<PaneId>(id);
        if (Has(options.panes, pane) && ws.frame(pane).observer != nullptr) observed.push_back({pane, ws.pane(pane).Band(0, 0), ws.frame(pane)});
    }
    for (Observed& o : observed) o.frame.image = &o.pane;  // the vector no longer moves
    // A drawing thread wakes for every step. The estimated boats' copy hears hundreds of
    // figures a step and has a thread of its own; the others hear a few each, less work
    // than their waking, and share one.
    std::vector<const Observed*> boats, others;
    for (const Observed& o : observed) (o.id == BoatsPane ? boats : others).push_back(&o);
    std::vector<std::vector<const Observed*>> copies;
    for (auto* group : {&boats, &others})
        if (!group->empty()) copies.push_back(*group);
    const int drawing = n_bands + static_cast<int>(copies.size());
    // More busy threads than cores only slow the sweep down: the drawing threads take
    // their cores from the solvers when there are not enough.
    const int cores = UsableCores();
    // The two vector copy threads keep a core busy between them.
    const int vector_cores = (static_cast<int>(copies.size()) + 1) / 2;
    const int solvers = std::min(jobs, std::max(1, cores - n_bands - vector_cores));
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(solvers), count);
    PaneSet observed_set;
    for (const Observed& o : observed) observed_set.set(static_cast<std::size_t>(o.id));
    // Enough steps in flight for the solvers not to wait on one slow step, few enough
    // that the memory stays small.
    Pipeline pipeline(ws, options, count, drawing + 1, 4 * workers + 4, observed_set);
    SweepThreads run;
    run.wanted = static_cast<int>(workers) + drawing;
    {
        // A thread may fail to start (a limit on processes, no memory for its stack). Every
        // drawing thread is needed, solvers are not: the sweep goes on with the solvers
        // that started, or without a thread when it cannot have one solver and every
        // drawing thread. The threads wait at the gate until that is settled, so nothing
        // is drawn or heard twice.
        std::vector<std::jthread> threads;
        bool drawing_started = true;
        try {
            threads.reserve(static_cast<std::size_t>(run.wanted));
            for (PaneBands& b : bands)
                threads.emplace_back([&] {
                    if (pipeline.Admitted()) pipeline.Draw(b);
                });
            for (const auto& c : copies)
                threads.emplace_back([&] {
                    if (pipeline.Admitted()) pipeline.Draw(c);
                });
        } catch (...) {
            drawing_started = false;
        }
        std::size_t solving = 0;
        if (drawing_started) {
            try {
                for (; solving < workers; ++solving)
                    threads.emplace_back([&] {
                        if (pipeline.Admitted()) pipeline.Solve();
                    });
            } catch (...) {
            }
        }
        const bool go = drawing_started && solving > 0;
        pipeline.Open(go);
        if (!go) {
            threads.clear();  // joins the threads turned back at the gate
            SweepOnCallerThread(ws, options, count, done);
            return run;
        }
        run.started = static_cast<int>(threads.size());
        pipeline.Read([&](std::size_t i, const Slot& slot) {
            done(slot.estimate ? *slot.estimate : Summarize(tc, pipeline.StepOf(i), slot.paving), slot.paving);
        });
    }  // joins
    pipeline.Rethrow();
    for (const PaneBands& b : bands) b.PutBack(ws);
    ws.k = pipeline.StepOf(count - 1);
    return run;
}
