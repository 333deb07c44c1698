// tavrel-batch through the real executable: what it prints and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"
#include "tools/batch/Common.h"

namespace {

// The batch tool run from the test's working folder, so that file names stay as given.
RunResult RunBatch(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& stdoutPath = "") {
    // The arguments go to the tool untouched, so callers pass absolute paths from dir.Path or
    // dir.Write, and the error texts below can quote those paths in full. A non-empty stdoutPath
    // is how the tests point standard output at /dev/full.
    return RunTool(dir, kBatchExe, args, /*inDir=*/false, stdoutPath);
}

// Layout 1 puts several numbers on a line. After the comment come ten p values on one line and
// seven e values on the next, then five lines for a record, so two records make 1 + 2 + 2 * 5 = 13
// lines. The tests below rely on that count when they expect line numbers in messages. The values
// also appear in kInfo1, kRow1, kRow2 and Layout2Text, so a change here has to be made there too.
const char* const kLayout1 =
    "% two records\n"
    "1 2 3 4 5 6 7 8 9 10\n"
    "0.5 2 3 4 5 2 3\n"
    "0 2 2.5 1 0.3\n"
    "10 20 0.7 99\n"
    "1.5 -1.5 0.25 98\n"
    "1 -2 0\n"
    "11 12 5 1.57\n"
    "0.1 2.1 2.6 0 -0.3\n"
    "10.5 20.5 0.75 97\n"
    "1.25 -1.25 0.2 96\n"
    "0.5 -0.5 0.125\n"
    "13 14 5.5 1.6\n";

// What info prints for kLayout1 and, apart from the first line, for Layout2Text. kmax is 2 for the
// two records and tmax is 0.1, the time that opens the second one. The p and e values are the 17
// numbers of the header in file order.
const char* const kInfo1 =
    "layout = 1\nkmax = 2\ntmax = 0.1\n"
    "p1 = 1\np2 = 2\np3 = 3\np4 = 4\np5 = 5\np6 = 6\np7 = 7\np8 = 8\np9 = 9\np10 = 10\n"
    "e1 = 0.5\ne2 = 2\ne3 = 3\ne4 = 4\ne5 = 5\ne6 = 2\ne7 = 3\n";

// 42 columns: the 20 numbers of a record in file order, then 11 pairs of lower and upper bounds,
// from U1 to Ddtheta.
const char* const kCsvHeader =
    "t,u1,u2,cond,deltas,x,y,theta,val9,dx,dy,dtheta,val13,ddx,ddy,ddtheta,fr,fs,a_true,"
    "psi_true,U1_inf,U1_sup,U2_inf,U2_sup,X_inf,X_sup,Y_inf,Y_sup,Theta_inf,Theta_sup,Dx_inf,"
    "Dx_sup,Dy_inf,Dy_sup,Dtheta_inf,Dtheta_sup,Ddx_inf,Ddx_sup,Ddy_inf,Ddy_sup,Ddtheta_inf,"
    "Ddtheta_sup\n";

// The bounds are the value minus and plus a half-width taken from the e values of the header. U1
// is 2 with e1 = 0.5, giving 1.5 and 2.5; X is 10 with e2 = 2, giving 8 and 12; Theta is 0.7 with
// e3 = 3, giving -2.3 and 3.7. The three Dd pairs use a tenth of e6 or e7: Ddx is 1 with 0.1 * 2,
// giving 0.8 and 1.2. For Ddtheta, 0.1 * 3 in doubles is 0.30000000000000004, and the table must
// show that last digit rather than a rounded 0.3.
const char* const kRow1 =
    "0,2,2.5,1,0.3,10,20,0.7,99,1.5,-1.5,0.25,98,1,-2,0,11,12,5,1.57,1.5,2.5,2,3,8,12,18,22,"
    "-2.3,3.7,-2.5,5.5,-5.5,2.5,-4.75,5.25,0.8,1.2,-2.2,-1.8,-0.30000000000000004,"
    "0.30000000000000004\n";
// The same e values apply to the second record: U1 is 2.1 with 0.5, giving 1.6 and 2.6, and Ddx is
// 0.5 with 0.2, giving 0.3 and 0.7.
const char* const kRow2 =
    "0.1,2.1,2.6,0,-0.3,10.5,20.5,0.75,97,1.25,-1.25,0.2,96,0.5,-0.5,0.125,13,14,5.5,1.6,1.6,"
    "2.6,2.1,3.1,8.5,12.5,18.5,22.5,-2.25,3.75,-2.75,5.25,-5.25,2.75,-4.8,5.2,0.3,0.7,-0.7,"
    "-0.3,-0.17500000000000004,0.42500000000000004\n";

// The same test case in layout 2, CRLF, with a comment inside the header.
std::string Layout2Text() {
    // One number to a line in layout 2: 17 for the header, then 20 for a record, 57 in all. The
    // spelling and order match kLayout1, so both files must lead to the same table.
    const char* numbers[] = {
        "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "0.5", "2", "3", "4", "5", "2", "3",
        "0", "2", "2.5", "1", "0.3", "10", "20", "0.7", "99", "1.5", "-1.5", "0.25", "98", "1",
        "-2", "0", "11", "12", "5", "1.57",
        "0.1", "2.1", "2.6", "0", "-0.3", "10.5", "20.5", "0.75", "97", "1.25", "-1.25", "0.2",
        "96", "0.5", "-0.5", "0.125", "13", "14", "5.5", "1.6"};
    std::string s;
    int i = 0;
    for (const char* n : numbers) {
        s += std::string(n) + "\r\n";
        // After the fifth number, in the middle of the p values, comes a comment line with a
        // leading blank. It must not count as a data line, or the numbers from p6 on would shift
        // by one.
        if (++i == 5) s += " % p6 follows\r\n";
    }
    return s;
}

// Changes the first occurrence and leaves the caller's text alone, since s is a copy. The text in
// from has to occur: otherwise find gives npos and std::string::replace throws std::out_of_range,
// which fails the test instead of comparing against an unchanged text.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

TEST(Batch, InfoAndRecords) {
    ScratchDir dir;
    const std::string l1 = dir.Write("one.txt", kLayout1);
    const std::string l2 = dir.Write("two.txt", Layout2Text());
    const std::string csv = std::string(kCsvHeader) + kRow1 + kRow2;
    // One call of the tool and the exact standard output it must give. Besides both layouts, the
    // rows cover the option before and after the file, its value as a separate word or after an
    // equals sign, and a file name that follows the bare -- ending the options.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    const Row rows[] = {
        {"info, layout 1 detected",    {"info", l1},                       kInfo1},
        {"info, layout 2 detected",    {"info", l2},                       Replace(kInfo1, "layout = 1", "layout = 2")},
        {"info, layout given",         {"info", "--layout", "1", l1},      kInfo1},
        {"info, --layout=2",           {"info", l2, "--layout=2"},         Replace(kInfo1, "layout = 1", "layout = 2")},
        {"info, options ended",        {"info", "--layout", "1", "--", l1}, kInfo1},
        {"records, layout 1",          {"records", l1},                    csv},
        {"records, layout 2",          {"records", l2, "--layout", "2"},   csv},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunBatch(dir, row.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
        // Detecting the layout is silent: a successful run on a complete file prints no warning.
        EXPECT_EQ(r.err, "");
    }
}

TEST(Batch, LayoutThatCannotBeTold) {
    ScratchDir dir;
    const std::string path = dir.Write("five.txt", "% header\n1 2 3 4 5\n0.5 2 3 4 5 2 3\n");
    RunResult r = RunBatch(dir, {"info", path});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavrel-batch: " + path +
                         ": line 2: cannot tell the layout: the first data line holds 5 numbers "
                         "(10 or more in layout 1, one in layout 2); give the layout with "
                         "--layout 1 or --layout 2\n");

