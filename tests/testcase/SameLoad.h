/*
 * Compares two loaded runs through gtest expectations, taking doubles as their 64 bits, so that
 * NaNs of the same bits pass and 0.0 against -0.0 fails. ExpectSameLoad checks the outcome of the
 * load first and then hands the test cases to ExpectSameRun, which walks the field tables, so a
 * field added to a table is compared with no change here.
 */
#pragma once
// Two loads that must be the same to the last bit: header, records, intervals, warnings.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "testcase/Fields.h"
#include "testcase/RunReader.h"

namespace sameload {

inline std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

inline void ExpectSameRun(const Testcase& got, const Testcase& want) {
    for (const HeaderField& f : HeaderFields) EXPECT_EQ(Bits(got.*f.member), Bits(want.*f.member)) << f.name;
    ASSERT_EQ(got.kmax, want.kmax);
    EXPECT_EQ(Bits(got.tmax), Bits(want.tmax));
    EXPECT_EQ(got.truth_known, want.truth_known);
    for (const RecordField& f : RecordFields) {
        // The sizes must match before the loop, which indexes want by got's length. A failed
        // ASSERT returns from this function only; its caller goes on.
        ASSERT_EQ((got.*f.series).size(), (want.*f.series).size()) << f.name;
        for (std::size_t k = 0; k < (got.*f.series).size(); ++k)
            ASSERT_EQ(Bits((got.*f.series)[k]), Bits((want.*f.series)[k])) << f.name << " record " << k + 1;
    }
    for (const MeasuredField& m : MeasuredFields) {
        ASSERT_EQ((got.*m.series).size(), (want.*m.series).size()) << m.name;
        for (std::size_t k = 0; k < (got.*m.series).size(); ++k) {
            ASSERT_EQ(Bits((got.*m.series)[k].inf), Bits((want.*m.series)[k].inf)) << m.name << " " << k;
            ASSERT_EQ(Bits((got.*m.series)[k].sup), Bits((want.*m.series)[k].sup)) << m.name << " " << k;
            ASSERT_EQ((got.*m.series)[k].empty, (want.*m.series)[k].empty) << m.name << " " << k;
        }
    }
}

inline void ExpectSameLoad(const RunLoad& got, const RunLoad& want) {
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.warnings, want.warnings);
    EXPECT_EQ(got.no_records, want.no_records);
    EXPECT_EQ(got.format, want.format);
    EXPECT_EQ(got.undecided, want.undecided);
    ExpectSameRun(got.testcase, want.testcase);
}

}  // namespace sameload
