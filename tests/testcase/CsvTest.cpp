/*
 * Takes test cases through the text formats and back, and pins the exact values, warnings and
 * error texts that the readers give. A run is either one text in layout 1 or 2, or a CSV log whose
 * header values come separately, so the tests pair a log with a HeaderValues filled by Params or
 * SomeParams. Round trips start from a loaded or built Testcase, write it, read the text and
 * compare runs. Failure tests first put known values in the target, where they check that a
 * refused load leaves it alone. The rest covers comment wrapping, file names and ISO times.
 */
#include "testcase/Csv.h"

#include <gtest/gtest.h>

#include <cmath>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testcase/Fields.h"
#include "testcase/LogColumns.h"
#include "testcase/Load.h"
#include "testcase/Write.h"
#include "tests/testcase/SameLoad.h"

namespace {

using sameload::Bits;
using sameload::ExpectSameRun;

// Gets the header values by writing them as parameters text and reading that back, not by copying
// members, so the CSV round trips exercise this format too. A failed read is reported but does not
// stop the test; the result is then empty.
HeaderValues Params(const Testcase& tc) {
    HeaderValues h;
    const LoadResult r = ReadHeaderValuesText(HeaderValuesText(tc), "run.params", h);
    EXPECT_TRUE(r.ok) << r.error;
    return h;
}

// The order matters to the expected errors, which name a column by its place: u2 is column 3 and
// fs column 16. There is no newline at the end, so that a test can append columns first. The
// columns val9, val13, a_true and psi_true are left out, which makes the true wind unknown.
const char* const Columns = "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs";

// The values go by position: index 0 is p1, 9 is p10, 12 is e3 and 16 is e7. Tests that reset or
// spoil a value by its index rely on this order.
HeaderValues SomeParams() {
    HeaderValues h;
    const double v[17] = {0.1, 60, 150, 150, 200, 1, 1, 3, 300, 500, 0.02, 0.5, 0.005, 0.02, 0.002, 0.1, 0.1};
    for (int i = 0; i < 17; ++i) h.values[i] = v[i];
    return h;
}

// The bundled runs through every writer and back: the very same test case each time.
TEST(Writers, RoundTripTheBundledRuns) {
    for (const auto& [file, layout] : {std::pair{"data_testcase1.txt", 1}, std::pair{"data_testcase2.txt", 2}}) {
        SCOPED_TRACE(file);
        Testcase original;
        const LoadResult r = LoadTestcaseFile(original, std::string(TAVREL_SOURCE_DIR) + "/data/" + file, layout);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.warnings.empty());

        Testcase fromCsv;
        // The log's text carries the records and Params the header, so a match with the original
        // needs both halves to be exact.
        const LoadResult c = LoadCsvText(fromCsv, CsvText(original, "converted"), "run.csv", Params(original));
        ASSERT_TRUE(c.ok) << c.error;
        EXPECT_TRUE(c.warnings.empty());
        ExpectSameRun(fromCsv, original);

        // The text is written from the run read out of the CSV, not from the original, so a loss
        // at either stage shows in the comparison. Each run is written in both layouts, whichever
        // one it came from.
        for (int out : {1, 2}) {
            SCOPED_TRACE(out);
            Testcase back;
            const LoadResult l = LoadTestcaseText(back, TestcaseText(fromCsv, out, "converted"), out, "run.txt");
            ASSERT_TRUE(l.ok) << l.error;
            EXPECT_TRUE(l.warnings.empty());
            ExpectSameRun(back, original);
        }
    }
}

