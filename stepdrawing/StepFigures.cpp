#include "stepdrawing/StepFigures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "drawing/Figures.h"
#include "interval/functions.h"
#include "stepdrawing/RepeatSkipping.h"

namespace {

// SignSelect(condhat, pi + psi - theta, Sign(Sin(theta - psi)) * u2), working out only the
// side that condhat picks: the sine's two std::sin calls are wasted where condhat < 0.
interval DeltasHat(const interval& condhat, const Measurements& m, const interval& psi) {
    const auto below = [&] { return interval(Pi) + psi - m.Theta; };
    const auto above = [&] { return Sign(Sin(m.Theta - psi)) * m.U2; };
    if (condhat.empty) return interval();
    if (condhat.sup < 0) return below();
    if (condhat.inf > 0) return above();
    return Union(below(), above());
}

// What a box's figures owe to its psi alone, with the step's measurements.
struct PsiParts {
    interval condhat, deltashat;
    interval sine;  // Sin((theta + deltashat) - psi), fshat's factor
};

PsiParts PsiPartsOf(const Measurements& m, const interval& cosU2, const interval& psi) {
    PsiParts p;
    p.condhat = Cos(m.Theta - psi) + cosU2;
    p.deltashat = DeltasHat(p.condhat, m, psi);
    p.sine = Sin((m.Theta + p.deltashat) - psi);
    return p;
}

// The parts of the last two psi met.
class RecentPsi {
public:
    const PsiParts& Of(const Measurements& m, const interval& cosU2, const interval& psi) {
        if (count_ > 0 && SameBits(entries_[newest_].psi, psi)) return entries_[newest_].parts;
        const int older = newest_ ^ 1;
        if (count_ > 1 && SameBits(entries_[older].psi, psi)) return entries_[older].parts;
        newest_ = older;
        count_ += count_ < 2;
        entries_[newest_].psi = psi;
        entries_[newest_].parts = PsiPartsOf(m, cosU2, psi);
        return entries_[newest_].parts;
    }

private:
    struct PsiEntry {
        interval psi;
        PsiParts parts;
    };
    PsiEntry entries_[2];
    int newest_ = 0, count_ = 0;
};

}  // namespace

StepFigures PrepareStepFigures(const Testcase& tc, std::int32_t k, const Measurements& m,
                               const std::vector<box>& kept, bool wind) {
    StepFigures s;
    PrepareStepFigures(s, tc, k, m, kept, wind);
    return s;
}

