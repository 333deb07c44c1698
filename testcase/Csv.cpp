#include "testcase/Csv.h"

#include <csv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "testcase/Checks.h"
#include "testcase/Fields.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsRequired(const RecordField& f) { return f.use == FieldUse::Measured || f.use == FieldUse::Shown; }

std::string At(std::string_view name, std::int64_t line) {
    return std::string(name) + ": line " + std::to_string(line) + ": ";
}

// At most 20 characters of a cell, for a message.
std::string Quote(std::string_view s) {
    std::string q;
    for (char c : s.substr(0, 20)) q += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "'" + q + "'";
}

// The lines of a text: LF, CR LF and CR each end one. Numbers from 1.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line, std::int64_t& number) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = pos_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        line = text_.substr(pos_, end - pos_);
        number = ++number_;
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_++] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::int64_t number_ = 0;
};

bool IsSkipped(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    return i == line.size() || line[i] == '#';
}

// The cells of one line, split by libcsv (quotes, blanks around unquoted cells). Each cell
// goes to a callback with its column (from 0) as it is found, so that a line holds no more
// than the cells its reader keeps, however many it has.
class CellSplitter {
public:
    CellSplitter() { ok_ = csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) == 0; }
    ~CellSplitter() {
        if (ok_) csv_free(&parser_);
    }
    CellSplitter(const CellSplitter&) = delete;
    CellSplitter& operator=(const CellSplitter&) = delete;

    // Calls cell(column, text) for each cell; `count` becomes how many the line has.
    // Returns "" or what is wrong with the line.
    template <class F>
    std::string Split(std::string_view line, F& cell, std::size_t& count) {
        if (!ok_) throw std::bad_alloc();
        Sink<F> sink{&cell, 0};
        const std::size_t n = csv_parse(&parser_, line.data(), line.size(), OnCell<F>, OnRow, &sink);
        // With CSV_STRICT_FINI the end fails only on a quoted cell still open.
        const bool open = n == line.size() && csv_fini(&parser_, OnCell<F>, OnRow, &sink) != 0;
        count = sink.count;
        const int err = csv_error(&parser_);
        if (err == CSV_ENOMEM || err == CSV_ETOOBIG) throw std::bad_alloc();
        if (open) {
            csv_fini(&parser_, Ignore, nullptr, nullptr);
            return "a quoted cell runs on past the end of the line: a cell spanning lines is "
                   "not supported (or its closing quote is missing)";
        }
        if (n != line.size() || err != CSV_SUCCESS) {
            // The parser must start the next line afresh.
            csv_fini(&parser_, Ignore, nullptr, nullptr);
            return std::string("the quotes do not pair up (") + csv_strerror(err) + ")";
        }
        return {};
    }

private:
    template <class F>
    struct Sink {
        F* cell;
        std::size_t count;
    };
    template <class F>
    static void OnCell(void* s, std::size_t len, void* data) {
        auto* sink = static_cast<Sink<F>*>(data);
        const char* text = s != nullptr ? static_cast<const char*>(s) : "";
        (*sink->cell)(sink->count++, std::string_view(text, len));
    }
    static void OnRow(int, void*) {}
    static void Ignore(void*, std::size_t, void*) {}

    csv_parser parser_{};
    bool ok_ = false;
};

// At most this many unread columns are named in the warning about them.
constexpr std::size_t NamedExtraColumns = 10;

// A cell's number, or false when the cell is not exactly one number.
bool CellNumber(const std::string& cell, double& v) {
    const char* p = cell.c_str();
    if (!ScanNumber(p, v)) return false;
    while (IsBlank(*p)) ++p;
    return p == cell.c_str() + cell.size();
}

