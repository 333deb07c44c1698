// tavrel-batch solve --svg and --boxes through the real executable: the vector copy of each
// saved pane against its bitmap and the paving file, the paving file against the table and
// the paver.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "canvas/Bitmap.h"
#include "solver/StepSolver.h"
#include "workspace/Workspace.h"
#include "testcase/Load.h"
#include "tests/drawing/SvgDocument.h"
#include "tests/testcase/ScratchDir.h"
#include "tests/tools/RunTool.h"

namespace fs = std::filesystem;

namespace {

struct SavedPane {
    PaneId id;
    const char* name;
};
const SavedPane kPanes[] = {
    {PaneId::Image_fs, "fs"},         {PaneId::Image_fr, "fr"},     {PaneId::Image_a, "a"},
    {PaneId::Image_psi, "psi"},       {PaneId::Image_cond, "cond"}, {PaneId::Image_deltas, "deltas"},
    {PaneId::Image_wordhat, "wordhat"}, {PaneId::Image_trueword, "trueword"}};

// A real written in the shortest form that reads back as itself; NaN otherwise.
double ShortestReal(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nan("");
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr) == s ? v : std::nan("");
}

struct PavingRow {
    int k, box;
    double a_inf, a_sup, psi_inf, psi_sup, v_inf, v_sup;
};

class SvgAndBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunTool(dir, kSimExe, {"--records", "12", "-o", "run.txt"}).status, 0);
        const RunResult r = RunTool(dir, kBatchExe, {"solve", "run.txt", "--svg", "--boxes", "boxes.csv", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(LoadTestcaseFile(ws.testcase, dir.Path("run.txt"), 1).ok);
        ws.SetPriors();
        ws.RebuildFrames(BoatWindow::Testcase1);

        const auto lines = Lines(ReadAll(dir.Path("boxes.csv")));
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines[0], "k,box,a_inf,a_sup,psi_inf,psi_sup,v_inf,v_sup");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const auto c = Cells(lines[i]);
            ASSERT_EQ(c.size(), 8u);
            PavingRow row{std::stoi(c[0]),      std::stoi(c[1]),      ShortestReal(c[2]), ShortestReal(c[3]),
                          ShortestReal(c[4]), ShortestReal(c[5]), ShortestReal(c[6]), ShortestReal(c[7])};
            for (const double v : {row.a_inf, row.a_sup, row.psi_inf, row.psi_sup, row.v_inf, row.v_sup})
                ASSERT_FALSE(std::isnan(v)) << "a real not in its shortest round-trip form";
            rows.push_back(row);
        }
        for (const auto& line : Lines(ReadAll(dir.Path("estimates.csv")))) table.push_back(Cells(line));
        ASSERT_EQ(table.size(), 12u);  // the header and steps 1 to 11
    }

    ScratchDir dir;
    Workspace ws;
    std::vector<PavingRow> rows;
    std::vector<std::vector<std::string>> table;
};

TEST_F(SvgAndBoxes, PavingFileHoldsEveryKeptBoxInThePaversOrder) {
    std::size_t next = 0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        const auto& t = table[i];
        const int k = std::stoi(t[0]);
        SCOPED_TRACE(k);
        const Paving p = Pave(ws.testcase.p1, PriorBox(DefaultPriors), MeasurementsAt(ws.testcase, k));
        ASSERT_EQ(std::stoul(t[3]), p.kept.size());
        interval a, psi, v;
        for (std::size_t j = 0; j < p.kept.size(); ++j, ++next) {
            ASSERT_LT(next, rows.size());
            const PavingRow& r = rows[next];
            const box& b = p.kept[j];
            EXPECT_EQ(r.k, k);
            EXPECT_EQ(r.box, static_cast<int>(j + 1));
            EXPECT_EQ(std::tie(r.a_inf, r.a_sup, r.psi_inf, r.psi_sup, r.v_inf, r.v_sup),
                      std::tie(b[1].inf, b[1].sup, b[2].inf, b[2].sup, b[3].inf, b[3].sup))
                << "box " << j + 1;
            a = Union(a, interval(r.a_inf, r.a_sup));
            psi = Union(psi, interval(r.psi_inf, r.psi_sup));
            v = Union(v, interval(r.v_inf, r.v_sup));
        }
        // The hull of a step's rows is the table's estimate, to the bit.
        if (!p.kept.empty()) {
            EXPECT_EQ(a.inf, ShortestReal(t[4]));
            EXPECT_EQ(a.sup, ShortestReal(t[5]));
            EXPECT_EQ(psi.inf, ShortestReal(t[6]));
            EXPECT_EQ(psi.sup, ShortestReal(t[7]));
            EXPECT_EQ(v.inf, ShortestReal(t[8]));
            EXPECT_EQ(v.sup, ShortestReal(t[9]));
        }
    }
    EXPECT_EQ(next, rows.size());
}

