/*
 * Prints a loaded run as CSV on standard output, one row per record. The header and the rows walk
 * the same two field tables in the same order, which is what keeps names above their values; a
 * change to one walk needs the same change in the other.
 */
#include <cstdio>
#include <string>

#include "testcase/Fields.h"
#include "tools/batch/Commands.h"
#include "tools/batch/Common.h"

namespace {
// The twenty values, then the two bounds of each interval.
std::string Header() {
    std::string h;
    for (const RecordField& f : RecordFields) h += std::string(f.name) + ',';
    for (const MeasuredField& m : MeasuredFields) h += std::string(m.name) + "_inf," + m.name + "_sup,";
    // Drops the comma left after the last name; puts() adds the line end.
    h.pop_back();
    return h;
}
}  // namespace

namespace batch {

Command AddRecords(CLI::App& tool) {
    return AddPrintCommand(
        tool, "records",
        "Print every record as CSV: the twenty values of the record, then the lower "
        "and upper bounds of its eleven intervals (U1 .. Ddtheta), under a header line.",
        [](const Testcase& tc, const Loaded&) {
            std::puts(Header().c_str());
            std::string row;
            for (std::size_t k = 0; k < tc.t.size(); ++k) {
                row.clear();
                for (const RecordField& f : RecordFields) {
                    // An unknown truth has no value to print.
                    if (tc.truth_known || f.use != FieldUse::Truth) row += FormatShortest((tc.*f.series)[k]);
                    // Added even when the value was left out, so an unknown truth gives an empty
                    // cell and later columns do not shift.
                    row += ',';
                }
                for (const MeasuredField& m : MeasuredFields) {
                    row += FormatShortest((tc.*m.series)[k].inf);
                    row += ',';
                    row += FormatShortest((tc.*m.series)[k].sup);
                    row += ',';
                }
                // The last comma becomes the line end, hence fputs, which adds none.
                row.back() = '\n';
                std::fputs(row.c_str(), stdout);
            }
        });
}

}  // namespace batch
