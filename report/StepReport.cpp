/*
 * Builds the memo's text for one step: two integer entries, then one real for each reported field
 * of RecordFields, read through the field's member pointer at index k. StepReportText only joins
 * what StepReportEntries returns, so the order of the field table is the order in the memo.
 */
#include "report/StepReport.h"

#include <cassert>
#include <vector>

#include "report/Format.h"
#include "testcase/Fields.h"

namespace {

// The memo reports what the window draws from or estimates with: every field but the
// truth and the two unread values, in record order, each as "name[k] = ".
constexpr bool Reported(const RecordField& f) {
    return f.use == FieldUse::Measured || f.use == FieldUse::Shown;
}

constexpr int ReportedCount() {
    int n = 0;
    for (const RecordField& f : RecordFields) n += Reported(f) ? 1 : 0;
    return n;
}
// With 18 entries, less k and kmax, the table must report 16 fields: one more would write past the
// end of the array below, one fewer would leave its last entry empty.
static_assert(ReportedCount() == StepReportEntryCount - 2);

std::string Entry(std::string_view label, const std::string& value) {
    std::string e(label);
    e += value;
    e += StepReportSeparator;
    return e;
}

}  // namespace

std::array<std::string, StepReportEntryCount> StepReportEntries(const Testcase& tc, std::int32_t k,
                                                                std::string_view decimalSeparator) {
    assert(k >= 0 && k < tc.kmax);
    std::array<std::string, StepReportEntryCount> entries;
    entries[0] = Entry("k = ", FormatInteger(k));
    entries[1] = Entry("kmax = ", FormatInteger(tc.kmax));
    int i = 2;
    for (const RecordField& f : RecordFields) {
        if (!Reported(f)) continue;
        entries[i++] = Entry(std::string(f.name) + "[k] = ", FormatReal((tc.*f.series)[k], decimalSeparator));
    }
    return entries;
}

std::string StepReportText(const Testcase& tc, std::int32_t k, std::string_view decimalSeparator) {
    std::string text;
    for (const std::string& e : StepReportEntries(tc, k, decimalSeparator)) text += e;
    return text;
}
