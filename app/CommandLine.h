#pragma once
// The window's command line: `tavrel [OPTIONS] [RUN]`. RUN is opened once the window
// shows; --follow FILE follows a growing run instead ("-": standard input), its time axis
// fixed from the start to --duration SECONDS if given; --fuse RA,RPSI
// turns the estimate across steps on with those drift rates; --format and --params say how
// that one run is read, as the batch tool's do (a CSV log on standard input needs them);
// the options of a CSV log's
// columns (--units, --latlon, --time-column, --heading-column, --column, ...) are the
// batch tool's, read by the same code, and apply to every CSV log opened in the session.
// Qt's own options (-platform, -style, ...) are taken out before this sees them.

#include <QString>

#include <optional>
#include <string>

#include "solver/Fusion.h"
#include "testcase/LogColumns.h"

struct CommandLine {
    QString run;                    // empty: none
    std::optional<QString> follow;  // the run to follow
    std::optional<double> duration;  // of the followed run
    std::optional<FusionOptions> fuse;
    std::optional<bool> csv;  // --format csv (true) or text; none: told from the name
    QString params;           // --params; empty: none
    LogColumns log;
    bool help = false;
    bool version = false;
    std::string error;  // why the command line cannot be used, "" when it can
};

// Reads argv[1..argc-1].
CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help prints.
std::string CommandLineHelp();
