#include "testcase/Load.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "files/ReadFile.h"
#include "testcase/Checks.h"
#include "testcase/Fields.h"
#include "testcase/FormatReaders.h"

namespace {

// The white space of the C locale, which is what "%lf" skips there: a file reads the same
// whatever locale the program runs in.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Count(PieceReader::Lines& lines, std::int64_t line) {
    if (lines.last == line) return;
    if (lines.count++ == 0) lines.first = line;
    lines.last = line;
}

std::string At(std::string_view name, std::int64_t line) {
    std::string s(name);
    s += ": line ";
    s += std::to_string(line);
    s += ": ";
    return s;
}

std::string NoDataLine(std::string_view name) {
    return std::string(name) + ": no data: the file is empty or holds only comments";
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The longest quote of file text in a message.
constexpr std::size_t QuoteLength = 20;

// Text of the file for a message: at most QuoteLength bytes, up to the line's end, with
// bytes that would garble a terminal shown as '?'.
std::string Quote(std::string_view s) {
    std::string q;
    for (char c : s) {
        if (c == '\n' || c == '\r' || q.size() == QuoteLength) break;
        const auto u = static_cast<unsigned char>(c);
        q += u < 0x20 || u == 0x7F ? '?' : c;
    }
    return "'" + q + "'";
}

// What the reading rules accept in silence but a researcher would want to know. The load
// itself never depends on these.
class Diagnostics {
public:
    explicit Diagnostics(std::string_view name) : name_(name) {}

    // A line scanned for `wanted` numbers that gave `got` and stopped at `stop`.
    void Scanned(const DataLine& dl, const char* stop, int got, int wanted) {
        if (got >= wanted) return;
        const char* const end = dl.text + dl.length;
        while (stop < end && IsSpace(*stop)) ++stop;
        if (stop >= end) return;  // a short line: its fields repeat, as the format intends
        Stop& s = stops_[KindOf(*stop)];
        if (s.count++ > 0) return;
        s.line = dl.line;
        s.column = dl.column + (stop - dl.text);
        s.quote = Quote(std::string_view(stop, static_cast<std::size_t>(end - stop)));
    }

    // A record's number too large for a double, at `at` in the line: read as infinity.
    void Overflowed(const DataLine& dl, const char* at, const char* after) {
        if (overflows_.count++ > 0) return;
        overflows_.line = dl.line;
        overflows_.column = dl.column + (at - dl.text);
        overflows_.quote = Quote(std::string_view(at, static_cast<std::size_t>(after - at)));
    }

    void Finish(const PieceReader::Lines& split, const PieceReader::Lines& cut, std::vector<std::string>& out) const {
        static constexpr const char* Why[] = {
            ("a comma or semicolon: numbers are separated by white space (a CSV log needs a "
             ".csv name or --format csv)"),
            "a word",
            "'#': a comment line starts with '%' as its first or second character",
            "text that is not a number",
        };
        for (int k = 0; k < KindCount; ++k) {
            const Stop& s = stops_[k];
            if (s.count == 0) continue;
            out.push_back(Place(s.line, s.column) + "reading stops at " + s.quote + ", " + Why[k] +
                          "; the line's fields from there on keep their previous values" +
                          More(s.count - 1, "line stops there at such text", "lines stop there at such text"));
        }
        if (overflows_.count > 0) {
            out.push_back(Place(overflows_.line, overflows_.column) + overflows_.quote +
                          " is too large for a double and is read as infinity" +
                          More(overflows_.count - 1, "number is read so", "numbers are read so"));
        }
        if (split.count > 0) {
            out.push_back(Place(split.first, 0) +
                          "longer than 254 characters: the rest of it is read as the next line, "
                          "which shifts every later field" +
                          More(split.count - 1, "line is that long", "lines are that long"));
        }
        if (cut.count > 0) {
            out.push_back(Place(cut.first, 0) +
                          "longer than 254 characters: the rest of it starts with '%' as its first "
                          "or second character and is skipped as a comment, with any numbers in it" +
                          More(cut.count - 1, "line is cut so", "lines are cut so"));
        }
    }

private:
    enum Kind { Separator, Word, Hash, Other, KindCount };
    struct Stop {
        std::int64_t count = 0, line = 0, column = 0;
        std::string quote;
    };

    static Kind KindOf(char c) {
        if (c == ',' || c == ';') return Separator;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return Word;
        if (c == '#') return Hash;
        return Other;
    }

    Stop overflows_;

    std::string Place(std::int64_t line, std::int64_t column) const {
        std::string s(name_);
        s += ": line " + std::to_string(line);
        if (column > 0) s += ", column " + std::to_string(column);
        return s + ": ";
    }

    // "; N more ...", or nothing when there are no more.
    static std::string More(std::int64_t n, const char* one, const char* many) {
        if (n == 0) return "";
        return "; " + std::to_string(n) + " more " + (n == 1 ? one : many);
    }

    std::string_view name_;
    Stop stops_[KindCount];
};

// How many numbers each data line of a layout holds.
template <int Lines, class Width>
constexpr std::array<int, Lines> Widths(Width width) {
    std::array<int, Lines> a{};
    for (int i = 0; i < Lines; ++i) a[i] = width(i + 1);
    return a;
}
constexpr auto kHeader1 = Widths<Layout1HeaderLines>(Layout1HeaderWidth);
constexpr auto kRecord1 = Widths<Layout1RecordLines>(Layout1RecordWidth);
constexpr auto kHeader2 = Widths<HeaderFieldCount>([](int) { return 1; });
constexpr auto kRecord2 = Widths<RecordFieldCount>([](int) { return 1; });

struct Shape {
    std::span<const int> header, record;
};

// Scans up to `count` numbers from the line into fields and tells the diagnostics where
// it stopped, and of a record's number that overflows (the header's are checked with the
// header's values).
void ScanLine(const DataLine& dl, double* const* fields, int count, Diagnostics& d, bool record) {
    const char* p = dl.text;
    const char* const end = dl.text + dl.length;
    int n = 0;
    double v;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        const char* const at = p;
        if (n >= count || !ScanNumber(p, end, v)) break;
        *fields[n++] = v;
        if (record && std::isinf(v)) d.Overflowed(dl, at, p);
    }
    d.Scanned(dl, p, n, count);
}

