// solve --fuse through the batch tool: the truth inside the fused set at every step of
// simulated runs whose wind drifts within the bound (constant, turning, crossing 2π,
// gusting), in the smoother, the filter and certified; the per-step columns as without
// --fuse; the same bytes on any number of threads; rates that cannot be used refused, and
// unbounded ones giving back the per-step columns.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/RunTool.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

Table ReadCsv(const std::string& text) {
    Table t;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(line.substr(start, comma - start));
        cells.push_back(line.substr(start));
        t.push_back(std::move(cells));
    }
    return t;
}

std::size_t Column(const Table& t, const std::string& name) {
    for (std::size_t i = 0; i < t.at(0).size(); ++i)
        if (t[0][i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Every line cut to its first n cells.
std::string FirstColumns(const std::string& csv, std::size_t n) {
    std::string out;
    for (const auto& row : ReadCsv(csv)) {
        for (std::size_t i = 0; i < n && i < row.size(); ++i) out += (i ? "," : "") + row[i];
        out += '\n';
    }
    return out;
}

TEST(SolveFuse, TruthInsideWhenTheWindDriftsWithinTheBound) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> wind;
    };
    const Case cases[] = {
        {"constant", {"--wind-dir", "1.2"}},
        {"turning", {"--wind-dir", "4", "--wind-turn", "0.005"}},
        {"crossing 2 pi", {"--wind-dir", "6.1", "--wind-turn", "0.006"}},
        {"gusts", {"--wind-dir", "2", "--gust", "1.5", "--gust-period", "360"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sim = {"--records", "300", "--seed", "5", "-o", "run.txt"};
        sim.insert(sim.end(), c.wind.begin(), c.wind.end());
        ASSERT_EQ(RunTool(dir, kSimExe, sim).status, 0) << c.name;
        for (const char* mode : {"--quiet", "--filter", "--certified"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            const RunResult r = RunTool(dir, kBatchExe,
                                        {"solve", "run.txt", "--no-images", "--out", "o", "--prior-psi", "0:6.2832",
                                         "--fuse", "--drift-a", "0.03", "--drift-psi", "0.01", mode});
            ASSERT_EQ(r.status, 0) << r.err;
            const Table t = ReadCsv(ReadAll(dir.Path("o/estimates.csv")));
            ASSERT_EQ(t.size(), 300u);
            const std::size_t covered = Column(t, "fused_covered"), reset = Column(t, "fused_reset");
            for (std::size_t i = 1; i < t.size(); ++i) {
                EXPECT_EQ(t[i][covered], "1") << "step " << t[i][0];
                EXPECT_EQ(t[i][reset], "0") << "step " << t[i][0];
            }
            EXPECT_NE(r.out.find("299 covering the truth, 0 restarts"), std::string::npos) << r.out;
        }
    }
}

TEST(SolveFuse, PerStepColumnsUnchangedAndTheSameOnAnyThreads) {
    ScratchDir dir;
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "200", "--seed", "7", "--wind-turn", "0.004", "-o", "run.txt"}).status, 0);
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run.txt", "--no-images", "--out", "plain"}).status, 0);
    const std::string plain = ReadAll(dir.Path("plain/estimates.csv"));
    const std::size_t n = ReadCsv(plain).at(0).size();
    for (const char* mode : {"--quiet", "--filter"}) {
        SCOPED_TRACE(mode);
        std::string first;
        for (const char* jobs : {"1", "3", "8"}) {
            const RunResult r = RunTool(dir, kBatchExe,
                                        {"solve", "run.txt", "--no-images", "--out", "f", "--jobs", jobs, "--fuse",
                                         "--drift-a", "0.02", "--drift-psi", "0.005", "--fused-boxes", "f/fused.csv", mode});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string fused = ReadAll(dir.Path("f/estimates.csv")) + ReadAll(dir.Path("f/fused.csv"));
            EXPECT_EQ(FirstColumns(ReadAll(dir.Path("f/estimates.csv")), n), plain);
            if (first.empty()) first = fused;
            EXPECT_EQ(fused, first) << jobs << " jobs";
        }
    }
}

TEST(SolveFuse, RatesThatCannotBeUsedAreRefused) {
    ScratchDir dir;
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "10", "-o", "run.txt"}).status, 0);
    const std::vector<std::vector<std::string>> refused = {
        {"--fuse", "--drift-a", "-1", "--drift-psi", "0.1"},
        {"--fuse", "--drift-a", "0.1", "--drift-psi", "nan"},
        {"--fuse", "--drift-a", "0.1"},
        {"--drift-a", "0.1", "--drift-psi", "0.1"},
        {"--fuse", "--drift-a", "0.1", "--drift-psi", "0.1", "--lag", "0"},
        {"--fuse", "--drift-a", "0.1", "--drift-psi", "0.1", "--outliers", "3", "--window", "3"},
    };
    for (const auto& extra : refused) {
        std::vector<std::string> args = {"solve", "run.txt", "--no-images", "--out", "o"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 2) << extra[1] << ' ' << r.err;
    }
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "run.txt", "--no-images", "--out", "o", "--fuse",
                                                 "--drift-a", "inf", "--drift-psi", "inf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unbounded rates: every fused cell is the step's own.
    const Table t = ReadCsv(ReadAll(dir.Path("o/estimates.csv")));
    for (const char* name : {"n_boxes", "a_lo", "a_hi", "psi_lo", "psi_hi", "psi_arc_lo", "psi_arc_hi", "v_lo", "v_hi",
                             "covered"})
        for (std::size_t i = 1; i < t.size(); ++i)
            EXPECT_EQ(t[i][Column(t, std::string("fused_") + name)], t[i][Column(t, name)]) << name << " step " << i;
}

}  // namespace
