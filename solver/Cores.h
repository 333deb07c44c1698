#pragma once
// How many threads a sweep may keep busy: the CPUs this process may run on. A process
// pinned to two cores (taskset, a cgroup's cpuset, a batch scheduler) counts two, where
// std::thread::hardware_concurrency() counts every core of the machine.

// At least 1.
int UsableCores() noexcept;
