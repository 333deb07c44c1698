// The loader's number scanning against the rules it replaced: a digit-by-digit scan of the
// grammar that then converted exactly the digits it found. The two must agree on what is
// a number, where it ends, and every bit of its value.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "testcase/Load.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scan as it was: the grammar first, digit by digit, then from_chars on exactly the
// digits found.
bool ReferenceScan(const char*& p, double& v) {
    const char* s = p;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const char* const mantissa = s;

    // Decimal exponent of the first non-zero digit, to tell overflow from underflow.
    constexpr std::int64_t Cap = std::int64_t{1} << 50;
    std::int64_t lead = 0;
    bool nonzero = false;
    int digits = 0;
    for (; IsDigit(*s); ++s, ++digits) {
        if (nonzero) lead += lead < Cap ? 1 : 0;
        else if (*s != '0') nonzero = true;
    }
    if (*s == '.') {
        ++s;
        for (; IsDigit(*s); ++s, ++digits) {
            if (nonzero) continue;
            lead -= lead > -Cap ? 1 : 0;
            if (*s != '0') nonzero = true;
        }
    }
    if (digits == 0) return false;

    std::int64_t exponent = 0;
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') negativeExponent = *e++ == '-';
        if (IsDigit(*e)) {
            for (; IsDigit(*e); ++e) {
                if (exponent < Cap) exponent = exponent * 10 + (*e - '0');
            }
            if (negativeExponent) exponent = -exponent;
            s = e;
        }
        // Otherwise the 'e' is not part of the number, which ends before it.
    }

    double magnitude = 0;
    const auto r = std::from_chars(mantissa, s, magnitude, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s) {
        return false;  // cannot happen for text of the grammar above
    }
    v = negative ? -magnitude : magnitude;
    p = s;
    return true;
}

struct Outcome {
    bool ok;
    std::ptrdiff_t used;
    std::uint64_t bits;
    bool operator==(const Outcome&) const = default;
};

Outcome Reference(const std::string& s) {
    const char* p = s.c_str();
    double v = 42;
    const bool ok = ReferenceScan(p, v);
    return {ok, p - s.c_str(), std::bit_cast<std::uint64_t>(v)};
}

// Both forms of the loader's scan: NUL-terminated, and bounded by the text's end.
void ExpectAgrees(const std::string& s) {
    const Outcome want = Reference(s);
    const char* p = s.c_str();
    double v = 42;
    const bool ok = ScanNumber(p, v);
    ASSERT_EQ((Outcome{ok, p - s.c_str(), std::bit_cast<std::uint64_t>(v)}), want) << "'" << s << "'";
    const std::vector<char> copy(s.begin(), s.end());  // no terminator after it
    const char* q = copy.data();
    double w = 42;
    const bool bounded = ScanNumber(q, copy.data() + copy.size(), w);
    ASSERT_EQ((Outcome{bounded, q - copy.data(), std::bit_cast<std::uint64_t>(w)}), want) << "'" << s << "'";
}

TEST(ScanNumber, AgreesOnEdges) {
    const std::string zeros(400, '0');
    const std::string nines(800, '9');
    const std::vector<std::string> edges = {
        "", " ", "+", "-", ".", "-.", "+.", "..5", ".5", "5.", "-5.", "+.5", "5.e3", ".e3", "e3", "E3",
        "1e", "1e+", "1e-", "1e+5", "1E-5", "1e5.5", "1ee5", "--5", "-+5", "+-5", "- 5", "0x10", "0X1p3",
        "inf", "-inf", "infinity", "nan", "NaN", "-nan(1)", "1,5", "1;5", "1_000", "\t\n\v\f\r 7", "7\0 8",
        "1e400", "-1e400", "1e-400", "-1e-400", "2e-324", "3e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "4.9406564584124654e-324", "2.2250738585072011e-308",
        "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623158e308",
        "1.7976931348623159e308", "9007199254740993", "9007199254740992.5", "1e99999999999999999999",
        "0e99999999999999999999", "1e-99999999999999999999", "0." + zeros + "1", "0." + zeros + "1e400",
        "1" + zeros, "1" + zeros + "e-400", nines, nines + "e-800", "0." + nines, "." + nines + "e1",
        "00000000000000000000001.5", "-0", "+0", "-0.0e5", "0.000", "123456789012345678901234567890",
        "0.1000000000000000055511151231257827", "0.1000000000000000055511151231257828",
    };
    for (const std::string& s : edges) ExpectAgrees(s);
}

TEST(ScanNumber, AgreesOnRandomNumbers) {
    std::mt19937_64 random(20240103);
    char buf[64];
    const char alphabet[] = "0123456789..eE+- x";
    for (int i = 0; i < 1000000; ++i) {
        std::string s;
        switch (i % 4) {
        case 0: {  // a double of any bits, in its shortest form and with all 17 digits
            const double d = std::bit_cast<double>(random());
            if (d != d) continue;
            s.assign(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
            if (i % 8 == 0) s.assign(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.17e", d)));
            break;
        }
        case 1: {  // values as files hold them
            const double d = std::uniform_real_distribution<double>(-1000, 1000)(random);
            s.assign(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.*f",
                                                                 static_cast<int>(random() % 20), d)));
            break;
        }
        case 2: {  // long mantissas with exponents near the ends of the range
            const int digits = 1 + static_cast<int>(random() % 60);
            for (int k = 0; k < digits; ++k) s += static_cast<char>('0' + random() % 10);
            if (random() % 2) {
                const std::size_t at = random() % (s.size() + 1);
                s = s.substr(0, at) + "." + s.substr(at);
            }
            s += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
            if (random() % 2) s = "-" + s;
            break;
        }
        default: {  // text near the grammar
            const int length = static_cast<int>(random() % 12);
            for (int k = 0; k < length; ++k) s += alphabet[random() % (sizeof alphabet - 1)];
            break;
        }
        }
        ExpectAgrees(s);
    }
}

}  // namespace
