/*
 * Turns the command line into a checked simulation setup. One table describes the options, and
 * each entry carries a handler that parses its text and writes straight into an Options object.
 * Declare hands that table to CLI11, so parsing and help come from the same entries. ParseOptions
 * then makes the checks that involve several options and fills in a route if none was given. Since
 * handlers refer to the Options object and the CLI11 callbacks refer to the table, both must
 * outlive the parse.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Scenario.h"
#include "Writer.h"
#include "tools/cli/HelpFormatter.h"

namespace sim {

namespace {

// The whole text must be a number: '1.5x' stops early and is refused, as are an empty text and a
// leading '+' or space. from_chars also reads 'inf' and 'nan', hence the finite check. It ignores
// the locale, so the decimal sign is always a point. On failure out is left alone.
bool ParseReal(std::string_view s, double& out) {
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Splits at commas and needs a number in each place, so '1,,2' and '1,2,' fail on their empty
// piece. On failure out may hold the numbers read so far, so callers must look at the result
// first.
bool ParseList(std::string_view s, std::vector<double>& out) {
    out.clear();
    while (true) {
        const std::size_t comma = s.find(',');
        double v = 0;
        // Without a further comma, substr takes npos as its length and yields the rest of the
        // text.
        if (!ParseReal(s.substr(0, comma), v)) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Reads a decimal whole number that fills the text. A value too large for Int fails instead of
// wrapping, and an unsigned Int refuses a minus sign, so the type itself sets the outer limits. As
// in ParseReal, out changes on success alone.
template <class Int>
bool ParseInt(std::string_view s, Int& out) {
    Int v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

// Quotes an argument for the header only when a shell would need it.
std::string ShellWord(std::string_view s) {
    // Characters outside this list cause quoting, even where some shells would not need it.
    const std::string_view safe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./,=:+-@";
    // An empty argument must be quoted as '' or it would vanish from the recorded command.
    if (!s.empty() && s.find_first_not_of(safe) == std::string_view::npos) return std::string(s);
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using Handler = std::function<std::string(std::string_view)>;

// One row of the table. The handler returns an empty string when it accepts the value, or else the
// reason for refusing it, worded to follow the option's name and value.
struct Option {
    std::string name;
    const char* arg;
    std::string help;
    Handler handle;
};

enum class Sign { Any, Positive, NonNegative };

// Makes a handler that stores a real number in target, after checking its sign. It keeps a
// reference, so target must live as long as the handler; a refused value leaves it unchanged. Zero
// passes NonNegative but not Positive.
Handler Real(double& target, Sign sign = Sign::Any) {
    return [&target, sign](std::string_view v) -> std::string {
        double x = 0;
        if (!ParseReal(v, x)) return "is not a finite number";
        if (sign == Sign::Positive && !(x > 0)) return "must be positive";
        if (sign == Sign::NonNegative && !(x >= 0)) return "must not be negative";
        target = x;
        return {};
    };
}

// Builds the rows with handlers bound to o, so the table must not be used after o is gone.
// Building it changes nothing in o; values arrive when the handlers run.
std::vector<Option> OptionTable(Options& o) {
    Config& c = o.config;
    std::vector<Option> t = {
        {"--layout", "1|2|csv",
         "file layout: 1 several numbers per line, 2 one per line, csv a CSV log with its "
         "parameters file beside it, FILE with .params for its extension (default 1)",
         [&o](std::string_view v) -> std::string {
             if (v != "1" && v != "2" && v != "csv") return "must be 1, 2 or csv";
             o.layout = v == "1" ? 1 : v == "2" ? 2 : CsvLayout;
             return {};
         }},
        {"--records", "N", "number of records, at least 2 (default 300)",
         [&c](std::string_view v) -> std::string {
             int n = 0;
             if (!ParseInt(v, n) || n < 2 || n > 1000000) return "must be a whole number from 2 to 1000000";
             c.records = n;
             return {};
         }},
        {"--dt", "S", "time between records in seconds (default 0.2)", Real(c.dt, Sign::Positive)},
        {"--substeps", "M", "RK4 steps per record interval (default 20)",
         [&c](std::string_view v) -> std::string {
             int n = 0;
             if (!ParseInt(v, n) || n < 1 || n > 100000) return "must be a whole number from 1 to 100000";
             c.substeps = n;
             return {};
         }},
        {"--seed", "N", "seed of the measurement noise, a whole number (default 1)",
         [&o](std::string_view v) -> std::string {
             // The seed can be written directly because ParseInt leaves it alone on failure.
             if (!ParseInt(v, o.seed)) return "must be a whole number from 0 to 18446744073709551615";
             return {};
         }},
        {"--noise", "F",
         "noise as a fraction of each bound, 0 or more (default 0.9); above 1 puts measured "
         "values outside their bounds, for studies of outliers",
         [&o](std::string_view v) -> std::string {
             double x = 0;
             if (!ParseReal(v, x) || x < 0) return "must be a finite number, 0 or more";
             o.noise = x;
             return {};
         }},
        {"--wind-force", "A", "wind force a at t = 0 (default 6)", Real(c.wind.force)},
        {"--wind-dir", "PSI", "direction towards which the wind blows at t = 0, radians (default 1)",
         Real(c.wind.dir)},
        {"--wind-turn", "RATE", "rate at which the wind turns, rad/s (default 0)", Real(c.wind.turn)},
        {"--gust", "AMP", "amplitude of a sinusoidal change of the force (default 0)", Real(c.wind.gust)},
        {"--gust-period", "T", "period of that change in seconds (default 60)", Real(c.wind.gust_period, Sign::Positive)},
        {"--start", "X,Y,THETA", "start position and heading (default 0,0,0)",
         [&c](std::string_view v) -> std::string {
             // The list goes to a local vector first, so a wrong count such as 'X,Y' leaves the
             // start as it was.
             std::vector<double> xs;
             if (!ParseList(v, xs) || xs.size() != 3) return "must be three numbers X,Y,THETA";
             c.start.x = xs[0];
             c.start.y = xs[1];
             c.start.theta = xs[2];
             return {};
         }},
        {"--start-speed", "V", "start speed along the heading (default 0)", Real(c.start.v)},
        {"--route", "X1,Y1,X2,Y2,...", "waypoints of a closed route, at least two",
         [&c, &o](std::string_view v) -> std::string {
             std::vector<double> xs;
             // This handler and the one of --scenario each look for what the other stores, so
             // whichever runs second refuses the pair.
             if (!o.scenario.empty()) return "cannot go with --scenario";
             // Four numbers make two waypoints, the least that Controller accepts; an odd count
             // would leave an X without its Y.
             if (!ParseList(v, xs) || xs.size() < 4 || xs.size() % 2 != 0)
                 return "must be at least two waypoints X,Y, all separated by commas";
             c.route.clear();
             for (std::size_t i = 0; i < xs.size(); i += 2) c.route.push_back({xs[i], xs[i + 1]});
             return {};
         }},
        {"--scenario", "NAME", "a named route from the start position instead of --route (default ladder)",
         [&c, &o](std::string_view v) -> std::string {
             if (!c.route.empty()) return "cannot go with --route";
             // The name must match an entry exactly, including case. Only the name is kept here,
             // because the route depends on the start and wind options, which may not have been
             // handled yet.
             for (const ScenarioInfo& s : Scenarios())
                 if (v == s.name) {
                     o.scenario = std::string(v);
                     return {};
                 }
             return "is not a known scenario (see --help)";
         }},
        {"--corridor", "R", "half-width of the corridor around a line (default 5)", Real(c.control.corridor, Sign::Positive)},
        {"--incidence", "GAMMA", "angle of approach to a line far from it (default pi/4)", Real(c.control.incidence)},
        {"--close-hauled", "ZETA", "closest angle to the wind (default pi/4)", Real(c.control.close_hauled)},
        {"--u1max", "U", "rudder limit in radians (default 0.5)", Real(c.control.u1max, Sign::NonNegative)},
        {"--rudder-gain", "K", "u1 = K * heading error, clipped to u1max (default 1)",
         Real(c.control.rudder_gain)},
        {"-o", "FILE", "output file (default standard output)",
         [&o](std::string_view v) -> std::string {
             if (v.empty()) return "must name a file";
             o.output = std::string(v);
             return {};
         }},
    };
    static const char* const pnames[10] = {
        "drift coefficient",   "tangential friction", "angular friction",      "sail lift", "rudder lift",
        "mast to sail centre", "mast to boat centre", "rudder to boat centre", "mass",      "moment of inertia"};
    static const char* const enames[7] = {"controls", "position", "heading", "velocity", "turn rate",
                                          "accelerations, ten times their half-width",
                                          "angular acceleration, ten times its half-width"};
    // The defaults in the help text are read from a fresh Config, so they follow its initial
    // values when those change.
    const Config defaults;
    // Option numbers start at 1 and indices at 0: --p9 writes p[8]. The count must agree with
    // pnames and c.p.
    for (std::size_t i = 0; i < 10; ++i)
        t.push_back({"--p" + std::to_string(i + 1), "P",
                     std::string(pnames[i]) + " (default " + FormatReal(defaults.p[i]) + ")", Real(c.p[i])});
    for (std::size_t i = 0; i < 7; ++i)
        t.push_back({"--e" + std::to_string(i + 1), "E",
                     "error bound of the " + std::string(enames[i]) + " (default " + FormatReal(defaults.e[i]) + ")",
                     Real(c.e[i], Sign::NonNegative)});
    return t;
}

}  // namespace

namespace {

constexpr const char* Description =
    "Simulates a sailboat following a route in a known wind and writes the run as a Tavrel "
    "test case: ten parameters, seven error bounds and one record per step, the measured "
    "values with noise within the bounds. The same options give the same bytes.";

std::string Footer() {
    std::string f =
        "Every option takes its value as the next word or after '=' (--seed 3, --seed=3);\n"
        "a value may start with '-' (--start -20,10,0). The file given with -o is written\n"
        "whole: to a temporary file beside it, renamed over it when complete.\n\nScenarios:\n";
    // The help lists the same scenarios that the --scenario handler searches, so a new one appears
    // in both.
    for (const ScenarioInfo& s : Scenarios()) f += "  " + std::string(s.name) + ": " + std::string(s.summary) + "\n";
    f += "\nExit status: 0 written, 1 the run could not be written, 2 bad options, 5 out of\n"
         "memory, 130 and 143 ended by SIGINT and SIGTERM.";
    return f;
}

// The command line as CLI11 sees it: every option of the table, each run through its
// handler, a repeated option taking its last value as before.
void Declare(CLI::App& app, const std::vector<Option>& table) {
    app.formatter(std::make_shared<cli::HelpFormatter>());
    app.set_version_flag("--version", TAVREL_VERSION, "Print the version and exit.");
    app.footer(Footer());
    // The callbacks below capture opt by reference, so the loop variable must refer to the table's
    // own element and not to a copy that ends with each pass.
    for (const Option& opt : table) {
        app.add_option_function<std::string>(
               opt.name,
               [&opt](const std::string& v) {
                   // A refusal becomes a ParseError, which ParseOptions catches. For '--dt 0' the
                   // message reads '--dt 0: must be positive'.
                   if (std::string why = opt.handle(v); !why.empty())
                       throw CLI::ValidationError(opt.name + " " + v, why);
               },
               opt.help)
            ->type_name(opt.arg)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

}  // namespace

// Reports its outcome through the result and not by exceptions for bad options: help, version or a
// non-empty error means that the rest of the options may be incomplete, so callers must look at
// these first.
ParsedOptions ParseOptions(int argc, const char* const* argv) {
    ParsedOptions r;
    Options& o = r.options;
    // Declared before app and so destroyed after it, since the app's callbacks point into this
    // table.
    const std::vector<Option> table = OptionTable(o);
    o.command = "tavrel-sim";
    for (int i = 1; i < argc; ++i) {
        // The command is rebuilt before parsing, under a fixed program name in place of argv[0],
        // so the path by which the tool was started does not reach it.
        o.command += ' ';
        o.command += ShellWord(argv[i]);
    }

    CLI::App app(Description, "tavrel-sim");
    Declare(app, table);
    // Help and version requests are derived from ParseError too, so their handlers must come first
    // or they would be reported as errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return r;
    } catch (const CLI::CallForVersion&) {
        o.version = true;
        return r;
    } catch (const CLI::ParseError& e) {
        r.error = std::string(e.what()) + " (see --help)";
        return r;
    }
    // This needs both the layout and the output name, so it waits until all options are in,
    // whichever came first.
    if (o.layout == CsvLayout && o.output.empty()) {
        r.error = "--layout csv needs -o FILE: its parameters file goes beside it";
        return r;
    }
    // Indices 8 and 9 are p9 and p10, by which Evaluate divides. Negative values pass.
    if (o.config.p[8] == 0 || o.config.p[9] == 0) {
        r.error = "--p9 and --p10 (mass and moment of inertia) must not be 0";
        return r;
    }
    // Scenarios are laid out from the start and on the wind, whatever the order of the options.
    if (o.config.route.empty()) {
        // An empty route here means that --route was not given. With no scenario named either, the
        // first in the list is taken and its name stored, so the options show which one was used.
        if (o.scenario.empty()) o.scenario = std::string(Scenarios().front().name);
        o.config.route = ScenarioRoute(o.scenario, o.config.start.x, o.config.start.y, o.config.wind.dir);
    }
    return r;
}

// Builds the same parser as ParseOptions on a throwaway Options object. Nothing is parsed, so no
// handler runs.
std::string HelpText() {
    Options o;
    const std::vector<Option> table = OptionTable(o);
    CLI::App app(Description, "tavrel-sim");
    Declare(app, table);
    return app.help();
}

std::string VersionText() { return std::string("tavrel-sim ") + TAVREL_VERSION + "\n"; }

}  // namespace sim
