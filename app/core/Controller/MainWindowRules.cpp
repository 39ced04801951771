/*
 * Answers the main window's questions about size, placement, panes and menus from the arguments
 * and fixed constants, keeping no state between calls. A frame can go out as text and be read
 * back; a failed read yields nullopt, which the placement rule takes as no stored frame. A stored
 * pane width is clamped, while a stored height or frame passes through unchanged.
 */
#include "MainWindowRules.h"

#include <algorithm>
#include <cstdio>

namespace qmk {

ztq::SizeU mainWindowMaxSize(ztq::SizeU screen) {
    return {std::max(screen.width, kMainWindowMinSize.width),
            std::max(screen.height, kMainWindowMinSize.height)};
}

MainWindowStartPlacement mainWindowStartPlacement(const std::optional<ztq::RectU>& storedFrame,
                                                  const ztq::RectU& visibleFrame) {
    if (storedFrame) {
        return {*storedFrame, 0};
    }
    return {{visibleFrame.x, visibleFrame.y, kMainWindowStartSize.width, kMainWindowStartSize.height},
            0xFF00};
}

std::string stringFromRect(const ztq::RectU& rect) {
    char text[128];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", rect.x, rect.y, rect.width, rect.height);
    return text;
}

std::optional<ztq::RectU> rectFromString(std::string_view text) {
    const std::string s(text);
    double v[4] = {};
    char tail = 0;
    // The final %c catches text after the closing braces: it would raise the count to 5, so
    // exactly 4 is required.
    if (std::sscanf(s.c_str(), " {{ %lf , %lf } , { %lf , %lf }} %c", &v[0], &v[1], &v[2], &v[3], &tail) !=
        4) {
        return std::nullopt;
    }
    // The negated comparison also turns down NaN, which %lf can read, along with zero and negative
    // sizes.
    if (!(v[2] > 0) || !(v[3] > 0)) {
        return std::nullopt;
    }
    return ztq::RectU{v[0], v[1], v[2], v[3]};
}

double step1PaneStartHeight(std::optional<double> stored) {
    return stored.value_or(kStep1PaneDefaultHeight);
}

double thumbnailPaneStartWidth(std::optional<double> stored) {
    return std::clamp(stored.value_or(kThumbnailPaneDefaultWidth), kThumbnailPaneMinWidth,
                      kThumbnailPaneMaxWidth);
}

DividerLimits stepSplitDividerLimits(double extent) {
    // An extent of 600 gives 180 to 420.
    return {kStepSplitMinPane, extent - kStepSplitMinPane};
}

DividerLimits thumbnailSplitDividerLimits() {
    return {kThumbnailPaneMinWidth, kThumbnailPaneMaxWidth};
}

bool validateMenuItem(MenuAction action, const MenuFacts& f) {
    switch (action) {
        case MenuAction::TerminateQmk:
            return !f.isModalWindow;
        case MenuAction::ShowQmkAbout:
            return !f.isShowedPluginWin && !f.isModalWindow;
        case MenuAction::ShowQmkPrefs:
            return !f.isModalWindow && f.isMainTopState;
        case MenuAction::PerformCloseQmk:
            // About or preferences in front keeps Close enabled even during a modal run.
            return (f.isMainWindowFront && !f.isModalWindow) || f.isAboutOrPrefsFront;
        case MenuAction::Other:
            break;
    }
    return true;
}

std::optional<std::map<int, bool>> editMenuItemStates(FirstResponderKind responder) {
    if (responder == FirstResponderKind::Other) {
        return std::nullopt;
    }
    std::map<int, bool> states;
    for (int tag = 201; tag <= 207; ++tag) {
        // Tag 207 is true for the page strip; a panel grid gets all seven tags disabled.
        states[tag] = responder == FirstResponderKind::PageStrip && tag == 207;
    }
    return states;
}

}  // namespace qmk
