#pragma once
// The one way a run is loaded, for the batch tool, the window and Python alike: bytes in
// one of the three formats (layout 1, layout 2, a CSV log), with header values from a
// parameters file and from the caller, become a Testcase and the loader's warnings.
//
// RunReader is fed the bytes as they arrive and holds each record as soon as its last
// line is complete, with the very values and intervals a load of the whole file gives;
// LoadRun and LoadRunFile are that reader run to the end, so the two cannot differ. The
// reading rules are those of testcase/Load.h and testcase/Csv.h. Warnings that need the
// whole input (times that do not increase, "no records", a dropped last record, lone CRs)
// come with Finish, in the order a whole-file load gives them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/ReadFile.h"
#include "testcase/Load.h"
#include "testcase/LogColumns.h"
#include "testcase/Testcase.h"

enum class InputFormat {
    Detect = 0,  // layout 1 or 2, told from the first data line
    Layout1 = 1,
    Layout2 = 2,
    Csv = 3,
};

// The layout number of a test-case format (1 or 2); 0 for Detect and Csv.
int LayoutOf(InputFormat format);

// How an input is to be read.
struct ReadRequest {
    InputFormat format = InputFormat::Detect;
    // A parameters file ("-": standard input) read before the run; empty: none. Its values
    // are a CSV log's header, and replace a test-case file's.
    std::string params;
    HeaderValues given;     // over the parameters file's values and the file's header
    HeaderValues fallback;  // header fields a test-case file does not supply (default 0)
    bool no_truth = false;  // the truth is not to be believed: ForgetTruth after the load
    std::uint64_t max_input_size = DefaultMaxInputSize;  // of the input and of params
    Waiting waiting = Waiting::Wait;
    LogColumns log;  // how a CSV log's columns give the fields
    // A test-case file's numbers are converted on threads beside the reading thread: 0 as
    // many as help for a large input (at most 4), 1 none, n: n - 1; batch_lines, the data
    // lines a thread takes at a time (0: 2048). What is loaded is the same whatever they are.
    int threads = 0;
    int batch_lines = 0;
};

struct RunLoad : LoadResult {
    InputFormat format = InputFormat::Detect;  // as read; Detect when it could not be told
    bool undecided = false;  // the first data line fits neither layout: give one
    bool too_large = false;  // an input past max_input_size; error says so
    Testcase testcase;       // when ok
};

class RunReader {
public:
    // `name` is what messages call the input. request.params is not read here: `given` must
    // already hold its values (ReadParams).
    RunReader(std::string name, const ReadRequest& request);
    ~RunReader();
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;

    // The next bytes of the input. After an error the rest is only looked through for what
    // the warnings that go with the error need.
    void Feed(std::string_view chunk);

    // The input's size, when it is known before it is read: the records' storage is then
    // taken once, from the size of the first record, instead of growing as they come.
    void ExpectBytes(std::uint64_t size);

    // Makes this a live read; call before the first Feed. Each record goes to `record` as
    // soon as it is complete, with its index in the input, as the one record Run() then
    // holds: the records before it are dropped, so the memory is that of one record while
    // Records() counts them all. A CSV row that cannot be read goes to `bad` with a message
    // that names its line, takes its index, and the read goes on (a whole-file load stops
    // there). With ReadRequest::no_truth each record's truth is forgotten as it comes.
    void Live(std::function<void(std::int64_t k, const Testcase& run)> record,
              std::function<void(std::int64_t k, const std::string& why)> bad);

    // The end of the input: a record it cuts short is dropped with a warning. Call once.
    RunLoad Finish();

    // While reading: whether an error has ended the load (Finish says which), the format
    // (Detect until the first data line tells), and the header with the records complete
    // so far (kmax and tmax follow them; the header is final once Records() > 0). A live
    // read's Run() holds only the latest record.
    bool Failed() const;
    InputFormat Format() const;
    std::int32_t Records() const;
    const Testcase& Run() const;

    struct Reader;

private:
    std::unique_ptr<Reader> reader_;
    ReadRequest request_;
    std::string name_;
};

// Reads request.params, when given, into `given` under the values `given` already holds,
// which win. Errors name the file and the line; too_large with an input past the limit.
RunLoad ReadParams(const ReadRequest& request, HeaderValues& given);

// Loads `bytes` as one input called `name`; request.params is read first, when given. Memory
// that runs out throws std::bad_alloc, as everywhere else.
RunLoad LoadRun(std::string_view bytes, std::string_view name, const ReadRequest& request);

// Loads the file at `path` ("-": standard input), read in pieces through ReadInChunks so
// that its text is never held whole: the limit applies to the bytes read, and the memory
// is that of the records. Messages call it `name`, by default InputName(path).
RunLoad LoadRunFile(const std::string& path, const ReadRequest& request, const std::string& name = {});
