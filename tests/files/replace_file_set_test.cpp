// A set of files replaced together: after any failure, signal or both, the folder holds the
// whole earlier set or the whole new one, and no temporary. Also the program's last lines:
// std::terminate and several threads out of memory at once.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/Cleanup.h"
#include "files/ReplaceFileSet.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Contents(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path()))
        files[e.path().filename().string()] = ReadAll(e.path().string());
    return files;
}

// Runs body in a child process and returns how it ended: its exit status, or 128 plus
// the signal that ended it. A child that hangs is killed after 30 s.
template <class Body>
int InChild(const Body& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        body();
        _exit(0);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The earlier set: three of the five targets exist.
const std::vector<std::string> Names = {"a.bmp", "b.bmp", "c.csv", "d.svg", "e.png"};
std::map<std::string, std::string> Earlier() { return {{"a.bmp", "old a"}, {"c.csv", "old c"}, {"e.png", "old e"}}; }
std::map<std::string, std::string> Later() {
    std::map<std::string, std::string> later;
    for (const std::string& n : Names) later[n] = "new " + n;
    return later;
}

void WriteEarlier(const ScratchDir& dir) {
    for (const auto& [name, bytes] : Earlier()) dir.Write(name, bytes);
}

FileResult CommitLater(const ScratchDir& dir) {
    ReplaceFileSet set;
    for (const std::string& n : Names) set.Add(dir.Path(n)) << "new " + n;
    return set.Commit();
}

std::size_t FailAt = 0, SignalAt = 0;  // 1-based file index, 0 for none
int Hook(std::size_t i) {
    if (i + 1 == SignalAt) {
        kill(getpid(), SIGTERM);  // to the process: any thread that does not block it
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return i + 1 == FailAt ? EIO : 0;
}

TEST(ReplaceFileSet, ReplacesAndCreatesEveryTarget) {
    ScratchDir dir;
    WriteEarlier(dir);
    const FileResult r = CommitLater(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Contents(dir), Later());  // and no temporary
}

// A swap that fails part way puts back every file already swapped, whichever it is.
TEST(ReplaceFileSet, ASwapThatFailsPutsBackTheWholeEarlierSet) {
    for (std::size_t at = 1; at <= Names.size(); ++at) {
        SCOPED_TRACE(Names[at - 1]);
        ScratchDir dir;
        WriteEarlier(dir);
        FailAt = at;
        ReplaceFileSet::BeforeSwap = Hook;
        const FileResult r = CommitLater(dir);
        ReplaceFileSet::BeforeSwap = nullptr;
        FailAt = 0;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "cannot write \"" + dir.Path(Names[at - 1]) + "\": " + std::strerror(EIO));
        EXPECT_EQ(Contents(dir), Earlier());
    }
}

// Found before anything moves: the last target is a folder made after it was opened.
TEST(ReplaceFileSet, ATargetThatCannotBeReplacedStopsTheSetBeforeAnySwap) {
    ScratchDir dir;
    WriteEarlier(dir);
    ReplaceFileSet set;
    for (const std::string& n : Names) set.Add(dir.Path(n)) << "new " + n;
    fs::create_directory(dir.Path("e.png.d"));
    fs::remove(dir.Path("e.png"));
    fs::rename(dir.Path("e.png.d"), dir.Path("e.png"));
    const FileResult r = set.Commit();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, EISDIR);
    auto want = Earlier();
    want.erase("e.png");
    auto got = Contents(dir);
    EXPECT_EQ(got.count("e.png"), 1u);
    got.erase("e.png");
    EXPECT_EQ(got, want);
}

// SIGTERM in the middle of the swaps, on whichever thread it lands: the program still ends
// with 143, and only once the set is whole again, new or (after a failure) earlier.
TEST(ReplaceFileSet, AnEndingSignalWaitsForTheSetToBeWhole) {
    struct Case {
        const char* name;
        std::size_t signal_at, fail_at;
        bool block_here;  // the committing thread blocks the signal: another thread takes it
        bool later;       // the folder then holds the new set
    };
    const Case cases[] = {
        {"signal at the first swap", 1, 0, false, true},
        {"signal at the third swap", 3, 0, false, true},
        {"signal on another thread", 3, 0, true, true},
        {"signal, then a failed swap", 2, 4, false, false},
        {"signal on another thread, then a failed swap", 2, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteEarlier(dir);
        const int ended = InChild([&] {
            RemoveTemporariesOnSignals();
            std::atomic<bool> stop{false};
            std::thread other([&stop] {
                while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            if (c.block_here) {
                sigset_t s;
                sigemptyset(&s);
                sigaddset(&s, SIGTERM);
                pthread_sigmask(SIG_BLOCK, &s, nullptr);
            }
            SignalAt = c.signal_at;
            FailAt = c.fail_at;
            ReplaceFileSet::BeforeSwap = Hook;
            (void)CommitLater(dir);
            // Not reached: the commit ends the program.
            stop.store(true);
            other.join();
            _exit(0);
        });
        EXPECT_EQ(ended, 128 + SIGTERM);
        EXPECT_EQ(Contents(dir), c.later ? Later() : Earlier());
    }
}

// An exception nobody catches still takes the temporaries and the empty folders made with
// it; a thread that cannot start (or memory that ran out) ends the program as memory that
// runs out does, anything else aborts as usual.
TEST(RemoveTemporariesOnTerminate, RemovesThemBeforeTheProgramEnds) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        int ended;
        const char* says;
    };
    const Case cases[] = {
        {"a fault", [] { throw std::runtime_error("a fault nobody catches"); }, 128 + SIGABRT, "a fault nobody catches"},
        {"no thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         ExitOutOfMemory, "tavrel-batch: out of resources: Resource temporarily unavailable\n"},
        {"no memory", [] { throw std::bad_alloc(); }, ExitOutOfMemory, "tavrel-batch: out of memory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string made = dir.Path("made");
        const std::string err = dir.Path("err");
        const int ended = InChild([&] {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
            ExitWhenOutOfMemory("tavrel-batch");
            RemoveTemporariesOnTerminate();
            ListMadeFolder(made.c_str());
            fs::create_directory(made);
            ReplaceFile f(made + "/estimates.csv");
            f << "half";
            std::thread(c.fault).join();
        });
        EXPECT_EQ(ended, c.ended);
        EXPECT_NE(ReadAll(err).find(c.says), std::string::npos) << ReadAll(err);
        fs::remove(err);
        EXPECT_TRUE(Contents(dir).empty());
    }
}

// Threads out of memory at once: one message, one exit.
TEST(ExitWhenOutOfMemory, SeveralThreadsAtOnceSayItOnce) {
    ScratchDir dir;
    const std::string err = dir.Path("err");
    for (int round = 0; round < 20; ++round) {
        const int ended = InChild([&] {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
            ExitWhenOutOfMemory("tavrel-batch");
            std::barrier start(4);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&start] {
                    start.arrive_and_wait();
                    std::get_new_handler()();
                });
            for (std::thread& t : threads) t.join();
        });
        ASSERT_EQ(ended, ExitOutOfMemory);
        ASSERT_EQ(ReadAll(err), "tavrel-batch: out of memory\n") << "round " << round;
    }
}

}  // namespace
