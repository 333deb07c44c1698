#include "sweep/Sweep.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testcase/Load.h"

namespace {

struct Bundled {
    const char* file;
    int layout;
    BoatWindow window;
};
const Bundled kBundled[] = {
    {"data_testcase1.txt", 1, BoatWindow::Testcase1},
    {"data_testcase2.txt", 2, BoatWindow::Testcase2},
};

void Load(Workspace& ws, const Bundled& b) {
    ASSERT_TRUE(LoadTestcaseFile(ws.testcase, std::string(TAVREL_SOURCE_DIR) + "/data/" + b.file, b.layout).ok);
    ws.SetPriors();
    ws.RebuildFrames(b.window);
}

// A double as the shortest text that reads back as it: equal texts, equal values.
std::string Exact(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// What a frame's observer hears, as text, in order.
class Transcript : public FrameObserver {
public:
    std::string text;
    void Clear(const Repere&) override { text += "C\n"; }
    void Box(const Repere&, const interval& x, const interval& y, TColor f, TColor p, TBrushStyle s) override {
        text += "B " + Exact(x.inf) + ' ' + Exact(x.sup) + ' ' + Exact(y.inf) + ' ' + Exact(y.sup) + ' ' +
                std::to_string(f) + ' ' + std::to_string(p) + ' ' + std::to_string(s) + '\n';
    }
    void Disk(const Repere& frame, double x, double y, TColor c, double r) override {
        text += "D " + Exact(x) + ' ' + Exact(y) + ' ' + std::to_string(c) + ' ' + Exact(r) + Pen(frame) + '\n';
    }
    void Segment(const Repere&, double x1, double y1, double x2, double y2, TColor c, TPenStyle s, int w) override {
        text += "S " + Exact(x1) + ' ' + Exact(y1) + ' ' + Exact(x2) + ' ' + Exact(y2) + ' ' + std::to_string(c) +
                ' ' + std::to_string(s) + ' ' + std::to_string(w) + '\n';
    }

private:
    // What a disk's outline depends on: the pen and brush the pane holds.
    static std::string Pen(const Repere& frame) {
        if (frame.image == nullptr) return "";
        return ' ' + std::to_string(frame.image->Pen.Style) + ' ' + std::to_string(frame.image->Pen.Width) + ' ' +
               std::to_string(frame.image->Brush.Style);
    }
};

struct Result {
    std::vector<std::string> estimates;  // one line a step, in the order handed on
    std::string heard;                   // what the observer of Image_fs heard
    std::string heard_boats;             // and that of Image_wordhat
    std::int32_t k = 0;
};

// Sweeps a bundled run into ws (whose panes are left as the sweep leaves them).
Result SweepRun(Workspace& ws, const Bundled& b, int jobs, int bands,
                const std::function<void(Workspace&)>& before = nullptr) {
    Load(ws, b);
    if (before) before(ws);
    Transcript transcript;
    ws.frame(PaneId::Image_fs).observer = &transcript;
    Transcript boats;
    ws.frame(PaneId::Image_wordhat).observer = &boats;
    SweepOptions o;
    o.first = 1;
    o.last = ws.testcase.kmax - 1;
    o.jobs = jobs;
    o.bands = bands;
    Result r;
    Sweep(ws, o, [&](const StepEstimate& e, const Paving& p) {
        r.estimates.push_back(std::to_string(e.k) + ' ' + std::to_string(e.n_bissect) + ' ' +
                              std::to_string(e.n_boxes) + ' ' + std::to_string(p.kept.size()) + ' ' +
                              std::to_string(e.a.inf) + ' ' + std::to_string(e.psi.sup) + ' ' + std::to_string(e.covered));
    });
    ws.frame(PaneId::Image_fs).observer = nullptr;
    ws.frame(PaneId::Image_wordhat).observer = nullptr;
    r.heard = std::move(transcript.text);
    r.heard_boats = std::move(boats.text);
    r.k = ws.k;
    return r;
}

void ExpectSamePanes(const Workspace& got, const Workspace& want) {
    for (int i = 0; i < PaneCount; ++i) {
        const auto id = static_cast<PaneId>(i);
        EXPECT_EQ(got.pane(id).HasPicture(), want.pane(id).HasPicture()) << PaneName(id);
        EXPECT_TRUE(got.pane(id).Pixels() == want.pane(id).Pixels()) << PaneName(id);
    }
}

// Both bundled runs, drawn by the one thread of --jobs 1 and by several threads in 1 to
// 16 bands: the same pixels, the same steps handed on in order, the same figures heard.
TEST(Sweep, BandsGiveThePixelsOfOneThreadOnTheBundledRuns) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Workspace one;
        const Result want = SweepRun(one, b, 1, 0);
        ASSERT_EQ(want.estimates.size(), static_cast<std::size_t>(one.testcase.kmax - 1));
        for (int bands = 1; bands <= 16; ++bands) {
            SCOPED_TRACE(std::to_string(bands) + " bands");
            Workspace many;
            const Result got = SweepRun(many, b, 6, bands);
            ExpectSamePanes(many, one);
            EXPECT_EQ(got.estimates, want.estimates);
            EXPECT_EQ(got.heard, want.heard);
            EXPECT_TRUE(got.heard_boats == want.heard_boats);
            EXPECT_EQ(got.k, want.k);
        }
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        Workspace all;
        SweepRun(all, b, cores, 0);
        ExpectSamePanes(all, one);
    }
}

