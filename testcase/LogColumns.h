#pragma once
// How the columns of a boat's own CSV log become the fields of a record, declared by the
// user instead of converted by hand: a field's column under another name, columns in
// degrees, a compass heading, speed and course over ground, latitude and longitude, and
// ISO 8601 time stamps.
//
// - names: field -> the log's column for it ("theta" -> "heading_rad").
// - units: field (or "heading", "cog") -> "deg" or "rad"; a value in degrees becomes
//   x * (π/180), one multiplication by the double nearest π/180. Angles (and angular
//   rates, per second) only; every other column is in metres, seconds and radians.
// - heading: a compass heading column (clockwise from north) gives theta = π/2 - heading,
//   anticlockwise from the x axis with x east and y north.
// - sog, cog: speed over ground and course over ground (clockwise from north) give
//   dx = sog sin(cog), dy = sog cos(cog).
// - lat, lon: latitude and longitude in degrees (WGS 84) give x east and y north in metres,
//   in the local tangent plane at `origin` or else at the first record holding both.
// - time: ISO 8601 time stamps give t in seconds from the first record.

#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testcase/Testcase.h"

struct LogColumns {
    std::vector<std::pair<std::string, std::string>> names;  // field, column
    std::vector<std::pair<std::string, std::string>> units;  // field, "deg" or "rad"
    std::string heading;
    std::string sog, cog;
    std::string lat, lon;
    std::optional<std::pair<double, double>> origin;  // latitude, longitude in degrees
    std::string time;

    bool operator==(const LogColumns&) const = default;
};

// Reads "KEY=VALUE,KEY=VALUE" into pairs, after the one given before; returns why it
// cannot ("" when it can).
std::string ParseKeyValues(std::string_view text, std::vector<std::pair<std::string, std::string>>& out);

// Why `log` cannot be used: an unknown field, unit or key, a field both renamed and made
// from another column, a unit on a field that is no angle; "" when it can.
std::string LogColumnsError(const LogColumns& log);

// The double nearest π/180: degrees are converted as x * DegreesToRadians.
inline constexpr double DegreesToRadians = std::numbers::pi / 180;

// The fields of a record the wind estimate reads, and those of step k (record k) that hold
// no value (NaN), as "missing theta dx"; "" when the step can be solved.
inline constexpr int EstimateFields[] = {7, 9, 10, 11, 13, 14};  // theta dx dy dtheta ddx ddy
std::string MissingForEstimate(const Testcase& tc, std::int32_t k);

// Whether any step of first..last misses a value the estimate reads.
bool AnyStepMissing(const Testcase& tc, std::int32_t first, std::int32_t last);

// An ISO 8601 time stamp: YYYY-MM-DD, 'T' or a blank, hh:mm[:ss[.fraction]], then
// nothing (read as UTC), 'Z' or an offset ±hh[:mm]. `whole` is the seconds since
// 1970-01-01 UTC, `fraction` the decimal fraction of the second in [0, 1). Returns why the
// text is not one ("" when it is).
std::string ParseIsoTime(std::string_view text, std::int64_t& whole, double& fraction);
