// A researcher's own runs through the programs: loader warnings and --strict, CSV logs and
// parameters files, convert, unknown truth, and the wind direction as an angle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace {

namespace fs = std::filesystem;

// 2π to the precision of a double. Unwrapped shifts angles by multiples of it, and
// WindDirectionAsAnAngle uses it as the exclusive upper limit of arc_lo.
constexpr double TwoPi = 6.283185307179586;

const std::string kHeader1 = "0.1 60 150 150 200 1 1 3 300 500\n0.02 0.5 0.005 0.02 0.002 0.1 0.1\n";

// The five layout-1 lines of a record at time t.
std::string Record1(const std::string& t) {
    return t + " 0.01 0.7 0.66 0.72\n-26 13.5 2.85 1.5\n-1.2 0.97 -0.0015 0.91\n-0.87 0.25 0.29\n0.58 623 6 1.2\n";
}

// A record's lines after its first.
std::string Tail(const std::string& t) {
    // Cutting just past the first newline leaves four whole lines. A test can then put a damaged
    // first line of its own in front and still have a record of the right length.
    const std::string r = Record1(t);
    return r.substr(r.find('\n') + 1);
}

// The baseline input, with times that rise in equal steps of 0.2. ACleanFileHasNothingToSay checks
// that it draws no warning, so a message in another test comes from what that test changed.
const std::string kGood1 = kHeader1 + Record1("0") + Record1("0.2") + Record1("0.4");

// The text in says must leave out the "warning: " prefix, because the same text is looked for in
// the --strict run, where that prefix may not appear. The name is more than a label: the loop
// picks out "lone CR" by it.
struct Diagnostic {
    const char* name;
    std::string file;
    std::string text;
    std::vector<std::string> args;  // after "info FILE"
    std::string says;               // in standard error
};

// Each warning once through `info`, and the same input with --strict: an error.
TEST(OwnRuns, EachWarningThroughTheTool) {
    // The five numbers take 20 characters and the padding 260, so the line is 280 long, past the
    // limit of 254 in the message. All the numbers stand well before the limit, and the plain run
    // still exits with 0.
    const std::string longLine = "0 0.01 0.7 0.66 0.72" + std::string(260, ' ') + "\n";
    const Diagnostic rows[] = {
        {"comma", "c.txt", kHeader1 + "0,0.01,0.7,0.66,0.72\n" + Tail("0") + Record1("0.4"),
         {"--layout", "1"}, "c.txt: line 3, column 2: reading stops at ',0.01,0.7,0.66,0.72', a comma"},
        {"names row", "n.txt", "t u1 u2 cond deltas x y theta val9 dx\n" + kGood1, {"--layout", "1"},
         "n.txt: line 1, column 1: reading stops at 't u1 u2 cond deltas ', a word"},
        {"hash", "h.txt", kHeader1 + "# run of 5 May\n" + Record1("0") + Record1("0.2"), {"--layout", "1"},
         "h.txt: line 3, column 1: reading stops at '# run of 5 May', '#'"},
        {"long line", "l.txt", kHeader1 + longLine + Tail("0") + Record1("0.4"), {},
         "l.txt: line 3: longer than 254 characters"},
        {"byte-order mark", "b.txt", "\xEF\xBB\xBF" + kGood1, {},
         "b.txt: the file starts with a UTF-8 byte-order mark; it is skipped"},
        {"lone CR", "r.txt", "0.1 60 150 150 200 1 1 3 300 500\r0.02 0.5 0.005 0.02 0.002 0.1 0.1\r", {"--layout", "1"},
         "r.txt: line 1: a carriage return (CR) without a line feed"},
        {"p1 zero", "p.txt", "0 60 150 150 200 1 1 3 300 500\n" + kGood1.substr(kGood1.find('\n') + 1), {},
         "p.txt: p1 = 0, but it must be positive, as the drift coefficient"},
        {"negative bound", "e.txt", "0.1 60 150 150 200 1 1 3 300 500\n0.02 -0.5 0.005 0.02 0.002 0.1 0.1\n" +
                                        Record1("0") + Record1("0.2"), {},
         "e.txt: e2 = -0.5: a negative error bound acts as its absolute value, 0.5"},
        {"times", "t.txt", kHeader1 + Record1("0") + Record1("0.4") + Record1("0.2") + Record1("0.2"), {},
         "t.txt: line 13: record 3: t = 0.2 does not increase on the previous record's 0.4; 1 more record"},
        {"no records", "z.txt", kHeader1, {}, "z.txt: no records"},
        {"csv extra column", "x.csv",
         "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs,heel\n"
         "0,0.01,0.7,0.66,0.72,-26,13.5,2.85,-1.2,0.97,-0.0015,-0.87,0.25,0.29,0.58,623,0.1\n",
         {"--p1=0.1", "--p2=60", "--p3=150", "--p4=150", "--p5=200", "--p6=1", "--p7=1", "--p8=3", "--p9=300",
          "--p10=500", "--e1=0.02", "--e2=0.5", "--e3=0.005", "--e4=0.02", "--e5=0.002", "--e6=0.1", "--e7=0.1"},
         "x.csv: line 1: a column that nothing reads, ignored: 'heel'"},
    };
    for (const Diagnostic& d : rows) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        dir.Write(d.file, d.text);
        // The row's own options follow the file name, and --strict is later added to this same
        // list, so the two runs differ in that option alone.
        std::vector<std::string> args = {"info", d.file};
        args.insert(args.end(), d.args.begin(), d.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_NE(r.err.find(d.says), std::string::npos) << r.err;
        // A lone CR makes the header run into one line, so that the file ends inside it.
        const bool fails = std::string(d.name) == "lone CR";
        EXPECT_EQ(r.status, fails ? 3 : 0) << r.err;
        // The lone CR run fails outright, so only the message itself is required of it, not the
        // warning prefix.
        if (!fails) {
            EXPECT_NE(r.err.find("warning: " + d.says), std::string::npos) << r.err;
        }

        // The second run uses the same folder. RunTool's redirections empty the stdout and stderr
        // files first, so nothing of the first run can be found here.
        args.push_back("--strict");
        const RunResult strict = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(strict.status, 3);
        EXPECT_TRUE(strict.out.empty()) << strict.out;
        EXPECT_NE(strict.err.find(d.says), std::string::npos) << strict.err;
        // Searches the whole of standard error, so under --strict no other message may go out as a
        // warning either.
        EXPECT_EQ(strict.err.find("warning:"), std::string::npos) << strict.err;
    }
}

