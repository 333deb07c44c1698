/*
 * Turns a step's figures into lists of canvas calls once, then paints those lists band by band or
 * replays them to an observer. StepRecorder draws the step through frames whose panes record, and
 * leaves in StepCalls the calls, the rows they reach and the pen, brush and position at the end.
 * PaneBands::Draw and ReplayObserved read that result and take the steps in order, since each step
 * leaves its pen state to the next. NoColour links the two sides: the recorder starts from it, so
 * a call that still carries it depended on what the pane held before the step.
 */
#include "stepdrawing/StepBands.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A colour the step did not set: no colour has its high byte set.
constexpr TColor NoColour = 0xFF000000;

bool Set(TColor c) noexcept { return c != NoColour; }

// What a call used that the step itself set.
bool SelfContained(const PaneCall& c) noexcept {
    // A line needs only its pen colour and its start; the other kinds need the brush colour too,
    // so a box drawn before the step sets a brush makes the step depend on earlier state.
    if (c.kind == PaneCall::Kind::Line) return c.pixels.from_position && Set(c.pen.Color);
    return Set(c.pen.Color) && Set(c.brush.Color);
}

// The pen width, pen style and brush style the recorder starts each step with.
bool HasRecordingPen(const Pane& p) noexcept {
    // These must stay the values that Record gives its panes. Colours are not compared, because
    // NoColour already tracks them call by call.
    return p.Pen.Width == 1 && p.Pen.Style == psSolid && p.Brush.Style == bsSolid;
}

}  // namespace

void DrawStep(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& f) {
    // DrawStepOnPane returns at once for a step without boxes, so clearing here empties the pane
    // even then.
    if (Row(id).cleared_each_step) frame.Clear();
    DrawStepOnPane(tc, frame, id, f);
}

const StepFigures& FiguresOnDemand::Get() const {
    if (given_ != nullptr) return *given_;
    // Worked out on the first request only and kept, so the reference stays good as long as this
    // object; the testcase and kept boxes must live until then.
    if (!made_) made_ = PrepareStepFigures(*tc_, k_, MeasurementsAt(*tc_, k_), *kept_, wind_);
    return *made_;
}

PaneCall::World& StepRecorder::CallLog::Add(PaneCall::Kind kind, const Repere& frame) {
    // The reference points into the vector and the next Add may move it, so callers fill it in at
    // once. Record sets out before any drawing.
    return out->emplace_back(PaneCall::InWorld(kind, frame.image->Pen, frame.image->Brush)).world;
}

void StepRecorder::CallLog::Clear(const Repere& frame) { Add(PaneCall::Kind::Clear, frame); }

void StepRecorder::CallLog::Box(const Repere& frame, const interval& x, const interval& y, TColor fill,
                                TColor pen, TBrushStyle style) {
    PaneCall::World& c = Add(PaneCall::Kind::Box, frame);
    // ReplayObserved reads the slots back in this order: x bounds, then y bounds.
    c.v[0] = x.inf;
    c.v[1] = x.sup;
    c.v[2] = y.inf;
    c.v[3] = y.sup;
    c.x_empty = x.empty;
    c.y_empty = y.empty;
    c.colour = fill;
    c.pen_colour = pen;
    c.style = static_cast<std::uint8_t>(style);
}

void StepRecorder::CallLog::Disk(const Repere& frame, double x, double y, TColor colour, double r) {
    PaneCall::World& c = Add(PaneCall::Kind::Disk, frame);
    c.v[0] = x;
    c.v[1] = y;
    c.v[2] = r;
    c.colour = colour;
}

void StepRecorder::CallLog::Segment(const Repere& frame, double x1, double y1, double x2, double y2, TColor colour,
                                    TPenStyle style, int width) {
    PaneCall::World& c = Add(PaneCall::Kind::Segment, frame);
    c.v[0] = x1;
    c.v[1] = y1;
    c.v[2] = x2;
    c.v[3] = y2;
    c.colour = colour;
    c.style = static_cast<std::uint8_t>(style);
    c.width = width;
}

StepRecorder::StepRecorder(const Workspace& ws, const PaneSet& panes, const PaneSet& observed)
    : tc_(ws.testcase), drawn_(panes) {
    // The frames keep pointers to these elements, so the vector must never reallocate.
    panes_.reserve(PaneCount);
    for (int id = 0; id < PaneCount; ++id) {
        const auto i = static_cast<std::size_t>(id);
        panes_.push_back(ws.pane(static_cast<PaneId>(id)).Band(0, 0));
        frames_[i] = ws.frame(static_cast<PaneId>(id));
        frames_[i].image = &panes_.back();
        frames_[i].observer = observed.test(i) ? &logs_[i] : nullptr;
    }
}

void StepRecorder::Record(const StepFigures& f, StepCalls& out) {
    for (int id = 0; id < PaneCount; ++id) {
        const auto i = static_cast<std::size_t>(id);
        Pane& p = panes_[i];
        StepCalls::OnPane& on = out.panes[i];
        // Emptied before the test, so a pane outside the set keeps no calls from an earlier step
        // when out is reused.
        on.calls.clear();
        on.observed.clear();
        if (!drawn_.test(i)) continue;
        // Recorded here, then copied out whole: the step's own storage was last read on
        // the drawing threads' cores, and a call at a time written there stalls on each
        // line it takes back.
        Scratch& own = scratch_[i];
        own.calls.clear();
        own.observed.clear();
        logs_[i].out = &own.observed;
        p.Pen = TPen{NoColour, psSolid, 1};
        p.Brush = TBrush{NoColour, bsSolid};
        p.Record(&own.calls);
        DrawStep(tc_, frames_[i], static_cast<PaneId>(id), f);
        on.calls.assign(own.calls.begin(), own.calls.end());
        on.observed.assign(own.observed.begin(), own.observed.end());
        on.position_set = p.PositionSetInRecording();
        on.position = p.PenPos();
        on.pen = p.Pen;
        on.brush = p.Brush;
        p.Record(nullptr);
        on.self_contained = true;
        // Reversed bounds, so the first call replaces both: rows 10 to 20 and then 5 to 8 give 5
        // to 20. Without calls first stays above last and no band overlaps.
        on.reach = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
        for (const PaneCall& c : own.calls) {
            on.self_contained = on.self_contained && SelfContained(c);
            const PaneCall::Rows r = c.Reach();
            on.reach.first = std::min(on.reach.first, r.first);
            on.reach.last = std::max(on.reach.last, r.last);
        }
    }
}