void PrepareStepFigures(StepFigures& s, const Testcase& tc, std::int32_t k, const Measurements& m,
                        const std::vector<box>& kept, bool wind) {
    const auto i = static_cast<std::size_t>(k);
    s.boxes.clear();
    s.hats.clear();
    s.hat_points.clear();
    s.k = k;
    s.t = tc.t[i], s.fr = tc.fr[i], s.fs = tc.fs[i], s.cond = tc.cond[i], s.deltas = tc.deltas[i];
    s.a_true = tc.a_true[i], s.psi_true = tc.psi_true[i];
    s.x = tc.x[i], s.y = tc.y[i], s.theta = tc.theta[i], s.u1 = tc.u1[i];
    s.boxes.reserve(kept.size());
    s.hats.reserve(kept.size());
    // What depends on the step only, and what depends on a and psi only: boxes that
    // differ only in v (halves of a cut across v) come one after the other.
    const interval cosU2 = Cos(m.U2), sinU1 = Sin(m.U1);
    const BoxFigures* same_wind = nullptr;
    // Boxes that differ only in a (halves of a cut across a) come near one another too,
    // a few cuts across v apart at most: what psi alone gives is worked out once for them.
    RecentPsi recent;
    const double hat_x = Center(m.X), hat_y = Center(m.Y), hat_theta = Center(m.Theta), hat_u1 = Center(m.U1);
    for (const box& b : kept) {
        const interval& a = b[1];
        const interval& psi = b[2];
        const interval& v = b[3];
        // Reserved: same_wind stays put.
        BoxFigures& f = s.boxes.emplace_back(a, psi);
        if (same_wind != nullptr && same_wind->a == a && same_wind->psi == psi) {
            f.wx = same_wind->wx;
            f.wy = same_wind->wy;
            f.condhat = same_wind->condhat;
            f.deltashat = same_wind->deltashat;
            f.fshat = same_wind->fshat;
        } else {
            if (wind) {
                f.wx = a * Cos(psi);
                f.wy = a * Sin(psi);
            }
            const PsiParts& parts = recent.Of(m, cosU2, psi);
            f.condhat = parts.condhat;
            f.deltashat = parts.deltashat;
            f.fshat = (tc.p4 * a) * parts.sine;
        }
        f.frhat = (tc.p5 * v) * sinU1;
        const HatFigure hat{hat_x,     hat_y,  Center(psi),         Center(a),
                            hat_theta, hat_u1, Center(f.deltashat), Center(f.condhat)};
        if (s.hats.empty() || !(s.hats.back() == hat)) s.hats.push_back(hat);
        same_wind = &f;
    }
    // Placing the figures' points is most of the cost of drawing the estimated boats; it
    // is done here, with the solve, so that the drawing only paints.
    // All of a step's boats stand at the measured position and heading, and boats that
    // differ only in a come one after the other: their arrows turn through the same angle.
    s.hat_points.reserve(s.hats.size());
    if (!s.hats.empty()) {
        SailPlacer sails(tc, hat_x, hat_y, hat_theta);
        std::uint64_t turned = 0;
        double c = 0, sn = 0;
        for (std::size_t i = 0; i < s.hats.size(); ++i) {
            const HatFigure& h = s.hats[i];
            const auto psi_bits = std::bit_cast<std::uint64_t>(h.psi);
            if (i == 0 || psi_bits != turned) {
                c = std::cos(h.psi);
                sn = std::sin(h.psi);
                turned = psi_bits;
            }
            HatPoints p;
            ArrowPoints(h.x, h.y, c, sn, h.a, p.arrow_x, p.arrow_y);
            p.sail = sails.Points(h.deltas, h.cond, p.sail_x, p.sail_y, p.sail_colour);
            if (!p.sail) p.sail_x[0] = p.sail_x[1] = p.sail_y[0] = p.sail_y[1] = 0;
            s.hat_points.push_back(p);
        }
    }
}

namespace {

// A time-series pane: one segment a box at t, its margin (the pane table's) in the pane's
// units, then the grey disk of the true value.
template <class Range>
void DrawTimeSeries(const Repere& frame, const StepFigures& s, double margin, double truth, Range range,
                    bool estimated = true) {
    SegmentColumn column(frame, s.t, s.boxes.size());
    // Neighbouring boxes often share the range a pane shows (halves of a cut across
    // another variable): the same bits make the same key, which the column holds already.
    const interval* last = nullptr;
    bool last_keyed = false;
    for (const BoxFigures& f : s.boxes) {
        if (!estimated) break;
        const interval& r = range(f);
        if (last_keyed && SameBits(r, *last)) continue;
        last_keyed = column.Draw(r.inf - margin, r.sup + margin);
        last = &r;
    }
    if (!std::isnan(truth)) frame.DrawDisk(s.t, truth, clGray, 1);
}

// Whether a control of step k is known: a log may leave it out (NaN), and the pane that
// draws what it implies then stays blank at that step instead of showing every force.
bool Known(const std::vector<double>& field, std::int32_t k) {
    return !std::isnan(field[static_cast<std::size_t>(k)]);
}

// One estimated boat: its arrow and sail, through their pixels when `pixels` is given;
// the last boat of the step also gets the hull (under its sail) and the rudder (over it).
void DrawEstimatedBoat(const Testcase& tc, const Repere& frame, const HatFigure& h, const HatPoints& p,
                       const HatPixels* pixels, bool last) {
    if (pixels != nullptr)
        frame.DrawNearPolyline(p.arrow_x, p.arrow_y, pixels->arrow, clBlack, 1);
    else
        frame.DrawPolyline(p.arrow_x, p.arrow_y, clBlack, 1);
    if (last) DrawSailboatParts(tc, frame, h.x, h.y, h.theta, h.u1, h.deltas, h.cond, SailboatHull);
    if (p.sail) {
        if (pixels != nullptr)
            frame.DrawNearPolyline(p.sail_x, p.sail_y, pixels->sail, p.sail_colour, 1);
        else
            frame.DrawPolyline(p.sail_x, p.sail_y, p.sail_colour, 1);
    }
    if (last) DrawSailboatParts(tc, frame, h.x, h.y, h.theta, h.u1, h.deltas, h.cond, SailboatRudder);
}

// Whether the boat of the step can be placed: a log may leave out its position or its
// controls, whose NaN would reach the pixels.
bool BoatKnown(const StepFigures& s) {
    for (double v : {s.x, s.y, s.theta, s.u1, s.deltas, s.cond})
        if (std::isnan(v)) return false;
    return true;
}

// Hull and rudder are the same for every box of a step (they come from the step's
// measurements only), and the last box's hull and rudder are drawn over every earlier
// arrow and sail: only those of the last box can show.
void DrawEstimatedBoats(const Testcase& tc, const Repere& frame, const StepFigures& s) {
    const RepeatedBoats repeated(frame.Mapping(), s);
    for (std::size_t i = 0; i < s.hats.size(); ++i) {
        if (repeated.Skipped(i)) continue;
        DrawEstimatedBoat(tc, frame, s.hats[i], s.hat_points[i], repeated.NearPixels(i), i + 1 == s.hats.size());
    }
}

}  // namespace

