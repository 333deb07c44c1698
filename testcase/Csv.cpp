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
#include <numbers>
#include <utility>
#include <vector>

#include "testcase/Checks.h"
#include "testcase/Fields.h"
#include "testcase/FormatReaders.h"
#include "testcase/LocalPlane.h"
#include "testcase/LogColumns.h"
#include "files/ReadFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsRequired(const RecordField& f) { return f.use == FieldUse::Measured || f.use == FieldUse::Shown; }

std::string At(std::string_view name, std::int64_t line) {
    return std::string(name) + ": line " + std::to_string(line) + ": ";
}

// At most 20 characters of a cell, for a message.
std::string Quote(std::string_view s) {
    std::string q;
    // Control characters become '?' to keep the message on one line. Without the cast, bytes from
    // 0x80 up would compare as negative where char is signed, and UTF-8 letters would be replaced
    // too.
    for (char c : s.substr(0, 20)) q += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return "'" + q + "'";
}

// The lines of a text: LF, CR LF and CR each end one. Numbers from 1.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The line returned is a view into the text, without its line end, so the text must outlive
    // it. A line end at the very end of the text starts no further line: "a\n" gives one line.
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
    // The length is tested first, so a line of blanks alone never indexes past its end.
    return i == line.size() || line[i] == '#';
}

// The cells of one line, split by libcsv (quotes, blanks around unquoted cells). Each cell
// goes to a callback with its column (from 0) as it is found, so that a line holds no more
// than the cells its reader keeps, however many it has.
class CellSplitter {
public:
    // The strict flags turn a misplaced quote, and a quote still open at the end of the line, into
    // errors instead of text. A constructor has no result to return, so failure is kept in ok_ and
    // raised by Split.
    CellSplitter() { ok_ = csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) == 0; }
    ~CellSplitter() {
        if (ok_) csv_free(&parser_);
    }
    // A copy would share the parser's buffer and free it a second time.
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
    // Comparing with the true end rejects trailing text, as in "12x" or "12 13", and also a cell
    // with a zero byte inside, where the scan stops early.
    return p == cell.c_str() + cell.size();
}

// A cell that holds no value: empty, blank, nan, NaN or NA.
bool IsMissing(std::string_view cell) {
    while (!cell.empty() && IsBlank(cell.front())) cell.remove_prefix(1);
    while (!cell.empty() && IsBlank(cell.back())) cell.remove_suffix(1);
    return cell.empty() || cell == "nan" || cell == "NaN" || cell == "NAN" || cell == "NA";
}

// What a log's columns are read into: the twenty fields, then the columns that other
// fields are made from.
enum Slot : int { Heading = RecordFieldCount, Sog, Cog, Lat, Lon, Time, SlotCount };
constexpr const char* SlotOption[SlotCount - RecordFieldCount] = {
    "--heading-column", "--sog", "--cog", "--latlon", "--latlon", "--time-column"};

bool IsEstimated(int f) {
    for (const int e : EstimateFields)
        if (e == f) return true;
    return false;
}

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// A CSV log read as its bytes arrive, a line at a time: the header row maps columns to
// fields, then each row is a record, appended as soon as its line ends.
class CsvReader final : public RunReader::Reader {
public:
    CsvReader(std::string_view name, const HeaderValues& given, const LogColumns& log) : name_(name), log_(log) {
        if (std::string missing = MissingHeaderValue(given, name); !missing.empty()) {
            Fail(std::move(missing));
        } else if (std::string infinite = NonFiniteHeaderValue(given, name); !infinite.empty()) {
            Fail(std::move(infinite));
        } else if (std::string wrong = LogColumnsError(log); !wrong.empty()) {
            Fail(std::string(name) + ": " + wrong);
        } else {
            for (int i = 0; i < HeaderFieldCount; ++i) next_.*HeaderFields[i].member = *given.values[i];
        }
        std::fill(std::begin(columnOf_), std::end(columnOf_), -1);
        std::fill(std::begin(degrees_), std::end(degrees_), false);
        for (const auto& [key, unit] : log.units) {
            if (unit != "deg") continue;
            for (int f = 0; f < RecordFieldCount; ++f)
                if (key == RecordFields[f].name) degrees_[f] = true;
            if (key == "heading") degrees_[Heading] = true;
            if (key == "cog") degrees_[Cog] = true;
        }
        if (!failed_ && log.origin)
            if (std::string e = plane_.SetOrigin(log.origin->first, log.origin->second); !e.empty())
                Fail(std::string(name) + ": --origin: " + e);
    }

    void Feed(std::string_view chunk) override {
        if (failed_ || chunk.empty()) return;
        mark_.Take(chunk, [&](std::string_view start) { Split(start); });
        if (mark_.Known()) Split(chunk);
    }

