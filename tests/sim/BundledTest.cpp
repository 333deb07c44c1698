// The two bundled test cases: runs that the window can show and the estimator can find
// the wind in. Their truth is remade from the README's command without noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "testcase/Fields.h"
#include "testcase/Load.h"
#include "tests/sim/SimRun.h"
#include "tests/testcase/ScratchDir.h"

namespace {

using simtest::Record;

constexpr double Pi = std::numbers::pi;
constexpr double TurningRate = 0.2;  // |dtheta| from which a step counts as a turn

struct Bundled {
    const char* file;
    int layout;
    double xlo, xhi, ylo, yhi;  // the world window of the boat panes
    bool constant_wind;
};
const Bundled kBundled[] = {
    {"data/data_testcase1.txt", 1, -80, 40, -30, 90, true},
    {"data/data_testcase2.txt", 2, -120, 30, -80, 70, false},
};

std::vector<Record> LoadBundled(const Bundled& b, Testcase& tc) {
    const std::string text = simtest::ReadAll(std::string(TAVREL_SOURCE_DIR) + "/" + b.file);
    return simtest::Records(text, b.layout, &tc);
}

// The bundled file's records without noise, from its README command.
std::vector<Record> Truth(const Bundled& b) {
    for (const simtest::BundledCommand& c : simtest::ReadmeCommands()) {
        if (c.output != b.file) continue;
        ScratchDir dir;
        std::filesystem::create_directories(dir.Path("data"));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--noise", "0"});
        const simtest::Result r = simtest::RunSim(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return simtest::Records(simtest::ReadAll(dir.Path(c.output)), b.layout);
    }
    ADD_FAILURE() << "no README command writes " << b.file;
    return {};
}

double Wrap(double a) { return std::remainder(a, 2 * Pi); }

TEST(BundledCases, StayInTheirPanesAndPriors) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Testcase tc;
        const std::vector<Record> rs = LoadBundled(b, tc);
        EXPECT_GE(rs.size(), 250u);
        EXPECT_LE(rs.size(), 350u);
        EXPECT_EQ(DetectLayoutFile(std::string(TAVREL_SOURCE_DIR) + "/" + b.file).layout, b.layout);
        for (const Record& r : rs) {
            EXPECT_GE(r[5], b.xlo);
            EXPECT_LE(r[5], b.xhi);
            EXPECT_GE(r[6], b.ylo);
            EXPECT_LE(r[6], b.yhi);
            EXPECT_GE(r[16], -400);  // fr, in the range of its pane
            EXPECT_LE(r[16], 800);
            EXPECT_GE(r[17], -10000);  // fs
            EXPECT_LE(r[17], 10000);
            EXPECT_GE(r[18], 0.5);  // a_true, inside the prior [0, 15]
            EXPECT_LE(r[18], 14.5);
            EXPECT_GE(r[19], 0.05);  // psi_true, inside the prior [0, 6.28]
            EXPECT_LE(r[19], 6.23);
        }
    }
}

// A run worth estimating turns often, tacks and gybes, and lets the sail go slack.
TEST(BundledCases, TurnTackGybeAndGoSlack) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Testcase tc;
        const std::vector<Record> rs = LoadBundled(b, tc);
        int slack_changes = 0, tacks = 0, gybes = 0, turning = 0;
        for (std::size_t k = 0; k < rs.size(); ++k) {
            if (std::fabs(rs[k][11]) >= TurningRate) ++turning;
            if (k == 0) continue;
            if ((rs[k][3] < 0) != (rs[k - 1][3] < 0)) ++slack_changes;
            // The wind's side changes: through the bow is a tack, through the stern a gybe.
            const double before = Wrap(rs[k - 1][7] - rs[k - 1][19]), after = Wrap(rs[k][7] - rs[k][19]);
            if (before * after < 0) ++(std::fabs(before - after) > Pi ? tacks : gybes);
        }
        EXPECT_GE(slack_changes, 6);
        EXPECT_GE(tacks, 2);
        EXPECT_GE(gybes, 1);
        EXPECT_GE(turning, static_cast<int>(rs.size()) / 2);
    }
}

TEST(BundledCases, WindIsConstantOrChangesSlowly) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Testcase tc;
        const std::vector<Record> rs = LoadBundled(b, tc);
        const auto [amin, amax] = std::minmax_element(tc.a_true.begin(), tc.a_true.end());
        const auto [pmin, pmax] = std::minmax_element(tc.psi_true.begin(), tc.psi_true.end());
        if (b.constant_wind) {
            EXPECT_EQ(*amin, *amax);
            EXPECT_EQ(*pmin, *pmax);
            continue;
        }
        EXPECT_GT(*amax - *amin, 0.5);  // it does change: by more than the noise could show
        EXPECT_GT(*pmax - *pmin, 0.1);
        // What the change adds to the lateral acceleration stays well inside the tenth of e6
        // that the estimator allows it.
        for (std::size_t k = 1; k < rs.size(); ++k) {
            const double dt = rs[k][0] - rs[k - 1][0];
            const double da = (rs[k][18] - rs[k - 1][18]) / dt, dpsi = (rs[k][19] - rs[k - 1][19]) / dt;
            EXPECT_LT(tc.p1 * std::hypot(da, rs[k][18] * dpsi), 0.5 * 0.1 * tc.e6) << k;
        }
    }
}

