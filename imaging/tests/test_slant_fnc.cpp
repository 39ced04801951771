/*
 * Checks the integer routines that find the slant of an edge, using small profiles whose results
 * can be worked out by hand. A profile holds one position per index, and a negative entry means
 * that no edge was found there. GetContactPoint picks the point farthest from a chord, and the
 * outline functions apply it to smaller and smaller ranges. The median and fragment filters clean
 * a profile in place, while the histogram functions collect its step differences in a left and a
 * right list, the form in which get_slant takes them.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "VumIp/slant_fnc.h"
#include "TempDir.h"

namespace {

using Profile = std::vector<int32_t>;
using Hist = std::vector<int16_t>;

TEST(SlantCross, PerpendicularMeetingPoints) {
    struct Case {
        int32_t a, b, c, d;
        int32_t x, y;
    };
    // The results fit the line y = c + x * b / a and its perpendicular through (0, d), with
    // fractions cut off. For {10, 1, 100, 200} they meet at x = 100 / 10.1 = 9.9 and y = 100.99,
    // giving (9, 100). A zero for a or b must not cause a division by zero.
    for (const Case& k : {Case{5, 0, 7, 20, 0, 7}, Case{3, 3, 0, 10, 5, 5}, Case{10, 1, 100, 200, 9, 100},
                          Case{2, -2, 0, 10, -5, 5}, Case{0, 4, 7, 20, 0, 20}}) {
        const Vum::tagPOINT p = cross(k.a, k.b, k.c, k.d);
        EXPECT_EQ(p.x, k.x) << k.a << "," << k.b;
        EXPECT_EQ(p.y, k.y) << k.a << "," << k.b;
    }
    // The same numbers as the third case above with the first two swapped, so the result is (9,
    // 100) with x and y exchanged.
    const Vum::tagPOINT swapped = cross2(1, 10, 100, 200);  // axes exchanged: slope 1 / 10
    EXPECT_EQ(swapped.x, 100);
    EXPECT_EQ(swapped.y, 9);
    EXPECT_EQ(cross2(0, 5, 7, 20).x, 7);
}

struct ContactCase {
    const char* name;
    Profile v;
    int32_t lowSide;   // GetContactPoint side 0 over the whole profile
    int32_t highSide;  // side 1
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes.
void PrintTo(const ContactCase& c, std::ostream* os) {
    *os << c.name;
}

class ContactPoint : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ContactPoint, EarliestPointBeyondTheChord) {
    const ContactCase& c = GetParam();
    const auto last = static_cast<int32_t>(c.v.size()) - 1;
    // The chord joins the first and the last entry. For {0, 9, 0, 15, 20} it runs 0, 5, 10, 15,
    // 20, so index 2 lies 10 below it and index 1 lies 4 above. With nothing beyond the chord the
    // first index comes back, and of two equal dips the earlier one wins.
    EXPECT_EQ(GetContactPoint(c.v.data(), 0, last, 0), c.lowSide);
    EXPECT_EQ(GetContactPoint(c.v.data(), 0, last, 1), c.highSide);
    // A range of one point returns that point.
    EXPECT_EQ(GetContactPoint(c.v.data(), 2, 2, 1), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, ContactPoint,
                         ::testing::Values(ContactCase{"Constant", {5, 5, 5, 5}, 0, 0},
                                           ContactCase{"TwoEqualDips", {10, 2, 10, 2, 10}, 1, 0},
                                           ContactCase{"AgainstASlopedChord", {0, 9, 0, 15, 20}, 2, 1},
                                           ContactCase{"NegativeEntriesSkipped", {9, -1, 3, -1, 9}, 2, 0}),
                         [](const ::testing::TestParamInfo<ContactCase>& p) { return p.param.name; });

TEST(SlantOutline, ContactPointsAndExtreme) {
    struct Case {
        Profile v;
        bool upper;
        Profile out;
        int32_t extreme;
    };
    const Case cases[] = {
        {{5, 5, 5, 5}, true, {0, 3}, -7},  // nothing beyond the chord: extreme untouched
        {{10, 2, 10, 2, 10}, true, {0, 1, 3, 4}, 1},
        {{0, 4, 8, 4, 0}, false, {0, 2, 4}, 2},
        {{0, 4, 8, 4, 0}, true, {0, 4}, -7},
    };
    for (const Case& c : cases) {
        Profile out;
        int32_t extreme = -7;
        get_outline_ex(c.v.data(), 0, static_cast<int32_t>(c.v.size()) - 1, out, extreme, c.upper);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(extreme, c.extreme);
    }
    Profile out;
    int32_t extreme = -7;
    // The form without a flag gives the upper outline.
    get_outline(cases[1].v.data(), 0, 4, out, extreme);
    EXPECT_EQ(out, cases[1].out);
}

// The recursion as first described, against which the iterative walk is checked.
int32_t enumReference(const int32_t* v, int32_t first, int32_t last, int side, Profile& out, int32_t& extreme,
                      bool record) {
    if (first == last) {
        return 0;
    }
    const int32_t q = GetContactPoint(v, first, last, side);
    // An end point as the answer means that nothing lies beyond the chord. It also stops the
    // recursion, which would otherwise go on with the same range.
    if (q == first || q == last) {
        return 0;
    }
    // The left part goes first, then q, then the right part, so the indices come out in rising
    // order. The inner calls pass false, which keeps extreme at the outermost split.
    int32_t n = enumReference(v, first, q, side, out, extreme, false);
    if (record) {
        extreme = q;
    }
    out.push_back(q);
    n += enumReference(v, q, last, side, out, extreme, false);
    return n + 1;
}

TEST(SlantOutline, MatchesTheRecursiveReference) {
    // A fixed seed repeats the same 200 profiles on each run, so a failure can be reproduced.
    // Lengths run from 3 to 62, and about one entry in eight is -1.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Profile v(3 + random() % 60);
        for (int32_t& e : v) {
            e = random() % 8 == 0 ? -1 : static_cast<int32_t>(random() % 500);
        }
        for (int side : {0, 1}) {
            Profile out;
            Profile ref;
            // Both start from the same unlikely value, so a walk that finds no contact point must
            // leave extreme untouched to pass.
            int32_t extreme = -9;
            int32_t refExtreme = -9;
            const auto last = static_cast<int32_t>(v.size()) - 1;
            EXPECT_EQ(EnumContactPoint(v.data(), 0, last, side, out, extreme, true),
                      enumReference(v.data(), 0, last, side, ref, refExtreme, true));
            EXPECT_EQ(out, ref);
            EXPECT_EQ(extreme, refExtreme);
        }
    }
}

TEST(SlantMedian, ValuesAndRunningMedian) {
    const Profile values{1, 7, 3, 9, 5};
    EXPECT_EQ(get_median_value(nullptr, 5), 0);
    EXPECT_EQ(get_median_value(values.data() + 1, 2), 7);
    // The pointer marks the middle of the window, not its start: five values around index 2 are
    // the whole array. With an even count the upper of the two middle values is taken, as the next
    // line shows.
    EXPECT_EQ(get_median_value(values.data() + 2, 5), 5);
    EXPECT_EQ(get_median_value(values.data() + 2, 4), 7);

    struct Case {
        Profile in;
        int32_t range;
        Profile out;
    };
    // With a range of 2 the middle entry of {1, 9, 2} becomes 2, the median of all three values,
    // while the ends stay as they are.
    for (const Case& c : {Case{{5, 1, 5, 5}, 3, {5, 5, 5, 5}}, Case{{3, 1, 2}, 1, {3, 1, 2}},
                          Case{{1, 9, 2}, 2, {1, 2, 2}}, Case{{4, -1, 4, 8}, 3, {4, 4, 4, 8}}}) {
        Profile p = c.in;
        revise_median(p.data(), static_cast<int32_t>(p.size()), c.range);
        EXPECT_EQ(p, c.out);
    }
    Profile untouched{5, 1, 5};
    revise_median(untouched.data(), 0, 3);
    EXPECT_EQ(untouched, (Profile{5, 1, 5}));
}

TEST(SlantFragments, ShortRunsAndAllButTheLongest) {
    struct Case {
        Profile in;
        int32_t maxLen;
        Profile out;
    };
    // A run of up to maxLen entries is overwritten with -1. The -2 does not end a run here: 7, -2,
    // 7 counts as three entries and stays.
    for (const Case& c : {Case{{7, 7, -1, 7, 7, 7}, 2, {-1, -1, -1, 7, 7, 7}},
                          Case{{7, 7, 7, -1, 7, 7}, 2, {7, 7, 7, -1, -1, -1}},
                          Case{{7, -2, 7, -1}, 2, {7, -2, 7, -1}}, Case{{-1, -1}, 2, {-1, -1}}}) {
        Profile p = c.in;
        filtering_edge_data(p.data(), static_cast<uint32_t>(p.size()), c.maxLen);
        EXPECT_EQ(p, c.out);
    }
    struct LongestCase {
        Profile in;
        Profile out;
    };
    // Without a length the longest run survives, and the earlier one when two are equal. In this
    // form -5 does split a run, and it keeps its own value.
    for (const LongestCase& c :
         {LongestCase{{1, 1, -1, 2, 2, -1, 3}, {1, 1, -1, -1, -1, -1, -1}},
          LongestCase{{4, -5, 6, 6}, {-1, -5, 6, 6}}, LongestCase{{-1, -3}, {-1, -3}}}) {
        Profile p = c.in;
        filtering_edge_data(p.data(), static_cast<uint32_t>(p.size()));
        EXPECT_EQ(p, c.out);
    }
}

TEST(SlantHistograms, FilterAboveTheMean) {
    struct Case {
        Hist in;
        int32_t add;
        Hist out;
    };
    // The limit is the mean plus the second argument, and a value equal to it stays. {1, 2, 3, 30}
    // has a mean of 9 and a limit of 19, so 30 goes; for {0, 0, 20} the limit is 6 + 14 = 20 and
    // 20 stays.
    for (const Case& c : {Case{{}, 10, {}}, Case{{0, 0, 0}, 0, {0, 0, 0}}, Case{{1, 2, 3, 30}, 10, {1, 2, 3}},
                          Case{{0, 0, 20}, 14, {0, 0, 20}}, Case{{-1, 1, 1, 3}, 1, {1, 1}}}) {
        Hist h = c.in;
        filtering_hist_data(h, c.add);
        EXPECT_EQ(h, c.out);
    }
}

TEST(SlantHistograms, StepDifferencesAroundTheExtremes) {
    Hist hist[2] = {{42}, {}};
    const Profile e{-1, 3, 9, 1, 4, 1, 6, 8};
    // With these last arguments both functions leave the histograms as they were, including the 42
    // already there.
    get_hist2(e.data(), 8, 1, hist, 1);
    get_hist(e.data(), 8, 1, hist, 3);
    EXPECT_EQ(hist[0], (Hist{42}));
    EXPECT_TRUE(hist[1].empty());

    hist[0].clear();
    // The left list ends before the first minimum and the right one starts at the last, so the 4
    // between them is not used. That gives 9 - 3 = 6 on the left, and 6 - 1 = 5 and 8 - 6 = 2 on
    // the right.
    get_hist2(e.data(), 8, 1, hist, 2);  // minima at 3 (first) and 5 (last)
    EXPECT_EQ(hist[0], (Hist{6}));
    EXPECT_EQ(hist[1], (Hist{5, 2}));

    Hist byMax[2];
    const Profile m{2, 4, 9, 5, 7, 3};
    // Here the maximum at index 2 divides the profile. The differences are stored without sign: 9
    // to 5, 5 to 7 and 7 to 3 give 4, 2, 4.
    get_hist(m.data(), 6, 1, byMax, 2);
    EXPECT_EQ(byMax[0], (Hist{2}));
    EXPECT_EQ(byMax[1], (Hist{4, 2, 4}));

    Hist shortHist[2];
    int16_t info[4] = {};
    const std::vector<int16_t> s{-1, 5, 3, 1, 2, 1, 4, 6, 9};
    // In this form steps that touch a minimum are left out on both sides, so the right list starts
    // with 6 - 4 = 2. info receives the first valid index, the first and last minimum, and the
    // last valid index.
    get_hist(s.data(), 9, 0, 1, shortHist, info);
    EXPECT_EQ(shortHist[0], (Hist{2}));
    EXPECT_EQ(shortHist[1], (Hist{2, 3}));
    EXPECT_EQ((std::vector<int16_t>(info, info + 4)), (std::vector<int16_t>{1, 3, 5, 8}));
}

TEST(SlantHistograms, SlopeFromTheLongerHistogram) {
    struct Case {
        Hist left, right;
        int32_t step;
        int32_t num, den;
    };
    // Lists without a rise give 1 / 0. The right list gives sum over length, 3 / (1 * 4); the left
    // one gives length over sum. In the last case the 100 is dropped as an outlier, leaving nine
    // entries with the sum 20, so the result is 9 * 3 = 27 over 20.
    for (const Case& c : {Case{{}, {}, 3, 1, 0}, Case{{0, 0, 0}, {}, 3, 1, 0}, Case{{}, {0, 0}, 3, 1, 0},
                          Case{{5}, {3}, 4, 3, 4}, Case{{4, 2, 100, 2, 2, 2, 2, 2, 2, 2}, {1}, 3, 27, 20}}) {
        Hist hist[2] = {c.left, c.right};
        int32_t num = -5;
        int32_t den = -5;
        get_slant(hist, 0, c.step, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

TEST(SlantShortProfiles, IndicesAndDump) {
    const std::vector<int16_t> e{-1, -1, 3, -1};
    EXPECT_EQ(leftindex(e.data(), 4), 2);
    EXPECT_EQ(rightindex(e.data(), 4), 2);
    const std::vector<int16_t> none{-1, -1, -1};
    // With no valid entry the two functions return the first and the last index, so the results
    // still lie inside the profile.
    EXPECT_EQ(leftindex(none.data(), 3), 0);
    EXPECT_EQ(rightindex(none.data(), 3), 2);

    ztq::test::TempDir dir;
    const std::string path = (dir / "hist.txt").string();
    ztq::test::writeFile(path, "old text that goes\n");
    // A count of 3 leaves out the fourth entry. The dump replaces the old content, and a blank
    // follows each number before the newline.
    dump_hist(e.data(), 3, path.c_str());
    EXPECT_EQ(ztq::test::readFile(path), "-1 \n-1 \n3 \n");
    dump_hist(Hist{7}, path.c_str());
    EXPECT_EQ(ztq::test::readFile(path), "7 \n");
    dump_hist(Hist{7}, (dir / "missing" / "x").c_str());  // cannot be opened: nothing happens
}

}  // namespace
