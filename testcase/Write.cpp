/*
 * Turns a Testcase into text: the two test-case layouts, a CSV log and "name = value" lines for
 * the header. The writers return strings and walk the field tables, so table order fixes the order
 * of the output. They share LoadableText for numbers, and both log forms wrap their leading
 * comment with CommentLines. CsvText leaves the header values out; HeaderValuesText gives them
 * separately.
 */
#include "testcase/Write.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "testcase/Fields.h"

namespace {

// A line and its end within 96 characters.
constexpr std::size_t CommentWidth = 95;

const char* const UnknownTruth =
    "The true wind of this run is unknown: a_true and psi_true hold 0 and mean nothing.";

}  // namespace

std::string CommentLines(std::string_view text, char mark, std::size_t width, std::size_t hang) {
    const std::size_t indent = 1 + hang;
    // Guarantees a fresh continuation line room for at least one character, without which cutting
    // a long word would never advance.
    assert(width > indent + 1);
    std::string out, line(1, mark);
    bool words = false;  // on `line`
    auto flush = [&] {
        out += line;
        out += '\n';
        line.assign(indent, ' ');
        line[0] = mark;
        words = false;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (i == j) break;
        std::string word(text.substr(i, j - i));
        // A line break left inside a word would start an output line without the mark, which a
        // loader would take for data.
        for (char& c : word)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        i = j;
        // A word too long for a line is cut; the loader would cut it anyway, into data lines.
        while (!word.empty()) {
            // One column goes to the space before the word: at width 95 a line holding just the
            // mark has room for 93 characters. The test keeps the unsigned subtraction from
            // wrapping.
            const std::size_t room = line.size() + 1 < width ? width - line.size() - 1 : 0;
            if (word.size() <= room) {
                line += ' ';
                line += word;
                word.clear();
                words = true;
            } else if (!words) {
                line += ' ';
                line += word.substr(0, room);
                word.erase(0, room);
                flush();
            } else {
                // The word is tried again on the fresh line, so it is cut only when a whole line
                // cannot hold it.
                flush();
            }
        }
    }
    // Empty text, or a cut that ended exactly at a flush, leaves just the mark and indent here,
    // which are dropped.
    if (words) out += line + '\n';
    return out;
}

std::string LoadableText(double v) {
    // ScanNumber knows no "inf", but 1e999 overflows a double and so reads back as infinity.
    if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
    if (std::isnan(v)) return "nan";  // whatever its sign bit
    char buf[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, at
    // most 24 characters.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string TestcaseText(const Testcase& tc, int layout, std::string_view comment) {
    std::string out = CommentLines(comment, '%', CommentWidth);
    if (!tc.truth_known) out += CommentLines(UnknownTruth, '%', CommentWidth);
    for (int i = 0; i < HeaderFieldCount; ++i) {
        out += LoadableText(tc.*HeaderFields[i].member);
        const bool last = i + 1 == HeaderFieldCount || layout != 1 ||
                          HeaderFields[i + 1].line1 != HeaderFields[i].line1;
        out += last ? '\n' : ' ';
    }
    for (std::size_t k = 0; k < tc.t.size(); ++k) {
        for (int i = 0; i < RecordFieldCount; ++i) {
            const RecordField& f = RecordFields[i];
            // The zero holds the field's place, since the layouts identify numbers by position.
            out += tc.truth_known || f.use != FieldUse::Truth ? LoadableText((tc.*f.series)[k]) : "0";
            const bool last = i + 1 == RecordFieldCount || layout != 1 || RecordFields[i + 1].line1 != f.line1;
            out += last ? '\n' : ' ';
        }
    }
    return out;
}

std::string CsvText(const Testcase& tc, std::string_view comment) {
    std::string out = CommentLines(comment, '#', CommentWidth);
    auto written = [&](const RecordField& f) { return tc.truth_known || f.use != FieldUse::Truth; };
    // One row: the cells that cell(f) gives, for the fields written.
    auto row = [&](auto cell) {
        bool first = true;
        for (const RecordField& f : RecordFields) {
            if (!written(f)) continue;
            if (!first) out += ',';
            first = false;
            out += cell(f);
        }
        out += '\n';
    };
    row([](const RecordField& f) { return std::string(f.name); });
    for (std::size_t k = 0; k < tc.t.size(); ++k)
        row([&](const RecordField& f) { return LoadableText((tc.*f.series)[k]); });
    return out;
}

std::string HeaderValuesText(const Testcase& tc) {
    std::string out;
    for (const HeaderField& f : HeaderFields) out += std::string(f.name) + " = " + LoadableText(tc.*f.member) + "\n";
    return out;
}

std::string ParamsFileName(const std::string& csvPath) {
    const std::size_t slash = csvPath.find_last_of('/');
    const std::size_t dot = csvPath.find_last_of('.');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a directory name does not count: "run.d/log" gives "run.d/log.params", while
    // "a/log.csv" gives "a/log.params".
    const bool hasExtension = dot != std::string::npos && dot > base;  // ".hidden" has none
    return (hasExtension ? csvPath.substr(0, dot) : csvPath) + ".params";
}
