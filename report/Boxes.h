#pragma once
// The paving file: every kept box of every step, one row each, in step order and within a
// step in the paver's order. The columns are the step k, the box's number within its
// step (from 1), then the lower and upper bounds of the box's components a, psi and v, in
// that order; reals in their shortest round-trip form. The batch tool writes it and the
// Python module names its arrays after these columns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "box/box.h"

inline constexpr std::string_view BoxColumns[] = {"k",       "box",     "a_inf", "a_sup",
                                                  "psi_inf", "psi_sup", "v_inf", "v_sup"};

// The names joined by ',', without the '\n'.
std::string BoxColumnList();

// The rows of the boxes kept at step k, appended to out.
void AppendBoxRows(std::string& out, std::int32_t k, const std::vector<box>& kept);
