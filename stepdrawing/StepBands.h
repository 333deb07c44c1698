#pragma once
// A step drawn on bands of rows of the panes, so that several threads share the drawing of
// one pane. The figures of a step become canvas calls once, on any thread (StepRecorder);
// then the thread of each band draws, step after step, the calls that reach its rows
// (PaneBands). A pixel's value depends only on the calls that cover it, taken in order, so
// the pixels are those of drawing every step on the whole pane, whatever the bands.

#include <array>
#include <bitset>
#include <vector>

#include "canvas/Pane.h"
#include "drawing/Repere.h"
#include "stepdrawing/StepFigures.h"
#include "workspace/Workspace.h"

// What a pane gets from one step, as the window draws it: Image1 and Image2 are cleared
// first.
void DrawStep(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& f);

// A set of panes, by PaneId.
using PaneSet = std::bitset<PaneCount>;
inline bool Has(const PaneSet& s, PaneId id) { return s.test(static_cast<std::size_t>(id)); }

// One step's canvas calls on the panes, with what they leave behind: the pen and
// brush after the step (colours the step did not set are not colours: their high byte is
// set) and the position, when the step moved it.
struct StepCalls {
    struct OnPane {
        std::vector<PaneCall> calls;
        bool self_contained = true;  // no call used a colour or position from before the step
        TPen pen;
        TBrush brush;
        bool position_set = false;
        TPoint position;
    };
    std::array<OnPane, PaneCount> panes;
};

// Records steps as the workspace's frames would draw them, through frames of its own on
// panes that paint nothing. Not thread-safe: one recorder a thread.
class StepRecorder {
public:
    // Records what the step draws on the panes of the set; the others get no calls.
    StepRecorder(const Workspace& ws, const PaneSet& panes);
    // Its frames point at its own panes.
    StepRecorder(const StepRecorder&) = delete;
    StepRecorder& operator=(const StepRecorder&) = delete;
    void Record(const StepFigures& f, StepCalls& out);

private:
    const Testcase& tc_;
    PaneSet drawn_;
    std::vector<Pane> panes_;
    std::array<Repere, PaneCount> frames_;
};

// Band `band` of `bands` (rows h*band/bands .. h*(band+1)/bands - 1 of a pane of height h)
// of the panes of a set, starting from what the workspace's panes hold.
class PaneBands {
public:
    PaneBands(const Workspace& ws, const PaneSet& panes, int band, int bands);
    // Its frames point at its own panes, which a move keeps where they are.
    PaneBands(const PaneBands&) = delete;
    PaneBands& operator=(const PaneBands&) = delete;
    PaneBands(PaneBands&&) = default;
    // Draws one step. The figures are drawn afresh, slowly, in the one case the calls do
    // not say all: a step whose calls used a colour or position from before it, or a
    // pane whose pen width, pen style or brush style is not the usual 1, solid, solid,
    // which the recorder starts each step with.
    void Draw(const StepCalls& calls, const StepFigures& f);
    // Puts the bands' rows and pens back into the workspace's panes.
    void PutBack(Workspace& ws) const;

private:
    const Testcase& tc_;
    PaneSet drawn_;
    std::vector<Pane> panes_;
    std::array<Repere, PaneCount> frames_;
};
