/*
 * Turns one step's measurements and a prior box over a, psi and v into a paving, then draws it and
 * logs its bisection count. SolveStep passes Pave's result to SolveStepWith, which draws first and
 * logs second. That order matters: DrawSolvedStep sets N_bissect, and WriteRunLog reads the count
 * from there.
 */
#include "estimation/Main.h"

#include <cmath>
#include <optional>
#include <vector>

#include "estimation/Contractor.h"
#include "estimation/Paver.h"
#include "files/ReplaceFile.h"
#include "stepdrawing/StepFigures.h"

Measurements StepMeasurements;
std::int32_t N_bissect = 0;

void WindContractor(double p1, box& b, Measurements m) noexcept {
    const StepConstants c(p1, m);
    interval a = b[1], psi = b[2], v = b[3];
    Contract(c, a, psi, v);
    b[1] = a;
    b[2] = psi;
    b[3] = v;
}

// Box components are numbered from 1: a, psi, v.
box PriorBox(double a_lo, double a_hi, double psi_lo, double psi_hi) {
    box b(3);
    b[1] = interval(a_lo, a_hi);
    b[2] = interval(psi_lo, psi_hi);
    b[3] = interval(0, 40);
    return b;
}

std::string PsiPriorError(double psi_lo, double psi_hi) {
    // This test comes first because NaN compares false, so both later tests would let it through.
    if (!std::isfinite(psi_lo) || !std::isfinite(psi_hi)) return "the bounds must be finite numbers";
    if (psi_lo > psi_hi) return "the lower bound is above the upper one";
    if (std::fabs(psi_lo) > MaxPsiPriorBound || std::fabs(psi_hi) > MaxPsiPriorBound)
        return "the bounds must lie between -1e10 and 1e10 radians: beyond, the whole turns "
               "that the sine counts no longer fit and every paving would come out empty; a "
               "prior wider than 2π, such as 0:6.2832, already covers the whole circle";
    return {};
}

Paving Pave(double p1, const box& prior, const Measurements& m, std::int32_t budget,
            std::int32_t n_start) {
    // Built once and shared by every contraction of this paving, where WindContractor rebuilds it
    // at each call.
    const StepConstants c(p1, m);
    auto contract = [&c](box& b) {
        interval a = b[1], psi = b[2], v = b[3];
        Contract(c, a, psi, v);
        b[1] = a;
        b[2] = psi;
        b[3] = v;
    };
    return PaveWith(contract, prior, budget, n_start);
}

// The literal is split after \xE9 because b is a hex digit and would otherwise join the escape.
std::string RunLogText(std::int32_t n_bissect) {
    // Latin-1 text with CR LF line ends: the bytes the log has always held, which the
    // scripts that read it may compare.
    return "D\xE9" "but\r\n\r\nN_bissect = " + std::to_string(n_bissect) + "\r\n";
}

void SolveStep(Workspace& ws, double a_lo, double a_hi, double psi_lo, double psi_hi) {
    // Passed below as n_start: a count left from the previous step would eat into this one's
    // budget.
    N_bissect = 0;
    StepMeasurements = MeasurementsAt(ws.testcase, ws.k);
    const box prior = PriorBox(a_lo, a_hi, psi_lo, psi_hi);
    SolveStepWith(ws, Pave(ws.testcase.p1, prior, StepMeasurements, DefaultBudget, N_bissect));
}

void SolveStepWith(Workspace& ws, const Paving& p) {
    DrawSolvedStep(ws, p);
    WriteRunLog();
}

void DrawSolvedStep(Workspace& ws, const Paving& p) {
    // Taken from ws.k again, since a paving made beforehand arrives without its measurements; ws.k
    // must still be its step.
    StepMeasurements = MeasurementsAt(ws.testcase, ws.k);
    N_bissect = p.n_bissect;
    DrawPaving(ws, StepMeasurements, p.kept);
}

void WriteRunLog() {
    // Written whole once the count is known. The log is a trace: a folder that cannot
    // take it has never stopped a solve.
    (void)WriteWholeFile("info.txt", RunLogText(N_bissect));
}
