#pragma once
// Test-case files for the window tests: a boat turning at a constant rate and speed in a
// steady wind, recorded every 0.1 s, with values that satisfy the estimator's equations,
// so that steps have boxes to draw. t of record i is 0.1 * i.

#include <string>

// The whole file in layout 1 (several numbers per line) or 2 (one per line).
std::string TestcaseText(int layout, int records);

// Writes data_testcase1.txt (layout 1) or data_testcase2.txt (layout 2) of `records`
// records in the working directory; `tail` is appended as it is.
void WriteTestcase(int which, int records, const std::string& tail = {});
