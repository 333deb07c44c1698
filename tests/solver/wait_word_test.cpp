// WaitWord against lost wake-ups: pairs of threads hand a count back and forth for a few
// seconds, each side sleeping until the other moves it, a thread a core, so that a waker's
// store and a waiter's check often meet. A wake-up lost once stops a pair for good; the
// watchdog turns that into a failure instead of a hang. std::atomic<>::wait with release
// stores, what the sweep used, stopped here within 3 s in 5 runs of 5 on libstdc++ 12.

#include "solver/WaitWord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t Stop = 0xffffffff;

// Waits until w holds want.
void Await(WaitWord& w, std::uint32_t want) {
    for (std::uint32_t v = w.Load(); v != want; v = w.Load()) w.Wait(v);
}

TEST(WaitWord, PingPongLosesNoWakeUp) {
    const int pairs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    struct Pair {
        WaitWord there{0}, back{0};
    };
    std::vector<Pair> all(static_cast<std::size_t>(pairs));
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        std::uint64_t last = progress.load();
        auto since = std::chrono::steady_clock::now();
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::uint64_t now = progress.load();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(10)) {
                std::fprintf(stderr, "no hand-off for 10 s after %llu: a wake-up was lost\n",
                             static_cast<unsigned long long>(now));
                std::_Exit(1);
            }
        }
    });
    std::vector<std::thread> threads;
    for (Pair& p : all) {
        // The count goes up to the round at which time ran out; Stop hands the last one on.
        threads.emplace_back([&p, &progress, end] {
            for (std::uint32_t i = 1;; ++i) {
                const bool last = std::chrono::steady_clock::now() >= end;
                p.there.Set(last ? Stop : i);
                if (last) return;
                Await(p.back, i);
                progress.fetch_add(1, std::memory_order_relaxed);
            }
        });
        threads.emplace_back([&p] {
            for (std::uint32_t i = 1;; ++i) {
                for (std::uint32_t v = p.there.Load(); v != i; v = p.there.Load()) {
                    if (v == Stop) return;
                    p.there.Wait(v);
                }
                p.back.Set(i);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    finished.store(true);
    watchdog.join();
    EXPECT_GT(progress.load(), 0u);
}

// A Set that changes nothing a waiter waits for still lets it go on checking; a Wait on a
// value already gone returns at once.
TEST(WaitWord, WaitOnAStaleValueReturns) {
    WaitWord w(5);
    w.Wait(4);  // would sleep forever if it did not compare
    EXPECT_EQ(w.Load(), 5u);
    std::thread t([&w] { Await(w, 7); });
    w.Set(6);
    w.Set(7);
    t.join();
}

}  // namespace
