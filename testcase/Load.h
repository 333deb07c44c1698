#pragma once
// Reading test-case files. Layout 1 ("data_testcase1.txt") puts a header of two lines
// (10 parameters, 7 bounds) and records of five lines (5, 4, 4, 3, 4 numbers) in the file;
// layout 2 ("data_testcase2.txt") puts one number on each line: 17 header lines, then 20
// lines per record.
//
// Lines are read in pieces of at most 255 characters, the way the standard line-reading
// call fills a 256-byte buffer, and a piece whose first or second character is '%' is a
// comment. A CR LF pair counts as one line break, so a file reads the same with CR LF or
// LF ends and a line of 254 characters is never split whatever its ending; any other CR is
// white space. Each line supplies the numbers it holds, in order; a field
// the line does not supply keeps its value from the previous record (header fields: from
// the previous load; fields of the first record: 0).
//
// A file may start with a UTF-8 byte-order mark, which is skipped.
//
// Loading never changes the Testcase unless it succeeds. Problems come back as messages
// of the form "NAME: line N: what is wrong"; nothing is printed and nothing is thrown.
// What the rules above read in silence but hardly anyone means comes back as warnings,
// and never changes what is loaded: a line where reading stops at text that is not a
// number (one warning for each kind of text, with a count of the further lines), a line
// longer than 254 characters whose rest is read as data, or a data line whose rest is
// skipped as a comment (a comment line whose rest is a comment too changes nothing), a
// byte-order mark, a CR that does not end a line, header
// values the model cannot use, times that do not increase, and a file without records.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testcase/Fields.h"
#include "testcase/Testcase.h"

inline constexpr const char* Testcase1File = "data_testcase1.txt";
inline constexpr const char* Testcase2File = "data_testcase2.txt";

// One piece of a line as the 256-byte buffer holds it.
struct DataLine {
    char text[256] = {};     // NUL-terminated; bytes of the file may include NULs
    int length = 0;          // bytes read into text, the terminator not counted
    std::int64_t line = 0;   // file line (from 1) on which the piece begins; 0 before any read
    std::int64_t column = 1; // column (from 1) of its first character in that line
};

// A piece as the splitter hands it on, without a copy where it can: its bytes, which need
// no terminator, lie in the chunk being fed (`fed`: they last until Feed returns) or in the
// splitter's own buffer (until the next piece). A CR LF pair is there as LF.
struct LinePiece {
    const char* text = nullptr;
    int length = 0;
    std::int64_t line = 0, column = 1;  // as in DataLine
    bool fed = false;
};

// Splits text fed in chunks (from its start, after any byte-order mark) into the pieces
// described above, and hands on each that is not a comment as soon as it is complete:
// the one splitter of test-case text, whole or arriving.
class PieceReader {
public:
    // Lines: how many, the first and the last.
    struct Lines {
        std::int64_t count = 0, first = 0, last = 0;
    };

    // `data` gets each data line; it may be called again only after it returns.
    explicit PieceReader(std::function<void(const LinePiece&)> data) : data_(std::move(data)) {}
    // The same with each piece copied into a DataLine, NUL-terminated.
    explicit PieceReader(std::function<void(const DataLine&)> data);

    void Feed(std::string_view chunk);
    // The end of the text: its last piece, if one is open.
    void Finish();

    // Lines longer than a piece whose further pieces were read as data, and data lines
    // whose further pieces were skipped as comments. A comment line's further pieces that
    // are comments too change nothing.
    Lines split, cut;
    // Lines holding a CR that is not part of a CR LF pair and has text after it on its
    // line (CR alone does not end a line here, so such lines run together).
    Lines loneCR;

    // The bytes of the pieces ended so far (a CR LF pair counts one).
    std::uint64_t Bytes() const { return bytes_; }

    // The number of the last line fed so far (a last line without a break counts).
    std::int64_t LastLine() const { return breaks_ + (fed_ && last_ != '\n' ? 1 : 0); }

    // Whether the text fed so far ends with a line break, so that whole lines may be split
    // elsewhere; the line breaks fed so far.
    bool AtLineStart() const { return length_ == 0 && !heldCR_ && column_ == 1; }
    std::int64_t Breaks() const { return breaks_; }
    // Moves past whole lines without a lone CR, `bytes` long as Bytes() counts them and
    // holding `breaks` line breaks, that were split elsewhere as this reader would have
    // split them (the caller counts their long lines in split and cut); `lastDataLine`:
    // the line of their last data piece, or 0.
    void Skip(std::uint64_t bytes, std::int64_t breaks, std::int64_t lastDataLine);

private:
    void Put(char c);
    void EndPiece(const char* text, int length, bool ended, bool fed);
    void WatchCarriageReturns(const LinePiece& piece);

