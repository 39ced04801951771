// The main window's re-layout rules as plain functions of frames (y-up, each in the
// container the rule names). The window applies their answers to its views.
//
//   scanButtonLayout       the start screen's scan button in the step-3 row
//   stepPaneButtonFrame    a create-panel button inside its step pane
//   favoritButtonFrame     the create-job button of the favourites side
//   previewHeaderLayout    the scanning screen's preview header, from both ends
//   bottomBarLayout        the three buttons of the scanning screen's bottom bar
//   cornerViewLayout       the square between the preview's scroll bars
#pragma once

#include "uikit/RectU.h"

namespace qmk {

// The scan button at its best width, centred in the row; moved left (not past 28) and
// then narrowed while it overlaps the add-to-job button; at most row width - 56 wide.
ztq::RectU scanButtonLayout(double rowWidth, const ztq::RectU& bestFrame, const ztq::RectU& addToJob);

// A create-panel button at its best width; at x 0 and pane width - 18 when wider.
ztq::RectU stepPaneButtonFrame(double paneWidth, const ztq::RectU& bestFrame);

// The create-job button at its best width; at x 28 and width - 56 when wider.
ztq::RectU favoritButtonFrame(double subViewWidth, const ztq::RectU& bestFrame);

struct PreviewHeader {
    ztq::RectU selectAll, selectOdd, selectEven, separator, paging;  // from the left
    ztq::RectU fit, zoomGroup, hidePreview;                          // from the right
    bool pagingHidden = false;
};
// How far the header had to close up: 0 with all gaps, 1 right side closed, 2 both.
struct PreviewHeaderResult {
    PreviewHeader header;
    int closedSides = 0;
};
// Lays out the header row of `width`; the gaps close only while the preview pane shows,
// and the paging group's visibility is decided only then (else it keeps `in`'s).
PreviewHeaderResult previewHeaderLayout(double width, const PreviewHeader& in, bool previewShown);

struct BottomBar {
    ztq::RectU outputSetting;  // 4039, not moved
    ztq::RectU scanAdditional, cancel, execute;
};
inline constexpr double kExecuteButtonWidth = 181;
// The three buttons (at their best widths in `in`) from the bar's right edge, pushed
// right past the output setting button.
BottomBar bottomBarLayout(double barWidth, const BottomBar& in);

struct CornerView {
    ztq::PointU origin;
    bool hidden = false;
};
inline constexpr double kCornerViewSize = 9;
CornerView cornerViewLayout(ztq::SizeU scrollView, bool verticalHidden, bool horizontalHidden);

}  // namespace qmk
