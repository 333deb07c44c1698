// follow's latency and rate through the programs themselves: a simulated CSV log is
// written to follow's standard input a record at a time, and each record's latency runs
// from just before its line is written to the last byte of its row read back.
//
//   bench_follow [RECORDS_AT_5HZ [MEMORY_RECORDS]]     (default 100 and 100000)
//
// Prints, without and with --fuse: the latency's median, 99th percentile and largest at
// 5 Hz; the full-speed rate (records written as fast as the pipe takes them) beside
// solve's one-thread rate on the same run; and follow's peak memory over MEMORY_RECORDS
// records at full speed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program to its end; its status, its peak memory in KiB.
int Run(std::vector<std::string> words, long* max_rss_kib = nullptr, int in = -1, int out = -1) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (max_rss_kib) *max_rss_kib = ru.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// follow started on pipes: the ends the bench writes to and reads from.
struct Live {
    pid_t pid = -1;
    int to = -1, from = -1;
};

Live StartFollow(const std::vector<std::string>& extra, const std::string& params) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    std::vector<std::string> words = {TAVREL_BATCH, "follow", "-", "--format", "csv", "--params", params};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    Live l;
    if (posix_spawn(&l.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    l.to = in[1];
    l.from = out[0];
    return l;
}

void WriteAll(int fd, const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = write(fd, s.data() + at, s.size() - at);
        if (n <= 0) std::exit(1);
        at += static_cast<std::size_t>(n);
    }
}

// Reads up to and with the next '\n'.
void ReadLine(int fd) {
    char buf[1];
    while (read(fd, buf, 1) == 1)
        if (buf[0] == '\n') return;
    std::exit(1);
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// The lines of a CSV log: those before the first record, then the records.
struct Log {
    std::string head;
    std::vector<std::string> records;
};

Log Split(const std::string& text) {
    Log log;
    std::istringstream in(text);
    bool header = false;
    for (std::string line; std::getline(in, line);) {
        if (!header || line.empty() || line[0] == '#') {
            log.head += line + "\n";
            if (!line.empty() && line[0] != '#') header = true;
            continue;
        }
        log.records.push_back(line + "\n");
    }
    return log;
}

}  // namespace

// The machine's load averages, which the figures depend on: a shared machine's other work
// shows in the 99th percentile first.
std::string Load() {
    std::string l = ReadAll("/proc/loadavg");
    const std::size_t third = l.find(' ', l.find(' ', l.find(' ') + 1) + 1);
    return third == std::string::npos ? "unknown" : l.substr(0, third);
}

int main(int argc, char** argv) {
    const int at5hz = argc > 1 ? std::atoi(argv[1]) : 100;
    const int memory_records = argc > 2 ? std::atoi(argv[2]) : 100000;
    char dir[] = "/tmp/bench_follow-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    const std::string run = std::string(dir) + "/run.csv", params = std::string(dir) + "/run.params";
    const int full = 3000;
    if (Run({TAVREL_SIM, "--layout", "csv", "--records", std::to_string(full), "-o", run}) != 0) return 1;
    const Log log = Split(ReadAll(run));
    const std::vector<std::string> fuse = {"--fuse", "--drift-a", "0.5", "--drift-psi", "0.1"};

    std::printf("load average (1, 5, 15 min) at the start: %s\n", Load().c_str());
    for (const bool fused : {false, true}) {
        const std::vector<std::string> extra = fused ? fuse : std::vector<std::string>{};
        const char* name = fused ? "with --fuse" : "without --fuse";
        // At 5 Hz: one record, its row, then the rest of the 200 ms.
        {
            Live l = StartFollow(extra, params);
            WriteAll(l.to, log.head + log.records[0]);
            ReadLine(l.from);  // the header row
            std::vector<double> ms;
            for (int k = 1; k <= at5hz; ++k) {
                const auto start = Clock::now();
                WriteAll(l.to, log.records[static_cast<std::size_t>(k)]);
                ReadLine(l.from);
                const auto end = Clock::now();
                ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
            }
            close(l.to);
            close(l.from);
            waitpid(l.pid, nullptr, 0);
            std::printf("latency at 5 Hz %s, %d records: median %.3f ms, p99 %.3f ms, max %.3f ms\n", name, at5hz,
                        Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
        }
        // At full speed: a writer thread as fast as the pipe takes it, rows read meanwhile.
        {
            Live l = StartFollow(extra, params);
            const auto start = Clock::now();
            std::thread writer([&] {
                std::string all = log.head;
                for (const std::string& r : log.records) all += r;
                WriteAll(l.to, all);
                close(l.to);
            });
            std::string sink(1 << 16, '\0');
            while (read(l.from, sink.data(), sink.size()) > 0) {
            }
            writer.join();
            waitpid(l.pid, nullptr, 0);
            close(l.from);
            const double secs = std::chrono::duration<double>(Clock::now() - start).count();
            const auto batch_start = Clock::now();
            std::vector<std::string> solve = {TAVREL_BATCH, "solve", run, "--no-images", "--jobs", "1",
                                              "--quiet", "--out", dir};
            if (fused) solve.insert(solve.end(), {"--fuse", "--filter", "--drift-a", "0.5", "--drift-psi", "0.1"});
            if (Run(solve) != 0) return 1;
            const double batch = std::chrono::duration<double>(Clock::now() - batch_start).count();
            std::printf("full speed %s, %d steps: follow %.0f steps/s, solve --jobs 1 %.0f steps/s\n", name, full - 1,
                        (full - 1) / secs, (full - 1) / batch);
        }
    }
    // Memory: a long run at full speed, from a file.
    const std::string big = std::string(dir) + "/big.csv", big_params = std::string(dir) + "/big.params";
    if (Run({TAVREL_SIM, "--layout", "csv", "--records", std::to_string(memory_records), "-o", big}) != 0) return 1;
    long rss = 0;
    const int in = open(big.c_str(), O_RDONLY | O_CLOEXEC);
    const auto start = Clock::now();
    if (Run({TAVREL_BATCH, "follow", "-", "--format", "csv", "--params", big_params}, &rss, in) != 0) return 1;
    std::printf("memory: %d records through follow, peak %.1f MB, %.1f s\n", memory_records, rss / 1024.0,
                std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("load average at the end: %s\n", Load().c_str());
    std::string cleanup = std::string("rm -rf ") + dir;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