LoadResult Load(Testcase& tc, std::string_view text, std::string_view name, const HeaderValues& given) {
    LoadResult result;
    if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    if (std::string missing = MissingHeaderValue(given, name); !missing.empty()) {
        result.error = std::move(missing);
        return result;
    }
    if (std::string infinite = NonFiniteHeaderValue(given, name); !infinite.empty()) {
        result.error = std::move(infinite);
        return result;
    }
    Testcase next;
    for (int i = 0; i < HeaderFieldCount; ++i) next.*HeaderFields[i].member = *given.values[i];

    Lines lines(text);
    CellSplitter splitter;
    std::string_view line;
    std::int64_t number = 0;
    bool found = false;
    while (lines.Next(line, number)) {
        if (!IsSkipped(line)) {
            found = true;
            break;
        }
    }
    if (!found) {
        result.error = std::string(name) + ": no header row: the file is empty or holds only comments";
        return result;
    }

    // Header row: which cell goes to which field. Only the columns of fields are kept, so a
    // header of millions of cells costs no more than one of twenty.
    int columnOf[RecordFieldCount];
    std::fill(std::begin(columnOf), std::end(columnOf), -1);
    std::string twice;  // the first column that repeats a field
    std::size_t extras = 0;
    std::string extraList;  // the first NamedExtraColumns of them, quoted
    auto header = [&](std::size_t c, std::string_view cell) {
        int f = 0;
        while (f < RecordFieldCount && cell != RecordFields[f].name) ++f;
        if (f == RecordFieldCount) {
            if (extras++ < NamedExtraColumns) extraList += (extraList.empty() ? "" : ", ") + Quote(cell);
            return;
        }
        if (columnOf[f] >= 0) {
            if (twice.empty())
                twice = "column " + std::to_string(c + 1) + ": " + RecordFields[f].name + " is also column " +
                        std::to_string(columnOf[f] + 1);
            return;
        }
        columnOf[f] = static_cast<int>(c);
    };
    std::size_t width = 0;
    if (std::string e = splitter.Split(line, header, width); !e.empty()) {
        result.error = At(name, number) + e;
        return result;
    }
    if (!twice.empty()) {
        result.error = At(name, number) + twice;
        return result;
    }
    for (int f = 0; f < RecordFieldCount; ++f) {
        if (columnOf[f] >= 0 || !IsRequired(RecordFields[f])) continue;
        result.error = At(name, number) + "the header row has no column " + RecordFields[f].name;
        if (width == 1 && line.find(';') != std::string_view::npos)
            result.error += " (columns are separated by ',', not ';')";
        return result;
    }
    int truthColumns = 0;
    for (const RecordField& f : RecordFields) {
        if (f.use == FieldUse::Truth) truthColumns += columnOf[&f - RecordFields] >= 0 ? 1 : 0;
    }
    if (truthColumns == 1) {
        result.error = At(name, number) + "the true wind needs both columns a_true and psi_true, or neither";
        return result;
    }
    next.truth_known = truthColumns == 2;
    if (extras > 0) {
        if (extras > NamedExtraColumns) extraList += " and " + std::to_string(extras - NamedExtraColumns) + " more";
        result.warnings.push_back(At(name, number) + (extras == 1 ? "a column" : "columns") +
                                  " that nothing reads, ignored: " + extraList);
    }

    // The columns of fields in the order they come in a row.
    struct Column {
        std::size_t column;
        int field;
    };
    std::vector<Column> read;
    for (int f = 0; f < RecordFieldCount; ++f)
        if (columnOf[f] >= 0) read.push_back({static_cast<std::size_t>(columnOf[f]), f});
    std::sort(read.begin(), read.end(), [](const Column& x, const Column& y) { return x.column < y.column; });
    std::string texts[RecordFieldCount];  // the cells of `read`, in its order
    std::size_t kept = 0;
    auto cell = [&](std::size_t c, std::string_view text) {
        if (kept < read.size() && read[kept].column == c) texts[kept++].assign(text);
    };

    TimeCheck times;
    while (lines.Next(line, number)) {
        if (IsSkipped(line)) continue;
        kept = 0;
        std::size_t cells = 0;
        if (std::string e = splitter.Split(line, cell, cells); !e.empty()) {
            result.error = At(name, number) + e;
            return result;
        }
        if (cells != width) {
            result.error = At(name, number) + std::to_string(cells) + (cells == 1 ? " cell" : " cells") +
                           ", but the header row has " + std::to_string(width) + " columns";
            return result;
        }
        double values[RecordFieldCount] = {};
        for (std::size_t k = 0; k < read.size(); ++k) {
            const int f = read[k].field;
            if (!CellNumber(texts[k], values[f])) {
                result.error = std::string(name) + ": line " + std::to_string(number) + ", column " +
                               std::to_string(read[k].column + 1) + " (" + RecordFields[f].name + "): " +
                               Quote(texts[k]) + " is not a number";
                return result;
            }
        }
        if (next.t.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            result.error = At(name, number) + "too many records";
            return result;
        }
        AppendRecord(next, values);
        times.Record(static_cast<std::int64_t>(next.t.size()), number, values[0]);
    }
    FinishLoad(next, times, name, "", tc, result);
    return result;
}

}  // namespace

