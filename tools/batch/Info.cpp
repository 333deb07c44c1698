#include <cstdio>
#include <string>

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
    const double p[10] = {tc.p1, tc.p2, tc.p3, tc.p4, tc.p5, tc.p6, tc.p7, tc.p8, tc.p9, tc.p10};
    for (int i = 0; i < 10; ++i) Line(std::string(1, 'p') + std::to_string(i + 1), p[i]);
    const double e[7] = {tc.e1, tc.e2, tc.e3, tc.e4, tc.e5, tc.e6, tc.e7};
    for (int i = 0; i < 7; ++i) Line(std::string(1, 'e') + std::to_string(i + 1), e[i]);
    return batch::FinishOutput();
}
