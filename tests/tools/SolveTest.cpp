// tavrel-batch solve through the real executable: its outputs, its options, and that it
// draws what the window's "Solve all" draws.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "canvas/Bitmap.h"
#include "solver/StepSolver.h"
#include "sweep/StepSolve.h"
#include "testcase/Load.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace fs = std::filesystem;

namespace {

// Runs the real batch program on simulated logs and checks its exit status, tables, bitmaps and
// JSON summary. The fixture simulates a fresh pair of logs for a test, which then launches the
// program in the same scratch folder and reads back what it left there. Two tests get their
// expected values by calling the solver in this process: one paves the steps again to check the
// table, the other redraws the panes to check the bitmaps. The names below are the stems of the
// image files, and their order matters to the bitmap test, which pairs them by index with its list
// of panes.
const char* const kImages[] = {"fs", "fr", "a", "psi", "cond", "deltas", "wordhat", "trueword"};

// GoogleTest builds a new fixture for each test, so outputs of one test cannot satisfy the file
// checks of another.
class SolveCommand : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a missing log. A
    // log of N records gives N - 1 steps: run1.txt has 24 and run2.txt has 11, the numbers the
    // tests below count on.
    void SetUp() override {
        // A short turning run, in each layout.
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "25", "--seed", "3", "-o", "run1.txt"}).status, 0);
        ASSERT_EQ(RunTool(dir, kSimExe, {"--layout", "2", "--records", "12", "--seed", "4", "-o", "run2.txt"}).status, 0);
    }
    ScratchDir dir;
};

// One job serves as the reference for eight: any effect of scheduling on drawing order or row
// order would show as a difference in bytes.
TEST_F(SolveCommand, OutputsDoNotDependOnTheNumberOfThreads) {
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run1.txt", "--out", "j1", "--jobs", "1", "--png"}).status, 0);
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run1.txt", "--out", "j8", "--jobs", "8", "--png"}).status, 0);
    for (const char* name : kImages) {
        for (const char* ext : {".bmp", ".png"}) {
            const std::string a = ReadAll(dir.Path(std::string("j1/") + name + ext));
            // Without this check, two outputs that both read as empty would compare equal and
            // pass.
            EXPECT_FALSE(a.empty()) << name << ext;
            EXPECT_EQ(a, ReadAll(dir.Path(std::string("j8/") + name + ext))) << name << ext;
        }
    }
    EXPECT_EQ(ReadAll(dir.Path("j1/estimates.csv")), ReadAll(dir.Path("j8/estimates.csv")));
    EXPECT_FALSE(fs::exists(dir.Path("info.txt")));
}

// Paves every step again in this process with the default priors, which the command also uses as
// it gets no prior option, and compares the row with the result.
TEST_F(SolveCommand, TableHasOneRowPerStepWithHullsAndCoverage) {
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run1.txt", "--out", "o", "--no-images"}).status, 0);
    const auto lines = Lines(ReadAll(dir.Path("o/estimates.csv")));
    ASSERT_EQ(lines.size(), 25u);  // header and steps 1 to 24
    EXPECT_EQ(lines[0], "k,t,n_bissect,n_boxes,a_lo,a_hi,psi_lo,psi_hi,v_lo,v_hi,a_true,psi_true,covered,"
                        "psi_arc_lo,psi_arc_hi");
    Testcase tc;
    ASSERT_TRUE(LoadTestcaseFile(tc, dir.Path("run1.txt"), 1).ok);
    for (int k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        // The header is at index 0, so the row of step k is at index k.
        const auto c = Cells(lines[static_cast<std::size_t>(k)]);
        ASSERT_EQ(c.size(), 15u);
        EXPECT_EQ(std::stoi(c[0]), k);
        // The budget is left at its default on both sides; the exact comparisons below hold only
        // while the command and this call use the same settings.
        const Paving p = Pave(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, k));
        EXPECT_EQ(std::stoi(c[2]), p.n_bissect);
        EXPECT_EQ(std::stoul(c[3]), p.kept.size());
        // Components 1, 2 and 3 of a box are a, psi and v. The unions start from default
        // intervals, which must therefore be empty, or the hulls would be too wide.
        interval a, psi, v;
        bool covered = false;
        for (const box& b : p.kept) {
            a = Union(a, b[1]), psi = Union(psi, b[2]), v = Union(v, b[3]);
            // One box must hold both true values; lying in both hulls is not enough. With boxes
            // [0,1]x[0,1] and [2,3]x[2,3], the point (0.5, 2.5) is inside the hulls but in neither
            // box, so covered is 0.
            covered = covered || (b[1].inf <= tc.a_true[k] && tc.a_true[k] <= b[1].sup &&
                                  b[2].inf <= tc.psi_true[k] && tc.psi_true[k] <= b[2].sup);
        }
        ASSERT_FALSE(p.kept.empty());
        // Shortest round-trip text reads back as the very same double.
        EXPECT_EQ(std::stod(c[4]), a.inf);
        EXPECT_EQ(std::stod(c[5]), a.sup);
        EXPECT_EQ(std::stod(c[6]), psi.inf);
        EXPECT_EQ(std::stod(c[7]), psi.sup);
        EXPECT_EQ(std::stod(c[8]), v.inf);
        EXPECT_EQ(std::stod(c[9]), v.sup);
        EXPECT_EQ(c[12], covered ? "1" : "0");
        // Inside [0, 2π) and narrower than half the circle, the shortest arc is the hull.
        if (Width(psi) < 3) {
            EXPECT_EQ(std::stod(c[13]), psi.inf);
            EXPECT_EQ(std::stod(c[14]), psi.sup);
        }
    }
}

