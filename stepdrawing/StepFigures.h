#pragma once
// Drawing a step's paving, in two halves: what the figures are (a pure computation on the
// kept boxes, done with the solve) and putting them on the panes, pane by pane. Each pane
// is drawn on by its own figures only, so different panes may be drawn on different
// threads, as long as each pane gets its steps in order.

#include <cstdint>
#include <vector>

#include "box/box.h"
#include "testcase/Measurements.h"
#include "workspace/Workspace.h"

// What one kept box implies, as the drawing needs it. Image2 draws the forces (frhat, fshat).
struct BoxFigures {
    BoxFigures(const interval& a, const interval& psi) : a(a), psi(psi) {}
    interval a, psi;
    interval wx, wy;  // the wind vector (a cos psi, a sin psi), for Image1
    interval condhat, deltashat, frhat, fshat;
};

// The estimated boat and wind of one kept box.
struct HatFigure {
    double x, y, psi, a, theta, u1, deltas, cond;
    bool operator==(const HatFigure&) const = default;
};

// A hat's arrow and sail, placed in the world, ready to draw.
struct HatPoints {
    double arrow_x[5], arrow_y[5];
    double sail_x[2], sail_y[2];
    TColor sail_colour = clBlack;
    bool sail = false;
};

// Everything a step draws, with the values of its record that the figures read.
struct StepFigures {
    std::int32_t k = 0;
    double t = 0, fr = 0, fs = 0, cond = 0, deltas = 0, a_true = 0, psi_true = 0, x = 0, y = 0,
           theta = 0, u1 = 0;
    std::vector<BoxFigures> boxes;
    // The estimated boats in drawing order; a boat equal to the one before it (boxes that
    // differ only in v) is left out, since drawing it again right after itself paints the
    // same pixels.
    std::vector<HatFigure> hats;
    std::vector<HatPoints> hat_points;  // one per hat
};

// Without `wind`, the boxes' wind vector is left empty: only Image1 draws it, at two sines a box.
StepFigures PrepareStepFigures(const Testcase& tc, std::int32_t k, const Measurements& m,
                               const std::vector<box>& kept, bool wind = true);
// The same into s, whose storage is kept for the next step.
void PrepareStepFigures(StepFigures& s, const Testcase& tc, std::int32_t k, const Measurements& m,
                        const std::vector<box>& kept, bool wind = true);

// Draws on one pane what the step puts there (nothing when no box was kept).
void DrawStepOnPane(Workspace& ws, PaneId id, const StepFigures& f);
// The same through another frame of that pane, such as one on a band of its rows.
void DrawStepOnPane(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& f);

// Draws the kept boxes of step ws.k into the ten panes, with the measurements m.
void DrawPaving(Workspace& ws, const Measurements& m, const std::vector<box>& kept);