// Replayed through the frame of its pane, each SVG paints the very bitmap written beside it:
// the file holds every figure the pane shows, in world coordinates, colours and widths.
TEST_F(SvgAndBoxes, EachSavedPaneHasAnSvgThatRepaintsItsBitmap) {
    for (const SavedPane& p : kPanes) {
        SCOPED_TRACE(p.name);
        const std::string svg = dir.Path(std::string(p.name) + ".svg");
        ASSERT_TRUE(fs::exists(svg));
        const SvgDocument doc = ParseSvg(ReadAll(svg));
        ASSERT_TRUE(doc.ok) << doc.error;
        const Repere& frame = ws.frame(p.id);
        EXPECT_EQ(doc.elements[0].Own("width"), std::to_string(frame.image->ClientWidth()));
        EXPECT_EQ(doc.elements[0].Own("height"), std::to_string(frame.image->ClientHeight()));
        const auto m = frame.Mapping();
        ASSERT_TRUE(m);
        const std::vector<double> mapping = {static_cast<double>(m->sx), 0, 0, static_cast<double>(m->sy),
                                             static_cast<double>(m->ox), static_cast<double>(m->oy)};
        for (const SvgElement& e : doc.elements) {
            if (!e.transform.empty()) {
                ASSERT_EQ(MatrixOf(e.transform), mapping) << e.transform;
            }
        }
        EXPECT_GT(doc.AllFigures(), 0u);
        Replay(doc, frame);
        const auto bytes = BmpBytes(*frame.image);
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == ReadAll(dir.Path(std::string(p.name) + ".bmp")))
            << "the replayed SVG does not paint the bitmap";
    }
}

// The a and psi panes draw, for each kept box, a vertical segment at the step's time over
// the box's range widened by a margin, and one grey disk per step: their lines are those of
// the paving file, at most one for each distinct pixel footprint (none for those that later
// figures paint over).
TEST_F(SvgAndBoxes, TimeSeriesLinesAreTheKeptBoxesOfTheirStep) {
    struct Series {
        PaneId id;
        const char* name;
        double margin;
        double PavingRow::*inf;
        double PavingRow::*sup;
    };
    const Series kSeries[] = {
        {PaneId::Image_a,   "a",   0.1,  &PavingRow::a_inf,   &PavingRow::a_sup},
        {PaneId::Image_psi, "psi", 0.02, &PavingRow::psi_inf, &PavingRow::psi_sup},
    };
    std::map<int, double> time;
    for (std::size_t i = 1; i < table.size(); ++i) time[std::stoi(table[i][0])] = ShortestReal(table[i][1]);
    for (const Series& s : kSeries) {
        SCOPED_TRACE(s.name);
        const SvgDocument doc = ParseSvg(ReadAll(dir.Path(std::string(s.name) + ".svg")));
        ASSERT_TRUE(doc.ok) << doc.error;
        const auto m = ws.frame(s.id).Mapping();
        ASSERT_TRUE(m);
        // The segment ends of each kept box, and the pixels the frame puts them on.
        std::set<std::tuple<double, double, double>> ends;
        std::set<std::tuple<int, int, int>> footprints;
        for (const PavingRow& r : rows) {
            const double t = time.at(r.k), lo = r.*s.inf - s.margin, hi = r.*s.sup + s.margin;
            ends.insert({t, lo, hi});
            const int y1 = *TruncatePixel(static_cast<double>(m->sy) * lo + static_cast<double>(m->oy));
            const int y2 = *TruncatePixel(static_cast<double>(m->sy) * hi + static_cast<double>(m->oy));
            // A line to the pixel it starts on paints nothing and is not written.
            if (y1 != y2)
                footprints.insert({*TruncatePixel(static_cast<double>(m->sx) * t + static_cast<double>(m->ox)), y1, y2});
        }
        // Lines that later figures paint over are left out.
        EXPECT_LE(doc.Figures("line"), footprints.size());
        EXPECT_GT(doc.Figures("line"), footprints.size() / 4);
        EXPECT_EQ(doc.Figures("polyline"), 0u);
        EXPECT_EQ(doc.Figures("rect"), 0u);
        EXPECT_LE(doc.Disks(), time.size());
        for (const SvgElement& e : doc.elements) {
            if (e.name == "line") {
                EXPECT_EQ(e.World("x1"), e.World("x2"));
                EXPECT_TRUE(ends.count({e.World("x1"), e.World("y1"), e.World("y2")}))
                    << e.Own("data-x1") << " " << e.Own("data-y1") << " " << e.Own("data-y2");
                EXPECT_EQ(e.Paint("stroke"), "#000000");
                EXPECT_EQ(e.Paint("stroke-width"), "2");
                EXPECT_EQ(e.Own("vector-effect"), "");
            } else if (e.name == "ellipse" || e.name == "path") {
                EXPECT_EQ(e.Paint("fill"), "#808080");
            }
        }
    }
}

