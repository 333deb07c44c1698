/*
 * Loads a run by passing its bytes to a format-specific reader, chosen once when RunReader is
 * constructed. Parameter values must be merged into the request before that, which LoadRun and
 * LoadRunFile do through ReadParams. Bytes then go through Feed, and Finish hands over the result.
 * In a live read, Appended passes on the newest record and drops the older ones, while `gone`
 * keeps the numbering of the input.
 */
#include "testcase/RunReader.h"

#include <algorithm>
#include <utility>

#include "testcase/Csv.h"
#include "testcase/Fields.h"
#include "testcase/FormatReaders.h"

// Needs a record already in tc: with none, size() - 1 would wrap round. The record series and the
// interval series are cut by the same count, so index 0 means the same record in both. With two
// records held, one is erased, gone grows by 1 and kmax returns to 1.
void RunReader::Reader::Appended(Testcase& tc) {
    if (!live) return;
    const std::size_t before = tc.t.size() - 1;
    if (before > 0) {
        for (const RecordField& f : RecordFields) {
            auto& v = tc.*f.series;
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(before));
        }
        for (const MeasuredField& m : MeasuredFields) {
            auto& v = tc.*m.series;
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(before));
        }
        gone += static_cast<std::int64_t>(before);
        tc.kmax = 1;
    }
    // The truth is forgotten before the callback, which therefore does not see it.
    if (no_truth) ForgetTruth(tc);
    if (on_record) on_record(Count(tc) - 1, tc);
}

// The index is taken before gone grows, so the bad row keeps number k and the next record gets k +
// 1.
void RunReader::Reader::Bad(const std::string& why) {
    const std::int64_t k = Count(Run());
    ++gone;
    if (on_bad) on_bad(k, why);
}

int LayoutOf(InputFormat format) {
    return format == InputFormat::Layout1 ? 1 : format == InputFormat::Layout2 ? 2 : 0;
}

RunReader::RunReader(std::string name, const ReadRequest& request) : request_(request), name_(std::move(name)) {
    // name_ is used because `name` has been moved from. Column descriptions go to the CSV reader
    // only, fallback values and thread settings to the text reader only.
    if (request_.format == InputFormat::Csv) reader_ = MakeCsvReader(name_, request_.given, request_.log);
    else
        reader_ = MakeTextReader(name_, request_.format, request_.given, request_.fallback,
                                 ScanOptions{request_.threads, request_.batch_lines});
}

RunReader::~RunReader() = default;

void RunReader::Feed(std::string_view chunk) { reader_->Feed(chunk); }

void RunReader::Live(std::function<void(std::int64_t, const Testcase&)> record,
                     std::function<void(std::int64_t, const std::string&)> bad) {
    reader_->live = true;
    reader_->no_truth = request_.no_truth;
    reader_->on_record = std::move(record);
    reader_->on_bad = std::move(bad);
}

void RunReader::ExpectBytes(std::uint64_t size) { reader_->ExpectBytes(size); }

RunLoad RunReader::Finish() {
    RunLoad result;
    reader_->Finish(result);
    if (result.ok && request_.no_truth) ForgetTruth(result.testcase);
    return result;
}

bool RunReader::Failed() const { return reader_->Failed(); }
InputFormat RunReader::Format() const { return reader_->Format(); }
std::int32_t RunReader::Records() const { return static_cast<std::int32_t>(reader_->Count(reader_->Run())); }
const Testcase& RunReader::Run() const { return reader_->Run(); }

// `given` changes only after the file has been read and parsed without error; an empty path
// succeeds and leaves it as it is.
RunLoad ReadParams(const ReadRequest& request, HeaderValues& given) {
    RunLoad result;
    result.format = request.format;
    if (request.params.empty()) {
        result.ok = true;
        return result;
    }
    std::string text;
    const ReadResult read = ReadWholeFile(request.params, request.max_input_size, text, request.waiting);
    if (!read.ok) {
        result.error = read.error;
        result.too_large = read.too_large;
        return result;
    }
    HeaderValues values;
    const LoadResult r = ReadHeaderValuesText(text, InputName(request.params), values);
    if (!r.ok) {
        result.error = r.error;
        return result;
    }
    // Fills just the values the caller left unset.
    for (int i = 0; i < HeaderFieldCount; ++i)
        if (!given.values[i]) given.values[i] = values.values[i];
    result.ok = true;
    return result;
}

namespace {

RunLoad Failure(std::string error, InputFormat format) {
    RunLoad r;
    r.error = std::move(error);
    r.format = format;
    return r;
}

}  // namespace

RunLoad LoadRun(std::string_view bytes, std::string_view name, const ReadRequest& request) {
    // The request is const, so the merged header values go into a copy, and the reader is built
    // from that.
    ReadRequest s = request;
    if (RunLoad p = ReadParams(request, s.given); !p.ok) return p;
    RunReader reader(std::string(name), s);
    reader.ExpectBytes(bytes.size());
    reader.Feed(bytes);
    return reader.Finish();
}

RunLoad LoadRunFile(const std::string& path, const ReadRequest& request, const std::string& name) {
    ReadRequest s = request;
    std::unique_ptr<RunReader> reader;
    RunLoad params;
    params.ok = true;
    // The input is opened (and refused for its size) before the parameters file is read,
    // so that its errors come first.
    const ReadResult read = ReadInChunks(
        path, request.max_input_size,
        [&](std::string_view chunk) {
            // After an error the rest is read all the same: an input past the limit is
            // refused as such, whatever its text.
            reader->Feed(chunk);
            return true;
        },
        request.waiting,
        [&](std::uint64_t size) {
            // Runs before the first chunk arrives: the reader Feed needs is made here, once the
            // parameters are merged into s.given.
            params = ReadParams(request, s.given);
            if (!params.ok) return false;
            reader = std::make_unique<RunReader>(name.empty() ? InputName(path) : name, s);
            reader->ExpectBytes(size);
            return true;
        });
    if (!read.ok) {
        RunLoad r = Failure(read.error, request.format);
        r.too_large = read.too_large;
        return r;
    }
    // A parameters error stopped the read before a reader was made, so this return must come
    // before reader->Finish().
    if (!params.ok) return params;
    return reader->Finish();
}
