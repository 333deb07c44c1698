// tavrel-sim: simulates a sailboat run and writes it as a test case.

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>

#include "Options.h"
#include "Run.h"
#include "files/Cleanup.h"
#include "files/ReplaceFile.h"
#include "files/ReplaceFileSet.h"
#include "testcase/Write.h"

int main(int argc, char** argv) {
    ExitWhenOutOfMemory("tavrel-sim");
    RemoveTemporariesOnSignals();
    const sim::ParsedOptions parsed = sim::ParseOptions(argc, argv);
    // Status 2 is kept for a bad command line; a diverged simulation or failed output gives 1.
    if (!parsed.error.empty()) {
        std::cerr << "tavrel-sim: " << parsed.error << "\n";
        return 2;
    }
    const sim::Options& o = parsed.options;
    if (o.help || o.version) {
        std::cout << (o.help ? sim::HelpText() : sim::VersionText());
        // Output may sit in the stream's buffer, so a full disk or closed pipe may show only at
        // the flush; the state is tested after it.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "tavrel-sim: cannot write to standard output\n";
            return 1;
        }
        return 0;
    }

    const sim::MadeRun made = sim::MakeRun(o);
    if (!made.error.empty()) {
        std::cerr << "tavrel-sim: " << made.error << "\n";
        return 1;
    }
    // Warnings go to standard error, so a test case piped from standard output stays free of them.
    for (const std::string& w : made.warnings) std::cerr << "tavrel-sim: warning: " << w << "\n";
    const std::string& text = made.text;

    if (o.output.empty()) {
        std::cout << text;
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "tavrel-sim: cannot write to standard output\n";
            return 1;
        }
        return 0;
    }
    // A log and its parameters are replaced together, or neither is.
    ReplaceFileSet files;
    files.Add(o.output) << text;
    // `params` is filled only for a CSV log, so the other layouts commit a single file.
    if (!made.params.empty()) files.Add(ParamsFileName(o.output)) << made.params;
    if (const FileResult r = files.Commit(); !r.ok) {
        std::cerr << "tavrel-sim: " << r.error << "\n";
        // Running out of memory during the commit keeps its own exit status, apart from other
        // write failures.
        return r.err == ENOMEM ? ExitOutOfMemory : 1;
    }
    return 0;
}
