#include "sweep/Sweep.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "solver/Cores.h"
#include "solver/StepRing.h"
#include "stepdrawing/StepBands.h"
#include "stepdrawing/StepFigures.h"

namespace {

// The pane whose vector copy is the slowest: the estimated boat of every kept box.
constexpr PaneId BoatsPane = PaneId::Image_wordhat;

// A step in flight: its paving and the calls its figures make on the panes.
struct Drawn {
    Paving paving;
    StepCalls calls;
    void Clear() {
        paving = Paving{};
        for (auto& on : calls.panes) {  // keeps the room for the next step
            on.calls.clear();
            on.observed.clear();
        }
    }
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

// Image1 alone draws the boxes' wind vector.
bool Wind(const SweepOptions& o) { return Has(o.panes, PaneId::Image1); }

// Every step on the caller's thread, drawn straight onto the workspace's panes.
void SweepOnCallerThread(Workspace& ws, const SweepOptions& options, std::size_t count, const StepDone& done) {
    const Testcase& tc = ws.testcase;
    const box prior = PriorBox(ws.priors);
    const PaveMode mode{options.budget, options.certified};
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t k = options.first + static_cast<std::int32_t>(i);
        const Measurements m = MeasurementsAt(tc, k);
        const Paving p = PaveStep(tc.p1, prior, m, mode);
        ws.k = k;
        const StepFigures f = PrepareStepFigures(tc, k, m, p.kept, Wind(options));
        for (int id = 0; id < PaneCount; ++id)
            if (Has(options.panes, static_cast<PaneId>(id)))
                DrawStep(tc, ws.frame(static_cast<PaneId>(id)), static_cast<PaneId>(id), f);
        done(Summarize(tc, k, p), p);
    }
}

}  // namespace

StepThreads Sweep(Workspace& ws, const SweepOptions& options, const StepDone& done) {
    if (options.last < options.first) return {};
    if (!options.draw) {
        const StepThreads run = SolveSteps(
            ws.testcase,
            {options.first, options.last, options.jobs, ws.priors, PaveMode{options.budget, options.certified}},
            [&](const StepEstimate& e, const Paving& p) {
                ws.k = e.k;
                done(e, p);
            });
        ws.k = options.last;
        return run;
    }
    const Testcase& tc = ws.testcase;
    const std::size_t count = static_cast<std::size_t>(options.last - options.first) + 1;
    const int jobs = std::max(1, options.jobs);
    if (jobs == 1 || count == 1) {
        SweepOnCallerThread(ws, options, count, done);
        return {};
    }
    // Drawing a step's calls costs a few hundredths of solving it: a thread of bands for
    // every six jobs keeps up, a third of its time busy, and leaves the cores to the solvers.
    const int n_bands = options.bands > 0 ? options.bands : std::max(1, jobs / 6);
    std::vector<PaneBands> bands;
    for (int b = 0; b < n_bands; ++b) bands.emplace_back(ws, options.panes, b, n_bands);
    std::vector<Observed> observed;
    for (int id = 0; id < PaneCount; ++id) {
        const PaneId pane = static_cast<PaneId>(id);
        if (Has(options.panes, pane) && ws.frame(pane).observer != nullptr)
            observed.push_back({pane, ws.pane(pane).Band(0, 0), ws.frame(pane)});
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
    // The drawing threads take their cores from the solvers when there are not enough;
    // the two vector copy threads keep a core busy between them.
    const int vector_cores = (static_cast<int>(copies.size()) + 1) / 2;
    const std::size_t workers = SolverThreads(jobs, count, n_bands + vector_cores);
    PaneSet observed_set;
    for (const Observed& o : observed) observed_set.set(static_cast<std::size_t>(o.id));

    const auto step = [&](std::size_t i) { return options.first + static_cast<std::int32_t>(i); };
    const auto figures_of = [&](std::size_t i, const Drawn& d) {
        return FiguresOnDemand(tc, step(i), d.paving.kept, Wind(options));
    };
    const box prior = PriorBox(ws.priors);
    const PaveMode mode{options.budget, options.certified};
    // Enough steps in flight for the solvers not to wait on one slow step, few enough
    // that the memory stays small.
    StepRing<Drawn> ring(count, drawing + 1, 4 * workers + 4);
    const std::function<void()> solve = [&] {
        ring.Solve([&] {
            // Each solver records its steps' calls, with storage kept from step to step.
            return [&, recorder = std::make_shared<StepRecorder>(ws, options.panes, observed_set),
                    figures = std::make_shared<StepFigures>()](std::size_t i, Drawn& d) {
                const std::int32_t k = step(i);
                const Measurements m = MeasurementsAt(tc, k);
                d.paving = PaveStep(tc.p1, prior, m, mode);
                PrepareStepFigures(*figures, tc, k, m, d.paving.kept, Wind(options));
                recorder->Record(*figures, d.calls);
            };
        });
    };
    std::vector<std::function<void()>> readers;
    for (PaneBands& b : bands)
        readers.push_back([&ring, &b, &figures_of] {
            ring.Read([&](std::size_t i, const Drawn& d) { b.Draw(d.calls, figures_of(i, d)); });
        });
    for (const auto& c : copies)
        readers.push_back([&ring, &c, &tc, &figures_of] {
            ring.Read([&](std::size_t i, const Drawn& d) {
                const FiguresOnDemand figures = figures_of(i, d);
                for (const Observed* o : c)
                    if (!ReplayObserved(d.calls.panes[static_cast<std::size_t>(o->id)], o->frame))
                        DrawStep(tc, o->frame, o->id, figures.Get());
            });
        });
    StepThreads run{static_cast<int>(workers) + drawing, 0};
    {
        // Every drawing thread is needed, solvers are not: the sweep goes on with the
        // solvers that started, or on this thread when it cannot have one solver and every
        // drawing thread. Nothing is drawn or heard twice: the threads wait at the ring's
        // gate until that is settled.
        std::vector<std::jthread> threads;
        if (!StartHeld(ring, threads, readers, solve, workers)) {
            SweepOnCallerThread(ws, options, count, done);
            return run;
        }
        run.started = static_cast<int>(threads.size());
        ring.Read([&](std::size_t i, const Drawn& d) { done(Summarize(tc, step(i), d.paving), d.paving); });
    }  // joins
    ring.Rethrow();
    for (const PaneBands& b : bands) b.PutBack(ws);
    ws.k = step(count - 1);
    return run;
}
