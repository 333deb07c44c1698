#include "testcase/Testcase.h"

#include <algorithm>

#include "testcase/Fields.h"

void AppendRecord(Testcase& tc, const double (&v)[20]) {
    for (int i = 0; i < RecordFieldCount; ++i) (tc.*RecordFields[i].series).push_back(v[i]);
    for (const MeasuredField& m : MeasuredFields) {
        const double e = tc.*BoundMember(m.bound);
        const double value = v[m.field];
        // A whole bound is spread as PlusMinus does; a fraction has its two ends computed
        // as (-scale) * e and scale * e.
        (tc.*m.series).push_back(m.scale == 1 ? PlusMinus(value, e)
                                              : interval(value) + interval(-m.scale * e, m.scale * e));
    }
}

void ReserveRecords(Testcase& tc, std::size_t records) {
    for (const RecordField& f : RecordFields) (tc.*f.series).reserve(records);
    for (const MeasuredField& m : MeasuredFields) (tc.*m.series).reserve(records);
}

void ForgetTruth(Testcase& tc) {
    tc.truth_known = false;
    for (const RecordField& f : RecordFields)
        if (f.use == FieldUse::Truth) std::fill((tc.*f.series).begin(), (tc.*f.series).end(), 0.0);
}
