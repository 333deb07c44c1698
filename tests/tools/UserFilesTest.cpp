// The user's files are theirs: solve removes only what an earlier run is known to have
// written, replaces a run's files all together or not at all, and cleans up after writers
// that were killed and after an interrupt, never touching anything else.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "tests/Sanitizers.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every file below `root` with its bytes, the tool's own stdout and stderr aside.
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_regular_file() && name != "stdout" && name != "stderr") files[name] = ReadAll(e.path().string());
    }
    return files;
}

std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class UserFiles : public SolveInScratch {};

// Files of the names solve writes, but the user's own: no run lists them, so none removes
// them, whatever it writes itself.
TEST_F(UserFiles, TheUsersFilesOfOurNamesAreNeverRemoved) {
    struct Case {
        std::vector<std::string> args;  // after the input
        std::vector<std::string> kept;  // the user's files that this run does not write
    };
    const Case cases[] = {
        {{"--no-images", "--csv", "mine.csv"}, {"a.png", "psi.svg", "estimates.csv"}},
        {{"--no-images", "--csv", "-"}, {"a.png", "psi.svg", "estimates.csv"}},
        // The folder where the window saved its bitmaps: the table is this run's output.
        {{"--no-images"}, {"a.png", "psi.svg", "fs.bmp", "trueword.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        for (const std::string& name : c.kept) dir.Write(name, "my " + name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "run.txt");
        const RunResult r = Solve(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& name : c.kept) {
            EXPECT_EQ(ReadAll(dir.Path(name)), "my " + name);
            EXPECT_TRUE(Has(r.err, "./" + name + " was not written by tavrel-batch")) << r.err;
        }
        EXPECT_FALSE(Has(r.err, "removed")) << r.err;
        for (const std::string& name : c.kept) fs::remove(dir.Path(name));
    }
}

// A run's own earlier files go; one the user has changed since stays, with a warning.
TEST_F(UserFiles, AnEarlierRunsFilesGoUnlessChangedSince) {
    ASSERT_EQ(Solve({"run.txt", "--out", "O", "--png"}).status, 0);
    ASSERT_TRUE(fs::exists(dir.Path("O/.tavrel-outputs")));
    // Edited: other bytes. Touched: the same bytes, another time.
    dir.Write("O/a.png", ReadAll(dir.Path("O/a.png")) + "edited");
    const std::string psi = ReadAll(dir.Path("O/psi.bmp"));
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(dir.Path("O/psi.bmp").c_str(), past), 0);
    // Replaced by another file of the same size and time.
    const std::string fr = ReadAll(dir.Path("O/fr.bmp"));
    struct stat fr_st;
    ASSERT_EQ(stat(dir.Path("O/fr.bmp").c_str(), &fr_st), 0);
    dir.Write("O/fr.new", fr);  // made while the old one still holds its inode
    fs::rename(dir.Path("O/fr.new"), dir.Path("O/fr.bmp"));
    const struct timespec fr_times[2] = {fr_st.st_atim, fr_st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("O/fr.bmp").c_str(), fr_times, 0), 0);

    const RunResult r = Solve({"run.txt", "--out", "O", "--no-images"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path("O/fs.bmp")));
    EXPECT_FALSE(fs::exists(dir.Path("O/trueword.png")));
    EXPECT_TRUE(Has(r.err, "removed O/fs.bmp, left by an earlier run")) << r.err;
    EXPECT_TRUE(Has(ReadAll(dir.Path("O/a.png")), "edited"));
    EXPECT_EQ(ReadAll(dir.Path("O/psi.bmp")), psi);
    EXPECT_EQ(ReadAll(dir.Path("O/fr.bmp")), fr);
    for (const char* name : {"O/a.png", "O/psi.bmp", "O/fr.bmp"})
        EXPECT_TRUE(Has(r.err, std::string(name) + " has changed since an earlier run wrote it; left as it is")) << r.err;
    EXPECT_EQ(Files(dir.Path("O")).size(), 5u);  // the table, the three kept, the manifest

    // The manifest now lists only the table: the kept files stay the user's.
    const RunResult again = Solve({"run.txt", "--out", "O", "--no-images"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(dir.Path("O/a.png")));
    EXPECT_TRUE(Has(again.err, "O/a.png was not written by tavrel-batch")) << again.err;
}

// A manifest that is not ours is left alone, and then nothing is removed.
// No table may take the manifest's name, in the folder or out of it.
TEST_F(UserFiles, NoOutputIsNamedAfterTheManifest) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--csv", ".tavrel-outputs"},
                                                 {"--boxes", "out/.tavrel-outputs"},
                                                 {"--summary-json", ".tavrel-outputs"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> all{"run.txt", "--no-images"};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = Solve(all);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, "has the name of the list of files")) << r.err;
        EXPECT_FALSE(fs::exists(dir.Path(".tavrel-outputs")));
    }
}

