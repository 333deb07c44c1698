/*
 * Turns the command line into a loaded test case and every outcome into a message and an exit
 * status. The option builders bind CLI11 options to structs the caller owns, and parsing fills
 * those structs before a command runs. A command then checks its use of standard input, loads
 * through LoadForCommand, prints, and ends with FinishOutput, passing on the first status that is
 * not ExitOk. Input and output failures also leave their text in one variable shared by the whole
 * file, which LastError reads back for summaries.
 */
#include "tools/batch/Common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "files/Cleanup.h"
#include "tools/cli/HelpFormatter.h"
#include "tools/cli/LogOptions.h"
#include "files/ReadFile.h"
#include "testcase/Csv.h"
#include "testcase/Write.h"
#include "testcase/Fields.h"
#include "testcase/Load.h"
#include "testcase/RunReader.h"

namespace batch {

// The exit status is declared twice, here and in files/Cleanup.h; the build fails if the two
// numbers drift apart.
static_assert(ExitMemory == ExitOutOfMemory);

namespace {
// Written by InputError, OutputFailure and StrictStop. A successful load does not clear it, so it
// means something just after a failure.
std::string Last;

void PrintError(const std::string& message) {
    std::fprintf(stderr, "tavrel-batch: %s\n", message.c_str());
}
}  // namespace

// Returns a reference to the shared string, so a caller that keeps the text past the next failure
// must copy it.
const std::string& LastError() { return Last; }

// The options write into `in` when the command line is parsed, after this function has returned,
// so `in` must outlive the parse and stay at the same address.
void AddInputOptions(CLI::App& command, InputOptions& in, bool layout) {
    if (layout) {
        command.add_option("--layout", in.layout,
                           "The file's layout: 1 puts several numbers on a line (data_testcase1.txt), "
                           "2 one number per line (data_testcase2.txt). Without it the layout is told "
                           "from the first data line: 10 or more numbers is layout 1, exactly one is "
                           "layout 2.")
            ->check(cli::Unlisted(CLI::IsMember({1, 2})))
            ->type_name("1|2");
    }
    // The transform runs before the check, so the range applies to the number of bytes: 2k is
    // checked as 2000 and 2KiB as 2048. Zero is refused.
    command.add_option("--max-input-size", in.max_input_size,
                       "Refuse an input larger than this many bytes (default 1GiB); k, M, G "
                       "count thousands and KiB, MiB, GiB multiples of 1024.")
        ->transform(cli::Unlisted(CLI::AsSizeValue(true)))
        ->check(cli::Unlisted(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 62)))
        ->type_name("BYTES");
    command.add_option("--format", in.format,
                       "Read the file as a CSV log (csv) or a test-case file (text), whatever its "
                       "name; without it a name ending in .csv is a CSV log.")
        ->check(cli::Unlisted(CLI::IsMember({"csv", "text"})))
        ->type_name("csv|text");
    command.add_option("--params", in.params,
                       "Take the ten parameters and seven bounds from FILE, lines 'p1 = X' ... "
                       "'e7 = X' as 'tavrel-batch info' prints them (its other lines are ignored). "
                       "A CSV log needs them all (default: run.params beside run.csv); on a test-case "
                       "file they replace the file's.")
        ->type_name("FILE");
    // One option per header field, named from the same table that gives its index, so option i
    // fills given.values[i].
    for (int i = 0; i < HeaderFieldCount; ++i) {
        const std::string name = std::string("--") + HeaderFields[i].name;
        command
            .add_option_function<std::string>(
                name,
                [&in, i, name](const std::string& text) {
                    // The value is stored after the whole text has parsed, so a refused option
                    // leaves its entry unset. The index and name are captured by copy because the
                    // loop variables are gone by the time this runs.
                    double v = 0;
                    if (const std::string why = ParseFinite(text, v); !why.empty())
                        throw CLI::ValidationError(name, why);
                    in.given.values[i] = v;
                },
                std::string("Use this ") + (i < ParameterCount ? "parameter " : "bound ") +
                    HeaderFields[i].name + ", over the file's and --params.")
            ->type_name("X")
            ->group("Header values");
    }
    cli::AddLogColumnOptions(command, in.log);
    command.add_flag("--no-truth", in.no_truth,
                     "Treat the run's true wind as unknown: empty a_true, psi_true and covered "
                     "cells, and no coverage count.");
    command.add_flag("--strict", in.strict,
                     "Stop at any warning, as at an error (exit status 3), before writing anything.");
}

