#pragma once
// Wind estimation: the sailboat contractor, the paver and the step solve with its run log.
//
// The paving is a pure computation: measurements in, kept boxes and the bisection count
// out, so that many steps can be solved at once. Drawing replays the kept boxes through
// the workspace's frames. The module-level StepMeasurements and N_bissect hold, after each
// SolveStep, the measurements of the step and its bisection count.

#include <cstdint>
#include <string>
#include <vector>

#include "box/box.h"
#include "estimation/Paving.h"
#include "interval/interval.h"
#include "testcase/Measurements.h"
#include "testcase/Testcase.h"
#include "workspace/Workspace.h"

extern Measurements StepMeasurements;
extern std::int32_t N_bissect;

// One forward-backward sweep over the kinematic equations; narrows b (a, psi, v) and
// works on its own copies of the measurements. Only p1 of the test case is read.
void WindContractor(double p1, box& b, Measurements m) noexcept;

// Contract and bisect breadth-first while fewer than `budget` bisections are counted
// (the count starts at n_start); every box left then is contracted once more and kept if
// not empty.
Paving Pave(double p1, const box& prior, const Measurements& m, std::int32_t budget = DefaultBudget,
            std::int32_t n_start = 0);

// The prior box of a step: [a_lo, a_hi] x [psi_lo, psi_hi] x [0, 40].
box PriorBox(double a_lo, double a_hi, double psi_lo, double psi_hi);

// The largest |bound| of a psi prior that a sweep takes. The sine and its inverse count
// whole turns of 2π in 32 bits; past about 1.35e10 the count no longer fits and the
// default mode empties every paving. Any prior wider than 2π covers the whole circle
// already, so nothing is lost by keeping well inside.
inline constexpr double MaxPsiPriorBound = 1e10;

// Why [psi_lo, psi_hi] cannot be a psi prior, or "" when it can: a bound that is not
// finite or lies beyond MaxPsiPriorBound, or psi_lo above psi_hi. The message does not
// name the option; every front end puts its own name for it in front.
std::string PsiPriorError(double psi_lo, double psi_hi);

// Solves step ws.k end to end and rewrites the run log "info.txt" in the working directory.
void SolveStep(Workspace& ws, double a_lo, double a_hi, double psi_lo, double psi_hi);

// What SolveStep does once the paving is made, for a paving made beforehand (on another
// thread, say): StepMeasurements and N_bissect set, the paving drawn, the run log written.
// p must be Pave's for step ws.k with the prior box of the solve and DefaultBudget.
void SolveStepWith(Workspace& ws, const Paving& p);
// The same in two parts, for a caller that shows many steps between two looks at the
// screen: each costs a rename of the log, which a busy disk makes slow, so the log can be
// written once, after the last of them. WriteRunLog writes the log of the latest solve.
void DrawSolvedStep(Workspace& ws, const Paving& p);
void WriteRunLog();

// The bytes the run log holds after a solve with n bisections.
std::string RunLogText(std::int32_t n_bissect);
