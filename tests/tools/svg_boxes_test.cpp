// tavrel-batch solve --svg and --boxes through the real executable: the vector copy of each
// saved pane against its bitmap and the paving file, the paving file against the table and
// the paver.

#include <gtest/gtest.h>
#include <sys/wait.h>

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

#include "canvas/Bitmap.h"
#include "estimation/Main.h"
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
        const Paving p = Pave(ws.testcase.p1, PriorBox(0, 15, 0, 6.28), MeasurementsAt(ws.testcase, k));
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
// the paving file, one for each distinct pixel footprint.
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
            footprints.insert({*TruncatePixel(static_cast<double>(m->sx) * t + static_cast<double>(m->ox)),
                               *TruncatePixel(static_cast<double>(m->sy) * lo + static_cast<double>(m->oy)),
                               *TruncatePixel(static_cast<double>(m->sy) * hi + static_cast<double>(m->oy))});
        }
        EXPECT_EQ(doc.Figures("line"), footprints.size());
        EXPECT_EQ(doc.Figures("polyline"), 0u);
        EXPECT_EQ(doc.Figures("rect"), 0u);
        EXPECT_EQ(doc.Figures("ellipse"), time.size());
        for (const SvgElement& e : doc.elements) {
            if (e.name == "line") {
                EXPECT_EQ(e.Number("x1"), e.Number("x2"));
                EXPECT_TRUE(ends.count({e.Number("x1"), e.Number("y1"), e.Number("y2")}))
                    << e.Own("x1") << " " << e.Own("y1") << " " << e.Own("y2");
                EXPECT_EQ(e.Paint("stroke"), "#000000");
                EXPECT_EQ(e.Paint("stroke-width"), "2");
            } else if (e.name == "ellipse") {
                EXPECT_EQ(e.Paint("fill"), "#808080");
            }
        }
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
