#include "testcase/Write.h"

#include <charconv>
#include <cmath>

#include "testcase/Fields.h"

namespace {

constexpr std::size_t CommentWidth = 96;

// `text` as comment lines starting with `mark`, wrapped at blanks to CommentWidth; a word
// too long for a line is cut, and control characters, which could end a line, become '?'.
std::string CommentLines(std::string_view text, char mark) {
    std::string out, line;
    auto flush = [&] {
        out += mark;
        out += line;
        out += '\n';
        line.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (i == j) break;
        std::string word(text.substr(i, j - i));
        for (char& c : word)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        i = j;
        while (!word.empty()) {
            const std::size_t room = CommentWidth - 2 - line.size();
            if (word.size() + 1 <= room) {
                line += ' ' + word;
                word.clear();
            } else if (line.empty()) {
                line += ' ' + word.substr(0, room - 1);
                word.erase(0, room - 1);
                flush();
            } else {
                flush();
            }
        }
    }
    if (!line.empty()) flush();
    return out;
}

const char* const UnknownTruth =
    "The true wind of this run is unknown: a_true and psi_true hold 0 and mean nothing.";

}  // namespace

std::string LoadableText(double v) {
    if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
    if (std::isnan(v)) return "nan";  // whatever its sign bit
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string TestcaseText(const Testcase& tc, int layout, std::string_view comment) {
    std::string out = CommentLines(comment, '%');
    if (!tc.truth_known) out += CommentLines(UnknownTruth, '%');
    for (int i = 0; i < HeaderFieldCount; ++i) {
        out += LoadableText(tc.*HeaderFields[i].member);
        const bool last = i + 1 == HeaderFieldCount || layout != 1 ||
                          HeaderFields[i + 1].line1 != HeaderFields[i].line1;
        out += last ? '\n' : ' ';
    }
    for (std::size_t k = 0; k < tc.t.size(); ++k) {
        for (int i = 0; i < RecordFieldCount; ++i) {
            const RecordField& f = RecordFields[i];
            out += tc.truth_known || f.use != FieldUse::Truth ? LoadableText((tc.*f.series)[k]) : "0";
            const bool last = i + 1 == RecordFieldCount || layout != 1 || RecordFields[i + 1].line1 != f.line1;
            out += last ? '\n' : ' ';
        }
    }
    return out;
}

std::string CsvText(const Testcase& tc, std::string_view comment) {
    std::string out = CommentLines(comment, '#');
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
    const bool hasExtension = dot != std::string::npos && dot > base;  // ".hidden" has none
    return (hasExtension ? csvPath.substr(0, dot) : csvPath) + ".params";
}