LoadResult LoadCsvText(Testcase& tc, std::string_view text, std::string_view name,
                       const HeaderValues& given) {
    try {
        return Load(tc, text, name, given);
    } catch (const std::exception& e) {
        // Only allocation can fail here; tc has not been touched.
        LoadResult result;
        result.error = std::string(name) + ": " + e.what();
        return result;
    }
}

LoadResult LoadCsvFile(Testcase& tc, const std::string& path, const HeaderValues& given) {
    LoadResult result;
    std::string bytes;
    if (!ReadFileBytes(path, bytes, result.error)) return result;
    return LoadCsvText(tc, bytes, path, given);
}

LoadResult ReadHeaderValuesText(std::string_view text, std::string_view name, HeaderValues& out) {
    LoadResult result;
    HeaderValues read = out;
    bool seen[HeaderFieldCount] = {};
    if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    Lines lines(text);
    std::string_view line;
    std::int64_t number = 0;
    while (lines.Next(line, number)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
        while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
        int i = 0;
        while (i < HeaderFieldCount && key != HeaderFields[i].name) ++i;
        if (i == HeaderFieldCount) continue;
        if (seen[i]) {
            result.error = At(name, number) + HeaderFields[i].name + " is given twice";
            return result;
        }
        seen[i] = true;
        const std::string value(line.substr(eq + 1));
        double v;
        if (!CellNumber(value, v)) {
            result.error = At(name, number) + HeaderFields[i].name + ": " + Quote(value) +
                           " is not a number";
            return result;
        }
        if (!std::isfinite(v)) {
            // Read as infinity it would empty every paving without a word.
            std::string_view shown = value;
            while (!shown.empty() && IsBlank(shown.front())) shown.remove_prefix(1);
            while (!shown.empty() && IsBlank(shown.back())) shown.remove_suffix(1);
            result.error = At(name, number) + HeaderFields[i].name + ": " + Quote(shown) +
                           " is out of range: a header value must be a finite number";
            return result;
        }
        read.values[i] = v;
    }
    out = read;
    result.ok = true;
    return result;
}

LoadResult ReadHeaderValuesFile(const std::string& path, HeaderValues& out) {
    LoadResult result;
    std::string bytes;
    if (!ReadFileBytes(path, bytes, result.error)) return result;
    return ReadHeaderValuesText(bytes, path, out);
}

std::string MissingHeaderValue(const HeaderValues& values, std::string_view name) {
    for (int i = 0; i < HeaderFieldCount; ++i) {
        if (values.values[i]) continue;
        return std::string(name) + ": no value for " + HeaderFields[i].name +
               ": a CSV log holds records only; its ten parameters and seven bounds come from "
               "a parameters file of lines 'p1 = X' ... 'e7 = X'";
    }
    return {};
}

bool IsCsvName(std::string_view path) {
    if (path.size() < 4) return false;
    const std::string_view ext = path.substr(path.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'c' && lower(ext[2]) == 's' && lower(ext[3]) == 'v';
}
