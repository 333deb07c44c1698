#include "stepdrawing/StepBands.h"

namespace {

// A colour the step did not set: no colour has its high byte set.
constexpr TColor NoColour = 0xFF000000;

bool Set(TColor c) noexcept { return c != NoColour; }

// What a call used that the step itself set.
bool SelfContained(const PaneCall& c) noexcept {
    if (c.kind == PaneCall::Kind::Line) return c.from_position && Set(c.pen.Color);
    return Set(c.pen.Color) && Set(c.brush.Color);
}

bool Usual(const Pane& p) noexcept {
    return p.Pen.Width == 1 && p.Pen.Style == psSolid && p.Brush.Style == bsSolid;
}

}  // namespace

void DrawStep(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& f) {
    if (id == PaneId::Image1 || id == PaneId::Image2) frame.Clear();
    DrawStepOnPane(tc, frame, id, f);
}

StepRecorder::StepRecorder(const Workspace& ws, const PaneSet& panes) : tc_(ws.testcase), drawn_(panes) {
    panes_.reserve(PaneCount);
    for (int id = 0; id < PaneCount; ++id) {
        panes_.push_back(ws.pane(static_cast<PaneId>(id)).Band(0, 0));
        frames_[static_cast<std::size_t>(id)] = ws.frame(static_cast<PaneId>(id));
        frames_[static_cast<std::size_t>(id)].image = &panes_.back();
        frames_[static_cast<std::size_t>(id)].observer = nullptr;
    }
}

void StepRecorder::Record(const StepFigures& f, StepCalls& out) {
    for (int id = 0; id < PaneCount; ++id) {
        const auto i = static_cast<std::size_t>(id);
        Pane& p = panes_[i];
        StepCalls::OnPane& on = out.panes[i];
        on.calls.clear();
        if (!drawn_.test(i)) continue;
        p.Pen = TPen{NoColour, psSolid, 1};
        p.Brush = TBrush{NoColour, bsSolid};
        p.Record(&on.calls);
        DrawStep(tc_, frames_[i], static_cast<PaneId>(id), f);
        on.position_set = p.PositionSetInRecording();
        on.position = p.PenPos();
        on.pen = p.Pen;
        on.brush = p.Brush;
        p.Record(nullptr);
        on.self_contained = true;
        for (const PaneCall& c : on.calls) on.self_contained = on.self_contained && SelfContained(c);
    }
}

PaneBands::PaneBands(const Workspace& ws, const PaneSet& panes, int band, int bands)
    : tc_(ws.testcase), drawn_(panes) {
    panes_.reserve(PaneCount);
    for (int id = 0; id < PaneCount; ++id) {
        const Pane& whole = ws.pane(static_cast<PaneId>(id));
        const int h = whole.ClientHeight();
        panes_.push_back(whole.Band(h * band / bands, h * (band + 1) / bands));
        frames_[static_cast<std::size_t>(id)] = ws.frame(static_cast<PaneId>(id));
        frames_[static_cast<std::size_t>(id)].image = &panes_.back();
        frames_[static_cast<std::size_t>(id)].observer = nullptr;
    }
}

void PaneBands::Draw(const StepCalls& calls, const StepFigures& f) {
    for (int id = 0; id < PaneCount; ++id) {
        const auto i = static_cast<std::size_t>(id);
        if (!drawn_.test(i)) continue;
        Pane& p = panes_[i];
        const StepCalls::OnPane& on = calls.panes[i];
        if (!on.self_contained || !Usual(p)) {
            DrawStep(tc_, frames_[i], static_cast<PaneId>(id), f);
            continue;
        }
        if (!on.calls.empty()) p.MakePicture();
        const int top = p.Top(), bottom = p.Bottom();
        for (const PaneCall& c : on.calls)
            if (c.Reaches(top, bottom)) p.Draw(c);
        // What the step left, as the whole pane has it.
        p.Pen.Width = on.pen.Width;
        p.Pen.Style = on.pen.Style;
        p.Brush.Style = on.brush.Style;
        if (Set(on.pen.Color)) p.Pen.Color = on.pen.Color;
        if (Set(on.brush.Color)) p.Brush.Color = on.brush.Color;
        if (on.position_set) p.MoveTo(on.position.X, on.position.Y);
    }
}

void PaneBands::PutBack(Workspace& ws) const {
    for (int id = 0; id < PaneCount; ++id)
        if (drawn_.test(static_cast<std::size_t>(id))) ws.pane(static_cast<PaneId>(id)).PutBand(panes_[static_cast<std::size_t>(id)]);
}