TEST_F(SolveCommand, StepsBudgetPriorsAndCsvToStandardOutput) {
    // Mixes the two ways of giving a value, "--prior-a=0:15" and "--prior-psi 0:6.28", in one
    // command.
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "run1.txt", "--steps", "3:5", "--budget", "0", "--no-images",
                                     "--csv", "-", "--prior-a=0:15", "--prior-psi", "0:6.28", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // The header and steps 3, 4 and 5. A summary printed on standard output would add lines here
    // and break the table for a reader of the pipe.
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        const auto c = Cells(lines[static_cast<std::size_t>(i)]);
        // Rows keep the step numbers of the log: the first row, i = 1, is step 3.
        EXPECT_EQ(c[0], std::to_string(2 + i));
        EXPECT_EQ(c[2], "0");  // no bisection: the contracted prior is the one box
        EXPECT_EQ(c[3], "1");
    }
    EXPECT_NE(r.err.find("3 steps"), std::string::npos) << r.err;  // the summary moves to stderr
    EXPECT_FALSE(fs::exists(dir.Path("fs.bmp")));
}

// The failing inputs stand between and after the good ones, so run2.txt is solved only if the
// sweep goes on past missing.txt.
TEST_F(SolveCommand, SeveralFilesGoToTheirOwnFoldersAndABadOneDoesNotStopTheOthers) {
    dir.Write("short.txt", "1 2 3 4 5 6 7 8 9 10\n1 1 1 1 1 1 1\n0 0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0\n0 0 0 0\n");
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "run1.txt", "missing.txt", "run2.txt", "short.txt", "--out", "all",
                                     "--summary-json", "summary.json"});
    // Status 3 reports that some input failed, even though the others were solved and written.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("short.txt"), std::string::npos) << r.err;
    // With several inputs, each solved one gets a folder under --out named after its file without
    // the extension.
    EXPECT_EQ(Lines(ReadAll(dir.Path("all/run1/estimates.csv"))).size(), 25u);
    // The header and 11 steps. No --layout is given, so the program has to recognise layout 2 by
    // itself.
    EXPECT_EQ(Lines(ReadAll(dir.Path("all/run2/estimates.csv"))).size(), 12u);
    EXPECT_TRUE(fs::exists(dir.Path("all/run2/trueword.bmp")));
    // Every input is in the summary, in order, the failed ones with their error.
    const auto j = nlohmann::json::parse(ReadAll(dir.Path("summary.json")));
    ASSERT_EQ(j["inputs"].size(), 4u);
    EXPECT_EQ(j["inputs"][0]["file"], "run1.txt");
    EXPECT_EQ(j["inputs"][0]["steps"], 24);
    EXPECT_EQ(j["inputs"][1]["file"], "missing.txt");
    EXPECT_EQ(j["inputs"][1]["solved"], false);
    EXPECT_EQ(j["inputs"][1]["error"], "missing.txt: cannot open: No such file or directory");
    EXPECT_EQ(j["inputs"][2]["steps"], 11);
    EXPECT_EQ(j["inputs"][3]["solved"], false);
    EXPECT_NE(j["inputs"][3]["error"].get<std::string>().find("short.txt"), std::string::npos);
}

