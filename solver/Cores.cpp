#include "solver/Cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int UsableCores() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // More CPUs than a cpu_set_t holds, or no affinity to ask: the machine's count.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
