#pragma once
// The incremental readers of the two kinds of input behind RunReader: test-case files
// (testcase/Load.cpp) and CSV logs (testcase/Csv.cpp). Not for use elsewhere.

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
