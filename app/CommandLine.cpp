/*
 * Turns the window's arguments into a CommandLine. Declare builds a CLI11 app whose options write
 * into a Parsed; ParseCommandLine runs it, then checks for itself which options go together and
 * whether --duration and --fuse hold usable numbers. A problem ends the reading with its reason in
 * error, and fields filled before it keep their values, so a caller has to look at error first.
 * CommandLineHelp builds the same app just to print its help.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tools/cli/HelpFormatter.h"
#include "tools/cli/LogOptions.h"

namespace {

// What CLI11 fills in.
struct Parsed {
    // The numbers among these stay text, since ParseCommandLine checks them after CLI11 is done
    // and words the errors itself.
    std::string run, follow, fuse, format, params, duration;
    LogColumns log;
    bool version = false;
};

// The window's options, on an app of their own.
std::unique_ptr<CLI::App> Declare(Parsed& p) {
    // The app keeps references to the members of p, so p has to outlive it.
    auto app = std::make_unique<CLI::App>(
        "The wind acting on a sailboat, estimated from its run step by step, in the window.", "tavrel");
    app->formatter(std::make_shared<cli::HelpFormatter>());
    app->set_help_flag("-h,--help", "Print this help and exit.");
    app->add_flag("--version", p.version, "Print the version and exit.");
    CLI::Option* run = app->add_option("RUN", p.run,
                                       "A run to open: a test case of either layout, or a CSV log with its "
                                       "parameters in the .params file beside it.")
                           ->type_name("RUN");
    // CLI11 refuses this together with RUN, so at most one of p.run and p.follow is filled.
    app->add_option("--follow", p.follow,
                    "Follow the run in FILE as another program appends to it: a regular file, a FIFO, or "
                    "- for standard input. Escape stops.")
        ->type_name("FILE")
        ->excludes(run);
    app->add_option("--duration", p.duration,
                    "With --follow: the time panes' axis runs from 0 to SECONDS (the time of the last "
                    "record to come) from the first record on, so that they are not drawn again as the "
                    "run grows, only its new steps; a later record moves the axis as without it.")
        ->type_name("SECONDS");
    app->add_option("--fuse", p.fuse,
                    "Show the estimate across steps too, the wind drifting by at most RA per second in a "
                    "and RPSI radians per second in psi (inf: no bound): the smoother of 'tavrel-batch "
                    "solve --fuse', or its filter while following.")
        ->type_name("RA,RPSI");
    app->add_option("--format", p.format,
                    "Read RUN or the followed FILE as a CSV log (csv) or a test-case file (text), "
                    "whatever its name; without it a name ending in .csv is a CSV log.")
        ->check(CLI::IsMember({"csv", "text"}))
        ->type_name("csv|text");
    app->add_option("--params", p.params,
                    "The parameters of RUN or the followed FILE: a CSV log's header values (default: "
                    "the .params file beside it), or those that replace a test case's.")
        ->type_name("FILE");
    // The batch tool's, applied to every CSV log opened.
    cli::AddLogColumnOptions(*app, p.log);
    app->footer("The options of a CSV log's columns apply to every log opened or followed in the "
                "session, as 'tavrel-batch solve' reads it with them.");
    return app;
}

// A drift rate: a number of 0 or more, or inf.
bool Rate(const std::string& text, double& v) {
    // Infinity is matched by its spelling before the finite-number parser is asked; it stands for
    // no bound on the drift.
    if (text == "inf" || text == "infinity") {
        v = std::numeric_limits<double>::infinity();
        return true;
    }
    return cli::ParseFinite(text, v).empty() && v >= 0;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    Parsed p;
    const std::unique_ptr<CLI::App> app = Declare(p);
    // argv[0], the program, is left out: for "tavrel --fuse 1,2 run.txt" the vector holds run.txt,
    // then 1,2, then --fuse.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);  // CLI11 takes them last first
    try {
        app->parse(args);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler has to come first, or asking for
        // help would be reported as an error.
        c.help = true;
        return c;
    } catch (const CLI::ParseError& e) {
        c.error = e.what();
        return c;
    }
    c.version = p.version;
    c.log = p.log;
    if (const std::string why = LogColumnsError(c.log); !why.empty()) {
        c.error = why;
        return c;
    }
    const auto name = [](const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); };
    if (!p.run.empty()) c.run = name(p.run);
    // Counted rather than tested for text, so that an empty name given on purpose is an error and
    // not taken for no --follow.
    if (app->count("--follow") > 0) {
        if (p.follow.empty()) {
            c.error = "--follow needs the file of the run to follow";
            return c;
        }
        c.follow = name(p.follow);
    }
    if (app->count("--duration") > 0) {
        double d = 0;
        if (!c.follow) {
            c.error = "--duration goes with --follow FILE";
            return c;
        }
        // Written as !(d > 0) so that zero, negatives and NaN are all refused.
        if (!cli::ParseFinite(p.duration, d).empty() || !(d > 0)) {
            c.error = "--duration takes a number of seconds greater than 0, not '" + p.duration + "'";
            return c;
        }
        c.duration = d;
    }
    if (!p.format.empty()) c.csv = p.format == "csv";
    c.params = name(p.params);
    // c.csv is tested for having a value, not for being true: --format text without a run is
    // refused as well.
    if ((c.csv || !c.params.isEmpty()) && c.run.isEmpty() && !c.follow) {
        c.error = "--format and --params go with RUN or --follow FILE";
        return c;
    }
    if (app->count("--fuse") > 0) {
        // Split at the first comma: "0.1,0.05" gives "0.1" and "0.05", and in "1,2,3" the second
        // rate would be "2,3".
        const std::size_t comma = p.fuse.find(',');
        // Only the two drift rates are set from the text; the other options keep their defaults.
        FusionOptions o;
        if (comma == std::string::npos || !Rate(p.fuse.substr(0, comma), o.drift_a) ||
            !Rate(p.fuse.substr(comma + 1), o.drift_psi)) {
            c.error = "--fuse takes RA,RPSI, two drift rates of 0 or more (or inf), not '" + p.fuse + "'";
            return c;
        }
        c.fuse = o;
    }
    return c;
}

std::string CommandLineHelp() {
    // Nothing is parsed into p; it only gives the options something to refer to.
    Parsed p;
    return Declare(p)->help();
}