    void Finish(RunLoad& result) override {
        mark_.Finish([&](std::string_view start) { Split(start); });
        // The last line may lack its break.
        if (!failed_ && open_) Line();
        if (!failed_ && unestimated_ > 0) {
            warnings_.push_back(std::string(name_) + ": " + std::to_string(unestimated_) +
                                (unestimated_ == 1 ? " record lacks" : " records lack") +
                                " a value that the estimate reads (the first: " + firstUnestimated_ +
                                "): " + (unestimated_ == 1 ? "its step gets" : "their steps get") +
                                " no estimate, and a status column says why");
        }
        result.format = InputFormat::Csv;
        result.warnings = std::move(warnings_);
        if (!failed_ && !headerSeen_) Fail(std::string(name_) + ": no header row: the file is empty or holds only comments");
        if (failed_) {
            result.error = std::move(error_);
            return;
        }
        FinishLoad(next_, times_, name_, "", result.testcase, result);
    }

    bool Failed() const override { return failed_; }
    InputFormat Format() const override { return InputFormat::Csv; }
    const Testcase& Run() const override { return next_; }

private:
    void Fail(std::string error) {
        failed_ = true;
        error_ = std::move(error);
    }

    // LF, CR LF and CR each end a line.
    void Split(std::string_view s) {
        std::size_t i = 0;
        if (heldCR_ && !s.empty()) {
            heldCR_ = false;
            if (s[0] == '\n') i = 1;
        }
        while (i < s.size() && !failed_) {
            std::size_t end = i;
            while (end < s.size() && s[end] != '\n' && s[end] != '\r') ++end;
            line_.append(s.substr(i, end - i));
            open_ = true;
            if (end == s.size()) return;
            Line();
            i = end + 1;
            if (s[end] == '\r') {
                if (i == s.size()) heldCR_ = true;
                else if (s[i] == '\n') ++i;
            }
        }
    }

    void Line() {
        ++number_;
        open_ = false;
        if (!IsSkipped(line_)) {
            if (headerSeen_) Row(line_);
            else Header(line_);
        }
        line_.clear();
    }

    // The log's column for each slot; empty for a field made from other columns and for
    // the columns no option names.
    void WantedColumns() {
        for (int f = 0; f < RecordFieldCount; ++f) wanted_[f] = RecordFields[f].name;
        for (const auto& [field, column] : log_.names)
            for (int f = 0; f < RecordFieldCount; ++f)
                if (field == RecordFields[f].name) wanted_[f] = column;
        const auto made = [&](std::initializer_list<int> fields, int slot, const std::string& column) {
            if (column.empty()) return;
            for (const int f : fields) wanted_[f].clear();
            wanted_[slot] = column;
        };
        made({7}, Heading, log_.heading);
        made({9, 10}, Sog, log_.sog);
        made({9, 10}, Cog, log_.cog);
        made({5, 6}, Lat, log_.lat);
        made({5, 6}, Lon, log_.lon);
        made({0}, Time, log_.time);
    }

    // How messages name a slot's column: "theta", or "heading_rad (theta)".
    std::string Named(int slot) const {
        const char* own = slot < RecordFieldCount ? RecordFields[slot].name : SlotOption[slot - RecordFieldCount];
        return wanted_[slot] == own ? wanted_[slot] : wanted_[slot] + " (" + own + ")";
    }

