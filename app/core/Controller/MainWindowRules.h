// The main window's fixed rules as plain functions: its size limits and start frame, the
// stored frame's string form, the split panes' start sizes and divider limits, and which
// menu items are enabled. The window code applies the answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "uikit/RectU.h"

namespace qmk {

inline constexpr ztq::SizeU kMainWindowMinSize{800, 600};
inline constexpr ztq::SizeU kMainWindowStartSize{982, 720};

// The start screen's split view: the first pane's start height and each pane's minimum.
inline constexpr double kStep1PaneDefaultHeight = 214;
inline constexpr double kStepSplitMinPane = 180;
// The scanning screen's split view: the page strip's start width and its limits.
inline constexpr double kThumbnailPaneDefaultWidth = 186;
inline constexpr double kThumbnailPaneMinWidth = 97;
inline constexpr double kThumbnailPaneMaxWidth = 414;
// The preview pane keeps at least this width while the strip is resized.
inline constexpr double kPreviewPaneMinWidth = 97;

// The user-default keys of the window's layout and the first-run questions.
inline constexpr char kMainWindowFrameKey[] = "MainWindowFrameKey";
inline constexpr char kStep1SplitSubViewHKey[] = "Step1SplitSubView_H_Key";
inline constexpr char kThumbnailSplitSubViewWKey[] = "ThumbnailSplitSubView_W_Key";
inline constexpr char kIsShowedNavigationKey[] = "IsShowedNavigationKey";
inline constexpr char kIsShowedImportWinKey[] = "IsShowedImportWinKey";

// How the launch sets up the three panel grids and the page strip (grey levels out of
// 255, spacing in points); the window draws them.
struct GridLook {
    int backgroundGrey;  // the layer and its scroll view; 255 is white
    int shadowGrey;
    int cellStyle;  // 0 plain, 4 titled
    ztq::SizeU intercellSpacing;
    bool allowsMultipleSelection;
    bool allowsEmptySelection;
};
inline constexpr GridLook kInputGridLook{226, 226, 0, {10, 10}, false, true};
inline constexpr GridLook kOutputGridLook{226, 226, 0, {10, 10}, false, true};
inline constexpr GridLook kJobGridLook{241, 241, 0, {10, 10}, false, true};
inline constexpr GridLook kPageStripLook{255, 255, 4, {10, 8}, true, false};
// The panel grids' selection colour (device white) and the page strip's cell titles.
inline constexpr double kGridSelectionWhite = 0.25;
inline constexpr double kPageStripTitleFontSize = 15;
inline constexpr int kPageStripTitleGrey = 16;
// How many panels the user may select: inputs 1, outputs 3, jobs 0.
inline constexpr int kInputSelectableNumber = 1;
inline constexpr int kOutputSelectableNumber = 3;
inline constexpr int kJobSelectableNumber = 0;
// The patch in the preview's corner: 9 x 9 points, grey 215.
inline constexpr double kCornerPatchSize = 9;
inline constexpr int kCornerPatchGrey = 215;

// The largest size: the screen's, but never below the minimum.
ztq::SizeU mainWindowMaxSize(ztq::SizeU screen);

// How the window is placed at launch: the stored frame, only kept on the screen
// (alignment 0), or the start size at the visible frame's origin, centred (0xFF00).
struct MainWindowStartPlacement {
    ztq::RectU frame;
    unsigned alignment = 0;
};
MainWindowStartPlacement mainWindowStartPlacement(const std::optional<ztq::RectU>& storedFrame,
                                                  const ztq::RectU& visibleFrame);

// "{{x, y}, {w, h}}"; the reader also takes the numbers without the braces' spacing and
// answers nullopt for anything else or a size that is not positive.
std::string stringFromRect(const ztq::RectU& rect);
std::optional<ztq::RectU> rectFromString(std::string_view text);

// The panes' sizes at launch from the stored values (nullopt: none stored).
double step1PaneStartHeight(std::optional<double> stored);
double thumbnailPaneStartWidth(std::optional<double> stored);

// Divider limits: the start screen's (vertical, `extent` the split view's height) and
// the scanning screen's (the page strip's width).
struct DividerLimits {
    double min = 0;
    double max = 0;
};
DividerLimits stepSplitDividerLimits(double extent);
DividerLimits thumbnailSplitDividerLimits();

// The menu actions with rules of their own; every other item is enabled.
enum class MenuAction { Other, TerminateQmk, ShowQmkAbout, ShowQmkPrefs, PerformCloseQmk };
struct MenuFacts {
    bool isModalWindow = false;
    bool isShowedPluginWin = false;
    bool isMainTopState = false;
    // Visible, key and not miniaturised.
    bool isMainWindowFront = false;
    bool isAboutOrPrefsFront = false;
};
bool validateMenuItem(MenuAction action, const MenuFacts& facts);

// The Edit menu (tag 200) by the main window's first responder: each item tag with its
// enabled state, or nullopt when the menu keeps its automatic enabling.
enum class FirstResponderKind { Other, PanelGrid, PageStrip };
inline constexpr int kEditMenuTag = 200;
std::optional<std::map<int, bool>> editMenuItemStates(FirstResponderKind responder);

}  // namespace qmk
