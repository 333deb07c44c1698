// tavrel-batch: the test-case loader and the estimator without the window.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/Cleanup.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"
#include "tools/cli/HelpFormatter.h"

namespace {

constexpr const char* Description =
    "Reads a Tavrel test case and works on it without the window.";

// HelpFormatter wraps descriptions but has no override for the footer, so the line breaks in this
// text are set by hand.
constexpr const char* Footer =
    "Example:\n"
    "  tavrel-sim --records 300 -o run.txt\n"
    "  tavrel-batch solve run.txt --out run --png --jobs 4\n"
    "\n"
    "Options take their value as the next word or after '=' (--jobs 4, --jobs=4); '--' ends\n"
    "the options, for a FILE whose name begins with '-'. A FILE of - is standard input, read\n"
    "like a file (a pipe or a FIFO works too). Every input is read once, in pieces, and\n"
    "parsed as it is read; one larger than --max-input-size is refused at the limit.\n"
    "\n"
    "Reals are printed in the shortest form that reads back as the same double. Warnings\n"
    "(such as a last record cut short and dropped) go to standard error. Every file written\n"
    "is written whole: to a temporary file beside it, renamed over it when complete, so a\n"
    "run that fails or is interrupted leaves earlier files as they were; the files of one\n"
    "run are replaced together or not at all. solve lists the files it wrote into each\n"
    "folder in a hidden .tavrel-outputs, and removes a file of an earlier run that it does\n"
    "not write again only when that list shows it unchanged; any other file is left.\n"
    "\n"
    "Exit status: 0 done, 2 wrong usage, 3 input error (missing, unreadable, too large or\n"
    "unusable file), 4 output could not be written, 5 out of memory or threads, 130 and\n"
    "143 ended by SIGINT and SIGTERM.";

// The subcommand the user named, or the tool itself when none was.
const CLI::App& Chosen(const CLI::App& tool) {
    // Called without arguments, get_subcommands gives the commands met while parsing, not those
    // declared. The reference returned is to `tool` or to a command it owns, so main can compare
    // addresses to tell the two cases apart.
    const std::vector<CLI::App*> chosen = tool.get_subcommands();
    return chosen.empty() ? tool : *chosen.front();
}

}  // namespace

int main(int argc, char** argv) {
    // These three calls come before parsing and before a command runs, so what they set up is
    // already in place when the real work starts.
    ExitWhenOutOfMemory("tavrel-batch");
    RemoveTemporariesOnSignals();
    RemoveTemporariesOnTerminate();

    CLI::App tool(Description, "tavrel-batch");
    tool.formatter(std::make_shared<cli::HelpFormatter>());
    tool.set_version_flag("--version", TAVREL_VERSION, "Print the version and exit.");
    tool.footer(Footer);
    tool.require_subcommand(1);
    // The commands have to be added before parse, which recognises only names it has been given.
    // Since require_subcommand(1) also sets the maximum to one, a second command name on the line
    // is taken as an argument of the first.
    const batch::Command commands[] = {batch::AddInfo(tool), batch::AddRecords(tool),
                                       batch::AddSolve(tool), batch::AddConvert(tool),
                                       batch::AddFollow(tool)};

    // A first word that is no option and no command is a mistyped command, which the
    // library would only call a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        // `tavrel-batch slove run.txt` ends here with "unknown command 'slove'". A first word such
        // as --version begins with '-' and goes on to parse.
        bool known = false;
        for (const auto& c : commands) known = known || c.app->get_name() == argv[1];
        if (!known) return batch::UsageError(tool, std::string("unknown command '") + argv[1] + "'");
    }
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the general one, or both would end as usage errors.
    try {
        tool.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const CLI::App& chosen = Chosen(tool);
        // The tool's help lists every command with all its options.
        const std::string help = &chosen == &tool ? tool.help("", CLI::AppFormatMode::All)
                                                  : chosen.help("tavrel-batch");
        std::fputs(help.c_str(), stdout);
        // fputs may leave the text in stdio's buffer, so its return alone would not show that the
        // output arrived; the exit status is taken from FinishOutput instead.
        return batch::FinishOutput();
    } catch (const CLI::CallForVersion&) {
        std::printf("tavrel-batch %s\n", TAVREL_VERSION);
        return batch::FinishOutput();
    } catch (const CLI::ParseError& e) {
        const CLI::App& chosen = Chosen(tool);
        std::string message = e.what();
        // Only a bare `tavrel-batch` gets this wording; with other words on the line the library's
        // own message is kept.
        if (&chosen == &tool && tool.get_subcommands().empty() && argc <= 1) message = "no command given";
        return batch::UsageError(chosen, message);
    }
    for (const auto& c : commands)
        if (c.app->parsed()) return c.run();
    // require_subcommand(1) already makes parse throw when no command is named. This return keeps
    // main from falling off its end, which would report status 0.
    return batch::UsageError(tool, "no command given");
}
