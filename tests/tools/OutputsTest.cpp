// Where tavrel-batch solve writes and how: outputs that would land on each other or on an
// input are refused before any work, files are replaced whole (a failed, interrupted or
// concurrent run never leaves a torn file), and a folder keeps only the last run's files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

// Checks what a run leaves on disk by comparing snapshots. Tree reduces a folder to names and
// digests, so two states can be compared with ==, and Temporaries finds half-written files that
// should be gone. The fixture makes an input with the simulator and runs solve on it in a scratch
// folder. Start and Wait split a run in two, so that a signal can be sent while the tool is
// writing. The variable declared here is the environment that Start passes on to the tool.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every file below `root` by its path relative to it, with a digest of its bytes (short
// enough to print when two trees differ). The tools' own stdout and stderr do not count,
// nor the manifests, which record inodes and times.
std::map<std::string, std::size_t> Tree(const std::string& root) {
    std::map<std::string, std::size_t> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_regular_file() && name != "stdout" && name != "stderr" &&
            e.path().filename() != ".tavrel-outputs")
            files[name] = std::hash<std::string>{}(ReadAll(e.path().string()));
    }
    return files;
}

// Names that only a temporary of the file writer has.
std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    // Unlike Tree, this needs root to exist: the iterator's constructor throws on a missing
    // folder.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos) found.push_back(e.path().string());
    return found;
}

class SolveOutputs : public SolveInScratch {};

