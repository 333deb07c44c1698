#include "report/Format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

constexpr int Significant = 15;

// The largest exponent that still writes in fixed notation (10^14 has E = 15).
constexpr int FixedMaxE = 15;
constexpr int FixedMinE = -3;

// Every double has an exact decimal expansion of at most 767 significant digits; asking
// for that many makes the digits exact, so the rounding below is a single rounding.
constexpr int ExactDigits = 767;

struct Decimal {
    std::string digits;  // d1 d2 ..., d1 != 0, no trailing zeros
    int e = 0;           // value = 0.d1d2... x 10^e
};

// |v| rounded to Significant digits; v finite and nonzero.
Decimal RoundedDecimal(double v) {
    char buf[ExactDigits + 32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific,
                                 ExactDigits - 1);
    // "d.ddd...e[+-]XX"
    std::string exact;
    const char* p = buf;
    for (; p != r.ptr && *p != 'e'; ++p)
        if (*p != '.') exact += *p;
    // value = d.ddd x 10^exp10; the exponent is "e", a sign and digits
    int exp10 = 0;
    const bool negative = p + 1 != r.ptr && p[1] == '-';
    for (const char* q = p + 2; q < r.ptr; ++q) exp10 = exp10 * 10 + (*q - '0');
    if (negative) exp10 = -exp10;

    Decimal d;
    d.digits = exact.substr(0, Significant);
    d.e = exp10 + 1;
    if (exact[Significant] >= '5') {
        int i = Significant - 1;
        for (; i >= 0 && d.digits[i] == '9'; --i) d.digits[i] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {  // 99...9 carried into a new leading digit
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.e;
        }
    }
    while (d.digits.back() == '0') d.digits.pop_back();
    return d;
}

}  // namespace

std::string FormatInteger(std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatShortest(double v) {
    // A NaN's sign bit means nothing, and "-nan" reads back in few parsers.
    if (std::isnan(v)) return "nan";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatReal(double v, std::string_view decimalSeparator) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (v == 0) return "0";

    const Decimal d = RoundedDecimal(v);
    const int n = static_cast<int>(d.digits.size());
    std::string out = v < 0 ? "-" : "";
    if (d.e >= FixedMinE && d.e <= FixedMaxE) {
        if (d.e <= 0) {
            out += '0';
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-d.e), '0');
            out += d.digits;
        } else if (n <= d.e) {
            out += d.digits;
            out.append(static_cast<std::size_t>(d.e - n), '0');
        } else {
            out.append(d.digits, 0, static_cast<std::size_t>(d.e));
            out += decimalSeparator;
            out.append(d.digits, static_cast<std::size_t>(d.e));
        }
    } else {
        out += d.digits[0];
        if (n > 1) {
            out += decimalSeparator;
            out.append(d.digits, 1);
        }
        out += 'E';
        out += FormatInteger(d.e - 1);
    }
    return out;
}