// What a test-case file's first data line tells of its layout; the one rule for every
// reader (DetectLayoutText and a reader of arriving bytes).
LayoutResult DetectFromLine(const DataLine& dl, std::string_view name) {
    LayoutResult result;
    const char* p = dl.text;
    double v;
    int n = 0;
    while (ScanNumber(p, dl.text + dl.length, v)) ++n;
    const char* rest = p;
    while (rest < dl.text + dl.length && IsSpace(*rest)) ++rest;
    const bool more = rest < dl.text + dl.length;
    if (n >= 10) {
        result.layout = 1;
    } else if (n == 1 && !more) {
        result.layout = 2;
    } else if (n == 1) {
        result.error = At(name, dl.line) + "the first data line holds one number and then " +
                       Quote(std::string_view(rest, static_cast<std::size_t>(dl.text + dl.length - rest))) +
                       ", which fits no layout: numbers are separated by white space, 10 or "
                       "more on the first line in layout 1, one on each line in layout 2; a "
                       "comma-separated log needs a .csv name or --format csv";
    } else {
        result.undecided = true;
        result.error = At(name, dl.line) + "cannot tell the layout: the first data line holds " +
                       std::to_string(n) +
                       " numbers (10 or more in layout 1, one in layout 2); give the layout";
    }
    return result;
}

// A test-case file read as its bytes arrive. Records are appended as their last line is
// read, except those made only of blank lines: blank lines after the last line with
// content are what editors leave at the end of a file, and read as records they would
// repeat the previous one, so such a record waits for a later line with content.
class TextReader final : public RunReader::Reader {
public:
    TextReader(std::string_view name, InputFormat format, const HeaderValues& given,
               const HeaderValues& fallback)
        : name_(name), format_(format), given_(given), diagnostics_(name),
          pieces_([this](const DataLine& dl) { Line(dl); }) {
        // A value from outside that is not finite is refused before the file is read, or
        // once its layout is told.
        refusal_ = NonFiniteHeaderValue(given, name);
        if (format_ != InputFormat::Detect) {
            SetShape();
            Refuse();
        }
        for (int i = 0; i < HeaderFieldCount; ++i) {
            next_.*HeaderFields[i].member = fallback.values[i].value_or(0.0);
            header_[i] = &(next_.*HeaderFields[i].member);
        }
        for (int i = 0; i < RecordFieldCount; ++i) fields_[i] = &values_[i];
    }

