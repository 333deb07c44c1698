#include "sweep/StepSolve.h"

#include "files/ReplaceFile.h"
#include "solver/StepSolver.h"
#include "stepdrawing/StepFigures.h"

std::string RunLogText(std::int32_t n_bissect) {
    // Latin-1 text with CR LF line ends: the bytes the log has always held, which the
    // scripts that read it may compare.
    return "D\xE9" "but\r\n\r\nN_bissect = " + std::to_string(n_bissect) + "\r\n";
}

std::int32_t SolveStep(Workspace& ws) {
    const Measurements m = MeasurementsAt(ws.testcase, ws.k);
    const Paving p = Pave(ws.testcase.p1, PriorBox(ws.priors), m);
    DrawSolvedStep(ws, m, p);
    WriteRunLog(p.n_bissect);
    return p.n_bissect;
}

void DrawSolvedStep(Workspace& ws, const Measurements& m, const Paving& p) { DrawPaving(ws, m, p.kept); }

void WriteRunLog(std::int32_t n_bissect) {
    // Written whole once the count is known. The log is a trace: a folder that cannot
    // take it has never stopped a solve.
    (void)WriteWholeFile("info.txt", RunLogText(n_bissect));
}
