/*
 * Turns what a reader has loaded into warnings and hands the run over. A reader passes each
 * record's time to TimeCheck::Record as it reads, then calls FinishLoad once, which adds the
 * header and time warnings to the result and moves the run out. No check here rejects a run.
 */
#include "testcase/Checks.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "testcase/Fields.h"

std::string ShortestText(double v) {
    if (std::isnan(v)) return "nan";  // whatever its sign bit
    char buf[32];
    // to_chars writes no terminator, so its end pointer bounds the string; a double needs at most
    // 24 characters.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void CheckHeader(const Testcase& tc, std::string_view name, std::vector<std::string>& out) {
    for (int i = 0; i < HeaderFieldCount; ++i) {
        const HeaderField& f = HeaderFields[i];
        const double v = tc.*f.member;
        // The branches exclude each other, so a field gets one warning at most: p2 = -1 passes
        // silently, e2 = -1 warns.
        if (!std::isfinite(v)) {
            // Only a file's own value gets here: values from outside it are refused.
            out.push_back(std::string(name) + ": " + f.name + " = " + ShortestText(v) +
                          ": the file's value is too large for a double and is read as infinity, "
                          "which the model cannot use");
        } else if (f.positive && !(v > 0)) {
            out.push_back(std::string(name) + ": " + f.name + " = " + ShortestText(v) +
                          ", but it must be positive, as " + f.positive);
        } else if (i >= ParameterCount && v < 0) {
            out.push_back(std::string(name) + ": " + f.name + " = " + ShortestText(v) +
                          ": a negative error bound acts as its absolute value, " + ShortestText(-v));
        }
    }
}

void TimeCheck::Record(std::int64_t index, std::int64_t line, double t) {
    // The negated test also catches equal and NaN times. count_ grows only when both tests before
    // it hold: times 0, 5, 1, 2, 2 count 2 and keep record 3.
    if (index > 1 && !(t > previous_) && count_++ == 0) {
        record_ = index;
        line_ = line;
        value_ = t;
        before_ = previous_;
    }
    previous_ = t;
}

void TimeCheck::Finish(std::string_view name, std::vector<std::string>& out) const {
    if (count_ == 0) return;
    std::string s = std::string(name) + ": line " + std::to_string(line_) + ": record " +
                    std::to_string(record_) + ": t = " + ShortestText(value_) +
                    " does not increase on the previous record's " + ShortestText(before_);
    // count_ includes the record already described.
    if (count_ > 1) {
        s += "; " + std::to_string(count_ - 1) +
             (count_ == 2 ? " more record does not increase either" : " more records do not increase either");
    }
    out.push_back(std::move(s));
}

void FinishLoad(Testcase& next, const TimeCheck& times, std::string_view name, std::string last,
                Testcase& tc, LoadResult& result) {
    next.kmax = static_cast<std::int32_t>(next.t.size());
    // The last time, not the largest; back() needs a non-empty vector.
    next.tmax = next.t.empty() ? 0 : next.t.back();

    CheckHeader(next, name, result.warnings);
    times.Finish(name, result.warnings);
    if (!last.empty()) result.warnings.push_back(std::move(last));
    if (next.kmax == 0) {
        result.no_records = true;
        result.warnings.push_back(std::string(name) + ": no records");
    }
    // Moved last, since the checks above read next; an empty run still loads.
    tc = std::move(next);
    result.ok = true;
}
