// Inputs that cannot spoil a user's data or end as a wrong result reported as success,
// through the real executable: convert never writes over what it reads, header values are
// finite however they arrive, a psi prior the sweep cannot take is refused, standard input
// is read once, output folders are checked before any work, --strict checks every input
// before solving any, and a hostile CSV row costs no more memory than its bytes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/Sanitizers.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace {

namespace fs = std::filesystem;

// Every file under the folder with its bytes, but the tool's own stdout and stderr.
std::map<std::string, std::string> Contents(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(e.path(), dir.path()).string();
        if (name == "stdout" || name == "stderr") continue;
        files[name] = e.is_regular_file() && !e.is_symlink() ? ReadAll(e.path().string()) : "<not a file>";
    }
    return files;
}

// A shell command line in dir, standard input from `in` (a file of dir) when given.
RunResult RunWithInput(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& in) {
    std::string cmd = "cd " + Quote(dir.path()) + " && " + Quote(kBatchExe);
    for (const auto& a : args) cmd += ' ' + Quote(a);
    cmd += " <" + Quote(in) + " >" + Quote(dir.Path("stdout")) + " 2>" + Quote(dir.Path("stderr"));
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(dir.Path("stdout")), ReadAll(dir.Path("stderr"))};
}

// The first data line of a layout-1 file (its ten parameters) with p1 replaced.
std::string WithP1(const std::string& text, const std::string& p1) {
    std::string out;
    bool done = false;
    for (const std::string& l : Lines(text)) {
        if (!done && !l.empty() && l[0] != '%') {
            out += p1 + l.substr(l.find(' ')) + "\n";
            done = true;
        } else {
            out += l + "\n";
        }
    }
    return out;
}

class InputSafety : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "6", "--seed", "2", "-o", "in.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", "in.txt", "-o", "log.csv"}).status, 0);
        ASSERT_TRUE(fs::exists(dir.Path("log.params")));
    }
    ScratchDir dir;
};

// A record's number too large for a double is read as infinity, as the reading rules say,
// but not in silence: a warning with its line and column, and --strict stops.
TEST_F(InputSafety, ARecordsNumberThatOverflowsIsWarnedAbout) {
    std::string text;
    int data = 0;
    for (const std::string& l : Lines(ReadAll(dir.Path("in.txt")))) {
        // The third data line: the first record's first line, t first.
        if (!l.empty() && l[0] != '%' && ++data == 3) text += "1e400" + l.substr(l.find(' ')) + "\n";
        else text += l + "\n";
    }
    dir.Write("big.txt", text);
    const RunResult warned = RunTool(dir, kBatchExe, {"records", "big.txt"});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_NE(warned.err.find(", column 1: '1e400' is too large for a double and is read as infinity"),
              std::string::npos)
        << warned.err;
    EXPECT_EQ(RunTool(dir, kBatchExe, {"records", "big.txt", "--strict"}).status, 3);
    EXPECT_EQ(RunTool(dir, kBatchExe, {"records", "in.txt", "--strict"}).status, 0);
}

