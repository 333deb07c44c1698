#pragma once
// The window's step solve: step ws.k paved with the workspace's priors, drawn on its
// panes, and the run log "info.txt" written in the working directory, which gives the
// step's bisection count.

#include <cstdint>
#include <string>

#include "solver/Paving.h"
#include "testcase/Measurements.h"
#include "workspace/Workspace.h"

// Solves step ws.k end to end and rewrites the run log; returns the bisection count.
std::int32_t SolveStep(Workspace& ws);

// What SolveStep does once the paving is made, for a paving made beforehand (on another
// thread, say): p must be Pave's for step ws.k with the workspace's prior box and
// DefaultBudget, from m, the step's measurements. The run log is left to WriteRunLog: each
// write costs a rename, which a busy disk makes slow, so a caller that shows many steps
// between two looks at the screen writes it once, after the last of them.
void DrawSolvedStep(Workspace& ws, const Measurements& m, const Paving& p);
void WriteRunLog(std::int32_t n_bissect);

// The bytes the run log holds after a solve with n bisections.
std::string RunLogText(std::int32_t n_bissect);