TEST_F(UserFiles, AForeignManifestRemovesNothing) {
    ASSERT_EQ(Solve({"run.txt", "--out", "O", "--png"}).status, 0);
    dir.Write("O/.tavrel-outputs", "my notes\n");
    const RunResult r = Solve({"run.txt", "--out", "O", "--no-images"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(dir.Path("O/.tavrel-outputs")), "my notes\n");
    EXPECT_TRUE(fs::exists(dir.Path("O/fs.bmp")));
    EXPECT_TRUE(Has(r.err, "O/.tavrel-outputs: not a list of the files tavrel-batch wrote")) << r.err;
}

// A folder where another user owns one target, as sticky /tmp-like folders have: the run
// fails before it replaces anything. The tool runs as another user, so that root may own
// that target.
TEST_F(UserFiles, ATargetThatCannotBeReplacedLeavesTheWholeEarlierRun) {
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    fs::create_directory(dir.Path("S"));
    fs::permissions(dir.Path("S"), fs::perms::all | fs::perms::sticky_bit);
    const auto as_nobody = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", kBatchExe, "solve",
                                         "run.txt", "--out", "S", "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        return RunTool(dir, "/usr/bin/setpriv", args);
    };
    const RunResult first = as_nobody({"--png", "--steps", "2:8"});
    ASSERT_EQ(first.status, 0) << first.err;
    // a.bmp now belongs to someone else; the files before it in the set do not.
    ASSERT_EQ(chown(dir.Path("S/a.bmp").c_str(), 0, 0), 0);
    const auto before = Files(dir.Path("S"));
    const RunResult r = as_nobody({"--png", "--steps", "3:9"});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(Has(r.err, "cannot write \"S/a.bmp\": Operation not permitted")) << r.err;
    EXPECT_EQ(Files(dir.Path("S")), before);
    EXPECT_TRUE(Temporaries(dir.Path("S")).empty());
}

// A CSV log and its parameters file are one set: convert and the simulator replace both
// or neither, so that a log never stands beside another run's values.
TEST_F(UserFiles, ALogAndItsParametersChangeTogether) {
    struct Case {
        const char* name;
        std::string exe;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"convert", kBatchExe, {"convert", "run.txt", "-o", "log.csv"}, 4},
        {"the simulator", kSimExe, {"--records", "5", "--seed", "9", "--layout", "csv", "-o", "log.csv"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir run;
        fs::copy_file(dir.Path("run.txt"), run.Path("run.txt"));
        run.Write("log.csv", "the earlier log\n");
        fs::create_directory(run.Path("log.params"));  // cannot be replaced
        const auto before = Files(run.path());
        const RunResult r = RunTool(run, c.exe, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Has(r.err, "log.params")) << r.err;
        EXPECT_EQ(Files(run.path()), before);
        EXPECT_TRUE(Temporaries(run.path()).empty());
    }
}

// Waits until `folder` holds `n` temporaries; false after a minute.
bool WaitForTemporaries(const std::string& folder, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::is_directory(folder, ec) && Temporaries(folder).size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Interrupted : public ::testing::Test {
protected:
    void SetUp() override {
        // Long enough to be caught while it writes.
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "20000", "-o", "long.txt"}).status, 0);
    }
    ScratchDir dir;
};

