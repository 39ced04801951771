/*
 * Works out, without touching a widget, what the panel setting window shows and how large it is.
 * The window's state comes in as plain counts, flags and widths, and each function answers from
 * its arguments alone, so they share no state and may be called in any order. Tab numbers tie them
 * together: the tags made for the segments are the numbers that pick a job tab's groups.
 */
#include "SettingWindowRules.h"

#include <algorithm>
#include <numeric>

namespace qmk {

std::optional<SettingViewList> settingViewList(SettingPanelKind kind, int tab, bool hasInputs,
                                               bool hasOutputs, bool isScanningScreen, bool isTabBarHidden) {
    using G = SettingGroup;
    SettingViewList list;
    switch (kind) {
        // Input and output panels return here, so `tab` and `isTabBarHidden` have no effect on
        // them.
        case SettingPanelKind::Input:
            list.groups = {G::Input, G::Title};
            list.roundedHeader = true;
            return list;
        case SettingPanelKind::Output:
            list.groups = {G::Output, G::Title};
            list.roundedHeader = true;
            return list;
        case SettingPanelKind::Job:
            break;
    }
    if (tab == kJobTabInput) {
        if (!hasInputs) {
            return std::nullopt;
        }
        list.groups = {G::TabBar, G::Input, G::Title};
        list.titleField = false;
        list.roundedHeader = false;
    } else if (tab >= 1 && tab <= kMaxJobOutputs) {
        if (!hasOutputs) {
            return std::nullopt;
        }
        list.groups = {G::TabBar, G::Output};
        if (!isScanningScreen) {
            list.groups.push_back(G::Title);
        }
        list.titleField = false;
        list.roundedHeader = false;
    } else if (tab == kJobTabOption) {
        list.groups = {G::TabBar, G::Option};
    } else {
        list.groups = {G::TabBar, G::Title};
        list.icon = false;
    }
    // Each job tab above puts TabBar first, which is what makes erasing the first entry right; a
    // new tab must keep that order.
    if (isTabBarHidden) {
        list.groups.erase(list.groups.begin());
        list.roundedHeader = true;
    }
    return list;
}

std::vector<TabSegmentSpec> tabSegments(int outputCount, bool isScanningScreen) {
    std::vector<TabSegmentSpec> segments;
    if (!isScanningScreen) {
        segments.push_back({kJobTabInput, "JobPanel_TabTitle_Input", 0});
    }
    for (int i = 1; i <= outputCount; ++i) {
        segments.push_back({i, "JobPanel_TabTitle_Output", outputCount > 1 ? i : 0});
    }
    if (!isScanningScreen) {
        segments.push_back({kJobTabOption, "JobPanel_TabTitle_Option", 0});
        segments.push_back({kJobTabWhole, "JobPanel_TabTitle_Whole", 0});
    }
    return segments;
}

TabBarGeometry tabBarGeometry(const std::vector<double>& labelWidths, double tabViewWidth) {
    TabBarGeometry g;
    for (double w : labelWidths) {
        g.segmentWidths.push_back(w + 12);
    }
    g.width = std::accumulate(g.segmentWidths.begin(), g.segmentWidths.end(), 0.0);
    // Labels of 40, 40 and 40 in a 300 wide view give segments of 52, a width of 156 and x = 72 -
    // 8 = 64.
    g.x = (tabViewWidth - g.width) * 0.5 - 8;
    // Because of the shift by 8, x turns negative before the width exceeds the view: 290 in 300
    // gives x = -3 and already falls back. The empty check keeps the share from dividing by zero.
    if ((g.x < 0 || g.width > tabViewWidth) && !labelWidths.empty()) {
        g.x = 0;
        g.width = tabViewWidth;
        const double share = tabViewWidth / static_cast<double>(labelWidths.size()) - 3;
        std::fill(g.segmentWidths.begin(), g.segmentWidths.end(), share);
    }
    return g;
}

int scanningScreenTab(int outputCount, int outputIndex, int pageControlValue) {
    if (outputCount < 2) {
        return 1;
    }
    // Output index 1 with page 1 gives tab 2; with page 3 it gives tab 3.
    return std::max(outputIndex + 1, pageControlValue);
}

ztq::SizeU settingWindowSize(ztq::SizeU contentSize, double footerHeight) {
    return {contentSize.width + 20, contentSize.height + footerHeight + 30};
}

OrderButtonStates orderButtonStates(int rows, int selected) {
    // In the order add, remove, up, down. A negative `selected` means no row and leaves at most
    // add enabled; three rows with the last selected give false, true, true, false.
    return {rows<kMaxJobOutputs, rows> 1 && selected >= 0, selected > 0,
            selected >= 0 && selected < rows - 1};
}

}  // namespace qmk