TEST_F(SolveCommand, SummaryJsonHoldsAnyNameTheVersionAndTheOptions) {
    // A byte that is no UTF-8, and control characters a plain writer would drop or break on.
    const std::string odd = std::string("r\xff\x01n\"\\") + "\n.txt";
    fs::copy_file(dir.Path("run2.txt"), dir.Path(odd));
    const RunResult r = RunTool(dir, kBatchExe, {"solve", odd, "--out", "o", "--quiet", "--prior-a", "20:30",
                                                 "--steps", "1:1", "--summary-json", "s.json", "--jobs=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With a between 20 and 30 the one step keeps no box. That is a result, not a failure, hence
    // status 0 above.
    EXPECT_NE(r.out.find(": 1 step, 1 with an empty paving"), std::string::npos) << r.out;
    const auto j = nlohmann::json::parse(ReadAll(dir.Path("s.json")));
    EXPECT_EQ(j["program"], "tavrel-batch");
    EXPECT_EQ(j["version"], TAVREL_VERSION);
    EXPECT_EQ(j["options"]["jobs"], 3);
    EXPECT_EQ(j["options"]["prior_a"], nlohmann::json::array({20.0, 30.0}));
    EXPECT_EQ(j["options"]["steps"], nlohmann::json::array({1, 1}));
    // An option that was not given appears as null rather than being left out.
    EXPECT_EQ(j["options"]["csv"], nullptr);
    const auto& in = j["inputs"][0];
    EXPECT_EQ(in["file"], "r\uFFFD\x01n\"\\\n.txt");  // the stray byte replaced, the rest kept
    // The replacement character in "file" hides which byte stood there; the hexadecimal form still
    // tells it, here ff.
    EXPECT_EQ(in["file_hex"], "72ff016e225c0a2e747874");  // and the exact bytes beside it
    // No step kept a box: there is no width, which is not a width of 0.
    EXPECT_TRUE(in["median_a_width"].is_null());
    EXPECT_TRUE(in["median_psi_width"].is_null());
    EXPECT_EQ(in["empty"], 1);
}

// Each row is one faulty command line. It must end with status 2, name the culprit and print the
// usage of solve.
TEST_F(SolveCommand, WrongUsage) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // Text that standard error must contain, so that a row cannot pass by failing for some
        // other reason.
        const char* says;
    };
    const Row rows[] = {
        {"no file",               {"--quiet"},                            "FILE is required"},
        {"no jobs",               {"run1.txt", "--jobs", "0"},            "--jobs"},
        {"no jobs after =",       {"run1.txt", "--jobs=0"},               "--jobs"},
        {"steps backwards",       {"run1.txt", "--steps", "5:3"},         "--steps"},
        {"prior of one number",   {"run1.txt", "--prior-a", "1"},         "--prior-a: takes LO:HI"},
        {"prior backwards",       {"run1.txt", "--prior-a", "15:0"},      "--prior-a: LO 15 is above HI 0"},
        {"prior to infinity",     {"run1.txt", "--prior-psi", "0:inf"},   "--prior-psi: 'inf' is not finite"},
        {"prior of nan",          {"run1.txt", "--prior-a=nan:1"},        "--prior-a: 'nan' is not finite"},
        {"budget past the limit", {"run1.txt", "--budget", "1000001"},    "--budget"},
        {"negative budget",       {"run1.txt", "--budget=-1"},            "--budget"},
        {"unknown option",        {"run1.txt", "--bogus"},                "--bogus"},
        {"layout 3",              {"run1.txt", "--layout", "3"},          "--layout"},
        {"svg without images",    {"run1.txt", "--svg", "--no-images"},   "--svg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"solve"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: tavrel-batch solve"), std::string::npos) << r.err;
        // The first and last "usage:" are at the same place, so it is printed exactly once. The
        // check before this one rules out that both searches found nothing.
        EXPECT_EQ(r.err.find("usage:"), r.err.rfind("usage:")) << r.err;
    }
    // 1:99 is a well-formed range, but the log has only 24 steps. That shows only once the file is
    // read, so it counts as a failed input, status 3, and not as wrong usage.
    EXPECT_EQ(RunTool(dir, kBatchExe, {"solve", "run1.txt", "--steps", "1:99", "--no-images"}).status, 3);
}

