/*
 * Checks the text that describes one record of a test case: its entries, their order and the
 * decimal separator. MakeTestcase gives each field a value that tells its record and position, so
 * a swapped or misplaced field shows up in the text.
 */
#include "report/StepReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// kmax records; record i has t = 0.1 i and every other value i + its position / 100.
Testcase MakeTestcase(int kmax) {
    Testcase tc;
    for (int i = 0; i < kmax; ++i) {
        double v[20];
        // Position j + 1 counts from 1: in record 3, position 2 holds 3.02 and position 10 holds
        // 3.1.
        for (int j = 0; j < 20; ++j) v[j] = i + (j + 1) / 100.0;
        v[0] = 0.1 * i;
        AppendRecord(tc, v);
    }
    tc.kmax = kmax;
    // Needs at least one record, since back() of an empty vector is undefined.
    tc.tmax = tc.t.back();
    return tc;
}

TEST(StepReport, WholeText) {
    const Testcase tc = MakeTestcase(120);
    // Positions 9 (val9), 13 (val13), 19 and 20 (the true wind) are not reported.
    const std::string want =
        "k = 3 \r\n "
        "kmax = 120 \r\n "
        "t[k] = 0.3 \r\n "
        "u1[k] = 3.02 \r\n "
        "u2[k] = 3.03 \r\n "
        "cond[k] = 3.04 \r\n "
        "deltas[k] = 3.05 \r\n "
        "x[k] = 3.06 \r\n "
        "y[k] = 3.07 \r\n "
        "theta[k] = 3.08 \r\n "
        "dx[k] = 3.1 \r\n "
        "dy[k] = 3.11 \r\n "
        "dtheta[k] = 3.12 \r\n "
        "ddx[k] = 3.14 \r\n "
        "ddy[k] = 3.15 \r\n "
        "ddtheta[k] = 3.16 \r\n "
        "fr[k] = 3.17 \r\n "
        "fs[k] = 3.18 \r\n ";
    // t is 0.1 * 3, which as a double is 0.30000000000000004; the report's rounding makes it 0.3.
    EXPECT_EQ(StepReportText(tc, 3, "."), want);
}

TEST(StepReport, EntriesConcatenateToText) {
    const Testcase tc = MakeTestcase(5);
    const auto entries = StepReportEntries(tc, 4, ",");
    std::string joined;
    for (const auto& e : entries) {
        // The last entry ends with the separator too, so plain joining gives the whole text.
        EXPECT_TRUE(e.ends_with(StepReportSeparator)) << e;
        joined += e;
    }
    EXPECT_EQ(joined, StepReportText(tc, 4, ","));
    EXPECT_EQ(entries[0], "k = 4 \r\n ");
    EXPECT_EQ(entries[2], "t[k] = 0,4 \r\n ");
    EXPECT_EQ(entries[17], "fs[k] = 4,18 \r\n ");
}

TEST(StepReport, FirstRecord) {
    const Testcase tc = MakeTestcase(2);
    // Records count from 0, while kmax is their number.
    EXPECT_TRUE(StepReportText(tc, 0, ".").starts_with("k = 0 \r\n kmax = 2 \r\n t[k] = 0 \r\n "));
}

}  // namespace
