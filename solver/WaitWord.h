#pragma once
// A 32-bit word that threads wait on until it changes, through the kernel's futex on the
// word itself.
//
// Not std::atomic<>::wait: libstdc++ 12 skips the kernel's wake when its count of waiters
// reads zero, and a release store of the value followed by that load can pass a waiter's
// increment of the count followed by its check of the value (the store-buffer race). The
// waiter then sleeps through the change for good; a sweep stopped that way at 0% CPU.
// Here the store of the value, the waiter's count and both reads of them are sequentially
// consistent, so either the waker sees the waiter and wakes it, or the waiter sees the new
// value and does not sleep.

#include <atomic>
#include <cstdint>

class WaitWord {
public:
    constexpr explicit WaitWord(std::uint32_t v = 0) noexcept : value_(v) {}
    WaitWord(const WaitWord&) = delete;
    WaitWord& operator=(const WaitWord&) = delete;

    // The value, with what was written before it was set.
    std::uint32_t Load() const noexcept { return value_.load(std::memory_order_acquire); }

    // Sets the value and wakes every thread waiting on it.
    void Set(std::uint32_t v) noexcept {
        value_.store(v, std::memory_order_seq_cst);
        if (waiters_.load(std::memory_order_seq_cst) != 0) WakeAll();
    }

    // Sets the value without waking anyone: only before the word is shared.
    void Init(std::uint32_t v) noexcept { value_.store(v, std::memory_order_relaxed); }

    // Returns once the value may differ from `old`; it may also return early, so callers
    // check again in a loop.
    void Wait(std::uint32_t old) noexcept;

private:
    void WakeAll() noexcept;

    std::atomic<std::uint32_t> value_;
    std::atomic<std::uint32_t> waiters_{0};
};