TEST_F(InputSafety, ConvertNeverWritesOverWhatItReads) {
    fs::create_symlink("in.txt", dir.Path("link.txt"));
    fs::create_hard_link(dir.Path("in.txt"), dir.Path("hard.txt"));
    dir.Write("other.params", ReadAll(dir.Path("log.params")));
    struct Row {
        const char* name;
        std::vector<std::string> args;  // after "convert"
        const char* says;
    };
    const Row rows[] = {
        {"a log over itself",             {"log.csv", "-o", "log.csv"},                      "OUT 'log.csv' is the input 'log.csv'"},
        {"a log over its parameters",     {"log.csv", "-o", "log.params", "--layout", "1"}, "OUT 'log.params' is the input 'log.params'"},
        {"parameters beside the output",  {"log.params", "-o", "log.csv"},                   "the parameters file beside OUT 'log.params' is the input 'log.params'"},
        {"a test case over itself",       {"in.txt", "-o", "in.txt"},                        "OUT 'in.txt' is the input 'in.txt'"},
        {"spelt another way",             {"in.txt", "-o", "./x/../in.txt"},                 "is the input 'in.txt'"},
        {"through a link",                {"link.txt", "-o", "in.txt"},                      "OUT 'in.txt' is the input 'link.txt'"},
        {"a hard link",                   {"hard.txt", "-o", "in.txt"},                      "OUT 'in.txt' is the input 'hard.txt'"},
        {"over --params",                 {"log.csv", "--params", "other.params", "-o", "other.params", "--layout", "2"},
         "OUT 'other.params' is the input 'other.params'"},
        {"a log's parameters over --params", {"in.txt", "--params", "other.params", "-o", "other.csv"},
         "the parameters file beside OUT 'other.params' is the input 'other.params'"},
    };
    fs::create_directory(dir.Path("x"));
    const auto before = Contents(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("it would be overwritten"), std::string::npos) << r.err;
        EXPECT_EQ(Contents(dir), before);
    }
    // Into other files it still converts.
    EXPECT_EQ(RunTool(dir, kBatchExe, {"convert", "log.csv", "-o", "back.txt"}).status, 0);
    EXPECT_EQ(RunTool(dir, kBatchExe, {"convert", "back.txt", "-o", "again.csv"}).status, 0);
}

