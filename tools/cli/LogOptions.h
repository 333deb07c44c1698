/*
 * Binds command-line words to the fields of a LogColumns. Options that take one column name are
 * bound straight to a string, while the compound ones go through callbacks that split the text and
 * throw CLI::ValidationError, which comes out of CLI11's parse as a ParseError. Bindings and
 * callbacks hold references into `log`, so it must outlive the parse and can be read only after
 * it. Column names and units are just stored here; no log is opened and no value converted.
 */
#pragma once
// The options that say how a CSV log's columns give the fields of a record (--column,
// --units, --heading-column, --sog, --cog, --latlon, --origin, --time-column), declared
// once for every tool that reads logs: the batch tool's commands and the window.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "testcase/LogColumns.h"

namespace cli {

// Reads a finite double from all of `text`; returns why it cannot, or an empty string.
inline std::string ParseFinite(const std::string& text, double& v) {
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and skips neither leading spaces nor a '+', so " 5", "+5" and
    // an empty text are all refused as not a number.
    const auto r = std::from_chars(text.data(), end, v);
    if (r.ec == std::errc::result_out_of_range) return "'" + text + "' is out of range";
    // The pointer test makes the whole text count: "48.1N" parses as 48.1 but stops at the N, and
    // is refused.
    if (r.ec != std::errc() || r.ptr != end) return "'" + text + "' is not a number";
    // from_chars accepts "inf" and "nan" as valid numbers, so they need a test of their own. By
    // then `v` already holds the value, so callers must look at the returned text before using it.
    if (!std::isfinite(v)) return "'" + text + "' is not finite";
    return {};
}

// Declares the options on `command`, in the group "CSV log columns", filling `log`.
inline void AddLogColumnOptions(CLI::App& command, LogColumns& log) {
    // A CSV log as the boat wrote it.
    const auto pairs = [](const char* name, std::vector<std::pair<std::string, std::string>>& out) {
        // `out` is itself a reference to a member of the caller's LogColumns, so capturing it by
        // reference stays valid after `pairs` returns. `name` is copied as a pointer and must
        // point to a string that lives as long, such as a literal.
        return [name, &out](const std::vector<std::string>& texts) {
            for (const std::string& text : texts)
                if (const std::string why = ParseKeyValues(text, out); !why.empty())
                    throw CLI::ValidationError(name, why);
        };
    };
    // The callback gets one text per occurrence: `--column x=E,y=N --column t=T` gives two, with
    // the commas left for ParseKeyValues. An option with a vector value would otherwise go on
    // taking words, so allow_extra_args(false) is what keeps a file name after the pairs from
    // being swallowed.
    command.add_option_function<std::vector<std::string>>("--column", pairs("--column", log.names),
                                             "The log's column for a field, as FIELD=NAME pairs separated by ','; "
                                             "may be given again.")
        ->type_name("FIELD=NAME,...")
        ->allow_extra_args(false)
        ->group("CSV log columns");
    command.add_option_function<std::vector<std::string>>("--units", pairs("--units", log.units),
                                             "Units of angle columns, as FIELD=deg or FIELD=rad pairs separated by "
                                             "',' (heading and cog too); a value in degrees becomes x * (pi/180). "
                                             "Other columns are in metres, seconds and radians.")
        ->type_name("FIELD=UNIT,...")
        ->allow_extra_args(false)
        ->group("CSV log columns");
    // For example, a compass heading of pi/2 (east) gives theta = 0, along the x axis, and north
    // gives pi/2.
    command.add_option("--heading-column", log.heading,
                       "A compass heading (clockwise from north) gives theta = pi/2 - heading.")
        ->type_name("NAME")
        ->group("CSV log columns");
    command.add_option("--sog", log.sog, "Speed over ground, m/s: with --cog it gives dx and dy.")
        ->type_name("NAME")
        ->group("CSV log columns");
    // For example, sog = 2 with cog = pi/2 (due east) gives dx = 2 and dy = 0.
    command.add_option("--cog", log.cog,
                       "Course over ground (clockwise from north): dx = sog sin(cog), dy = sog cos(cog).")
        ->type_name("NAME")
        ->group("CSV log columns");
    command.add_option_function<std::string>(
               "--latlon",
               [&log](const std::string& text) {
                   const std::size_t comma = text.find(',');
                   // Exactly one comma with text on both sides passes: ",lon", "lat," and "a,b,c"
                   // are all refused. A column whose own name holds a comma therefore cannot be
                   // named here.
                   if (comma == std::string::npos || comma == 0 || comma + 1 == text.size() ||
                       text.find(',', comma + 1) != std::string::npos)
                       throw CLI::ValidationError("--latlon", "takes LAT,LON, two column names, not '" + text + "'");
                   log.lat = text.substr(0, comma);
                   log.lon = text.substr(comma + 1);
               },
               "Latitude and longitude columns in degrees (WGS 84): x east and y north in metres, in "
               "the plane tangent to the ellipsoid at the first fix (PROJ's topocentric conversion).")
        ->type_name("LAT,LON")
        ->group("CSV log columns");
    command.add_option_function<std::string>(
               "--origin",
               [&log](const std::string& text) {
                   const std::size_t comma = text.find(',');
                   double lat = 0, lon = 0;
                   // An empty `why` means success so far, and the longitude is read only if the
                   // latitude was good, so the first fault is the one reported. A second comma
                   // needs no test: "1,2,3" leaves "2,3" for the longitude, which ParseFinite
                   // refuses.
                   std::string why = comma == std::string::npos ? "takes LAT,LON in degrees, not '" + text + "'"
                                                                : cli::ParseFinite(text.substr(0, comma), lat);
                   if (why.empty()) why = cli::ParseFinite(text.substr(comma + 1), lon);
                   if (!why.empty()) throw CLI::ValidationError("--origin", why);
                   // Set only once both numbers are good, so a refused value leaves the origin as
                   // it was.
                   log.origin = std::pair{lat, lon};
               },
               "With --latlon: the tangent plane's origin instead of the first fix.")
        ->type_name("LAT,LON")
        ->group("CSV log columns");
    command.add_option("--time-column", log.time,
                       "ISO 8601 time stamps (2024-05-01T12:30:05.25Z; an offset such as +02:00, or "
                       "none for UTC) give t in seconds from the first record.")
        ->type_name("NAME")
        ->group("CSV log columns");
}

}  // namespace cli
