// tavrel-batch convert: a run from one kind of file into another, every value kept to the
// bit, so that a test-case file and its CSV log give the same estimates.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "files/ReplaceFile.h"
#include "files/ReplaceFileSet.h"
#include "testcase/Csv.h"
#include "testcase/Fields.h"
#include "testcase/Write.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"
#include "tools/batch/Outputs.h"
#include "tools/cli/HelpFormatter.h"

namespace batch {

// Registers the convert subcommand and returns it with the callback that does the work once the
// command line is parsed. The callback settles the kind of output, refuses names that clash, loads
// the run into one Testcase, and writes that either as a CSV log with its parameters file or as a
// single test-case file. The name checks come before the load and the load before any write, so a
// refused or unreadable run leaves OUT as it was. Each early return hands back the command's exit
// status.
Command AddConvert(CLI::App& tool) {
    CLI::App* command = tool.add_subcommand(
        "convert",
        "Write a run as a test-case file in layout 1 or 2, which the window loads, or as a CSV "
        "log with its parameters file beside it (OUT with .params for its extension). The "
        "values are kept to the bit: converting and converting back gives the very same "
        "run. Reads IN as info does.");
    struct Options {
        std::string in_file, out_file, layout;
        InputOptions in;
    };
    // Held by shared pointer because the options registered below store into it during parsing and
    // the callback reads it afterwards, when this function has long returned.
    auto o = std::make_shared<Options>();
    command->add_option("IN", o->in_file, "The run to convert; - reads standard input.")->required();
    command->add_option("-o,--out", o->out_file, "The file to write.")->required()->type_name("OUT");
    command->add_option("--layout", o->layout,
                        "What to write: layout 1, layout 2 or csv (default: csv for an OUT ending "
                        "in .csv, else the layout of IN, and layout 1 for a CSV log).")
        ->check(cli::Unlisted(CLI::IsMember({"1", "2", "csv"})))
        ->type_name("1|2|csv");
    command->add_option("--in-layout", o->in.layout,
                        "The layout of IN when it is a test-case file whose first data line does "
                        "not tell.")
        ->check(cli::Unlisted(CLI::IsMember({1, 2})))
        ->type_name("1|2");
    AddInputOptions(*command, o->in, false);
    return {command, [o, command] {
        // required() only asks that the option be given; an empty name or - has to be turned away
        // here.
        if (o->out_file.empty() || o->out_file == "-") return UsageError(*command, "convert writes to a file");
        if (const std::string twice = StdinTwice({o->in_file}, o->in); !twice.empty())
            return UsageError(*command, twice);
        // The layout written follows from OUT unless --layout says it; a CSV log brings its
        // parameters file beside it. Neither may be a file that is read.
        const bool to_csv = o->layout == "csv" || (o->layout.empty() && IsCsvName(o->out_file));
        {
            std::vector<std::string> read{o->in_file};
            if (const std::string params = ParamsFileFor(o->in_file, o->in); !params.empty()) read.push_back(params);
            std::vector<OutputFile> written{{o->out_file, "OUT"}};
            if (to_csv) {
                // The log and its parameters file need two names: run.csv gives run.params, but
                // run.params would give itself, and both texts would go to one file.
                if (ParamsFileName(o->out_file) == o->out_file) return UsageError(*command, "OUT must not end in .params");
                written.push_back({ParamsFileName(o->out_file), "the parameters file beside OUT"});
            }
            if (const std::string why = SpoiledInput(read, written); !why.empty()) return UsageError(*command, why);
        }
        Testcase tc;
        Loaded loaded;
        if (const int status = LoadForCommand(o->in_file, o->in, loaded, tc); status != ExitOk)
            return status;

        std::string layout = o->layout;
        // An explicit --layout wins over the name: --layout 1 with OUT run.csv writes layout 1.
        // Without it, run.csv gives csv, and another name gives 2 only when IN was read as layout
        // 2, else 1.
        if (layout.empty()) layout = to_csv ? "csv" : loaded.layout == 2 ? "2" : "1";
        const std::string comment = "Converted by tavrel-batch convert from " + loaded.name + ".";
        // True exactly when to_csv is, so the parameters file's name has been through the checks
        // above.
        if (layout == "csv") {
            // A parameters file holds finite values only: one it cannot read back is not
            // written.
            for (int h = 0; h < HeaderFieldCount; ++h)
                if (const double v = tc.*HeaderFields[h].member; !std::isfinite(v))
                    return InputError(loaded.name + ": " + HeaderFields[h].name + " is " + FormatShortest(v) +
                                      ", which a parameters file cannot hold (its values must be finite); "
                                      "give it with --" + HeaderFields[h].name + " to convert the run to CSV");
            const std::string params = ParamsFileName(o->out_file);
            // The pair is replaced together: never a new log beside old values.
            ReplaceFileSet files;
            files.Add(o->out_file) << CsvText(tc, comment);
            files.Add(params) << HeaderValuesText(tc);
            if (const FileResult r = files.Commit(); !r.ok) return OutputFailure(r.error, r.err);
            return FinishOutput();
        }
        // Only test-case output gets here. Under --strict the warning ends the command before OUT
        // is touched.
        if (!tc.truth_known &&
            Warning(o->in, loaded.name + ": the run's true wind is unknown, and a test-case file "
                                         "has a place for it: a_true and psi_true are written as 0; "
                                         "solve the file with --no-truth"))
            return StrictStop();
        // The layout can only be "1" or "2" by now, so its one character less '0' is the number:
        // '2' - '0' = 2.
        if (const FileResult r = WriteWholeFile(o->out_file, TestcaseText(tc, layout[0] - '0', comment)); !r.ok)
            return OutputFailure(r.error, r.err);
        return FinishOutput();
    }};
}

}  // namespace batch
