#include "testcase/Load.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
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
#include "testcase/ScanThreads.h"

namespace {

// The white space of the C locale, which is what "%lf" skips there: a file reads the same
// whatever locale the program runs in.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CountLine(PieceReader::Lines& lines, std::int64_t line) {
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
    void Scanned(const LinePiece& dl, const char* stop, int got, int wanted) {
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
    // `times` such numbers on the line, the first at `at`.
    void Overflowed(const LinePiece& dl, const char* at, const char* after, std::int64_t times = 1) {
        const bool first = overflows_.count == 0;
        overflows_.count += times;
        if (!first) return;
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

bool Blank(const char* text, int length) {
    for (int i = 0; i < length; ++i)
        if (!IsSpace(text[i])) return false;
    return true;
}

// Scans up to `count` numbers from a header line into fields and tells the diagnostics
// where it stopped (the header's values are checked with the header).
void ScanLine(const LinePiece& dl, double* const* fields, int count, Diagnostics& d) {
    const char* p = dl.text;
    const char* const end = dl.text + dl.length;
    int n = 0;
    double v;
    while (n < count && ScanNumber(p, end, v)) *fields[n++] = v;
    d.Scanned(dl, p, n, count);
}

// The most numbers a data line of a record holds, in either layout.
constexpr int RecordWidthMost = std::max(*std::max_element(kRecord1.begin(), kRecord1.end()),
                                         *std::max_element(kRecord2.begin(), kRecord2.end()));

// A data line of a record as it goes to be converted.
struct RecordPiece {
    LinePiece piece;           // its text lasts until its batch is applied
    std::uint64_t bytes = 0;   // of the pieces up to its end
    int count = 0;             // the most numbers to read from it
    bool blank = false;
    std::int32_t before = -1;  // a blank line that opens a record: the long lines told up to it
};

// The numbers of a record's data line, converted apart from the record they go to, with
// where reading stopped at text and the numbers too large for a double, for the diagnostics.
struct PieceScan {
    double v[RecordWidthMost];
    std::int16_t n = 0;
    std::int16_t stop = -1;  // offset of the text that stopped reading before `count`; -1: none
    std::uint16_t infs = 0;  // bit i: number i overflows
    std::int16_t infAt = 0, infEnd = 0;  // where the first that overflows is
};
static_assert(RecordWidthMost <= 16);

void ScanPiece(const RecordPiece& r, PieceScan& s) {
    const char* const text = r.piece.text;
    const char* const end = text + r.piece.length;
    const char* p = text;
    int n = 0;
    unsigned infs = 0;
    double v;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        const char* const at = p;
        if (n >= r.count || !ScanNumber(p, end, v)) break;
        if (std::isinf(v)) {
            if (infs == 0) {
                s.infAt = static_cast<std::int16_t>(at - text);
                s.infEnd = static_cast<std::int16_t>(p - text);
            }
            infs |= 1u << n;
        }
        s.v[n++] = v;
    }
    s.n = static_cast<std::int16_t>(n);
    s.infs = static_cast<std::uint16_t>(infs);
    s.stop = -1;
    if (n < r.count) {
        while (p < end && IsSpace(*p)) ++p;
        if (p < end) s.stop = static_cast<std::int16_t>(p - text);
    }
}

// What a region of whole lines holds besides its pieces, counted from its start.
struct RegionEnd {
    std::int64_t breaks = 0;        // line breaks
    std::uint64_t bytes = 0;        // a CR LF pair counting one
    std::int64_t lastDataLine = 0;  // the line of the last data piece, from 1; 0: none
};

// Splits whole lines without a lone CR as PieceReader would from the start of a line:
// `piece` gets each data piece, its line counted from 1 and its bytes from 0, and `longLine`
// each rest of a long line, read as data (cut false) or skipped as a comment, before the
// next data piece. A CR LF pair is one line break, as PieceReader counts it: a piece's text
// ends at the CR, which every reader of a piece takes as it takes the LF.
template <class Piece, class LongLine>
RegionEnd SplitRegion(std::string_view region, Piece&& piece, LongLine&& longLine) {
    const char* const begin = region.data();
    const char* const end = begin + region.size();
    const char* p = begin;
    std::int64_t line = 1, column = 1, lastDataLine = 0;
    std::uint64_t offset = 0;
    while (p < end) {
        // The longest piece, 255 characters and its break, may end in a pair.
        const auto reach = static_cast<std::size_t>(std::min<std::ptrdiff_t>(256, end - p));
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', reach));
        int raw = 255, length = 255;
        if (nl) {
            raw = static_cast<int>(nl - p) + 1;
            length = raw - (nl > p && nl[-1] == '\r' ? 1 : 0);
            if (length > 255) {
                nl = nullptr;
                raw = length = 255;
            }
        }
        const bool comment = p[0] == '%' || (length > 1 && p[1] == '%');
        if (column > 1) {
            if (!comment) longLine(false, line);
            else if (lastDataLine == line) longLine(true, line);
        }
        offset += static_cast<std::uint64_t>(length);
        if (!comment) {
            lastDataLine = line;
            RecordPiece r;
            r.piece = LinePiece{p, length, line, column, true};
            r.bytes = offset;
            r.count = RecordWidthMost;
            r.blank = Blank(p, length);
            piece(r);
        }
        p += raw;
        if (nl) {
            ++line;
            column = 1;
        } else {
            column += length;
        }
    }
    return RegionEnd{line - 1, offset, lastDataLine};
}

// Lines of records converted together by one thread: pieces the reading thread split, or
// a region of whole lines without a lone CR that the thread splits itself, as PieceReader
// would from the start of a line. A region's lines and bytes count from its start, and how many
// numbers each piece gives is left to the one who knows its place in the record.
struct Batch final : ScanThreads::Task {
    std::string_view region;
    std::vector<RecordPiece> pieces;
    std::vector<PieceScan> scans;
    std::vector<std::pair<PieceReader::Lines, PieceReader::Lines>> before;  // split, cut
    // A region's rest of a long line, read as data (split) or as a comment (cut), told
    // before the data piece `piece` is.
    struct LongLine {
        std::size_t piece;
        bool cut;
        std::int64_t line;
    };
    std::vector<LongLine> longLines;
    RegionEnd end;

    void Run() override {
        if (!region.empty()) Split();
        scans.resize(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) ScanPiece(pieces[i], scans[i]);
    }

    void Split() {
        end = SplitRegion(
            region, [this](const RecordPiece& r) { pieces.push_back(r); },
            [this](bool cut, std::int64_t line) { longLines.push_back({pieces.size(), cut, line}); });
    }

    void Clear() {
        region = {};
        pieces.clear();
        scans.clear();
        before.clear();
        longLines.clear();
        end = {};
    }
};

// Copies of the pieces that do not lie in the chunk being fed (those split by a chunk's
// end, or holding a CR), kept until the batches that hold them are applied.
class PieceStore {
public:
    LinePiece Keep(const LinePiece& piece) {
        constexpr std::size_t Block = std::size_t{1} << 16;
        const auto length = static_cast<std::size_t>(piece.length);
        if (blocks_.empty()) {
            blocks_.push_back(std::make_unique<char[]>(Block));
        } else if (used_ + length > Block) {
            if (++current_ == blocks_.size()) blocks_.push_back(std::make_unique<char[]>(Block));
            used_ = 0;
        }
        char* at = blocks_[current_].get() + used_;
        std::memcpy(at, piece.text, length);
        used_ += length;
        LinePiece kept = piece;
        kept.text = at;
        return kept;
    }
    // No piece kept is in use any more.
    void Clear() {
        current_ = 0;
        used_ = 0;
        if (blocks_.size() > 1) blocks_.resize(1);
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t current_ = 0, used_ = 0;
};

// What a test-case file's first data line tells of its layout; the one rule for every
// reader (DetectLayoutText and a reader of arriving bytes).
LayoutResult DetectFromLine(const LinePiece& dl, std::string_view name) {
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

// Takes the pages of the records' storage a stretch ahead of the records, on a thread, so
// that the reading thread, which writes the records, seldom waits for the kernel to give it
// a page. The pages are taken as a first write would take them; the contents stay as they
// are. Where the kernel cannot do this, the records take their pages as before.
struct Prefault final : ScanThreads::Task {
    std::vector<std::pair<char*, std::size_t>> ranges;

    void Run() override {
        for (const auto& [at, length] : ranges) madvise(at, length, MADV_POPULATE_WRITE);
    }

    // The pages of elements [from, to) of v.
    template <class T>
    void Add(const std::vector<T>& v, std::size_t from, std::size_t to) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(v.data() + from) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(v.data() + to);
        if (end > begin) ranges.emplace_back(reinterpret_cast<char*>(begin), end - begin);
    }
};

// A test-case file read as its bytes arrive. Records are appended as their last line is
// read, except those made only of blank lines: blank lines after the last line with
// content are what editors leave at the end of a file, and read as records they would
// repeat the previous one, so such a record waits for a later line with content.
class TextReader final : public RunReader::Reader {
public:
    TextReader(std::string_view name, InputFormat format, const HeaderValues& given,
               const HeaderValues& fallback, const ScanOptions& options)
        : name_(name), format_(format), given_(given), diagnostics_(name), options_(options),
          pieces_([this](const LinePiece& dl) { Line(dl); }) {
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
    }

    ~TextReader() override { Abandon(); }

    void Feed(std::string_view chunk) override {
        if (chunk.empty()) return;
        Prepare(chunk.size());
        try {
            mark_.Take(chunk, [&](std::string_view start) { pieces_.Feed(start); });
            if (!mark_.Known()) return;
            FeedText(chunk);
            // The records the chunk completes are there when Feed returns.
            Drain();
        } catch (...) {
            Abandon();
            throw;
        }
    }

    void Finish(RunLoad& result) override {
        try {
            mark_.Finish([&](std::string_view start) { pieces_.Feed(start); });
            pieces_.Finish();
            Drain();
            EndPrefault();
        } catch (...) {
            Abandon();
            throw;
        }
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
        if (mark_.Marked()) {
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

    void Line(const LinePiece& dl) {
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
            ScanLine(dl, header_ + headerField_, shape_.header[headerLine_], diagnostics_);
            headerField_ += shape_.header[headerLine_];
            if (++headerLine_ == header_lines()) {
                headerBytes_ = pieces_.Bytes();
                for (int i = 0; i < HeaderFieldCount; ++i)
                    if (given_.values[i]) *header_[i] = *given_.values[i];
            }
            return;
        }
        Queue(dl);
    }

    // The number of threads and the size of batches for a chunk of `size` bytes about to
    // be fed: threads are started for large inputs only (a run followed as it grows comes
    // in small chunks, which the reading thread converts at once).
    void Prepare(std::size_t size) {
        constexpr std::size_t Large = std::size_t{1} << 16;
        constexpr int Most = 4;
        const bool large = size >= Large || expected_ >= Large;
        if (threads_ && (threads_->Threads() > 0 || !large)) return;
        int workers = 0;
        if (options_.threads > 0) workers = options_.threads - 1;
        else if (large) workers = ScanThreadsFor(Most);
        if (threads_ && workers == 0) return;
        // Nothing is posted between two chunks, so the threads can change here.
        threads_ = std::make_unique<ScanThreads>(workers);
        ahead_ = 2 * (threads_->Threads() + 1);
        batchLines_ = options_.batch_lines > 0 ? static_cast<std::size_t>(options_.batch_lines) : 2048;
        // About as many bytes as batchLines_ lines of a simulated run in layout 1.
        regionBytes_ = batchLines_ * 64;
    }

    // A data line of a record: it goes to the open batch, with what applying it will need
    // from the reading thread's state as it is now.
    void Queue(const LinePiece& dl) {
        if (!threads_) Prepare(0);
        if (threads_->Threads() == 0 && posted_.empty() && !open_) {
            // No thread to hand it to: applied at once, as it comes.
            RecordPiece r;
            r.piece = dl;
            r.bytes = pieces_.Bytes();
            r.count = RecordWidthMost;
            r.blank = Blank(dl.text, dl.length);
            PieceScan scan;
            ScanPiece(r, scan);
            if (!failed_) RecordLine(nullptr, r, scan, 0, 0);
            return;
        }
        if (!open_) open_ = NewBatch();
        RecordPiece& r = open_->pieces.emplace_back();
        r.piece = dl.fed ? dl : store_.Keep(dl);
        r.bytes = pieces_.Bytes();
        r.count = RecordWidthMost;
        r.blank = Blank(dl.text, dl.length);
        if (r.blank) {
            r.before = static_cast<std::int32_t>(open_->before.size());
            open_->before.emplace_back(pieces_.split, pieces_.cut);
        }
        if (open_->pieces.size() >= batchLines_) Post();
    }

    std::unique_ptr<Batch> NewBatch() {
        if (free_.empty()) return std::make_unique<Batch>();
        std::unique_ptr<Batch> batch = std::move(free_.back());
        free_.pop_back();
        return batch;
    }

    // Text of whole lines without a lone CR, after the header: cut into regions that
    // threads split and convert, each ending with a line break.
    void PostRegions(std::string_view lines) {
        if (open_ && !open_->pieces.empty()) Post();
        // A chunk smaller than a region each for the threads still keeps them all busy.
        constexpr std::size_t Least = std::size_t{1} << 13;
        const auto threads = static_cast<std::size_t>(threads_->Threads());
        const std::size_t size = std::clamp(lines.size() / (2 * threads + 2), Least, regionBytes_);
        while (!lines.empty()) {
            std::size_t length = lines.size();
            if (length > size) {
                const void* nl = std::memchr(lines.data() + size - 1, '\n', lines.size() - (size - 1));
                length = static_cast<std::size_t>(static_cast<const char*>(nl) - lines.data()) + 1;
            }
            open_ = NewBatch();
            open_->region = lines.substr(0, length);
            lines.remove_prefix(length);
            Post();
        }
    }

    // Whether the rest of the chunk may go in regions: the header is read, and every line
    // before it is complete.
    bool InRegions() const {
        return !failed_ && !detectFailed_ && format_ != InputFormat::Detect && headerLine_ == header_lines() &&
               pieces_.AtLineStart();
    }

    // Whether `lines`, which end with LF, hold a CR that is not part of a CR LF pair: the
    // splitter watches for those, so they go to it.
    static bool LoneCR(std::string_view lines) {
        const char* const end = lines.data() + lines.size();
        for (const char* p = lines.data(); p < end; ++p) {
            p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
            if (!p) return false;
            if (p[1] != '\n') return true;  // p + 1 < end
        }
        return false;
    }

    void FeedText(std::string_view chunk) {
        if (!threads_) Prepare(0);
        if (threads_->Threads() == 0) {
            // Alone, the reading thread applies each line as the splitter hands it on.
            pieces_.Feed(chunk);
            return;
        }
        // Line by line up to the header's end, and up to the end of a line the last chunk cut.
        while (!chunk.empty() && !InRegions()) {
            const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
            const std::size_t length =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk.data()) + 1 : chunk.size();
            pieces_.Feed(chunk.substr(0, length));
            chunk.remove_prefix(length);
            if (failed_ || detectFailed_) break;
        }
        if (chunk.empty()) return;
        if (!InRegions()) {
            // After an error: only looked through for the warnings that go with it.
            pieces_.Feed(chunk);
            return;
        }
        std::size_t whole = chunk.rfind('\n') + 1;  // npos + 1 == 0: no line ends here
        if (LoneCR(chunk.substr(0, whole))) whole = 0;
        if (whole > 0) {
            PostRegions(chunk.substr(0, whole));
            // The pieces of the rest count their lines from the regions' end.
            Drain();
        }
        pieces_.Feed(chunk.substr(whole));
    }

    void Post() {
        if (!threads_) Prepare(0);
        threads_->Post(*open_);
        posted_.push_back(std::move(open_));
        // Batches are applied while later ones are converted: never more ahead than the
        // threads can be busy with.
        while (posted_.size() > ahead_) ApplyOldest();
    }

    void ApplyOldest() {
        std::unique_ptr<Batch> batch = std::move(posted_.front());
        posted_.pop_front();
        threads_->Await(*batch);
        const bool region = !batch->region.empty();
        // A region's lines count from 1 and its bytes from 0 where the lines before it end.
        const std::int64_t line = region ? pieces_.Breaks() : 0;
        const std::uint64_t bytes = region ? pieces_.Bytes() : 0;
        std::size_t told = 0;
        const auto tell = [&](std::size_t upTo) {
            for (; told < batch->longLines.size() && batch->longLines[told].piece <= upTo; ++told) {
                const Batch::LongLine& l = batch->longLines[told];
                CountLine(l.cut ? pieces_.cut : pieces_.split, line + l.line);
            }
        };
        for (std::size_t i = 0; i < batch->pieces.size(); ++i) {
            tell(i);
            if (!failed_) RecordLine(batch.get(), batch->pieces[i], batch->scans[i], line, bytes);
        }
        tell(batch->pieces.size());
        if (region) Passed(batch->end, line);
        batch->Clear();
        free_.push_back(std::move(batch));
    }

    // The reader moves past a region applied, whose lines count from `line`.
    void Passed(const RegionEnd& end, std::int64_t line) {
        pieces_.Skip(end.bytes, end.breaks, end.lastDataLine == 0 ? 0 : line + end.lastDataLine);
    }

    // Applies every line handed on so far.
    void Drain() {
        if (open_ && !open_->pieces.empty()) Post();
        while (!posted_.empty()) ApplyOldest();
        store_.Clear();
    }

    // After an exception: no thread may go on reading a chunk that is gone.
    void Abandon() noexcept {
        while (!posted_.empty()) {
            try {
                threads_->Await(*posted_.front());
            } catch (...) {
            }
            posted_.pop_front();
        }
        open_.reset();
        store_.Clear();
        EndPrefault();
    }

    // A record's data line, counted from `line` and `bytes`.
    void RecordLine(const Batch* batch, const RecordPiece& r, const PieceScan& scan, std::int64_t line,
                    std::uint64_t bytes) {
        LinePiece dl = r.piece;
        dl.line += line;
        bytesApplied_ = bytes + r.bytes;
        const bool blank = r.blank;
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
                // A region's long lines are told up to this line by now.
                splitBefore_ = r.before < 0 ? pieces_.split : batch->before[static_cast<std::size_t>(r.before)].first;
                cutBefore_ = r.before < 0 ? pieces_.cut : batch->before[static_cast<std::size_t>(r.before)].second;
            }
        }
        content_ = content_ || !blank;
        // The line was read for up to RecordWidthMost numbers; its place in the record
        // says how many it gives.
        const int count = shape_.record[static_cast<std::size_t>(got_)];
        std::copy(scan.v, scan.v + std::min<int>(scan.n, count), values_ + field_);
        if (const unsigned infs = scan.infs & ((1u << count) - 1); infs != 0)
            diagnostics_.Overflowed(dl, dl.text + scan.infAt, dl.text + scan.infEnd, std::popcount(infs));
        if (scan.n < count && scan.stop >= 0) diagnostics_.Scanned(dl, dl.text + scan.stop, 0, 1);
        field_ += count;
        if (++got_ < static_cast<int>(shape_.record.size())) return;
        got_ = 0;
        if (content_) Append(firstLine_);
        else waiting_.push_back(firstLine_);
    }

    // Storage for as many records as the rest of the input holds if they are as long as the
    // first; pages that stay unused cost no memory.
    void Reserve() {
        const std::uint64_t read = bytesApplied_ - headerBytes_;
        if (expected_ == 0 || read == 0 || expected_ <= bytesApplied_) return;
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
        // More records than the storage was reserved for: it moves, and no thread may be
        // taking pages of where it was.
        if (next_.t.size() == next_.t.capacity()) EndPrefault();
        AppendRecord(next_, values_);
        if (next_.t.size() >= prefaultFrom_) PrefaultAhead();
        next_.kmax = static_cast<std::int32_t>(next_.t.size());
        next_.tmax = values_[0];
        times_.Record(Count(next_), line, values_[0]);
        Appended(next_);
        return true;
    }

    // Asks for the pages of the next stretch of records once the records reach
    // prefaultFrom_, when threads are there to take them and the storage is reserved.
    void PrefaultAhead() {
        constexpr std::size_t Stretch = std::size_t{1} << 14;
        const std::size_t k = next_.t.size(), capacity = next_.t.capacity();
        prefaultFrom_ = std::numeric_limits<std::size_t>::max();
        if (live || !threads_ || threads_->Threads() == 0 || threads_->Forked() || capacity < 2 * Stretch) {
            EndPrefault();
            return;
        }
        if (prefaulting_) threads_->Await(*prefault_);  // long since done
        prefaulting_ = false;
        const std::size_t from = std::max(k, prefaulted_), to = std::min(capacity, k + Stretch);
        if (from >= to) return;
        if (!prefault_) prefault_ = std::make_unique<Prefault>();
        prefault_->ranges.clear();
        for (const RecordField& f : RecordFields) prefault_->Add(next_.*f.series, from, to);
        for (const MeasuredField& m : MeasuredFields) prefault_->Add(next_.*m.series, from, to);
        threads_->Post(*prefault_, true);
        prefaulting_ = true;
        prefaulted_ = to;
        prefaultFrom_ = to - Stretch / 2;
    }

    void EndPrefault() noexcept {
        if (!prefaulting_) return;
        prefaulting_ = false;
        // The pages are asked for between chunks: a child forked meanwhile has not the
        // thread that may be taking them, and need not wait for it.
        if (threads_->Forked()) return;
        try {
            threads_->Await(*prefault_);
        } catch (...) {
        }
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
    int got_ = 0, field_ = 0;       // lines of the open record, its next field
    std::int64_t firstLine_ = 0;    // of the open record
    bool content_ = false;          // the open record has a line that is not blank
    std::vector<std::int64_t> waiting_;  // first lines of complete records of blank lines only
    bool trailing_ = false;  // no line with content since the start of a record of blank lines
    PieceReader::Lines splitBefore_, cutBefore_;  // the long lines told up to that start

    ByteOrderMarkStart mark_;
    std::uint64_t expected_ = 0;     // the input's size, when known
    std::uint64_t headerBytes_ = 0;  // of the pieces up to the header's end
    // An error before the file's text is read goes without the warnings about that text.
    bool failed_ = false, detectFailed_ = false, undecided_ = false;
    std::string error_, refusal_;

    // Lines of records go in batches to the threads, which convert their numbers, and are
    // applied on the reading thread in file order: what the rules keep from line to line
    // is applied in that order alone.
    ScanOptions options_;
    std::unique_ptr<ScanThreads> threads_;
    std::size_t ahead_ = 0, batchLines_ = 0, regionBytes_ = 0;
    std::unique_ptr<Batch> open_;                  // being filled
    std::deque<std::unique_ptr<Batch>> posted_;    // in file order
    std::vector<std::unique_ptr<Batch>> free_;
    PieceStore store_;
    std::uint64_t bytesApplied_ = 0;  // of the pieces up to the line being applied
    std::unique_ptr<Prefault> prefault_;
    bool prefaulting_ = false;  // posted, not yet awaited
    std::size_t prefaulted_ = 0, prefaultFrom_ = 1;  // records
    PieceReader pieces_;  // last: its sink uses the members above
};

}  // namespace

PieceReader::PieceReader(std::function<void(const DataLine&)> data)
    : data_([data = std::move(data), line = DataLine{}](const LinePiece& piece) mutable {
          std::memcpy(line.text, piece.text, static_cast<std::size_t>(piece.length));
          line.text[piece.length] = '\0';
          line.length = piece.length;
          line.line = piece.line;
          line.column = piece.column;
          data(line);
      }) {}

// Inlined into Feed: it runs once a byte where a chunk cuts a line or a CR needs looking at.
[[gnu::always_inline]] inline void PieceReader::Put(char c) {
    piece_[length_++] = c;
    carriageReturn_ = carriageReturn_ || c == '\r';
    if (c == '\n') EndPiece(piece_, length_, true, false);
    else if (length_ == 255) EndPiece(piece_, length_, false, false);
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
            // A whole piece within the chunk and without CR: handed on where it lies.
            const std::size_t avail = std::min<std::size_t>(255, size - i);
            const char* p = data + i;
            const void* nl = std::memchr(p, '\n', avail);
            const std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : avail;
            if ((nl != nullptr || avail == 255) && (!carriageReturns || std::memchr(p, '\r', len) == nullptr)) {
                i += len;
                EndPiece(p, static_cast<int>(len), nl != nullptr, true);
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

void PieceReader::Skip(std::uint64_t bytes, std::int64_t breaks, std::int64_t lastDataLine) {
    if (bytes == 0) return;
    bytes_ += bytes;
    breaks_ += breaks;
    if (lastDataLine > 0) lastDataLine_ = lastDataLine;
    last_ = '\n';
    fed_ = true;
}

void PieceReader::Finish() {
    if (heldCR_) {
        heldCR_ = false;
        Put('\r');
    }
    if (length_ > 0) EndPiece(piece_, length_, false, false);
}

void PieceReader::WatchCarriageReturns(const LinePiece& piece) {
    // A CR not followed by LF, and then text other than blanks on its line; CR LF pairs
    // come here as LF. State carries over from one piece of a line to the next.
    for (int i = 0; i < piece.length; ++i) {
        const char c = piece.text[i];
        if (c == '\r') {
            crOpen_ = true;
        } else if (c == '\n') {
            crOpen_ = false;
        } else if (crOpen_ && c != ' ' && c != '\t') {
            crOpen_ = false;
            CountLine(loneCR, piece.line);
        }
    }
}

void PieceReader::EndPiece(const char* text, int length, bool ended, bool fed) {
    const LinePiece piece{text, length, breaks_ + 1, column_, fed};
    bytes_ += static_cast<std::uint64_t>(length);
    if (ended) ++breaks_;
    // Otherwise the rest of the line comes as a piece of its own.
    column_ = ended ? 1 : column_ + length;
    length_ = 0;
    if (crOpen_ || carriageReturn_) WatchCarriageReturns(piece);
    carriageReturn_ = false;

    // A piece is never empty.
    const bool comment = text[0] == '%' || (length > 1 && text[1] == '%');
    if (piece.column > 1) {
        // The rest of a long line: it shifts the later fields only when read as data,
        // and the data line it ends loses it when it reads as a comment.
        if (!comment) CountLine(split, piece.line);
        else if (lastDataLine_ == piece.line) CountLine(cut, piece.line);
    }
    if (comment) return;
    lastDataLine_ = piece.line;
    data_(piece);
}

bool IsBlank(const DataLine& dl) { return Blank(dl.text, dl.length); }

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
                                                  const HeaderValues& given, const HeaderValues& fallback,
                                                  const ScanOptions& options) {
    return std::make_unique<TextReader>(name, format, given, fallback, options);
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
    if (text.starts_with(ByteOrderMarkStart::Mark)) text.remove_prefix(ByteOrderMarkStart::Mark.size());
    std::optional<LayoutResult> result;
    PieceReader pieces([&](const LinePiece& dl) {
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