    void Feed(std::string_view chunk) override {
        if (chunk.empty()) return;
        // The mark says "UTF-8", not data; read as data it would hide the first line's numbers.
        if (!markKnown_) {
            const std::size_t take = std::min(chunk.size(), ByteOrderMark.size() - start_.size());
            start_.append(chunk.substr(0, take));
            chunk.remove_prefix(take);
            if (start_.size() < ByteOrderMark.size() && start_ == ByteOrderMark.substr(0, start_.size())) return;
            markKnown_ = true;
            marked_ = start_ == ByteOrderMark;
            if (!marked_) pieces_.Feed(start_);
        }
        pieces_.Feed(chunk);
    }

    void Finish(RunLoad& result) override {
        if (!markKnown_) {
            markKnown_ = true;
            marked_ = start_ == ByteOrderMark;
            if (!marked_) pieces_.Feed(start_);
        }
        pieces_.Finish();
        result.format = format_;
        if (detectFailed_) {
            result.error = error_;
            result.undecided = undecided_;
            return;
        }
        if (!failed_ && format_ == InputFormat::Detect) {
            result.error = NoDataLine(name_);
            return;
        }
        // These two come first and also go with an error: they often are its reason.
        if (marked_) {
            result.warnings.push_back(std::string(name_) +
                                      ": the file starts with a UTF-8 byte-order mark; it is skipped");
        }
        if (const PieceReader::Lines& cr = pieces_.loneCR; cr.count > 0) {
            result.warnings.push_back(
                At(name_, cr.first) +
                "a carriage return (CR) without a line feed: CR alone does not end a line, so the "
                "text after it is read as part of the same line" +
                (cr.count > 1 ? "; " + std::to_string(cr.count - 1) + " more lines hold one" : std::string()) +
                ". If the file's lines end in CR, convert it to LF line ends (for example: "
                "tr '\\r' '\\n' < OLD > NEW)");
        }
        if (!failed_ && headerLine_ < header_lines()) {
            failed_ = true;
            if (headerLine_ == 0) {
                error_ = NoDataLine(name_);
            } else {
                error_ = At(name_, pieces_.LastLine()) + "the file ends inside the header, after " +
                         std::to_string(headerLine_) + " of its " + std::to_string(header_lines()) + " lines";
            }
        }
        if (failed_) {
            result.error = error_;
            return;
        }
        std::string dropped;
        if (got_ > 0 && content_) {
            // Padding the record from the last line read would invent data: drop it.
            dropped = At(name_, firstLine_) + "record " + std::to_string(Count(next_) + 1) +
                      " ends early: the file ends after " + std::to_string(got_) + " of its " +
                      std::to_string(shape_.record.size()) + " lines; the record is dropped";
        }
        diagnostics_.Finish(trailing_ ? splitBefore_ : pieces_.split, trailing_ ? cutBefore_ : pieces_.cut,
                            result.warnings);
        // The dropped last record's warning comes after what may explain it.
        FinishLoad(next_, times_, name_, std::move(dropped), result.testcase, result);
    }

    void ExpectBytes(std::uint64_t size) override { expected_ = size; }

    bool Failed() const override { return failed_ || detectFailed_; }
    InputFormat Format() const override { return format_; }
    const Testcase& Run() const override { return next_; }

private:
    int header_lines() const { return static_cast<int>(shape_.header.size()); }

    bool Refuse() {
        if (refusal_.empty()) return false;
        detectFailed_ = true;
        error_ = refusal_;
        return true;
    }

    void SetShape() {
        shape_ = format_ == InputFormat::Layout1 ? Shape{kHeader1, kRecord1} : Shape{kHeader2, kRecord2};
    }

    void Line(const DataLine& dl) {
        if (failed_ || detectFailed_) return;
        if (format_ == InputFormat::Detect) {
            const LayoutResult d = DetectFromLine(dl, name_);
            if (d.layout == 0) {
                detectFailed_ = true;
                undecided_ = d.undecided;
                error_ = d.error;
                return;
            }
            format_ = d.layout == 1 ? InputFormat::Layout1 : InputFormat::Layout2;
            SetShape();
            if (Refuse()) return;
        }
        if (headerLine_ < header_lines()) {
            ScanLine(dl, header_ + headerField_, shape_.header[headerLine_], diagnostics_, false);
            headerField_ += shape_.header[headerLine_];
            if (++headerLine_ == header_lines()) {
                headerBytes_ = pieces_.Bytes();
                for (int i = 0; i < HeaderFieldCount; ++i)
                    if (given_.values[i]) *header_[i] = *given_.values[i];
            }
            return;
        }
        const bool blank = IsBlank(dl);
        if (!blank) {
            // The records of blank lines before this line are records after all: they repeat
            // the values this line has not yet changed.
            for (const std::int64_t line : waiting_)
                if (!Append(line)) return;
            waiting_.clear();
            trailing_ = false;
        }
        if (got_ == 0) {
            firstLine_ = dl.line;
            field_ = 0;
            content_ = false;
            if (blank && !trailing_) {
                // Maybe the first of the blank lines that end the file: a whole-file read
                // stops there, so long lines after it go untold.
                trailing_ = true;
                splitBefore_ = pieces_.split;
                cutBefore_ = pieces_.cut;
            }
        }
        content_ = content_ || !blank;
        ScanLine(dl, fields_ + field_, shape_.record[got_], diagnostics_, true);
        field_ += shape_.record[got_];
        if (++got_ < static_cast<int>(shape_.record.size())) return;
        got_ = 0;
        if (content_) Append(firstLine_);
        else waiting_.push_back(firstLine_);
    }

