/*
 * Checks the CSV text of a paving: the column header, and rows appended after whatever the
 * caller's string already holds.
 */
#include "report/Boxes.h"

#include <gtest/gtest.h>

namespace {

box Box(interval a, interval psi, interval v) {
    // Components count from 1, in the column order a, psi, v.
    box b(3);
    b[1] = a;
    b[2] = psi;
    b[3] = v;
    return b;
}

TEST(Boxes, Header) {
    EXPECT_EQ(BoxColumnList(), "k,box,a_inf,a_sup,psi_inf,psi_sup,v_inf,v_sup");
}

TEST(Boxes, RowsNumberTheBoxesOfAStepFromOne) {
    std::string out = "kept\n";
    AppendBoxRows(out, 7, {Box({4.5, 6.000000000000001}, {0.1, 1.75}, {0, 40}), Box({-0.0, 1}, {1e-300, 1e300}, {2, 2})});
    EXPECT_EQ(out, "kept\n"
                   "7,1,4.5,6.000000000000001,0.1,1.75,0,40\n"
                   "7,2,-0,1,1e-300,1e+300,2,2\n");
    // No boxes, no rows: the string stays empty.
    std::string none;
    AppendBoxRows(none, 3, {});
    EXPECT_EQ(none, "");
}

}  // namespace
