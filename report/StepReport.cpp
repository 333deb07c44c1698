#include "report/StepReport.h"

#include <cassert>
#include <vector>

#include "report/Format.h"

namespace {

struct RealEntry {
    const char* label;
    std::vector<double> Testcase::*series;
};

constexpr RealEntry RealEntries[StepReportEntryCount - 2] = {
    {"t[k] = ", &Testcase::t},           {"u1[k] = ", &Testcase::u1},
    {"u2[k] = ", &Testcase::u2},         {"cond[k] = ", &Testcase::cond},
    {"deltas[k] = ", &Testcase::deltas}, {"x[k] = ", &Testcase::x},
    {"y[k] = ", &Testcase::y},           {"theta[k] = ", &Testcase::theta},
    {"dx[k] = ", &Testcase::dx},         {"dy[k] = ", &Testcase::dy},
    {"dtheta[k] = ", &Testcase::dtheta}, {"ddx[k] = ", &Testcase::ddx},
    {"ddy[k] = ", &Testcase::ddy},       {"ddtheta[k] = ", &Testcase::ddtheta},
    {"fr[k] = ", &Testcase::fr},         {"fs[k] = ", &Testcase::fs},
};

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
    for (int i = 0; i < StepReportEntryCount - 2; ++i) {
        const RealEntry& r = RealEntries[i];
        entries[i + 2] = Entry(r.label, FormatReal((tc.*r.series)[k], decimalSeparator));
    }
    return entries;
}

std::string StepReportText(const Testcase& tc, std::int32_t k, std::string_view decimalSeparator) {
    std::string text;
    for (const std::string& e : StepReportEntries(tc, k, decimalSeparator)) text += e;
    return text;
}
