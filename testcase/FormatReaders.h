#pragma once
// The incremental readers of the two kinds of input behind RunReader: test-case files
// (testcase/Load.cpp) and CSV logs (testcase/Csv.cpp). Not for use elsewhere.

#include <cstdint>
#include <memory>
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
};

// `name` must outlive the reader. format is Detect, Layout1 or Layout2.
std::unique_ptr<RunReader::Reader> MakeTextReader(std::string_view name, InputFormat format,
                                                  const HeaderValues& given, const HeaderValues& fallback);
std::unique_ptr<RunReader::Reader> MakeCsvReader(std::string_view name, const HeaderValues& given,
                                                 const LogColumns& log = {});
