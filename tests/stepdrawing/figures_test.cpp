#include "stepdrawing/StepFigures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drawing/Figures.h"
#include "interval/functions.h"
#include "testcase/Testcase.h"
#include "workspace/Workspace.h"

namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void ExpectSameBits(const interval& got, const interval& want, const char* what) {
    EXPECT_EQ(got.empty, want.empty) << what;
    EXPECT_EQ(Bits(got.inf), Bits(want.inf)) << what << " inf " << got.inf << " want " << want.inf;
    EXPECT_EQ(Bits(got.sup), Bits(want.sup)) << what << " sup " << got.sup << " want " << want.sup;
}

void ExpectSameBits(double got, double want, const char* what) {
    EXPECT_EQ(Bits(got), Bits(want)) << what << " " << got << " want " << want;
}

// A box's figures from the formulas, worked out afresh whatever came before.
struct Expected {
    interval W1, W2, condhat, deltashat, frhat, fshat;
};

Expected FromTheFormulas(const Testcase& tc, const Measurements& m, const box& b) {
    const interval& a = b[1];
    const interval& psi = b[2];
    const interval& v = b[3];
    Expected e;
    e.W1 = a * Cos(psi);
    e.W2 = a * Sin(psi);
    e.condhat = Cos(m.Theta - psi) + Cos(m.U2);
    e.deltashat = SignSelect(e.condhat, interval(Pi) + psi - m.Theta, Sign(Sin(m.Theta - psi)) * m.U2);
    e.frhat = (tc.p5 * v) * Sin(m.U1);
    e.fshat = (tc.p4 * a) * Sin((m.Theta + e.deltashat) - psi);
    return e;
}

// Kept boxes as pavings leave them: runs that differ only in v, runs that differ only in a,
// a psi met again further on, psi sharing one bound with the box before, and headings
// that put condhat below, above and across 0.
std::vector<box> RandomKept(std::mt19937_64& rng, int n) {
    std::uniform_real_distribution<double> U(0, 1);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * U(rng); };
    std::vector<box> kept;
    for (int i = 0; i < n; ++i) {
        box b(3);
        const double r = U(rng);
        if (!kept.empty() && r < 0.25) {
            b = kept.back();
            b[3] = interval(in(0, 5), in(5, 10));  // another v
        } else if (!kept.empty() && r < 0.5) {
            b = kept.back();
            b[1] = interval(in(0, 7), in(7, 15));  // another a
        } else if (!kept.empty() && r < 0.6) {
            b = kept[static_cast<std::size_t>(in(0, static_cast<double>(kept.size())))];
            b[1] = interval(in(0, 7), in(7, 15));
        } else if (!kept.empty() && r < 0.7) {
            b = kept.back();
            b[2] = interval(b[2].inf, b[2].sup + in(0.001, 0.1));  // the same psi.inf
            b[1] = interval(in(0, 7), in(7, 15));
        } else {
            const double c = in(-1, 7.3);
            b[1] = interval(in(0, 7), in(7, 15));
            b[2] = interval(c - in(0, 0.3), c + in(0, 0.3));
            b[3] = interval(in(0, 5), in(5, 10));
        }
        kept.push_back(b);
    }
    return kept;
}