// Values at the edges of what a file can hold come back as they were.
TEST(Writers, RoundTripExtremeValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // Negative zero tests that the sign survives, 5e-324 is the smallest subnormal double, the
    // next two are the negated smallest normal and the largest finite double, and 0.1 has no exact
    // binary form.
    const double edge[] = {0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, inf, -inf, 0.1};
    // `finite`: header values an infinity would take are 0.5 instead.
    const auto make = [&](bool finite) {
        Testcase tc;
        for (int i = 0; i < HeaderFieldCount; ++i) {
            const double e = edge[i % 8];
            // Adding 1 to the first ten fields, p1 to p10, turns the zeros and tiny edges into 1,
            // while the largest double stays as it is by rounding. The last seven take their edge
            // unshifted: index 10 gets 5e-324 and index 12 the largest double. With `finite`,
            // index 5 becomes 0.5 + 1 = 1.5 and index 13 becomes 0.5.
            tc.*HeaderFields[i].member = (finite && std::isinf(e) ? 0.5 : e) + (i < 10 ? 1 : 0);
        }
        for (int k = 0; k < 8; ++k) {
            double v[20];
            // Shifting by k gives each of the 20 fields each of the eight edge values once over
            // the eight records.
            for (int f = 0; f < 20; ++f) v[f] = edge[(k + f) % 8];
            AppendRecord(tc, v);
        }
        // The record count and end time are set by hand here to agree with the eight records
        // appended above.
        tc.kmax = 8;
        tc.tmax = tc.t.back();
        return tc;
    };
    const Testcase tc = make(false);
    for (int layout : {1, 2}) {
        const std::string text = TestcaseText(tc, layout, "");
        // Walks the text line by line, with `end` on the newline, so the length excludes it. The
        // last line must end in a newline as well: find would otherwise return npos, and end + 1
        // would wrap round to 0.
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            EXPECT_LE(end - start, 254u);  // the loader would split a longer line
        }
        Testcase back;
        ASSERT_TRUE(LoadTestcaseText(back, text, layout, "x").ok);
        ExpectSameRun(back, tc);
    }
    // A parameters file holds finite values only, so the log's round trip takes finite
    // header values; its records keep every edge value.
    HeaderValues h;
    EXPECT_FALSE(ReadHeaderValuesText(HeaderValuesText(tc), "run.params", h).ok);
    const Testcase finite = make(true);
    Testcase back;
    ASSERT_TRUE(LoadCsvText(back, CsvText(finite, ""), "x.csv", Params(finite)).ok);
    ExpectSameRun(back, finite);
}

// Without a_true and psi_true the load succeeds and the truth is marked unknown. The two writers
// then differ: the CSV leaves those columns out, while layout 1 keeps its record shape and says so
// in a comment.
TEST(Writers, UnknownTruth) {
    Testcase tc;
    const std::string csv = std::string(Columns) + "\n0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
    ASSERT_TRUE(LoadCsvText(tc, csv, "run.csv", SomeParams()).ok);
    EXPECT_FALSE(tc.truth_known);
    // Only the header row is compared. It has val9 and val13 although the input had neither,
    // because the loaded run holds them as 0.
    EXPECT_EQ(CsvText(tc, "").substr(0, CsvText(tc, "").find('\n')),
              "t,u1,u2,cond,deltas,x,y,theta,val9,dx,dy,dtheta,val13,ddx,ddy,ddtheta,fr,fs");
    const std::string layout1 = TestcaseText(tc, 1, "");
    EXPECT_NE(layout1.find("% The true wind of this run is unknown"), std::string::npos);
    // The record's fr = 14 and fs = 15 are followed by two zeros that no cell of the input
    // supplied.
    EXPECT_NE(layout1.find("\n14 15 0 0\n"), std::string::npos);
}

TEST(Writers, LongCommentsStayComments) {
    Testcase tc;
    ASSERT_TRUE(LoadCsvText(tc, std::string(Columns) + "\n0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n", "r.csv",
                            SomeParams()).ok);
    // Two ways for a comment to leak into the data: a word of 400 characters, longer than a line
    // the loader takes whole, and a line break that would start a line without a comment mark.
    const std::string comment = "converted from " + std::string(400, 'x') + " with\na line break";
    const std::string text = TestcaseText(tc, 1, comment);
    Testcase back;
    const LoadResult r = LoadTestcaseText(back, text, 1, "x");
    ASSERT_TRUE(r.ok);
    // The streamed message is evaluated only when the expectation fails, so warnings[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
    // One record went in, so a count of one shows that no piece of the comment was read as
    // another.
    EXPECT_EQ(back.kmax, 1);
}

TEST(LoadableText, NanHasNoSign) {
    EXPECT_EQ(LoadableText(std::numeric_limits<double>::quiet_NaN()), "nan");
    // Negating the NaN sets its sign bit, which ordinary formatting may print as "-nan".
    EXPECT_EQ(LoadableText(-std::numeric_limits<double>::quiet_NaN()), "nan");
}