// Each kept box is drawn with the twenty figures of the window, in their order, pane by
// pane. Figures that do not depend on the box (the true wind and forces, the true boat,
// the grey disks) are drawn once, after the last box, instead of after every box: each of
// them is drawn over the same figures of its pane either way, so the pixels are the same.
void DrawStepOnPane(Workspace& ws, PaneId id, const StepFigures& s) {
    DrawStepOnPane(ws.testcase, ws.frame(id), id, s);
}

void DrawStepOnPane(const Testcase& tc, const Repere& frame, PaneId id, const StepFigures& s) {
    if (s.boxes.empty()) return;
    switch (id) {
    case PaneId::Image1: {
        BoxStack stack(frame, s.boxes.size());
        for (const BoxFigures& f : s.boxes) stack.Draw(f.wx, f.wy);
        frame.DrawDisk(s.a_true * std::cos(s.psi_true), s.a_true * std::sin(s.psi_true), clRed, 2);
        break;
    }
    case PaneId::Image2: {
        if (!Known(tc.u1, s.k) || !Known(tc.u2, s.k)) break;
        BoxStack stack(frame, s.boxes.size());
        for (const BoxFigures& f : s.boxes) stack.Draw(f.frhat, f.fshat);
        frame.DrawDisk(s.fr, s.fs, clRed, 2);
        break;
    }
    case PaneId::Image_fr:
        DrawTimeSeries(frame, s, Row(id).margin, s.fr, [](const BoxFigures& f) -> const interval& { return f.frhat; },
                       Known(tc.u1, s.k));
        break;
    case PaneId::Image_fs:
        DrawTimeSeries(frame, s, Row(id).margin, s.fs, [](const BoxFigures& f) -> const interval& { return f.fshat; },
                       Known(tc.u2, s.k));
        break;
    case PaneId::Image_cond:
        DrawTimeSeries(frame, s, Row(id).margin, s.cond, [](const BoxFigures& f) -> const interval& { return f.condhat; },
                       Known(tc.u2, s.k));
        break;
    case PaneId::Image_a:
        DrawTimeSeries(frame, s, Row(id).margin, s.a_true, [](const BoxFigures& f) -> const interval& { return f.a; });
        break;
    case PaneId::Image_psi:
        DrawTimeSeries(frame, s, Row(id).margin, s.psi_true, [](const BoxFigures& f) -> const interval& { return f.psi; });
        break;
    case PaneId::Image_deltas:
        DrawTimeSeries(frame, s, Row(id).margin, s.deltas, [](const BoxFigures& f) -> const interval& { return f.deltashat; },
                       Known(tc.u2, s.k));
        break;
    case PaneId::Image_wordhat:
        if (BoatKnown(s)) DrawEstimatedBoats(tc, frame, s);
        break;
    case PaneId::Image_trueword:
        if (!BoatKnown(s)) break;
        DrawArrow(frame, s.x, s.y, s.psi_true, s.a_true, clBlack, 1);
        DrawSailboat(tc, frame, s.x, s.y, s.theta, s.u1, s.deltas, s.cond);
        break;
    }
}

void DrawPaving(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    if (kept.empty()) return;
    const StepFigures s = PrepareStepFigures(ws.testcase, ws.k, m, kept);
    for (int i = 0; i < PaneCount; ++i) DrawStepOnPane(ws, static_cast<PaneId>(i), s);
}
