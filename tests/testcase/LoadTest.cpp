/*
 * Tests how text is turned into a Testcase, from the bottom up: splitting it into pieces, scanning
 * numbers, filling header and records, choosing a layout, and reporting faults. Most cases are
 * table rows: a helper writes numbers out as layout 1 or layout 2 text, LoadText puts that text in
 * a scratch file and loads it, and ExpectSameTestcase compares the result with what Build makes
 * from the same numbers without the loader. Numbers are compared by their bits, so the text
 * helpers must write each double in a form that reads back exactly. The locale and the working
 * directory belong to the whole process, so the tests that change them put them back.
 */
#include "testcase/Load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "testcase/Fields.h"
#include "tests/testcase/ScratchDir.h"

namespace {

using Record = std::array<double, 20>;
using Header = std::array<double, 17>;

constexpr double Inf = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Same bits, so -0 differs from 0 and NaN equals itself.
#define EXPECT_BITS(a, b) EXPECT_EQ(Bits(a), Bits(b)) << #a " = " << (a) << ", want " << (b)

// The first ten values are the first header line of layout 1, and the last seven, from 0.5 on, are
// the bounds e1 to e7 on its second line. The first and fourth values, p1 and p4, are positive and
// no bound is negative, so a load of this header gives no header warning.
const Header kHeader = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.5, 2, 3, 4, 5, 2, 3};
// Field 0 is the time. kA is at 0 and kB at 0.1, so the order {kA, kB} loads without a warning and
// {kB, kA} does not. The two records differ in every field, so a value wrongly carried over from
// one to the other shows up in the comparison.
const Record kA = {0,  2,   2.5,  1, 0.3, 10, 20, 0.7, 99, 1.5,
                   -1.5, 0.25, 98, 1, -2,  0,  11, 12,  5,  1.57};
const Record kB = {0.1,  2.1, 2.6,  0,   -0.3, 10.5, 20.5, 0.75, 97,  1.25,
                   -1.25, 0.2, 96,  0.5, -0.5, 0.125, 13,  14,   5.5, 1.6};

// The test case that loading `header` and `records` must give, built without the loader.
Testcase Build(const Header& h, const std::vector<Record>& records) {
    Testcase tc;
    // The header goes in first because AppendRecord gets only tc and the 20 numbers: the bounds
    // that widen the intervals have to be in tc already.
    for (int i = 0; i < HeaderFieldCount; ++i) tc.*HeaderFields[i].member = h[i];
    for (const Record& r : records) {
        double v[20];
        std::copy(r.begin(), r.end(), v);
        AppendRecord(tc, v);
    }
    tc.kmax = static_cast<std::int32_t>(records.size());
    // tmax is the time of the last record, not the largest one: {kB, kA} gives 0 although 0.1
    // occurs. The test for empty also keeps back() from being called on an empty vector.
    tc.tmax = records.empty() ? 0 : records.back()[0];
    return tc;
}

// Walks the same member tables that Build fills from, so a field added to a table is compared here
// without further work. SCOPED_TRACE puts the field's name and the record number, counted from 1,
// into each failure message.
void ExpectSameTestcase(const Testcase& got, const Testcase& want) {
    for (const HeaderField& f : HeaderFields) {
        SCOPED_TRACE(f.name);
        EXPECT_BITS(got.*f.member, want.*f.member);
    }
    EXPECT_EQ(got.kmax, want.kmax);
    EXPECT_BITS(got.tmax, want.tmax);

    for (const RecordField& f : RecordFields) {
        SCOPED_TRACE(f.name);
        const std::vector<double>& g = got.*f.series;
        const std::vector<double>& w = want.*f.series;
        // The sizes must match before the loop indexes both vectors. A failed ASSERT returns from
        // this helper only; the calling test goes on with its next statement.
        ASSERT_EQ(g.size(), w.size());
        for (std::size_t k = 0; k < g.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k + 1));
            EXPECT_BITS(g[k], w[k]);
        }
    }

    for (const MeasuredField& m : MeasuredFields) {
        SCOPED_TRACE(m.name);
        const std::vector<interval>& g = got.*m.series;
        const std::vector<interval>& w = want.*m.series;
        ASSERT_EQ(g.size(), w.size());
        for (std::size_t k = 0; k < g.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k + 1));
            EXPECT_BITS(g[k].inf, w[k].inf);
            EXPECT_BITS(g[k].sup, w[k].sup);
            // The empty flag is compared apart from the ends, since two intervals with equal ends
            // could still differ in it.
            EXPECT_EQ(g[k].empty, w[k].empty);
        }
    }
}