// The converter's comments (no hang) and the simulator's (a hang of three) come from this one
// wrapping, so its exact lines matter to both.
TEST(CommentLines, ExactLines) {
    // `width` counts the whole line with its mark and blank but not the newline. `hang` is the
    // number of extra blanks after "% " on each line but the first.
    struct Case {
        const char* name;
        std::string text;
        char mark;
        std::size_t width, hang;
        std::string lines;
    };
    // In the wrapping case "% aaaa bbbb" is exactly 11 wide, so cccc moves down. Cutting a long
    // word uses what the prefix leaves: width 8 less "# " is 6, so 15 letters split 6, 6, 3; with
    // a hang of 3 it is 3, so ten letters split 3, 3, 3, 1. Newline, carriage return and delete
    // each become a question mark, and a text without words gives no line, not a bare mark.
    const Case cases[] = {
        {"fits on one line", "one two", '%', 20, 0, "% one two\n"},
        {"wraps at a blank", "aaaa bbbb cccc", '%', 11, 0, "% aaaa bbbb\n% cccc\n"},
        {"exactly the width", "aaaa bbbbb", '%', 12, 0, "% aaaa bbbbb\n"},
        {"continuation hangs", "aaaa bbbb cccc", '%', 11, 3, "% aaaa bbbb\n%    cccc\n"},
        {"long word cut", "xxxxxxxxxxxxxxx", '#', 8, 0, "# xxxxxx\n# xxxxxx\n# xxx\n"},
        {"long word after a word", "ab xxxxxxxxxx", '%', 8, 3, "% ab\n%    xxx\n%    xxx\n%    xxx\n%    x\n"},
        {"runs of blanks", "  a   b  ", '%', 20, 0, "% a b\n"},
        {"control characters", "a\nb\rc\x7f", '%', 20, 0, "% a?b?c?\n"},
        {"no word", "   ", '%', 20, 0, ""},
        {"empty", "", '%', 20, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommentLines(c.text, c.mark, c.width, c.hang), c.lines);
    }
}

// Only the last dot of the last path part starts an extension: run.1.csv loses just .csv, the dot
// in the directory a.b is left alone, and a leading dot belongs to the name.
TEST(ParamsFileName, ReplacesTheExtension) {
    EXPECT_EQ(ParamsFileName("run.csv"), "run.params");
    EXPECT_EQ(ParamsFileName("out/run.1.csv"), "out/run.1.params");
    EXPECT_EQ(ParamsFileName("a.b/run"), "a.b/run.params");
    EXPECT_EQ(ParamsFileName(".hidden"), ".hidden.params");
}

// ---- Reading CSV logs ------------------------------------------------------------------

TEST(LoadCsv, ColumnsInAnyOrderWithCommentsAndExtras) {
    const std::string csv =
        "\xEF\xBB\xBF# a log\r\n"
        "fs, fr,ddtheta,ddy,ddx,dtheta,dy,dx,theta,y,x,deltas,cond,u2,u1,t,psi_true,a_true,speed,val9\r\n"
        "\r\n"
        "15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0,1.5,6,2.5,99\r\n"
        "  # between rows\r\n"
        "\"15\",14,13,12,11,10,9,8,7,6,5,4,3,2,1,0.5e0 ,1.5,6,2.5,99";
    Testcase tc;
    const LoadResult r = LoadCsvText(tc, csv, "log.csv", SomeParams());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "log.csv: line 2: a column that nothing reads, ignored: 'speed'");
    ASSERT_EQ(tc.kmax, 2);
    EXPECT_TRUE(tc.truth_known);
    EXPECT_EQ(tc.t[1], 0.5);
    EXPECT_EQ(tc.fs[0], 15);
    EXPECT_EQ(tc.u1[0], 1);
    EXPECT_EQ(tc.val9[0], 99);
    EXPECT_EQ(tc.val13[0], 0);  // absent: 0, as in a record that does not supply it
    EXPECT_EQ(tc.a_true[0], 6);
    EXPECT_EQ(tc.psi_true[0], 1.5);
    // The loader also builds the interval around a measured value: u1 = 1 less a header value of
    // 0.02.
    EXPECT_EQ(tc.U1[0].inf, 1 - 0.02);
    EXPECT_EQ(tc.p1, 0.1);
}

