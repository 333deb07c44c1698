#pragma once
// The step report: what the memo shows for step k, eighteen entries, each a label, a value
// and the separator " \r\n ". The first two values are k and kmax (integers); the others
// are element k of t, u1, u2, cond, deltas, x, y, theta, dx, dy, dtheta, ddx, ddy, ddtheta,
// fr and fs, in the general format of report/Format.h. Needs 0 <= k < tc.kmax.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "testcase/Testcase.h"

constexpr int StepReportEntryCount = 18;
inline constexpr std::string_view StepReportSeparator = " \r\n ";

// Each entry ends with the separator.
std::array<std::string, StepReportEntryCount> StepReportEntries(const Testcase& tc, std::int32_t k,
                                                                std::string_view decimalSeparator);

// The entries one after the other: the whole memo text.
std::string StepReportText(const Testcase& tc, std::int32_t k, std::string_view decimalSeparator);
