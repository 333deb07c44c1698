/*
 * Works out each kept box's vector, angle and forces and paints them straight away on ten panes,
 * beside the true values that ws.testcase holds for step ws.k. The caller passes the step's
 * measurements and kept boxes, and must have set ws.k to that same step and built the frames.
 * Nothing is cleared here, so pictures add up over calls until the caller clears a pane.
 */
#pragma once
// The drawing of a step as the window does it, figure by figure in its order, every figure
// worked out afresh for every box and nothing skipped: the oracle that DrawPaving, which
// skips and reorders what cannot change a pixel, must match pixel for pixel.

#include <cmath>
#include <vector>

#include "box/box.h"
#include "drawing/Figures.h"
#include "interval/functions.h"
#include "testcase/Measurements.h"
#include "workspace/Workspace.h"

inline void DrawPavingInWindowOrder(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    const Testcase& tc = ws.testcase;
    const auto k = static_cast<std::size_t>(ws.k);
    const double t = tc.t[k];
    // The true values are drawn inside the loop too, so a step with no kept box leaves the panes
    // untouched; otherwise the last box's turn puts the true disks on top of whatever the boxes
    // painted.
    for (const box& b : kept) {
        const interval& a = b[1];
        const interval& psi = b[2];
        const interval& v = b[3];
        box W(2);
        W[1] = a * Cos(psi);
        W[2] = a * Sin(psi);
        const interval condhat = Cos(m.Theta - psi) + Cos(m.U2);
        // Floating-point sums depend on their grouping, so regrouping this one could move a bound
        // by its last bit and, at a pixel's edge, change the picture.
        const interval deltashat =
            SignSelect(condhat, interval(Pi) + psi - m.Theta, Sign(Sin(m.Theta - psi)) * m.U2);
        const interval frhat = (tc.p5 * v) * Sin(m.U1);
        const interval fshat = (tc.p4 * a) * Sin((m.Theta + deltashat) - psi);
        box F(2);
        F[1] = frhat;
        F[2] = fshat;
        ws.frame(PaneId::Image1).DrawBoxProj(W, clBlack, clBlack, bsSolid, 1, 2);
        ws.frame(PaneId::Image1).DrawDisk(tc.a_true[k] * std::cos(tc.psi_true[k]),
                                          tc.a_true[k] * std::sin(tc.psi_true[k]), clRed, 2);
        // The margin gives a thin interval a visible length: frhat = [100, 100] is drawn from 80
        // to 120.
        ws.frame(PaneId::Image_fr).DrawSegment(t, frhat.inf - 20, t, frhat.sup + 20, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_fr).DrawDisk(t, tc.fr[k], clGray, 1);
        ws.frame(PaneId::Image_fs).DrawSegment(t, fshat.inf - 50, t, fshat.sup + 50, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_fs).DrawDisk(t, tc.fs[k], clGray, 1);
        ws.frame(PaneId::Image_cond).DrawSegment(t, condhat.inf - 0.03, t, condhat.sup + 0.03, clBlack,
                                                 psSolid, 2);
        ws.frame(PaneId::Image_cond).DrawDisk(t, tc.cond[k], clGray, 1);
        ws.frame(PaneId::Image_a).DrawSegment(t, a.inf - 0.1, t, a.sup + 0.1, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_a).DrawDisk(t, tc.a_true[k], clGray, 1);
        ws.frame(PaneId::Image_psi).DrawSegment(t, psi.inf - 0.02, t, psi.sup + 0.02, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_psi).DrawDisk(t, tc.psi_true[k], clGray, 1);
        ws.frame(PaneId::Image_deltas).DrawSegment(t, deltashat.inf - 0.02, t, deltashat.sup + 0.02,
                                                   clBlack, psSolid, 2);
        ws.frame(PaneId::Image_deltas).DrawDisk(t, tc.deltas[k], clGray, 1);
        ws.frame(PaneId::Image2).DrawBoxProj(F, clBlack, clBlack, bsSolid, 1, 2);
        ws.frame(PaneId::Image2).DrawDisk(tc.fr[k], tc.fs[k], clRed, 2);
        DrawArrow(ws.frame(PaneId::Image_wordhat), Center(m.X), Center(m.Y), Center(psi), Center(a),
                  clBlack, 1);
        DrawArrow(ws.frame(PaneId::Image_trueword), tc.x[k], tc.y[k], tc.psi_true[k], tc.a_true[k],
                  clBlack, 1);
        DrawSailboat(tc, ws.frame(PaneId::Image_trueword), tc.x[k], tc.y[k], tc.theta[k], tc.u1[k],
                     tc.deltas[k], tc.cond[k]);
        // X, Y, Theta and U1 come from m, so the boats of one step differ only through psi, a,
        // deltashat and condhat. The order against the arrow matters because both land on
        // Image_wordhat.
        DrawSailboat(tc, ws.frame(PaneId::Image_wordhat), Center(m.X), Center(m.Y), Center(m.Theta),
                     Center(m.U1), Center(deltashat), Center(condhat));
    }
}
