#include "testcase/Load.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include "files/ReadFile.h"
#include "testcase/Checks.h"
#include "testcase/Fields.h"

namespace {

// The white space of the C locale, which is what "%lf" skips there: a file reads the same
// whatever locale the program runs in.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Count(LineSource::Lines& lines, std::int64_t line) {
    if (lines.last == line) return;
    if (lines.count++ == 0) lines.first = line;
    lines.last = line;
}

// One piece of a line: at most 255 bytes, up to and including the line break.
bool ReadPiece(LineSource& in, DataLine& out) {
    if (in.pos >= in.text.size()) return false;
    const std::int64_t line = in.breaks + 1;
    int n = 0;
    bool ended = false;
    while (n < 255 && in.pos < in.text.size()) {
        char c = in.text[in.pos++];
        if (c == '\r' && in.pos < in.text.size() && in.text[in.pos] == '\n') c = in.text[in.pos++];
        out.text[n++] = c;
        if (c == '\n') {
            ++in.breaks;
            ended = true;
            break;
        }
    }
    out.text[n] = '\0';
    out.length = n;
    out.line = line;
    out.column = in.column;
    // Otherwise the rest of the line comes as a piece of its own.
    in.column = ended || in.pos >= in.text.size() ? 1 : in.column + n;
    return true;
}

std::string At(std::string_view name, std::int64_t line) {
    std::string s(name);
    s += ": line ";
    s += std::to_string(line);
    s += ": ";
    return s;
}

