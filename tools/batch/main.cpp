// tavrel-batch: the test-case loader and the estimator without the window.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"
#include "files/Cleanup.h"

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
    "  solve FILE... [--layout 1|2] [--out DIR] [solve options]\n"
    "      Estimate the wind at every step, as the window's \"Solve all\" does, and\n"
    "      write into DIR the eight bitmaps it saves (fs, fr, a, psi, cond, deltas,\n"
    "      wordhat, trueword .bmp) and estimates.csv, one row per step:\n"
    "      k,t,n_bissect,n_boxes,a_lo,a_hi,psi_lo,psi_hi,v_lo,v_hi,a_true,psi_true,covered\n"
    "      (the hull of the kept boxes, empty cells when none; covered is 1 when the\n"
    "      true wind lies in a kept box). With several files, each file's outputs go\n"
    "      to DIR/<file name without extension>/; a bad file is reported and the\n"
    "      others still run. Prints one summary line per file.\n"
    "\n"
    "Solve options:\n"
    "  --jobs N             Solve on N threads (default: the number of cores); the\n"
    "                       outputs are the same bytes whatever N is.\n"
    "  --steps A:B          Solve steps A to B only (default: 1 to kmax - 1).\n"
    "  --csv FILE|-         Write the table to FILE, or to standard output with -.\n"
    "  --png                Write each bitmap also as PNG.\n"
    "  --svg                Write each pane also as SVG, in world coordinates.\n"
    "  --no-images          Write no bitmaps (faster).\n"
    "  --prior-a LO:HI      Prior of the wind force (default 0:15).\n"
    "  --prior-psi LO:HI    Prior of the wind direction, radians (default 0:6.28).\n"
    "  --budget N           Bisections a step (default 301).\n"
    "  --certified          Round every interval bound outward: kept boxes then hold\n"
    "                       every wind consistent with the measurements.\n"
    "  --boxes FILE         Write every kept box: k,box,a_inf,a_sup,psi_inf,psi_sup,\n"
    "                       v_inf,v_sup.\n"
    "  --summary-json FILE  Write the summary lines as JSON.\n"
    "  --quiet              No progress bar (it shows only on a terminal anyway).\n"
    "\n"
    "Example:\n"
    "  tavrel-sim --records 300 -o run.txt\n"
    "  tavrel-batch solve run.txt --out run --png --jobs 4\n"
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
    ExitWhenOutOfMemory("tavrel-batch");
    RemoveTemporariesOnSignals();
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
