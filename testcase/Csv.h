#pragma once
// Comma-separated logs of real runs, and the parameters files that go with them.
//
// A log is a header row of column names and then one row per record. The columns are
// named as in RecordFields (testcase/Fields.h), or as LogColumns (testcase/LogColumns.h)
// declares: t and what the estimate reads (EstimateFields) are required; the other fields
// the window draws may be left out, NaN then, with one warning naming them; the truth
// (a_true and psi_true, both or neither) and val9, val13 are optional (0 without them);
// any order is fine, and other columns are ignored with a warning. An empty cell, nan, NaN
// or NA holds no value (NaN): one warning counts the records that lack a value the
// estimate reads, whose steps get no estimate; a record without its time is an error. Blank lines
// and lines whose first character other than a blank is '#' are skipped; a UTF-8
// byte-order mark and CR LF or CR line ends are accepted. Cells may be quoted, within
// their line: a quoted cell that runs on past the line's end is an error. A cell
// holds one number in the loader's grammar (ScanNumber), with blanks around it at most,
// whatever the C locale. A log holds no header values: all seventeen come from `given`,
// usually a parameters file.
//
// Errors name the file, the line and the column. Without the truth columns the test
// case's truth is unknown (truth_known false, a_true and psi_true 0).

#include <string>
#include <string_view>

#include "testcase/Load.h"
#include "testcase/Testcase.h"

// Loads a CSV log. On failure tc is unchanged.
LoadResult LoadCsvText(Testcase& tc, std::string_view text, std::string_view name,
                       const HeaderValues& given);
LoadResult LoadCsvFile(Testcase& tc, const std::string& path, const HeaderValues& given);

// A parameters file: lines "NAME = VALUE" for the names of HeaderFields, as
// `tavrel-batch info` prints them, a value perhaps followed by "# comment"; other lines
// (such as "layout = 1") are ignored. Values
// are numbers in the loader's grammar. A header name given twice, or with a value that is
// not a number or too large for a double, is an error; names the file does not give stay
// unset in `out`.
LoadResult ReadHeaderValuesText(std::string_view text, std::string_view name, HeaderValues& out);
LoadResult ReadHeaderValuesFile(const std::string& path, HeaderValues& out);

// The error for the first header field that `values` lacks, or "" when none is missing.
std::string MissingHeaderValue(const HeaderValues& values, std::string_view name);

// True for a name ending in ".csv", in any case.
bool IsCsvName(std::string_view path);