    // With the layout given, the same file is accepted although its p line is short: p6, which the
    // line does not hold, reads as 0. There are no records after the header, so kmax and tmax are
    // 0 as well.
    r = RunBatch(dir, {"info", path, "--layout", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("layout = 1\nkmax = 0\ntmax = 0\np1 = 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("p5 = 5\np6 = 0\n"), std::string::npos) << r.out;
}

TEST(Batch, InputErrors) {
    ScratchDir dir;
    const std::string empty = dir.Write("empty.txt", "");
    const std::string l1 = dir.Write("one.txt", kLayout1);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Row rows[] = {
        {"missing file",  {"info", dir.Path("none.txt")},
         dir.Path("none.txt") + ": cannot open: No such file or directory"},
        {"directory",     {"records", dir.path()},           dir.path() + ": cannot read: Is a directory"},
        {"directory, layout given", {"info", dir.path(), "--layout", "2"},
         dir.path() + ": cannot read: Is a directory"},
        {"empty file",    {"info", empty},                   empty + ": no data: the file is empty or holds only comments"},
        {"empty file, layout given", {"records", empty, "--layout", "1"},
         empty + ": no data: the file is empty or holds only comments"},
        {"header cut in the forced layout", {"info", l1, "--layout", "2"},
         l1 + ": line 13: the file ends inside the header, after 12 of its 17 lines"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunBatch(dir, row.args);
        EXPECT_EQ(r.status, 3);
        // Standard output stays empty on an error, so even the records command must not print its
        // header line before it knows that the input can be read.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tavrel-batch: " + row.err + "\n");
    }
}

TEST(Batch, TruncatedFileWarnsAndKeepsTheCompleteRecords) {
    ScratchDir dir;
    const std::string text = std::string(kLayout1) + "7 7 7 7 7\n8 8 8 8\n";
    const std::string path = dir.Write("cut.txt", text);
    const RunResult r = RunBatch(dir, {"records", path});
    // A cut record is a warning and not an error: the two complete records are printed and the
    // status is still 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kCsvHeader) + kRow1 + kRow2);
    EXPECT_EQ(r.err, "tavrel-batch: warning: " + path +
                         ": line 14: record 3 ends early: the file ends after 2 of its 5 lines; "
                         "the record is dropped\n");
}

TEST(Batch, WrongUsage) {
    ScratchDir dir;
    const std::string l1 = dir.Write("one.txt", kLayout1);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Mistakes in the command line. They are found before the input is worked on and give status
    // 2, and the message has to match to the letter, including the parts that list the offending
    // words.
    const Row rows[] = {
        {"no command",           {},                                       "no command given"},
        {"unknown command",      {"draw", l1},                             "unknown command 'draw'"},
        {"no file",              {"info"},                                 "FILE is required"},
        {"two files",            {"records", l1, l1},                      "The following argument was not expected: " + l1},
        {"layout without value", {"info", l1, "--layout"},                 "--layout: 1 required 1|2 missing"},
        {"layout 3",             {"info", l1, "--layout", "3"},            "--layout: 3 not in {1,2}"},
        {"layout twice",         {"info", l1, "--layout", "1", "--layout=1"}, "--layout: At Most 1 required but received 2"},
        {"unknown option",       {"records", l1, "--out", "x"},            "The following arguments were not expected: x --out"},
        {"input size of 0",      {"info", l1, "--max-input-size", "0"},    "--max-input-size: Value 0 not in range 1 to 4611686018427387904"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult r = RunBatch(dir, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix. It also makes sure that usage: occurs at least once; without that, the next
        // check would pass on a text without it, since find and rfind would both give npos.
        EXPECT_EQ(r.err.rfind("tavrel-batch: " + row.message + "\nusage: tavrel-batch ", 0), 0u) << r.err;
        // The usage line once, then where to read more.
        EXPECT_EQ(r.err.find("usage:"), r.err.rfind("usage:")) << r.err;
        EXPECT_NE(r.err.find("--help' for more.\n"), std::string::npos) << r.err;
    }
}

TEST(Batch, Help) {
    ScratchDir dir;
    // Both spellings of the flag must give the same kind of help, for the tool as a whole and for
    // a single command.
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const RunResult r = RunBatch(dir, {flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The tool's help shows every command with every option.
        for (const char* word : {"info", "records", "solve", "FILE ...", "--layout 1|2",
                                 "--max-input-size BYTES", "--out DIR", "--jobs N", "--steps A:B",
                                 "--csv FILE|-", "--png", "--svg", "--no-images", "--prior-a LO:HI",
                                 "--prior-psi LO:HI", "--budget N", "--certified", "--boxes FILE",
                                 "--summary-json FILE", "--quiet", "--version", "Example:",
                                 "Exit status", "5 out of memory"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
        // A command's help is its own.
        const RunResult info = RunBatch(dir, {"info", "x.txt", flag});
        // No x.txt exists in the folder, yet the status is 0: a request for help is answered
        // before the file is opened.
        EXPECT_EQ(info.status, 0);
        EXPECT_NE(info.out.find("Usage: tavrel-batch info [OPTIONS] FILE"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("--layout 1|2"), std::string::npos) << info.out;
        // --steps appears in the tool's full help above but not in that of info, which shows that
        // the command's help is a separate text.
        EXPECT_EQ(info.out.find("--steps"), std::string::npos) << info.out;
    }
}

TEST(Batch, Version) {
    ScratchDir dir;
    const RunResult r = RunBatch(dir, {"--version"});
    EXPECT_EQ(r.status, 0);
    // TAVREL_VERSION has to be a string literal, because it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(r.out, "tavrel-batch " TAVREL_VERSION "\n");
    // Writes to /dev/full fail for lack of space, so even this single line must be checked as it
    // is written or flushed.
    EXPECT_EQ(RunBatch(dir, {"--version"}, "/dev/full").status, 4);
}

// A failed write must not end with status 0.
TEST(Batch, OutputThatCannotBeWritten) {
    ScratchDir dir;
    const std::string l1 = dir.Write("one.txt", kLayout1);
    // The table is small enough to fit in an output buffer, so the error may not show until the
    // flush at the end. A tool that checked just its individual writes could miss it.
    const RunResult r = RunBatch(dir, {"records", l1}, "/dev/full");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "tavrel-batch: cannot write standard output: No space left on device\n");
}

// ---- FormatShortest -----------------------------------------------------------------

struct FormatCase {
    // The name goes into the failure trace; want is the exact text expected for v.
    const char* name;
    double v;
    const char* want;
};

// Shortest means the fewest digits that still read back as the same double: 0.1 stays 0.1, while
// 0.30000000000000004 needs all 17 because 0.3 is a different double. Exponents have a sign and at
// least two digits, as in 1e-07. Zero keeps its minus sign, but a NaN loses it.
const FormatCase kFormat[] = {
    {"integer",            100,                     "100"},
    {"tenth",              0.1,                     "0.1"},
    {"seventeen digits",   0.30000000000000004,     "0.30000000000000004"},
    {"large",              1e300,                   "1e+300"},
    {"small",              1e-7,                    "1e-07"},
    {"negative zero",      -0.0,                    "-0"},
    {"least subnormal",    5e-324,                  "5e-324"},
    {"largest",            1.7976931348623157e308,  "1.7976931348623157e+308"},
    {"infinity",           std::numeric_limits<double>::infinity(), "inf"},
    {"minus infinity",     -std::numeric_limits<double>::infinity(), "-inf"},
    {"nan",                std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"nan with its sign",  -std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(FormatShortest, Table) {
    for (const auto& c : kFormat) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batch::FormatShortest(c.v), c.want);
    }
}

// strtod (in the C locale the tests run in) is an independent reader of the text.
TEST(FormatShortest, ReadsBackToTheSameBits) {
    // The fixed seed makes the run repeatable, so a failing value turns up again at the same
    // place. Random bit patterns spread over the whole range of exponents, which random values
    // from an interval would not.
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::bit_cast<double>(rng());
        // FormatShortest writes a NaN as plain nan, without sign or payload, so its bits cannot
        // come back. About one pattern in 2048 is skipped here.
        if (std::isnan(v)) continue;
        const std::string s = batch::FormatShortest(v);
        // Comparing bits rather than values tells -0 from 0. ASSERT ends the test at the first
        // mismatch instead of printing thousands.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(s.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(v))
            << s;
    }
}

}  // namespace