// Does not touch the text LastError returns; under --strict the caller goes on to StrictStop,
// which sets it.
bool Warning(const InputOptions& in, const std::string& message) {
    if (!in.strict) {
        Warn(message);
        return false;
    }
    PrintError(message);
    return true;
}

int StrictStop() {
    PrintError("stopped by --strict at the warnings above; nothing was written");
    // Shorter than the printed line, because a summary has no warnings above it to point to.
    Last = "stopped by --strict at a warning";
    return ExitInput;
}

std::string ParseFinite(const std::string& text, double& v) { return cli::ParseFinite(text, v); }

CLI::Option* AddRange(CLI::App& command, const std::string& name, std::pair<double, double>& range,
                      const std::string& help) {
    return command
        .add_option_function<std::string>(
            name,
            [&range, name](const std::string& text) {
                // Splits at the first colon, so 1:2:3 gives LO 1 and the text 2:3, which is not a
                // number and is refused.
                const std::size_t colon = text.find(':');
                double lo = 0, hi = 0;
                // Each later test runs if the earlier ones found no fault, so the first reason is
                // the one reported. 4:4 passes, 5:3 does not, and `range` keeps its old value
                // whenever this throws.
                std::string why = colon == std::string::npos
                                      ? "takes LO:HI, not '" + text + "'"
                                      : ParseFinite(text.substr(0, colon), lo);
                if (why.empty()) why = ParseFinite(text.substr(colon + 1), hi);
                if (why.empty() && lo > hi)
                    why = "LO " + text.substr(0, colon) + " is above HI " + text.substr(colon + 1);
                if (!why.empty()) throw CLI::ValidationError(name, why);
                range = {lo, hi};
            },
            help)
        ->type_name("LO:HI");
}