namespace {

// What the step left on a pane, over what the pane had before it.
void ApplyWhatStepLeft(Pane& p, const StepCalls::OnPane& on) {
    // Width and styles are copied outright, which is right only because both callers first check
    // that the pane began with the recorder's values. Colours and position carry over from before
    // unless the step set them.
    p.Pen.Width = on.pen.Width;
    p.Pen.Style = on.pen.Style;
    p.Brush.Style = on.brush.Style;
    if (Set(on.pen.Color)) p.Pen.Color = on.pen.Color;
    if (Set(on.brush.Color)) p.Brush.Color = on.brush.Color;
    if (on.position_set) p.MoveTo(on.position.X, on.position.Y);
}

}  // namespace

bool ReplayObserved(const StepCalls::OnPane& on, const Repere& frame) {
    Pane& p = *frame.image;
    // Tested before anything changes, so a false return leaves the pane as it was. The frame must
    // have an observer.
    if (!HasRecordingPen(p)) return false;
    FrameObserver& observer = *frame.observer;
    for (const PaneCall& call : on.observed) {
        p.Pen.Width = call.pen.Width;
        p.Pen.Style = call.pen.Style;
        p.Brush.Style = call.brush.Style;
        if (Set(call.pen.Color)) p.Pen.Color = call.pen.Color;
        if (Set(call.brush.Color)) p.Brush.Color = call.brush.Color;
        const PaneCall::World& c = call.world;
        switch (call.kind) {
            case PaneCall::Kind::Clear: observer.Clear(frame); break;
            case PaneCall::Kind::Box: {
                interval x, y;
                x.inf = c.v[0], x.sup = c.v[1], x.empty = c.x_empty;
                y.inf = c.v[2], y.sup = c.v[3], y.empty = c.y_empty;
                observer.Box(frame, x, y, c.colour, c.pen_colour, static_cast<TBrushStyle>(c.style));
                break;
            }
            case PaneCall::Kind::Disk: observer.Disk(frame, c.v[0], c.v[1], c.colour, c.v[2]); break;
            case PaneCall::Kind::Segment:
                observer.Segment(frame, c.v[0], c.v[1], c.v[2], c.v[3], c.colour, static_cast<TPenStyle>(c.style),
                                 c.width);
                break;
            default: break;  // a call in pixels is the pane's, not the observer's
        }
    }
    // The step may have changed the pen after its last observed call.
    ApplyWhatStepLeft(p, on);
    return true;
}

PaneBands::PaneBands(const Workspace& ws, const PaneSet& panes, int band, int bands)
    : tc_(ws.testcase), drawn_(panes) {
    panes_.reserve(PaneCount);
    for (int id = 0; id < PaneCount; ++id) {
        const Pane& whole = ws.pane(static_cast<PaneId>(id));
        const int h = whole.ClientHeight();
        // Multiplying before dividing makes neighbouring bands share a bound, leaving no gap or
        // overlap: 10 rows in 3 bands split as 0 to 3, 3 to 6 and 6 to 10, ends excluded.
        panes_.push_back(whole.Band(h * band / bands, h * (band + 1) / bands));
        frames_[static_cast<std::size_t>(id)] = ws.frame(static_cast<PaneId>(id));
        frames_[static_cast<std::size_t>(id)].image = &panes_.back();
        // Otherwise a step drawn afresh would reach the observer once per band.
        frames_[static_cast<std::size_t>(id)].observer = nullptr;
    }
}

void PaneBands::Draw(const StepCalls& calls, const FiguresOnDemand& f) {
    for (int id = 0; id < PaneCount; ++id) {
        const auto i = static_cast<std::size_t>(id);
        if (!drawn_.test(i)) continue;
        Pane& p = panes_[i];
        const StepCalls::OnPane& on = calls.panes[i];
        // Checked at every step, since the previous one may have left another width or style. Only
        // this branch asks for the figures.
        if (!on.self_contained || !HasRecordingPen(p)) {
            DrawStep(tc_, frames_[i], static_cast<PaneId>(id), f.Get());
            continue;
        }
        if (!on.calls.empty()) p.MakePicture();
        const int top = p.Top(), bottom = p.Bottom();
        // Bottom is excluded: with top 100 and bottom 200, calls reaching rows 200 to 250 are
        // passed over together, while 150 to 250 are tested one by one, in their recorded order.
        if (on.reach.first < bottom && on.reach.last >= top)
            for (const PaneCall& c : on.calls)
                if (c.Reaches(top, bottom)) p.Draw(c);
        ApplyWhatStepLeft(p, on);  // as the whole pane has it
    }
}

void PaneBands::PutBack(Workspace& ws) const {
    // Panes outside the set were copied but not drawn, so writing them back could overwrite newer
    // contents.
    for (int id = 0; id < PaneCount; ++id)
        if (drawn_.test(static_cast<std::size_t>(id))) ws.pane(static_cast<PaneId>(id)).PutBand(panes_[static_cast<std::size_t>(id)]);
}
