#pragma once
// A run made the way tavrel-sim makes it: simulated, checked, measured and written as
// test-case text. The command-line tool and the Python module both call it, so that the
// same options give the same bytes from either.

#include <string>
#include <vector>

#include "Options.h"

namespace sim {

struct MadeRun {
    std::string text;                   // the test case; empty when error is set
    std::string params;                 // a CSV log's parameters file; empty for a layout
    std::vector<std::string> warnings;  // the run was written, but may not be solvable
    std::string error;                  // the simulation diverged: nothing to write
};

MadeRun MakeRun(const Options& o);

}  // namespace sim
