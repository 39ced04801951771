/*
 * Pins down the layout arithmetic on plain values, without opening a window: placing a window
 * against its parent and screen, ordering views, the key view loop, menu items planned from a
 * list, and stacked views. Rectangles are y-up unless a flipped flag is true, so a top edge is y +
 * height in most cases here. Each expected number can be worked out from the inputs beside it.
 */
#include <gtest/gtest.h>

#include "VuLayout.h"

using namespace VU_Func;
using ztq::RectU;

namespace ztq {
// Lives in the namespace of RectU because GoogleTest finds PrintTo by argument-dependent lookup;
// elsewhere a failure would not print the rectangle this way.
void PrintTo(const RectU& r, std::ostream* os) {
    *os << '(' << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ')';
}
}  // namespace ztq

namespace {

const RectU kScreen{0, 0, 1000, 800};
const RectU kParent{100, 100, 400, 300};  // right 500, top 400

}  // namespace

// Alignment to an edge leaves a gap of 3: left is 100 + 3 = 103, right 500 - 100 - 3 = 397, top
// 400 - 50 - 3 = 347. The flipped top case gets y = 100, with no gap. Centring halves the spare
// room: 100 + (400 - 200) / 2 = 200.
TEST(VuLayoutPlacement, AlignmentsResizingAndTheScreen) {
    const struct {
        const char* what;
        // Values in order: frame, screen, optional parent, resizable, minimum size, flipped,
        // alignment flags. When the minimum height of 350 exceeds the parent's 300, the top edge
        // stays at 400, so y = 400 - 350 = 50.
        WindowPlacement in;
        RectU expected;
    } cases[] = {
        {"centred on the parent",
         {{0, 0, 200, 100}, kScreen, kParent, false, {}, false, kAlignCenter},
         {200, 200, 200, 100}},
        {"centred on the parent, then kept on screen",
         {{0, 0, 200, 100}, kScreen, RectU{-100, 700, 200, 200}, false, {}, false, kAlignCenter},
         {0, 700, 200, 100}},
        {"no parent: centred on the screen",
         {{5, 5, 200, 100}, kScreen, std::nullopt, false, {}, false, kAlignCenter},
         {400, 350, 200, 100}},
        {"left", {{300, 200, 100, 50}, kScreen, kParent, false, {}, false, kAlignLeft}, {103, 200, 100, 50}},
        {"top", {{300, 200, 100, 50}, kScreen, kParent, false, {}, false, kAlignTop}, {300, 347, 100, 50}},
        {"top of a flipped view",
         {{300, 200, 100, 50}, kScreen, kParent, false, {}, true, kAlignTop},
         {300, 100, 100, 50}},
        {"right",
         {{300, 200, 100, 50}, kScreen, kParent, false, {}, false, kAlignRight},
         {397, 200, 100, 50}},
        {"bottom",
         {{300, 200, 100, 50}, kScreen, kParent, false, {}, false, kAlignBottom},
         {300, 103, 100, 50}},
        {"top and bottom: bottom is applied last",
         {{300, 200, 100, 50}, kScreen, kParent, false, {}, false, kAlignTop | kAlignBottom},
         {300, 103, 100, 50}},
        {"none: only moved into the parent",
         {{450, 380, 100, 50}, kScreen, kParent, false, {}, false, kAlignNone},
         {400, 350, 100, 50}},
        {"resizable, shrunk to the parent",
         {{0, 0, 600, 500}, kScreen, kParent, true, {50, 50}, false, kAlignNone},
         {100, 100, 400, 300}},
        {"resizable, but not below its minimum",
         {{0, 0, 600, 500}, kScreen, kParent, true, {450, 350}, false, kAlignNone},
         {100, 50, 450, 350}},
        {"fixed size is never shrunk",
         {{0, 0, 600, 200}, kScreen, kParent, false, {}, false, kAlignNone},
         {100, 100, 600, 200}},
        {"off the screen's right and top",
         {{900, 700, 200, 200}, kScreen, std::nullopt, false, {}, false, kAlignNone},
         {800, 600, 200, 200}},
    };
    for (const auto& c : cases) {
        // The screen limit comes after centring: for the parent at (-100, 700) centring gives
        // (-100, 750), which is then moved to (0, 700).
        const RectU got = windowPositionAdjustment(c.in);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(VuLayoutOrder, ViewsSortTopDownThenLeftToRight) {
    // Top edges are 100 + 20 = 120 for high, 10 + 20 = 30 for low and 90 + 30 = 120 for highLeft,
    // so the tie is broken by x.
    const RectU high{50, 100, 10, 20}, low{0, 10, 10, 20}, highLeft{10, 90, 10, 30};
    EXPECT_EQ(sortViewCompare(high, low, false), -1);
    EXPECT_EQ(sortViewCompare(low, high, false), 1);
    EXPECT_EQ(sortViewCompare(highLeft, high, false), -1) << "same top edge: the left one first";
    EXPECT_EQ(sortViewCompare(high, high, false), 0);
    EXPECT_EQ(sortViewCompare(low, high, true), -1) << "flipped: the smaller y first";
}

TEST(VuLayoutKeyViews, TargetsAndTheMovedElement) {
    // 1 holds 10 and 11; the deep list puts a view before what it contains.
    const std::vector<int> deep{1, 10, 11, 2, 3};
    // The second argument is the container: 10 and 11 lie inside 1, and nothing else is nested.
    const std::function<bool(const int&, const int&)> inside = [](const int& v, const int& a) {
        return a == 1 && (v == 10 || v == 11);
    };
    EXPECT_EQ(keyViewLoop<int>(deep, {}, {}, {}, inside), deep);
    // Explicit targets replace the deep order and keep the sequence they were given in.
    EXPECT_EQ(keyViewLoop<int>(deep, {3, 2}, {}, {}, inside), (std::vector<int>{3, 2}));
    EXPECT_EQ(keyViewLoop<int>(deep, {3, 99}, {}, {}, inside), deep) << "a target outside the list";
    // 10 is taken out of its place and put directly after 3.
    EXPECT_EQ(keyViewLoop<int>(deep, {}, 10, 3, inside), (std::vector<int>{1, 11, 2, 3, 10}));
    EXPECT_EQ(keyViewLoop<int>(deep, {}, 3, 10, inside), deep) << "from below to: nothing moves";
    EXPECT_EQ(keyViewLoop<int>(deep, {}, 2, 42, inside), deep) << "to not found counts as 0";
    EXPECT_EQ(keyViewLoop<int>(deep, {}, 2, {}, inside), deep) << "both ends are needed";
}

TEST(VuLayoutMenus, TagsCountEveryEntryAndAnExplicitTagResetsTheCount) {
    using ztq::plist::Array;
    // A bare string takes the running count; a number in an entry sets it. Menu_B gets 10, so
    // Menu_C follows with 11. The third element, true, turns Menu_D's last field to false.
    const Array list{"Menu_A", "separatorItem", Array{"Menu_B", 10}, "Menu_C", Array{"Menu_D", 20, true}};
    const auto localize = [](const std::string& key) { return "<" + key + ">"; };
    // The menu number 3 fills the part of the tag above the low 16 bits, as 3 * 65536, and the
    // count is added to it.
    const std::vector<MenuItemPlan> expected{
        {false, "<Menu_A>", 3 * 65536 + 0, true},   {true, "", 0, false},
        {false, "<Menu_B>", 3 * 65536 + 10, true},  {false, "<Menu_C>", 3 * 65536 + 11, true},
        {false, "<Menu_D>", 3 * 65536 + 20, false},
    };
    EXPECT_EQ(menuItemsFromList(list, 3, true, localize), expected);

    const std::vector<MenuItemPlan> plain =
        menuItemsFromList(Array{"separatorItem", "x"}, 0, false, localize);
    // ASSERT rather than EXPECT, because the lines below index the vector and must not run if it
    // is shorter.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_FALSE(plain[0].separator) << "without keys the text is a plain title";
    EXPECT_EQ(plain[0].title, "separatorItem");
    EXPECT_EQ(plain[1].tag, 1);
}

TEST(VuLayoutStacking, ViewsGoBelowOneAnotherAndTheParentFitsTheView) {
    using ztq::PointU;
    using ztq::SizeU;
    const std::vector<SizeU> sizes{{100, 30}, {80, 20}, {50, 10}};
    // Without the flag the heights add up, 30 + 20 + 10; with it the widths do, 100 + 80 + 50.
    EXPECT_EQ(QmkUtilsMethod::lengthOfViews(sizes, false), 60);
    EXPECT_EQ(QmkUtilsMethod::lengthOfViews(sizes, true), 230);
    // Going down in y-up coordinates each view subtracts its own height: 70 - 20 = 50, then 50 -
    // 10 = 40.
    EXPECT_EQ(QmkUtilsMethod::stackedOrigins({5, 70}, sizes, false),
              (std::vector<PointU>{{5, 70}, {5, 50}, {5, 40}}));
    // Flipped, each view starts past the previous one's height instead: 0 + 30 = 30, then 30 + 20
    // = 50.
    EXPECT_EQ(QmkUtilsMethod::stackedOrigins({5, 0}, sizes, true),
              (std::vector<PointU>{{5, 0}, {5, 30}, {5, 50}}));
    EXPECT_TRUE(QmkUtilsMethod::stackedOrigins({}, {}, false).empty());

    // The top edge (y-up: y + height) and the left side stay.
    EXPECT_EQ(QmkUtilsMethod::frameFittedToView({10, 20, 300, 200}, {50, 40}, false),
              (RectU{10, 180, 50, 40}));
    // Flipped, y already is the top edge and stays 20; in the y-up case above it becomes 20 + 200
    // - 40 = 180.
    EXPECT_EQ(QmkUtilsMethod::frameFittedToView({10, 20, 300, 200}, {50, 40}, true), (RectU{10, 20, 50, 40}));
}