    // Storage for as many records as the rest of the input holds if they are as long as the
    // first; pages that stay unused cost no memory.
    void Reserve() {
        const std::uint64_t read = pieces_.Bytes() - headerBytes_;
        if (expected_ == 0 || read == 0 || expected_ <= pieces_.Bytes()) return;
        const std::uint64_t records = (expected_ - headerBytes_) / read;
        const std::uint64_t most = std::numeric_limits<std::int32_t>::max();
        ReserveRecords(next_, static_cast<std::size_t>(std::min(most, records + records / 16 + 16)));
    }

    bool Append(std::int64_t line) {
        if (Count(next_) >= std::numeric_limits<std::int32_t>::max()) {
            failed_ = true;
            error_ = At(name_, line) + "too many records";
            return false;
        }
        if (next_.t.empty()) Reserve();
        AppendRecord(next_, values_);
        next_.kmax = static_cast<std::int32_t>(next_.t.size());
        next_.tmax = values_[0];
        times_.Record(Count(next_), line, values_[0]);
        Appended(next_);
        return true;
    }

    std::string_view name_;
    InputFormat format_;
    HeaderValues given_;
    Shape shape_;
    Diagnostics diagnostics_;
    TimeCheck times_;
    Testcase next_;
    double* header_[HeaderFieldCount];
    int headerLine_ = 0, headerField_ = 0;

    // The values persist from one record to the next, so a line that supplies nothing
    // repeats the previous record's fields.
    double values_[RecordFieldCount] = {};
    double* fields_[RecordFieldCount];
    int got_ = 0, field_ = 0;       // lines of the open record, its next field
    std::int64_t firstLine_ = 0;    // of the open record
    bool content_ = false;          // the open record has a line that is not blank
    std::vector<std::int64_t> waiting_;  // first lines of complete records of blank lines only
    bool trailing_ = false;  // no line with content since the start of a record of blank lines
    PieceReader::Lines splitBefore_, cutBefore_;  // the long lines told up to that start

    std::string start_;  // the first bytes, until they tell whether a mark starts the text
    bool markKnown_ = false, marked_ = false;
    std::uint64_t expected_ = 0;     // the input's size, when known
    std::uint64_t headerBytes_ = 0;  // of the pieces up to the header's end
    // An error before the file's text is read goes without the warnings about that text.
    bool failed_ = false, detectFailed_ = false, undecided_ = false;
    std::string error_, refusal_;
    PieceReader pieces_;  // last: its sink uses the members above
};

}  // namespace

void PieceReader::Put(char c) {
    piece_.text[length_++] = c;
    carriageReturn_ = carriageReturn_ || c == '\r';
    if (c == '\n') EndPiece(true);
    else if (length_ == 255) EndPiece(false);
}

void PieceReader::Feed(std::string_view s) {
    if (s.empty()) return;
    std::size_t i = 0;
    if (heldCR_) {
        heldCR_ = false;
        if (s[0] == '\n') {
            i = 1;
            Put('\n');
        } else {
            Put('\r');
        }
    }
    const char* const data = s.data();
    const std::size_t size = s.size();
    // Most chunks hold no CR at all: then no piece of them needs looking through for one.
    const bool carriageReturns = std::memchr(data + i, '\r', size - i) != nullptr;
    while (i < size) {
        if (length_ == 0) {
            // A whole piece within the chunk and without CR: copied at once.
            const std::size_t avail = std::min<std::size_t>(255, size - i);
            const char* p = data + i;
            const void* nl = std::memchr(p, '\n', avail);
            const std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : avail;
            if ((nl != nullptr || avail == 255) && (!carriageReturns || std::memchr(p, '\r', len) == nullptr)) {
                std::memcpy(piece_.text, p, len);
                length_ = static_cast<int>(len);
                i += len;
                EndPiece(nl != nullptr);
                continue;
            }
        }
        char c = data[i++];
        if (c == '\r') {
            if (i == size) {
                heldCR_ = true;
                break;
            }
            if (data[i] == '\n') {
                c = '\n';
                ++i;
            }
        }
        Put(c);
    }
    last_ = s.back();
    fed_ = true;
}