// to_chars writes the shortest text that reads back as the same double, and ignores the locale.
// The bitwise comparisons rest on this: 0.3 is written as "0.3" and must come back with the same
// bits. The shortest form of a double takes at most 24 characters, so 32 are enough. No terminator
// is written, which is why the string is built from the two pointers.
std::string Num(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Numbers grouped into lines as given, one line break after each group.
std::string Lines(const std::vector<std::vector<double>>& groups, const char* eol = "\n") {
    std::string s;
    for (const auto& g : groups) {
        for (std::size_t i = 0; i < g.size(); ++i) {
            // The space goes before every number but the first, so a line has no trailing blank
            // and an empty group gives a bare line break.
            if (i) s += ' ';
            s += Num(g[i]);
        }
        s += eol;
    }
    return s;
}

// Cuts the 20 fields into lines of 5, 4, 4, 3 and 4 numbers. Pointers to double do not convert to
// double, so each braced pair of iterators selects the vector's range constructor and not a list
// of two elements.
std::string RecordLines1(const std::vector<Record>& records, const char* eol = "\n") {
    std::vector<std::vector<double>> g;
    for (const Record& r : records) {
        g.push_back({r.begin(), r.begin() + 5});
        g.push_back({r.begin() + 5, r.begin() + 9});
        g.push_back({r.begin() + 9, r.begin() + 13});
        g.push_back({r.begin() + 13, r.begin() + 16});
        g.push_back({r.begin() + 16, r.end()});
    }
    return Lines(g, eol);
}

std::string Layout1(const Header& h, const std::vector<Record>& records, const char* eol = "\n") {
    return Lines({{h.begin(), h.begin() + 10}, {h.begin() + 10, h.end()}}, eol) +
           RecordLines1(records, eol);
}

std::string Layout2(const Header& h, const std::vector<Record>& records, const char* eol = "\n") {
    std::vector<std::vector<double>> g;
    for (double v : h) g.push_back({v});
    for (const Record& r : records)
        for (double v : r) g.push_back({v});
    return Lines(g, eol);
}

// Loads `text` from a file into a fresh Testcase.
LoadResult LoadText(const std::string& text, int layout, Testcase& tc) {
    ScratchDir dir;
    // The fixed name case.txt is what the expected warnings begin with.
    return LoadTestcaseFile(tc, dir.Write("case.txt", text), layout);
}

// The warnings in order, each ending with its row of `want` (the path before the file's
// name is the scratch folder's).
void ExpectWarnings(const LoadResult& r, const std::vector<std::string>& want) {
    // Runs to the longer of the two lists, so that a missing or an extra warning is reported with
    // its text and not just as a difference in count. Whichever list has run out fails its ASSERT
    // before it is indexed.
    for (std::size_t i = 0; i < std::max(r.warnings.size(), want.size()); ++i) {
        SCOPED_TRACE("warning " + std::to_string(i + 1));
        ASSERT_LT(i, r.warnings.size()) << "missing: " << want[i];
        ASSERT_LT(i, want.size()) << "extra: " << r.warnings[i];
        // The slash pins the match to the start of the file's name, so the whole warning is
        // compared and only the folder in front of it is left open.
        EXPECT_TRUE(r.warnings[i].ends_with("/" + want[i])) << r.warnings[i] << "\nwant: " << want[i];
    }
}

// ---- PieceReader -------------------------------------------------------------------

struct Piece {
    std::string text;
    std::int64_t line;
};
struct PiecesCase {
    const char* name;
    std::string text;
    std::vector<Piece> want;
};

// The two lengths on either side of the limit. After 254 characters the line break still fits in
// the same piece; 255 characters fill a piece by themselves, and the break is left to start the
// next one.
const std::string k254(254, 'x');
const std::string k255(255, 'x');

const PiecesCase kPieces[] = {
    {"empty text",                   "",                    {}},
    {"comment in first char",        "%c\n1\n",             {{"1\n", 2}}},
    {"comment in second char",       " %c\n1\n",            {{"1\n", 2}}},
    {"digit then percent",           "5% note\n1\n",        {{"1\n", 2}}},
    {"percent in third char is data", "  %\n",              {{"  %\n", 1}}},
    {"blank line is data",           "\n1",                 {{"\n", 1}, {"1", 2}}},
    {"last line without break",      "1\n2",                {{"1\n", 1}, {"2", 2}}},
    {"CRLF is one break",            "1\r\n2\r\n",          {{"1\n", 1}, {"2\n", 2}}},
    {"lone CR stays in the line",    "1\r2\n",              {{"1\r2\n", 1}}},
    {"254 chars fit",                k254 + "\n",           {{k254 + "\n", 1}}},
    {"254 chars CRLF fit",           k254 + "\r\n",         {{k254 + "\n", 1}}},
    {"255 chars split",              k255 + "\n1\n",        {{k255, 1}, {"\n", 1}, {"1\n", 2}}},
    {"remainder tested on its own",  k255 + "%\n1\n",       {{k255, 1}, {"1\n", 2}}},
    {"long comment's remainder is data", "%" + k255 + "\n", {{"x\n", 1}}},
};

TEST(PieceReader, Pieces) {
    for (const auto& c : kPieces) {
        SCOPED_TRACE(c.name);
        // Whole, and a byte at a time: a piece does not depend on where the chunks end.
        for (const std::size_t chunk : {c.text.size() + 1, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            std::vector<Piece> got;
            // The text must be followed by a zero at dl.length, so that it can be scanned as a C
            // string. The callback copies it into a string, so got keeps its own text whatever the
            // reader does with its buffer next.
            PieceReader in([&](const DataLine& dl) {
                EXPECT_EQ(dl.text[dl.length], '\0');
                got.push_back({std::string(dl.text, static_cast<std::size_t>(dl.length)), dl.line});
            });
            // Small chunks put a CR and its LF into different Feed calls: in steps of two,
            // "1\r\n2\r\n" arrives as "1\r", "\n2" and "\r\n", and must still give two pieces.
            // substr shortens the last chunk to what is left. For the empty text nothing is fed,
            // so Finish alone must give no piece.
            for (std::size_t i = 0; i < c.text.size(); i += chunk) in.Feed(std::string_view(c.text).substr(i, chunk));
            // The reader learns that the text is over only here. Without this call, the end of
            // "1\n2" could not be told from a line that is still arriving.
            in.Finish();
            ASSERT_EQ(got.size(), c.want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].text, c.want[i].text);
                EXPECT_EQ(got[i].line, c.want[i].line);
            }
        }
    }
}

// ---- Number scanning ----------------------------------------------------------------

struct ScanCase {
    const char* name;
    const char* text;
    bool ok;
    double want;
    int used;  // characters consumed, white space included
};

