#include "estimation/Main.h"

#include <fstream>
#include <vector>

#include "drawing/Figures.h"
#include "estimation/Contractor.h"
#include "estimation/Paver.h"
#include "interval/functions.h"

Measurements StepMeasurements;
std::int32_t N_bissect = 0;

namespace {
// The run log. Lives for the whole run; open only during a solve.
std::ofstream LogStream;
}  // namespace

Measurements MeasurementsAt(const Testcase& tc, std::int32_t k) {
    const auto i = static_cast<std::size_t>(k);
    return Measurements{tc.X[i],   tc.Y[i],   tc.Theta[i],   tc.Dx[i], tc.Dy[i], tc.Dtheta[i],
                        tc.Ddx[i], tc.Ddy[i], tc.Ddtheta[i], tc.U1[i], tc.U2[i]};
}

void WindContractor(double p1, box& b, Measurements m) noexcept {
    const StepConstants c(p1, m);
    interval a = b[1], psi = b[2], v = b[3];
    Contract(c, a, psi, v);
    b[1] = a;
    b[2] = psi;
    b[3] = v;
}

void WindContractor(const Testcase& tc, box& b, const Measurements& m) noexcept {
    WindContractor(tc.p1, b, m);
}

box PriorBox(double a_lo, double a_hi, double psi_lo, double psi_hi) {
    box b(3);
    b[1] = interval(a_lo, a_hi);
    b[2] = interval(psi_lo, psi_hi);
    b[3] = interval(0, 40);
    return b;
}

Paving Pave(double p1, const box& prior, const Measurements& m, std::int32_t budget,
            std::int32_t n_start) {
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

void DrawPaving(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    const Testcase& tc = ws.testcase;
    const auto k = static_cast<std::size_t>(ws.k);
    const double t = tc.t[k];
    const Repere& fImage1 = ws.frame(PaneId::Image1);
    const Repere& fImage2 = ws.frame(PaneId::Image2);
    const Repere& fTrue = ws.frame(PaneId::Image_trueword);
    const Repere& fHat = ws.frame(PaneId::Image_wordhat);
    const Repere& fFs = ws.frame(PaneId::Image_fs);
    const Repere& fFr = ws.frame(PaneId::Image_fr);
    const Repere& fA = ws.frame(PaneId::Image_a);
    const Repere& fPsi = ws.frame(PaneId::Image_psi);
    const Repere& fCond = ws.frame(PaneId::Image_cond);
    const Repere& fDeltas = ws.frame(PaneId::Image_deltas);
    const double trueWx = tc.a_true[k] * std::cos(tc.psi_true[k]);
    const double trueWy = tc.a_true[k] * std::sin(tc.psi_true[k]);

    for (const box& b : kept) {
        const interval& a = b[1];
        const interval& psi = b[2];
        const interval& v = b[3];
        box W(2);
        W[1] = a * Cos(psi);
        W[2] = a * Sin(psi);
        const interval condhat = Cos(m.Theta - psi) + Cos(m.U2);
        const interval deltashat =
            SignSelect(condhat, interval(Pi) + psi - m.Theta, Sign(Sin(m.Theta - psi)) * m.U2);
        const interval frhat = (tc.p5 * v) * Sin(m.U1);
        const interval fshat = (tc.p4 * a) * Sin((m.Theta + deltashat) - psi);
        box F(2);
        F[1] = frhat;
        F[2] = fshat;

        fImage1.DrawBoxProj(W, clBlack, clBlack, bsSolid, 1, 2);
        fImage1.DrawDisk(trueWx, trueWy, clRed, 2);
        fFr.DrawSegment(t, frhat.inf - 20, t, frhat.sup + 20, clBlack, psSolid, 2);
        fFr.DrawDisk(t, tc.fr[k], clGray, 1);
        fFs.DrawSegment(t, fshat.inf - 50, t, fshat.sup + 50, clBlack, psSolid, 2);
        fFs.DrawDisk(t, tc.fs[k], clGray, 1);
        fCond.DrawSegment(t, condhat.inf - 0.03, t, condhat.sup + 0.03, clBlack, psSolid, 2);
        fCond.DrawDisk(t, tc.cond[k], clGray, 1);
        fA.DrawSegment(t, a.inf - 0.1, t, a.sup + 0.1, clBlack, psSolid, 2);
        fA.DrawDisk(t, tc.a_true[k], clGray, 1);
        fPsi.DrawSegment(t, psi.inf - 0.02, t, psi.sup + 0.02, clBlack, psSolid, 2);
        fPsi.DrawDisk(t, tc.psi_true[k], clGray, 1);
        fDeltas.DrawSegment(t, deltashat.inf - 0.02, t, deltashat.sup + 0.02, clBlack, psSolid, 2);
        fDeltas.DrawDisk(t, tc.deltas[k], clGray, 1);
        fImage2.DrawBoxProj(F, clBlack, clBlack, bsSolid, 1, 2);
        fImage2.DrawDisk(tc.fr[k], tc.fs[k], clRed, 2);
        DrawArrow(fHat, Center(m.X), Center(m.Y), Center(psi), Center(a), clBlack, 1);
        DrawArrow(fTrue, tc.x[k], tc.y[k], tc.psi_true[k], tc.a_true[k], clBlack, 1);
        DrawSailboat(tc, fTrue, tc.x[k], tc.y[k], tc.theta[k], tc.u1[k], tc.deltas[k], tc.cond[k]);
        DrawSailboat(tc, fHat, Center(m.X), Center(m.Y), Center(m.Theta), Center(m.U1),
                     Center(deltashat), Center(condhat));
    }
}

void Paver(Workspace& ws, const box& prior) {
    const Paving p = Pave(ws.testcase.p1, prior, StepMeasurements, DefaultBudget, N_bissect);
    N_bissect = p.n_bissect;
    DrawPaving(ws, StepMeasurements, p.kept);
}

std::string RunLogText(std::int32_t n_bissect) {
    // Single-byte text with CR LF line ends, as the reference platform writes it.
    return "D\xE9" "but\r\n\r\nN_bissect = " + std::to_string(n_bissect) + "\r\n";
}

void SolveStep(Workspace& ws, double a_lo, double a_hi, double psi_lo, double psi_hi) {
    LogStream.clear();
    LogStream.open("info.txt", std::ios::out | std::ios::trunc | std::ios::binary);
    N_bissect = 0;
    StepMeasurements = MeasurementsAt(ws.testcase, ws.k);
    LogStream << "D\xE9" "but\r\n\r\n";
    const box prior = PriorBox(a_lo, a_hi, psi_lo, psi_hi);
    Paver(ws, prior);
    LogStream << "N_bissect = " << std::to_string(N_bissect) << "\r\n";
    LogStream.close();
}