void PieceReader::Finish() {
    if (heldCR_) {
        heldCR_ = false;
        Put('\r');
    }
    if (length_ > 0) EndPiece(false);
}

void PieceReader::WatchCarriageReturns() {
    // A CR not followed by LF, and then text other than blanks on its line; CR LF pairs
    // come here as LF. State carries over from one piece of a line to the next.
    for (int i = 0; i < piece_.length; ++i) {
        const char c = piece_.text[i];
        if (c == '\r') {
            crOpen_ = true;
        } else if (c == '\n') {
            crOpen_ = false;
        } else if (crOpen_ && c != ' ' && c != '\t') {
            crOpen_ = false;
            Count(loneCR, piece_.line);
        }
    }
}

void PieceReader::EndPiece(bool ended) {
    piece_.text[length_] = '\0';
    piece_.length = length_;
    bytes_ += static_cast<std::uint64_t>(length_);
    piece_.line = breaks_ + 1;
    piece_.column = column_;
    if (ended) ++breaks_;
    // Otherwise the rest of the line comes as a piece of its own.
    column_ = ended ? 1 : column_ + length_;
    length_ = 0;
    if (crOpen_ || carriageReturn_) WatchCarriageReturns();
    carriageReturn_ = false;

    const bool comment = piece_.text[0] == '%' || piece_.text[1] == '%';
    if (piece_.column > 1) {
        // The rest of a long line: it shifts the later fields only when read as data,
        // and the data line it ends loses it when it reads as a comment.
        if (!comment) Count(split, piece_.line);
        else if (lastDataLine_ == piece_.line) Count(cut, piece_.line);
    }
    if (comment) return;
    lastDataLine_ = piece_.line;
    data_(piece_);
}

bool IsBlank(const DataLine& dl) {
    for (int i = 0; i < dl.length; ++i) {
        if (!IsSpace(dl.text[i])) return false;
    }
    return true;
}

namespace {

// ScanNumber's rules, digit by digit: what the fast path hands over when a number is out of
// range, where the digits tell infinity from 0.
bool ScanOutOfRange(const char*& p, const char* end, double& v) {
    const auto at = [end](const char* q) { return q < end ? *q : '\0'; };
    const char* s = p;
    while (IsSpace(at(s))) ++s;
    bool negative = false;
    if (at(s) == '+' || at(s) == '-') negative = *s++ == '-';

    // Decimal exponent of the first non-zero digit, to tell overflow from underflow.
    constexpr std::int64_t Cap = std::int64_t{1} << 50;
    std::int64_t lead = 0;
    bool nonzero = false;
    for (; IsDigit(at(s)); ++s) {
        if (nonzero) lead += lead < Cap ? 1 : 0;
        else if (*s != '0') nonzero = true;
    }
    if (at(s) == '.') {
        ++s;
        for (; IsDigit(at(s)); ++s) {
            if (nonzero) continue;
            lead -= lead > -Cap ? 1 : 0;
            if (*s != '0') nonzero = true;
        }
    }
    std::int64_t exponent = 0;
    if (at(s) == 'e' || at(s) == 'E') {
        const char* e = s + 1;
        bool negativeExponent = false;
        if (at(e) == '+' || at(e) == '-') negativeExponent = *e++ == '-';
        if (IsDigit(at(e))) {
            for (; IsDigit(at(e)); ++e) {
                if (exponent < Cap) exponent = exponent * 10 + (*e - '0');
            }
            if (negativeExponent) exponent = -exponent;
            s = e;
        }
    }
    const double magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    v = negative ? -magnitude : magnitude;
    p = s;
    return true;
}

}  // namespace