TEST(LoadCsv, Errors) {
    struct Row {
        const char* name;
        std::string text;
        std::string error;
    };
    // Ends in a newline, so rows can follow directly; the cases that add a column cut that last
    // character off first.
    const std::string head = std::string(Columns) + "\n";
    const Row rows[] = {
        {"missing column", "t,u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddtheta,fr,fs\n",
         "log.csv: line 1: the header row has no column ddy"},
        {"missing time", "u1,u2,cond,deltas,x,y,theta,dx,dy,dtheta,ddx,ddy,ddtheta,fr,fs\n",
         "log.csv: line 1: the header row has no column t"},
        {"a record without its time", head + " ,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n",
         "log.csv: line 2, column 1 (t): a record needs its time"},
        {"semicolons", "t;u1;u2;cond;deltas;x;y;theta;dx;dy;dtheta;ddx;ddy;ddtheta;fr;fs\n",
         "log.csv: line 1: the header row has no column t (columns are separated by ',', not ';')"},
        {"column twice", head.substr(0, head.size() - 1) + ",u2\n",
         "log.csv: line 1: column 17: u2 is also column 3"},
        {"half the truth", head.substr(0, head.size() - 1) + ",a_true\n",
         "log.csv: line 1: the true wind needs both columns a_true and psi_true, or neither"},
        {"a word", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n0,1,x,3,4,5,6,7,8,9,10,11,12,13,14,15\n",
         "log.csv: line 3, column 3 (u2): 'x' is not a number"},
        {"two numbers", head + "0,1,2,3 4,4,5,6,7,8,9,10,11,12,13,14,15\n",
         "log.csv: line 2, column 4 (cond): '3 4' is not a number"},
        {"inf", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,inf\n",
         "log.csv: line 2, column 16 (fs): 'inf' is not a number"},
        {"short row", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14\n",
         "log.csv: line 2: 15 cells, but the header row has 16 columns"},
        {"long row", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n",
         "log.csv: line 2: 17 cells, but the header row has 16 columns"},
        {"open quote", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,\"15\n",
         "log.csv: line 2: a quoted cell runs on past the end of the line: a cell spanning lines is "
         "not supported (or its closing quote is missing)"},
        {"quoted cell spanning lines", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n0,\"1\n\",2,3,4,5,6,7,8,9,10,11,12,13,14,15\n",
         "log.csv: line 3: a quoted cell runs on past the end of the line: a cell spanning lines is "
         "not supported (or its closing quote is missing)"},
        {"quote inside a cell", head + "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,\"15\"x\n",
         "log.csv: line 2: the quotes do not pair up (error parsing data while strict checking enabled)"},
        {"only comments", "# nothing\n\n", "log.csv: no header row: the file is empty or holds only comments"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Testcase tc;
        // SomeParams gives p1 = 0.1, so a load that stored header values before it failed would
        // replace this 7.
        tc.p1 = 7;
        const LoadResult r = LoadCsvText(tc, row.text, "log.csv", SomeParams());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.error);
        EXPECT_EQ(tc.p1, 7);  // unchanged
    }
}

TEST(LoadCsv, NeedsEveryHeaderValue) {
    HeaderValues h = SomeParams();
    // Index 12 is e3. A missing header value fails the load even though this log has no records,
    // which alone would be just a warning. The comparison stops after 27 characters, where the
    // field's description begins.
    h.values[12].reset();
    Testcase tc;
    const LoadResult r = LoadCsvText(tc, std::string(Columns) + "\n", "log.csv", h);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.substr(0, 27), "log.csv: no value for e3: a");
}

TEST(LoadCsv, HeaderChecksAndNoRecords) {
    HeaderValues h = SomeParams();
    // A p1 of zero is finite but not positive, which gives a warning and not an error. A header
    // row without records also loads, unlike a file of comments only; the header warning comes
    // first.
    h.values[0] = 0;
    Testcase tc;
    const LoadResult r = LoadCsvText(tc, std::string(Columns) + "\n# no row\n", "log.csv", h);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.no_records);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].substr(0, 49), "log.csv: p1 = 0, but it must be positive, as the ");
    EXPECT_EQ(r.warnings[1], "log.csv: no records");
}

