// A boat's own log as a lab writes it (ISO time stamps with a zone, latitude and longitude,
// a compass heading and controls in degrees, velocities under names of its own, a text
// column, a GPS dropout, no cond, deltas, ddtheta, fr or fs) solved with the options that
// declare it, against the same run converted by hand here.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "RunTool.h"

namespace {

std::string Text(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

double Number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// East and north of (lat, lon) in the plane tangent to WGS 84 at (lat0, lon0), from the
// geocentric positions: the textbook conversion, written independently of PROJ, in long
// double so that the differences of positions of 6e6 m lose no more than PROJ's do.
void EastNorth(double lat, double lon, double lat0, double lon0, double& e, double& n) {
    using L = long double;
    const L a = 6378137, f = 1 / 298.257223563L, e2 = f * (2 - f), deg = std::numbers::pi_v<L> / 180;
    const auto ecef = [&](L phi, L lam, L xyz[3]) {
        phi *= deg, lam *= deg;
        const L N = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        xyz[0] = N * std::cos(phi) * std::cos(lam);
        xyz[1] = N * std::cos(phi) * std::sin(lam);
        xyz[2] = N * (1 - e2) * std::sin(phi);
    };
    L p[3], o[3];
    ecef(lat, lon, p);
    ecef(lat0, lon0, o);
    const L dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
    const L phi0 = lat0 * deg, lam0 = lon0 * deg;
    e = static_cast<double>(-std::sin(lam0) * dx + std::cos(lam0) * dy);
    n = static_cast<double>(-std::sin(phi0) * std::cos(lam0) * dx - std::sin(phi0) * std::sin(lam0) * dy +
                            std::cos(phi0) * dz);
}

constexpr int Records = 30;
constexpr int Dropout = 7;  // the record whose fix and north velocity are lost

const std::vector<std::string> LogOptions = {
    "--time-column", "stamp", "--latlon", "lat,lon", "--heading-column", "heading_deg",
    "--units", "heading=deg,u1=deg,u2=deg",
    "--column", "u1=rudder_deg,u2=sheet_deg,dx=vel_e,dy=vel_n",
    "--column", "dtheta=yaw_rate,ddx=acc_e,ddy=acc_n"};

struct LabLog {
    std::string log, hand, handWithAll, params;
    std::vector<double> east, north;  // by hand
};

// The lab's log and its conversion by hand, from the first records of test case 1.
LabLog MakeLabLog(const ScratchDir& dir) {
    const RunResult c = RunTool(dir, kBatchExe, {"convert", std::string(TAVREL_SOURCE_DIR) + "/data/data_testcase1.txt",
                                                 "-o", "tc1.csv"});
    EXPECT_EQ(c.status, 0) << c.err;
    std::vector<std::string> lines = Lines(ReadAll(dir.Path("tc1.csv")));
    while (!lines.empty() && lines.front()[0] == '#') lines.erase(lines.begin());
    const std::vector<std::string> names = Cells(lines[0]);
    const auto col = [&](const std::vector<std::string>& cells, const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return cells[i];
        ADD_FAILURE() << "no column " << name;
        return std::string();
    };
    LabLog lab;
    lab.params = ReadAll(dir.Path("tc1.params"));
    lab.log = "stamp,lat,lon,heading_deg,rudder_deg,sheet_deg,vel_e,vel_n,yaw_rate,acc_e,acc_n,note\n";
    lab.hand = "t,u1,u2,x,y,theta,dx,dy,dtheta,ddx,ddy\n";
    lab.handWithAll = "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs\n";
    const double lat0 = 48.38, lon0 = -4.49;
    const double deg = std::numbers::pi / 180;
    for (int k = 0; k < Records; ++k) {
        const std::vector<std::string> r = Cells(lines[static_cast<std::size_t>(k) + 1]);
        const int ms = 200 * k + 5000;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "2024-05-01T12:30:%02d.%03d+02:00", ms / 1000, ms % 1000);
        const bool lost = k == Dropout;
        const std::string lat = lost ? "" : Text(lat0 + 1.5e-5 * k), lon = lost ? "" : Text(lon0 - 2.5e-5 * k);
        const std::string heading = Text((std::numbers::pi / 2 - Number(col(r, "theta"))) / deg);
        const std::string rudder = Text(Number(col(r, "u1")) / deg), sheet = Text(Number(col(r, "u2")) / deg);
        const std::string north_v = lost ? "NA" : col(r, "dy");
        lab.log += std::string(stamp) + "," + lat + "," + lon + "," + heading + "," + rudder + "," + sheet + "," +
                   col(r, "dx") + "," + north_v + "," + col(r, "dtheta") + "," + col(r, "ddx") + "," +
                   col(r, "ddy") + ",\"sail trim, " + std::to_string(k) + "\"\n";
        // By hand: whole seconds apart plus the fractions' difference, degrees times π/180,
        // theta = π/2 - heading.
        const double t = static_cast<double>(ms / 1000 - 5) + (Number("0." + Text(ms % 1000 + 1000).substr(1)) - 0.0);
        double e = NAN, n = NAN;
        if (!lost) EastNorth(Number(lat), Number(lon), lat0, lon0, e, n);
        lab.east.push_back(e);
        lab.north.push_back(n);
        const std::string common = Text(t) + "," + Text(Number(rudder) * deg) + "," + Text(Number(sheet) * deg);
        const std::string rest = Text(std::numbers::pi / 2 - Number(heading) * deg) + "," + col(r, "dx") + "," +
                                 (lost ? "nan" : col(r, "dy")) + "," + col(r, "dtheta") + "," + col(r, "ddx") + "," +
                                 col(r, "ddy");
        lab.hand += common + ",0,0," + rest + "\n";
        // Whatever the columns the estimate does not read hold.
        lab.handWithAll += common + "," + Text(k * 3.5) + ",-7,0,0," + rest + ",1e9," + Text(-0.25 * k) + ",42\n";
    }
    return lab;
}

// estimates.csv of a solve, which must succeed.
std::string Estimates(const ScratchDir& dir, const std::string& file, std::vector<std::string> args,
                      const std::string& out, std::string* err = nullptr) {
    args.insert(args.begin(), {"solve", file, "--out", out, "--no-images", "--no-truth"});
    const RunResult r = RunTool(dir, kBatchExe, args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (err != nullptr) *err = r.err;
    return ReadAll(dir.Path(out + "/estimates.csv"));
}

}  // namespace

TEST(LabLog, SolvedAsDeclaredGivesTheRunConvertedByHand) {
    ScratchDir dir;
    const LabLog lab = MakeLabLog(dir);
    dir.Write("lab.csv", lab.log);
    dir.Write("lab.params", lab.params);
    dir.Write("hand.csv", lab.hand);
    dir.Write("hand.params", lab.params);
    dir.Write("all.csv", lab.handWithAll);
    dir.Write("all.params", lab.params);

    std::string err;
    const std::string declared = Estimates(dir, "lab.csv", LogOptions, "lab", &err);
    // One warning for the columns left out, one for the text column, one counting the
    // records without an estimate.
    EXPECT_NE(err.find("no column for cond, deltas, ddtheta, fr, fs, which the estimate does not read"),
              std::string::npos) << err;
    EXPECT_NE(err.find("ignored: 'note'"), std::string::npos) << err;
    EXPECT_NE(err.find("1 record lacks a value that the estimate reads (the first: line 9, dy)"),
              std::string::npos) << err;
    const std::string byHand = Estimates(dir, "hand.csv", {}, "hand");
    EXPECT_EQ(declared, byHand);
    EXPECT_EQ(Estimates(dir, "all.csv", {}, "all"), byHand);

    // The dropout's step has no estimate, says why, and the run goes on.
    const std::vector<std::string> rows = Lines(declared);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Records));
    EXPECT_EQ(Cells(rows[0]).back(), "status");
    const std::vector<std::string> lost = Cells(rows[Dropout]);
    EXPECT_EQ(lost.front(), std::to_string(Dropout));
    EXPECT_EQ(lost.back(), "missing dy");
    for (std::size_t i = 2; i + 1 < lost.size(); ++i) EXPECT_EQ(lost[i], "") << "cell " << i;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (k == Dropout) continue;
        EXPECT_EQ(Cells(rows[k]).back(), "") << rows[k];
    }

    // convert writes what the options read: the converted run solves with none.
    std::vector<std::string> convert = {"convert", "lab.csv", "-o", "conv.csv"};
    convert.insert(convert.end(), LogOptions.begin(), LogOptions.end());
    const RunResult c = RunTool(dir, kBatchExe, convert);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(Estimates(dir, "conv.csv", {}, "conv"), byHand);

    // The positions, through PROJ, within 2e-9 m of the geocentric conversion by hand: PROJ
    // subtracts geocentric positions of 6.4e6 m held in doubles 9.3e-10 m apart.
    std::vector<std::string> conv = Lines(ReadAll(dir.Path("conv.csv")));
    while (!conv.empty() && conv.front()[0] == '#') conv.erase(conv.begin());
    ASSERT_EQ(conv.size(), static_cast<std::size_t>(Records) + 1);
    const std::vector<std::string> head = Cells(conv[0]);
    ASSERT_EQ(head[5], "x");
    ASSERT_EQ(head[6], "y");
    for (int k = 0; k < Records; ++k) {
        const std::vector<std::string> r = Cells(conv[static_cast<std::size_t>(k) + 1]);
        if (k == Dropout) {
            EXPECT_EQ(r[5], "nan");
            EXPECT_EQ(r[6], "nan");
            continue;
        }
        EXPECT_NEAR(Number(r[5]), lab.east[static_cast<std::size_t>(k)], 2e-9) << k;
        EXPECT_NEAR(Number(r[6]), lab.north[static_cast<std::size_t>(k)], 2e-9) << k;
    }
}

