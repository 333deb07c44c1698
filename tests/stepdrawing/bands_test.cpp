/*
 * Compares two ways of drawing the same steps: whole, with DrawStep on one pane after another, and
 * split, with a StepRecorder whose StepCalls go to several PaneBands or to ReplayObserved. Both
 * sides start from the same seeded random run and the same pane state, so a difference at the end
 * comes from the way of drawing. For each step Record has to come before the bands draw, and
 * PutBack comes after the last step, before the workspaces are compared. The comparison covers
 * pixels, pen and brush state and, through an observer that writes down what it hears, the order
 * and arguments of the calls.
 */
#include "stepdrawing/StepBands.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "testcase/Testcase.h"

namespace {

// A run of random records and random steps: kept boxes anywhere in the priors and beyond
// them (some far outside every pane), runs of boxes that differ only in v, repeated
// boxes, steps with no box, and estimated boats sometimes far from their pane.
struct RandomRun {
    // Holds one record more than there are steps: record 0 has no step, so steps[s] was prepared
    // with k = s + 1.
    Testcase tc;
    std::vector<StepFigures> steps;
};

// The seed and count settle the whole run, because every value comes from the one generator in
// sequence. Adding, removing or moving a draw changes everything drawn after it, so a failing seed
// then stands for another run.
RandomRun MakeRandomRun(unsigned seed, int count) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> U(0, 1);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * U(rng); };
    RandomRun run;
    Testcase& tc = run.tc;
    tc.p4 = in(50, 300), tc.p5 = in(50, 300), tc.p6 = in(0.5, 2), tc.p7 = in(0, 2), tc.p8 = in(1, 4);
    for (int k = 0; k <= count; ++k) {
        // The braces evaluate their draws from left to right, so the order of these entries is
        // also the order of the random sequence.
        const double rec[20] = {0.2 * k,        in(-0.5, 0.5), in(0, 1.5),     in(-1.5, 1.5), in(-1.2, 1.2),
                                in(-90, 50),    in(-40, 100),  in(-4, 4),      in(0, 3),      in(-3, 3),
                                in(-3, 3),      in(-1, 1),     0,              in(-1, 1),     in(-1, 1),
                                0,              in(-900, 900), in(-9000, 9000), in(0, 15),    in(0, 6.28)};
        AppendRecord(tc, rec);
    }
    // The loop above includes both ends, so count = 40 gives 41 records, the last of them at time
    // 0.2 * 40 = 8, which is tmax.
    tc.kmax = count + 1;
    tc.tmax = 0.2 * count;
    // Each side of the centre gets its own width, so the interval is rarely symmetric and is at
    // most 2 * half wide. Only the centre is kept within lo and hi: around(0, 15, 1.5) can reach
    // down to -1.5 or up to 16.5.
    auto around = [&](double lo, double hi, double half) {
        const double c = in(lo, hi);
        return interval(c - half * U(rng), c + half * U(rng));
    };
    for (int k = 1; k <= count; ++k) {
        Measurements m;
        m.X = around(-90, 50, 1);
        m.Y = around(-40, 100, 1);
        // Replaces X after its draws were made, so the far steps (k = 3, 10, 17 and so on) use up
        // as many random numbers for X as the others.
        if (k % 7 == 3) m.X = interval(1e7, 1e7 + 1);  // a boat far off its pane
        m.Theta = around(-4, 4, 0.01);
        m.U1 = around(-0.5, 0.5, 0.02);
        m.U2 = around(0, 1.5, 0.02);
        std::vector<box> kept;
        // Every fifth step has no box. Otherwise the cast drops the fraction, which gives 1 to 59
        // boxes.
        const int n = k % 5 == 0 ? 0 : static_cast<int>(in(1, 60));
        for (int i = 0; i < n; ++i) {
            box b(3);
            // One draw picks the kind of box: below 0.3 the last box with another v, from 0.3 to
            // 0.4 a copy of an earlier one, above that a new box. The first box has nothing to
            // copy, so it is new whatever r is, and far out in b[1] whenever r is below 0.45;
            // later boxes are far out only from 0.4 to 0.45.
            const double r = U(rng);
            if (!kept.empty() && r < 0.3) {
                b = kept.back();
                b[3] = around(0, 40, 2);  // another v
            } else if (!kept.empty() && r < 0.4) {
                // Truncation turns the draw into an index: with 4 boxes kept it gives 0 to 3.
                b = kept[static_cast<std::size_t>(in(0, static_cast<double>(kept.size())))];
            } else {
                b[1] = r < 0.45 ? interval(1e5, 2e5) : around(0, 15, 1.5);
                b[2] = around(-1, 7.3, 0.4);
                b[3] = around(0, 40, 3);
            }
            kept.push_back(b);
        }
        run.steps.push_back(PrepareStepFigures(tc, k, m, kept));
    }
    return run;
}

