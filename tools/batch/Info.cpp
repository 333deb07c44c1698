#include <cstdio>
#include <memory>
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
    CLI::App* command = tool.add_subcommand(
        "info", "Print the layout, kmax, tmax and the header values p1..p10 and e1..e7, one "
                "'name = value' per line.");
    struct Options {
        std::string file;
        InputOptions in;
    };
    auto o = std::make_shared<Options>();
    command->add_option("FILE", o->file, "The test case; - reads standard input.")->required();
    AddInputOptions(*command, o->in);
    return {command, [o] {
        Testcase tc;
        Loaded loaded;
        if (const int status = LoadForCommand(o->file, o->in, loaded, tc); status != ExitOk)
            return status;

        if (loaded.csv) std::printf("layout = csv\n");
        else std::printf("layout = %d\n", loaded.layout);
        std::printf("kmax = %d\n", static_cast<int>(tc.kmax));
        Line("tmax", tc.tmax);
        for (const HeaderField& f : HeaderFields) Line(f.name, tc.*f.member);
        return FinishOutput();
    }};
}

}  // namespace batch