// One rule for a header value from outside a file, whichever way it arrives: not finite is
// refused, naming the field and where it came from. A test-case file's own value is read
// by the file's rules, with a warning.
TEST_F(InputSafety, HeaderValuesThatAreNotFinite) {
    std::string params = ReadAll(dir.Path("log.params"));
    const std::string good = params;
    params.replace(params.find("p1 = 0.1"), 8, "p1 = 1e400");
    dir.Write("log.params", params);
    dir.Write("big.params", good.substr(0, good.find("e7 = ")) + "e7 = -1e999\n");
    dir.Write("inf.txt", WithP1(ReadAll(dir.Path("in.txt")), "1e400"));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Row rows[] = {
        {"beside a log",        {"info", "log.csv"}, 3,
         "log.params: line 1: p1: '1e400' is out of range: a header value must be a finite number"},
        {"--params on a log",   {"info", "log.csv", "--params", "big.params"}, 3,
         "big.params: line 17: e7: '-1e999' is out of range: a header value must be a finite number"},
        {"--params on a file",  {"solve", "in.txt", "--params", "log.params", "--no-images", "--out", "o"}, 3,
         "log.params: line 1: p1: '1e400' is out of range"},
        {"option",              {"info", "in.txt", "--p1", "1e400"}, 2, "--p1: '1e400' is out of range"},
        {"file's own, strict",  {"solve", "inf.txt", "--strict", "--no-images", "--out", "o"}, 3,
         "inf.txt: p1 = inf: the file's value is too large for a double and is read as infinity"},
        // A parameters file it could not read back is never written.
        {"converted to a log",  {"convert", "inf.txt", "-o", "inf.csv"}, 3,
         "inf.txt: p1 is inf, which a parameters file cannot hold"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunTool(dir, kBatchExe, row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.Path("o")));
        EXPECT_FALSE(fs::exists(dir.Path("inf.csv")) || fs::exists(dir.Path("inf.params")));
    }

    // Without --strict a file's own value warns, and info prints only what --params reads
    // back: every line it prints is taken by --params again.
    const RunResult info = RunTool(dir, kBatchExe, {"info", "inf.txt"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.err.find("warning: inf.txt: p1 = inf"), std::string::npos) << info.err;
    EXPECT_EQ(info.out.find("p1 ="), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("p2 = "), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("inf"), std::string::npos) << info.out;
    dir.Write("info.params", info.out);
    const RunResult back = RunTool(dir, kBatchExe, {"info", "in.txt", "--params", "info.params"});
    EXPECT_EQ(back.status, 0) << back.err;
}

// A psi prior that the sweep would empty is refused before any work; those that work keep
// working (every step keeps a box: a prior wider than 2π covers the whole circle).
TEST_F(InputSafety, PsiPriorsTooWideForTheSweep) {
    for (const char* prior : {"0:1e12", "0:1e300", "-1e11:0", "0:10000000001"}) {
        SCOPED_TRACE(prior);
        const RunResult r =
            RunTool(dir, kBatchExe, {"solve", "in.txt", "--prior-psi", prior, "--no-images", "--out", "o", "--quiet"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("the bounds must lie between -1e10 and 1e10 radians"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("tavrel-batch: --prior-psi ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir.Path("o")));
    }
    for (const char* prior : {"0:6.2832", "0:7", "0:1e10", "-1e10:1e10"}) {
        SCOPED_TRACE(prior);
        const RunResult r = RunTool(dir, kBatchExe, {"solve", "in.txt", "--prior-psi", prior, "--no-images", "--csv", "-", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> rows = Lines(r.out);
        ASSERT_EQ(rows.size(), 6u);
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NE(Cells(rows[i])[3], "0") << rows[i];
    }
}

TEST_F(InputSafety, StandardInputGivenTwice) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const Row rows[] = {
        {"solve with --params -", {"solve", "-", "--params", "-", "--no-images", "--out", "o"},
         "standard input (-) is given both as FILE and as --params; it can be read only once"},
        {"info with --params -", {"info", "-", "--params", "-"}, "given both as FILE and as --params"},
        {"convert with --params -", {"convert", "-", "--params", "-", "-o", "out.txt"}, "given both as FILE and as --params"},
        {"two dashes", {"solve", "-", "-", "--no-images", "--out", "o"}, "standard input (-) is given as FILE more than once"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunWithInput(dir, row.args, "log.params");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.Path("o")));
        EXPECT_FALSE(fs::exists(dir.Path("out.txt")));
    }
    // --params from standard input alone is fine.
    EXPECT_EQ(RunWithInput(dir, {"info", "log.csv", "--params", "-"}, "log.params").status, 0);
}

// Output folders that cannot be made are found before any input is read.
TEST_F(InputSafety, OutputFoldersThatAreFiles) {
    fs::copy_file(dir.Path("in.txt"), dir.Path("run1"));
    fs::copy_file(dir.Path("in.txt"), dir.Path("run2"));
    struct Row {
        const char* name;
        std::vector<std::string> args;  // after "solve --no-images --quiet"
        const char* says;
    };
    const Row rows[] = {
        {"inputs without an extension", {"run1", "run2"},
         "the outputs of 'run1' go into the folder './run1', but './run1' is the input 'run1', a file"},
        {"--out is the input", {"in.txt", "--out", "in.txt"}, "but 'in.txt' is the input 'in.txt', a file"},
        {"--out inside the input", {"in.txt", "--out", "in.txt/o"}, "but 'in.txt' is the input 'in.txt', a file"},
        {"--out is another file", {"in.txt", "run1", "--out", "log.csv"},
         "the outputs of 'in.txt' go into the folder 'log.csv/in', but 'log.csv' is there and is not a folder"},
    };
    const auto before = Contents(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"solve", "--no-images", "--quiet"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Contents(dir), before);
    }
    // Given folders of their own, they are solved.
    EXPECT_EQ(RunTool(dir, kBatchExe, {"solve", "--no-images", "--quiet", "run1", "run2", "--out", "res"}).status, 0);
    EXPECT_TRUE(fs::exists(dir.Path("res/run2/estimates.csv")));
}

// With --strict, a load warning or error in any input writes nothing for all of them.
TEST_F(InputSafety, StrictChecksEveryInputFirst) {
    dir.Write("warn.txt", WithP1(ReadAll(dir.Path("in.txt")), "0"));  // p1 must be positive
    dir.Write("empty.txt", "% nothing\n");
    for (const std::vector<std::string>& files : std::vector<std::vector<std::string>>{
             {"warn.txt", "in.txt"}, {"in.txt", "warn.txt"}, {"in.txt", "empty.txt", "log.csv"}}) {
        SCOPED_TRACE(files[0] + " " + files[1]);
        std::vector<std::string> args = {"solve", "--strict", "--no-images", "--quiet", "--out", "res"};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.Path("res"))) << r.err;
    }
    // Without --strict the good input is solved beside the warning.
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "--no-images", "--quiet", "--out", "res", "warn.txt", "in.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.Path("res/in/estimates.csv")));
}

// Messages that say what the input holds.
TEST_F(InputSafety, MessagesSayWhatTheInputHolds) {
    const std::string csv = ReadAll(dir.Path("log.csv"));
    const std::vector<std::string> rows = Lines(csv);
    std::size_t header = 0;
    while (rows[header][0] == '#') ++header;
    std::string spanning;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string row = rows[i];
        if (i == header + 2) row.insert(row.find(',') + 1, "\"1\n");  // a quoted cell over two lines
        spanning += row + "\n";
    }
    dir.Write("spanning.csv", spanning);
    dir.Write("spanning.params", ReadAll(dir.Path("log.params")));
    const RunResult quoted = RunTool(dir, kBatchExe, {"info", "spanning.csv"});
    EXPECT_EQ(quoted.status, 3);
    EXPECT_EQ(quoted.err, "tavrel-batch: spanning.csv: line " + std::to_string(header + 3) +
                              ": a quoted cell runs on past the end of the line: a cell spanning lines is "
                              "not supported (or its closing quote is missing)\n");

    // A comment line of 300 characters: its second piece is a comment too, and nothing
    // shifts, so --strict has nothing to stop at and the run reads as without it.
    dir.Write("long.txt", "% " + std::string(253, '-') + "% and so on, past the piece\n" + ReadAll(dir.Path("in.txt")));
    const RunResult plain = RunTool(dir, kBatchExe, {"records", "in.txt"});
    const RunResult long_comment = RunTool(dir, kBatchExe, {"records", "long.txt", "--strict"});
    EXPECT_EQ(long_comment.status, 0) << long_comment.err;
    EXPECT_EQ(long_comment.err, "");
    EXPECT_EQ(long_comment.out, plain.out);
}

// Peak memory of the tool on an input; standard error goes to `err` in dir.
struct Measured {
    int status = -1;
    long peak_bytes = 0;
};

Measured RunMeasured(const ScratchDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBatchExe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    const std::string err = dir.Path("err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0 || dup2(fd, 2) < 0 || dup2(null, 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
        execv(p[0], p.data());
        _exit(127);
    }
    Measured m;
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return m;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peak_bytes = ru.ru_maxrss * 1024L;
    return m;
}

// A row of millions of empty cells, or a header row of millions of names, takes memory
// in proportion to the bytes read, not to the cells split.
TEST_F(InputSafety, HostileCsvRowsStayWithinTheirSize) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps memory of its own";
    constexpr std::size_t Count = 20'000'000;
    std::string columns;
    for (const std::string& l : Lines(ReadAll(dir.Path("log.csv"))))
        if (columns.empty() && l[0] != '#') columns = l;
    ASSERT_EQ(columns.rfind("t,", 0), 0u) << columns;
    const std::size_t width = static_cast<std::size_t>(std::count(columns.begin(), columns.end(), ',')) + 1;
    const std::string row = std::string(Count, ',') + "\n";
    dir.Write("row.csv", columns + "\n" + row);
    dir.Write("row.params", ReadAll(dir.Path("log.params")));
    dir.Write("header.csv", row.substr(0, Count) + columns + "\n");
    dir.Write("header.params", ReadAll(dir.Path("log.params")));
    struct Row {
        const char* file;
        int status;
        std::string says;
    };
    const Row rows[] = {
        {"row.csv", 3, "row.csv: line 2: " + std::to_string(Count + 1) + " cells, but the header row has " +
                           std::to_string(width) + " columns"},
        {"header.csv", 0, "columns that nothing reads, ignored: '', '', '', '', '', '', '', '', '', '' and " +
                              std::to_string(Count - 10) + " more"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const Measured m = RunMeasured(dir, {"info", r.file});
        EXPECT_EQ(m.status, r.status);
        EXPECT_NE(ReadAll(dir.Path("err")).find(r.says), std::string::npos) << ReadAll(dir.Path("err")).substr(0, 500);
        // The input is read whole once; a few times its size on top would still be fine,
        // one string per cell (about 40 times) is not.
        EXPECT_LT(m.peak_bytes, static_cast<long>(4 * Count) + (64L << 20)) << m.peak_bytes;
    }
}

}  // namespace
