#pragma once
// Helpers of the simulator's tests: running tavrel-sim and tavrel-batch in a scratch
// folder, the commands of the README's simulate block, and the records of a file.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "testcase/Fields.h"
#include "testcase/Load.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace simtest {

// The one way of running the executables (tests/tools/RunTool.h), by the names these
// tests use.
inline const std::string& kSim = kSimExe;
inline const std::string& kBatch = kBatchExe;
using Result = RunResult;
using ::Quote;
using ::ReadAll;

// Runs exe with args, its working folder dir.
inline Result Run(const ScratchDir& dir, const std::string& exe, const std::vector<std::string>& args) {
    return RunTool(dir, exe, args);
}

inline Result RunSim(const ScratchDir& dir, const std::vector<std::string>& args) { return Run(dir, kSim, args); }

// A command of the README's simulate block that writes a bundled file.
struct BundledCommand {
    std::vector<std::string> args;  // after the program's name
    std::string output;             // the -o argument, relative to the repository root
};

// The commands between the simulate markers that start with the program's path in the
// build folder and write into data/. They hold no quotes, so splitting at blanks is enough.
inline std::vector<BundledCommand> ReadmeCommands() {
    const std::string readme = ReadAll(std::string(TAVREL_SOURCE_DIR) + "/README.md");
    const std::size_t begin = readme.find("<!-- BEGIN simulate -->");
    const std::size_t end = readme.find("<!-- END simulate -->");
    std::vector<BundledCommand> out;
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        ADD_FAILURE() << "README.md has no simulate block";
        return out;
    }
    std::istringstream lines(readme.substr(begin, end - begin));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string program;
        words >> program;
        if (program != "build/tools/sim/tavrel-sim") continue;
        BundledCommand c;
        for (std::string w; words >> w;) c.args.push_back(w);
        for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
            if (c.args[i] == "-o") c.output = c.args[i + 1];
        EXPECT_EQ(line.find_first_of("'\"\\$`"), std::string::npos) << line;
        if (c.output.starts_with("data/")) out.push_back(c);
    }
    return out;
}

// The lines that are not comments, as the loader tells them.
inline std::string DataLines(const std::string& text) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (!(line.size() > 0 && line[0] == '%') && !(line.size() > 1 && line[1] == '%')) out += line + "\n";
    return out;
}

using Record = std::array<double, 20>;

// The records of a test-case text, read by the core loader.
inline std::vector<Record> Records(const std::string& text, int layout, Testcase* tc_out = nullptr) {
    Testcase tc;
    const LoadResult r = LoadTestcaseText(tc, text, layout, "run");
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<Record> out(static_cast<std::size_t>(tc.kmax));
    for (std::size_t k = 0; k < out.size(); ++k)
        for (int f = 0; f < RecordFieldCount; ++f) out[k][f] = (tc.*RecordFields[f].series)[k];
    if (tc_out) *tc_out = tc;
    return out;
}

}  // namespace simtest
