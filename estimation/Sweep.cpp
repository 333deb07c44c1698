#include "estimation/Sweep.h"

#include "estimation/Certified.h"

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
    for (const box& b : p.kept) {
        e.a = Union(e.a, b[1]);
        e.psi = Union(e.psi, b[2]);
        e.v = Union(e.v, b[3]);
        if (b[1].inf <= a && a <= b[1].sup && b[2].inf <= psi && psi <= b[2].sup) e.covered = true;
    }
    return e;
}

namespace {

struct Slot {
    Paving paving;
    std::atomic<bool> ready{false};
};

}  // namespace

void Sweep(Workspace& ws, const SweepOptions& options,
           const std::function<void(const StepEstimate&, const Paving&)>& done) {
    if (options.last < options.first) return;
    const Testcase& tc = ws.testcase;
    const box prior = PriorBox(ws.a_lo, ws.a_hi, ws.psi_lo, ws.psi_hi);
    const std::int32_t first = options.first;
    const std::size_t count = static_cast<std::size_t>(options.last - options.first) + 1;
    auto solve = [&](std::size_t i) {
        const std::int32_t k = first + static_cast<std::int32_t>(i);
        const Measurements m = MeasurementsAt(tc, k);
        return options.certified ? PaveCertified(tc.p1, prior, m, options.budget)
                                 : Pave(tc.p1, prior, m, options.budget);
    };
    auto hand_on = [&](std::size_t i, const Paving& p) {
        const std::int32_t k = first + static_cast<std::int32_t>(i);
        ws.k = k;
        if (options.draw) {
            ws.frame(PaneId::Image1).Clear();
            ws.frame(PaneId::Image2).Clear();
            DrawPaving(ws, MeasurementsAt(tc, k), p.kept);
        }
        done(Summarize(tc, k, p), p);
    };

    const int jobs = std::max(1, options.jobs);
    if (jobs == 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) hand_on(i, solve(i));
        return;
    }

    // Workers take the next unsolved step; this thread draws the steps in order as they
    // become ready, so drawing overlaps the solving of later steps.
    std::vector<std::unique_ptr<Slot>> slots(count);
    for (auto& s : slots) s = std::make_unique<Slot>();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || stop.load()) return;
            slots[i]->paving = solve(i);
            slots[i]->ready.store(true, std::memory_order_release);
            slots[i]->ready.notify_one();
        }
    };
    std::vector<std::jthread> workers;
    const std::size_t n_workers = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
    for (std::size_t w = 0; w < n_workers; ++w) workers.emplace_back(work);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            slots[i]->ready.wait(false, std::memory_order_acquire);
            hand_on(i, slots[i]->paving);
            slots[i]->paving = Paving{};  // a long run need not keep every paving
        }
    } catch (...) {
        // Let the workers finish what they hold, then pass the failure on.
        stop.store(true);
        next.store(count);
        throw;
    }
}