TEST(OwnRuns, ACleanFileHasNothingToSay) {
    ScratchDir dir;
    dir.Write("good.txt", kGood1);
    // With --strict a single warning would turn the status into 3, so status 0 and an empty
    // standard error together show that nothing was reported.
    const RunResult r = RunTool(dir, kBatchExe, {"info", "good.txt", "--strict"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(OwnRuns, InputErrorsNameFileLineAndColumn) {
    // Local to this test, and so separate from the Row at namespace scope further down, which
    // holds a line of estimates.
    struct Row {
        const char* name;
        std::string file, text;
        std::string says;
    };
    // Sixteen columns, without val9, val13 or the true wind. The last run of this test loads a log
    // with just these columns, so they are enough.
    const std::string head = "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs\n";
    // The order of the lines matters: the test below cuts this text at "e5" to drop e5, e6 and e7
    // together.
    const std::string params = "p1 = 0.1\np2 = 60\np3 = 150\np4 = 150\np5 = 200\np6 = 1\np7 = 1\np8 = 3\np9 = 300\n"
                               "p10 = 500\ne1 = 0.02\ne2 = 0.5\ne3 = 0.005\ne4 = 0.02\ne5 = 0.002\ne6 = 0.1\ne7 = 0.1\n";
    const Row rows[] = {
        {"one number, then text", "c.txt", "0.1,60,150,150,200,1,1,3,300,500\n",
         "c.txt: line 1: the first data line holds one number and then ',60,150,150,200,1,1,', which fits "
         "no layout: numbers are separated by white space, 10 or more on the first line in layout 1, one "
         "on each line in layout 2; a comma-separated log needs a .csv name or --format csv"},
        {"missing column", "m.csv", "t,u1,u2\n0,1,2\n", "m.csv: line 1: the header row has no column theta"},
        {"not a number", "n.csv", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n0,1,2,3,4,5,6,7,8,9,10,11,12,1e,14,15\n",
         "n.csv: line 3, column 14 (ddtheta): '1e' is not a number"},
        {"short row", "s.csv", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13\n",
         "s.csv: line 2: 14 cells, but the header row has 16 columns"},
        {"missing parameter", "p.csv", head, "p.csv: no value for p1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        dir.Write(row.file, row.text);
        // The parameters go beside the log under the same stem, m.csv with m.params, and info
        // finds them without being told. The cut of 4 characters fits a dot and three letters, so
        // a row with a longer extension needs another cut. The row without parameters is known by
        // its name, so the two strings must change together.
        if (std::string(row.name) != "missing parameter")
            dir.Write(row.file.substr(0, row.file.size() - 4) + ".params", params);
        const RunResult r = RunTool(dir, kBatchExe, {"info", row.file});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // A parameter missing from the parameters file is named.
    ScratchDir dir;
    dir.Write("run.csv", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n");
    // Keeps p1 to e4. Three values are then missing, and the message is expected to name the first
    // of them, e5.
    dir.Write("run.params", params.substr(0, params.find("e5")));
    const RunResult r = RunTool(dir, kBatchExe, {"info", "run.csv"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("run.csv: no value for e5"), std::string::npos) << r.err;
    // --p options fill it in, and info prints the values used.
    const RunResult filled = RunTool(dir, kBatchExe, {"info", "run.csv", "--e5", "0.002", "--e6=0.1", "--e7=0.1", "--p1=0.2"});
    EXPECT_EQ(filled.status, 0) << filled.err;
    EXPECT_NE(filled.out.find("layout = csv\n"), std::string::npos);
    // The newlines on both sides make this match a whole line, so a longer value such as 0.25
    // would not pass for 0.2. The option has replaced the 0.1 of run.params.
    EXPECT_NE(filled.out.find("\np1 = 0.2\n"), std::string::npos);
    EXPECT_NE(filled.out.find("\ne5 = 0.002\n"), std::string::npos);
}

// On a test-case file, --params and --pN replace the file's values, and the intervals are
// built with them.
TEST(OwnRuns, HeaderValuesOverATestCaseFile) {
    ScratchDir dir;
    dir.Write("run.txt", kGood1);
    // Sets only two of the values, so the rest must still come from run.txt. The layout line must
    // be accepted among them. The stem differs from run.txt, so this file has to be named with
    // --params.
    dir.Write("assumed.params", "layout = 1\ne2 = 2\ne4 = 0.25\n");
    // e4 is given three times: 0.02 in the test case, 0.25 in the parameters file and 0.5 as an
    // option. The option must win.
    const RunResult r = RunTool(dir, kBatchExe, {"records", "run.txt", "--params", "assumed.params", "--e4", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // One line of column names and one for each of the three records.
    ASSERT_EQ(lines.size(), 4u);
    const auto head = Cells(lines[0]);
    const auto row = Cells(lines[1]);
    // Finds a column by name in the first record's line, so the test does not depend on the column
    // order. An unknown name is reported as a failure and yields 0, which lets the other checks
    // run.
    auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < head.size(); ++i)
            if (head[i] == name) return std::stod(row[i]);
        ADD_FAILURE() << name;
        return 0.0;
    };
    // The bounds are the measured value minus or plus its error: -26 - 2 = -28 here. The
    // comparison is exact, so the output needs enough digits for stod to return the very same
    // double, and the expected values are computed as sums to get the same rounding.
    EXPECT_EQ(at("X_inf"), -26 - 2.0);   // e2 from the parameters file
    EXPECT_EQ(at("Dx_sup"), -1.2 + 0.5);  // e4 from the option, over the file
    EXPECT_EQ(at("U1_sup"), 0.01 + 0.02); // e1 from the test case itself
    // Run without --params, so e2 must be back at the test case's own 0.5: the earlier run may not
    // have changed the file.
    const std::string info = RunTool(dir, kBatchExe, {"info", "run.txt", "--e4", "0.5", "--p1=0.3"}).out;
    EXPECT_NE(info.find("\np1 = 0.3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\ne4 = 0.5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\ne2 = 0.5\n"), std::string::npos) << info;
}

// With --strict, a warning of the solve itself also stops it, and nothing is written.
TEST(OwnRuns, StrictSolveWritesNothing) {
    ScratchDir dir;
    // The time falls from 0.4 to 0.2 at the third record, the same fault as in the "times" row of
    // EachWarningThroughTheTool.
    dir.Write("t.txt", kHeader1 + Record1("0") + Record1("0.4") + Record1("0.2"));
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "t.txt", "--out", "o", "--strict", "--quiet"});
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(fs::exists(dir.Path("o/estimates.csv")));
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// A solve that --strict stops after its folder was made removes the folders it made, and
// only those: folders that were there before, or that hold a file, stay.
TEST(OwnRuns, StrictStopLeavesNoFolderOfItsOwn) {
    // The first bundled run reaches the default prior's psi bound at step 214: a solve warning.
    const std::string run1 = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
    const std::string run2 = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase2.txt";
    struct Case {
        const char* name;
        std::vector<std::string> made_before;  // folders
        std::vector<std::string> args;         // after "solve --quiet"
        int status;
        std::vector<std::string> left;  // what the scratch folder holds afterwards
    };
    // Each left list must be in sorted order, as the found names are sorted before the comparison.
    // With one input the results go straight into o; with two, each input has a subfolder named
    // after its stem, so the stopped run1 leaves none while run2 keeps its own. A summary is still
    // written after a stop, and that file keeps o alive. The last case is the control: the same
    // run completes without --strict.
    const Case cases[] = {
        {"new folder", {}, {run1, "--out", "o", "--strict"}, 3, {}},
        {"new folders above it", {}, {run1, "--out", "a/b/o", "--strict"}, 3, {}},
        {"inside a folder that was there", {"a"}, {run1, "--out", "a/o", "--strict"}, 3, {"a"}},
        {"a folder that was there", {"o"}, {run1, "--out", "o", "--strict"}, 3, {"o"}},
        {"the summary inside it", {}, {run1, "--out", "o", "--strict", "--summary-json", "o/s.json"}, 3, {"o", "o/s.json"}},
        {"beside a solved input", {}, {run1, run2, "--out", "o", "--strict", "--no-images"}, 3,
         {"o", "o/data_testcase2", "o/data_testcase2/.tavrel-outputs", "o/data_testcase2/estimates.csv"}},
        {"without --strict", {}, {run1, "--out", "o", "--no-images"}, 0, {"o", "o/.tavrel-outputs", "o/estimates.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& f : c.made_before) fs::create_directories(dir.Path(f));
        std::vector<std::string> args = {"solve", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = fs::relative(e.path(), dir.path()).string();
            // RunTool puts these two files into the scratch folder itself. Only the top-level
            // names are skipped, so a file of the same name inside an output folder would still
            // show up.
            if (name != "stdout" && name != "stderr") left.push_back(name);
        }
        // A directory iterator gives its entries in no particular order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
}

// The bundled runs through a CSV log and back: the very same estimates every way.
TEST(OwnRuns, CsvAndConvertGiveTheSameEstimates) {
    for (const char* bundled : {"data_testcase1.txt", "data_testcase2.txt"}) {
        SCOPED_TRACE(bundled);
        ScratchDir dir;
        const std::string original = std::string(TAVREL_SOURCE_DIR) + "/data/" + bundled;
        // Also writes run.params beside the log, without which the later runs on run.csv would
        // have no parameters.
        ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", original, "-o", "run.csv"}).status, 0);
        ASSERT_TRUE(fs::exists(dir.Path("run.params")));
        ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", "run.csv", "-o", "back1.txt", "--layout", "1"}).status, 0);
        ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", "run.csv", "-o", "back2.txt", "--layout", "2"}).status, 0);
        // No --layout here, so convert has to recognise layout 2 by itself.
        ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", "back2.txt", "-o", "again.csv"}).status, 0);
        // Compares from the row of column names on; lines above it may differ. If that row were
        // missing, find would give npos and substr would throw, which fails the test.
        EXPECT_EQ(ReadAll(dir.Path("again.csv")).substr(ReadAll(dir.Path("again.csv")).find("\nt,")),
                  ReadAll(dir.Path("run.csv")).substr(ReadAll(dir.Path("run.csv")).find("\nt,")));

        // Takes its list by value, so the caller's words stay as they are. The table goes to
        // standard output and is compared as text, so a difference in the last printed digit
        // counts, and so would an order of lines that depended on the four jobs.
        auto estimates = [&](std::vector<std::string> input) {
            input.insert(input.begin(), "solve");
            input.insert(input.end(), {"--no-images", "--quiet", "--csv", "-", "--jobs", "4"});
            const RunResult r = RunTool(dir, kBatchExe, input);
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        const std::string want = estimates({original});
        // Keeps the comparisons below from passing on empty output alone.
        ASSERT_GT(want.size(), 1000u);
        // Finds run.params by its stem; the next call names the same file and must give the same
        // result.
        EXPECT_EQ(estimates({"run.csv"}), want);
        EXPECT_EQ(estimates({"run.csv", "--params", "run.params"}), want);
        EXPECT_EQ(estimates({"back1.txt"}), want);
        EXPECT_EQ(estimates({"back2.txt", "--layout", "2"}), want);

        // The window's files hold the same numbers.
        EXPECT_EQ(RunTool(dir, kBatchExe, {"records", original}).out,
                  RunTool(dir, kBatchExe, {"records", "back1.txt"}).out);
    }
}

// A run without its true wind: empty truth cells, and a summary that says so.
TEST(OwnRuns, UnknownTruth) {
    ScratchDir dir;
    const std::string original = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
    ASSERT_EQ(RunTool(dir, kBatchExe, {"convert", original, "-o", "log.csv", "--no-truth"}).status, 0);
    // The column names are on the second line of the log. The list ends at fs, so the columns of
    // the true wind are left out altogether, not written empty.
    EXPECT_EQ(Lines(ReadAll(dir.Path("log.csv")))[1],
              "t,u1,u2,cond,deltas,x,y,theta,val9,dx,dy,dtheta,val13,ddx,ddy,ddtheta,fr,fs");
    // Two ways to have no truth: a log that lacks the columns, and a file that holds the truth but
    // is told to ignore it. Both must give the same kind of output. The second pass finds o and
    // s.json from the first, so solve must accept a folder already in use.
    for (const std::vector<std::string>& input :
         {std::vector<std::string>{"log.csv"}, std::vector<std::string>{original, "--no-truth"}}) {
        std::vector<std::string> args = {"solve", "--steps", "1:5", "--no-images", "--quiet", "--out", "o",
                                         "--summary-json", "s.json"};
        // Position 1 is just after "solve", so the input comes before the options, whether it is
        // one word or two.
        args.insert(args.begin() + 1, input.begin(), input.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("5 steps, 0 with an empty paving, truth unknown;"), std::string::npos) << r.out;
        EXPECT_NE(ReadAll(dir.Path("s.json")).find("\"covered\": null"), std::string::npos);
        const auto lines = Lines(ReadAll(dir.Path("o/estimates.csv")));
        // One line of column names and the five steps of 1:5.
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const auto c = Cells(lines[k]);
            ASSERT_EQ(c.size(), 15u);
            // The joined text is empty only if all three truth cells are. Cell 13, the start of
            // the arc, must be filled all the same, as it does not depend on the truth.
            EXPECT_EQ(c[10] + c[11] + c[12], "") << lines[k];
            EXPECT_NE(c[13], "");
        }
    }
    // A layout file has a place for the truth: convert says what goes there.
    const RunResult r = RunTool(dir, kBatchExe, {"convert", "log.csv", "-o", "log.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: log.csv: the run's true wind is unknown"), std::string::npos) << r.err;
}

// One line of estimates. The psi and arc bounds are valid only when boxes is true and stay 0
// otherwise. The covered cell is kept as text, "0" or "1".
struct Row {
    int k;
    double psi_lo, psi_hi, psi_true, arc_lo, arc_hi;
    bool boxes;
    std::string covered;
};

// Solves one run under the given prior and reads the table from standard output. The run must have
// a known truth, since stod throws on an empty cell. The caller may pass err to get the tool's
// messages.
std::vector<Row> Solve(const ScratchDir& dir, const std::string& run, const std::string& prior, std::string* err = nullptr) {
    const RunResult r = RunTool(dir, kBatchExe, {"solve", run, "--prior-psi", prior, "--no-images", "--quiet", "--csv", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (err) *err = r.err;
    std::vector<Row> rows;
    const auto lines = Lines(r.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto c = Cells(lines[i]);
        // A line of the wrong length is reported and skipped, since the cells below are read by
        // position. The caller's check of the row count then fails too.
        if (c.size() != 15) {
            ADD_FAILURE() << lines[i];
            continue;
        }
        Row row{std::stoi(c[0]), 0, 0, std::stod(c[11]), 0, 0, c[3] != "0", c[12]};
        if (row.boxes) {
            row.psi_lo = std::stod(c[6]), row.psi_hi = std::stod(c[7]);
            row.arc_lo = std::stod(c[13]), row.arc_hi = std::stod(c[14]);
        }
        rows.push_back(row);
    }
    return rows;
}

// The truth moved by whole turns into [arc_lo, arc_lo + 2π).
double Unwrapped(double psi, double from) { return psi - TwoPi * std::floor((psi - from) / TwoPi); }

// Winds just past 0 and just short of 2π, with priors on either side of 0.
TEST(OwnRuns, WindDirectionAsAnAngle) {
    struct Case {
        const char* wind;
        const char* prior;
        bool narrowed;  // at some step the arc is far shorter than the hull: bands near 0 and 2π
    };
    // Each prior must hold the wind modulo 2π: 0.02 + 2π = 6.303 lies in 5.8:6.8, and 6.2818 - 2π
    // = -0.0014 in -0.5:0.5. The wind 6.2818 would not fit 0:6.28, which ends just below it. Only
    // 0:6.28 can have boxes at both ends, with a hull close to a full turn around a short arc
    // across 0.
    const Case cases[] = {
        {"0.02",   "0:6.28",   true},
        {"0.02",   "5.8:6.8",  false},
        {"6.2818", "-0.5:0.5", false},
        {"6.2818", "5.8:6.8",  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wind) + " in " + c.prior);
        ScratchDir dir;
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "60", "--wind-dir", c.wind, "-o", "w.txt"}).status, 0);
        std::string err;
        const std::vector<Row> rows = Solve(dir, "w.txt", c.prior, &err);
        // Sixty records give 59 steps.
        ASSERT_EQ(rows.size(), 59u);
        bool narrowed = false;
        int with_boxes = 0;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.k);
            if (!r.boxes) {
                EXPECT_EQ(r.covered, "0");
                continue;
            }
            ++with_boxes;
            // The arc starts within [0, 2π), but its end may pass 2π when it runs across 0, which
            // is why arc_hi has no upper limit here.
            EXPECT_GE(r.arc_lo, 0);
            EXPECT_LT(r.arc_lo, TwoPi);
            EXPECT_GE(r.arc_hi, r.arc_lo);
            // Never longer than the hull, which is an arc too.
            EXPECT_LE(r.arc_hi - r.arc_lo, r.psi_hi - r.psi_lo + 1e-12);
            // Each prior holds the truth, modulo 2π, so consistent data keep it.
            EXPECT_EQ(r.covered, "1");
            // The truth must be on the same turn as the arc before they are compared. With a truth
            // of 0.02 and an arc from 6.2, the quotient is -0.98, its floor -1, and the result
            // 0.02 + 2π = 6.303. The 1e-12 allows for rounding.
            EXPECT_LE(Unwrapped(r.psi_true, r.arc_lo), r.arc_hi + 1e-12);
            // The other three priors are 1 wide, so a hull inside them cannot exceed the arc by 3.
            if ((r.psi_hi - r.psi_lo) - (r.arc_hi - r.arc_lo) > 3) narrowed = true;
        }
        // Steps without boxes skip the arc checks, so a minimum number with boxes keeps the test
        // from passing on nothing.
        EXPECT_GT(with_boxes, 40);
        EXPECT_EQ(narrowed, c.narrowed);
        // Boxes at the default prior's 6.28 say how to widen it.
        EXPECT_EQ(err.find("--prior-psi 0:6.2832") != std::string::npos, std::string(c.prior) == "0:6.28") << err;
    }
}

// The simulator's CSV log is the same run as its test-case file.
TEST(OwnRuns, SimulatorWritesCsvLogs) {
    ScratchDir dir;
    // The same records, seed and noise for both files, so that only the format differs.
    const std::vector<std::string> run = {"--records", "30", "--seed", "4", "--noise", "1.5"};
    auto args = [&](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return more;
    };
    ASSERT_EQ(RunTool(dir, kSimExe, args({"--layout", "csv", "-o", "s.csv"})).status, 0);
    ASSERT_EQ(RunTool(dir, kSimExe, args({"--layout", "1", "-o", "s.txt"})).status, 0);
    EXPECT_NE(ReadAll(dir.Path("s.txt")).find("The noise is above 1 on purpose"), std::string::npos);
    EXPECT_NE(ReadAll(dir.Path("s.csv")).find("# Measured, with uniform noise within 1.5"), std::string::npos);
    // No parameters are given here, so the simulator must have left them where the loader finds
    // them for a CSV log.
    const RunResult fromCsv = RunTool(dir, kBatchExe, {"records", "s.csv"});
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    EXPECT_EQ(fromCsv.out, RunTool(dir, kBatchExe, {"records", "s.txt"}).out);
    const std::string csv = RunTool(dir, kBatchExe, {"info", "s.csv"}).out;
    const std::string txt = RunTool(dir, kBatchExe, {"info", "s.txt"}).out;
    EXPECT_EQ(csv.substr(0, 13), "layout = csv\n");
    // The layout line differs between the two by design, so only the text from kmax on is
    // compared.
    EXPECT_EQ(csv.substr(csv.find("kmax")), txt.substr(txt.find("kmax")));
}

}  // namespace