// Both sides of a comparison are set up through here, so they start from equal priors and frames.
void Load(Workspace& ws, const Testcase& tc) {
    ws.testcase = tc;
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
}

// Panes whose pen or brush is not the usual one when the bands start: Image2's next clear
// only outlines it, Image1's boxes take a wider pen.
void Unusual(Workspace& ws) {
    ws.pane(PaneId::Image1).Pen.Width = 3;
    ws.pane(PaneId::Image2).Brush.Style = bsClear;
}

// Pen, brush and pen position are compared as well as pixels, since they carry over into whatever
// is drawn next. A band drawing that gave the right picture but left another pen behind would fail
// here.
void ExpectSamePanes(const Workspace& got, const Workspace& want) {
    for (int i = 0; i < PaneCount; ++i) {
        const auto id = static_cast<PaneId>(i);
        SCOPED_TRACE(PaneName(id));
        const Pane& g = got.pane(id);
        const Pane& w = want.pane(id);
        EXPECT_EQ(g.HasPicture(), w.HasPicture());
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
        EXPECT_TRUE(g.Pixels() == w.Pixels());
        EXPECT_EQ(g.Pen.Color, w.Pen.Color);
        EXPECT_EQ(g.Pen.Width, w.Pen.Width);
        EXPECT_EQ(g.Pen.Style, w.Pen.Style);
        EXPECT_EQ(g.Brush.Color, w.Brush.Color);
        EXPECT_EQ(g.Brush.Style, w.Brush.Style);
        EXPECT_EQ(g.PenPos().X, w.PenPos().X);
        EXPECT_EQ(g.PenPos().Y, w.PenPos().Y);
    }
}

// Every step drawn whole, one pane after the other, as one thread does it.
void DrawWhole(Workspace& ws, const std::vector<StepFigures>& steps, std::size_t from) {
    for (std::size_t s = from; s < steps.size(); ++s)
        for (int i = 0; i < PaneCount; ++i)
            DrawStep(ws.testcase, ws.frame(static_cast<PaneId>(i)), static_cast<PaneId>(i), steps[s]);
}

// Draws the steps from index from on, with each pane of the set split into count bands. The bands
// take turns on one thread here, so a failure does not depend on scheduling.
void DrawInBands(Workspace& ws, const std::vector<StepFigures>& steps, std::size_t from, int count,
                 const PaneSet& panes) {
    StepRecorder recorder(ws, panes);
    std::vector<PaneBands> bands;
    // The bands are made before any step is recorded, so they start from the panes as the caller
    // left them.
    for (int b = 0; b < count; ++b) bands.emplace_back(ws, panes, b, count);
    StepCalls calls;
    for (std::size_t s = from; s < steps.size(); ++s) {
        // The same StepCalls serves every step, so all bands must have drawn step s before step s
        // + 1 is recorded into it.
        recorder.Record(steps[s], calls);
        for (PaneBands& b : bands) b.Draw(calls, steps[s]);
    }
    // The bands' results reach the workspace here, so a caller may compare its panes only after
    // this loop.
    for (const PaneBands& b : bands) b.PutBack(ws);
}

