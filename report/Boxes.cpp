/*
 * Builds the header and the rows of the box table as text. Both follow the order of BoxColumns, so
 * b[1] to b[3] must keep matching its bound columns.
 */
#include "report/Boxes.h"

#include "report/Format.h"

std::string BoxColumnList() {
    std::string s;
    for (std::string_view c : BoxColumns) {
        if (!s.empty()) s += ',';
        s += c;
    }
    return s;
}

void AppendBoxRows(std::string& out, std::int32_t k, const std::vector<box>& kept) {
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const box& b = kept[j];
        out += FormatInteger(k) + ',' + FormatInteger(static_cast<std::int64_t>(j + 1));
        for (int c = 1; c <= 3; ++c) out += ',' + FormatShortest(b[c].inf) + ',' + FormatShortest(b[c].sup);
        out += '\n';
    }
}
