#pragma once
// The fields of a test case, each written down once: the seventeen header values and the
// twenty values of a record, with their names, their members in Testcase, their places in
// both file layouts, and, for the eleven measured values, the bound and scale of their
// interval. Loading, writing, listing and checking a test case all walk these tables, so
// a field is added or moved here and nowhere else.
//
// Both layouts hold the fields in table order: layout 2 one field per data line, layout 1
// several on a line, the line given by `line1`. Names are those of the files' columns and
// of `tavrel-batch info` and `records`; the window labels its memo itself.

#include <cstddef>
#include <iterator>
#include <vector>

#include "interval/interval.h"
#include "testcase/Measurements.h"
#include "testcase/Testcase.h"

struct HeaderField {
    const char* name;
    double Testcase::*member;
    int line1;  // data line of the header in layout 1 (1 or 2)
    // Why the value must be greater than 0 for the model, or nullptr when any value is
    // usable (the bounds: a negative one acts as its absolute value).
    const char* positive;
};

inline constexpr HeaderField HeaderFields[] = {
    {"p1", &Testcase::p1, 1, "the drift coefficient: the wind force is the drift divided by it"},
    {"p2", &Testcase::p2, 1, nullptr},
    {"p3", &Testcase::p3, 1, nullptr},
    {"p4", &Testcase::p4, 1, "the sail lift: the sail force is the wind force times it"},
    {"p5", &Testcase::p5, 1, "the rudder lift: the rudder force is the speed times it"},
    {"p6", &Testcase::p6, 1, nullptr},
    {"p7", &Testcase::p7, 1, nullptr},
    {"p8", &Testcase::p8, 1, nullptr},
    {"p9", &Testcase::p9, 1, "the mass: the forces are divided by it"},
    {"p10", &Testcase::p10, 1, "the moment of inertia: the torques are divided by it"},
    {"e1", &Testcase::e1, 2, nullptr},
    {"e2", &Testcase::e2, 2, nullptr},
    {"e3", &Testcase::e3, 2, nullptr},
    {"e4", &Testcase::e4, 2, nullptr},
    {"e5", &Testcase::e5, 2, nullptr},
    {"e6", &Testcase::e6, 2, nullptr},
    {"e7", &Testcase::e7, 2, nullptr},
};
inline constexpr int HeaderFieldCount = static_cast<int>(std::size(HeaderFields));
inline constexpr int ParameterCount = 10;  // p1 ... p10 come first, then the bounds

// What a record field is for. A log of a real run must hold every field the estimator or
// the window reads; the truth is known only for simulated runs, and the two unread values
// exist only because the files have a place for them.
enum class FieldUse { Measured, Shown, Truth, Unread };

struct RecordField {
    const char* name;
    std::vector<double> Testcase::*series;
    int line1;  // data line of the record in layout 1 (1 to 5)
    FieldUse use;
};

inline constexpr RecordField RecordFields[] = {
    {"t", &Testcase::t, 1, FieldUse::Shown},
    {"u1", &Testcase::u1, 1, FieldUse::Measured},
    {"u2", &Testcase::u2, 1, FieldUse::Measured},
    {"cond", &Testcase::cond, 1, FieldUse::Shown},
    {"deltas", &Testcase::deltas, 1, FieldUse::Shown},
    {"x", &Testcase::x, 2, FieldUse::Measured},
    {"y", &Testcase::y, 2, FieldUse::Measured},
    {"theta", &Testcase::theta, 2, FieldUse::Measured},
    {"val9", &Testcase::val9, 2, FieldUse::Unread},
    {"dx", &Testcase::dx, 3, FieldUse::Measured},
    {"dy", &Testcase::dy, 3, FieldUse::Measured},
    {"dtheta", &Testcase::dtheta, 3, FieldUse::Measured},
    {"val13", &Testcase::val13, 3, FieldUse::Unread},
    {"ddx", &Testcase::ddx, 4, FieldUse::Measured},
    {"ddy", &Testcase::ddy, 4, FieldUse::Measured},
    {"ddtheta", &Testcase::ddtheta, 4, FieldUse::Measured},
    {"fr", &Testcase::fr, 5, FieldUse::Shown},
    {"fs", &Testcase::fs, 5, FieldUse::Shown},
    {"a_true", &Testcase::a_true, 5, FieldUse::Truth},
    {"psi_true", &Testcase::psi_true, 5, FieldUse::Truth},
};
inline constexpr int RecordFieldCount = static_cast<int>(std::size(RecordFields));

