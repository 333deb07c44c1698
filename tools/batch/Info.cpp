#include <cstdio>
#include <string>

#include "testcase/Fields.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {
constexpr const char* Usage = "info FILE [--layout 1|2]";

void Line(const std::string& name, double value) {
    std::printf("%s = %s\n", name.c_str(), batch::FormatShortest(value).c_str());
}
}  // namespace

int RunInfo(const std::vector<std::string>& args) {
    batch::Arguments a;
    std::string error;
    int layout = 0;
    if (!batch::ParseArguments(args, {"--layout"}, a, error) || !batch::ParseLayout(a, layout, error))
        return batch::UsageError(error, Usage);
    if (a.positional.size() != 1)
        return batch::UsageError(a.positional.empty() ? "info needs a FILE" : "info takes one FILE",
                                 Usage);

    Testcase tc;
    if (const int status = batch::LoadForCommand(a.positional[0], layout, tc); status != batch::ExitOk)
        return status;

    std::printf("layout = %d\nkmax = %d\n", layout, static_cast<int>(tc.kmax));
    Line("tmax", tc.tmax);
    for (const HeaderField& f : HeaderFields) Line(f.name, tc.*f.member);
    return batch::FinishOutput();
}
