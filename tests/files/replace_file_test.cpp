// Files written whole: what the target holds after a commit, a failure, an abandon or a
// signal, and that no temporary is ever left beside it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/Cleanup.h"
#include "files/ReplaceFile.h"
#include "tests/Sanitizers.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator yields entries in no set order. Comparing the whole list with
// the expected one then catches any extra file, whatever its name, as well as a missing one.
std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process and returns how it ended: its exit status, or 128 plus
// the signal that ended it.
template <class Body>
int InChild(const Body& body) {
    // The child works on a copy of the process, so handlers, resource limits and an early exit
    // inside body never reach the test runner. Expectations recorded in the child would be lost
    // with it, so a body reports through its exit status.
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit skips the atexit handlers and static destructors inherited from the test runner,
        // and does not flush its stdio buffers a second time. A body that simply returns counts as
        // status 0.
        _exit(0);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    // Death by SIGTERM (15) gives 128 + 15 = 143, the same number as a plain exit with status 143,
    // so callers cannot tell the two apart.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

TEST(ReplaceFile, CommitReplacesTheTargetAndLeavesNothingElse) {
    ScratchDir dir;
    // The old text is the longer one, so new bytes laid over it without truncation would leave a
    // visible tail.
    const std::string target = dir.Write("out.csv", "old contents, longer than the new\n");
    ReplaceFile f(target);
    f << "new\n";
    EXPECT_EQ(ReadAll(target), "old contents, longer than the new\n");  // not yet
    const FileResult r = f.Commit();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadAll(target), "new\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.csv"});
}

// The writer closes the file on its own thread, another commits it, and the replaced file
// is let go of after the rename: the target holds the new bytes at every point after it.
TEST(ReplaceFile, ClosedByTheWriterCommittedByAnotherReplacedLetGo) {
    ScratchDir dir;
    const std::string target = dir.Write("a.svg", std::string(300000, 'o'));
    ReplaceFile f(target);
    std::thread writer([&f] {
        f << "new\n";
        EXPECT_TRUE(f.Close().ok);
    });
    // The join orders the writer's use of f before the commit here, so the two threads never touch
    // it at once.
    writer.join();
    EXPECT_EQ(ReadAll(target), std::string(300000, 'o'));
    ASSERT_TRUE(f.Commit().ok);
    EXPECT_EQ(ReadAll(target), "new\n");
    f.LetGoOfReplaced();
    // A repeated call must leave the target as it is.
    f.LetGoOfReplaced();
    EXPECT_EQ(ReadAll(target), "new\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.svg"});
    ReplaceFile fresh(dir.Path("b.svg"));  // nothing to let go of
    fresh << "b\n";
    ASSERT_TRUE(fresh.Commit().ok);
    fresh.LetGoOfReplaced();
    EXPECT_EQ(ReadAll(dir.Path("b.svg")), "b\n");
}

TEST(ReplaceFile, LargeWritesArriveInOrder) {
    ScratchDir dir;
    std::string big;
    // Each line is a different number, so a lost, repeated or swapped block changes the text. The
    // total is 1,288,890 bytes.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i) + '\n';
    ReplaceFile f(dir.Path("big.txt"));
    f.Write(big.substr(0, 7));  // through the buffer, then past it
    f.Write(big.substr(7));
    ASSERT_TRUE(f.Commit().ok);
    EXPECT_EQ(ReadAll(dir.Path("big.txt")), big);
}

TEST(ReplaceFile, AbandonedOrFailedWritesKeepTheOldFile) {
    ScratchDir dir;
    const std::string target = dir.Write("keep.txt", "earlier\n");
    {
        ReplaceFile f(target);
        f << "half a row";
    }  // destroyed without a commit, as when an exception or an error return unwinds
    EXPECT_EQ(ReadAll(target), "earlier\n");
    {
        ReplaceFile f(target);
        f << "dropped";
        f.Abandon();
        // Once abandoned, the file cannot be committed: the call has to report failure, not
        // publish "dropped".
        EXPECT_FALSE(f.Commit().ok);
    }
    EXPECT_EQ(ReadAll(target), "earlier\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"keep.txt"});
}

TEST(ReplaceFile, FailuresNameTheFileAndTheReason) {
    ScratchDir dir;
    fs::create_directory(dir.Path("folder"));
    struct Case { const char* name; std::string target; int err; };
    const Case cases[] = {
        {"missing folder", dir.Path("none/x.csv"), ENOENT},
        {"a folder",       dir.Path("folder"),     EISDIR},
        {"empty name",     "",                     ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceFile f(c.target);
        f << "text";
        // The failure already shows before the commit, and Commit must still report the same first
        // cause.
        EXPECT_FALSE(f.Ok());
        const FileResult r = f.Commit();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.error, "cannot write \"" + c.target + "\": " + std::strerror(c.err));
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"folder"});
}

