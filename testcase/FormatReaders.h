#pragma once
// The incremental readers of the two kinds of input behind RunReader: test-case files
// (testcase/Load.cpp) and CSV logs (testcase/Csv.cpp). Not for use elsewhere.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "testcase/Load.h"
#include "testcase/RunReader.h"
#include "testcase/Testcase.h"

struct RunReader::Reader {
    virtual ~Reader() = default;
    virtual void Feed(std::string_view chunk) = 0;
    virtual void ExpectBytes(std::uint64_t) {}
    // Sets result's ok, error, warnings, no_records, format and testcase.
    virtual void Finish(RunLoad& result) = 0;
    virtual bool Failed() const = 0;
    virtual InputFormat Format() const = 0;
    virtual const Testcase& Run() const = 0;

    // A live read (RunReader::Live): each record handed on as it completes, then all but
    // it dropped; a CSV row that cannot be read handed on as bad instead of ending the load.
    bool live = false;
    bool no_truth = false;
    std::int64_t gone = 0;  // records no longer held, bad rows among them
    std::function<void(std::int64_t, const Testcase&)> on_record;
    std::function<void(std::int64_t, const std::string&)> on_bad;

    // Records read so far, held or not.
    std::int64_t Count(const Testcase& tc) const { return gone + static_cast<std::int64_t>(tc.t.size()); }
    // After a record was appended to `tc` (the reader's run).
    void Appended(Testcase& tc);
    // A record that could not be read takes its place in the count.
    void Bad(const std::string& why);
};

// The first bytes of an input, held until they tell whether a UTF-8 byte-order mark starts
// it: the mark says "UTF-8", not data, and read as data it would hide the first line's numbers.
class ByteOrderMarkStart {
public:
    static constexpr std::string_view Mark = "\xEF\xBB\xBF";

    // Takes what it needs of `chunk`; once the start is told, hands `text` the bytes it held
    // that are data (none for a mark). The rest of the chunk follows them only when Known().
    template <class Text>
    void Take(std::string_view& chunk, Text&& text) {
        if (known_) return;
        const std::size_t take = std::min(chunk.size(), Mark.size() - start_.size());
        start_.append(chunk.substr(0, take));
        chunk.remove_prefix(take);
        if (start_.size() < Mark.size() && start_ == Mark.substr(0, start_.size())) return;
        Tell(text);
    }
    // At the end of the input: a start shorter than the mark is data.
    template <class Text>
    void Finish(Text&& text) {
        if (!known_) Tell(text);
    }
    bool Known() const { return known_; }
    bool Marked() const { return marked_; }

private:
    template <class Text>
    void Tell(Text& text) {
        known_ = true;
        marked_ = start_ == Mark;
        if (!marked_) text(std::string_view(start_));
    }

    std::string start_;
    bool known_ = false, marked_ = false;
};

// ReadRequest's threads and batch_lines.
struct ScanOptions {
    int threads = 0;
    int batch_lines = 0;
};

// `name` must outlive the reader. format is Detect, Layout1 or Layout2.
std::unique_ptr<RunReader::Reader> MakeTextReader(std::string_view name, InputFormat format,
                                                  const HeaderValues& given, const HeaderValues& fallback,
                                                  const ScanOptions& options = {});
std::unique_ptr<RunReader::Reader> MakeCsvReader(std::string_view name, const HeaderValues& given,
                                                 const LogColumns& log = {});