    void Header(std::string_view line) {
        headerSeen_ = true;
        WantedColumns();
        // Which cell goes to which slot. Only the columns of slots are kept, so a header of
        // millions of cells costs no more than one of twenty.
        std::string twice;  // the first column that repeats a slot's
        std::size_t extras = 0;
        std::string extraList;  // the first NamedExtraColumns of them, quoted
        auto header = [&](std::size_t c, std::string_view cell) {
            bool used = false;
            for (int f = 0; f < SlotCount; ++f) {
                if (wanted_[f].empty() || cell != wanted_[f]) continue;
                used = true;
                if (columnOf_[f] >= 0) {
                    if (twice.empty())
                        twice = "column " + std::to_string(c + 1) + ": " + Named(f) + " is also column " +
                                std::to_string(columnOf_[f] + 1);
                    continue;
                }
                columnOf_[f] = static_cast<int>(c);
            }
            if (!used && extras++ < NamedExtraColumns) extraList += (extraList.empty() ? "" : ", ") + Quote(cell);
        };
        if (std::string e = splitter_.Split(line, header, width_); !e.empty()) return Fail(At(name_, number_) + e);
        if (!twice.empty()) return Fail(At(name_, number_) + twice);
        // Only the time and what the estimate reads must be there; the rest is drawn or shown,
        // and unknown (NaN) without its column.
        std::string absent;
        for (int f = 0; f < SlotCount; ++f) {
            if (columnOf_[f] >= 0 || wanted_[f].empty()) continue;
            const bool needed = f >= RecordFieldCount || f == 0 || IsEstimated(f);
            if (!needed) {
                if (IsRequired(RecordFields[f])) absent += (absent.empty() ? "" : ", ") + Named(f);
                continue;
            }
            std::string e = At(name_, number_) + "the header row has no column " + Named(f);
            if (width_ == 1 && line.find(';') != std::string_view::npos) e += " (columns are separated by ',', not ';')";
            return Fail(std::move(e));
        }
        int truthColumns = 0;
        for (const RecordField& f : RecordFields) {
            if (f.use == FieldUse::Truth) truthColumns += columnOf_[&f - RecordFields] >= 0 ? 1 : 0;
        }
        if (truthColumns == 1)
            return Fail(At(name_, number_) + "the true wind needs both columns a_true and psi_true, or neither");
        next_.truth_known = truthColumns == 2;
        if (!absent.empty())
            warnings_.push_back(At(name_, number_) + "no column for " + absent +
                                ", which the estimate does not read: their values are unknown (nan), "
                                "and the panes that draw them stay blank");
        if (extras > 0) {
            if (extras > NamedExtraColumns) extraList += " and " + std::to_string(extras - NamedExtraColumns) + " more";
            warnings_.push_back(At(name_, number_) + (extras == 1 ? "a column" : "columns") +
                                " that nothing reads, ignored: " + extraList);
        }
        // The columns of slots in the order they come in a row.
        for (int f = 0; f < SlotCount; ++f)
            if (columnOf_[f] >= 0) read_.push_back({static_cast<std::size_t>(columnOf_[f]), f});
        std::stable_sort(read_.begin(), read_.end(), [](const Column& x, const Column& y) { return x.column < y.column; });
    }

    std::string CellAt(std::size_t k) const {
        return std::string(name_) + ": line " + std::to_string(number_) + ", column " +
               std::to_string(read_[k].column + 1) + " (" + Named(read_[k].field) + ")";
    }

    void Row(std::string_view line) {
        std::size_t kept = 0;
        auto cell = [&](std::size_t c, std::string_view text) {
            while (kept < read_.size() && read_[kept].column == c) texts_[kept++].assign(text);
        };
        std::size_t cells = 0;
        if (std::string e = splitter_.Split(line, cell, cells); !e.empty()) return BadRow(At(name_, number_) + e);
        if (cells != width_) {
            return BadRow(At(name_, number_) + std::to_string(cells) + (cells == 1 ? " cell" : " cells") +
                          ", but the header row has " + std::to_string(width_) + " columns");
        }
        // What a log leaves out is unknown, but for the two unread values and the truth
        // without its columns, which hold 0 as in a test-case file that does not supply them.
        double values[SlotCount];
        for (int f = 0; f < SlotCount; ++f) {
            const bool zero = f < RecordFieldCount && (RecordFields[f].use == FieldUse::Unread ||
                                                       (RecordFields[f].use == FieldUse::Truth && columnOf_[f] < 0));
            values[f] = zero ? 0 : Nan;
        }
        std::string unestimated;
        for (std::size_t k = 0; k < read_.size(); ++k) {
            const int f = read_[k].field;
            if (f == Time) {
                std::int64_t whole = 0;
                double fraction = 0;
                if (std::string e = ParseIsoTime(texts_[k], whole, fraction); !e.empty())
                    return BadRow(CellAt(k) + ": " + Quote(texts_[k]) + " " + e);
                if (!timeKnown_) timeKnown_ = true, firstWhole_ = whole, firstFraction_ = fraction;
                // Whole seconds count exactly; the fractions' difference is the only rounding.
                values[0] = static_cast<double>(whole - firstWhole_) + (fraction - firstFraction_);
                continue;
            }
            if (IsMissing(texts_[k])) {
                if (f == 0) return BadRow(CellAt(k) + ": a record needs its time");
                continue;
            }
            if (!CellNumber(texts_[k], values[f])) return BadRow(CellAt(k) + ": " + Quote(texts_[k]) + " is not a number");
            if (degrees_[f]) values[f] = values[f] * DegreesToRadians;
        }
        if (!log_.heading.empty()) values[7] = std::numbers::pi / 2 - values[Heading];
        if (!log_.sog.empty()) {
            values[9] = values[Sog] * std::sin(values[Cog]);
            values[10] = values[Sog] * std::cos(values[Cog]);
        }
        if (!log_.lat.empty()) {
            if (!plane_.HasOrigin() && !std::isnan(values[Lat]) && !std::isnan(values[Lon]))
                if (std::string e = plane_.SetOrigin(values[Lat], values[Lon]); !e.empty())
                    return Fail(At(name_, number_) + "the first fix: " + e);
            if (plane_.HasOrigin()) plane_.ToPlane(values[Lat], values[Lon], values[5], values[6]);
        }
        for (const int f : EstimateFields)
            if (std::isnan(values[f])) unestimated += (unestimated.empty() ? "" : ", ") + std::string(RecordFields[f].name);
        if (!unestimated.empty() && unestimated_++ == 0)
            firstUnestimated_ = "line " + std::to_string(number_) + ", " + unestimated;
        if (Count(next_) >= std::numeric_limits<std::int32_t>::max())
            return Fail(At(name_, number_) + "too many records");
        double record[RecordFieldCount];
        std::copy(values, values + RecordFieldCount, record);
        AppendRecord(next_, record);
        next_.kmax = static_cast<std::int32_t>(next_.t.size());
        next_.tmax = values[0];
        times_.Record(Count(next_), number_, values[0]);
        Appended(next_);
    }

