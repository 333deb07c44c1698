#pragma once
// The number formats of the step report. Integers: decimal, '-' when negative, no padding.
// Reals: the general format with 15 significant digits. The magnitude is rounded to 15
// significant digits (exactly, from the double's full binary value; a tie rounds away from
// zero) and trailing zeros are dropped. With the value written 0.d1d2... x 10^E:
//   -3 <= E <= 15: fixed notation, 0.0001 and 123.5 and 100000000000000 (10^14);
//   otherwise:     scientific, 1E-5, 1.5E20, 1E15; no '+' and no leading zeros in the
//                  exponent, which is E - 1.
// Zero of either sign is "0"; infinities are "INF" and "-INF", NaN is "NAN". The decimal
// separator is passed in (the user's regional setting); it may be any text, such as ",".

#include <cstdint>
#include <string>
#include <string_view>

std::string FormatInteger(std::int64_t v);
std::string FormatReal(double v, std::string_view decimalSeparator);

// The shortest text that reads back as the same double ("0.1", "1e+300", "-0", "inf";
// every NaN is "nan"):
// the tables' format, where a reader must get every bit back.
std::string FormatShortest(double v);
