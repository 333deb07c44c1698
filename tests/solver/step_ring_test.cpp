// The ring's hand-off under load: solvers whose steps take very different times, so that
// they finish far out of order, and readers that sleep until a batch of steps is ready. Every
// reader must see every step once, in order, with what its solver wrote. A ring that stops
// is stopped by the watchdog, which fails the test instead of hanging.

#include "solver/StepRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Cell {
    std::uint64_t step = 0, check = 0;
    std::vector<int> payload;
    void Clear() { payload.clear(); }
};

// A step's work: most are quick, every few one is slow, some are slower still.
void Busy(std::size_t i) {
    const int spins = i % 7 == 3 ? 20000 : i % 29 == 5 ? 200000 : 200;
    volatile std::uint64_t x = i;
    for (int s = 0; s < spins; ++s) x = x * 6364136223846793005ULL + 1;
}

std::uint64_t CheckOf(std::size_t i) { return i * 2654435761ULL + 17; }

TEST(StepRing, ReadersSeeEveryStepInOrderWhateverTheSolvers) {
    struct Case {
        std::size_t count, window;
        int readers, solvers;
    };
    const Case cases[] = {
        {300, 1, 1, 1},  {300, 2, 1, 3},  {500, 3, 2, 4},   {1000, 8, 1, 2},
        {1000, 12, 3, 8}, {2000, 36, 2, 16}, {7, 64, 2, 4}, {1, 4, 1, 2},
    };
    for (int round = 0; round < 5; ++round)
    for (const Case& c : cases) {
        const std::string name = "round " + std::to_string(round) + ", count " + std::to_string(c.count) + ", window " + std::to_string(c.window) +
                                 ", readers " + std::to_string(c.readers) + ", solvers " + std::to_string(c.solvers);
        StepRing<Cell> ring(c.count, c.readers, c.window);
        std::vector<std::vector<std::string>> faults(static_cast<std::size_t>(c.readers));
        std::vector<std::size_t> seen(static_cast<std::size_t>(c.readers), 0);
        std::vector<std::function<void()>> readers;
        for (int r = 0; r < c.readers; ++r)
            readers.push_back([&, r] {
                auto& f = faults[static_cast<std::size_t>(r)];
                ring.Read([&](std::size_t i, const Cell& cell) {
                    if (i != seen[static_cast<std::size_t>(r)] || cell.step != i || cell.check != CheckOf(i) ||
                        cell.payload.size() != i % 5 + 1)
                        f.push_back("step " + std::to_string(i));
                    ++seen[static_cast<std::size_t>(r)];
                });
            });
        const std::function<void()> solve = [&] {
            ring.Solve([&] {
                return [](std::size_t i, Cell& cell) {
                    Busy(i);
                    cell.step = i;
                    cell.check = CheckOf(i);
                    cell.payload.assign(i % 5 + 1, static_cast<int>(i));
                };
            });
        };
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        std::thread watchdog([&] {
            std::unique_lock lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
                ADD_FAILURE() << name << ": the ring stopped moving";
                ring.Stop(nullptr);  // every thread leaves at its next wait
            }
        });
        {
            std::vector<std::jthread> threads;
            EXPECT_TRUE(StartHeld(ring, threads, readers, solve, static_cast<std::size_t>(c.solvers))) << name;
        }  // joins
        {
            const std::lock_guard lock(m);
            finished = true;
        }
        cv.notify_all();
        watchdog.join();
        if (HasFailure()) return;  // one stuck ring is enough to know
        for (int r = 0; r < c.readers; ++r) {
            ASSERT_EQ(seen[static_cast<std::size_t>(r)], c.count) << name << ", reader " << r;
            EXPECT_TRUE(faults[static_cast<std::size_t>(r)].empty())
                << name << ", reader " << r << " first wrong at " << faults[static_cast<std::size_t>(r)].front();
        }
    }
}

}  // namespace