// Out-of-range numbers still count as numbers: too large gives infinity and too small gives zero,
// each with the sign of the text. The long row of zeros is 1e-341, far below the least subnormal.
// 9007199254740993 lies halfway between two doubles and goes to the even one, 9007199254740992. An
// exponent without digits is not part of the number, so "1e" uses one character and leaves the 'e'
// unread.
const ScanCase kScan[] = {
    {"leading point",          ".5",          true,  0.5,     2},
    {"trailing point",         "5.",          true,  5,       2},
    {"point then exponent",    "5.e3",        true,  5000,    4},
    {"exponent",               "1e3",         true,  1000,    3},
    {"capital exponent",       "1.5E+3x",     true,  1500,    6},
    {"plus sign",              "+2",          true,  2,       2},
    {"signed fraction",        "-.5e-1",      true,  -0.05,   6},
    {"white space skipped",    " \t\r\n\v\f7", true, 7,       7},
    {"overflow",               "1e400",       true,  Inf,     5},
    {"negative overflow",      "-1e400",      true,  -Inf,    6},
    {"overflow just above max", "1.7976931348623159e308", true, Inf, 22},
    {"max double",             "1.7976931348623157e308", true, 1.7976931348623157e308, 22},
    {"huge exponent",          "1e99999999999999999999", true, Inf, 22},
    {"underflow",              "1e-400",      true,  0.0,     6},
    {"negative underflow",     "-1e-400",     true,  -0.0,    7},
    {"below half the least",   "2e-324",      true,  0.0,     6},
    {"subnormal kept",         "1e-310",      true,  1e-310,  6},
    {"underflow from zeros",   "0.00000000000000000000000000000000000000001e-300", true, 0.0, 48},
    {"zero, huge exponent",    "0e99999999999999999999", true, 0.0, 22},
    {"ties to even",           "9007199254740993", true, 9007199254740992.0, 16},
    {"hex reads its 0",        "0x10",        true,  0,       1},
    {"comma ends the number",  "1,5",         true,  1,       1},
    {"bare e ends the number", "1e",          true,  1,       1},
    {"e and sign end it",      "1e+",         true,  1,       1},
    {"nan is not a number",    "nan",         false, 0,       0},
    {"inf is not a number",    "inf",         false, 0,       0},
    {"exponent only",          "e5",          false, 0,       0},
    {"sign only",              "+",           false, 0,       0},
    {"point only",             ".",           false, 0,       0},
    {"sign and point",         "-.",          false, 0,       0},
    {"sign, blank, digit",     "- 5",         false, 0,       0},
    {"blank only",             "  \n",        false, 0,       0},
    {"nothing",                "",            false, 0,       0},
};

TEST(ScanNumber, Grammar) {
    for (const auto& c : kScan) {
        SCOPED_TRACE(c.name);
        const char* p = c.text;
        // 42 marks an untouched output. On failure ScanNumber must leave both v and p as they
        // were, even after leading blanks: "  \n" has a used count of 0.
        double v = 42;
        EXPECT_EQ(ScanNumber(p, v), c.ok);
        EXPECT_EQ(p - c.text, c.used);
        EXPECT_BITS(v, c.ok ? c.want : 42.0);
    }
}

struct ScanLineCase {
    const char* name;
    const char* text;
    int want;
    std::array<double, 4> values;  // fields not stored stay 42
};

// The result is the number of fields stored. Reading ends at the limit of four or at the first
// text that is not a number, and the remaining fields keep their values. White space is not
// required between numbers: "1-2+3" gives 1, -2 and 3, since a sign starts a new number.
const ScanLineCase kScanLine[] = {
    {"four numbers",            "1 2 3 4",    4, {1, 2, 3, 4}},
    {"extra numbers ignored",   "1 2 3 4 5 6", 4, {1, 2, 3, 4}},
    {"stops at a word",         "1 2 x 4",    2, {1, 2, 42, 42}},
    {"signs separate numbers",  "1-2+3",      3, {1, -2, 3, 42}},
    {"comma stops the line",    "1,5 2",      1, {1, 42, 42, 42}},
    {"CR is white space",       "1\r2\r\n",   2, {1, 2, 42, 42}},
    {"blank line",              "\n",         0, {42, 42, 42, 42}},
};

TEST(ScanNumbers, Lines) {
    for (const auto& c : kScanLine) {
        SCOPED_TRACE(c.name);
        std::array<double, 4> v = {42, 42, 42, 42};
        // The fields are passed as pointers, so they do not have to lie next to each other in
        // memory.
        double* const fields[4] = {&v[0], &v[1], &v[2], &v[3]};
        EXPECT_EQ(ScanNumbers(c.text, fields, 4), c.want);
        for (int i = 0; i < 4; ++i) EXPECT_BITS(v[i], c.values[i]);
    }
}

// ---- Loading ------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    int layout;
    std::string text;
    Testcase want;
    std::vector<std::string> warnings = {};  // each from the file's name on
};

// r with the fields at the given places replaced.
Record With(Record r, std::initializer_list<std::pair<int, double>> changes) {
    // The places are indexes into the 20 fields, from 0: With(kB, {{7, 0}, {8, 0}}) clears theta
    // and val9, which is what a line stopped after x and y gives in a first record.
    for (const auto& [field, v] : changes) r[static_cast<std::size_t>(field)] = v;
    return r;
}

// Layout 1 with a blank line as record 2's second line: x, y, theta, val9 repeat record 1.
Record WithLine2Of(const Record& r, const Record& from) {
    Record out = r;
    for (int i = 5; i < 9; ++i) out[i] = from[i];
    return out;
}

std::string Layout1Padded(std::size_t width) {
    // These are the first five values of kA, 13 characters long, so width must be at least 13 or
    // resize would cut numbers off. The blanks add no value: as long as the line stays in one
    // piece, at 254 characters, the text loads as kHeader and kA.
    std::string first = "0 2 2.5 1 0.3";
    first.resize(width, ' ');
    return Lines({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0.5, 2, 3, 4, 5, 2, 3}}) + first + "\n" +
           "10 20 0.7 99\n1.5 -1.5 0.25 98\n1 -2 0\n11 12 5 1.57\n";
}

const std::string NoRecords = "case.txt: no records";

