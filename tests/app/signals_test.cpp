// The window ended by a signal while a file of it is being replaced: the real program,
// headless, leaves no temporary behind and ends as the batch tool does.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporary(const ScratchDir& dir) {
    for (const std::string& name : Names(dir))
        if (name.starts_with(".info.txt.tmp")) return true;
    return false;
}

// Starts the window headless with a replace of `target` under way once its event loop
// runs; every signal at its default and none blocked, whatever the test runner set.
pid_t StartWindow(const std::string& target) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (!var.starts_with("QT_QPA_PLATFORM=") && !var.starts_with("TAVREL_TEST_PENDING_REPLACE="))
            env.push_back(var);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("TAVREL_TEST_PENDING_REPLACE=" + target);
    std::vector<char*> envp;
    for (std::string& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char program[] = TAVREL_WINDOW;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, program, nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(err, 0) << TAVREL_WINDOW;
    return err == 0 ? pid : -1;
}

// Its exit status, or 128 plus the signal that ended it.
int WaitFor(pid_t pid) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

TEST(WindowSignals, EndingSignalLeavesNoTemporary) {
    const struct {
        int sig;
        int status;  // SIGHUP ends it by the signal itself, after the cleanup
    } rows[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 128 + SIGHUP}};
    for (const auto& row : rows) {
        SCOPED_TRACE(strsignal(row.sig));
        ScratchDir dir;
        const std::string log = dir.Write("info.txt", "the earlier run's log\n");
        const pid_t pid = StartWindow(log);
        ASSERT_GT(pid, 0);
        // The temporary appears once the window is up, Qt's event loop running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasTemporary(dir) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool started = HasTemporary(dir);
        kill(pid, started ? row.sig : SIGKILL);
        const int status = WaitFor(pid);
        ASSERT_TRUE(started) << "the window made no temporary within a minute";
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(Names(dir), std::vector<std::string>{"info.txt"});
        EXPECT_EQ(ReadAll(log), "the earlier run's log\n");
    }
}

}  // namespace
