#pragma once
// Test-case text in either layout. Layout 1 holds several numbers per line (a header of
// two lines, five lines per record); layout 2 one number per line (seventeen header lines,
// twenty per record). Reals are written in their shortest round-trip form, so the bytes do
// not depend on the C library's formatting and the loader reads back the very doubles.
// Comment lines start with '%' and no line reaches 254 characters, the loader's limit.

#include <string>
#include <string_view>
#include <vector>

#include "Simulate.h"
#include "testcase/RunReader.h"

namespace sim {

// Written::layout of a CSV log: a header row of the column names of testcase/Fields.h,
// then one row per record, '#' comments; the header values go into a parameters file.
inline constexpr int CsvLayout = static_cast<int>(InputFormat::Csv);

struct Written {
    int layout = 1;  // 1, 2 or CsvLayout
    Params p{};
    Bounds e{};
    double noise = 0;
    std::string command;  // how the run was made, for the header
    std::vector<Record> records;
};

std::string TestcaseText(const Written& w);

// The parameters file of a CSV log: "p1 = X" ... "e7 = X".
std::string ParamsText(const Written& w);

// Shortest text that reads back as exactly v.
std::string FormatReal(double v);

// The lines of a '%' comment holding text, wrapped to at most width characters each.
std::string CommentBlock(std::string_view text, std::size_t width);

}  // namespace sim