std::vector<LoadCase> LoadCases() {
    const Testcase ab = Build(kHeader, {kA, kB});
    // 255 characters before the break: the break alone becomes record line 2 (no number,
    // so 0 in the first record), and every later line moves up one place.
    const Record shifted = {0,  2,  2.5, 1,  0.3,  0,    0, 0, 0, 10,
                            20, 0.7, 99, 1.5, -1.5, 0.25, 1, -2, 0, 0};
    // The extra piece pushes "11 12 5 1.57" out of record 1, so it becomes the first line of
    // record 2. It has four numbers for five fields, and the fifth stays at record 1's 0.3. The
    // four lines that the case appends fill the remaining fields.
    const Record next = {11, 12, 5, 1.57, 0.3, 21, 22, 23, 24, 31,
                         32, 33, 34, 41, 42, 43, 51, 52, 53, 54};
    // The second line holds only "10", which sets x. Nothing comes before the first record, so y,
    // theta and val9 are 0.
    Record shortFirst = kA;
    shortFirst[6] = shortFirst[7] = shortFirst[8] = 0;
    Record shortSecond = kB;  // x from its line, y, theta, val9 from the first record
    // Zero here is the carried value, not a default: record 1 itself has 0 in these places.
    shortSecond[6] = shortSecond[7] = shortSecond[8] = 0;
    return {
        {"layout 1 plain", 1, Layout1(kHeader, {kA, kB}), ab},
        {"layout 1 CRLF", 1, Layout1(kHeader, {kA, kB}, "\r\n"), ab},
        {"layout 1 comments everywhere", 1,
         "% before the header\n"
         " % second character\n"
         "1 2 3 4 5 6 7 8 9 10\n"
         "%between header lines\n"
         "0.5 2 3 4 5 2 3\n"
         "5% a digit, then the mark\n"
         "0 2 2.5 1 0.3\n"
         "%% inside a record\n"
         "10 20 0.7 99\n"
         "1.5 -1.5 0.25 98\n"
         " %\n"
         "1 -2 0\n"
         "11 12 5 1.57\n"
         "% between records\n"
         "%\n"
         "0.1 2.1 2.6 0 -0.3\n"
         "10.5 20.5 0.75 97\n"
         "1.25 -1.25 0.2 96\n"
         "0.5 -0.5 0.125\n"
         "13 14 5.5 1.6\n"
         "% after the last record\n",
         ab},
        {"layout 1 extra numbers", 1,
         "1 2 3 4 5 6 7 8 9 10 11 12\n0.5 2 3 4 5 2 3 4\n0 2 2.5 1 0.3 9\n10 20 0.7 99 9\n"
         "1.5 -1.5 0.25 98 9\n1 -2 0 9\n11 12 5 1.57 9\n",
         Build(kHeader, {kA})},
        {"layout 1 blank line inside a record", 1,
         Lines({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0.5, 2, 3, 4, 5, 2, 3}}) +
             Lines({{0, 2, 2.5, 1, 0.3}, {10, 20, 0.7, 99}, {1.5, -1.5, 0.25, 98}, {1, -2, 0},
                    {11, 12, 5, 1.57}, {0.1, 2.1, 2.6, 0, -0.3}}) +
             "  \t\n" + Lines({{1.25, -1.25, 0.2, 96}, {0.5, -0.5, 0.125}, {13, 14, 5.5, 1.6}}),
         Build(kHeader, {kA, WithLine2Of(kB, kA)})},
        {"layout 1 short lines: first record 0, then previous", 1,
         Lines({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0.5, 2, 3, 4, 5, 2, 3}}) +
             Lines({{0, 2, 2.5, 1, 0.3}, {10}, {1.5, -1.5, 0.25, 98}, {1, -2, 0},
                    {11, 12, 5, 1.57}, {0.1, 2.1, 2.6, 0, -0.3}, {10.5}, {1.25, -1.25, 0.2, 96},
                    {0.5, -0.5, 0.125}, {13, 14, 5.5, 1.6}}),
         Build(kHeader, {shortFirst, shortSecond})},
        {"layout 1 254-char line", 1, Layout1Padded(254), Build(kHeader, {kA})},
        {"layout 1 255-char line split", 1,
         Layout1Padded(255) + "21 22 23 24\n31 32 33 34\n41 42 43\n51 52 53 54\n",
         Build(kHeader, {shifted, next}),
         {"case.txt: line 3: longer than 254 characters: the rest of it is read as the next line, "
          "which shifts every later field"}},
        // A long comment line goes on as pieces; those that are comments too shift nothing.
        {"layout 1 long comment lines", 1,
         "%" + std::string(254, 'x') + "% more\n" + "%" + std::string(254, '=') + " % and more\n" +
             Layout1(kHeader, {kA, kB}),
         ab},
        {"layout 1 long line ending in a comment", 1,
         [] {
             std::string t = Layout1Padded(255);
             return t.insert(t.find("\n10 20"), "% 7 8");
         }(),
         Build(kHeader, {kA}),
         {"case.txt: line 3: longer than 254 characters: the rest of it starts with '%' as its "
          "first or second character and is skipped as a comment, with any numbers in it"}},
        {"layout 1 times need not increase", 1,
         Layout1(kHeader, {kB, kA}), Build(kHeader, {kB, kA}),
         {"case.txt: line 8: record 2: t = 0 does not increase on the previous record's 0.1"}},
        {"layout 1 no record", 1, Layout1(kHeader, {}), Build(kHeader, {}), {NoRecords}},
        // Text where reading stops: what loads is what the rules say, with a warning.
        {"layout 1 commas", 1,
         Lines({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0.5, 2, 3, 4, 5, 2, 3}}) +
             "0,2,2.5,1,0.3\n" + Lines({{10, 20, 0.7, 99}, {1.5, -1.5, 0.25, 98}, {1, -2, 0},
                                       {11, 12, 5, 1.57}}) +
             "0.1;2.1\n" + Lines({{10.5, 20.5, 0.75, 97}, {1.25, -1.25, 0.2, 96},
                                  {0.5, -0.5, 0.125}, {13, 14, 5.5, 1.6}}),
         Build(kHeader, {With(kA, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}),
                         With(kB, {{1, 0}, {2, 0}, {3, 0}, {4, 0}})}),
         {"case.txt: line 3, column 2: reading stops at ',2,2.5,1,0.3', a comma or semicolon: "
          "numbers are separated by white space (a CSV log needs a .csv name or --format csv); "
          "the line's fields from there on keep their previous values; 1 more line stops there "
          "at such text"}},
        {"layout 1 a word", 1,
         Layout1(kHeader, {}) + Lines({{0.1, 2.1, 2.6, 0, -0.3}}) + "10.5 20.5 theta 97\n" +
             Lines({{1.25, -1.25, 0.2, 96}, {0.5, -0.5, 0.125}, {13, 14, 5.5, 1.6}}),
         Build(kHeader, {With(kB, {{7, 0}, {8, 0}})}),
         {"case.txt: line 4, column 11: reading stops at 'theta 97', a word; the line's fields "
          "from there on keep their previous values"}},
        {"layout 1 '#' after a short line", 1,
         Layout1(kHeader, {}) + Lines({{0.1, 2.1, 2.6, 0, -0.3}, {10.5, 20.5, 0.75, 97},
                                       {1.25, -1.25, 0.2, 96}}) +
             "0.5 -0.5 # 0.125 and a long comment\n" + Lines({{13, 14, 5.5, 1.6}}),
         Build(kHeader, {With(kB, {{15, 0}})}),
         {"case.txt: line 6, column 10: reading stops at '# 0.125 and a long c', '#': a comment "
          "line starts with '%' as its first or second character; the line's fields from there "
          "on keep their previous values"}},
        {"layout 1 text after a full line", 1,
         Layout1(kHeader, {kA}) + "0.1 2.1 2.6 0 -0.3 # tack\n" +
             Lines({{10.5, 20.5, 0.75, 97}, {1.25, -1.25, 0.2, 96}, {0.5, -0.5, 0.125},
                    {13, 14, 5.5, 1.6}}),
         ab},
        {"layout 1 byte-order mark", 1, "\xEF\xBB\xBF" + Layout1(kHeader, {kA, kB}), ab,
         {"case.txt: the file starts with a UTF-8 byte-order mark; it is skipped"}},
        {"layout 1 header the model cannot use", 1,
         Layout1({0, 2, 3, -4, 5, 6, 7, 8, 9, 10, 0.5, -2, 3, 4, 5, 2, -3}, {kA}),
         Build({0, 2, 3, -4, 5, 6, 7, 8, 9, 10, 0.5, -2, 3, 4, 5, 2, -3}, {kA}),
         {"case.txt: p1 = 0, but it must be positive, as the drift coefficient: the wind force "
          "is the drift divided by it",
          "case.txt: p4 = -4, but it must be positive, as the sail lift: the sail force is the "
          "wind force times it",
          "case.txt: e2 = -2: a negative error bound acts as its absolute value, 2",
          "case.txt: e7 = -3: a negative error bound acts as its absolute value, 3"}},
        {"layout 2 CR inside a line", 2,
         Layout2(kHeader, {}) + "0 \r 2\n" + Layout2(kHeader, {kA}).substr(Layout2(kHeader, {}).size() + 2),
         Build(kHeader, {kA}),
         {"case.txt: line 18: a carriage return (CR) without a line feed: CR alone does not end "
          "a line, so the text after it is read as part of the same line. If the file's lines "
          "end in CR, convert it to LF line ends (for example: tr '\\r' '\\n' < OLD > NEW)"}},
        {"layout 2 plain", 2, Layout2(kHeader, {kA, kB}), ab},
        {"layout 2 CRLF", 2, Layout2(kHeader, {kA, kB}, "\r\n"), ab},
        {"layout 2 one record", 2, Layout2(kHeader, {kA}), Build(kHeader, {kA})},
        {"layout 2 no record", 2, Layout2(kHeader, {}), Build(kHeader, {}), {NoRecords}},
    };
}

