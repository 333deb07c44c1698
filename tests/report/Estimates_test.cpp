/*
 * Checks the estimates table from two sides: rows against literal cells, and each column's value
 * and text, taken singly, against the same row. Both row tests run kRows over ThreeRecords, where
 * the step number k picks the record that supplies t and the true wind.
 */
#include "report/Estimates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Testcase ThreeRecords() {
    Testcase tc;
    // Reals are written as the shortest text that reads back as the same double, so this
    // 0.30000000000000004 must not shrink to 0.3.
    tc.t = {0, 0.1, 0.30000000000000004};
    tc.a_true = {5, 6, 7};
    tc.psi_true = {1, 1.5, 6.2831853071795862};
    return tc;
}

StepEstimate Estimate(std::int32_t k, std::int64_t boxes, interval a, interval psi, interval v, bool covered) {
    StepEstimate e;
    e.k = k;
    e.n_bissect = 301;
    e.n_boxes = boxes;
    e.a = a;
    e.psi = psi;
    e.v = v;
    e.covered = covered;
    return e;
}

TEST(Estimates, HeaderIsTheColumnNames) {
    // Readers of older tables rely on the first columns; new ones go at the end.
    EXPECT_TRUE(EstimatesHeader().starts_with(
        "k,t,n_bissect,n_boxes,a_lo,a_hi,psi_lo,psi_hi,v_lo,v_hi,a_true,psi_true,covered"));
    std::string names;
    for (const EstimateColumn& c : EstimateColumns()) names += std::string(c.name) + ",";
    // The loop leaves a comma after the last name; it becomes the line end.
    names.back() = '\n';
    EXPECT_EQ(EstimatesHeader(), names);
}

struct RowCase {
    const char* name;
    StepEstimate e;
    const char* want;  // the first thirteen cells
};

const RowCase kRows[] = {
    {"shortest reals", Estimate(1, 289, {4.5, 6.000000000000001}, {0.1, 1.75}, {0, 40}, true),
     "1,0.1,301,289,4.5,6.000000000000001,0.1,1.75,0,40,6,1.5,1"},
    {"empty paving", Estimate(2, 0, interval{}, interval{}, interval{}, false),
     "2,0.30000000000000004,301,0,,,,,,,7,6.283185307179586,0"},
    {"negative zero", Estimate(0, 1, {-0.0, 1}, {1e-300, 1e300}, {2, 2}, false),
     "0,0,301,1,-0,1,1e-300,1e+300,2,2,5,1,0"},
};

TEST(Estimates, Rows) {
    const Testcase tc = ThreeRecords();
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        const std::string row = EstimatesRow(tc, c.e);
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row.back(), '\n');
        // Only the leading cells are compared, so a column added at the end does not break these
        // rows.
        EXPECT_EQ(row.substr(0, std::string(c.want).size()), c.want);
    }
}

// The values handed to other languages are the very doubles the text spells.
TEST(Estimates, CellValuesMatchTheirText) {
    const Testcase tc = ThreeRecords();
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        std::string row;
        for (const EstimateColumn& col : EstimateColumns()) {
            const std::optional<double> v = col.value(tc, c.e);
            const std::string text = EstimateCellText(col, v);
            SCOPED_TRACE(col.name);
            // An empty paving has no bounds to give: the value is missing and the cell is empty,
            // which only Real columns may do.
            if (!v) {
                EXPECT_EQ(col.kind, EstimateKind::Real);
                EXPECT_EQ(text, "");
            } else if (col.kind == EstimateKind::Real) {
                EXPECT_EQ(std::stod(text), *v);
            } else {
                // Other kinds are spelled as integers but handed out as doubles: 289 must equal
                // 289.0.
                EXPECT_EQ(std::stoll(text), *v);
            }
            row += text + ",";
        }
        row.back() = '\n';
        EXPECT_EQ(row, EstimatesRow(tc, c.e));
    }
}

}  // namespace
