#pragma once
// Bit-exact comparison of intervals for the tests. Results must match another
// implementation to the last bit, so == on doubles (which equates -0 and +0) is not
// enough. NaNs compare equal to each other: their payload is the platform's business.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "interval/interval.h"

inline bool SameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline std::string Show(const interval& x) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "{%.17g, %.17g%s}", x.inf, x.sup, x.empty ? ", empty" : "");
    return buf;
}

inline ::testing::AssertionResult Same(const interval& got, const interval& want) {
    if (SameBits(got.inf, want.inf) && SameBits(got.sup, want.sup) && got.empty == want.empty)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Show(got) << ", want " << Show(want);
}

#define ExpectSame(got, want) EXPECT_TRUE(Same((got), (want)))

// An interval with exactly these fields, bypassing the ordering constructor: for results
// whose signed zeros or flags the ordering constructor would not produce from a literal.
constexpr interval Raw(double inf, double sup, bool empty = false) {
    interval r;
    r.inf = inf;
    r.sup = sup;
    r.empty = empty;
    return r;
}
