/*
 * Checks box, a row of intervals numbered from 1, first in how it stores, copies and moves its
 * components, then in the functions that work on it. The storage tests build boxes with Numbered
 * and compare the outcome with a newly built one through SameBox. The function tests walk tables
 * of named cases made with Make. The table for WidestComponent also feeds the Bisect test, so a
 * row added there without empty components reaches both.
 */
#include <initializer_list>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "box/box.h"
#include "tests/interval/ExpectSame.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
// Has to stay above the tables, whose rows copy it: within one source file such objects are
// initialized in the order of their definition.
const interval Empty{};

box Make(std::initializer_list<interval> xs) {
    box b(static_cast<int>(xs.size()));
    int i = 1;
    for (const interval& x : xs) b[i++] = x;
    return b;
}

::testing::AssertionResult SameBox(const box& got, const box& want) {
    // The sizes come first because the loop indexes both boxes up to the size of got.
    if (got.Size() != want.Size())
        return ::testing::AssertionFailure() << "size " << got.Size() << ", want " << want.Size();
    for (int i = 1; i <= got.Size(); ++i) {
        if (!Same(got[i], want[i]))
            return ::testing::AssertionFailure() << "component " << i << ": " << Same(got[i], want[i]).message();
    }
    return ::testing::AssertionSuccess();
}

// The inline storage ends at InlineDim; the dimensions around it exercise the heap fallback.
const int kDims[] = {1, 3, box::InlineDim, box::InlineDim + 1, 9};

// Component 3 is [3, 30], for example: no two components are alike, so one that is lost or copied
// to the wrong place shows up. With n = 0 the box has no components.
box Numbered(int n) {
    box b(n);
    for (int i = 1; i <= n; ++i) b[i] = interval(i, 10 * i);
    return b;
}

// A box without components counts as empty, though no component of it is.
TEST(Box, Default) {
    const box b;
    EXPECT_EQ(b.Size(), 0);
    EXPECT_TRUE(IsEmpty(b));
}

TEST(Box, NewComponentsAreTheEmptyValue) {
    for (int n : kDims) {
        SCOPED_TRACE(n);
        const box b(n);
        EXPECT_EQ(b.Size(), n);
        EXPECT_TRUE(IsEmpty(b));
        for (int i = 1; i <= n; ++i) ExpectSame(b[i], Empty);
    }
}

TEST(Box, IndexIsOneBased) {
    box b(3);
    b[1] = interval(1, 2);
    b[3] = interval(5, 6);
    ExpectSame(b[1], interval(1, 2));
    ExpectSame(b[2], Empty);
    ExpectSame(b[3], interval(5, 6));
    const box& cb = b;
    ExpectSame(cb[3], interval(5, 6));
}

TEST(Box, CopiesAreDeep) {
    for (int n : kDims) {
        SCOPED_TRACE(n);
        const box a = Numbered(n);
        box copy(a);
        box assigned;
        assigned = a;
        EXPECT_TRUE(SameBox(copy, a));
        EXPECT_TRUE(SameBox(assigned, a));
        // The copies are written at opposite ends; if either shared its array with a, the
        // comparison of a with a new Numbered(n) would fail.
        copy[n] = interval(-1, -1);
        assigned[1] = Empty;
        EXPECT_TRUE(SameBox(a, Numbered(n)));
        ExpectSame(copy[n], interval(-1.0));
        ExpectSame(assigned[1], Empty);
    }
}

// The paver assigns boxes of any dimension into one another: every pair of sizes, both
// inline and heap, growing and shrinking.
TEST(Box, AssignmentTakesTheSourceDimension) {
    for (int from : {0, 1, 3, box::InlineDim, box::InlineDim + 1, 9}) {
        for (int to : {0, 1, 3, box::InlineDim, box::InlineDim + 1, 9}) {
            SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to));
            box dst = Numbered(to);
            const box src = Numbered(from);
            dst = src;
            EXPECT_TRUE(SameBox(dst, src));
            // Writing to dst shows whether it shares an array with src. Dimension 0 has no
            // component to write.
            if (from > 0) {
                dst[from] = Empty;
                ExpectSame(src[from], interval(from, 10 * from));
            }
        }
    }
    // Shrinking then growing again within the array already held.
    box b = Numbered(9);
    b = Numbered(5);
    b = Numbered(2);
    b = Numbered(7);
    EXPECT_TRUE(SameBox(b, Numbered(7)));
}