// Panes that start with a pen the recorded calls do not assume: the first step is drawn
// afresh from its figures, which the drawing threads work out again from the kept boxes.
TEST(Sweep, StepsDrawnAfreshGiveThePixelsOfOneThread) {
    const auto wide_pens = [](Workspace& ws) {
        for (int i = 0; i < PaneCount; ++i) {
            Pane& p = ws.pane(static_cast<PaneId>(i));
            p.Pen.Width = 3;
            p.Pen.Style = psDot;
        }
    };
    const Bundled& b = kBundled[0];
    Workspace one;
    const Result want = SweepRun(one, b, 1, 0, wide_pens);
    Workspace many;
    const Result got = SweepRun(many, b, 4, 3, wide_pens);
    ExpectSamePanes(many, one);
    EXPECT_EQ(got.heard, want.heard);
    EXPECT_TRUE(got.heard_boats == want.heard_boats);
}

TEST(Sweep, DrawsOnlyThePanesAsked) {
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        Workspace ws;
        Load(ws, kBundled[0]);
        SweepOptions o;
        o.first = 1;
        o.last = 20;
        o.jobs = jobs;
        o.panes.reset();
        o.panes.set(static_cast<std::size_t>(PaneId::Image_wordhat));
        Sweep(ws, o, [](const StepEstimate&, const Paving&) {});
        for (int i = 0; i < PaneCount; ++i)
            EXPECT_EQ(ws.pane(static_cast<PaneId>(i)).HasPicture(), static_cast<PaneId>(i) == PaneId::Image_wordhat)
                << PaneName(static_cast<PaneId>(i));
    }
}

// A failure while handing a step on stops the sweep, every thread with it, and comes out
// of Sweep; the steps after it are not handed on.
TEST(Sweep, AnExceptionFromDoneStopsTheSweep) {
    for (const int jobs : {1, 2, 8}) {
        for (const bool draw : {false, true}) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs" + (draw ? ", drawing" : ""));
            Workspace ws;
            Load(ws, kBundled[1]);
            SweepOptions o;
            o.first = 1;
            o.last = ws.testcase.kmax - 1;
            o.jobs = jobs;
            o.draw = draw;
            std::int32_t last = 0;
            EXPECT_THROW(Sweep(ws, o,
                               [&](const StepEstimate& e, const Paving&) {
                                   last = e.k;
                                   if (e.k == 7) throw std::runtime_error("stop");
                               }),
                         std::runtime_error);
            EXPECT_EQ(last, 7);
        }
    }
}

}  // namespace