    // A row that cannot be read ends a load; a live read goes on past it.
    void BadRow(std::string why) {
        if (live) Bad(why);
        else Fail(std::move(why));
    }

    struct Column {
        std::size_t column;
        int field;
    };

    std::string_view name_;
    LogColumns log_;
    Testcase next_;
    TimeCheck times_;
    std::vector<std::string> warnings_;
    bool failed_ = false;
    std::string error_;
    ByteOrderMarkStart mark_;
    std::string line_;      // the open line
    bool open_ = false;     // bytes of a line not yet ended
    bool heldCR_ = false;   // a CR ended the last chunk: an LF starting the next ends nothing
    std::int64_t number_ = 0;
    bool headerSeen_ = false;
    CellSplitter splitter_;
    std::string wanted_[SlotCount];
    int columnOf_[SlotCount];
    bool degrees_[SlotCount];
    std::size_t width_ = 0;
    std::vector<Column> read_;
    std::string texts_[SlotCount];  // the cells of `read_`, in its order
    LocalPlane plane_;
    bool timeKnown_ = false;
    std::int64_t firstWhole_ = 0;
    double firstFraction_ = 0;
    std::int64_t unestimated_ = 0;  // records lacking a value the estimate reads
    std::string firstUnestimated_;
};

}  // namespace

std::unique_ptr<RunReader::Reader> MakeCsvReader(std::string_view name, const HeaderValues& given,
                                                 const LogColumns& log) {
    return std::make_unique<CsvReader>(name, given, log);
}

LoadResult LoadCsvText(Testcase& tc, std::string_view text, std::string_view name,
                       const HeaderValues& given) {
    LoadResult result;
    try {
        RunLoad r;
        CsvReader reader(name, given, {});
        reader.Feed(text);
        reader.Finish(r);
        if (r.ok) tc = std::move(r.testcase);
        return static_cast<LoadResult&&>(r);
    } catch (const std::exception& e) {
        // Only allocation can fail here; tc has not been touched.
        result.error = std::string(name) + ": " + e.what();
        return result;
    }
}

LoadResult LoadCsvFile(Testcase& tc, const std::string& path, const HeaderValues& given) {
    ReadRequest request;
    request.format = InputFormat::Csv;
    request.given = given;
    RunLoad r = LoadRunFile(path, request);
    if (r.ok) tc = std::move(r.testcase);
    return static_cast<LoadResult&&>(r);
}

LoadResult ReadHeaderValuesText(std::string_view text, std::string_view name, HeaderValues& out) {
    LoadResult result;
    HeaderValues read = out;
    bool seen[HeaderFieldCount] = {};
    if (text.starts_with(ByteOrderMarkStart::Mark)) text.remove_prefix(ByteOrderMarkStart::Mark.size());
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
        // A value may be followed by a comment.
        std::string_view rest = line.substr(eq + 1);
        if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
        const std::string value(rest);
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
    if (const ReadResult read = ReadWholeFile(path, DefaultMaxInputSize, bytes); !read.ok) {
        result.error = read.error;
        return result;
    }
    return ReadHeaderValuesText(bytes, path, out);
}

std::string MissingHeaderValue(const HeaderValues& values, std::string_view name) {
    for (int i = 0; i < HeaderFieldCount; ++i) {
        // Tests whether a value is present, not what it is, so a given 0 counts. The first gap in
        // table order is the one reported.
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
    // Folds ASCII letters by hand, so the answer does not depend on the C locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'c' && lower(ext[2]) == 's' && lower(ext[3]) == 'v';
}
