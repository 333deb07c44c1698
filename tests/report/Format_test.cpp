/*
 * Pins down the text of reals and integers: 15 significant digits, trailing zeros dropped, fixed
 * or scientific layout by exponent, and a decimal separator chosen by the caller. Literal tables
 * fix the layout, the special values and the rounding of ties. A seeded random run then compares
 * digits and exponents with std::to_chars, leaving out the exact ties, where the two round
 * differently.
 */
#include "report/Format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

struct RealCase {
    const char* name;
    double v;
    const char* want;  // with '.' as the separator
};

// Positive values; each row also runs negated.
const RealCase kReal[] = {
    {"integer",                    2,                           "2"},
    {"one",                        1,                           "1"},
    {"ten",                        10,                          "10"},
    {"one decimal",                123.5,                       "123.5"},
    {"two and a half",             2.5,                         "2.5"},
    {"below one",                  0.012,                       "0.012"},
    {"tenth",                      0.1,                         "0.1"},
    {"thousandth",                 0.001,                       "0.001"},
    {"smallest fixed exponent",    1e-4,                        "0.0001"},
    {"largest scientific below",   1e-5,                        "1E-5"},
    {"five e-5",                   5e-5,                        "5E-5"},
    {"largest fixed exponent",     1e14,                        "100000000000000"},
    {"ten to the 15",              1e15,                        "1E15"},
    {"ten to the 16",              1e16,                        "1E16"},
    {"digits and large exponent",  1.5e20,                      "1.5E20"},
    {"sum rounds to 15 digits",    0.1 + 0.2,                   "0.3"},
    {"third",                      1.0 / 3,                     "0.333333333333333"},
    {"two thirds rounds up",       2.0 / 3,                     "0.666666666666667"},
    {"fixed with fraction",        1234567.25,                  "1234567.25"},
    {"16 digits rounded, E 15",    123456789012345.6,           "123456789012346"},
    {"16 digits rounded, E 14",    12345678901234.56,           "12345678901234.6"},
    {"rounding carries into E 16", 999999999999999.9,           "1E15"},
    {"rounding carries into E -3", std::nextafter(1e-4, 0.0),   "0.0001"},
    {"rounding carries, scientific", std::nextafter(1e-5, 0.0), "1E-5"},
    {"scientific, many digits",    123456789012345678.0,        "1.23456789012346E17"},
    {"exact tie, integer",         1000000000000005.0,          "1.00000000000001E15"},
    {"exact tie, 2^-22",           std::ldexp(1.0, -22),        "2.38418579101563E-7"},
    {"largest double",             std::numeric_limits<double>::max(),        "1.79769313486232E308"},
    {"smallest normal",            std::numeric_limits<double>::min(),        "2.2250738585072E-308"},
    {"smallest subnormal",         std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
};

// The layout is chosen after rounding to 15 digits: fixed for exponents -4 to 14, scientific
// outside. So 999999999999999.9 first becomes 1000000000000000, whose exponent is 15, and prints
// as 1E15; the double just below 1e-4 rounds up to 1e-4 and prints fixed, as 0.0001.
TEST(FormatReal, Table) {
    for (const auto& c : kReal) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatReal(c.v, "."), c.want);
        // The sign is put before the text of the magnitude, so ties round away from zero on both
        // sides: -1000000000000005 gives -1.00000000000001E15.
        EXPECT_EQ(FormatReal(-c.v, "."), std::string("-") + c.want);
    }
}

// True when v's exact decimal expansion is 15 digits, then 5, then nothing.
bool IsExactTie(double v) {
    // A double has at most 767 significant digits, so one digit before the point and 766 after it
    // spell the value exactly. With point, sign and exponent that stays below 800 characters.
    char buf[800];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 766);
    const std::string s(buf, r.ptr);
    // Drops the point and the exponent, leaving the digits alone. This counts on a positive v,
    // since a minus sign would shift every position by one.
    const std::string digits = s.substr(0, 1) + s.substr(2, s.find('e') - 2);
    // Index 15 is the 16th digit, the first one that rounding to 15 digits removes.
    // 1000000000000005 has a 5 there and only zeros after it, so it is a tie: to even it would end
    // in 0, while the table above wants 1.00000000000001E15.
    return digits[15] == '5' && digits.find_first_not_of('0', 16) == std::string::npos;
}