// The number of the file's last line, for messages about a file that ends too soon.
std::int64_t LastLine(const LineSource& in) {
    const bool unterminated = !in.text.empty() && in.text.back() != '\n';
    return in.breaks + (unterminated ? 1 : 0);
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

    void Finish(const LineSource& in, std::vector<std::string>& out) const {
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
        if (in.split.count > 0) {
            out.push_back(Place(in.split.first, 0) +
                          "longer than 254 characters: the rest of it is read as the next line, "
                          "which shifts every later field" +
                          More(in.split.count - 1, "line is that long", "lines are that long"));
        }
        if (in.cut.count > 0) {
            out.push_back(Place(in.cut.first, 0) +
                          "longer than 254 characters: the rest of it starts with '%' as its first "
                          "or second character and is skipped as a comment, with any numbers in it" +
                          More(in.cut.count - 1, "line is cut so", "lines are cut so"));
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

// A CR that is not part of a CR LF pair but has text after it on its line: CR alone does
// not end a line here, so the lines of a file that ends its lines with CR run together.
// Returns the line of the first one and how many lines hold one.
std::pair<std::int64_t, std::int64_t> LoneCarriageReturns(std::string_view text) {
    std::int64_t line = 1, first = 0, count = 0, lastCounted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c != '\r' || (i + 1 < text.size() && text[i + 1] == '\n')) continue;
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
        if (j >= text.size() || text[j] == '\n' || lastCounted == line) continue;
        if (count++ == 0) first = line;
        lastCounted = line;
    }
    return {first, count};
}

// Index (from 1) of the last data line from `in` on that is not blank; 0 if there is none.
std::int64_t LastNonBlankIndex(LineSource in) {
    DataLine dl;
    std::int64_t index = 0, last = 0;
    while (ReadDataLine(in, dl)) {
        ++index;
        if (!IsBlank(dl)) last = index;
    }
    return last;
}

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
// it stopped.
void ScanLine(const DataLine& dl, double* const* fields, int count, Diagnostics& d) {
    const char* p = dl.text;
    int n = 0;
    double v;
    while (n < count && ScanNumber(p, v)) *fields[n++] = v;
    d.Scanned(dl, p, n, count);
}

LoadResult Load(Testcase& tc, std::string_view text, const Shape& shape, std::string_view name,
                const HeaderValues& given) {
    LoadResult result;
    Diagnostics diagnostics(name);
    TimeCheck times;
    // The mark says "UTF-8", not data; read as data it would hide the first line's numbers.
    const bool marked = text.starts_with(ByteOrderMark);
    if (marked) text.remove_prefix(ByteOrderMark.size());
    // These two come first and also go with an error: they often are its reason.
    if (marked) {
        result.warnings.push_back(std::string(name) +
                                  ": the file starts with a UTF-8 byte-order mark; it is skipped");
    }
    if (const auto [line, count] = LoneCarriageReturns(text); count > 0) {
        result.warnings.push_back(
            At(name, line) +
            "a carriage return (CR) without a line feed: CR alone does not end a line, so the "
            "text after it is read as part of the same line" +
            (count > 1 ? "; " + std::to_string(count - 1) + " more lines hold one" : std::string()) +
            ". If the file's lines end in CR, convert it to LF line ends (for example: "
            "tr '\\r' '\\n' < OLD > NEW)");
    }

    // Header fields that the file does not supply keep the previous load's values.
    Testcase next;
    double* header[HeaderFieldCount];
    for (int i = 0; i < HeaderFieldCount; ++i) {
        next.*HeaderFields[i].member = tc.*HeaderFields[i].member;
        header[i] = &(next.*HeaderFields[i].member);
    }

    LineSource in{text};
    DataLine dl;
    int field = 0;
    for (std::size_t i = 0; i < shape.header.size(); ++i) {
        if (!ReadDataLine(in, dl)) {
            if (i == 0) {
                result.error = NoDataLine(name);
            } else {
                result.error = At(name, LastLine(in)) + "the file ends inside the header, after " +
                               std::to_string(i) + " of its " +
                               std::to_string(shape.header.size()) + " lines";
            }
            return result;
        }
        ScanLine(dl, header + field, shape.header[i], diagnostics);
        field += shape.header[i];
    }
    for (int i = 0; i < HeaderFieldCount; ++i)
        if (given.values[i]) *header[i] = *given.values[i];

    // Blank lines after the last one with content are what editors leave at the end of a
    // file; read as a record they would repeat the previous one.
    const std::int64_t lastContent = LastNonBlankIndex(in);
    std::int64_t index = 0;

    // The values persist from one record to the next, so a line that supplies nothing
    // repeats the previous record's fields.
    double values[RecordFieldCount] = {};
    double* fields[RecordFieldCount];
    for (int i = 0; i < RecordFieldCount; ++i) fields[i] = &values[i];
    const int recordLines = static_cast<int>(shape.record.size());
    std::string dropped;

    while (ReadDataLine(in, dl)) {
        if (++index > lastContent) break;
        const std::int64_t firstLine = dl.line;
        field = 0;
        int got = 0;
        for (;;) {
            ScanLine(dl, fields + field, shape.record[got], diagnostics);
            field += shape.record[got];
            if (++got == recordLines || !ReadDataLine(in, dl)) break;
            ++index;
        }
        if (got < recordLines) {
            // Padding the record from the last line read would invent data: drop it (the
            // load ends here, so the half-scanned values go unused).
            dropped = At(name, firstLine) + "record " + std::to_string(next.t.size() + 1) +
                      " ends early: the file ends after " + std::to_string(got) + " of its " +
                      std::to_string(recordLines) + " lines; the record is dropped";
            break;
        }
        if (next.t.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            result.error = At(name, firstLine) + "too many records";
            return result;
        }
        AppendRecord(next, values);
        times.Record(static_cast<std::int64_t>(next.t.size()), firstLine, values[0]);
    }

    diagnostics.Finish(in, result.warnings);
    // The dropped last record's warning comes after what may explain it.
    FinishLoad(next, times, name, std::move(dropped), tc, result);
    return result;
}

}  // namespace

bool ReadDataLine(LineSource& in, DataLine& out) {
    while (ReadPiece(in, out)) {
        const bool comment = out.text[0] == '%' || out.text[1] == '%';
        if (out.column > 1) {
            // The rest of a long line: it shifts the later fields only when read as data,
            // and the data line it ends loses it when it reads as a comment.
            if (!comment) Count(in.split, out.line);
            else if (in.lastDataLine == out.line) Count(in.cut, out.line);
        }
        if (!comment) {
            in.lastDataLine = out.line;
            return true;
        }
    }
    return false;
}