TEST_F(SolveOutputs, OutputsThatWouldCollideAreRefusedBeforeAnyWork) {
    fs::create_directories(dir.Path("a"));
    fs::create_directories(dir.Path("b"));
    fs::create_directories(dir.Path("linked"));
    // run.dat shares its stem with run.txt. Only the last dot starts an extension, so the stem of
    // ...txt is two dots and that of ..txt is one dot; as folder names these would mean the parent
    // of the output folder and the output folder itself.
    for (const char* copy : {"a/run.txt", "b/run.txt", "run.dat", "victim.txt", "...txt", "..txt"})
        fs::copy_file(dir.Path("run.txt"), dir.Path(copy));
    // A second way to reach the same folder: linked/fs.bmp and alias/fs.bmp are one file, although
    // their paths differ as text.
    fs::create_symlink("linked", dir.Path("alias"));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // With several inputs, each gets a folder below --out named after its stem, so a/run.txt and
    // b/run.txt would meet in O/run. With one input the files go straight into --out, which is why
    // O/estimates.csv and O/fs.bmp clash with the tool's own outputs. The paths must be compared
    // as files and not as text, as the rows with ./a/../victim.txt and the linked folder show.
    const Row rows[] = {
        {"same name in two folders",  {"a/run.txt", "b/run.txt", "--out", "O"},       "inputs 'a/run.txt' and 'b/run.txt' would both write into 'O/run'"},
        {"same stem",                 {"run.txt", "run.dat", "--out", "O"},           "inputs 'run.txt' and 'run.dat' would both write"},
        {"same file twice",           {"run.txt", "run.txt", "--out", "O"},           "inputs 'run.txt' and 'run.txt' would both write"},
        {"standard input twice",      {"-", "/dev/stdin", "--out", "O"},              "inputs '-' and '/dev/stdin' would both write into 'O/stdin'"},
        {"stem of two dots",          {"...txt", "run.txt", "--out", "O"},            "input '...txt' has no name to give its folder"},
        {"stem of one dot",           {"..txt", "run.txt", "--out", "O"},             "input '..txt' has no name to give its folder"},
        {"table over the input",      {"victim.txt", "--csv", "victim.txt"},          "--csv 'victim.txt' is the input 'victim.txt'"},
        {"input spelt otherwise",     {"victim.txt", "--boxes", "./a/../victim.txt"}, "is the input 'victim.txt'"},
        {"boxes over the table",      {"run.txt", "--out", "O", "--boxes", "O/estimates.csv"}, "--boxes 'O/estimates.csv' is the same file as the table"},
        {"table and boxes alike",     {"run.txt", "--csv", "X", "--boxes", "X"},      "--boxes 'X' is the same file as --csv 'X'"},
        {"summary over the table",    {"run.txt", "--out", "O", "--summary-json", "O/estimates.csv"}, "--summary-json 'O/estimates.csv' is the same file"},
        {"table over a bitmap",       {"run.txt", "--out", "O", "--csv", "O/fs.bmp"}, "is the same file as --csv 'O/fs.bmp'"},
        {"through a linked folder",   {"run.txt", "--out", "linked", "--csv", "alias/fs.bmp"}, "is the same file as --csv 'alias/fs.bmp'"},
        {"boxes over the parameters", {"run.txt", "--params", "victim.txt", "--boxes", "victim.txt"}, "--boxes 'victim.txt' is the input 'victim.txt'"},
        {"table named by a folder",   {"run.txt", "victim.txt", "--out", "O", "--csv", "x/.."}, "names no file to write into each input's folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The snapshot holds digests, so an input that was overwritten under its own name would
        // show up as well as a new file.
        const auto before = Tree(dir.path());
        const RunResult r = Solve(row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(Tree(dir.path()), before);  // nothing written, not even a folder's file
        // Tree does not list folders, so an empty O made before the refusal has to be looked for
        // separately.
        EXPECT_FALSE(fs::exists(dir.Path("O")));
    }
}

TEST_F(SolveOutputs, DevicesMayTakeSeveralOutputs) {
    // For an ordinary file, giving the same path to --csv and --boxes is refused, as in the table
    // above. A device such as /dev/null is not replaced by a write, so no output can be lost.
    const RunResult r = Solve({"run.txt", "--no-images", "--out", "O", "--csv", "/dev/null", "--boxes", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(SolveOutputs, AFolderKeepsOnlyTheFilesOfTheLastRun) {
    ASSERT_EQ(Solve({"run.txt", "--out", "O", "--png"}).status, 0);
    ASSERT_TRUE(fs::exists(dir.Path("O/fs.bmp")));
    ASSERT_TRUE(fs::exists(dir.Path("O/fs.png")));
    dir.Write("O/notes.txt", "mine");
    // A prior that no wind fits: no pane is drawn, so no bitmap belongs to this run.
    const RunResult r = Solve({"run.txt", "--out", "O", "--prior-a", "20:30"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first run left bitmaps and PNG files as well. The second drew nothing, so of the tool's
    // files just its table may remain, while notes.txt, a name the tool does not use, must
    // survive.
    EXPECT_EQ(Tree(dir.Path("O")).size(), 2u);  // estimates.csv, and the file that is not ours
    EXPECT_TRUE(fs::exists(dir.Path("O/notes.txt")));
    EXPECT_NE(r.err.find("removed O/fs.bmp, left by an earlier run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("removed O/trueword.png, left by an earlier run"), std::string::npos) << r.err;
    // An input that carries one of the names is not a file left by a run.
    fs::copy_file(dir.Path("run.txt"), dir.Path("O/fs.svg"));
    ASSERT_EQ(Solve({"O/fs.svg", "--out", "O", "--no-images", "--csv", "elsewhere.csv"}).status, 0);
    EXPECT_TRUE(fs::exists(dir.Path("O/fs.svg")));
    // Removed so that the next run, which does not read it, starts without a file under one of the
    // tool's names.
    fs::remove(dir.Path("O/fs.svg"));
    // Written this run under another spelling: kept.
    ASSERT_EQ(Solve({"run.txt", "--out", "O", "--no-images", "--csv", "./O/../O/estimates.csv"}).status, 0);
    // The cleanup has to see that ./O/../O/estimates.csv and O/estimates.csv are one file; going
    // by the text of the path, it would delete the table just written.
    EXPECT_TRUE(fs::exists(dir.Path("O/estimates.csv")));
}

TEST_F(SolveOutputs, ARunThatFailsReplacesNothing) {
    ASSERT_EQ(Solve({"run.txt", "--out", "O", "--png"}).status, 0);
    const auto before = Tree(dir.Path("O"));
    // The last file of the run cannot be written: a folder holds its name.
    fs::remove(dir.Path("O/trueword.png"));
    // A file cannot be renamed over a folder, so this output fails however well the others went.
    fs::create_directory(dir.Path("O/trueword.png"));
    // The other steps give different results from the first run, so a file replaced before the
    // failure would change its digest.
    const RunResult r = Solve({"run.txt", "--out", "O", "--png", "--steps", "2:4"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("cannot write \"O/trueword.png\": Is a directory"), std::string::npos) << r.err;
    auto after = Tree(dir.Path("O"));
    auto want = before;
    // trueword.png is now a folder, which Tree does not list, so it has to leave the expected map
    // too. The other files must be those of the first run.
    want.erase("trueword.png");
    EXPECT_EQ(after, want);
    EXPECT_TRUE(Temporaries(dir.Path("O")).empty());
}

TEST_F(SolveOutputs, AConvertedLogAndItsValuesAreReplacedTogether) {
    dir.Write("log.csv", "earlier log\n");
    fs::create_directory(dir.Path("log.params"));  // the values cannot be written
    // convert writes the log to log.csv and its values beside it under the same stem, in
    // log.params.
    const RunResult r = RunTool(dir, kBatchExe, {"convert", "run.txt", "-o", "log.csv"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("log.params"), std::string::npos) << r.err;
    // Nothing stands in the way of log.csv itself. It must still keep its earlier text, because a
    // new log beside old or absent values would be a mismatched pair.
    EXPECT_EQ(ReadAll(dir.Path("log.csv")), "earlier log\n");
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(SolveInterrupted, EndsAtOnceAndLeavesTheEarlierFiles) {
    ScratchDir dir;
    // Long enough to be caught while it writes.
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "20000", "-o", "long.txt"}).status, 0);
    struct Row { const char* name; int sig; int status; };
    const Row rows[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = dir.Path(row.name);
        fs::create_directory(out);
        dir.Write(std::string(row.name) + "/estimates.csv", "earlier\n");
        dir.Write(std::string(row.name) + "/boxes.csv", "earlier boxes\n");
        const pid_t pid = StartBatch(dir, {"solve", dir.Path("long.txt"), "--out", out, "--boxes",
                                      out + "/boxes.csv", "--jobs", "2", "--quiet"});
        // Once the tables are being written, interrupt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Temporaries(out).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(Temporaries(out).size(), 2u) << "the run never started writing";
        kill(pid, row.sig);
        EXPECT_EQ(WaitFor(pid), row.status);
        EXPECT_EQ(ReadAll(out + "/estimates.csv"), "earlier\n");
        EXPECT_EQ(ReadAll(out + "/boxes.csv"), "earlier boxes\n");
        EXPECT_TRUE(Temporaries(out).empty());
    }
}

TEST(SolveConcurrently, EightRunsIntoOneFolderEachLeaveWholeFiles) {
    ScratchDir dir;
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "300", "-o", "run.txt"}).status, 0);
    const std::vector<std::string> args = {"solve", "run.txt", "--png", "--jobs", "2", "--quiet"};
    // A single run with the same options, in a folder of its own, gives the reference.
    std::vector<std::string> alone = args;
    alone.insert(alone.end(), {"--out", "alone", "--boxes", "alone/boxes.csv"});
    ASSERT_EQ(RunTool(dir, kBatchExe, alone).status, 0);
    // The ampersand in the loop starts the eight runs side by side, and the wait at the end holds
    // the shell until they have finished. Without it the folder would be read while files are
    // still being written.
    std::string many = "cd " + Quote(dir.path()) + " && for i in 1 2 3 4 5 6 7 8; do " + Quote(kBatchExe);
    for (const std::string& a : args) many += " " + Quote(a);
    many += " --out shared --boxes shared/boxes.csv >/dev/null 2>&1 & done; wait";
    // wait without operands returns 0 whatever the runs returned, so this shows just that the
    // shell line ran; the comparison below judges the results.
    ASSERT_EQ(std::system(many.c_str()), 0);
    // The runs have the same input and options, so whichever one replaces a file last, its bytes
    // must equal those of the lone run. A mixture of two runs or a cut file would give another
    // digest.
    EXPECT_EQ(Tree(dir.Path("shared")), Tree(dir.Path("alone")));
    EXPECT_TRUE(Temporaries(dir.Path("shared")).empty());
}

}  // namespace