// Oracle: the standard library's 15-digit scientific form is rounded from the same exact
// value, so both texts must read back as the same double; they differ only on exact ties,
// which the standard rounds to even and the rows above cover. Checks the digits and the
// exponent, not the layout.
TEST(FormatReal, ReadsBackAsStandardRounding) {
    std::mt19937_64 rng(12345);
    // Wider than the range of double on purpose: powers below 1e-323 become 0 and those above
    // 1e308 become infinity. Subnormals are thus reached, zeros are compared like other values,
    // and infinities are skipped below.
    std::uniform_int_distribution<int> exponent(-330, 310);
    std::uniform_real_distribution<double> mantissa(1, 10);
    for (int i = 0; i < 20000; ++i) {
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (!std::isfinite(v) || IsExactTie(v)) continue;
        char buf[64];
        // Precision 14 means 14 digits after the point, 15 in all. to_chars writes no terminator,
        // so one byte is held back for it.
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific, 14);
        *r.ptr = '\0';
        const std::string ours = FormatReal(v, ".");
        // The texts may differ in layout, such as 0.0001 against 1.00000000000000e-04, so they are
        // compared as the doubles they read back to.
        ASSERT_EQ(std::strtod(ours.c_str(), nullptr), std::strtod(buf, nullptr))
            << "v = " << buf << ", ours " << ours;
        // A positive exponent has neither padding nor a plus sign: E15, not E+15 or E015.
        ASSERT_EQ(ours.find("E0"), std::string::npos) << ours;
        ASSERT_EQ(ours.find("E+"), std::string::npos) << ours;
    }
}

struct SpecialCase {
    const char* name;
    double v;
    const char* want;
};

// Neither zero nor NaN keeps its sign; only infinity does.
const SpecialCase kSpecial[] = {
    {"zero",              0.0,                                        "0"},
    {"negative zero",     -0.0,                                       "0"},
    {"infinity",          std::numeric_limits<double>::infinity(),    "INF"},
    {"negative infinity", -std::numeric_limits<double>::infinity(),   "-INF"},
    {"NaN",               std::numeric_limits<double>::quiet_NaN(),   "NAN"},
    {"negative NaN",      -std::numeric_limits<double>::quiet_NaN(),  "NAN"},
};

TEST(FormatReal, ZeroInfinityNaN) {
    for (const auto& c : kSpecial) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatReal(c.v, "."), c.want);
        // None of these texts has a decimal point, so the separator must change nothing.
        EXPECT_EQ(FormatReal(c.v, ","), c.want);
    }
}

struct SeparatorCase {
    const char* name;
    double v;
    // A string and not a char, because a separator can take several bytes, as the last row's does.
    // It appears only when there are digits after it: 100 and 1E-5 have none.
    const char* sep;
    const char* want;
};

const SeparatorCase kSeparator[] = {
    {"comma, fixed",           2.5,    ",",       "2,5"},
    {"comma, below one",       1e-4,   ",",       "0,0001"},
    {"comma, negative",        -0.012, ",",       "-0,012"},
    {"comma, scientific",      1.5e20, ",",       "1,5E20"},
    {"comma, integer value",   100,    ",",       "100"},
    {"comma, one digit sci",   1e-5,   ",",       "1E-5"},
    {"multi-byte separator",   2.5,    "\u066B",  "2\u066B5"},
};

TEST(FormatReal, DecimalSeparator) {
    for (const auto& c : kSeparator) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatReal(c.v, c.sep), c.want);
    }
}

struct IntegerCase {
    const char* name;
    std::int64_t v;
    const char* want;
};

const IntegerCase kInteger[] = {
    {"zero",          0,                                       "0"},
    {"small",         3,                                       "3"},
    {"negative",      -7,                                      "-7"},
    {"no padding",    120,                                     "120"},
    {"int32 minimum", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    {"int64 minimum", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    {"int64 maximum", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
};

// The int64 minimum has no positive counterpart in its type, so code that negates first and then
// prints the digits would overflow on it.
TEST(FormatInteger, Table) {
    for (const auto& c : kInteger) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatInteger(c.v), c.want);
    }
}

}  // namespace
