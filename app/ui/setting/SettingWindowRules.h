// The panel setting window's rules without widgets:
//
//   settingViewList       which groups a panel (and a job's tab) shows, top to bottom
//   tabSegments           a job's tab bar: tags and labels, n + 3 or n segments
//   tabBarGeometry        segment widths and the control's x in the tab view
//   isTabSegmentEnabled   on the scanning screen, outputs already written are disabled
//   scanningScreenTab     the tab a scanning-screen opening starts on
//   settingWindowSize     the balloon's content size for the content and footer
//   orderButtonStates     the output-order buttons for r rows and selection s
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "uikit/RectU.h"

namespace qmk {

// The tab numbers of a job (jobTabType).
inline constexpr int kJobTabInput = 0;
inline constexpr int kJobTabOption = 4;
inline constexpr int kJobTabWhole = 5;
inline constexpr int kMaxJobOutputs = 3;

enum class SettingGroup { TabBar, Input, Output, Title, Option };
enum class SettingPanelKind { Input, Output, Job };

struct SettingViewList {
    std::vector<SettingGroup> groups;
    // Inside the title group, below its header.
    bool titleField = true;
    bool icon = true;
    // Whether the input or output header draws rounded; nullopt leaves it.
    std::optional<bool> roundedHeader;
};

// nullopt when there is nothing to show: a job's input tab without inputs, an output tab
// without outputs.
std::optional<SettingViewList> settingViewList(SettingPanelKind kind, int tab, bool hasInputs,
                                               bool hasOutputs, bool isScanningScreen, bool isTabBarHidden);

struct TabSegmentSpec {
    int tag = 0;
    std::string key;
    int number = 0;  // appended to the output label; 0: none
};
std::vector<TabSegmentSpec> tabSegments(int outputCount, bool isScanningScreen);

struct TabBarGeometry {
    double x = 0;
    double width = 0;
    std::vector<double> segmentWidths;
};
// Each segment is its label + 12 wide, the whole centred 8 left of the middle; when it
// does not fit, it spans the tab view with equal segments 3 narrower than a share.
TabBarGeometry tabBarGeometry(const std::vector<double>& labelWidths, double tabViewWidth);

inline bool isTabSegmentEnabled(int segment, bool isScanningScreen, int outputIndex) {
    return !isScanningScreen || segment >= outputIndex;
}

// 1 with fewer than two outputs; otherwise the later of the output being written plus one
// and the output the page control shows.
int scanningScreenTab(int outputCount, int outputIndex, int pageControlValue);

ztq::SizeU settingWindowSize(ztq::SizeU contentSize, double footerHeight);

struct OrderButtonStates {
    bool add = false;
    bool remove = false;
    bool up = false;
    bool down = false;
};
OrderButtonStates orderButtonStates(int rows, int selected);

}  // namespace qmk
