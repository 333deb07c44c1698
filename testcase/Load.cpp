#include "testcase/Load.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

#include "testcase/Fields.h"

namespace {

// The white space of the C locale, which is what "%lf" skips in the files' home setting.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One piece of a line: at most 255 bytes, up to and including the line break.
bool ReadPiece(LineSource& in, DataLine& out) {
    if (in.pos >= in.text.size()) return false;
    const std::int64_t line = in.breaks + 1;
    int n = 0;
    while (n < 255 && in.pos < in.text.size()) {
        char c = in.text[in.pos++];
        if (c == '\r' && in.pos < in.text.size() && in.text[in.pos] == '\n') c = in.text[in.pos++];
        out.text[n++] = c;
        if (c == '\n') {
            ++in.breaks;
            break;
        }
    }
    out.text[n] = '\0';
    out.length = n;
    out.line = line;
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

LoadResult Load(Testcase& tc, std::string_view text, const Shape& shape, std::string_view name) {
    LoadResult result;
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
        ScanNumbers(dl.text, header + field, shape.header[i]);
        field += shape.header[i];
    }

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

    while (ReadDataLine(in, dl)) {
        if (++index > lastContent) break;
        const std::int64_t firstLine = dl.line;
        field = 0;
        int got = 0;
        for (;;) {
            ScanNumbers(dl.text, fields + field, shape.record[got]);
            field += shape.record[got];
            if (++got == recordLines || !ReadDataLine(in, dl)) break;
            ++index;
        }
        if (got < recordLines) {
            // Padding the record from the last line read would invent data: drop it (the
            // load ends here, so the half-scanned values go unused).
            result.warnings.push_back(At(name, firstLine) + "record " +
                                      std::to_string(next.t.size() + 1) +
                                      " ends early: the file ends after " + std::to_string(got) +
                                      " of its " + std::to_string(recordLines) +
                                      " lines; the record is dropped");
            break;
        }
        if (next.t.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            result.error = At(name, firstLine) + "too many records";
            return result;
        }
        AppendRecord(next, values);
    }

    next.kmax = static_cast<std::int32_t>(next.t.size());
    next.tmax = next.t.empty() ? 0 : next.t.back();
    tc = std::move(next);
    result.ok = true;
    return result;
}

}  // namespace

bool ReadDataLine(LineSource& in, DataLine& out) {
    while (ReadPiece(in, out)) {
        if (out.text[0] != '%' && out.text[1] != '%') return true;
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
                            std::string_view name) {
    LoadResult result;
    if (layout != 1 && layout != 2) {
        result.error = std::string(name) + ": layout " + std::to_string(layout) +
                       " does not exist (1 or 2)";
        return result;
    }
    const Shape shape = layout == 1 ? Shape{kHeader1, kRecord1} : Shape{kHeader2, kRecord2};
    try {
        return Load(tc, text, shape, name);
    } catch (const std::exception& e) {
        // Only allocation can fail here; tc has not been touched.
        result.error = std::string(name) + ": " + e.what();
        return result;
    }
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

LoadResult LoadTestcaseFile(Testcase& tc, const std::string& path, int layout) {
    LoadResult result;
    std::string bytes;
    if (!ReadFileBytes(path, bytes, result.error)) return result;
    return LoadTestcaseText(tc, bytes, layout, path);
}

LoadResult LoadTestcase1(Testcase& tc) { return LoadTestcaseFile(tc, Testcase1File, 1); }

LoadResult LoadTestcase2(Testcase& tc) { return LoadTestcaseFile(tc, Testcase2File, 2); }

LayoutResult DetectLayoutText(std::string_view text, std::string_view name) {
    LayoutResult result;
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
    if (n >= 10) {
        result.layout = 1;
    } else if (n == 1) {
        result.layout = 2;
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
