#include "estimation/Main.h"

#include <cmath>
#include <fstream>
#include <optional>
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

namespace {

// What one kept box implies, as the drawing needs it.
struct BoxFigures {
    box W, F;
    interval condhat, deltashat, frhat, fshat;
};

BoxFigures FiguresOf(const Testcase& tc, const Measurements& m, const box& b) {
    const interval& a = b[1];
    const interval& psi = b[2];
    const interval& v = b[3];
    BoxFigures f{box(2), box(2), {}, {}, {}, {}};
    f.W[1] = a * Cos(psi);
    f.W[2] = a * Sin(psi);
    f.condhat = Cos(m.Theta - psi) + Cos(m.U2);
    f.deltashat = SignSelect(f.condhat, interval(Pi) + psi - m.Theta, Sign(Sin(m.Theta - psi)) * m.U2);
    f.frhat = (tc.p5 * v) * Sin(m.U1);
    f.fshat = (tc.p4 * a) * Sin((m.Theta + f.deltashat) - psi);
    f.F[1] = f.frhat;
    f.F[2] = f.fshat;
    return f;
}

// The vertical segments of one time-series pane within a step. They are all black, of
// width 2, with nothing else drawn between them (the pane's disk comes after the last), so
// a segment with the same pixel ends as one already drawn would paint the same pixels
// again and is skipped (a frame's observer does not hear it either: it would draw the same
// picture).
class SegmentColumn {
public:
    explicit SegmentColumn(const Repere& frame) : frame_(frame), mapping_(frame.Mapping()) {}

    void Draw(double x, double y1, double y2) {
        if (mapping_) {
            const PixelMapping& m = *mapping_;
            const double px = static_cast<double>(m.sx) * x + static_cast<double>(m.ox);
            const double p1 = static_cast<double>(m.sy) * y1 + static_cast<double>(m.oy);
            const double p2 = static_cast<double>(m.sy) * y2 + static_cast<double>(m.oy);
            const auto X = TruncatePixel(px), Y1 = TruncatePixel(p1), Y2 = TruncatePixel(p2);
            if (X && Y1 && Y2 && std::fabs(px) + std::fabs(p2) < 10000) {
                const Key key{*X, *Y1, *Y2};
                for (const Key& k : drawn_)
                    if (k == key) return;
                drawn_.push_back(key);
            }
        }
        frame_.DrawSegment(x, y1, x, y2, clBlack, psSolid, 2);
    }

private:
    struct Key {
        int x, y1, y2;
        bool operator==(const Key&) const = default;
    };
    const Repere& frame_;
    std::optional<PixelMapping> mapping_;
    std::vector<Key> drawn_;
};

// The black boxes of Image1 or Image2 within a step: nothing else is drawn between them
// (the pane's disk comes after the last), so a box with the same pixel corners as one
// already drawn is skipped.
class BoxStack {
public:
    explicit BoxStack(const Repere& frame) : frame_(frame), mapping_(frame.Mapping()) {}

    void Draw(const box& b) {
        if (mapping_ && !IsEmpty(b)) {
            const PixelMapping& m = *mapping_;
            auto px = [](float s, float o, double w) { return static_cast<double>(s) * w + static_cast<double>(o); };
            const auto X1 = TruncatePixel(px(m.sx, m.ox, b[1].inf));
            const auto Y1 = TruncatePixel(px(m.sy, m.oy, b[2].inf));
            const auto X2 = TruncatePixel(px(m.sx, m.ox, b[1].sup) + 1);
            const auto Y2 = TruncatePixel(px(m.sy, m.oy, b[2].sup) - 1);
            if (X1 && Y1 && X2 && Y2) {
                const Key key{*X1, *Y1, *X2, *Y2};
                for (const Key& k : drawn_)
                    if (k == key) return;
                drawn_.push_back(key);
            }
        }
        frame_.DrawBoxProj(b, clBlack, clBlack, bsSolid, 1, 2);
    }

private:
    struct Key {
        int x1, y1, x2, y2;
        bool operator==(const Key&) const = default;
    };
    const Repere& frame_;
    std::optional<PixelMapping> mapping_;
    std::vector<Key> drawn_;
};

// The estimated boat and wind of one kept box, in Image_wordhat.
struct HatFigure {
    double x, y, psi, a, theta, u1, deltas, cond;
    bool operator==(const HatFigure&) const = default;
};

}  // namespace

