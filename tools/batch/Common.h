#pragma once
// What every tavrel-batch command shares: the exit statuses with the messages that go with
// them, the options of an input, loading a test case read once into memory, and the
// command-line pieces the commands build their options from (CLI11).

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/ReadFile.h"
#include "report/Format.h"
#include "testcase/Load.h"
#include "testcase/LogColumns.h"
#include "testcase/Testcase.h"
#include "tools/batch/Commands.h"

namespace batch {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 2;   // the command line is wrong
constexpr int ExitInput = 3;   // an input file is missing, unreadable or unusable
constexpr int ExitOutput = 4;  // an output could not be written
constexpr int ExitMemory = 5;  // memory ran out (ExitOutOfMemory of files/Cleanup.h)

// How a command reads its test cases.
struct InputOptions {
    int layout = 0;  // 0: told from the first data line
    std::uint64_t max_input_size = DefaultMaxInputSize;
    std::string format;  // "csv" or "text"; empty: a CSV log by its .csv name
    std::string params;  // a parameters file; empty: none
    HeaderValues given;  // --p1 ... --e7, over the parameters file and the file's header
    bool strict = false;    // a warning stops the command
    bool no_truth = false;  // the run's truth is not to be believed
    LogColumns log;         // how a CSV log's columns give the fields
};

// Declares the input options on `command`: --layout (unless `layout` is false), --format,
// --params, --p1 ... --e7, --no-truth, --strict, --max-input-size and those of a CSV log's
// columns (--column, --units, --heading-column, --sog, --cog, --latlon, --origin,
// --time-column).
void AddInputOptions(CLI::App& command, InputOptions& in, bool layout = true);

// The drift bound of the estimate across steps, as given: both are needed with --fuse.
struct DriftOptions {
    std::optional<double> a, psi;
};

// Declares --drift-a and --drift-psi on `command`.
void AddDriftOptions(CLI::App& command, DriftOptions& drift);

// What a load found besides the test case.
struct Loaded {
    int layout = 0;  // 1 or 2; 0 for a CSV log
    bool csv = false;
    std::string name;  // as messages give the input
};

// Prints a warning, or with --strict the same text as an error; returns true when the
// command must stop.
bool Warning(const InputOptions& in, const std::string& message);

// Prints why a --strict command stopped; returns ExitInput.
int StrictStop();

// Reads a finite double from all of `text`; returns why it cannot, or an empty string.
std::string ParseFinite(const std::string& text, double& v);

// A "LO:HI" option of two finite numbers with LO <= HI; `range` is set only when the
// option is given.
CLI::Option* AddRange(CLI::App& command, const std::string& name, std::pair<double, double>& range,
                      const std::string& help);

// The usage line of `command`, as "usage: tavrel-batch solve [OPTIONS] FILE...".
std::string UsageLine(const CLI::App& command);

// Prints "tavrel-batch: message", the usage line of the command and where to find more,
// to standard error; returns ExitUsage.
int UsageError(const CLI::App& command, const std::string& message);

// Prints "tavrel-batch: message" to standard error; returns ExitInput.
int InputError(const std::string& message);

// Prints "tavrel-batch: message" to standard error; returns ExitMemory when err is
// ENOMEM, else ExitOutput.
int OutputFailure(const std::string& message, int err);

// The message of the last InputError or OutputFailure, for the summary of the input it
// was about.
const std::string& LastError();

// Prints "tavrel-batch: warning: message" to standard error.
void Warn(const std::string& message);

// The parameters file a load of `file` reads: --params, else for a CSV log the one beside
// it when there is one; empty for none.
std::string ParamsFileFor(const std::string& file, const InputOptions& in);

// Why the inputs cannot be read, standard input being given more than once ("-" as two
// FILEs, or as FILE and --params); an empty string when it is not. Checked before
// anything is read: the second reader would find standard input used up.
std::string StdinTwice(const std::vector<std::string>& files, const InputOptions& in);

// Reads `file` ("-": standard input) once and loads it as a CSV log or a test-case file
// in `in.layout` (0: detected from the bytes read), with the header values of --params (for
// a CSV log without it, the parameters file beside it, if there is one) and --p1 ... --e7,
// printing warnings. Returns ExitOk with tc and `loaded` set, or ExitInput
// after printing the error (with --strict, also after a warning).
int LoadForCommand(const std::string& file, const InputOptions& in, Loaded& loaded, Testcase& tc);

// Flushes standard output; ExitOk, or ExitOutput after a message if writing failed.
int FinishOutput();

// Declares the subcommand `name` that loads one test case, FILE, with the input options and
// prints what `print` makes of it; it ends as LoadForCommand, else as FinishOutput.
Command AddPrintCommand(CLI::App& tool, const std::string& name, const std::string& description,
                        std::function<void(const Testcase&, const Loaded&)> print);

using ::FormatShortest;

}  // namespace batch
