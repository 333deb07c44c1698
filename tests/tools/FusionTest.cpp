// solve --fuse through the batch tool: the truth inside the fused set at every step of
// simulated runs whose wind drifts within the bound (constant, turning, crossing 2π,
// gusting), in the smoother, the filter and certified; the per-step columns as without
// --fuse; the same bytes on any number of threads; rates that cannot be used refused, and
// unbounded ones giving back the per-step columns; a record without a value the estimate
// reads, absent to the others.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/RunTool.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

// Splits at every comma and knows no quoting. The last cell is pushed after the loop, so a
// trailing comma gives an empty cell: "1,,x," becomes "1", "", "x" and "". Rows may differ in
// length, and the newline that ends the text adds no extra row.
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

// Looks the name up in the header row, row 0. A missing name fails the test but still returns 0,
// so the caller goes on with the first column; a table with no rows throws from at().
std::size_t Column(const Table& t, const std::string& name) {
    for (std::size_t i = 0; i < t.at(0).size(); ++i)
        if (t[0][i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Every line cut to its first n cells.
std::string FirstColumns(const std::string& csv, std::size_t n) {
    // The header row is cut like the others and every line ends in '\n', so the result can be
    // compared byte for byte with a whole file of n columns. A row shorter than n is kept as it
    // is.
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
    // The turn rates, 0.005 and 0.006, stay below the 0.01 given to --drift-psi. Raising one past
    // that bound would remove the ground for expecting the truth inside the set.
    const Case cases[] = {
        {"constant", {"--wind-dir", "1.2"}},
        {"turning", {"--wind-dir", "4", "--wind-turn", "0.005"}},
        {"crossing 2 pi", {"--wind-dir", "6.1", "--wind-turn", "0.006"}},
        {"gusts", {"--wind-dir", "2", "--gust", "1.5", "--gust-period", "360"}},
    };
    for (const Case& c : cases) {
        // Each case writes run.txt afresh, and the three solves after it read that same run.
        std::vector<std::string> sim = {"--records", "300", "--seed", "5", "-o", "run.txt"};
        sim.insert(sim.end(), c.wind.begin(), c.wind.end());
        ASSERT_EQ(RunTool(dir, kSimExe, sim).status, 0) << c.name;
        // The estimators share one argument slot: --quiet selects none, so that run takes the
        // default, the smoother.
        for (const char* mode : {"--quiet", "--filter", "--certified"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            // The prior 0:6.2832 is slightly wider than 2π (6.28318...), so it rules out no
            // direction, whichever way the wind starts or turns.
            const RunResult r = RunTool(dir, kBatchExe,
                                        {"solve", "run.txt", "--no-images", "--out", "o", "--prior-psi", "0:6.2832",
                                         "--fuse", "--drift-a", "0.03", "--drift-psi", "0.01", mode});
            ASSERT_EQ(r.status, 0) << r.err;
            const Table t = ReadCsv(ReadAll(dir.Path("o/estimates.csv")));
            // One header row and 299 steps: 300 records give one step fewer, as the first record
            // ends none. The summary's 299 below is the same count.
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
    // The number of columns without --fuse. Cutting the fused table to n assumes that --fuse
    // appends its columns after these and puts none between them.
    const std::size_t n = ReadCsv(plain).at(0).size();
    for (const char* mode : {"--quiet", "--filter"}) {
        SCOPED_TRACE(mode);
        // Starts empty for each mode, because the smoother and the filter need not agree with each
        // other; only runs of one mode must match.
        std::string first;
        for (const char* jobs : {"1", "3", "8"}) {
            const RunResult r = RunTool(dir, kBatchExe,
                                        {"solve", "run.txt", "--no-images", "--out", "f", "--jobs", jobs, "--fuse",
                                         "--drift-a", "0.02", "--drift-psi", "0.005", "--fused-boxes", "f/fused.csv", mode});
            ASSERT_EQ(r.status, 0) << r.err;
            // Both outputs are joined so that one comparison covers them. Every run writes to the
            // same folder f, so they are read before the next run replaces them.
            const std::string fused = ReadAll(dir.Path("f/estimates.csv")) + ReadAll(dir.Path("f/fused.csv"));
            // The plain run was made with no mode option, so this also holds the per-step columns
            // to be the same under --filter.
            EXPECT_EQ(FirstColumns(ReadAll(dir.Path("f/estimates.csv")), n), plain);
            // The run with one job becomes the reference for those with 3 and 8.
            if (first.empty()) first = fused;
            EXPECT_EQ(fused, first) << jobs << " jobs";
        }
    }
}

TEST(SolveFuse, RatesThatCannotBeUsedAreRefused) {
    ScratchDir dir;
    ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "10", "-o", "run.txt"}).status, 0);
    // In order: a negative rate, a rate that is not a number, one rate without the other, rates
    // without --fuse, a lag of zero, and as many outliers as the window has steps (3 of 3).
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
    // Infinity is accepted where nan is not: with no limit on the drift, a neighbouring step can
    // say nothing about this one, so fusing must change nothing.
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "run.txt", "--no-images", "--out", "o", "--fuse",
                                                 "--drift-a", "inf", "--drift-psi", "inf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unbounded rates: every fused cell is the step's own.
    const Table t = ReadCsv(ReadAll(dir.Path("o/estimates.csv")));
    // Each name is paired with its "fused_" twin, and the cells are compared as text, so the
    // formatting must agree too.
    for (const char* name : {"n_boxes", "a_lo", "a_hi", "psi_lo", "psi_hi", "psi_arc_lo", "psi_arc_hi", "v_lo", "v_hi",
                             "covered"})
        for (std::size_t i = 1; i < t.size(); ++i)
            EXPECT_EQ(t[i][Column(t, std::string("fused_") + name)], t[i][Column(t, name)]) << name << " step " << i;
}

// A record that lacks a value the estimate reads says nothing of the wind: its step neither
// restarts the estimate nor narrows or empties its neighbours'. Every other step's row and
// fused boxes are then those of the same run with the record taken out (its time too: the
// neighbours' drift runs over the gap), in every estimator.
TEST(SolveFuse, AStepWithoutAnEstimateIsAsIfAbsent) {
    ScratchDir dir;
    ASSERT_EQ(RunTool(dir, kSimExe, {"--layout", "csv", "--records", "200", "--seed", "5", "-o", "run.csv"}).status, 0);
    const std::vector<std::string> lines = Lines(ReadAll(dir.Path("run.csv")));
    // rfind with position 0 matches only at the start of a line, so whatever stands before the
    // header row is skipped. The check below stops the test if no line matches.
    std::size_t header = 0;
    while (header < lines.size() && lines[header].rfind("t,", 0) != 0) ++header;
    ASSERT_LT(header, lines.size());
    const std::vector<std::string> names = Cells(lines[header]);
    const std::size_t dy = static_cast<std::size_t>(std::find(names.begin(), names.end(), "dy") - names.begin());
    ASSERT_LT(dy, names.size());
    const std::string params = ReadAll(dir.Path("run.params"));
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the tool runs. The parameters go beside the log under the same stem.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Path(name + ".csv"), std::ios::binary) << text;
        std::ofstream(dir.Path(name + ".params"), std::ios::binary) << params;
    };
    // A table's rows but those of the steps `skip` (k first), each without its k and status.
    const auto rows = [](const std::string& csv, const std::vector<int>& skip, bool status) {
        // k is dropped because taking a record out renumbers the later steps. A header cell that
        // is not a number reads as 0, which no case lists as missing, so the header row is kept
        // and compared as well.
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : Lines(csv)) {
            std::vector<std::string> c = Cells(line);
            if (std::find(skip.begin(), skip.end(), std::atoi(c.at(0).c_str())) != skip.end()) continue;
            if (status) c.pop_back();
            c.erase(c.begin());
            out.push_back(std::move(c));
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<int> missing;  // records, which are the steps of the same k
    };
    // Records count from 0, so 200 of them end at 199. Record 0 is never blanked, as no step has
    // its number.
    const Case cases[] = {{"first step", {1}}, {"mid run", {100}}, {"two in a row", {100, 101}}, {"last step", {199}}};
    const std::vector<std::vector<std::string>> modes = {
        {}, {"--filter"}, {"--outliers", "1", "--window", "10"}, {"--filter", "--outliers", "1", "--window", "10"}};
    for (const Case& c : cases) {
        std::string with, without;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int record = static_cast<int>(i) - static_cast<int>(header) - 1;
            const bool gone = i > header && std::find(c.missing.begin(), c.missing.end(), record) != c.missing.end();
            std::string line = lines[i];
            if (gone) {
                std::vector<std::string> cells = Cells(line);
                // Only the cell's text goes; its comma stays, so "5,2,7" would become "5,,7" and
                // the row keeps its width and its time.
                cells.at(dy).clear();
                line.clear();
                for (std::size_t k = 0; k < cells.size(); ++k) line += (k ? "," : "") + cells[k];
            } else {
                // Here the whole line is left out. With record 100 gone, step 101 follows record
                // 99, and the drift allowed between them covers both intervals.
                without += lines[i] + '\n';
            }
            with += line + '\n';
        }
        write("with", with);
        write("without", without);
        for (const auto& mode : modes) {
            std::string label = c.name;
            for (const std::string& m : mode) label += " " + m;
            SCOPED_TRACE(label);
            // The name serves as input stem and output folder, so the two runs never share a file.
            // Each mode overwrites the previous mode's results.
            const auto solve = [&](const std::string& name) {
                std::vector<std::string> args = {"solve", name + ".csv", "--no-images", "--out", name, "--fuse",
                                                 "--drift-a", "0.01", "--drift-psi", "0.002", "--fused-boxes",
                                                 name + "/fused.csv"};
                args.insert(args.end(), mode.begin(), mode.end());
                return RunTool(dir, kBatchExe, args);
            };
            const RunResult a = solve("with"), b = solve("without");
            ASSERT_EQ(a.status, 0) << a.err;
            ASSERT_EQ(b.status, 0) << b.err;
            // The leading comma matters: without it "10 restarts" would match too.
            EXPECT_NE(a.out.find(", 0 restarts"), std::string::npos) << a.out;
            const std::string table = ReadAll(dir.Path("with/estimates.csv"));
            // The step itself: no estimate, its fused cells empty like its own, and why.
            for (const std::string& line : Lines(table)) {
                const std::vector<std::string> cells = Cells(line);
                if (std::find(c.missing.begin(), c.missing.end(), std::atoi(cells.at(0).c_str())) == c.missing.end())
                    continue;
                // The last column holds the status, which names the value the record lacks.
                EXPECT_EQ(cells.back(), "missing dy") << line;
                const Table t = ReadCsv(table);
                for (const char* name : {"fused_n_boxes", "fused_a_lo", "fused_covered", "fused_reset"})
                    EXPECT_EQ(cells.at(Column(t, name)), "") << name;
            }
            // Only the first table has its last column removed: the run with every value present
            // is expected to have no status column.
            EXPECT_EQ(rows(table, c.missing, true), rows(ReadAll(dir.Path("without/estimates.csv")), {}, false));
            // A step can have several boxes, and all rows with its k are skipped. This table has
            // no status column on either side.
            EXPECT_EQ(rows(ReadAll(dir.Path("with/fused.csv")), c.missing, false),
                      rows(ReadAll(dir.Path("without/fused.csv")), {}, false));
        }
    }
}

}  // namespace