// Before any estimator runs: each measured interval holds the true value, and the truth
// satisfies the estimator's equations within the intervals.
TEST(BundledCases, TruthLiesInsideTheMeasuredIntervals) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Testcase tc;
        const std::vector<Record> rs = LoadBundled(b, tc);
        const std::vector<Record> truth = Truth(b);
        ASSERT_EQ(truth.size(), rs.size());
        for (std::size_t k = 0; k < rs.size(); ++k) {
            for (int f = 0; f < 20; ++f) {
                const MeasuredField* m = nullptr;
                for (const MeasuredField& c : MeasuredFields)
                    if (c.field == f) m = &c;
                if (!m) {
                    EXPECT_EQ(rs[k][f], truth[k][f]) << "record " << k << " field " << f;
                    continue;
                }
                const double half = m->scale * tc.*BoundMember(m->bound);
                EXPECT_LE(std::fabs(rs[k][f] - truth[k][f]), 0.9 * half * (1 + 1e-12)) << k << " " << f;
            }
            // Drift: dx - p1 a cos psi along the heading, at the true wind.
            const Record &r = rs[k], &t = truth[k];
            const double ct = std::cos(t[7]), st = std::sin(t[7]);
            EXPECT_NEAR(t[9], t[8] * ct + tc.p1 * t[18] * std::cos(t[19]), 1e-12);
            EXPECT_NEAR(t[10], t[8] * st + tc.p1 * t[18] * std::sin(t[19]), 1e-12);
            // Lateral acceleration: at the true heading and wind, some speed allowed by Dx and
            // Dy and some turn rate in Dtheta give v·omega inside the measured value of
            // -sin(theta)·ddx + cos(theta)·ddy. A margin is kept for what a changing wind adds
            // and for rounding, which the estimator does not direct outward.
            double vlo = 0, vhi = 40;
            const double drift[2] = {tc.p1 * t[18] * std::cos(t[19]), tc.p1 * t[18] * std::sin(t[19])};
            const double meas[2] = {r[9], r[10]}, axis[2] = {ct, st};
            for (int i = 0; i < 2; ++i) {
                if (std::fabs(axis[i]) < 1e-9) continue;
                const double v1 = (meas[i] - tc.e4 - drift[i]) / axis[i], v2 = (meas[i] + tc.e4 - drift[i]) / axis[i];
                vlo = std::max(vlo, std::min(v1, v2));
                vhi = std::min(vhi, std::max(v1, v2));
            }
            ASSERT_LE(vlo, t[8]);
            ASSERT_GE(vhi, t[8]);
            const double wlo = r[11] - tc.e5, whi = r[11] + tc.e5;
            const double lo = std::min({vlo * wlo, vlo * whi, vhi * wlo, vhi * whi});
            const double hi = std::max({vlo * wlo, vlo * whi, vhi * wlo, vhi * whi});
            const double lateral = -st * r[13] + ct * r[14];
            const double half = 0.1 * tc.e6 * (std::fabs(st) + std::fabs(ct));
            const double gap = std::max(lo - (lateral + half), (lateral - half) - hi);  // > 0: no overlap
            EXPECT_LT(gap, -0.05 * half) << "record " << k;
        }
    }
}

struct Estimate {
    int k = 0, n_boxes = 0, covered = 0;
    double a_lo = 0, a_hi = 0, psi_lo = 0, psi_hi = 0;
};

std::vector<Estimate> ReadEstimates(const std::string& csv) {
    std::vector<Estimate> out;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "k,t,n_bissect,n_boxes,a_lo,a_hi,psi_lo,psi_hi,v_lo,v_hi,a_true,psi_true,covered,"
                    "psi_arc_lo,psi_arc_hi");
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        if (line.ends_with(',')) cells.push_back("");
        EXPECT_EQ(cells.size(), 15u) << line;
        if (cells.size() != 15) continue;
        auto num = [](const std::string& s) { return s.empty() ? std::nan("") : std::stod(s); };
        out.push_back({std::stoi(cells[0]), std::stoi(cells[3]), std::stoi(cells[12]), num(cells[4]), num(cells[5]),
                       num(cells[6]), num(cells[7])});
    }
    return out;
}

// Through the estimator: the paving is never empty and always holds the true wind, and
// while the boat turns it pins the wind down.
TEST(BundledCases, EstimatesCoverTheTruthAndAreSharpInTurns) {
    for (const Bundled& b : kBundled) {
        SCOPED_TRACE(b.file);
        Testcase tc;
        const std::vector<Record> rs = LoadBundled(b, tc);
        ScratchDir dir;
        const simtest::Result r =
            simtest::Run(dir, simtest::kBatch, {"solve", std::string(TAVREL_SOURCE_DIR) + "/" + b.file, "--out", "est"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Estimate> es = ReadEstimates(simtest::ReadAll(dir.Path("est/estimates.csv")));
        ASSERT_EQ(es.size(), rs.size() - 1);
        std::vector<double> a_turning, psi_turning;
        for (const Estimate& e : es) {
            EXPECT_GT(e.n_boxes, 0) << "step " << e.k;
            EXPECT_EQ(e.covered, 1) << "step " << e.k;
            if (std::fabs(rs[static_cast<std::size_t>(e.k)][11]) < TurningRate) continue;
            a_turning.push_back(e.a_hi - e.a_lo);
            psi_turning.push_back(e.psi_hi - e.psi_lo);
        }
        ASSERT_FALSE(a_turning.empty());
        std::sort(a_turning.begin(), a_turning.end());
        std::sort(psi_turning.begin(), psi_turning.end());
        // Measured: all under 3 (median about 1) in a, median about 0.22 in psi.
        EXPECT_LT(a_turning[a_turning.size() * 9 / 10], 3);
        EXPECT_LT(a_turning[a_turning.size() / 2], 1.5);
        EXPECT_LT(psi_turning[psi_turning.size() / 2], 0.4);
    }
}

}  // namespace
