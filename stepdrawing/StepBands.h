#pragma once
// A step drawn on bands of rows of the panes, so that several threads share the drawing of
// one pane. The figures of a step become canvas calls once, on any thread (StepRecorder);
// then the thread of each band draws, step after step, the calls that reach its rows
// (PaneBands). A pixel's value depends only on the calls that cover it, taken in order, so
// the pixels are those of drawing every step on the whole pane, whatever the bands.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/Pane.h"
#include "drawing/Repere.h"
#include "stepdrawing/StepFigures.h"
#include "workspace/Workspace.h"

// What a pane gets from one step, as the window draws it: a pane the table clears each
// step (Image1, Image2) is cleared first.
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
        // The rows the calls may paint, together: a band outside them need not read one.
        PaneCall::Rows reach{0, -1};  // none when first > last
        // The calls the frame made to its observer, in world values, with the pane's pen
        // and brush at that moment (colours the step had not set yet are not colours, as
        // above): all an observer may read of the pane besides its size. On the panes
        // whose observer calls are kept.
        std::vector<PaneCall> observed;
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
    // Records what the step draws on the panes of the set; the others get no calls. Of the
    // panes of `observed`, it also keeps the calls their frames make to an observer.
    StepRecorder(const Workspace& ws, const PaneSet& panes, const PaneSet& observed = {});
    // Its frames point at its own panes.
    StepRecorder(const StepRecorder&) = delete;
    StepRecorder& operator=(const StepRecorder&) = delete;
    void Record(const StepFigures& f, StepCalls& out);

private:
    class CallLog : public FrameObserver {
    public:
        std::vector<PaneCall>* out = nullptr;
        void Clear(const Repere& frame) override;
        void Box(const Repere& frame, const interval& x, const interval& y, TColor fill, TColor pen,
                 TBrushStyle style) override;
        void Disk(const Repere& frame, double x, double y, TColor colour, double r) override;
        void Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                     TPenStyle style, int width) override;

    private:
        PaneCall::World& Add(PaneCall::Kind kind, const Repere& frame);
    };

    const Testcase& tc_;
    PaneSet drawn_;
    std::vector<Pane> panes_;
    std::array<Repere, PaneCount> frames_;
    std::array<CallLog, PaneCount> logs_;
    struct Scratch {
        std::vector<PaneCall> calls;
        std::vector<PaneCall> observed;
    };
    std::array<Scratch, PaneCount> scratch_;
};

// A step's figures, at hand or worked out from its kept boxes when first asked for. The
// recorded calls nearly always say all, so a drawing thread seldom needs the figures; they
// stay with the solver that made them. Not thread-safe: one a thread.
class FiguresOnDemand {
public:
    explicit FiguresOnDemand(const StepFigures& f) : given_(&f) {}
    FiguresOnDemand(const Testcase& tc, std::int32_t k, const std::vector<box>& kept, bool wind)
        : tc_(&tc), kept_(&kept), k_(k), wind_(wind) {}
    const StepFigures& Get() const;

private:
    const StepFigures* given_ = nullptr;
    const Testcase* tc_ = nullptr;
    const std::vector<box>* kept_ = nullptr;
    std::int32_t k_ = 0;
    bool wind_ = true;
    mutable std::optional<StepFigures> made_;
};

// Hands frame's observer what a step told the observer of that pane, as the step's own
// figures drawn through frame would (frame's pane takes each call's pen and brush, and
// what the step leaves). False, with nothing done, when the pane's pen width, pen style or
// brush style is not the usual 1, solid, solid that the recorder starts each step with:
// the step must then be drawn afresh.
bool ReplayObserved(const StepCalls::OnPane& on, const Repere& frame);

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
    void Draw(const StepCalls& calls, const FiguresOnDemand& f);
    void Draw(const StepCalls& calls, const StepFigures& f) { Draw(calls, FiguresOnDemand(f)); }
    // Puts the bands' rows and pens back into the workspace's panes.
    void PutBack(Workspace& ws) const;

private:
    const Testcase& tc_;
    PaneSet drawn_;
    std::vector<Pane> panes_;
    std::array<Repere, PaneCount> frames_;
};
