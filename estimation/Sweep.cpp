#include "estimation/Sweep.h"

#include "estimation/Arc.h"
#include "estimation/Certified.h"
#include "stepdrawing/StepFigures.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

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
        if (b[1].inf <= a && a <= b[1].sup && HoldsAngle(b[2], psi)) e.covered = true;
    }
    e.psi_arc = ShortestArc(psis);
    return e;
}

namespace {

struct Slot {
    Paving paving;
    StepFigures figures;
    std::atomic<bool> ready{false};
    std::atomic<int> users{0};  // threads still to read the slot; the last one empties it
};

// The panes each drawing thread owns, for 1 to 4 threads: every pane is drawn by one
// thread only, in step order, so the pixels do not depend on the split.
std::vector<std::vector<PaneId>> DrawingGroups(int threads) {
    const std::vector<std::vector<PaneId>> four = {
        {PaneId::Image_wordhat},
        {PaneId::Image1, PaneId::Image2, PaneId::Image_trueword},
        {PaneId::Image_fs, PaneId::Image_fr, PaneId::Image_a},
        {PaneId::Image_psi, PaneId::Image_cond, PaneId::Image_deltas}};
    std::vector<std::vector<PaneId>> groups(static_cast<std::size_t>(std::clamp(threads, 1, 4)));
    for (std::size_t g = 0; g < four.size(); ++g)
        for (PaneId id : four[g]) groups[g % groups.size()].push_back(id);
    return groups;
}

void ClearAndDraw(Workspace& ws, PaneId id, const StepFigures& f) {
    if (id == PaneId::Image1 || id == PaneId::Image2) ws.frame(id).Clear();
    DrawStepOnPane(ws, id, f);
}

}  // namespace

void Sweep(Workspace& ws, const SweepOptions& options,
           const std::function<void(const StepEstimate&, const Paving&)>& done) {
    if (options.last < options.first) return;
    const Testcase& tc = ws.testcase;
    const box prior = PriorBox(ws.a_lo, ws.a_hi, ws.psi_lo, ws.psi_hi);
    const std::int32_t first = options.first;
    const std::size_t count = static_cast<std::size_t>(options.last - options.first) + 1;
    auto step_of = [&](std::size_t i) { return first + static_cast<std::int32_t>(i); };
    auto solve = [&](std::size_t i) {
        const Measurements m = MeasurementsAt(tc, step_of(i));
        return options.certified ? PaveCertified(tc.p1, prior, m, options.budget)
                                 : Pave(tc.p1, prior, m, options.budget);
    };

    const int jobs = std::max(1, options.jobs);
    if (jobs == 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t k = step_of(i);
            const Paving p = solve(i);
            ws.k = k;
            if (options.draw) {
                const StepFigures f = PrepareStepFigures(tc, k, MeasurementsAt(tc, k), p.kept);
                for (int id = 0; id < PaneCount; ++id) ClearAndDraw(ws, static_cast<PaneId>(id), f);
            }
            done(Summarize(tc, k, p), p);
        }
        return;
    }

    // Workers solve the next unsolved step and work out its figures. Drawing threads, one
    // per group of panes, and this thread, which hands the steps on, each take the steps
    // in order as they become ready.
    std::vector<std::unique_ptr<Slot>> slots(count);
    for (auto& s : slots) s = std::make_unique<Slot>();
    const auto groups = options.draw ? DrawingGroups(jobs / 2) : std::vector<std::vector<PaneId>>{};
    const int readers = static_cast<int>(groups.size()) + 1;
    auto release = [&](Slot& slot) {
        if (slot.users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            slot.paving = Paving{};  // a long run need not keep every paving
            slot.figures = StepFigures{};
        }
    };
    auto wait_ready = [&](Slot& slot) { slot.ready.wait(false, std::memory_order_acquire); };

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            Slot& slot = *slots[i];
            slot.paving = solve(i);
            if (options.draw)
                slot.figures = PrepareStepFigures(tc, step_of(i), MeasurementsAt(tc, step_of(i)), slot.paving.kept);
            slot.users.store(readers, std::memory_order_relaxed);
            slot.ready.store(true, std::memory_order_release);
            slot.ready.notify_all();
        }
    };
    auto draw = [&](const std::vector<PaneId>& panes) {
        for (std::size_t i = 0; i < count; ++i) {
            Slot& slot = *slots[i];
            wait_ready(slot);
            for (PaneId id : panes) ClearAndDraw(ws, id, slot.figures);
            release(slot);
        }
    };

    std::vector<std::jthread> threads;
    // More busy threads than cores only slow the sweep down: the drawing threads take
    // their cores from the solvers when there are not enough.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int solvers = std::min(jobs, std::max(1, cores - static_cast<int>(groups.size())));
    const std::size_t n_workers = std::min<std::size_t>(static_cast<std::size_t>(solvers), count);
    for (std::size_t w = 0; w < n_workers; ++w) threads.emplace_back(work);
    for (const auto& g : groups) threads.emplace_back(draw, std::cref(g));
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = *slots[i];
        wait_ready(slot);
        done(Summarize(tc, step_of(i), slot.paving), slot.paving);
        release(slot);
    }
    threads.clear();  // joins: every pane is drawn when the sweep returns
    ws.k = step_of(count - 1);
}