TEST(PaneBands, RandomStepsGiveThePixelsOfOneThreadForEveryBandCount) {
    for (const unsigned seed : {1u, 2u}) {
        const RandomRun run = MakeRandomRun(seed, 40);
        for (const bool unusual : {false, true}) {
            // The first steps drawn whole: bands start from what the panes hold.
            const std::vector<StepFigures> before(run.steps.begin(), run.steps.begin() + 3);
            // One whole drawing serves as the reference for all 16 band counts, while got is built
            // afresh for each count. Unusual has to be applied at the same point on both sides,
            // after the first three steps, or the remaining 37 would start from different pens.
            Workspace want;
            Load(want, run.tc);
            DrawWhole(want, before, 0);
            if (unusual) Unusual(want);
            DrawWhole(want, run.steps, 3);
            for (int count = 1; count <= 16; ++count) {
                SCOPED_TRACE("seed " + std::to_string(seed) + (unusual ? ", unusual pens, " : ", ") +
                             std::to_string(count) + " bands");
                Workspace got;
                Load(got, run.tc);
                DrawWhole(got, before, 0);
                if (unusual) Unusual(got);
                DrawInBands(got, run.steps, 3, count, PaneSet().set());
                ExpectSamePanes(got, want);
            }
        }
    }
}

// What a frame's observer hears, in order, with the pane's pen and brush at each call.
class Transcript : public FrameObserver {
public:
    // One line for each call, so comparing two of these strings checks the kind, order, arguments
    // and pen state of all calls at once.
    std::string text;
    void Clear(const Repere& f) override { Put(f, "C"); }
    void Box(const Repere& f, const interval& x, const interval& y, TColor fill, TColor pen, TBrushStyle s) override {
        // The empty flags are written beside the bounds, so an empty interval is told from a
        // non-empty one with the same bounds.
        Put(f, "B", {x.inf, x.sup, y.inf, y.sup}, {fill, pen, static_cast<unsigned>(s), x.empty, y.empty});
    }
    void Disk(const Repere& f, double x, double y, TColor c, double r) override { Put(f, "D", {x, y, r}, {c}); }
    void Segment(const Repere& f, double x1, double y1, double x2, double y2, TColor c, TPenStyle s, int w) override {
        Put(f, "S", {x1, y1, x2, y2}, {c, static_cast<unsigned>(s), static_cast<unsigned>(w)});
    }

private:
    void Put(const Repere& f, const char* kind, std::initializer_list<double> values = {},
             std::initializer_list<unsigned> codes = {}) {
        text += kind;
        char buf[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so different values give different text. It adds no terminating zero, hence the
        // string built from the returned end pointer; the longest such text has 24 characters and
        // fits the buffer.
        for (const double v : values) text += ' ' + std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        for (const unsigned c : codes) text += ' ' + std::to_string(c);
        // Reads the pane through the frame at the moment of the call, so the frame's image must
        // point to a live pane whenever an observer is attached.
        const Pane& p = *f.image;
        for (const unsigned c : {p.Pen.Color, static_cast<unsigned>(p.Pen.Style), static_cast<unsigned>(p.Pen.Width),
                                 p.Brush.Color, static_cast<unsigned>(p.Brush.Style)})
            text += ' ' + std::to_string(c);
        text += '\n';
    }
};

// The observer calls a recorder keeps, handed on by another thread's frame on a pane of no
// rows, are those the figures make drawn whole, with the pane's pen and brush as they
// would be; a pane that starts a step with an unusual pen is drawn afresh instead.
TEST(StepRecorder, ReplayedObserverCallsAreThoseOfTheFiguresDrawnWhole) {
    const RandomRun run = MakeRandomRun(4, 40);
    for (const bool unusual : {false, true}) {
        SCOPED_TRACE(unusual ? "unusual pens" : "usual pens");
        Workspace want;
        Load(want, run.tc);
        DrawWhole(want, run.steps, 0);  // a first pass, so the panes hold colours from before
        if (unusual) Unusual(want);
        // The copy is taken after the first pass and the pen changes, so both sides start with the
        // same state, and before the observers are attached, so nothing drawn through got's frames
        // is written into heard_whole.
        Workspace got = want;
        std::array<Transcript, PaneCount> heard_whole, heard_replayed;
        for (int i = 0; i < PaneCount; ++i) want.frame(static_cast<PaneId>(i)).observer = &heard_whole[static_cast<std::size_t>(i)];
        DrawWhole(want, run.steps, 0);

        StepRecorder recorder(got, PaneSet().set(), PaneSet().set());
        std::vector<Pane> panes;
        // The frames below keep pointers to elements of this vector. Without the reserve, a later
        // push_back could move the elements and leave those pointers dangling.
        panes.reserve(PaneCount);
        std::array<Repere, PaneCount> frames;
        for (int i = 0; i < PaneCount; ++i) {
            const auto u = static_cast<std::size_t>(i);
            // A band without rows has no pixels to compare, but its pen and brush still change
            // from call to call, and the transcript records them.
            panes.push_back(got.pane(static_cast<PaneId>(i)).Band(0, 0));
            frames[u] = got.frame(static_cast<PaneId>(i));
            frames[u].image = &panes.back();
            frames[u].observer = &heard_replayed[u];
        }
        StepCalls calls;
        for (const StepFigures& f : run.steps) {
            recorder.Record(f, calls);
            for (int i = 0; i < PaneCount; ++i) {
                const auto u = static_cast<std::size_t>(i);
                // When ReplayObserved returns false the step is drawn whole through the same
                // frame. Its calls then land in the same transcript, in their place between the
                // steps before and after.
                if (!ReplayObserved(calls.panes[u], frames[u])) DrawStep(got.testcase, frames[u], static_cast<PaneId>(i), f);
            }
        }
        for (int i = 0; i < PaneCount; ++i) {
            SCOPED_TRACE(PaneName(static_cast<PaneId>(i)));
            const auto u = static_cast<std::size_t>(i);
            // Two empty transcripts would be equal too, so this makes sure that the comparison has
            // something to compare.
            EXPECT_FALSE(heard_whole[u].text.empty());
            EXPECT_TRUE(heard_replayed[u].text == heard_whole[u].text);
            EXPECT_EQ(panes[u].Pen.Color, want.pane(static_cast<PaneId>(i)).Pen.Color);
            EXPECT_EQ(panes[u].Pen.Width, want.pane(static_cast<PaneId>(i)).Pen.Width);
            EXPECT_EQ(panes[u].Brush.Style, want.pane(static_cast<PaneId>(i)).Brush.Style);
        }
    }
}

TEST(PaneBands, PanesLeftOutOfTheSetAreNotTouched) {
    const RandomRun run = MakeRandomRun(3, 12);
    PaneSet panes;
    panes.set(static_cast<std::size_t>(PaneId::Image_wordhat));
    panes.set(static_cast<std::size_t>(PaneId::Image_fs));
    Workspace got;
    Load(got, run.tc);
    DrawInBands(got, run.steps, 0, 5, panes);
    Workspace want;
    Load(want, run.tc);
    for (const StepFigures& f : run.steps)
        for (const PaneId id : {PaneId::Image_wordhat, PaneId::Image_fs}) DrawStep(want.testcase, want.frame(id), id, f);
    // The panes outside the set are compared as well, and since want never draws on them, a
    // changed pen or pixel in got shows up here.
    ExpectSamePanes(got, want);
    // Equality alone would also hold if both sides had a picture in Image1; this checks that there
    // is none.
    EXPECT_FALSE(got.pane(PaneId::Image1).HasPicture());
}

}  // namespace