TEST(LoadTestcaseFile, Layouts) {
    for (const auto& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        // A fresh test case for each row, so that no value or record from an earlier row can stand
        // in for one this row failed to load.
        Testcase tc;
        const LoadResult r = LoadText(c.text, c.layout, tc);
        // A failed ASSERT ends the whole test, so the rows after it are not run; the trace names
        // the row that failed.
        ASSERT_TRUE(r.ok) << r.error;
        ExpectWarnings(r, c.warnings);
        ExpectSameTestcase(tc, c.want);
    }
}

// Layout 2 with a comment or blank between every pair of lines.
TEST(LoadTestcaseFile, Layout2CommentsAndBlanks) {
    std::string text = "% first\n";
    for (std::size_t i = 0; i < 17 + 20; ++i) {
        const double v = i < 17 ? kHeader[i] : kA[i - 17];
        // Layout 2 takes one number from each line, so the 99 and the word after it must be
        // ignored. Every third line has them, beginning with the first.
        text += Num(v) + (i % 3 == 0 ? " 99 extra\n" : "\n");
        // Alternates between '%' as the first and as the second character, so both forms of
        // comment occur throughout the header and the record.
        text += i % 2 ? "%c\n" : " %c\n";
    }
    // A blank record line: u1 repeats record 1's.
    text += Num(kB[0]) + "\n\n";
    // Starts at field 2 because the blank line above has already taken the place of field 1. The
    // expected u1 is therefore kA's 2 and not kB's 2.1.
    for (int i = 2; i < 20; ++i) text += Num(kB[i]) + "\n";
    Record b = kB;
    b[1] = kA[1];
    Testcase tc;
    const LoadResult r = LoadText(text, 2, tc);
    ASSERT_TRUE(r.ok) << r.error;
    ExpectSameTestcase(tc, Build(kHeader, {kA, b}));
}