bool ScanNumber(const char*& p, const char* end, double& v) {
    const char* s = p;
    while (s < end && IsSpace(*s)) ++s;
    if (s == end) return false;
    const bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    // A digit, or a point and a digit: from_chars would also read "inf", "nan" and a
    // second sign. Past that its grammar is this one (correctly rounded, as strtod).
    if (s == end || !(IsDigit(*s) || (*s == '.' && s + 1 < end && IsDigit(s[1])))) return false;
    double magnitude = 0;
    const auto r = std::from_chars(s, end, magnitude, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return ScanOutOfRange(p, end, v);
    if (r.ec != std::errc()) return false;  // cannot happen after the checks above
    v = negative ? -magnitude : magnitude;
    p = r.ptr;
    return true;
}

bool ScanNumber(const char*& p, double& v) { return ScanNumber(p, p + std::strlen(p), v); }

int ScanNumbers(const char* s, double* const* fields, int count) {
    int n = 0;
    double v;
    while (n < count && ScanNumber(s, v)) *fields[n++] = v;
    return n;
}

std::unique_ptr<RunReader::Reader> MakeTextReader(std::string_view name, InputFormat format,
                                                  const HeaderValues& given, const HeaderValues& fallback) {
    return std::make_unique<TextReader>(name, format, given, fallback);
}

namespace {

// The header of tc, for the fields a file does not supply.
HeaderValues HeaderOf(const Testcase& tc) {
    HeaderValues h;
    for (int i = 0; i < HeaderFieldCount; ++i) h.values[i] = tc.*HeaderFields[i].member;
    return h;
}

LoadResult Into(Testcase& tc, RunLoad&& r) {
    if (r.ok) tc = std::move(r.testcase);
    return static_cast<LoadResult&&>(r);
}

}  // namespace

LoadResult LoadTestcaseText(Testcase& tc, std::string_view text, int layout,
                            std::string_view name, const HeaderValues& given) {
    LoadResult result;
    if (layout != 1 && layout != 2) {
        result.error = std::string(name) + ": layout " + std::to_string(layout) +
                       " does not exist (1 or 2)";
        return result;
    }
    try {
        RunLoad r;
        const auto reader = MakeTextReader(name, layout == 1 ? InputFormat::Layout1 : InputFormat::Layout2,
                                           given, HeaderOf(tc));
        reader->Feed(text);
        reader->Finish(r);
        return Into(tc, std::move(r));
    } catch (const std::exception& e) {
        // Only allocation can fail here; tc has not been touched.
        result.error = std::string(name) + ": " + e.what();
        return result;
    }
}

std::string NonFiniteHeaderValue(const HeaderValues& given, std::string_view name) {
    for (int i = 0; i < HeaderFieldCount; ++i) {
        if (!given.values[i] || std::isfinite(*given.values[i])) continue;
        return std::string(name) + ": " + HeaderFields[i].name + " = " + ShortestText(*given.values[i]) +
               ": a header value must be a finite number";
    }
    return {};
}

LoadResult LoadTestcaseFile(Testcase& tc, const std::string& path, int layout,
                            const HeaderValues& given) {
    if (layout != 1 && layout != 2) {
        LoadResult result;
        result.error = InputName(path) + ": layout " + std::to_string(layout) + " does not exist (1 or 2)";
        return result;
    }
    ReadRequest request;
    request.format = layout == 1 ? InputFormat::Layout1 : InputFormat::Layout2;
    request.given = given;
    request.fallback = HeaderOf(tc);
    // The window reads on its event loop: an input that has nothing ready fails at once.
    request.waiting = Waiting::Never;
    try {
        return Into(tc, LoadRunFile(path, request));
    } catch (const std::exception& e) {
        LoadResult result;
        result.error = InputName(path) + ": cannot read: " + e.what();
        return result;
    }
}

LoadResult LoadTestcase1(Testcase& tc) { return LoadTestcaseFile(tc, Testcase1File, 1); }

LoadResult LoadTestcase2(Testcase& tc) { return LoadTestcaseFile(tc, Testcase2File, 2); }

LayoutResult DetectLayoutText(std::string_view text, std::string_view name) {
    if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    std::optional<LayoutResult> result;
    PieceReader pieces([&](const DataLine& dl) {
        if (!result) result = DetectFromLine(dl, name);
    });
    pieces.Feed(text);
    pieces.Finish();
    if (result) return *result;
    LayoutResult none;
    none.error = NoDataLine(name);
    return none;
}

LayoutResult DetectLayoutFile(const std::string& path) {
    LayoutResult result;
    std::string bytes;
    const ReadResult read = ReadWholeFile(path, DefaultMaxInputSize, bytes);
    if (!read.ok) {
        result.error = read.error;
        return result;
    }
    return DetectLayoutText(bytes, path);
}