TEST(ReadHeaderValues, InfoOutputAsItIs) {
    // Lines with names that are not header values, such as layout and kmax, are passed over, so
    // this output can serve as a parameters file. The name is everything left of the equals sign,
    // with the blanks around it dropped.
    const std::string info = "layout = 1\nkmax = 300\ntmax = 59.8\np1 = 0.1\np2 = 60\r\n  p10=500 \n"
                             "e7 = 1e300\nnote: p3 = 1\n";
    HeaderValues h;
    const LoadResult r = ReadHeaderValuesText(info, "run.params", h);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(*h.values[0], 0.1);
    EXPECT_EQ(*h.values[1], 60);
    EXPECT_EQ(*h.values[9], 500);
    EXPECT_EQ(*h.values[16], 1e300);
    EXPECT_FALSE(h.values[2]);  // "note: p3" is not the name p3
    EXPECT_EQ(MissingHeaderValue(h, "run.csv").substr(0, 29), "run.csv: no value for p3: a C");

    // The same object goes through four failed reads. Two of them meet a valid p1 = 1 before the
    // faulty line, so the last check shows that values are stored only once the whole text has
    // been accepted.
    HeaderValues bad;
    EXPECT_EQ(ReadHeaderValuesText("p1 = 1\np1 = 2\n", "f", bad).error, "f: line 2: p1 is given twice");
    EXPECT_EQ(ReadHeaderValuesText("e2 = 0,5\n", "f", bad).error, "f: line 1: e2: ' 0,5' is not a number");
    // A value too large for a double would be read as infinity, which no header value may be.
    EXPECT_EQ(ReadHeaderValuesText("p1 = 1\ne7 = 1e999\n", "f", bad).error,
              "f: line 2: e7: '1e999' is out of range: a header value must be a finite number");
    EXPECT_EQ(ReadHeaderValuesText("p3 =\t-2e308 \n", "f", bad).error,
              "f: line 1: p3: '-2e308' is out of range: a header value must be a finite number");
    EXPECT_FALSE(bad.values[0]);  // a failed read changes nothing
}

// Header values given to a loader from outside the file (a parameters file, options,
// keywords of the Python module) are refused by both loaders when they are not finite.
TEST(GivenHeaderValues, NotFiniteIsRefusedByBothLoaders) {
    const std::string csv = std::string(Columns) + "\n0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
    Testcase run;
    ASSERT_TRUE(LoadCsvText(run, csv, "log.csv", SomeParams()).ok);
    // The same run as layout 1 text gives the second loader a valid file, so that only the given
    // value can make it fail.
    const std::string layout1 = TestcaseText(run, 1, "");
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [field, value] : {std::pair{0, inf}, std::pair{9, -inf}, std::pair{16, std::nan("")}}) {
        HeaderValues given = SomeParams();
        given.values[field] = value;
        SCOPED_TRACE(HeaderFields[field].name);
        const std::string says = std::string(": ") + HeaderFields[field].name + " = " +
                                 (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") +
                                 ": a header value must be a finite number";
        // Starts as a copy of the good run. When field 0 is infinite, a loader that stored the
        // values before checking them would change p1 here.
        Testcase tc = run;
        const LoadResult c = LoadCsvText(tc, csv, "log.csv", given);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, "log.csv" + says);
        const LoadResult t = LoadTestcaseText(tc, layout1, 1, "run.txt", given);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, "run.txt" + says);
        EXPECT_EQ(tc.p1, run.p1);  // unchanged
    }
}

// Many columns that nothing reads: the warning names the first ten and counts the rest.
TEST(LoadCsv, ManyUnreadColumnsNamedBriefly) {
    std::string head = Columns;
    std::string row = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";
    for (int i = 0; i < 25; ++i) {
        head += ",c" + std::to_string(i);
        // The cells of these columns hold a word, which would be an error in a column that is
        // read, so the load also shows that unread cells are not parsed as numbers. With 25
        // columns, c0 to c9 are named and 15 counted.
        row += ",x";
    }
    Testcase tc;
    const LoadResult r = LoadCsvText(tc, head + "\n" + row + "\n", "log.csv", SomeParams());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "log.csv: line 1: columns that nothing reads, ignored: 'c0', 'c1', 'c2', "
                             "'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9' and 15 more");
    EXPECT_EQ(tc.fs[0], 15);
}

TEST(IsCsvName, ByExtension) {
    EXPECT_TRUE(IsCsvName("run.csv"));
    EXPECT_TRUE(IsCsvName("RUN.CSV"));
    EXPECT_FALSE(IsCsvName("run.csv.txt"));
    EXPECT_FALSE(IsCsvName("csv"));
}

}  // namespace

