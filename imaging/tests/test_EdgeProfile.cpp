/*
 * Checks edge-profile helpers against small tables worked by hand: choosing an odd median window,
 * filtering a profile in place, splitting its columns at the apex, turning outline points into
 * vectors and intersecting two edges. A profile is a plain array indexed by column, and column
 * lists pick entries out of it. The last test runs the functors through standard algorithms, so
 * ties and missing values are judged by the element picked or kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "VumIp/EdgeProfile.h"
#include "support/AllocFailure.h"

namespace {

using Profile = std::vector<int32_t>;
using Vum::tagPOINT;

TEST(EdgeProfileMedianRange, OddWindowsOfAMillimetre) {
    struct Case {
        int32_t dpi;
        int32_t range;
    };
    // The ranges fit twice the whole pixels in a millimetre plus one, with 3 as the floor: 300 /
    // 25.4 is 11.8, so 2 * 11 + 1 = 23, while 25 dpi would give 1 and is raised to 3.
    for (const Case& c : {Case{50, 3}, Case{25, 3}, Case{600, 47}, Case{300, 23}, Case{0, 3}}) {
        EXPECT_EQ(get_median_range(c.dpi), c.range) << c.dpi;
    }
    EXPECT_EQ(get_median_range_ex(300, 1000), 23);
    EXPECT_EQ(get_median_range_ex(300, 5000), 119);
    EXPECT_EQ(get_median_range_ex(10, 1000), 3);
    for (auto [in, out] : {std::pair{14, 15}, {15, 15}, {0, 1}, {-4, 1}, {2, 3}}) {
        EXPECT_EQ(odd_median_range(in), out) << in;
    }
}

struct MedianCase {
    const char* name;
    Profile data;
    int32_t range;
    Profile expected;
};

void PrintTo(const MedianCase& c, std::ostream* os) {
    *os << c.name;
}

class ReviseMedianEx : public ::testing::TestWithParam<MedianCase> {};

TEST_P(ReviseMedianEx, FiltersInPlace) {
    const MedianCase& c = GetParam();
    Profile data = c.data;
    revise_median_ex(data.data(), static_cast<int32_t>(data.size()), c.range);
    EXPECT_EQ(data, c.expected);
}

// Windows that reach past an end repeat the end value. In the first case they are (5, 5, -1), (5,
// -1, 7) and (-1, 7, 7), with medians 5, 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    Table, ReviseMedianEx,
    ::testing::Values(MedianCase{"PaddedEndsAndMinusOneTakePart", {5, -1, 7}, 3, {5, 5, 7}},
                      MedianCase{"SpikeRemoved", {4, 4, 90, 4, 4}, 3, {4, 4, 4, 4, 4}},
                      MedianCase{"EvenRangeActsAsNextOdd", {1, 9, 2, 8, 3}, 4, {1, 2, 3, 3, 3}},
                      MedianCase{"RangeOneKeepsData", {3, 1, 2}, 1, {3, 1, 2}},
                      MedianCase{"WindowWiderThanData", {2, 9}, 7, {2, 9}}),
    [](const ::testing::TestParamInfo<MedianCase>& p) { return p.param.name; });

TEST(ReviseMedianExMemory, CountZeroAndMissingMemoryLeaveTheData) {
    Profile data{5, 1, 5};
    revise_median_ex(data.data(), 0, 3);
    EXPECT_EQ(data, (Profile{5, 1, 5}));
    // A completed pass would turn the middle 1 into 5, so unchanged data shows that the filter
    // gave up without writing.
    for (int ok : {0, 1}) {
        ztq::test::FailAllocationsAfter fail(ok);
        revise_median_ex(data.data(), 3, 3);
        EXPECT_EQ(data, (Profile{5, 1, 5})) << ok;
    }
}

TEST(EdgeProfileSplit, TiedApexSplitsAtFirstAndLast) {
    //                 col: 0   1   2   3  4   5   6
    const Profile edge{50, 40, 30, 30, 45, 30, 60};
    const Profile cols{0, 1, 2, 3, 4, 5, 6};
    Profile out0{99};
    Profile out1;
    // The lowest value, 30, sits at columns 2, 3 and 5. The first list runs from the left to
    // column 2 and the second from the right back to column 5. The old 99 must be gone.
    get_sep_xvec(edge.data(), cols, out0, out1);
    EXPECT_EQ(out0, (Profile{0, 1, 2}));
    EXPECT_EQ(out1, (Profile{6, 5}));

    // With false the split fits the largest value instead: 60 occurs once, at column 6, which
    // therefore ends both lists.
    get_sep_xvec_ex(edge.data(), cols, out0, out1, false);
    EXPECT_EQ(out0, (Profile{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(out1, (Profile{6}));

    get_sep_xvec(edge.data(), Profile{}, out0, out1);
    EXPECT_TRUE(out0.empty() && out1.empty());
}

TEST(EdgeProfileSegments, VectorsBetweenOutlinePoints) {
    const Profile edge{10, 0, 0, 4, 0, 12};
    std::vector<tagPOINT> out;
    // The y parts are absolute differences: 10 to 4 gives 6, and 4 to 12 gives 8.
    get_pvec(edge.data(), Profile{0, 3, 5}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 3);
    EXPECT_EQ(out[0].y, 6);
    EXPECT_EQ(out[1].x, 2);
    EXPECT_EQ(out[1].y, 8);
    // A single column forms no vector, and the two from the call before stay in place.
    get_pvec(edge.data(), Profile{4}, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(EdgeProfileCross, MeetingPointOfTwoEdges) {
    struct Case {
        int32_t a, b, u, w;
        tagPOINT expected;
    };
    // A zero direction gives (0, 0) instead of a division by zero. Results lose their fraction:
    // the third case solves to column 391.09 and row 89.1.
    const Case cases[] = {
        {0, 0, 5, 7, {0, 0}},
        {1, 0, 20, 30, {30, 20}},                // level top edge, upright side edge
        {100, 10, 50, 400, {391, 89}},           // row = 50 + 0.1 col, col = 400 - 0.1 row
        {60000, 600, 3000, 5000, {4969, 3049}},  // components past 32-bit squares
    };
    for (const Case& c : cases) {
        const tagPOINT p = cross_y_x(c.a, c.b, c.u, c.w);
        EXPECT_EQ(p.x, c.expected.x) << c.a << "," << c.b;
        EXPECT_EQ(p.y, c.expected.y) << c.a << "," << c.b;
    }
}

TEST(EdgeProfileFunctors, PickAndRemoveSegments) {
    const Profile values{-1, 40, 40, 50};
    EXPECT_EQ(std::min_element(values.begin(), values.end(), CMinEx()) - values.begin(), 1);
    const Profile allMissing{-1, -7};
    EXPECT_EQ(std::min_element(allMissing.begin(), allMissing.end(), CMinEx()) - allMissing.begin(), 0);

    const std::vector<tagPOINT> segs{{3, 4}, {0, 5}, {5, 0}, {4, 1}, {5, 2}};
    EXPECT_EQ(std::max_element(segs.begin(), segs.end(), CMaxLengthVec()) - segs.begin(), 4);
    EXPECT_EQ(std::max_element(segs.begin(), segs.begin() + 3, CMaxLengthVec()) - segs.begin(), 0);
    EXPECT_EQ(std::max_element(segs.begin(), segs.end(), CMaxLengthVec2()) - segs.begin(), 4);
    // Three segments tie at a squared length of 25. CMaxLengthVec keeps the first of them, but
    // this functor prefers (5, 0).
    EXPECT_EQ(std::max_element(segs.begin(), segs.begin() + 4, CMaxLengthVec2()) - segs.begin(), 2);

    const Profile edge{7, 3, 9};
    const Profile cols{0, 1, 2};
    EXPECT_EQ(*std::max_element(cols.begin(), cols.end(), CXVecMax(edge.data())), 2);

    std::vector<tagPOINT> byLength = segs;
    byLength.erase(std::remove_if(byLength.begin(), byLength.end(), CRemovePVec(5)), byLength.end());
    ASSERT_EQ(byLength.size(), 4u);  // (4, 1) is shorter than 5
    EXPECT_EQ(byLength[3].x, 5);

    std::vector<tagPOINT> byRatio{{10, 1}, {10, 2}, {10, 0}, {0, 3}, {0, 0}, {10, -2}};
    // Both bounds are inclusive: (10, 1) has the ratio 0.1 and stays, while 0.2, -0.2 and the
    // upright (0, 3) go.
    byRatio.erase(std::remove_if(byRatio.begin(), byRatio.end(), CRemovePVec2(0.1, -0.1)), byRatio.end());
    ASSERT_EQ(byRatio.size(), 3u);
    EXPECT_EQ(byRatio[0].y, 1);
    EXPECT_EQ(byRatio[1].y, 0);
    EXPECT_EQ(byRatio[2].x, 0);  // (0, 0) has no ratio and stays

    const tagPOINT sum = std::for_each(segs.begin(), segs.end(), CSumPVec()).sum;
    EXPECT_EQ(sum.x, 17);
    EXPECT_EQ(sum.y, 12);
}

}  // namespace
