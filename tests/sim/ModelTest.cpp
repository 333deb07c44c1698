// The simulation library: what a record holds against the model's equations and against
// the trajectory it was integrated along, the noise, and the text the loader reads back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testcase/Load.h"
#include "tests/sim/SimRun.h"
#include "tools/sim/Model.h"
#include "tools/sim/Simulate.h"
#include "tools/sim/Writer.h"

namespace {

using sim::Record;

constexpr double Pi = std::numbers::pi;

// A run that turns often, in a wind that may turn and gust.
sim::Config TurningRun(double dt, int records, double turn, double gust) {
    sim::Config c;
    c.dt = dt;
    c.records = records;
    c.wind.dir = 1.2;
    c.wind.turn = turn;
    c.wind.gust = gust;
    c.wind.gust_period = 20;
    c.start = {0, 0, 2.86, 1.5, 0};
    c.route = {{0, 0}, {-10, 6}, {-2, 12}, {12, 5}, {8, -6}};
    return c;
}

double MaxAbs(const std::vector<Record>& rs, int field) {
    double m = 0;
    for (const Record& r : rs) m = std::max(m, std::fabs(r[field]));
    return m;
}

// The estimator's equations hold at every record: the drift relations exactly (to
// rounding), and the lateral acceleration is v·omega plus what a changing wind adds.
TEST(Simulate, RecordsSatisfyTheKinematicEquations) {
    struct Case {
        const char* name;
        double turn, gust;
    };
    const Case cases[] = {
        {"constant wind", 0, 0},
        {"turning wind", 0.02, 0},
        {"gusting wind", 0, 1.5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const sim::Config c = TurningRun(0.2, 300, k.turn, k.gust);
        const double p1 = c.p[0];
        const std::vector<Record> rs = sim::Simulate(c);
        ASSERT_EQ(rs.size(), 300u);
        for (const Record& r : rs) {
            const double ct = std::cos(r[sim::Theta]), st = std::sin(r[sim::Theta]);
            const double a = r[sim::A], psi = r[sim::Psi], v = r[sim::V], w = r[sim::Dtheta];
            EXPECT_NEAR(r[sim::Dx], v * ct + p1 * a * std::cos(psi), 1e-12);
            EXPECT_NEAR(r[sim::Dy], v * st + p1 * a * std::sin(psi), 1e-12);
            // What the wind's change adds across the heading, from a(t) and psi(t) of the run.
            const double da = k.gust * (2 * Pi / 20) * std::cos(2 * Pi / 20 * r[sim::T]);
            const double lateral = p1 * (da * std::sin(psi - r[sim::Theta]) + a * k.turn * std::cos(psi - r[sim::Theta]));
            EXPECT_NEAR(-st * r[sim::Ddx] + ct * r[sim::Ddy], v * w + lateral, 1e-12);
            const double along = p1 * (da * std::cos(psi - r[sim::Theta]) - a * k.turn * std::sin(psi - r[sim::Theta]));
            EXPECT_NEAR(ct * r[sim::Ddx] + st * r[sim::Ddy], r[sim::Dv] + along, 1e-12);
        }
        // Not a run that never turns or never moves, which would satisfy the above trivially.
        EXPECT_GT(MaxAbs(rs, sim::Dtheta), 0.3);
        EXPECT_GT(MaxAbs(rs, sim::V), 1.0);
    }
}

// The derivatives written are the model's, evaluated at the record; they must also be the
// derivatives of the trajectory that the integrator followed. Differences of neighbouring
// records check that, with a short interval. The controls of a record act on the interval
// that follows it, so the second derivatives are compared with forward differences; the
// controls' jumps at the records leave central differences of the position and heading an
// error of the order of the interval too. A wrong sign or factor anywhere is far larger.
TEST(Simulate, DerivativesAgreeWithTheIntegratedTrajectory) {
    const double dt = 0.002;
    const std::vector<Record> rs = sim::Simulate(TurningRun(dt, 10000, 0.02, 1.5));
    struct Pair {
        const char* name;
        int value, derivative;
        bool central, angle;
        double tolerance;
    };
    const Pair pairs[] = {
        {"x -> dx",           sim::X,      sim::Dx,      true,  false, 2e-3},
        {"y -> dy",           sim::Y,      sim::Dy,      true,  false, 2e-3},
        {"theta -> dtheta",   sim::Theta,  sim::Dtheta,  true,  true,  2e-3},
        {"v -> dv",           sim::V,      sim::Dv,      false, false, 3e-2},
        {"dx -> ddx",         sim::Dx,     sim::Ddx,     false, false, 3e-2},
        {"dy -> ddy",         sim::Dy,     sim::Ddy,     false, false, 3e-2},
        {"dtheta -> ddtheta", sim::Dtheta, sim::Ddtheta, false, false, 3e-2},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        double worst = 0;
        for (std::size_t k = 1; k + 1 < rs.size(); ++k) {
            const Record &prev = rs[k - 1], &r = rs[k], &next = rs[k + 1];
            // Where the wind crosses the bow or the stern the sail goes over and the turning
            // moment jumps: no difference quotient follows it there.
            if (std::sin(r[sim::Theta] - r[sim::Psi]) * std::sin(next[sim::Theta] - next[sim::Psi]) <= 0) continue;
            double diff = p.central ? next[p.value] - prev[p.value] : next[p.value] - r[p.value];
            if (p.angle) diff = sim::Sawtooth(diff);  // the heading is kept in [0, 2π)
            const double fd = diff / (p.central ? 2 * dt : dt);
            worst = std::max(worst, std::fabs(fd - r[p.derivative]));
        }
        EXPECT_LT(worst, p.tolerance);
        EXPECT_GT(MaxAbs(rs, p.derivative), 30 * p.tolerance);  // the comparison means something
    }
}

TEST(Simulate, TimesAreExactMultiplesOfTheInterval) {
    struct Case {
        const char* name;
        double dt;
    };
    for (const Case& c : {Case{"whole rate", 0.1}, Case{"whole rate", 0.2}, Case{"other", 0.3}}) {
        SCOPED_TRACE(c.name);
        const std::vector<Record> rs = sim::Simulate(TurningRun(c.dt, 50, 0, 0));
        for (std::size_t k = 0; k < rs.size(); ++k) EXPECT_NEAR(rs[k][sim::T], k * c.dt, 1e-14 * k);
    }
    // The short decimal a reader expects, not 0.30000000000000004.
    EXPECT_EQ(sim::Simulate(TurningRun(0.1, 4, 0, 0))[3][sim::T], 0.3);
}

TEST(Simulate, AnglesStayInTheirRanges) {
    const std::vector<Record> rs = sim::Simulate(TurningRun(0.2, 300, 0, 0));
    for (const Record& r : rs) {
        EXPECT_GE(r[sim::Theta], 0);
        EXPECT_LT(r[sim::Theta], 2 * Pi);
        EXPECT_GT(r[sim::Deltas], -Pi - 1e-15);
        EXPECT_LE(r[sim::Deltas], Pi + 1e-15);
        EXPECT_LE(std::fabs(r[sim::U1]), 0.5);
        EXPECT_GE(r[sim::U2], 0);
        EXPECT_LE(r[sim::U2], Pi / 2);
    }
}

// A slack sheet lets the sail go with the wind: it then holds no force.
TEST(Evaluate, SlackSailHoldsNoForce) {
    const sim::Params p = sim::Config{}.p;
    const sim::WindSample w{6, 1.0, 0, 0};
    struct Case {
        const char* name;
        double theta, u2;
        bool slack;
    };
    const Case cases[] = {
        {"head to wind, sheet out", 1.0 + Pi, 1.2, true},
        {"close-hauled, sheet in", 1.0 + 2.4, 0.2, false},
        {"running, sheet out", 1.2, 1.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::Evaluation e = sim::Evaluate(p, {0, 0, c.theta, 2, 0}, {0, c.u2}, w);
        EXPECT_EQ(e.cond < 0, c.slack);
        if (c.slack) EXPECT_NEAR(e.fs, 0, 1e-9);
        else EXPECT_NEAR(std::fabs(e.deltas), c.u2, 1e-15);
    }
}

struct MeasuredField {
    const char* name;
    int field;
    double half_width;  // with the bounds of Config{}
};
const MeasuredField kMeasured[] = {
    {"u1",      sim::U1,      0.02},  {"u2",     sim::U2,     0.02},  {"x",   sim::X,   0.5},
    {"y",       sim::Y,       0.5},   {"theta",  sim::Theta,  0.005}, {"dx",  sim::Dx,  0.02},
    {"dy",      sim::Dy,      0.02},  {"dtheta", sim::Dtheta, 0.002}, {"ddx", sim::Ddx, 0.01},
    {"ddy",     sim::Ddy,     0.01},  {"ddtheta", sim::Ddtheta, 0.01},
};

TEST(Measure, NoiseStaysWithinItsFractionOfEachBound) {
    const sim::Config c = TurningRun(0.2, 300, 0, 0);
    const std::vector<Record> truth = sim::Simulate(c);
    const std::vector<Record> m = sim::Measure(truth, c.e, 0.9, 1);
    for (const MeasuredField& f : kMeasured) {
        SCOPED_TRACE(f.name);
        double worst = 0;
        for (std::size_t k = 0; k < truth.size(); ++k) worst = std::max(worst, std::fabs(m[k][f.field] - truth[k][f.field]));
        EXPECT_LE(worst, 0.9 * f.half_width * (1 + 1e-9));
        EXPECT_GT(worst, 0.8 * f.half_width);  // the noise is there, at the scale asked for
    }
    // Everything else is written as computed, to the bit.
    for (int field = 0; field < 20; ++field) {
        if (std::any_of(std::begin(kMeasured), std::end(kMeasured), [&](const MeasuredField& f) { return f.field == field; }))
            continue;
        for (std::size_t k = 0; k < truth.size(); ++k) EXPECT_EQ(m[k][field], truth[k][field]) << field;
    }
}

TEST(Measure, SameSeedSameNoiseOtherSeedOtherNoise) {
    const sim::Config c = TurningRun(0.2, 50, 0, 0);
    const std::vector<Record> truth = sim::Simulate(c);
    EXPECT_EQ(sim::Measure(truth, c.e, 0.9, 7), sim::Measure(truth, c.e, 0.9, 7));
    EXPECT_NE(sim::Measure(truth, c.e, 0.9, 7), sim::Measure(truth, c.e, 0.9, 8));
    EXPECT_EQ(sim::Measure(truth, c.e, 0, 7), truth);
}

TEST(FormatReal, ReadsBackAsTheSameDouble) {
    const double edges[] = {0, 0.1, 0.3, -1.5, 1e-300, 5e-324, 1.7976931348623157e308, 123456789012345678.0};
    for (double v : edges) EXPECT_EQ(std::strtod(sim::FormatReal(v).c_str(), nullptr), v) << v;
    EXPECT_EQ(sim::FormatReal(0.1), "0.1");
    std::mt19937_64 g(5);
    for (int i = 0; i < 10000; ++i) {
        const double v = std::ldexp(static_cast<double>(g() >> 11) * 0x1p-53 - 0.5, static_cast<int>(g() % 80) - 40);
        const std::string s = sim::FormatReal(v);
        ASSERT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
        ASSERT_LE(s.size(), 24u);
    }
}

TEST(CommentBlock, WrapsIntoCommentLinesOfAtMostTheWidth) {
    const std::string long_word(300, 'w');
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"short", "a few words"},
        {"many words", std::string(40, 'x') + " " + std::string(50, 'y') + " " + std::string(60, 'z') + " end"},
        {"one word longer than a line", "route " + long_word},
        {"line break inside", "first\nsecond\rthird"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string block = sim::CommentBlock(c.text, 96);
        ASSERT_FALSE(block.empty());
        ASSERT_EQ(block.back(), '\n');
        std::string words;
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line[0], '%');
            EXPECT_LE(line.size(), 96u);
            EXPECT_EQ(line.find('\r'), std::string::npos);
            words += line.substr(1);
        }
        // Nothing is lost: the words, their blanks removed, come out in order.
        std::string want = c.text, got = words;
        std::replace(want.begin(), want.end(), '\n', '?');
        std::replace(want.begin(), want.end(), '\r', '?');
        std::erase(want, ' ');
        std::erase(got, ' ');
        EXPECT_EQ(got, want);
    }
}