    std::function<void(const LinePiece&)> data_;
    char piece_[256] = {};      // a piece that is not handed on from the chunk itself
    int length_ = 0;            // of the open piece
    bool heldCR_ = false;       // a CR ended the last chunk: whether LF follows is not known yet
    bool carriageReturn_ = false;  // the open piece holds a CR that is not part of a CR LF pair
    bool crOpen_ = false;       // a lone CR seen on this line, with only blanks after it so far
    char last_ = 0;             // the last byte fed
    bool fed_ = false;
    std::int64_t breaks_ = 0;   // line breaks consumed so far
    std::uint64_t bytes_ = 0;
    std::int64_t column_ = 1;   // of the next piece in its line
    std::int64_t lastDataLine_ = 0;  // the line of the last piece read as data
};

// True when the piece holds nothing but white space (a line that supplies no number).
bool IsBlank(const DataLine& dl);

// Scans one number at *p, after skipping white space: an optional sign, digits with an
// optional '.' (".5" and "5." are numbers), an optional exponent. Words such as "inf" or
// "nan" and hexadecimal forms are not numbers ("0x10" reads 0 and stops at 'x'). A number
// too large for a double gives +-infinity, one too small +-0. On success *p moves past
// the number; otherwise *p and v are left alone. The decimal point is always '.', whatever
// the C locale. s must be NUL-terminated.
bool ScanNumber(const char*& p, double& v);
// The same on [p, end): the text need not be NUL-terminated, and a NUL ends a number.
bool ScanNumber(const char*& p, const char* end, double& v);

// Scans up to `count` numbers from s into *fields[0], *fields[1], ... and stops at the
// first text that is not a number; fields after it are left alone. Returns how many were
// stored. Numbers need no separator that is not part of the next number ("1-2" is 1, -2).
int ScanNumbers(const char* s, double* const* fields, int count);

struct LoadResult {
    bool ok = false;
    std::string error;                  // when !ok
    std::vector<std::string> warnings;  // also when ok; one of them says "no records"
    bool no_records = false;            // ok, but the file held no record
};

// Header values from outside a file, in the order of HeaderFields: a CSV log holds none,
// and a study of assumed bounds replaces some of a test-case file's.
struct HeaderValues {
    std::optional<double> values[HeaderFieldCount];
};

// The error for the first value of `given` that is not finite, naming the field, or ""
// when every value is: a header value from outside a file must be a finite number,
// however it arrives. Both loaders refuse such values.
std::string NonFiniteHeaderValue(const HeaderValues& given, std::string_view name);

// Loads `text` in layout 1 or 2; `name` is the file name that messages carry. The values
// that `given` holds replace the file's header values before any record is read, so the
// intervals are built with them; one that is not finite is an error (NonFiniteHeaderValue),
// while a value of the file that is not finite is a warning. On success tc holds the new
// test case; on failure tc is unchanged.
LoadResult LoadTestcaseText(Testcase& tc, std::string_view text, int layout,
                            std::string_view name, const HeaderValues& given = {});

// Reads the file at `path` ("-": standard input) and loads it as LoadTestcaseText does. A
// file that cannot be opened or read is an error naming the file and the system's reason;
// so is one larger than DefaultMaxInputSize, and a pipe, FIFO or device that has no data
// ready: the caller never waits on an input (the window calls this on its event loop).
LoadResult LoadTestcaseFile(Testcase& tc, const std::string& path, int layout,
                            const HeaderValues& given = {});

// The two built-in test cases, by their fixed names in the working directory.
LoadResult LoadTestcase1(Testcase& tc);
LoadResult LoadTestcase2(Testcase& tc);

struct LayoutResult {
    int layout = 0;          // 1 or 2; 0 with an error
    bool undecided = false;  // the file was read, but its first data line fits neither layout
    std::string error;
};

// Guesses the layout from the first data line: 10 or more numbers is layout 1, exactly
// one and nothing else is layout 2; anything else is an error, asking for the layout to
// be given unless the line holds one number and then other text (as a CSV row does),
// which fits no layout.
LayoutResult DetectLayoutText(std::string_view text, std::string_view name);
LayoutResult DetectLayoutFile(const std::string& path);