bool IsBlank(const DataLine& dl) {
    for (int i = 0; i < dl.length; ++i) {
        if (!IsSpace(dl.text[i])) return false;
    }
    return true;
}

bool ScanNumber(const char*& p, double& v) {
    const char* s = p;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const char* const mantissa = s;

    // Decimal exponent of the first non-zero digit, to tell overflow from underflow.
    constexpr std::int64_t Cap = std::int64_t{1} << 50;
    std::int64_t lead = 0;
    bool nonzero = false;
    int digits = 0;
    for (; IsDigit(*s); ++s, ++digits) {
        if (nonzero) lead += lead < Cap ? 1 : 0;
        else if (*s != '0') nonzero = true;
    }
    if (*s == '.') {
        ++s;
        for (; IsDigit(*s); ++s, ++digits) {
            if (nonzero) continue;
            lead -= lead > -Cap ? 1 : 0;
            if (*s != '0') nonzero = true;
        }
    }
    if (digits == 0) return false;

    std::int64_t exponent = 0;
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') negativeExponent = *e++ == '-';
        if (IsDigit(*e)) {
            for (; IsDigit(*e); ++e) {
                if (exponent < Cap) exponent = exponent * 10 + (*e - '0');
            }
            if (negativeExponent) exponent = -exponent;
            s = e;
        }
        // Otherwise the 'e' is not part of the number, which ends before it.
    }

    double magnitude = 0;
    const auto r = std::from_chars(mantissa, s, magnitude, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s) {
        return false;  // cannot happen for text of the grammar above
    }
    v = negative ? -magnitude : magnitude;
    p = s;
    return true;
}

int ScanNumbers(const char* s, double* const* fields, int count) {
    int n = 0;
    double v;
    while (n < count && ScanNumber(s, v)) *fields[n++] = v;
    return n;
}

LoadResult LoadTestcaseText(Testcase& tc, std::string_view text, int layout,
                            std::string_view name, const HeaderValues& given) {
    LoadResult result;
    if (layout != 1 && layout != 2) {
        result.error = std::string(name) + ": layout " + std::to_string(layout) +
                       " does not exist (1 or 2)";
        return result;
    }
    if (std::string infinite = NonFiniteHeaderValue(given, name); !infinite.empty()) {
        result.error = std::move(infinite);
        return result;
    }
    const Shape shape = layout == 1 ? Shape{kHeader1, kRecord1} : Shape{kHeader2, kRecord2};
    try {
        return Load(tc, text, shape, name, given);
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

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bytes.clear();
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    try {
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
    } catch (const std::exception& e) {
        error = path + ": cannot read: " + e.what();
        return false;
    }
    // A directory opens and fails only here.
    if (std::ferror(f.get())) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

LoadResult LoadTestcaseFile(Testcase& tc, const std::string& path, int layout,
                            const HeaderValues& given) {
    LoadResult result;
    std::string bytes;
    try {
        const ReadResult read = ReadWholeFile(path, DefaultMaxInputSize, bytes, Waiting::Never);
        if (!read.ok) {
            result.error = read.error;
            return result;
        }
    } catch (const std::exception& e) {
        result.error = InputName(path) + ": cannot read: " + e.what();
        return result;
    }
    return LoadTestcaseText(tc, bytes, layout, InputName(path), given);
}

LoadResult LoadTestcase1(Testcase& tc) { return LoadTestcaseFile(tc, Testcase1File, 1); }

LoadResult LoadTestcase2(Testcase& tc) { return LoadTestcaseFile(tc, Testcase2File, 2); }

LayoutResult DetectLayoutText(std::string_view text, std::string_view name) {
    LayoutResult result;
    if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    LineSource in{text};
    DataLine dl;
    if (!ReadDataLine(in, dl)) {
        result.error = NoDataLine(name);
        return result;
    }
    const char* p = dl.text;
    double v;
    int n = 0;
    while (ScanNumber(p, v)) ++n;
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

LayoutResult DetectLayoutFile(const std::string& path) {
    LayoutResult result;
    std::string bytes;
    if (!ReadFileBytes(path, bytes, result.error)) return result;
    return DetectLayoutText(bytes, path);
}
