// tavrel-batch: the test-case loader and the estimator without the window.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {

constexpr const char* Usage = "COMMAND FILE [OPTIONS]   (commands: info, records, solve)";

constexpr const char* Help =
    "usage: tavrel-batch COMMAND FILE [OPTIONS]\n"
    "\n"
    "Reads a Tavrel test case and works on it without the window.\n"
    "\n"
    "Commands:\n"
    "  info FILE [--layout 1|2]\n"
    "      Print the layout, kmax, tmax and the header values p1..p10 and e1..e7,\n"
    "      one 'name = value' per line.\n"
    "  records FILE [--layout 1|2]\n"
    "      Print every record as CSV: the twenty values of the record, then the lower\n"
    "      and upper bounds of its eleven intervals (U1 .. Ddtheta), under a header line.\n"
    "  solve FILE [--layout 1|2] [--out DIR]\n"
    "      Estimate the wind at every step, as the window's \"Solve all\" does.\n"
    "\n"
    "Options:\n"
    "  --layout 1|2  The file's layout: 1 puts several numbers on a line\n"
    "                (data_testcase1.txt), 2 one number per line (data_testcase2.txt).\n"
    "                Without it the layout is told from the first data line: 10 or\n"
    "                more numbers is layout 1, exactly one is layout 2.\n"
    "  --out DIR     Folder that solve writes its files into.\n"
    "  --            Ends the options, for a FILE whose name begins with '-'.\n"
    "  --help, -h    Print this help.\n"
    "\n"
    "Reals are printed in the shortest form that reads back as the same double.\n"
    "Warnings (such as a last record cut short and dropped) go to standard error.\n"
    "\n"
    "Exit status: 0 done, 2 wrong usage, 3 input error (missing, unreadable or\n"
    "unusable file), 4 output could not be written.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return batch::UsageError("no command given", Usage);
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(Help, stdout);
        return batch::FinishOutput();
    }
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(Help, stdout);
            return batch::FinishOutput();
        }
    }
    if (command == "info") return RunInfo(args);
    if (command == "records") return RunRecords(args);
    if (command == "solve") return RunSolve(args);
    return batch::UsageError("unknown command '" + command + "'", Usage);
}
