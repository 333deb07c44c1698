/*
 * Turns a run into one string of text, as a CSV log or in one of two test-case layouts.
 * TestcaseText is the entry point and hands a CSV run to CsvText, while ParamsText gives that
 * log's parameters and bounds apart. In the two layouts the opening comments, the header values
 * and the records follow in that order. ForEachInLayout decides where record lines end there, and
 * reals go through FormatReal in every form.
 */
#include "Writer.h"

#include <charconv>
#include <cmath>

#include "testcase/Fields.h"
#include "testcase/Write.h"

namespace sim {

namespace {

constexpr std::size_t CommentWidth = 96;

constexpr const char* HeaderText =
    "Header: p1 ... p10, the model parameters (drift coefficient, tangential friction, angular "
    "friction, sail lift, rudder lift, mast to sail centre, mast to boat centre, rudder to boat "
    "centre, mass, moment of inertia); then e1 ... e7, the error bounds (controls, position, "
    "heading, velocity, turn rate, ten times that of the accelerations, ten times that of the "
    "angular acceleration).";

// A simulated run knows what the two places that nothing reads hold: v and its derivative.
const char* FieldName(int field) {
    // Only the comments of the two layouts use these names; the CSV header row keeps val9 and
    // val13.
    if (field == V) return "v";
    if (field == Dv) return "dv/dt";
    return RecordFields[field].name;
}

// Layout 1: the fields of one line of a record separated by blanks, the line's end after
// its last field; layout 2: each field on a line of its own.
template <class Put>
void ForEachInLayout(int layout, Put put) {
    for (int i = 0; i < RecordFieldCount; ++i) {
        // The count is tested first, so the last field never looks up a neighbour past the table's
        // end. In layout 1 a line closes where the next field has another line1; in layout 2 the
        // middle test closes it after every field.
        const bool last = i + 1 == RecordFieldCount || layout != 1 ||
                          RecordFields[i + 1].line1 != RecordFields[i].line1;
        put(i, last ? '\n' : ' ');
    }
}

}  // namespace

std::string FormatReal(double v) {
    if (std::isnan(v)) return "nan";  // whatever its sign bit
    char buf[32];
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run out and the error code needs no test.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string CommentBlock(std::string_view text, std::size_t width) {
    // Continuation lines hang under the first line's text.
    std::string block = CommentLines(text, '%', width, 3);
    if (block.empty()) block = "%\n";  // an empty text keeps its line
    return block;
}
namespace {

std::string NoiseText(double noise) {
    std::string s = "Measured, with uniform noise within " + FormatReal(noise) +
                    " of the bounds: u1 u2 x y theta dx dy dtheta ddx ddy ddtheta.";
    if (noise > 1)
        s += " The noise is above 1 on purpose: measured values lie outside their bounds, so the "
             "estimator may lose the truth.";
    return s;
}

std::string CsvText(const Written& w) {
    std::string out;
    auto comment = [&](const std::string& text) {
        std::string block = CommentBlock(text, CommentWidth);
        // Puts '#' over the first character of each line, then jumps past the next line break. The
        // block has to end with a line break: a failed find returns npos, npos + 1 is 0, and the
        // loop would start again from the top without end.
        for (std::size_t i = 0; i < block.size(); i = block.find('\n', i) + 1) block[i] = '#';
        out += block;
    };
    comment("Tavrel CSV log, one row per record; the parameters and bounds are in the .params "
            "file beside it.");
    comment("Simulated by: " + w.command);
    comment(NoiseText(w.noise) + " The other values are exact: val9 is v, the speed along the "
            "heading, val13 its derivative dv/dt, a_true and psi_true the wind's force and the "
            "direction towards which it blows.");
    for (int i = 0; i < RecordFieldCount; ++i) {
        out += RecordFields[i].name;
        out += i + 1 < RecordFieldCount ? ',' : '\n';
    }
    for (const Record& r : w.records) {
        for (int i = 0; i < RecordFieldCount; ++i) {
            out += FormatReal(r[i]);
            out += i + 1 < RecordFieldCount ? ',' : '\n';
        }
    }
    return out;
}

}  // namespace

std::string ParamsText(const Written& w) {
    std::string out;
    for (int i = 0; i < HeaderFieldCount; ++i) {
        // The index runs on from the parameters into the bounds: i = ParameterCount reads e[0],
        // which is e1.
        const double v = i < ParameterCount ? w.p[i] : w.e[i - ParameterCount];
        out += std::string(HeaderFields[i].name) + " = " + FormatReal(v) + "\n";
    }
    return out;
}

std::string TestcaseText(const Written& w) {
    if (w.layout == CsvLayout) return CsvText(w);
    const std::size_t n = w.records.size();
    std::string out;
    auto comment = [&](const std::string& text) { out += CommentBlock(text, CommentWidth); };

    comment("Tavrel test case, layout " + std::to_string(w.layout) +
            (w.layout == 1 ? ": several numbers per line." : ": one number per line."));
    comment("Simulated by: " + w.command);
    comment(HeaderText);
    if (w.layout == 1) {
        comment("Line 1: p1 ... p10. Line 2: e1 ... e7. Then " + std::to_string(n) +
                " records of five lines each:");
        // The walk that writes the records also builds these lines, so each one names the fields
        // of one record line. They bypass CommentBlock, whose wrapping could break that match.
        std::string line = "%  ";
        ForEachInLayout(1, [&](int i, char end) {
            line += ' ';
            line += FieldName(i);
            if (end == '\n') {
                out += line + '\n';
                line = "%  ";
            }
        });
    } else {
        std::string order;
        for (int i = 0; i < RecordFieldCount; ++i) order += std::string(" ") + FieldName(i);
        comment("Lines 1 to 10: p1 ... p10. Lines 11 to 17: e1 ... e7. Then " + std::to_string(n) +
                " records of twenty lines each, in this order:" + order);
    }
    comment(NoiseText(w.noise) + " The other values are exact: v is the speed along the heading, "
            "dv/dt its derivative, a_true and psi_true the wind's force and the direction towards "
            "which it blows.");

    const char sep = w.layout == 1 ? ' ' : '\n';
    // The last parameter ends its line in either layout, so in layout 1 p fills the first line and
    // e the second.
    for (std::size_t i = 0; i < w.p.size(); ++i) out += FormatReal(w.p[i]) + (i + 1 < w.p.size() ? sep : '\n');
    for (std::size_t i = 0; i < w.e.size(); ++i) out += FormatReal(w.e[i]) + (i + 1 < w.e.size() ? sep : '\n');

    for (const Record& r : w.records) {
        ForEachInLayout(w.layout, [&](int i, char end) {
            out += FormatReal(r[i]);
            out += end;
        });
    }
    return out;
}

}  // namespace sim