// A measured value and its interval: value ± scale · e<bound>. The accelerations are
// measured with a tenth of their bound as half-width.
struct MeasuredField {
    const char* name;  // of the interval series
    int field;         // index of the value in RecordFields
    std::vector<interval> Testcase::*series;
    interval Measurements::*step;  // where a step's copy goes
    int bound;                     // 1 to 7: e1 ... e7
    double scale;                  // of the bound
};

inline constexpr MeasuredField MeasuredFields[] = {
    {"U1", 1, &Testcase::U1, &Measurements::U1, 1, 1},
    {"U2", 2, &Testcase::U2, &Measurements::U2, 1, 1},
    {"X", 5, &Testcase::X, &Measurements::X, 2, 1},
    {"Y", 6, &Testcase::Y, &Measurements::Y, 2, 1},
    {"Theta", 7, &Testcase::Theta, &Measurements::Theta, 3, 1},
    {"Dx", 9, &Testcase::Dx, &Measurements::Dx, 4, 1},
    {"Dy", 10, &Testcase::Dy, &Measurements::Dy, 4, 1},
    {"Dtheta", 11, &Testcase::Dtheta, &Measurements::Dtheta, 5, 1},
    {"Ddx", 13, &Testcase::Ddx, &Measurements::Ddx, 6, 0.1},
    {"Ddy", 14, &Testcase::Ddy, &Measurements::Ddy, 6, 0.1},
    {"Ddtheta", 15, &Testcase::Ddtheta, &Measurements::Ddtheta, 7, 0.1},
};
inline constexpr int MeasuredFieldCount = static_cast<int>(std::size(MeasuredFields));

// The member of e<bound>.
constexpr double Testcase::*BoundMember(int bound) {
    return HeaderFields[ParameterCount + bound - 1].member;
}

// How many fields a data line of layout 1 holds: lines of the header, then of a record.
inline constexpr int Layout1HeaderLines = 2;
inline constexpr int Layout1RecordLines = 5;
constexpr int Layout1HeaderWidth(int line) {
    int n = 0;
    for (const HeaderField& f : HeaderFields) n += f.line1 == line ? 1 : 0;
    return n;
}
constexpr int Layout1RecordWidth(int line) {
    int n = 0;
    for (const RecordField& f : RecordFields) n += f.line1 == line ? 1 : 0;
    return n;
}

namespace fields_detail {
template <class F>
constexpr bool LinesInOrder(const F& fields, int lines) {
    int line = 1;
    for (const auto& f : fields) {
        if (f.line1 < line || f.line1 > line + 1) return false;
        line = f.line1;
    }
    return line == lines;
}
constexpr bool MeasuredInOrder() {
    for (int i = 0; i < MeasuredFieldCount; ++i) {
        const MeasuredField& m = MeasuredFields[i];
        if (RecordFields[m.field].use != FieldUse::Measured) return false;
        if (i > 0 && MeasuredFields[i - 1].field >= m.field) return false;
        if (m.bound < 1 || m.bound > HeaderFieldCount - ParameterCount) return false;
    }
    int measured = 0;
    for (const RecordField& f : RecordFields) measured += f.use == FieldUse::Measured ? 1 : 0;
    return measured == MeasuredFieldCount;
}
}  // namespace fields_detail

// The loader reads each layout-1 line into consecutive fields, and the measured table is
// walked in record order by whoever draws noise or prints intervals.
static_assert(fields_detail::LinesInOrder(HeaderFields, Layout1HeaderLines));
static_assert(fields_detail::LinesInOrder(RecordFields, Layout1RecordLines));
static_assert(fields_detail::MeasuredInOrder());