// Each interval series, from its own value and bound; bounds chosen so that any mix-up
// shows. The tenth of e6 and e7 is computed as (-0.1)*e and 0.1*e.
TEST(LoadTestcaseFile, IntervalSeries) {
    struct Row {
        const char* name;
        const std::vector<interval>* series;
        interval want;
    };
    // The last seven values are e1 to e7. The negative e5 checks the order of the ends: 7 +- 16
    // must give {-9, 23} and not an interval turned around. e2 and e6 are both 2, but only e6 is
    // divided by ten, so their series still differ.
    const Header h = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 2, 4, 8, -16, 2, 3};
    const Record v = {0, 2, 3, 0, 0, 10, 20, 1, 0, 5, 6, 7, 0, 1, 100, 0, 0, 0, 0, 0};
    Testcase tc;
    ASSERT_TRUE(LoadText(Layout1(h, {v}), 1, tc).ok);
    // The rows point into tc, which has to outlive them. Ddtheta has no measured value and is
    // centred on 0; its ends are written as 0.30000000000000004 because 0.1 * 3 gives that double
    // and not 0.3, and the comparison is bitwise.
    const Row rows[] = {
        {"U1 = u1 +- e1",          &tc.U1,      {1.5, 2.5}},
        {"U2 = u2 +- e1",          &tc.U2,      {2.5, 3.5}},
        {"X = x +- e2",            &tc.X,       {8, 12}},
        {"Y = y +- e2",            &tc.Y,       {18, 22}},
        {"Theta = theta +- e3",    &tc.Theta,   {-3, 5}},
        {"Dx = dx +- e4",          &tc.Dx,      {-3, 13}},
        {"Dy = dy +- e4",          &tc.Dy,      {-2, 14}},
        {"Dtheta, negative e5",    &tc.Dtheta,  {-9, 23}},
        {"Ddx = ddx +- e6/10",     &tc.Ddx,     {0.8, 1.2}},
        {"Ddy = ddy +- e6/10",     &tc.Ddy,     {99.8, 100.2}},
        {"Ddtheta = 0 +- e7/10",   &tc.Ddtheta, {-0.30000000000000004, 0.30000000000000004}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.series->size(), 1u);
        EXPECT_BITS((*row.series)[0].inf, row.want.inf);
        EXPECT_BITS((*row.series)[0].sup, row.want.sup);
        EXPECT_FALSE((*row.series)[0].empty);
    }
}

TEST(LoadTestcaseFile, NegativeBoundsGiveTheSameIntervals) {
    Header negative = kHeader;
    // Fields 10 to 16 are the seven bounds; the ten values before them keep their sign.
    for (int i = 10; i < 17; ++i) negative[i] = -negative[i];
    Testcase pos, neg;
    ASSERT_TRUE(LoadText(Layout1(kHeader, {kA, kB}), 1, pos).ok);
    ASSERT_TRUE(LoadText(Layout1(negative, {kA, kB}), 1, neg).ok);
    // The stored bound keeps the sign it had in the file. Only the intervals use its absolute
    // value.
    EXPECT_BITS(neg.e1, -0.5);
    // The header fields differ by design, so they are made equal here. The comparison that follows
    // then tests the records, the intervals and the counts.
    neg.e1 = pos.e1; neg.e2 = pos.e2; neg.e3 = pos.e3; neg.e4 = pos.e4;
    neg.e5 = pos.e5; neg.e6 = pos.e6; neg.e7 = pos.e7;
    ExpectSameTestcase(neg, pos);
}

TEST(LoadTestcaseFile, LayoutOneThenLayoutTwoReplacesEverything) {
    Testcase tc;
    // The same tc is loaded three times, with three records, then two, then one. As the number
    // shrinks each time, a series that was not cleared would fail the size check.
    ASSERT_TRUE(LoadText(Layout1(kHeader, {kA, kB, kA}), 1, tc).ok);
    const Header h2 = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(LoadText(Layout2(h2, {kB, kA}), 2, tc).ok);
    ExpectSameTestcase(tc, Build(h2, {kB, kA}));
    ASSERT_TRUE(LoadText(Layout1(kHeader, {kA}), 1, tc).ok);
    ExpectSameTestcase(tc, Build(kHeader, {kA}));
}

// A header field that its line does not supply keeps the previous load's value, and the
// records are built with those kept bounds.
TEST(LoadTestcaseFile, MissingHeaderFieldsKeepThePreviousLoad) {
    Testcase tc;
    ASSERT_TRUE(LoadText(Layout1(kHeader, {kA}), 1, tc).ok);
    // The first header line gives three of its ten values and the second is blank, so 14 fields
    // are not supplied. The record lines are those of kA, which leaves the header as the only
    // source of a difference.
    const std::string text = "7 7 7\n\n" + Lines({{0, 2, 2.5, 1, 0.3}, {10, 20, 0.7, 99},
                                                  {1.5, -1.5, 0.25, 98}, {1, -2, 0},
                                                  {11, 12, 5, 1.57}});
    ASSERT_TRUE(LoadText(text, 1, tc).ok);
    Header h = kHeader;
    h[0] = h[1] = h[2] = 7;
    ExpectSameTestcase(tc, Build(h, {kA}));

    // With no earlier load to keep values from, the same text leaves the missing fields at 0. The
    // load still succeeds.
    Testcase fresh;
    ASSERT_TRUE(LoadText(text, 1, fresh).ok);
    EXPECT_BITS(fresh.p4, 0.0);
    EXPECT_BITS(fresh.e1, 0.0);
}

