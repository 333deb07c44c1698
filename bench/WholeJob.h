#pragma once
// What the whole-process benchmarks share: a scratch folder, a program run to its end with
// its peak memory, and the simulated runs they solve (the first bundled run's settings,
// longer). TAVREL_SIM names the simulator.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// A folder of this program's own under the temporary folder, made once; `name` tells whose.
inline const std::filesystem::path& Scratch(const char* name) {
    static const std::filesystem::path dir = [name] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// What a finished child used: its peak resident memory and its CPU time, user and system.
struct Usage {
    long peak_bytes = 0;
    double cpu_seconds = 0;
};

// Runs a program to its end.
inline Usage RunUsage(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The runs warn of their prior's edge on every iteration: neither stream is wanted.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return {usage.ru_maxrss * 1024L, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Runs a program to its end; its peak resident memory in bytes.
inline long Run(const std::vector<std::string>& args) { return RunUsage(args).peak_bytes; }

// A simulated run of n records in `folder`, made once.
inline const std::string& Records(const std::filesystem::path& folder, int n) {
    static std::map<int, std::string> made;
    auto [it, fresh] = made.try_emplace(n);
    if (fresh) {
        it->second = (folder / ("run" + std::to_string(n) + ".txt")).string();
        Run({TAVREL_SIM, "--layout", "1", "--records", std::to_string(n), "--dt", "0.2", "--seed", "1",
             "--wind-force", "6", "--wind-dir", "1.2", "--scenario", "ladder", "--start", "-26,14,2.86",
             "--start-speed", "1.5", "-o", it->second});
    }
    return it->second;
}

// Runs the job once an iteration: its peak memory and the steps it solves a second.
inline void TimeJob(benchmark::State& state, const std::vector<std::string>& args, int records) {
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, Run(args));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(records - 1) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The jobs 0 .. n - 1 (args_of(j) runs job j) in turn, each round in another order, so that
// the machine's speed, which drifts on a shared machine, weighs on all of them alike: the
// median time of each, in milliseconds.
inline std::vector<double> InTurn(benchmark::State& state, int n,
                                  const std::function<std::vector<std::string>(int)>& args_of) {
    std::vector<std::vector<double>> ms(static_cast<std::size_t>(n));
    int round = 0;
    for (auto _ : state) {
        for (int j = 0; j < n; ++j) {
            const int job = (round + j) % n;
            const std::vector<std::string> args = args_of(job);
            const auto start = std::chrono::steady_clock::now();
            Run(args);
            ms[static_cast<std::size_t>(job)].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ++round;
    }
    std::vector<double> medians;
    for (const std::vector<double>& m : ms) medians.push_back(Median(m));
    return medians;
}

}  // namespace bench
