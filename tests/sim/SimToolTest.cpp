// tavrel-sim through the real executable: the README's commands remake the bundled files
// byte for byte, runs are deterministic, and bad command lines fail with status 2.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Sanitizers.h"
#include "tests/sim/SimRun.h"
#include "tests/testcase/ScratchDir.h"

namespace {

using simtest::ReadAll;
using simtest::RunSim;

// Each command runs in its own scratch folder, and its -o path is relative, so the new file lands
// there and the bundled one is only read. The comparison covers the comment header as well as the
// numbers, so changing an option in the README, the header's wording or the number format makes
// this fail until the bundled file is regenerated.
TEST(ReadmeCommands, RemakeTheBundledFilesByteForByte) {
    const std::vector<simtest::BundledCommand> commands = simtest::ReadmeCommands();
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_EQ(commands.size(), 2u) << "the README's simulate block should hold one command per bundled file";
    for (const simtest::BundledCommand& c : commands) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        // The tool does not create missing folders for its output;
        // UnwritableOutputFailsWithStatus1 relies on that.
        std::filesystem::create_directories(dir.Path("data"));
        const simtest::Result r = RunSim(dir, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string made = ReadAll(dir.Path(c.output));
        const std::string bundled = ReadAll(std::string(TAVREL_SOURCE_DIR) + "/" + c.output);
        ASSERT_FALSE(bundled.empty());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
        EXPECT_TRUE(made == bundled) << "regenerate " << c.output << " with the README's command";
    }
}

TEST(SimTool, SameOptionsSameBytesOtherSeedOtherNoise) {
    ScratchDir dir;
    const std::vector<std::string> base = {"--records", "40", "--wind-turn", "0.01", "--gust", "1"};
    // Works on a copy of base, so the extra options of one run do not carry over into the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = base;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    ASSERT_EQ(RunSim(dir, with({"--seed", "5", "-o", "a.txt"})).status, 0);
    ASSERT_EQ(RunSim(dir, with({"--seed", "5", "-o", "b.txt"})).status, 0);
    ASSERT_EQ(RunSim(dir, with({"--seed", "6", "-o", "c.txt"})).status, 0);
    const std::string a = ReadAll(dir.Path("a.txt")), b = ReadAll(dir.Path("b.txt")), c = ReadAll(dir.Path("c.txt"));
    // The header names the output file, so compare what follows the comment lines.
    EXPECT_EQ(simtest::DataLines(a), simtest::DataLines(b));
    EXPECT_NE(simtest::DataLines(a), simtest::DataLines(c));
    // Another seed changes the noise, not the run.
    const auto ta = simtest::Records(a, 1), tc = simtest::Records(c, 1);
    // The loop below indexes both runs up to ta.size(), so both lengths must be settled first.
    ASSERT_EQ(ta.size(), 40u);
    ASSERT_EQ(tc.size(), 40u);
    // Exact equality can hold only for fields the noise leaves alone: 20 per record less the 11 in
    // ModelTest.cpp's kMeasured gives the nine listed here. A field that gains or loses noise has
    // to change in both places.
    for (std::size_t k = 0; k < ta.size(); ++k)
        for (int f : {0, 3, 4, 8, 12, 16, 17, 18, 19}) EXPECT_EQ(ta[k][f], tc[k][f]) << k << " " << f;
}

TEST(SimTool, HeaderSaysHowTheFileWasMade) {
    ScratchDir dir;
    const simtest::Result r = RunSim(dir, {"--layout", "2", "--records", "3", "--seed", "9"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline at the end of the expected text matters: it shows that the recorded command
    // stops after the last argument given.
    EXPECT_NE(r.out.find("% Simulated by: tavrel-sim --layout 2 --records 3 --seed 9\n"), std::string::npos);
    EXPECT_NE(r.out.find("one number per line"), std::string::npos);
    EXPECT_EQ(simtest::Records(r.out, 2).size(), 3u);
}

TEST(SimTool, HelpListsTheOptions) {
    ScratchDir dir;
    const simtest::Result r = RunSim(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* opt : {"--layout", "--records", "--dt", "--seed", "--wind-force", "--wind-dir", "--wind-turn",
                            "--gust", "--e1", "--e7", "--p1", "--p10", "--noise", "--start", "--route",
                            "--scenario", "-o FILE", "ladder"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

// A rejected command line must leave standard output empty, so that a caller redirecting it never
// takes an error for data. The message goes to standard error.
TEST(SimTool, BadCommandLinesFailWithStatus2) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // A fragment that must occur somewhere in the message, not the whole of it.
        const char* says;
    };
    const Case cases[] = {
        {"unknown option",        {"--speed", "3"},                        "not expected: 3 --speed"},
        {"missing value",         {"--records"},                           "--records: 1 required N missing"},
        {"layout 3",              {"--layout", "3"},                       "1, 2 or csv"},
        {"csv to standard output", {"--layout", "csv"},                    "needs -o FILE"},
        {"one record",            {"--records", "1"},                      "--records"},
        {"records not a number",  {"--records", "3x"},                     "--records"},
        {"zero interval",         {"--dt", "0"},                           "positive"},
        {"not a number",          {"--wind-force", "abc"},                 "number"},
        {"infinite",              {"--p1", "inf"},                         "finite"},
        {"negative noise",        {"--noise", "-0.1"},                     "--noise"},
        {"odd route",             {"--route", "1,2,3"},                    "waypoints"},
        {"one waypoint",          {"--route", "1,2"},                      "waypoints"},
        {"route and scenario",    {"--scenario", "ladder", "--route", "0,0,1,1"}, "cannot go with"},
        {"unknown scenario",      {"--scenario", "slalom"},                "scenario"},
        {"start of two numbers",  {"--start", "1,2"},                      "X,Y,THETA"},
        {"massless boat",         {"--p9", "0"},                           "--p9"},
        {"negative rudder limit", {"--u1max", "-0.1"},                     "negative"},
        {"negative error bound",  {"--e2", "-0.5"},                        "--e2 -0.5: must not be negative"},
        {"negative after =",      {"--e7=-1"},                             "--e7 -1: must not be negative"},
        {"empty output name",     {"-o", ""},                              "-o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const simtest::Result r = RunSim(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(SimTool, VersionAndHelpFailOnAFullDevice) {
    ScratchDir dir;
    const simtest::Result v = RunSim(dir, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "tavrel-sim " TAVREL_VERSION "\n");
    for (const char* flag : {"--help", "--version"}) {
        SCOPED_TRACE(flag);
        // A shell is needed to redirect the output to /dev/full, where writes fail with "no space
        // left". Short text may sit in a buffer until the program ends, so status 1 shows that the
        // failure is noticed even then.
        const int raw = std::system((simtest::Quote(simtest::kSim) + " " + flag + " >/dev/full 2>/dev/null").c_str());
        // std::system returns a wait status, not an exit code. WIFEXITED comes first so that death
        // by a signal does not count as status 1.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    }
}

TEST(SimTool, AWriteThatFailsLeavesTheEarlierFile) {
    ScratchDir dir;
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the tool starts.
    std::ofstream(dir.Path("run.txt")) << "earlier\n";
    // Files may grow to a few KiB, far less than the run: the write fails as on a full disk.
    const std::string cmd = "cd " + simtest::Quote(dir.path()) + " && trap '' XFSZ && ulimit -f 8 && " +
                            simtest::Quote(simtest::kSim) + " --records 300 -o run.txt 2>err";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(ReadAll(dir.Path("err")), "tavrel-sim: cannot write \"run.txt\": File too large\n");
    EXPECT_EQ(ReadAll(dir.Path("run.txt")), "earlier\n");
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // run.txt and err: no temporary left
}

TEST(SimTool, RunningOutOfMemoryEndsWithStatus5) {
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
    ScratchDir dir;
    std::ofstream(dir.Path("run.txt")) << "earlier\n";
    // The limit is in KiB and ends with this shell, so the test process keeps its own. A million
    // records of 20 doubles take 160,000,000 bytes, or 156,250 KiB, which is more than the 150,000
    // allowed.
    const std::string cmd = "cd " + simtest::Quote(dir.path()) + " && ulimit -v 150000 && " +
                            simtest::Quote(simtest::kSim) + " --records 1000000 --substeps 1 -o run.txt 2>err";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 5) << raw;
    EXPECT_EQ(ReadAll(dir.Path("err")), "tavrel-sim: out of memory\n");
    EXPECT_EQ(ReadAll(dir.Path("run.txt")), "earlier\n");
}

// A path that cannot be opened is a failure of the run, status 1, unlike the status 2 of a
// malformed command line.
TEST(SimTool, UnwritableOutputFailsWithStatus1) {
    ScratchDir dir;
    const simtest::Result r = RunSim(dir, {"--records", "5", "-o", "no/such/folder/run.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no/such/folder/run.txt"), std::string::npos) << r.err;
}

// The start value begins with a dash, so both spellings must take "-5,2,1" as a value and not as
// another option. Only data lines are compared, since the header records the command.
TEST(SimTool, OptionValuesMayFollowAnEqualsSign) {
    ScratchDir dir;
    const simtest::Result a = RunSim(dir, {"--records=4", "--start=-5,2,1", "--seed=3"});
    const simtest::Result b = RunSim(dir, {"--records", "4", "--start", "-5,2,1", "--seed", "3"});
    // Checked first because two failed runs would both print no data and so compare equal.
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(simtest::DataLines(a.out), simtest::DataLines(b.out));
}

}  // namespace