// Under a decimal-comma C locale sscanf("2.5", "%lf") reads 2; the loader must not.
TEST(LoadTestcaseFile, IgnoresTheCLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* n : names) {
        // A successful setlocale is not enough: the decimal point itself must be a comma, or the
        // test would show nothing.
        if (std::setlocale(LC_ALL, n) != nullptr && *std::localeconv()->decimal_point == ',') {
            chosen = n;
            break;
        }
    }
    if (chosen == nullptr) {
        // The search may have left one of the tried locales in force, and the setting holds for
        // the whole process, so it is reset before the test is skipped.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no decimal-comma locale installed (apt-get install locales; "
                        "localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    }
    // Checks that the locale really takes effect: with a comma as the decimal point, sscanf stops
    // at the '.' and gives 2. Otherwise the loads below would pass without testing anything.
    double viaScanf = 0;
    std::sscanf("2.5", "%lf", &viaScanf);
    EXPECT_EQ(viaScanf, 2) << "the locale " << chosen << " does not change sscanf";

    Testcase tc1, tc2;
    const LoadResult r1 = LoadText(Layout1(kHeader, {kA, kB}), 1, tc1);
    const LoadResult r2 = LoadText(Layout2(kHeader, {kA, kB}), 2, tc2);
    const LayoutResult detected = DetectLayoutText(Layout1(kHeader, {kA}), "case.txt");
    // Restored before the first ASSERT. A failed ASSERT returns at once, and the comma locale
    // would then stay in force for the tests that run later.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(r1.ok) << r1.error;
    ASSERT_TRUE(r2.ok) << r2.error;
    ExpectSameTestcase(tc1, Build(kHeader, {kA, kB}));
    ExpectSameTestcase(tc2, Build(kHeader, {kA, kB}));
    EXPECT_EQ(detected.layout, 1);
}

// ---- Faults -------------------------------------------------------------------------

// Whatever goes wrong, the test case loaded before is kept bit for bit.
TEST(LoadTestcaseFile, FailuresKeepThePreviousTestcase) {
    ScratchDir dir;
    const std::string emptyFile = dir.Write("empty.txt", "");
    const std::string commentsOnly = dir.Write("comments.txt", "% a\n %b\n");
    const std::string header1 = dir.Write("header1.txt", "% p\n1 2 3 4 5 6 7 8 9 10\n");
    std::string l2 = Layout2(kHeader, {});
    l2.resize(l2.rfind('\n', l2.size() - 2) + 1);  // 16 of the 17 header lines
    const std::string header2 = dir.Write("header2.txt", l2);
    struct Row {
        const char* name;
        std::string path;
        int layout;
        std::string fragment;
    };
    // Each fragment is everything that follows the path, so the messages are compared in full. A
    // missing file fails on opening and a directory on reading, each with the system's own reason
    // at the end.
    const Row rows[] = {
        {"missing file",        dir.Path("missing.txt"), 1, ": cannot open: No such file or directory"},
        {"directory",           dir.path(),              1, ": cannot read: Is a directory"},
        {"empty file",          emptyFile,               1, ": no data: the file is empty or holds only comments"},
        {"comments only",       commentsOnly,            2, ": no data: the file is empty or holds only comments"},
        {"layout 1 header cut", header1,                 1,
         ": line 2: the file ends inside the header, after 1 of its 2 lines"},
        {"layout 2 header cut", header2,                 2,
         ": line 16: the file ends inside the header, after 16 of its 17 lines"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Testcase tc;
        // Two records are loaded before each fault, so a loader that cleared or partly filled tc
        // before it noticed the fault would be caught.
        ASSERT_TRUE(LoadText(Layout1(kHeader, {kA, kB}), 1, tc).ok);
        const LoadResult r = LoadTestcaseFile(tc, row.path, row.layout);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.path + row.fragment);
        ExpectSameTestcase(tc, Build(kHeader, {kA, kB}));
    }
}

TEST(LoadTestcaseFile, UnreadableFile) {
    ScratchDir dir;
    const std::string path = dir.Write("locked.txt", Layout1(kHeader, {kA}));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Some users, root among them, can read a file whatever its mode is. The load would then
    // succeed, so the test is skipped.
    if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any file";
    // The record in memory is kB while the file holds kA, so anything taken from the file would
    // show.
    Testcase tc = Build(kHeader, {kB});
    const LoadResult r = LoadTestcaseFile(tc, path, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, path + ": cannot open: Permission denied");
    ExpectSameTestcase(tc, Build(kHeader, {kB}));
}

// A record cut short by the end of the file is dropped with a warning naming the line on
// which it starts; the complete records before it load.
TEST(LoadTestcaseFile, TruncatedRecordIsDropped) {
    struct Row {
        const char* name;
        int layout;
        std::string text;
        std::vector<Record> want;
        std::string warning;
    };
    const std::string l1 = Layout1(kHeader, {kA, kB});
    const std::string l2 = Layout2(kHeader, {kA, kB});
    // Returns the first `lines` lines with their breaks. The text must have at least that many: a
    // failed find gives npos, and npos + 1 is 0, which would start over at the beginning.
    auto cutAfterLines = [](const std::string& s, int lines) {
        std::size_t pos = 0;
        for (int i = 0; i < lines; ++i) pos = s.find('\n', pos) + 1;
        return s.substr(0, pos);
    };
    const Row rows[] = {
        {"layout 1, 3 of 5 lines", 1, cutAfterLines(l1, 10), {kA},
         ": line 8: record 2 ends early: the file ends after 3 of its 5 lines; the record is dropped"},
        {"layout 1, last line unterminated", 1, l1.substr(0, l1.size() - 1), {kA, kB}, ""},
        {"layout 1, one line then blanks", 1, cutAfterLines(l1, 8) + "\n\n  \n", {kA},
         ": line 8: record 2 ends early: the file ends after 4 of its 5 lines; the record is dropped"},
        {"layout 1, only record cut", 1, cutAfterLines(l1, 4), {},
         ": line 3: record 1 ends early: the file ends after 2 of its 5 lines; the record is dropped"},
        {"layout 2, 19 of 20 lines", 2, cutAfterLines(l2, 56), {kA},
         ": line 38: record 2 ends early: the file ends after 19 of its 20 lines; the record is dropped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        const std::string path = dir.Write("cut.txt", row.text);
        Testcase tc;
        const LoadResult r = LoadTestcaseFile(tc, path, row.layout);
        ASSERT_TRUE(r.ok) << r.error;
        if (row.warning.empty()) {
            EXPECT_TRUE(r.warnings.empty());
        } else {
            // A file cut inside its only record also says that it holds none.
            ASSERT_EQ(r.warnings.size(), row.want.empty() ? 2u : 1u);
            // The order matters: the dropped record is reported first, and the lack of records
            // after it.
            EXPECT_EQ(r.warnings[0], path + row.warning);
            if (row.want.empty()) {
                EXPECT_EQ(r.warnings[1], path + ": no records");
            }
        }
        ExpectSameTestcase(tc, Build(kHeader, row.want));
    }
}

// Blank lines after the last content are not a record, however many there are; blank
// lines followed by content are record lines.
TEST(LoadTestcaseFile, TrailingBlankLines) {
    struct Row {
        const char* name;
        int layout;
        std::string text;
        std::vector<Record> want;
        std::vector<std::string> warnings = {};
    };
    const std::string l1 = Layout1(kHeader, {kA});
    const Row rows[] = {
        {"one blank line",                1, l1 + "\n",                             {kA}},
        {"a record's worth of blanks",    1, l1 + "\n\n\n\n\n",                      {kA}},
        {"two records' worth, CRLF, tabs", 1, l1 + " \r\n\t\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", {kA}},
        {"blanks and comments",           1, l1 + "\n% end\n  \n%\n",               {kA}},
        {"layout 2, twenty blanks",       2, Layout2(kHeader, {kA}) + std::string(20, '\n'), {kA}},
        {"blank record before content",   1, l1 + "\n\n\n\n\n" + RecordLines1({kB}), {kA, kA, kB},
         {"case.txt: line 8: record 2: t = 0 does not increase on the previous record's 0"}},
        {"header then only blanks",       1, Layout1(kHeader, {}) + "\n\n",         {}, {NoRecords}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Testcase tc;
        const LoadResult r = LoadText(row.text, row.layout, tc);
        ASSERT_TRUE(r.ok) << r.error;
        ExpectWarnings(r, row.warnings);
        ExpectSameTestcase(tc, Build(kHeader, row.want));
    }
}

// ---- Fixed names and layout detection -------------------------------------------------

class InScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The old folder has to be saved before chdir, since TearDown has no other way back. The
        // loaders under test open relative names, which is why the process itself must move.
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch folder
    // by the time dir_ goes away.
    void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }
    ScratchDir dir_;
    char cwd_[4096];
};