TEST(PrepareStepFigures, GivesEveryBoxAndBoatTheFormulasValuesBitForBit) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> U(0, 1);
    Testcase tc;
    tc.p4 = 120, tc.p5 = 80, tc.p6 = 1.3, tc.p7 = 0.1, tc.p8 = 1.0 / 3;
    const double rec[20] = {0.4, 0.1, 1, 0.5, 0.2, -20, 30, 1, 2, 0.1, 0.2, 0.3, 0, 0.1, 0.2, 0, 50, -200, 8, 2};
    AppendRecord(tc, rec);
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Measurements m;
        m.X = interval(-20 - U(rng), -20 + U(rng));
        m.Y = interval(30 - U(rng), 30 + U(rng));
        const double theta = -4 + 8 * U(rng), u2 = 0.2 + 1.2 * U(rng);
        m.Theta = interval(theta, theta + 0.01 * U(rng));
        m.U1 = interval(-0.3, -0.3 + 0.02 * U(rng));
        m.U2 = interval(u2, u2 + 0.02 * U(rng));
        const std::vector<box> kept = RandomKept(rng, 1 + step * 4);
        for (const bool wind : {true, false}) {
            const StepFigures s = PrepareStepFigures(tc, 0, m, kept, wind);
            ASSERT_EQ(s.boxes.size(), kept.size());
            std::vector<HatFigure> hats;
            for (std::size_t i = 0; i < kept.size(); ++i) {
                SCOPED_TRACE("box " + std::to_string(i));
                const Expected e = FromTheFormulas(tc, m, kept[i]);
                const BoxFigures& f = s.boxes[i];
                ExpectSameBits(f.a, kept[i][1], "a");
                ExpectSameBits(f.psi, kept[i][2], "psi");
                if (wind) {
                    ExpectSameBits(f.wx, e.W1, "wx");
                    ExpectSameBits(f.wy, e.W2, "wy");
                } else {
                    EXPECT_TRUE(f.wx.empty && f.wy.empty);
                }
                ExpectSameBits(f.condhat, e.condhat, "condhat");
                ExpectSameBits(f.deltashat, e.deltashat, "deltashat");
                ExpectSameBits(f.frhat, e.frhat, "frhat");
                ExpectSameBits(f.fshat, e.fshat, "fshat");
                const HatFigure hat{Center(m.X),     Center(m.Y),    Center(kept[i][2]),  Center(kept[i][1]),
                                    Center(m.Theta), Center(m.U1), Center(e.deltashat), Center(e.condhat)};
                if (hats.empty() || !(hats.back() == hat)) hats.push_back(hat);
            }
            ASSERT_EQ(s.hats, hats);
            ASSERT_EQ(s.hat_points.size(), hats.size());
            for (std::size_t i = 0; i < hats.size(); ++i) {
                SCOPED_TRACE("boat " + std::to_string(i));
                const HatFigure& h = hats[i];
                const HatPoints& p = s.hat_points[i];
                double ax[5], ay[5], sx[2], sy[2];
                TColor colour = clBlack;
                ArrowPoints(h.x, h.y, h.psi, h.a, ax, ay);
                for (int j = 0; j < 5; ++j) {
                    ExpectSameBits(p.arrow_x[j], ax[j], "arrow x");
                    ExpectSameBits(p.arrow_y[j], ay[j], "arrow y");
                }
                const bool sail = SailPoints(tc, h.x, h.y, h.theta, h.deltas, h.cond, sx, sy, colour);
                ASSERT_EQ(p.sail, sail);
                EXPECT_EQ(p.sail_colour, colour);
                for (int j = 0; sail && j < 2; ++j) {
                    ExpectSameBits(p.sail_x[j], sx[j], "sail x");
                    ExpectSameBits(p.sail_y[j], sy[j], "sail y");
                }
            }
            if (HasFailure()) return;
        }
    }
}

struct Heard : FrameObserver {
    std::vector<interval> segments;  // the rows asked for, y1 to y2
    void Segment(const Repere&, double, double y1, double, double y2, TColor, TPenStyle, int) override {
        segments.push_back(interval(y1, y2));
    }
};

Workspace ColumnWorkspace() {
    Workspace ws;
    const double rec[20] = {1, 0.1, 1, 0.5, 0.2, -20, 30, 1, 2, 0.1, 0.2, 0.3, 0, 0.1, 0.2, 0, 50, -200, 8, 2};
    for (int k = 0; k < 3; ++k) AppendRecord(ws.testcase, rec);
    ws.testcase.kmax = 3;
    ws.testcase.tmax = 2;
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
    return ws;
}

