/*
 * Checks a user's description of a log's columns, finds missing values in a loaded run and reads
 * time stamps. ParseKeyValues only splits text into pairs; unknown keys and repeats stay in the
 * list until LogColumnsError examines the whole description. The parsing and checking functions
 * return a message, empty on success. A missing value is a NaN in its series, which
 * MissingForEstimate names and AnyStepMissing merely detects.
 */
#include "testcase/LogColumns.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "testcase/Fields.h"

namespace {

int FieldIndex(std::string_view name) {
    for (int f = 0; f < RecordFieldCount; ++f)
        if (name == RecordFields[f].name) return f;
    return -1;
}

// The fields that hold angles or angular rates, and the two angle columns that are no field.
bool IsAngle(std::string_view key) {
    for (std::string_view a : {"u1", "u2", "deltas", "theta", "dtheta", "ddtheta", "psi_true", "heading", "cog"})
        if (key == a) return true;
    return false;
}

// Reads exactly n digits starting at `at`. The length test comes first, so a short text fails
// without being read past its end; on failure v may hold a partial number.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int& v) {
    if (at + n > s.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // -400 / 400 = era -1, and yoe stays in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year from 0: 1 March gives 2 / 5 = 0, 1 January gives (153 * 10 + 2)
    // / 5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 itself, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// The first '=' splits an item, so a value may hold more of them. One comma at the very end is
// accepted, an empty item elsewhere is not. Pairs read before a bad item remain in `out`.
std::string ParseKeyValues(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == item.size())
            return "takes KEY=VALUE pairs separated by ',', not '" + std::string(item) + "'";
        out.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    }
    return {};
}

// Returns the first problem found: the renamed columns are checked before the units, and the
// options that go together last.
std::string LogColumnsError(const LogColumns& log) {
    std::vector<std::string> renamed;
    for (const auto& [field, column] : log.names) {
        if (FieldIndex(field) < 0) return "--column " + field + "=" + column + ": " + field + " is no field of a record";
        for (const std::string& r : renamed)
            if (r == field) return "--column names the column of " + field + " twice";
        renamed.push_back(field);
    }
    // Names the option that already produces a field, or gives "" when none does; a field may have
    // one source only.
    const auto made = [&](const std::string& field) -> std::string {
        if (field == "theta" && !log.heading.empty()) return "--heading-column";
        if ((field == "dx" || field == "dy") && !log.sog.empty()) return "--sog and --cog";
        if ((field == "x" || field == "y") && !log.lat.empty()) return "--latlon";
        if (field == "t" && !log.time.empty()) return "--time-column";
        return {};
    };
    for (const std::string& field : renamed)
        if (const std::string by = made(field); !by.empty())
            return "--column " + field + "=...: " + field + " is already made by " + by;
    std::vector<std::string> united;
    for (const auto& [key, unit] : log.units) {
        if (FieldIndex(key) < 0 && key != "heading" && key != "cog")
            return "--units " + key + "=" + unit + ": " + key + " is no field of a record (nor heading or cog)";
        if (unit != "deg" && unit != "rad")
            return "--units " + key + "=" + unit + ": the units are deg and rad";
        // heading and cog are in IsAngle's list, so these two keys pass here although they need
        // not be fields.
        if (!IsAngle(key))
            return "--units " + key + "=" + unit + ": " + key + " is no angle; it is read in metres and seconds";
        for (const std::string& u : united)
            if (u == key) return "--units gives the unit of " + key + " twice";
        united.push_back(key);
        if (key == "heading" && log.heading.empty()) return "--units heading=...: goes with --heading-column";
        if (key == "cog" && log.cog.empty()) return "--units cog=...: goes with --sog and --cog";
        if (key == "theta" && !log.heading.empty()) return "--units theta=...: theta is made from the heading; give heading=" + unit;
    }
    // Comparing the two empty() results catches one name given without the other, whichever it is.
    if (log.sog.empty() != log.cog.empty()) return "--sog and --cog go together";
    if (log.lat.empty() != log.lon.empty()) return "--latlon takes LAT,LON";
    if (log.origin && log.lat.empty()) return "--origin goes with --latlon";
    return {};
}

// k indexes the series unchecked, so it must be a record that exists.
std::string MissingForEstimate(const Testcase& tc, std::int32_t k) {
    std::string s;
    for (const int f : EstimateFields)
        if (std::isnan((tc.*RecordFields[f].series)[static_cast<std::size_t>(k)]))
            s += (s.empty() ? "missing " : " ") + std::string(RecordFields[f].name);
    return s;
}

// Both ends are included; a range with first > last has no steps and gives false.
bool AnyStepMissing(const Testcase& tc, std::int32_t first, std::int32_t last) {
    for (std::int32_t k = first; k <= last; ++k)
        for (const int f : EstimateFields)
            if (std::isnan((tc.*RecordFields[f].series)[static_cast<std::size_t>(k)])) return true;
    return false;
}

std::string ParseIsoTime(std::string_view s, std::int64_t& whole, double& fraction) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    const std::string wanted = "is not an ISO 8601 time such as 2024-05-01T12:30:05.25Z";
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test stands before the single-character tests, so s[4] to s[13] exist when they are
    // read.
    if (!Digits(s, 0, 4, year) || s.size() < 16 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
        !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !Digits(s, 11, 2, hour) ||
        s[13] != ':' || !Digits(s, 14, 2, minute))
        return wanted;
    // Index 16 is just past hh:mm; seconds, when present, move it to 19, and a fraction to the end
    // of its digits.
    std::size_t at = 16;
    fraction = 0;
    if (at < s.size() && s[at] == ':') {
        if (!Digits(s, at + 1, 2, second)) return wanted;
        at += 3;
        if (at < s.size() && (s[at] == '.' || s[at] == ',')) {
            std::size_t end = at + 1;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
            if (end == at + 1) return wanted;
            // The digits are put after "0.", so a decimal comma reads like a point: ",25" becomes
            // 0.25.
            const std::string digits = "0." + std::string(s.substr(at + 1, end - at - 1));
            std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
            at = end;
        }
    }
    static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes MonthDays. Second 60 is let through for leap seconds
    // and counts as second 0 of the next minute.
    if (month < 1 || month > 12 || day < 1 ||
        day > MonthDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 60)
        return "holds no such date or time";
    std::int64_t offset = 0;  // of the zone east of UTC, in seconds
    if (at < s.size()) {
        const std::string_view zone = s.substr(at);
        int oh = 0, om = 0;
        // Z leaves the offset at 0. The sizes 3, 5 and 6 are +02, +0200 and +02:00; any other
        // length is refused, so no text may follow the zone.
        if (zone == "Z" || zone == "z") {
        } else if ((zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2, oh) &&
                   (zone.size() == 3 || (zone.size() == 6 && zone[3] == ':' && Digits(zone, 4, 2, om)) ||
                    (zone.size() == 5 && Digits(zone, 3, 2, om)))) {
            if (oh > 23 || om > 59) return "holds no such time zone";
            offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        } else {
            return wanted;
        }
    }
    // A zone east of UTC is ahead of it, so its offset is taken off: 2024-05-01T12:30:05+02:00 is
    // day 19844, 19844 * 86400 + 45005 - 7200 = 1714559405.
    whole = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return {};
}
