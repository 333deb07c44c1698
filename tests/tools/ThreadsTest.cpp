// tavrel-batch when the threads it asks for cannot start (a limit on processes): it goes on
// with the threads that did, or on one, with a warning and the same files, and never aborts.

#include <gtest/gtest.h>
#include <sched.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/RunTool.h"

namespace {

// The tasks (processes and threads) of real user `uid`: what RLIMIT_NPROC counts.
long TasksOf(uid_t uid) {
    long n = 0;
    std::error_code ec;  // processes end while they are counted
    for (auto proc = std::filesystem::directory_iterator("/proc", ec); !ec && proc != std::filesystem::directory_iterator();
         proc.increment(ec)) {
        std::error_code gone;
        for (auto task = std::filesystem::directory_iterator(proc->path() / "task", gone);
             !gone && task != std::filesystem::directory_iterator(); task.increment(gone)) {
            std::ifstream status(task->path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("Uid:", 0) == 0) {
                    if (std::stoul(line.substr(4)) == uid) ++n;
                    break;
                }
        }
    }
    return n;
}

struct Limited {
    int status = -1;
    std::string err;
};

// Runs the batch tool with args in dir, able to start only `threads` more tasks. Root is
// not held to the limit: the tool then runs as `uid`, a user of its own that no other
// test's processes count against.
Limited RunLimited(const std::string& dir, const std::vector<std::string>& args, long threads, uid_t uid) {
    const std::string err = dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
        if (getuid() == 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
        const rlim_t limit = static_cast<rlim_t>(TasksOf(getuid()) + threads);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_NPROC, &r) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(kBatchExe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kBatchExe.c_str(), argv.data());
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(err)};
}

TEST(Threads, ASweepGoesOnWithTheThreadsThatStart) {
    char name[] = "/tmp/tavrel-threads-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    chmod(dir.c_str(), 0777);  // for the users the tool runs as
    const ScratchDir scratch;
    ASSERT_EQ(RunTool(scratch, kSimExe, {"--records", "120", "--seed", "4", "-o", dir + "/run.txt"}).status, 0);
    const std::vector<std::string> common{"solve", "run.txt", "--png", "--svg", "--quiet"};
    std::vector<std::string> one = common;
    one.insert(one.end(), {"--out", "one", "--jobs", "1"});
    const Limited want = RunLimited(dir, one, 1000, 61000);
    ASSERT_EQ(want.status, 0) << want.err;
    // None at all, and some but not all.
    for (long threads : {0L, 4L, 8L}) {
        SCOPED_TRACE(std::to_string(threads) + " threads can start");
        const std::string out = "limited" + std::to_string(threads);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--out", out, "--jobs", "16"});
        const Limited got = RunLimited(dir, args, threads, static_cast<uid_t>(61001 + threads));
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_NE(got.err.find("threads asked for could start"), std::string::npos) << got.err;
        EXPECT_EQ(got.err.find("terminate"), std::string::npos) << got.err;
        for (const auto& f : std::filesystem::directory_iterator(dir + "/one")) {
            const std::string file = f.path().filename().string();
            if (file == ".tavrel-outputs") continue;  // its times and inodes are the run's own
            EXPECT_EQ(ReadAll(dir + "/" + out + "/" + file), ReadAll(f.path().string())) << file;
        }
        for (const auto& f : std::filesystem::directory_iterator(dir + "/" + out))
            EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();
    }
    std::filesystem::remove_all(dir);
}

// The default jobs are the CPUs the process may run on, not every core of the machine.
TEST(Threads, DefaultJobsAreTheCpusAllowed) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    const ScratchDir dir;
    const std::string json = dir.Path("summary.json");
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(126);
        const std::string data = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
        execl(kBatchExe.c_str(), kBatchExe.c_str(), "solve", data.c_str(), "--out", dir.path().c_str(), "--no-images",
              "--steps", "1:3", "--summary-json", json.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    EXPECT_NE(ReadAll(json).find("\"jobs\": 1,"), std::string::npos) << ReadAll(json);
}

}  // namespace
