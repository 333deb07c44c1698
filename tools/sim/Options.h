#pragma once
// The command line of tavrel-sim, parsed with CLI11. Every option takes its value as the
// next argument or after '=' (--seed 3, --seed=3); a value may start with '-'
// (--start -20,10,0).

#include <cstdint>
#include <string>

#include "Simulate.h"

namespace sim {

struct Options {
    Config config;
    int layout = 1;
    std::uint64_t seed = 1;
    double noise = 0.9;
    std::string scenario; // the named route, when --route is not given
    std::string output;   // empty: standard output
    std::string command;  // the command line as a shell would take it, for the file's header
    bool help = false;     // --help or -h: print HelpText() and nothing else
    bool version = false;  // --version: print VersionText()
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line is good
};

ParsedOptions ParseOptions(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

}  // namespace sim
