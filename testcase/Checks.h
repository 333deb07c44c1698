#pragma once
// Checks that every reader of runs makes on what it has loaded: header values the model
// cannot use and times that do not increase. They only warn; what was loaded stays.
// FinishLoad ends every load with them, so that the readers' warnings come in one order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testcase/Load.h"
#include "testcase/Testcase.h"

// A warning for each value that is not finite, each parameter that must be positive and
// is not, and each negative error bound.
void CheckHeader(const Testcase& tc, std::string_view name, std::vector<std::string>& out);

// Watches the times of the records as they are read; one warning for the first that does
// not increase, with a count of the others.
class TimeCheck {
public:
    // Record `index` (from 1), of time t, read from `line` of the file.
    void Record(std::int64_t index, std::int64_t line, double t);
    void Finish(std::string_view name, std::vector<std::string>& out) const;

private:
    std::int64_t count_ = 0, record_ = 0, line_ = 0;
    double value_ = 0, before_ = 0, previous_ = 0;
};

// Ends the load of `next`, whose records are all read: kmax and tmax from them, the header
// and time warnings, then `last` unless it is empty (it may be explained by those before
// it) and "no records" for a run without one; then next moves into tc and result is ok.
void FinishLoad(Testcase& next, const TimeCheck& times, std::string_view name, std::string last,
                Testcase& tc, LoadResult& result);

// The shortest text that reads back as the same double.
std::string ShortestText(double v);
