// The setting window's rules: view lists, the job tab bar, sizes and the order buttons.
#include <gtest/gtest.h>

#include "SettingWindowRules.h"

namespace qmk {
namespace {

using G = SettingGroup;
using K = SettingPanelKind;

// The third and fourth arguments tell whether there is an input and an output to show. They are
// true for the table and varied after it.
TEST(SettingWindowRulesTest, ViewListsByPanelAndTab) {
    struct Case {
        K kind;
        int tab;
        bool scanning;
        bool tabBarHidden;
        std::vector<G> groups;
        bool titleField;
        bool icon;
        // No value means that the list has neither an input nor an output header. False means
        // there is one, but it stays square because the tab bar is above it.
        std::optional<bool> rounded;
    };
    // Tab 9 does not exist and gives the same list as 5, so an unknown tab still leaves a usable
    // window.
    const Case cases[] = {
        {K::Input, 0, false, false, {G::Input, G::Title}, true, true, true},
        {K::Output, 0, false, false, {G::Output, G::Title}, true, true, true},
        {K::Job, 0, false, false, {G::TabBar, G::Input, G::Title}, false, true, false},
        {K::Job, 2, false, false, {G::TabBar, G::Output, G::Title}, false, true, false},
        {K::Job, 3, true, false, {G::TabBar, G::Output}, false, true, false},
        {K::Job, 1, true, true, {G::Output}, false, true, true},
        {K::Job, 4, false, false, {G::TabBar, G::Option}, true, true, std::nullopt},
        {K::Job, 5, false, false, {G::TabBar, G::Title}, true, false, std::nullopt},
        {K::Job, 9, false, false, {G::TabBar, G::Title}, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        const auto list = settingViewList(c.kind, c.tab, true, true, c.scanning, c.tabBarHidden);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->groups, c.groups);
        EXPECT_EQ(list->titleField, c.titleField);
        EXPECT_EQ(list->icon, c.icon);
        EXPECT_EQ(list->roundedHeader, c.rounded);
    }
    // Tab 0 needs an input and tab 2 an output; without it there is no list at all. Tab 4 needs
    // neither.
    EXPECT_FALSE(settingViewList(K::Job, 0, false, true, false, false));
    EXPECT_FALSE(settingViewList(K::Job, 2, true, false, false, false));
    EXPECT_TRUE(settingViewList(K::Job, 4, false, false, false, false));
}

TEST(SettingWindowRulesTest, TabSegmentsOnBothScreens) {
    const auto tags = [](const std::vector<TabSegmentSpec>& s) {
        std::vector<int> t;
        for (const auto& x : s) {
            t.push_back(x.tag);
        }
        return t;
    };
    // Tags keep their meaning whatever the number of outputs: 0 input, 1 to 3 outputs, 4 and 5 the
    // last two tabs. The scanning screen keeps the outputs alone.
    EXPECT_EQ(tags(tabSegments(3, false)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tags(tabSegments(1, false)), (std::vector<int>{0, 1, 4, 5}));
    EXPECT_EQ(tags(tabSegments(3, true)), (std::vector<int>{1, 2, 3}));
    // One output is "Output" alone; several are numbered from 1.
    EXPECT_EQ(tabSegments(1, false)[1].number, 0);
    const auto three = tabSegments(3, true);
    // The key is the same for each output; the number is kept apart from it, 0 meaning none.
    EXPECT_EQ(three[0].key, "JobPanel_TabTitle_Output");
    EXPECT_EQ(three[2].number, 3);
    EXPECT_EQ(tabSegments(2, false).back().key, "JobPanel_TabTitle_Whole");
}

TEST(SettingWindowRulesTest, TabBarCentresOrSpansWhenTooWide) {
    const TabBarGeometry fits = tabBarGeometry({40, 50, 60}, 400);
    // Each label gets 12 more: 40, 50 and 60 become 52, 62 and 72, together 186, and the bar
    // starts at 107 - 8 = 99.
    EXPECT_EQ(fits.segmentWidths, (std::vector<double>{52, 62, 72}));
    EXPECT_DOUBLE_EQ(fits.width, 186);
    EXPECT_DOUBLE_EQ(fits.x, (400 - 186) * 0.5 - 8);

    // 390 fits in 400, but not with the 8 to the left.
    const TabBarGeometry tight = tabBarGeometry({183, 183}, 400);
    // Each segment would need 183 + 12 = 195, so x would be (400 - 390) / 2 - 8 = -3. A negative
    // start makes the bar span the view, with 400 / 2 - 3 = 197 for each segment.
    EXPECT_DOUBLE_EQ(tight.x, 0);
    EXPECT_DOUBLE_EQ(tight.width, 400);
    EXPECT_EQ(tight.segmentWidths, (std::vector<double>{197, 197}));
    const TabBarGeometry wide = tabBarGeometry({100, 100, 100, 100}, 300);
    // Here the labels need 4 * 112 = 448, so they are cut to 300 / 4 - 3 = 72.
    EXPECT_EQ(wide.segmentWidths, (std::vector<double>{72, 72, 72, 72}));
}

// The tab is the later of the first unwritten output and the page shown: with one written and page
// 3 it is max(1 + 1, 3) = 3.
TEST(SettingWindowRulesTest, ScanningScreenTabAndWrittenOutputs) {
    EXPECT_EQ(scanningScreenTab(1, 0, 1), 1);
    EXPECT_EQ(scanningScreenTab(3, 0, 1), 1);
    EXPECT_EQ(scanningScreenTab(3, 1, 1), 2);  // the first is written
    EXPECT_EQ(scanningScreenTab(3, 1, 3), 3);  // the page control shows a later one
    EXPECT_FALSE(isTabSegmentEnabled(0, true, 1));
    EXPECT_TRUE(isTabSegmentEnabled(1, true, 1));
    // Off the scanning screen the written count does not matter: segment 0 stays enabled with two
    // written.
    EXPECT_TRUE(isTabSegmentEnabled(0, false, 2));
}

TEST(SettingWindowRulesTest, WindowSizeAndOrderButtons) {
    // 420 + 20 = 440 wide, and 300 + 44 + 30 = 374 high.
    EXPECT_EQ(settingWindowSize({420, 300}, 44), (ztq::SizeU{440, 374}));
    struct Case {
        int rows;
        int selected;
        OrderButtonStates s;
    };
    // Adding depends on the row count alone, below three. The others need a selection: delete also
    // needs a second row, up a row above and down a row below.
    const Case cases[] = {
        {1, -1, {true, false, false, false}}, {1, 0, {true, false, false, false}},
        {2, 0, {true, true, false, true}},    {2, 1, {true, true, true, false}},
        {3, 1, {false, true, true, true}},    {3, -1, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const OrderButtonStates s = orderButtonStates(c.rows, c.selected);
        EXPECT_EQ((std::vector<bool>{s.add, s.remove, s.up, s.down}),
                  (std::vector<bool>{c.s.add, c.s.remove, c.s.up, c.s.down}))
            << c.rows << " rows, selected " << c.selected;
    }
}

}  // namespace
}  // namespace qmk