// Boxes with the given a, each with a v of its own.
StepFigures StepWithA(const Testcase& tc, const std::vector<interval>& as) {
    Measurements m;
    m.X = m.Y = m.Theta = m.U1 = m.U2 = interval(0.5, 0.6);
    std::vector<box> kept;
    for (const interval& a : as) {
        box b(3);
        b[1] = a;
        b[2] = interval(1, 2);
        b[3] = interval(static_cast<double>(kept.size()), static_cast<double>(kept.size()) + 1);
        kept.push_back(b);
    }
    return PrepareStepFigures(tc, 1, m, kept);
}

// A column skips a segment whose pixel ends it has drawn in the step, and only such a one:
// one that maps to no pixel (beyond the far-point guard) is asked for every time, even
// right after itself. A start beyond the int range saturates, and makes a key all the same.
// What earlier steps drew on the thread (the same step, or one with more boxes than the
// thread keeps room for) counts for nothing.
TEST(DrawStepOnPane, AColumnSkipsOnlySegmentsWhosePixelsItHasDrawnInTheStep) {
    const Workspace ws = ColumnWorkspace();
    const interval near(4, 5), far(1e6, 1e6 + 1), other(7, 8), wide(-1e12, 5), wider(-2e12, 5);
    const StepFigures s = StepWithA(ws.testcase, {near, near, far, far, far, other, near, wide, far, other, wider, wide});
    std::vector<interval> many;
    for (int i = 0; i < 20000; ++i) many.push_back(interval(0.0007 * i, 0.0007 * i + 0.5));
    const StepFigures large = StepWithA(ws.testcase, many);
    std::vector<interval> want;
    for (const interval& a : {near, far, far, far, other, wide, far}) want.push_back(interval(a.inf - 0.1, a.sup + 0.1));
    struct Before {
        const char* name;
        std::vector<const StepFigures*> steps;
    };
    for (const Before& before : {Before{"alone", {}}, Before{"after itself", {&s, &s}},
                                 Before{"after a large step", {&large}}, Before{"after both", {&s, &large, &s}}}) {
        SCOPED_TRACE(before.name);
        Repere frame = ws.frame(PaneId::Image_a);
        for (const StepFigures* b : before.steps) DrawStepOnPane(ws.testcase, frame, PaneId::Image_a, *b);
        Heard heard;
        frame.observer = &heard;
        DrawStepOnPane(ws.testcase, frame, PaneId::Image_a, s);
        EXPECT_EQ(heard.segments, want);
    }
}

// The estimated boats' pane skips boats that a later one paints over and draws the rest
// through the pixels their keys were made of (or, with a point far off, places them
// again): the picture is that of every boat drawn whole, in order. Boats here repeat near
// and far, apart and side by side, and differ by less than a pixel.
TEST(DrawStepOnPane, TheEstimatedBoatsPaneIsEveryBoatDrawnWhole) {
    const interval near(4, 5), close(4, 5.0000001), far(1e6, 1e6 + 1), other(7, 8), huge(1e300, std::numeric_limits<double>::infinity());
    const std::vector<std::vector<interval>> steps = {
        {near},
        {near, other, near, close, other},
        {near, far, near, far, other, huge, close},
        {far, near, huge, other, far},
        {other, near, close},
        {huge, other, far, near, close, near},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        Workspace got = ColumnWorkspace(), want = ColumnWorkspace();
        const StepFigures s = StepWithA(got.testcase, steps[k]);
        ASSERT_FALSE(s.hats.empty());
        DrawStepOnPane(got, PaneId::Image_wordhat, s);
        const Repere& frame = want.frame(PaneId::Image_wordhat);
        for (const HatFigure& h : s.hats) {
            DrawArrow(frame, h.x, h.y, h.psi, h.a, clBlack, 1);
            DrawSailboat(want.testcase, frame, h.x, h.y, h.theta, h.u1, h.deltas, h.cond);
        }
        EXPECT_TRUE(got.pane(PaneId::Image_wordhat).Pixels() == want.pane(PaneId::Image_wordhat).Pixels());
    }
}

}  // namespace
