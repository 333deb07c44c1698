// Many short sweeps from several processes at once, with far more threads than cores: a
// sweep that loses a wake-up stops for good, at 0% CPU. Each process reports every sweep
// it finishes; the watchdog fails the test when one goes quiet, rather than hanging.

#include "sweep/Sweep.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testcase/Load.h"

namespace {

constexpr int Processes = 6;
constexpr int SweepsEach = 60;
constexpr auto Quiet = std::chrono::seconds(20);  // no sweep finished for this long: stuck

// One line a step: what the sweep hands on.
std::vector<std::string> SweepOnce(Workspace& ws, int jobs, bool draw) {
    SweepOptions o;
    o.first = 1;
    o.last = 40;
    o.jobs = jobs;
    o.draw = draw;
    std::vector<std::string> rows;
    Sweep(ws, o, [&](const StepEstimate& e, const Paving& p) {
        rows.push_back(std::to_string(e.k) + ' ' + std::to_string(e.n_boxes) + ' ' + std::to_string(p.kept.size()) +
                       ' ' + std::to_string(e.a.inf) + ' ' + std::to_string(e.psi.sup));
    });
    return rows;
}

// A child's life: sweeps, each compared with one thread's, a byte on `report` after each.
[[noreturn]] void Child(Workspace& ws, const std::vector<std::string>& want, int report, int seed) {
    const int jobs[] = {2, 8, 15, 32, 64};
    for (int s = 0; s < SweepsEach; ++s) {
        const int j = jobs[(s + seed) % 5];
        if (SweepOnce(ws, j, (s + seed) % 3 == 0) != want) _exit(2);
        const char byte = 1;
        if (write(report, &byte, 1) != 1) _exit(3);
    }
    _exit(0);
}

TEST(SweepStress, ManySweepsInManyProcessesAllFinish) {
    Workspace ws;
    ASSERT_TRUE(LoadTestcaseFile(ws.testcase, std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase2.txt", 2).ok);
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase2);
    const std::vector<std::string> want = SweepOnce(ws, 1, false);
    ASSERT_EQ(want.size(), 40u);

    struct Kid {
        pid_t pid;
        int pipe;
        int done = 0;
        bool open = true;
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    };
    std::vector<Kid> kids;
    for (int c = 0; c < Processes; ++c) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            Child(ws, want, fds[1], c);
        }
        close(fds[1]);
        kids.push_back({pid, fds[0]});
    }
    bool stuck = false;
    for (;;) {
        std::vector<pollfd> fds;
        for (const Kid& k : kids)
            if (k.open) fds.push_back({k.pipe, POLLIN, 0});
        if (fds.empty()) break;
        poll(fds.data(), fds.size(), 1000);
        const auto now = std::chrono::steady_clock::now();
        for (Kid& k : kids) {
            if (!k.open) continue;
            pollfd p{k.pipe, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                char buf[64];
                const ssize_t n = read(k.pipe, buf, sizeof buf);
                if (n <= 0) {
                    k.open = false;
                } else {
                    k.done += static_cast<int>(n);
                    k.last = now;
                }
            } else if (now - k.last > Quiet) {
                ADD_FAILURE() << "process " << k.pid << " finished no sweep for " << Quiet.count()
                              << " s after " << k.done << " sweeps: a sweep is stuck";
                stuck = true;
            }
        }
        if (stuck) break;
    }
    for (Kid& k : kids) {
        if (stuck) kill(k.pid, SIGKILL);
        int status = 0;
        waitpid(k.pid, &status, 0);
        close(k.pipe);
        if (stuck) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << k.pid << " status " << status;
        EXPECT_EQ(k.done, SweepsEach);
    }
}

}  // namespace