TEST(Box, SelfAssignment) {
    for (int n : kDims) {
        SCOPED_TRACE(n);
        box b = Numbered(n);
        box& alias = b;
        b = alias;
        EXPECT_TRUE(SameBox(b, Numbered(n)));
        // A move onto itself has to keep the value, while a move into another box leaves the
        // source with size 0.
        b = std::move(alias);
        EXPECT_TRUE(SameBox(b, Numbered(n)));
    }
}

TEST(Box, MovedFromBoxIsEmptyAndReusable) {
    for (int n : kDims) {
        SCOPED_TRACE(n);
        box a = Numbered(n);
        box b(std::move(a));
        EXPECT_TRUE(SameBox(b, Numbered(n)));
        EXPECT_EQ(a.Size(), 0);
        EXPECT_TRUE(IsEmpty(a));
        box c;
        c = std::move(b);
        EXPECT_TRUE(SameBox(c, Numbered(n)));
        EXPECT_EQ(b.Size(), 0);
        // A moved-from box must still accept an assignment and grow from size 0 to n.
        b = c;
        EXPECT_TRUE(SameBox(b, c));
    }
}

TEST(Box, IsEmptyLooksAtEveryComponent) {
    for (int n : kDims) {
        for (int i = 1; i <= n; ++i) {
            SCOPED_TRACE(std::to_string(n) + " components, #" + std::to_string(i) + " emptied");
            box b = Numbered(n);
            EXPECT_FALSE(IsEmpty(b));
            // One empty component is enough, wherever it stands; each place is tried on a new box.
            b[i] = Empty;
            EXPECT_TRUE(IsEmpty(b));
        }
    }
}

// want is an index from 1. The widths 15, 6.28 and 40 of the first row give 3, and among equal
// widths the lowest index wins.
struct WidestCase { const char* name; box b; int want; };
// An empty component ranks below a point, although its stored bounds, both -999, would also give
// width 0. With nothing but empties the answer is still 1.
const WidestCase kWidest[] = {
    {"prior box",              Make({{0, 15}, {0, 6.28}, {0, 40}}), 3},
    {"tie: first wins",        Make({{0, 2}, {5, 7}}),              1},
    {"tie later",              Make({{0, 1}, {0, 3}, {1, 4}}),      2},
    {"widest first",           Make({{0, 9}, {0, 3}, {1, 4}}),      1},
    {"all points",             Make({interval(1.0), interval(2.0)}), 1},
    {"a point beats empties",  Make({Empty, interval(3.0), Empty}), 2},
    {"empties lose",           Make({Empty, {0, 1}}),               2},
    {"all empty",              Make({Empty, Empty, Empty}),         1},
    {"single",                 Make({{0, 1}}),                      1},
    {"infinite",               Make({{0, 1}, {-Inf, 0}, {0, Inf}}), 2},
    {"heap, last widest",      Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}}), 6},
};
TEST(Box, WidestComponent) {
    for (const auto& c : kWidest) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidestComponent(c.b), c.want);
    }
}