// ---- A boat's own log ------------------------------------------------------------------

TEST(LoadCsv, MissingValuesAndColumnsAreUnknown) {
    // Every spelling of a missing value; a missing value that the estimate reads is counted.
    for (const char* missing : {"", " ", "nan", "NaN", "NA"}) {
        SCOPED_TRACE(missing);
        const std::string csv = "t,theta,dx,dy,dtheta,ddx,ddy,fs\n0,1,2,3,4,5,6,7\n1,1,2," + std::string(missing) +
                                ",4,5,6," + missing + "\n";
        Testcase tc;
        const LoadResult r = LoadCsvText(tc, csv, "log.csv", SomeParams());
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(tc.kmax, 2);
        EXPECT_TRUE(std::isnan(tc.dy[1]));
        EXPECT_TRUE(std::isnan(tc.fs[1]));
        EXPECT_EQ(tc.fs[0], 7);
        EXPECT_TRUE(std::isnan(tc.u1[0]));  // no column
        // An absent val9 gives 0, unlike an absent u1, which gives nan, and the warning below does
        // not list it.
        EXPECT_EQ(tc.val9[0], 0);
        ASSERT_EQ(r.warnings.size(), 2u);
        EXPECT_EQ(r.warnings[0], "log.csv: line 1: no column for u1, u2, cond, deltas, x, y, ddtheta, fr, which the "
                                 "estimate does not read: their values are unknown (nan), and the panes that draw "
                                 "them stay blank");
        EXPECT_EQ(r.warnings[1].substr(0, 78),
                  "log.csv: 1 record lacks a value that the estimate reads (the first: line 3, dy");
        EXPECT_EQ(MissingForEstimate(tc, 1), "missing dy");
        EXPECT_EQ(MissingForEstimate(tc, 0), "");
    }
}

// A hash sign ends the value, and a line that starts with one is skipped whole, so p2 stays unset.
TEST(ReadHeaderValues, ValueFollowedByAComment) {
    HeaderValues h;
    ASSERT_TRUE(ReadHeaderValuesText("p1 = 0.1   # drift coeff\n# p2 = 5\n", "run.params", h).ok);
    EXPECT_EQ(*h.values[0], 0.1);
    EXPECT_FALSE(h.values[1]);
}

// The result is whole seconds since 1970 in UTC plus a separate fraction, because one double could
// not hold both: near 951868800 it steps by about 1.2e-7, too coarse for 0.123456789. A time
// without a zone counts as UTC.
TEST(IsoTime, ZonesAndFractions) {
    struct Row {
        const char* text;
        std::int64_t whole;
        double fraction;
    };
    // Three rows name one instant: 12:30:05 at +02:00 and 07:00:05 at -0330 are both 10:30:05 UTC.
    // The others cover a blank for the T, a decimal comma, seconds left out, a leap day and a zone
    // of hours only.
    const Row rows[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1970-01-01 00:00:01.5", 1, 0.5},
        {"2024-05-01T12:30:05.25+02:00", 1714559405, 0.25},
        {"2024-05-01T10:30:05,25Z", 1714559405, 0.25},
        {"2024-05-01T07:00:05.25-0330", 1714559405, 0.25},
        {"2024-02-29T00:00", 1709164800, 0},
        {"2000-03-01T00:00:00.123456789+00", 951868800, 0.123456789},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The first row expects zeros, so starting at -1 proves that the parser writes both
        // results. An empty string means success; otherwise it is the error message.
        std::int64_t whole = -1;
        double fraction = -1;
        ASSERT_EQ(ParseIsoTime(row.text, whole, fraction), "");
        EXPECT_EQ(whole, row.whole);
        EXPECT_EQ(fraction, row.fraction);
    }
    // Refused in turn: a leap day in a common year, a date without a time, a time without a date,
    // a decimal point without digits, hour 25 and a zone of one digit.
    for (const char* bad : {"2023-02-29T00:00Z", "2024-05-01", "12:30:05", "2024-05-01T12:30:05.Z", "2024-05-01T25:00Z",
                            "2024-05-01T12:30:05+2"}) {
        std::int64_t whole = 0;
        double fraction = 0;
        EXPECT_NE(ParseIsoTime(bad, whole, fraction), "") << bad;
    }
}
