#pragma once
// What every tavrel-batch command shares: option parsing, the exit statuses with the
// messages that go with them, loading a test case with its layout, and number output.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report/Format.h"
#include "testcase/Testcase.h"

namespace batch {

constexpr int ExitOk = 0;
constexpr int ExitUsage = 2;   // the command line is wrong
constexpr int ExitInput = 3;   // an input file is missing, unreadable or unusable
constexpr int ExitOutput = 4;  // an output could not be written
constexpr int ExitMemory = 5;  // memory ran out (ExitOutOfMemory of files/Cleanup.h)

// Command-line words split into positional arguments and "--name value" options
// ("--name=value" too; "--" ends the options).
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // keyed by the name with its "--"
};

// Accepts only the option names in `known`, each with one value, each at most once.
bool ParseArguments(const std::vector<std::string>& args,
                    std::initializer_list<std::string_view> known, Arguments& out,
                    std::string& error);

// The value of --layout: 0 when absent (detect), else 1 or 2.
bool ParseLayout(const Arguments& a, int& layout, std::string& error);

// Prints "tavrel-batch: message" and the usage line of the command to standard error;
// returns ExitUsage.
int UsageError(const std::string& message, std::string_view usage);

// Prints "tavrel-batch: message" to standard error; returns ExitInput.
int InputError(const std::string& message);

// Prints "tavrel-batch: message" to standard error; returns ExitMemory when err is
// ENOMEM, else ExitOutput.
int OutputFailure(const std::string& message, int err);

// Prints "tavrel-batch: warning: message" to standard error.
void Warn(const std::string& message);

// Loads `file` in `layout` (0: detected from the first data line), printing warnings.
// Returns ExitOk with tc and layout set, or ExitInput after printing the error.
int LoadForCommand(const std::string& file, int& layout, Testcase& tc);

// Flushes standard output; ExitOk, or ExitOutput after a message if writing failed.
int FinishOutput();

using ::FormatShortest;

}  // namespace batch