TEST(ReplaceFile, AWriteThatFailsPartWayLeavesTheEarlierFile) {
    ScratchDir dir;
    const std::string target = dir.Write("run.txt", "earlier\n");
    // Done in a child because an unprivileged process cannot raise a hard limit again, and the
    // later tests would inherit it.
    const int ended = InChild([&] {
        // Files may grow to 4 KiB: the write past it fails with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        ReplaceFile f(target);
        // 1 MiB is 256 times the limit, so the data cannot fit.
        f.Write(std::string(1 << 20, 'x'));
        const FileResult r = f.Commit();
        // _exit runs no destructor for f, so the directory check below holds only if the failed
        // write or commit has itself removed the temporary.
        _exit(!r.ok && r.err == EFBIG ? 0 : 1);
    });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ReadAll(target), "earlier\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"run.txt"});
}

TEST(ReplaceFile, KeepsThePermissionsOfTheReplacedFile) {
    ScratchDir dir;
    const std::string target = dir.Write("private.txt", "a");
    // 0640 differs from both 0644 and 0600, the usual modes of a newly created file, so a mode
    // that was not carried over shows up.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(WriteWholeFile(target, "b").ok);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, ALinkStaysALinkToTheReplacedFile) {
    ScratchDir dir;
    const std::string real = dir.Write("real.txt", "old");
    // A relative link target is resolved from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real.txt", dir.Path("link.txt"));
    ASSERT_TRUE(WriteWholeFile(dir.Path("link.txt"), "new").ok);
    EXPECT_TRUE(fs::is_symlink(dir.Path("link.txt")));
    EXPECT_EQ(ReadAll(real), "new");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(ReplaceFile, DevicesAreWrittenInPlace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    EXPECT_TRUE(WriteWholeFile("/dev/null", "gone").ok);
    // Every write to /dev/full fails with ENOSPC.
    const FileResult r = WriteWholeFile("/dev/full", std::string(100000, 'x'));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, ENOSPC);
    // A rename onto the device would have left a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(RemoveTemporariesOnSignals, EndsWithTheShellsStatusAndLeavesNoTemporary) {
    struct Case { const char* name; int sig; int status; };
    const Case cases[] = {
        {"interrupt", SIGINT,  130},
        {"terminate", SIGTERM, 143},
        {"hang-up",   SIGHUP,  128 + SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each signal, so that one case's leftovers cannot fail the next.
        ScratchDir dir;
        const std::string target = dir.Write("estimates.csv", "earlier\n");
        const int ended = InChild([&] {
            RemoveTemporariesOnSignals();
            ReplaceFile f(target);
            f.Write(std::string(100000, 'x'));
            // Raised with data written but not committed. Status 1 matches none of the expected
            // values, so surviving the signal fails the test.
            raise(c.sig);
            _exit(1);  // not reached
        });
        EXPECT_EQ(ended, c.status);
        EXPECT_EQ(ReadAll(target), "earlier\n");
        EXPECT_EQ(Names(dir), std::vector<std::string>{"estimates.csv"});
    }
}

TEST(ExitWhenOutOfMemory, EndsWithStatus5AndLeavesNoTemporary) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not call the new handler";
    ScratchDir dir;
    const std::string target = dir.Write("run.txt", "earlier\n");
    const int ended = InChild([&] {
        ExitWhenOutOfMemory("test");
        ReplaceFile f(target);
        f.Write(std::string(100000, 'x'));
        // Lowered only after the handler is set and the file written, so that memory runs out
        // while the write is still uncommitted.
        const rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
        std::vector<std::string> hog;
        // Sixteen strings of 64 MiB would fill the 1 GiB limit by themselves, so an allocation
        // fails by the sixteenth at the latest. The loop has no other way out.
        for (;;) hog.emplace_back(std::size_t{64} << 20, 'y');
    });
    EXPECT_EQ(ended, ExitOutOfMemory);
    EXPECT_EQ(ReadAll(target), "earlier\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"run.txt"});
}

}  // namespace
