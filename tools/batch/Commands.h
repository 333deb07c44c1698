#pragma once
// The commands of tavrel-batch. Each declares its subcommand with all of its options in one
// place, and returns what runs it once the command line has been parsed; the runner
// returns the exit status.

#include <CLI/CLI.hpp>

#include <functional>

namespace batch {

struct Command {
    CLI::App* app;            // the subcommand, owned by the tool
    std::function<int()> run;
};

Command AddInfo(CLI::App& tool);
Command AddRecords(CLI::App& tool);
Command AddSolve(CLI::App& tool);
Command AddConvert(CLI::App& tool);
Command AddFollow(CLI::App& tool);

}  // namespace batch
