#include <cstdio>
#include <string>

#include "testcase/Fields.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {
constexpr const char* Usage = "records FILE [--layout 1|2]";

// The twenty values, then the two bounds of each interval.
std::string Header() {
    std::string h;
    for (const RecordField& f : RecordFields) h += std::string(f.name) + ',';
    for (const MeasuredField& m : MeasuredFields) h += std::string(m.name) + "_inf," + m.name + "_sup,";
    h.pop_back();
    return h;
}
}  // namespace

int RunRecords(const std::vector<std::string>& args) {
    batch::Arguments a;
    std::string error;
    int layout = 0;
    if (!batch::ParseArguments(args, {"--layout"}, a, error) || !batch::ParseLayout(a, layout, error))
        return batch::UsageError(error, Usage);
    if (a.positional.size() != 1)
        return batch::UsageError(
            a.positional.empty() ? "records needs a FILE" : "records takes one FILE", Usage);

    Testcase tc;
    if (const int status = batch::LoadForCommand(a.positional[0], layout, tc); status != batch::ExitOk)
        return status;

    std::puts(Header().c_str());
    std::string row;
    for (std::size_t k = 0; k < tc.t.size(); ++k) {
        row.clear();
        for (const RecordField& f : RecordFields) {
            row += batch::FormatShortest((tc.*f.series)[k]);
            row += ',';
        }
        for (const MeasuredField& m : MeasuredFields) {
            row += batch::FormatShortest((tc.*m.series)[k].inf);
            row += ',';
            row += batch::FormatShortest((tc.*m.series)[k].sup);
            row += ',';
        }
        row.back() = '\n';
        std::fputs(row.c_str(), stdout);
    }
    return batch::FinishOutput();
}