// Each kept box is drawn with the twenty figures of the window, in their order. Figures
// that do not depend on the box (the true wind and forces, the true boat, the grey disks)
// are drawn once, after the last box, instead of after every box: each of them is drawn
// over the same figures of its pane either way, so the pixels are the same.
void DrawPaving(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    if (kept.empty()) return;
    const Testcase& tc = ws.testcase;
    const auto k = static_cast<std::size_t>(ws.k);
    const double t = tc.t[k];
    const Repere& fImage1 = ws.frame(PaneId::Image1);
    const Repere& fImage2 = ws.frame(PaneId::Image2);
    const Repere& fTrue = ws.frame(PaneId::Image_trueword);
    const Repere& fHat = ws.frame(PaneId::Image_wordhat);
    SegmentColumn fr(ws.frame(PaneId::Image_fr)), fs(ws.frame(PaneId::Image_fs)),
        cond(ws.frame(PaneId::Image_cond)), a(ws.frame(PaneId::Image_a)),
        psi(ws.frame(PaneId::Image_psi)), deltas(ws.frame(PaneId::Image_deltas));
    BoxStack image1(fImage1), image2(fImage2);
    std::optional<HatFigure> last_hat;

    for (const box& b : kept) {
        const BoxFigures f = FiguresOf(tc, m, b);
        image1.Draw(f.W);
        fr.Draw(t, f.frhat.inf - 20, f.frhat.sup + 20);
        fs.Draw(t, f.fshat.inf - 50, f.fshat.sup + 50);
        cond.Draw(t, f.condhat.inf - 0.03, f.condhat.sup + 0.03);
        a.Draw(t, b[1].inf - 0.1, b[1].sup + 0.1);
        psi.Draw(t, b[2].inf - 0.02, b[2].sup + 0.02);
        deltas.Draw(t, f.deltashat.inf - 0.02, f.deltashat.sup + 0.02);
        image2.Draw(f.F);
        // Boxes that differ only in v (halves of a cut across v) give the same estimated
        // boat; drawing it again right after itself paints the same pixels.
        const HatFigure hat{Center(m.X),      Center(m.Y),          Center(b[2]),
                            Center(b[1]),     Center(m.Theta),      Center(m.U1),
                            Center(f.deltashat), Center(f.condhat)};
        if (last_hat && *last_hat == hat) continue;
        last_hat = hat;
        DrawArrow(fHat, hat.x, hat.y, hat.psi, hat.a, clBlack, 1);
        DrawSailboat(tc, fHat, hat.x, hat.y, hat.theta, hat.u1, hat.deltas, hat.cond);
    }

    fImage1.DrawDisk(tc.a_true[k] * std::cos(tc.psi_true[k]), tc.a_true[k] * std::sin(tc.psi_true[k]),
                     clRed, 2);
    ws.frame(PaneId::Image_fr).DrawDisk(t, tc.fr[k], clGray, 1);
    ws.frame(PaneId::Image_fs).DrawDisk(t, tc.fs[k], clGray, 1);
    ws.frame(PaneId::Image_cond).DrawDisk(t, tc.cond[k], clGray, 1);
    ws.frame(PaneId::Image_a).DrawDisk(t, tc.a_true[k], clGray, 1);
    ws.frame(PaneId::Image_psi).DrawDisk(t, tc.psi_true[k], clGray, 1);
    ws.frame(PaneId::Image_deltas).DrawDisk(t, tc.deltas[k], clGray, 1);
    fImage2.DrawDisk(tc.fr[k], tc.fs[k], clRed, 2);
    DrawArrow(fTrue, tc.x[k], tc.y[k], tc.psi_true[k], tc.a_true[k], clBlack, 1);
    DrawSailboat(tc, fTrue, tc.x[k], tc.y[k], tc.theta[k], tc.u1[k], tc.deltas[k], tc.cond[k]);
}