// The text the simulator writes is what the loader reads: the same doubles, in both layouts,
// whatever the length of the command in the header.
TEST(TestcaseText, LoadsBackExactlyInBothLayouts) {
    const sim::Config c = TurningRun(0.2, 40, 0.01, 0.5);
    sim::Written w;
    w.p = c.p;
    w.e = c.e;
    w.noise = 0.9;
    w.records = sim::Measure(sim::Simulate(c), c.e, 0.9, 3);
    w.command = "tavrel-sim --route";
    for (int i = 0; i < 60; ++i) {
        w.command += i ? ',' : ' ';
        w.command += std::to_string(-100 + i * 3.25);
    }
    w.command += " -o 'a file name with blanks and a % sign.txt'";
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        w.layout = layout;
        const std::string text = sim::TestcaseText(w);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) ASSERT_LT(line.size(), 255u) << line;

        Testcase tc;
        const LoadResult r = LoadTestcaseText(tc, text, layout, "sim.txt");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.warnings.empty());
        const double ps[10] = {tc.p1, tc.p2, tc.p3, tc.p4, tc.p5, tc.p6, tc.p7, tc.p8, tc.p9, tc.p10};
        const double es[7] = {tc.e1, tc.e2, tc.e3, tc.e4, tc.e5, tc.e6, tc.e7};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(ps[i], c.p[i]);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(es[i], c.e[i]);
        const std::vector<simtest::Record> loaded = simtest::Records(text, layout);
        ASSERT_EQ(loaded.size(), w.records.size());
        for (std::size_t k = 0; k < loaded.size(); ++k) ASSERT_EQ(loaded[k], w.records[k]) << "record " << k;
    }
}

}  // namespace
