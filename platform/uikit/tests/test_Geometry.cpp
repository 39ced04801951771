/*
 * Checks the pure frame arithmetic, without any widget: the conversion between y-up and y-down
 * rectangles, their intersection, and how a frame reacts when its container changes size. The
 * cases sit in tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "uikit/Autoresize.h"
#include "uikit/RectU.h"

namespace ztq {
namespace {

TEST(RectU, ConvertsToAndFromQtCoordinates) {
    struct Case {
        RectU u;
        double containerHeight;
        QRectF qt;
    };
    // Only y changes, to containerHeight - y - height: the fractional case gives 10 - 2.25 - 4.5 =
    // 3.25.
    const Case cases[] = {
        {{0, 0, 10, 10}, 100, {0, 90, 10, 10}},          // bottom-left corner
        {{5, 90, 20, 10}, 100, {5, 0, 20, 10}},          // top edge
        {{0, 0, 50, 100}, 100, {0, 0, 50, 100}},         // full height
        {{1.5, 2.25, 3, 4.5}, 10, {1.5, 3.25, 3, 4.5}},  // fractions kept
        {{0, -5, 10, 10}, 20, {0, 15, 10, 10}},          // below the container
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.u.toQt(c.containerHeight), c.qt);
        EXPECT_EQ(RectU::fromQt(c.qt, c.containerHeight), c.u);
    }
}

TEST(RectU, IntersectionIgnoresTouchingEdges) {
    const RectU a{0, 0, 10, 10};
    EXPECT_TRUE(a.intersects({5, 5, 10, 10}));
    EXPECT_EQ(a.intersected({5, 5, 10, 10}), (RectU{5, 5, 5, 5}));
    EXPECT_FALSE(a.intersects({10, 0, 5, 5}));
    // A rectangle of zero width meets nothing, even when it lies inside the other.
    EXPECT_FALSE(a.intersects({2, 2, 0, 5}));
    EXPECT_EQ(a.intersected({20, 20, 1, 1}), RectU{});
}

TEST(Autoresize, SharesTheChangeAmongFlexibleParts) {
    const RectU f{10, 20, 100, 50};
    const SizeU from{200, 100};
    const SizeU to{260, 130};  // +60 wide, +30 high
    struct Case {
        unsigned mask;
        RectU expected;
    };
    // The change is split equally among the flexible parts of an axis, whatever their sizes: +60
    // over left margin and width gives 30 each, over all three parts 20 each. A flexible right
    // margin alone absorbs everything, so the frame stays.
    const Case cases[] = {
        {kViewNotSizable, f},
        {kViewWidthSizable, {10, 20, 160, 50}},
        {kViewMinXMargin, {70, 20, 100, 50}},
        {kViewMaxXMargin, f},
        {kViewMinXMargin | kViewMaxXMargin, {40, 20, 100, 50}},
        {kViewMinXMargin | kViewWidthSizable, {40, 20, 130, 50}},
        {kViewMinXMargin | kViewWidthSizable | kViewMaxXMargin, {30, 20, 120, 50}},
        {kViewHeightSizable, {10, 20, 100, 80}},
        {kViewMinYMargin, {10, 50, 100, 50}},
        {kViewMinYMargin | kViewHeightSizable | kViewMaxYMargin, {10, 30, 100, 60}},
        {kViewWidthSizable | kViewHeightSizable, {10, 20, 160, 80}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoresizedFrame(f, c.mask, from, to), c.expected) << "mask " << c.mask;
    }
}

TEST(Autoresize, ShrinkingBelowZeroAndBackRestoresTheFrame) {
    const RectU f{10, 10, 30, 30};
    const unsigned mask = kViewWidthSizable | kViewHeightSizable;
    const RectU small = autoresizedFrame(f, mask, {100, 100}, {20, 20});
    // The width goes 30 - 80 = -50 and must not be clamped: from 0, the way back would end at 80
    // instead of 30.
    EXPECT_EQ(small.width, -50);
    EXPECT_EQ(autoresizedFrame(small, mask, {20, 20}, {100, 100}), f);
}

}  // namespace
}  // namespace ztq
