#include "solver/WaitWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex is the atomic's own word");

namespace {

long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) noexcept {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void WaitWord::Wait(std::uint32_t old) noexcept {
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    // The kernel sleeps only while the word still holds `old`, checked under its own lock
    // against every wake: a Set between this check and the sleep cannot be missed.
    if (value_.load(std::memory_order_seq_cst) == old) (void)Futex(value_, FUTEX_WAIT_PRIVATE, old);
    waiters_.fetch_sub(1, std::memory_order_release);
}

void WaitWord::WakeAll() noexcept { (void)Futex(value_, FUTEX_WAKE_PRIVATE, INT_MAX); }