TEST(LabLog, DrawnWithGapsAndUnknownColumns) {
    // The panes are drawn with the dropout and the missing columns: the solve writes them.
    ScratchDir dir;
    const LabLog lab = MakeLabLog(dir);
    dir.Write("lab.csv", lab.log);
    dir.Write("lab.params", lab.params);
    std::vector<std::string> args = {"solve", "lab.csv", "--out", "out", "--no-truth"};
    args.insert(args.end(), LogOptions.begin(), LogOptions.end());
    const RunResult r = RunTool(dir, kBatchExe, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("29 steps, 0 with an empty paving, 1 without an estimate"), std::string::npos) << r.out;
    // --strict stops at the warnings.
    args.push_back("--strict");
    EXPECT_EQ(RunTool(dir, kBatchExe, args).status, 3);
}

TEST(LabLog, OptionsThatCannotBeUsed) {
    struct Row {
        std::vector<std::string> args;
        std::string says;
    };
    const Row rows[] = {
        {{"--units", "dx=deg"}, "dx is no angle"},
        {{"--units", "theta=grad"}, "the units are deg and rad"},
        {{"--column", "speed=vel"}, "speed is no field of a record"},
        {{"--sog", "sog"}, "--sog and --cog go together"},
        {{"--heading-column", "h", "--column", "theta=h"}, "theta is already made by --heading-column"},
        {{"--origin", "48,-4"}, "--origin goes with --latlon"},
        {{"--time-column", "stamp"}, "the header row has no column stamp (--time-column)"},
    };
    ScratchDir dir;
    const LabLog lab = MakeLabLog(dir);
    dir.Write("hand.csv", lab.hand);
    dir.Write("hand.params", lab.params);
    for (const Row& row : rows) {
        std::vector<std::string> args = {"info", "hand.csv"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult r = RunTool(dir, kBatchExe, args);
        EXPECT_EQ(r.status, 3) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // A time stamp that is none names its line and column.
    dir.Write("bad.csv", "stamp,theta,dx,dy,dtheta,ddx,ddy\n2024-05-01T12:00:00Z,0,0,0,0,0,0\n2024-13-01T00:00:00Z,0,0,0,0,0,0\n");
    dir.Write("bad.params", lab.params);
    const RunResult r = RunTool(dir, kBatchExe, {"info", "bad.csv", "--time-column", "stamp"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("bad.csv: line 3, column 1 (stamp (--time-column)): '2024-13-01T00:00:00Z' holds no such date"),
              std::string::npos) << r.err;
}