// An image read back from a file: rows of RGB bytes.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    int At(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Picture ReadPicture(const std::string& path) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.w, &p.h, &channels, 3);
    if (data == nullptr) return p;
    p.rgb.assign(data, data + static_cast<std::size_t>(p.w) * p.h * 3);
    stbi_image_free(data);
    return p;
}

// The pixels where a rendering is not the bitmap up to anti-aliasing. A smoothed edge
// mixes the colours on both sides of it, and a thin slanted line never reaches its full
// colour: so each rendered pixel must hold, channel by channel, a mix of the colours around
// it in the bitmap (its 3 x 3 neighbourhood, give or take a little), and every inked pixel
// of the bitmap must have ink, a quarter as strong at least, around it in the rendering. A
// stroke drawn too wide, a figure missing or misplaced by more than a pixel does not pass.
int DiffersBeyondAntialiasing(const Picture& rendered, const Picture& bitmap) {
    constexpr int Tolerance = 24;
    auto ink = [](const Picture& p, int x, int y) {
        return std::max({255 - p.At(x, y, 0), 255 - p.At(x, y, 1), 255 - p.At(x, y, 2)});
    };
    int bad = 0;
    for (int y = 0; y < bitmap.h; ++y)
        for (int x = 0; x < bitmap.w; ++x) {
            bool mixed = true;
            int inked = 0;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = std::clamp(x + dx, 0, bitmap.w - 1), ny = std::clamp(y + dy, 0, bitmap.h - 1);
                        lo = std::min(lo, bitmap.At(nx, ny, c));
                        hi = std::max(hi, bitmap.At(nx, ny, c));
                        if (c == 0) inked = std::max(inked, ink(rendered, nx, ny));
                    }
                const int v = rendered.At(x, y, c);
                mixed = mixed && lo - Tolerance <= v && v <= hi + Tolerance;
            }
            bad += !(mixed && 4 * inked >= ink(bitmap, x, y));
        }
    return bad;
}

// What document pipelines use to turn SVG into pixels knows no non-scaling strokes: each
// saved pane's SVG must still render, in it, as its bitmap up to anti-aliasing. The time
// series of a whole bundled run; the boats of one step, since hundreds of boats drawn
// over each other, thin lines crossing at every angle, blend under anti-aliasing into
// colours no neighbourhood of the bitmap holds.
TEST(SvgRendering, RsvgConvertDrawsEachSvgAsItsBitmap) {
    const std::string rsvg = "/usr/bin/rsvg-convert";
    if (!fs::exists(rsvg)) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    ScratchDir dir;
    const std::string run = std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt";
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", run, "--svg", "--quiet", "--out", "all"}).status, 0);
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", run, "--svg", "--quiet", "--out", "one", "--steps", "1:1"}).status, 0);
    for (const SavedPane& p : kPanes) {
        SCOPED_TRACE(p.name);
        const bool boat = p.id == PaneId::Image_wordhat || p.id == PaneId::Image_trueword;
        const std::string base = dir.Path(std::string(boat ? "one/" : "all/") + p.name);
        ASSERT_EQ(RunTool(dir, rsvg, {base + ".svg", "-o", base + "-rsvg.png"}).status, 0);
        const Picture rendered = ReadPicture(base + "-rsvg.png"), bitmap = ReadPicture(base + ".bmp");
        ASSERT_EQ(rendered.w, bitmap.w);
        ASSERT_EQ(rendered.h, bitmap.h);
        ASSERT_FALSE(bitmap.rgb.empty());
        EXPECT_EQ(DiffersBeyondAntialiasing(rendered, bitmap), 0);
    }
}

// Panes may be drawn on several threads: each one's figures still come in step order.
TEST_F(SvgAndBoxes, SvgsDoNotDependOnTheNumberOfThreads) {
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run.txt", "--svg", "--jobs", "1", "--out", "j1"}).status, 0);
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run.txt", "--svg", "--jobs", "8", "--out", "j8"}).status, 0);
    for (const SavedPane& p : kPanes) {
        const std::string name = std::string(p.name) + ".svg";
        EXPECT_TRUE(ReadAll(dir.Path("j1/" + name)) == ReadAll(dir.Path("j8/" + name))) << name;
    }
}

TEST_F(SvgAndBoxes, SvgGoesWithTheImagesAndThePavingFileDoesNot) {
    const RunResult r = RunTool(dir, kBatchExe, {"solve", "run.txt", "--svg", "--no-images", "--out", "no"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    ASSERT_EQ(RunTool(dir, kBatchExe, {"solve", "run.txt", "--no-images", "--boxes", "b.csv", "--out", "o"}).status, 0);
    EXPECT_EQ(ReadAll(dir.Path("b.csv")), ReadAll(dir.Path("boxes.csv")));  // named from the working folder
    EXPECT_FALSE(fs::exists(dir.Path("o/a.svg")));
}

}  // namespace