TEST_F(InScratchDir, FixedFileNames) {
    Testcase tc;
    LoadResult r = LoadTestcase1(tc);
    EXPECT_FALSE(r.ok);
    // The name stands alone, without a folder, because these loaders use it relative to the
    // working directory.
    EXPECT_EQ(r.error, "data_testcase1.txt: cannot open: No such file or directory");
    r = LoadTestcase2(tc);
    EXPECT_EQ(r.error, "data_testcase2.txt: cannot open: No such file or directory");

    dir_.Write("data_testcase1.txt", Layout1(kHeader, {kA, kB, kA}));
    dir_.Write("data_testcase2.txt", Layout2(kHeader, {kB}));
    // Three records are loaded and then one into the same tc, so the second load must replace the
    // first completely.
    ASSERT_TRUE(LoadTestcase1(tc).ok);
    ExpectSameTestcase(tc, Build(kHeader, {kA, kB, kA}));
    ASSERT_TRUE(LoadTestcase2(tc).ok);
    ExpectSameTestcase(tc, Build(kHeader, {kB}));
}

TEST(DetectLayout, FirstDataLine) {
    struct Row {
        const char* name;
        std::string text;
        int want;
        std::string error;
    };
    // Only the first data line decides: ten or more numbers mean layout 1, and a single number
    // followed by nothing but white space means layout 2. A blank line is data, so it counts as a
    // line with 0 numbers and is not passed over. The byte-order mark is a separate literal
    // because a hex escape takes in all the hex digits that follow, and the 5 would become part of
    // it.
    const Row rows[] = {
        {"ten numbers",          Layout1(kHeader, {kA}),        1, ""},
        {"more than ten",        "% c\n1 2 3 4 5 6 7 8 9 10 11\n", 1, ""},
        {"one number",           Layout2(kHeader, {kA}),        2, ""},
        {"one number then text", " %c\n0.1,0.2,0.3\n",          0,
         "f.txt: line 2: the first data line holds one number and then ',0.2,0.3', which fits "
         "no layout: numbers are separated by white space, 10 or more on the first line in "
         "layout 1, one on each line in layout 2; a comma-separated log needs a .csv name or "
         "--format csv"},
        {"one number, blanks",   "5 \t\r\n",                    2, ""},
        {"byte-order mark",      "\xEF\xBB\xBF" "5\n",              2, ""},
        {"three numbers",        "% c\n1 2 3\n",                0,
         "f.txt: line 2: cannot tell the layout: the first data line holds 3 numbers (10 or more "
         "in layout 1, one in layout 2); give the layout"},
        {"blank first line",     "\n1\n",                       0,
         "f.txt: line 1: cannot tell the layout: the first data line holds 0 numbers (10 or more "
         "in layout 1, one in layout 2); give the layout"},
        {"no data line",         "%only\n",                     0,
         "f.txt: no data: the file is empty or holds only comments"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LayoutResult r = DetectLayoutText(row.text, "f.txt");
        EXPECT_EQ(r.layout, row.want);
        EXPECT_EQ(r.error, row.error);
        // undecided is set only when the text has a data line but its count of numbers fits
        // neither layout. One number followed by a comma, and a text without data, also give
        // layout 0, but with undecided false.
        EXPECT_EQ(r.undecided, row.want == 0 && row.error.find("cannot tell") != std::string::npos);
    }
}

TEST(LoadTestcaseText, RejectsAnUnknownLayout) {
    // tc holds kA and the text holds kB, so the last check shows that the layout number is refused
    // before anything in tc changes.
    Testcase tc = Build(kHeader, {kA});
    const LoadResult r = LoadTestcaseText(tc, Layout1(kHeader, {kB}), 3, "f.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "f.txt: layout 3 does not exist (1 or 2)");
    ExpectSameTestcase(tc, Build(kHeader, {kA}));
}

}  // namespace
