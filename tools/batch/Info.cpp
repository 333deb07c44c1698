#include <cmath>
#include <cstdio>
#include <string>

#include "testcase/Fields.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {
void Line(const std::string& name, double value) {
    std::printf("%s = %s\n", name.c_str(), batch::FormatShortest(value).c_str());
}
}  // namespace

namespace batch {

Command AddInfo(CLI::App& tool) {
    return AddPrintCommand(
        tool, "info",
        "Print the layout, kmax, tmax and the header values p1..p10 and e1..e7, one "
        "'name = value' per line (a header value that is not finite is left out).",
        [](const Testcase& tc, const Loaded& loaded) {
            if (loaded.csv) std::printf("layout = csv\n");
            else std::printf("layout = %d\n", loaded.layout);
            std::printf("kmax = %d\n", static_cast<int>(tc.kmax));
            Line("tmax", tc.tmax);
            // The lines are a parameters file, which holds finite values only: a value read
            // as infinity (warned about by the load) is left out rather than printed as
            // something --params refuses.
            for (const HeaderField& f : HeaderFields)
                if (std::isfinite(tc.*f.member)) Line(f.name, tc.*f.member);
        });
}

}  // namespace batch