TEST_F(SolveCommand, OptionValuesMayFollowAnEqualsSign) {
    const RunResult a = RunTool(dir, kBatchExe, {"solve", "run1.txt", "--jobs=2", "--steps=2:4", "--budget=20",
                                                 "--no-images", "--csv=-", "--quiet"});
    const RunResult b = RunTool(dir, kBatchExe, {"solve", "run1.txt", "--jobs", "2", "--steps", "2:4", "--budget",
                                                 "20", "--no-images", "--csv", "-", "--quiet"});
    ASSERT_EQ(a.status, 0) << a.err;
    // The header and steps 2 to 4; this also keeps the comparison below from passing on two empty
    // outputs.
    EXPECT_EQ(Lines(a.out).size(), 4u);
    EXPECT_EQ(a.out, b.out);
}

// The test needs the run to come to an end: a solver that kept bisecting on infinite bounds would
// never return from RunTool.
TEST_F(SolveCommand, EndsOnInfiniteMeasurements) {
    std::string text = ReadAll(dir.Path("run2.txt"));
    // Layout 2: make the first record's dx (line 10 of the record) overflow to infinity.
    std::ostringstream out;
    std::istringstream in(text);
    int data = 0;
    for (std::string l; std::getline(in, l);) {
        // Blank lines and lines starting with % are copied but not counted, so the positions below
        // count data lines alone.
        if (!l.empty() && l[0] != '%') {
            ++data;
            if (data == 17 + 20 + 10 || data == 17 + 40 + 8) l = "1e400";
        }
        out << l << '\n';
    }
    dir.Write("inf.txt", out.str());
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "inf.txt", "--out", "inf", "--layout", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// "Solve all" in the window: for every step, clear Image1 and Image2 and solve through the
// run-log path, and a second time for every step after the first (the track-bar move).
TEST_F(SolveCommand, BitmapsAreThoseOfSolvingAllInTheWindow) {
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run2.txt", "--out", "batch", "--quiet"}).status, 0);
    Workspace ws;
    ASSERT_TRUE(LoadTestcaseFile(ws.testcase, dir.Path("run2.txt"), 2).ok);
    // The priors and frames are set up after loading and before the first SolveStep, which works
    // on this workspace.
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase2);
    const std::string cwd = fs::current_path().string();
    // Files that solving writes under a relative name land in the scratch folder. The working
    // directory belongs to the whole process, so it is put back after the loop for the tests that
    // follow.
    fs::current_path(dir.path());
    for (std::int32_t k = 1; k <= ws.testcase.kmax - 1; ++k) {
        // Step 1 is solved once and the later ones twice: 1 + 10 x 2 = 21 solves for the 11 steps
        // of run2.txt.
        for (int pass = 0; pass < (k == 1 ? 1 : 2); ++pass) {
            ws.k = k;
            // Just these two panes are cleared. The eight compared below are not cleared in this
            // loop, so what earlier steps and passes drew there can count in the final picture.
            ws.frame(PaneId::Image1).Clear();
            ws.frame(PaneId::Image2).Clear();
            SolveStep(ws);
        }
    }
    fs::current_path(cwd);
    // Must stay in the order of kImages: entry 3 here, Image_psi, is compared with psi.bmp, entry
    // 3 there.
    const PaneId ids[] = {PaneId::Image_fs,     PaneId::Image_fr,      PaneId::Image_a,
                          PaneId::Image_psi,    PaneId::Image_cond,    PaneId::Image_deltas,
                          PaneId::Image_wordhat, PaneId::Image_trueword};
    for (int i = 0; i < 8; ++i) {
        const auto bytes = BmpBytes(ws.pane(ids[i]));
        // Compares whole files, headers included, so a difference in size or format fails as well
        // as one in a pixel.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  ReadAll(dir.Path(std::string("batch/") + kImages[i] + ".bmp")))
            << kImages[i];
    }
}

}  // namespace