// Climbs from the subcommand to the root, putting each parent's name in front: solve becomes
// tavrel-batch solve.
std::string UsageLine(const CLI::App& command) {
    std::string name = command.get_name();
    for (const CLI::App* p = command.get_parent(); p != nullptr; p = p->get_parent())
        name = p->get_name() + " " + name;
    CLI::Formatter f;
    f.label("Usage", "usage");
    // Trailing newlines are stripped below so that callers decide how the line ends.
    std::string line = f.make_usage(&command, name);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Leaves LastError as it was, since the fault lies in the command line and not in one input.
int UsageError(const CLI::App& command, const std::string& message) {
    PrintError(message);
    std::string name = command.get_name();
    for (const CLI::App* p = command.get_parent(); p != nullptr; p = p->get_parent())
        name = p->get_name() + " " + name;
    std::fprintf(stderr, "%s\nRun '%s --help' for more.\n", UsageLine(command).c_str(), name.c_str());
    return ExitUsage;
}

int InputError(const std::string& message) {
    PrintError(message);
    Last = message;
    return ExitInput;
}

// `err` is the errno value saved by the caller; taking it as an argument keeps the printing here
// from changing it.
int OutputFailure(const std::string& message, int err) {
    PrintError(message);
    Last = message;
    return err == ENOMEM ? ExitMemory : ExitOutput;
}

void Warn(const std::string& message) { PrintError("warning: " + message); }

// An explicit --params wins for either kind of file. Otherwise a log read from standard input gets
// none, having no path to look beside, while run.csv gets run.params if that is a regular file.
std::string ParamsFileFor(const std::string& file, const InputOptions& in) {
    if (!in.params.empty()) return in.params;
    const bool csv = in.format == "csv" || (in.format.empty() && IsCsvName(file));
    if (!csv || file == "-") return {};
    // With an error code the lookup does not throw: a path that cannot be examined counts as no
    // parameters file.
    std::error_code ec;
    return std::filesystem::is_regular_file(ParamsFileName(file), ec) ? ParamsFileName(file) : std::string();
}

std::string StdinTwice(const std::vector<std::string>& files, const InputOptions& in) {
    const auto dashes = std::count(files.begin(), files.end(), "-");
    if (dashes > 1) return "standard input (-) is given as FILE more than once; it can be read only once";
    if (dashes == 1 && in.params == "-")
        return "standard input (-) is given both as FILE and as --params; it can be read only once";
    return {};
}

// Refuses options that do not fit the kind of file before reading anything, then loads, reports
// warnings, and moves the result out last. On failure `tc` is left untouched, but loaded.name is
// already set for messages.
int LoadForCommand(const std::string& file, const InputOptions& in, Loaded& loaded, Testcase& tc) {
    loaded = Loaded{};
    loaded.name = InputName(file);
    // --format outweighs the name: run.csv with --format text is read as a test-case file.
    loaded.csv = in.format == "csv" || (in.format.empty() && IsCsvName(file));
    if (loaded.csv && in.layout != 0) return InputError(loaded.name + ": --layout is for test-case files, not CSV logs");

    if (!loaded.csv && !(in.log == LogColumns{}))
        return InputError(loaded.name + ": the options of a log's columns are for CSV logs, not test-case files");

    ReadRequest request;
    // The cast relies on InputFormat's values matching --layout's: 0 to detect, 1 and 2 for the
    // layouts.
    request.format = loaded.csv ? InputFormat::Csv : static_cast<InputFormat>(in.layout);
    request.log = in.log;
    // A CSV log's parameters file is found beside it ("run.params" for "run.csv") unless
    // --params names one.
    request.params = ParamsFileFor(file, in);
    request.given = in.given;
    request.no_truth = in.no_truth;
    request.max_input_size = in.max_input_size;
    RunLoad r = LoadRunFile(file, request);
    if (r.too_large) return InputError(r.error + " (see --max-input-size)");
    if (r.undecided) return InputError(r.error + " with --layout 1 or --layout 2");
    // Recognises a missing header value by the words of the loader's message, so rewording that
    // message would lose this hint. Empty params means that none were named and none were found
    // beside the log.
    if (!r.ok && request.params.empty() && loaded.csv && r.error.find("no value for") != std::string::npos)
        r.error += "; give it with --params FILE, or in " + ParamsFileName(loaded.name) + " beside the log";
    loaded.layout = LayoutOf(r.format);
    bool stop = false;
    // Warning stands left of the || so that it is called for every warning; the other way round,
    // --strict would print the first and skip the rest.
    for (const std::string& w : r.warnings) stop = Warning(in, w) || stop;
    // A load error is reported ahead of the strict stop, so it is the error that LastError gives
    // when both apply.
    if (!r.ok) return InputError(r.error);
    if (stop) return StrictStop();
    tc = std::move(r.testcase);
    return ExitOk;
}

int FinishOutput() {
    // Cleared so that the reason printed can come from this flush alone. If ferror shows that an
    // earlier write failed, the message gives no reason, as errno no longer tells it.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return ExitOk;
    PrintError(std::string("cannot write standard output") +
               (!flushed && errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    return ExitOutput;
}

Command AddPrintCommand(CLI::App& tool, const std::string& name, const std::string& description,
                        std::function<void(const Testcase&, const Loaded&)> print) {
    CLI::App* command = tool.add_subcommand(name, description);
    struct Options {
        std::string file;
        InputOptions in;
    };
    // Both the parser's bindings and the returned function need these options after this function
    // ends. Shared ownership keeps them alive, and every copy of the std::function sees the same
    // parsed values.
    auto o = std::make_shared<Options>();
    command->add_option("FILE", o->file, "The test case; - reads standard input.")->required();
    AddInputOptions(*command, o->in);
    return {command, [o, command, print = std::move(print)] {
        // Checked before loading, while standard input is still unread.
        if (const std::string twice = StdinTwice({o->file}, o->in); !twice.empty())
            return UsageError(*command, twice);
        Testcase tc;
        Loaded loaded;
        if (const int status = LoadForCommand(o->file, o->in, loaded, tc); status != ExitOk)
            return status;
        print(tc, loaded);
        return FinishOutput();
    }};
}

// An option that is not given leaves its optional empty, so a command can tell a missing bound
// from any number, inf included.
void AddDriftOptions(CLI::App& command, DriftOptions& drift) {
    command.add_option("--drift-a", drift.a, "With --fuse: the largest |da/dt|, per second (inf: none).")
        ->type_name("RA");
    command.add_option("--drift-psi", drift.psi, "With --fuse: the largest |dpsi/dt|, radians per second (inf: none).")
        ->type_name("RPSI");
}

}  // namespace batch
