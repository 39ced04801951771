#include <gtest/gtest.h>

#include "MainLayout.h"

namespace qmk {
namespace {

using ztq::RectU;

TEST(ScanButtonLayout, CentresMovesNarrowsAndCaps) {
    const RectU addToJob{468, 29, 150, 32};
    struct Case {
        const char* what;
        double rowWidth;
        double bestWidth;
        RectU expected;
    };
    const Case cases[] = {
        {"centred", 646, 218, {214, 20, 218, 50}},
        // Centred at 173..473 it overlaps 468 by 5: moved left by 5.
        {"moved left", 646, 300, {168, 20, 300, 50}},
        // Centred at 113..533 (65 over): moved to 48, still 0 over.
        {"moved further", 646, 420, {48, 20, 420, 50}},
        // Moved left as far as 28, then narrowed by what still overlaps.
        {"narrowed", 646, 500, {28, 20, 440, 50}},
        // Wider than the row minus 56: x 28, width row - 56.
        {"capped", 300, 400, {28, 20, 244, 50}},
    };
    for (const Case& c : cases) {
        const RectU addTo = c.rowWidth == 646 ? addToJob : RectU{};
        EXPECT_EQ(scanButtonLayout(c.rowWidth, {0, 20, c.bestWidth, 50}, addTo), c.expected) << c.what;
    }
}

TEST(PaneButtons, FitTheirPane) {
    EXPECT_EQ(stepPaneButtonFrame(646, {428, 0, 200, 32}), (RectU{428, 0, 200, 32}));
    EXPECT_EQ(stepPaneButtonFrame(200, {-20, 0, 200, 32}), (RectU{0, 0, 182, 32}));
    EXPECT_EQ(favoritButtonFrame(336, {28, 20, 280, 32}), (RectU{28, 20, 280, 32}));
    EXPECT_EQ(favoritButtonFrame(336, {8, 20, 300, 32}), (RectU{28, 20, 280, 32}));
}

PreviewHeader header() {
    PreviewHeader h;
    h.selectAll = {0, 6, 28, 28};
    h.selectOdd = {0, 6, 28, 28};
    h.selectEven = {0, 6, 28, 28};
    h.separator = {0, 10, 1, 20};
    h.paging = {0, 4, 150, 32};
    h.fit = {0, 6, 28, 28};
    h.zoomGroup = {0, 6, 150, 28};
    h.hidePreview = {0, 6, 28, 28};
    return h;
}

TEST(PreviewHeaderLayout, ClosesRightThenLeftThenHidesPaging) {
    // From the left the paging group ends at 28+28+2+28+2+28+28+1+9+150 = 304; from the
    // right with gaps the fit button starts at w - 9 - 28 - 35 - 150 - 35 - 28 = w - 285.
    struct Case {
        double width;
        int closedSides;
        bool pagingHidden;
        double fitX;
        double selectAllX;
    };
    const Case cases[] = {
        {662, 0, false, 377, 28},  // room for every gap
        {560, 1, false, 354, 28},  // right side closed: fit at w - 206
        {480, 2, false, 274, 0},   // both closed: the paging group ends at 235
        {430, 2, true, 224, 0},    // still overlapping: the paging group is hidden
    };
    for (const Case& c : cases) {
        const PreviewHeaderResult r = previewHeaderLayout(c.width, header(), true);
        EXPECT_EQ(r.closedSides, c.closedSides) << c.width;
        EXPECT_EQ(r.header.pagingHidden, c.pagingHidden) << c.width;
        EXPECT_EQ(r.header.fit.x, c.fitX) << c.width;
        EXPECT_EQ(r.header.selectAll.x, c.selectAllX) << c.width;
    }
    // Widening again restores the gaps and shows the paging group.
    PreviewHeader narrow = previewHeaderLayout(430, header(), true).header;
    const PreviewHeaderResult wide = previewHeaderLayout(662, narrow, true);
    EXPECT_EQ(wide.closedSides, 0);
    EXPECT_FALSE(wide.header.pagingHidden);
    EXPECT_EQ(wide.header.hidePreview.x, 662 - 9 - 28);
    EXPECT_EQ(wide.header.paging.x, 154);
}

TEST(PreviewHeaderLayout, HiddenPaneKeepsGapsAndPagingVisibility) {
    for (bool hidden : {false, true}) {
        PreviewHeader in = header();
        in.pagingHidden = hidden;
        const PreviewHeaderResult r = previewHeaderLayout(300, in, false);
        EXPECT_EQ(r.closedSides, 0);
        EXPECT_EQ(r.header.pagingHidden, hidden);
        EXPECT_EQ(r.header.selectAll.x, 28);
    }
}

TEST(BottomBarLayout, ExecuteButtonIs181AfterEveryPass) {
    struct Case {
        double barWidth;
        double executeBest;
        RectU more, cancel, execute;
    };
    const RectU setting{28, 14, 170, 32};
    const Case cases[] = {
        // Placed from the right: 4042 ends 10 from the edge, 4041 22 left of it, 4040 3.
        {982, 181, {516, 10, 155, 40}, {674, 10, 95, 40}, {791, 10, 181, 40}},
        // A long title: best width 240, still 181 wide and placed by its best width.
        {982, 240, {457, 10, 155, 40}, {615, 10, 95, 40}, {732, 10, 181, 40}},
        // Narrow: each button pushed right by its overlap with the one before it, then
        // all three by the 9 points 4039 still overlaps, 4042 cut at the bar's edge.
        {500, 181, {198, 10, 155, 40}, {296, 10, 95, 40}, {391, 10, 109, 40}},
    };
    for (const Case& c : cases) {
        const BottomBar out = bottomBarLayout(
            c.barWidth, {setting, {0, 10, 155, 40}, {0, 10, 95, 40}, {0, 10, c.executeBest, 40}});
        EXPECT_EQ(out.scanAdditional, c.more) << c.barWidth << " " << c.executeBest;
        EXPECT_EQ(out.cancel, c.cancel) << c.barWidth;
        EXPECT_EQ(out.execute, c.execute) << c.barWidth;
        EXPECT_EQ(out.outputSetting, setting);
    }
}

TEST(CornerViewLayout, SitsInTheCornerAndHidesWithBothScrollers) {
    const CornerView both = cornerViewLayout({400, 300}, true, true);
    EXPECT_EQ(both.origin, (ztq::PointU{391, 291}));
    EXPECT_TRUE(both.hidden);
    EXPECT_FALSE(cornerViewLayout({400, 300}, true, false).hidden);
    EXPECT_FALSE(cornerViewLayout({400, 300}, false, true).hidden);
}

}  // namespace
}  // namespace qmk