// Bisections with their exact halves: the cut is (inf + 1.01 * sup) / 2.01.
struct BisectCase { const char* name; box b; int i; box lower, upper; };
// For [0, 40] the cut is 40.4 / 2.01, about 20.0995 and so just above the midpoint; the components
// not cut go into both halves unchanged. The bounds are written to full precision because a
// difference in the last digit counts, as the point rows show.
const BisectCase kBisectAt[] = {
    {"prior box, widest", Make({{0, 15}, {0, 6.28}, {0, 40}}), 3,
        Make({{0, 15}, {0, 6.28}, {0, 20.09950248756219}}),
        Make({{0, 15}, {0, 6.28}, {20.09950248756219, 40}})},
    {"[1, 4] above its midpoint", Make({{1, 4}}), 1,
        Make({{1, 2.5074626865671643}}), Make({{2.5074626865671643, 4}})},
    {"not the widest", Make({{0, 15}, {0, 6.28}, {0, 40}}), 1,
        Make({{0, 7.537313432835822}, {0, 6.28}, {0, 40}}),
        Make({{7.537313432835822, 15}, {0, 6.28}, {0, 40}})},
    // The cut of a point rounds up: the upper half is left with inf > sup.
    {"point [3, 3]", Make({{0, 1}, interval(3.0)}), 2,
        Make({{0, 1}, Raw(3, 3.0000000000000004)}), Make({{0, 1}, Raw(3.0000000000000004, 3)})},
    {"point [-3, -3]", Make({interval(-3.0)}), 1,
        Make({Raw(-3, -3.0000000000000004)}), Make({Raw(-3.0000000000000004, -3)})},
    // Empty flags are copied as they are, even on the component cut.
    {"other component empty", Make({{0, 2}, Empty}), 1,
        Make({{0, 1.0049751243781095}, Empty}), Make({{1.0049751243781095, 2}, Empty})},
    {"cut component empty", Make({Empty, {0, 1}}), 1,
        Make({Raw(-999, -999.0000000000001, true), {0, 1}}),
        Make({Raw(-999.0000000000001, -999, true), {0, 1}})},
    {"heap", Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}}), 6,
        Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1.0049751243781095}}),
        Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {1.0049751243781095, 2}})},
};
TEST(Box, BisectAt) {
    for (const auto& c : kBisectAt) {
        SCOPED_TRACE(c.name);
        // The halves take B's dimension whatever they held before.
        box lower(7), upper;
        BisectAt(c.b, lower, upper, c.i);
        EXPECT_TRUE(SameBox(lower, c.lower));
        EXPECT_TRUE(SameBox(upper, c.upper));
    }
}

// For [3, 3] the cut comes out as 3.0000000000000004. One half takes it as its sup and the other
// as its inf, so neither equals the box, and comparing a half with its box does not reveal that
// there was nothing left to split.
TEST(Box, PointComponentHalvesDifferFromTheBox) {
    const box b = Make({interval(3.0)});
    box lower, upper;
    Bisect(b, lower, upper);
    EXPECT_FALSE(SameBox(lower, b));
    EXPECT_FALSE(SameBox(upper, b));
}

TEST(Box, BisectCutsTheWidest) {
    for (const auto& c : kWidest) {
        if (IsEmpty(c.b)) continue;
        SCOPED_TRACE(c.name);
        box lower, upper, want_lower, want_upper;
        Bisect(c.b, lower, upper);
        // BisectAt with the known widest index serves as the reference; its own results are held
        // to exact numbers in the test above.
        BisectAt(c.b, want_lower, want_upper, c.want);
        EXPECT_TRUE(SameBox(lower, want_lower));
        EXPECT_TRUE(SameBox(upper, want_upper));
    }
}

// want is the largest move of any bound: in the third row a sup moves by 0.25 and an inf by 3,
// which gives 3. The -1 for an empty component cannot be mistaken for a distance, as those are not
// negative.
struct DistanceCase { const char* name; box a, b; double want; };
const DistanceCase kDistance[] = {
    {"to itself",        Make({{0, 1}, {0, 2}}),   Make({{0, 1}, {0, 2}}),        0},
    {"example",          Make({{0, 1}, {0, 2}}),   Make({{0.5, 1}, {0, 1.5}}),    0.5},
    {"largest of all bounds", Make({{0, 1}, {0, 2}}), Make({{0, 1.25}, {-3, 2}}), 3},
    {"dimension 0",      box(),                    box(),                         0},
    {"empty in the first", Make({{0, 1}, Empty}),  Make({{0, 1}, {0, 2}}),        -1},
    {"empty in the second", Make({{0, 1}, {0, 2}}), Make({Empty, {0, 2}}),        -1},
    // -1 at once, whatever a component before it gave.
    {"empty after a large move", Make({{0, 100}, {0, 1}}), Make({{0, 1}, Empty}), -1},
    {"heap",             Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}),
                         Make({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0.25, 1}}), 0.25},
};
TEST(Box, Distance) {
    for (const auto& c : kDistance) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Distance(c.a, c.b), c.want);
        // Swapping the boxes must not change the result; both boxes of a row have the same
        // dimension.
        EXPECT_EQ(Distance(c.b, c.a), c.want);
    }
    // Only the first box's components count.
    EXPECT_EQ(Distance(Make({{0, 1}}), Make({{0, 1}, Empty})), 0);
}

}  // namespace
