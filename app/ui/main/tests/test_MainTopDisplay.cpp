// The start screen's display-mode plan as plain functions.
#include <gtest/gtest.h>

#include "MainTopDisplay.h"
#include "uikit/Autoresize.h"

namespace qmk {
namespace {

using ztq::RectU;

// Sizes 0 to 2 have a width each; a size outside that range, on either side, gives 0 and is not
// clamped to the nearest one.
TEST(MainTopDisplay, FavoritWidthByJobPanelSize) {
    const std::pair<int, double> cases[] = {{0, 266}, {1, 336}, {2, 410}, {3, 0}, {-1, 0}};
    for (auto [type, width] : cases) {
        EXPECT_EQ(topFavoritWidth(type), width) << type;
    }
}

TEST(MainTopDisplay, FromAndToBySenderOrByWhatShows) {
    struct Case {
        std::optional<int> tag;
        int stored;
        bool stepShown, favShown;
        int from, to;
    };
    // What shows decides `from`: the step side alone is 0, both sides are 1, the favourites alone
    // are 2. Tag 1001 then goes one mode down and 1002 one up, stopping at 0 and 2, so 1001 at
    // mode 0 stays at 0.
    const Case cases[] = {
        {1001, 1, true, true, 1, 0},
        {1002, 1, true, true, 1, 2},
        {1001, 0, true, false, 0, 0},
        {1002, 0, true, false, 0, 1},
        {1001, 2, false, true, 2, 1},
        {1002, 2, false, true, 2, 2},
        // No sender: the stored mode, from what shows.
        {std::nullopt, 0, true, false, 0, 0},
        {std::nullopt, 0, false, true, 2, 0},
        {std::nullopt, 2, true, true, 1, 2},
        {std::nullopt, 1, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        const TopDisplayMove move = topDisplayMove(c.tag, c.stored, c.stepShown, c.favShown);
        EXPECT_EQ(move.from, c.from) << c.tag.value_or(0) << " " << c.stored;
        EXPECT_EQ(move.to, c.to) << c.tag.value_or(0) << " " << c.stored;
    }
}

// kB is a height. It only happens to equal the step side's width beside the medium favourites, 982
// - 336 = 646.
constexpr double kW = 982;
constexpr double kH = 50;
constexpr double kB = 646;

TEST(MainTopDisplay, ZeroToOneOpensTheMediumFavourites) {
    // The frames go step header, favourites header, step base, favourites base. In mode 0 the
    // favourites wait at the right: 44 of the header still shows, while the base starts at 982,
    // just outside.
    const TopDisplayFrames mode0{
        {0, 0, kW - 44, kH}, {kW - 44, 0, 336, kH}, {0, 0, kW, kB}, {kW, 0, 336, kB}};
    const TopDisplayPlan plan = topDisplayPlan(0, 1, kW, 0, 336, mode0);
    EXPECT_EQ(plan.frames,
              (TopDisplayFrames{{0, 0, 646, kH}, {646, 0, 336, kH}, {0, 0, 646, kB}, {646, 0, 336, kB}}));
    // An empty optional leaves that side's contents alone. The favourites are filled before the
    // move, so that they do not slide in empty.
    EXPECT_EQ(plan.before, (TopDisplayContents{std::nullopt, true}));
    EXPECT_EQ(plan.after, TopDisplayContents{});
    EXPECT_TRUE(plan.toStepEnabled);
    EXPECT_TRUE(plan.toFavoritEnabled);
    // A flexible left margin with a fixed width keeps the favourites at the right edge when the
    // window widens.
    EXPECT_EQ(plan.favoritBaseMask, ztq::kViewMinXMargin | ztq::kViewHeightSizable);
}

TEST(MainTopDisplay, OneToTwoLeavesTheStepTabAtTheLeft) {
    const TopDisplayFrames mode1{{0, 0, 646, kH}, {646, 0, 336, kH}, {0, 0, 646, kB}, {646, 0, 336, kB}};
    const TopDisplayPlan plan = topDisplayPlan(1, 2, kW, 0, 336, mode1);
    // The step header keeps its width and moves to 44 - 646 = -602, which leaves a 44 wide tab.
    // Its base has no tab and goes out completely, to -646.
    EXPECT_EQ(plan.frames.stepHeader, (RectU{-602, 0, 646, kH}));
    EXPECT_EQ(plan.frames.stepHeader.maxX(), 44);
    EXPECT_EQ(plan.frames.favoritHeader, (RectU{44, 0, kW - 44, kH}));
    EXPECT_EQ(plan.frames.stepBase, (RectU{-646, 0, 646, kB}));
    EXPECT_EQ(plan.frames.favoritBase, (RectU{0, 0, kW, kB}));
    EXPECT_EQ(plan.before, TopDisplayContents{});
    EXPECT_EQ(plan.after, (TopDisplayContents{false, std::nullopt}));
    EXPECT_TRUE(plan.toStepEnabled);
    EXPECT_FALSE(plan.toFavoritEnabled);
    EXPECT_EQ(plan.stepHeaderMask, ztq::kViewNotSizable);
    EXPECT_EQ(plan.favoritHeaderMask, ztq::kViewWidthSizable);
    EXPECT_EQ(plan.stepBaseMask, ztq::kViewHeightSizable);
}

TEST(MainTopDisplay, TwoToZeroBringsTheStepSideBack) {
    const TopDisplayFrames mode2{
        {-602, 0, 646, kH}, {44, 0, kW - 44, kH}, {-646, 0, 646, kB}, {0, 0, kW, kB}};
    const TopDisplayPlan plan = topDisplayPlan(2, 0, kW, 0, 336, mode2);
    // The favourites leave at their mode 2 widths, 938 and 982; they are not cut to the 336 passed
    // in.
    EXPECT_EQ(
        plan.frames,
        (TopDisplayFrames{{0, 0, kW - 44, kH}, {kW - 44, 0, kW - 44, kH}, {0, 0, kW, kB}, {kW, 0, kW, kB}}));
    EXPECT_EQ(plan.before, TopDisplayContents{});
    EXPECT_EQ(plan.after, (TopDisplayContents{true, false}));
    EXPECT_FALSE(plan.toStepEnabled);
    EXPECT_TRUE(plan.toFavoritEnabled);
    // From 1 only the favourites contents go, after the move.
    const TopDisplayFrames mode1{{0, 0, 646, kH}, {646, 0, 336, kH}, {0, 0, 646, kB}, {646, 0, 336, kB}};
    EXPECT_EQ(topDisplayPlan(1, 0, kW, 0, 336, mode1).after, (TopDisplayContents{std::nullopt, false}));
}

}  // namespace
}  // namespace qmk