// SIGKILL leaves the temporaries; the next run into the folder removes them, and nothing
// else: not a live writer's, not one older than the process now using its number's start,
// not another target's, not the user's hidden files.
TEST_F(Interrupted, TemporariesOfKilledWritersAreRemovedByTheNextRun) {
    const std::string out = dir.Path("O");
    fs::create_directory(out);
    const pid_t pid = StartBatch(dir, {"solve", dir.Path("long.txt"), "--out", out, "--no-images", "--jobs", "2", "--quiet"});
    ASSERT_TRUE(WaitForTemporaries(out, 1)) << "the run never started writing";
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitFor(pid), 128 + SIGKILL);
    const std::vector<std::string> left = Temporaries(out);
    ASSERT_EQ(left.size(), 1u);
    const std::string dead = left[0];
    ASSERT_TRUE(dead.starts_with(".estimates.csv.tmp" + std::to_string(pid) + "-")) << dead;

    // The same name with this test's own process number: a live writer, unless the
    // temporary is older than this process.
    const std::string rest = dead.substr(dead.find('-'));
    const std::string live = ".estimates.csv.tmp" + std::to_string(getpid()) + rest;
    const std::string reused = ".estimates.csv.tmp" + std::to_string(getpid()) + rest + "1";
    dir.Write("O/" + live, "a live writer's");
    dir.Write("O/" + reused, "a dead writer's, its number since reused");
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes((out + "/" + reused).c_str(), past), 0);
    const std::vector<std::string> kept = {".notes", ".estimates.csv.tmp", ".estimates.csv.tmpjunk",
                                           ".other.csv.tmp" + std::to_string(pid) + rest, dead + "x", live};
    for (const std::string& k : kept)
        if (k != live) dir.Write("O/" + k, "kept");

    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "20", "-o", "short.txt"}).status, 0);
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "short.txt", "--out", "O", "--no-images", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(out + "/" + dead));
    EXPECT_FALSE(fs::exists(out + "/" + reused));
    EXPECT_TRUE(Has(r.err, "removed O/" + dead + ", left by a run that was killed")) << r.err;
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(out + "/" + k)) << k;
}

// An interrupt takes away the folders the run made for its outputs, and only those.
TEST_F(Interrupted, AnInterruptLeavesNoEmptyFolderOfItsOwn) {
    struct Case {
        const char* name;
        const char* out;
        const char* existing;  // made before the run, "" for none
        std::vector<std::string> left;
        int sig;
    };
    const Case cases[] = {
        {"a new folder, SIGINT", "new", "", {}, SIGINT},
        {"new folders above it, SIGTERM", "a/b/new", "", {}, SIGTERM},
        {"inside a folder that was there", "there/new", "there", {"there"}, SIGINT},
        {"a folder that was there", "there", "there", {"there"}, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir run;
        if (*c.existing != '\0') fs::create_directories(run.Path(c.existing));
        const std::string out = run.Path(c.out);
        const pid_t pid = StartBatch(run, {"solve", dir.Path("long.txt"), "--out", out, "--jobs", "2", "--quiet"});
        ASSERT_TRUE(WaitForTemporaries(out, 1)) << "the run never started writing";
        kill(pid, c.sig);
        EXPECT_EQ(WaitFor(pid), 128 + c.sig);
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(run.path())) {
            const std::string name = fs::relative(e.path(), run.path()).string();
            if (name != "stdout" && name != "stderr") left.push_back(name);
        }
        EXPECT_EQ(left, c.left);
    }
}

// Memory that runs out ends the run with status 5, and it too leaves no folder of its own
// and no temporary: a million bisections of one step need some 250 MB.
TEST(OutOfMemory, LeavesNoFolderOfItsOwn) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer maps more than the limit";
    const ScratchDir run;
    const std::string out = run.Path("a/b");
    const std::string data = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit r{100u << 20, 100u << 20};
        const int null = open("/dev/null", O_WRONLY);
        if (setrlimit(RLIMIT_AS, &r) != 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
        execl(kBatchExe.c_str(), kBatchExe.c_str(), "solve", data.c_str(), "--out", out.c_str(), "--steps", "1:1",
              "--budget", "1000000", "--jobs", "1", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(WaitFor(pid), 5);
    EXPECT_FALSE(fs::exists(run.Path("a")));
}

}  // namespace