// The same drawing, figure by figure in the window's order, with nothing skipped: the
// reference that DrawPaving must match pixel for pixel.
void DrawPavingInWindowOrder(Workspace& ws, const Measurements& m, const std::vector<box>& kept) {
    const Testcase& tc = ws.testcase;
    const auto k = static_cast<std::size_t>(ws.k);
    const double t = tc.t[k];
    for (const box& b : kept) {
        const BoxFigures f = FiguresOf(tc, m, b);
        const interval& a = b[1];
        const interval& psi = b[2];
        ws.frame(PaneId::Image1).DrawBoxProj(f.W, clBlack, clBlack, bsSolid, 1, 2);
        ws.frame(PaneId::Image1).DrawDisk(tc.a_true[k] * std::cos(tc.psi_true[k]),
                                          tc.a_true[k] * std::sin(tc.psi_true[k]), clRed, 2);
        ws.frame(PaneId::Image_fr).DrawSegment(t, f.frhat.inf - 20, t, f.frhat.sup + 20, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_fr).DrawDisk(t, tc.fr[k], clGray, 1);
        ws.frame(PaneId::Image_fs).DrawSegment(t, f.fshat.inf - 50, t, f.fshat.sup + 50, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_fs).DrawDisk(t, tc.fs[k], clGray, 1);
        ws.frame(PaneId::Image_cond).DrawSegment(t, f.condhat.inf - 0.03, t, f.condhat.sup + 0.03, clBlack,
                                                 psSolid, 2);
        ws.frame(PaneId::Image_cond).DrawDisk(t, tc.cond[k], clGray, 1);
        ws.frame(PaneId::Image_a).DrawSegment(t, a.inf - 0.1, t, a.sup + 0.1, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_a).DrawDisk(t, tc.a_true[k], clGray, 1);
        ws.frame(PaneId::Image_psi).DrawSegment(t, psi.inf - 0.02, t, psi.sup + 0.02, clBlack, psSolid, 2);
        ws.frame(PaneId::Image_psi).DrawDisk(t, tc.psi_true[k], clGray, 1);
        ws.frame(PaneId::Image_deltas).DrawSegment(t, f.deltashat.inf - 0.02, t, f.deltashat.sup + 0.02,
                                                   clBlack, psSolid, 2);
        ws.frame(PaneId::Image_deltas).DrawDisk(t, tc.deltas[k], clGray, 1);
        ws.frame(PaneId::Image2).DrawBoxProj(f.F, clBlack, clBlack, bsSolid, 1, 2);
        ws.frame(PaneId::Image2).DrawDisk(tc.fr[k], tc.fs[k], clRed, 2);
        DrawArrow(ws.frame(PaneId::Image_wordhat), Center(m.X), Center(m.Y), Center(psi), Center(a),
                  clBlack, 1);
        DrawArrow(ws.frame(PaneId::Image_trueword), tc.x[k], tc.y[k], tc.psi_true[k], tc.a_true[k],
                  clBlack, 1);
        DrawSailboat(tc, ws.frame(PaneId::Image_trueword), tc.x[k], tc.y[k], tc.theta[k], tc.u1[k],
                     tc.deltas[k], tc.cond[k]);
        DrawSailboat(tc, ws.frame(PaneId::Image_wordhat), Center(m.X), Center(m.Y), Center(m.Theta),
                     Center(m.U1), Center(f.deltashat), Center(f.condhat));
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
