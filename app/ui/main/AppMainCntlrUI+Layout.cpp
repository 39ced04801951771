// The re-layout of the showing screen after a frame change, through the rules of
// MainLayout.h.
#include <QScrollArea>
#include <QScrollBar>

#include "AppMainCntlr.h"
#include "AppMainCntlrUI.h"
#include "MainLayout.h"
#include "VuButtons.h"
#include "VuUI.h"
#include "VuViews.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

namespace qmk {

using ztq::RectU;
using ztq::ViewFrames;

namespace {

// `view` is `root` or lies inside it. Senders are compared as addresses only: a sender
// may be any object.
bool isInside(const void* view, const QWidget* root) {
    // A null on either side counts as not inside, which also keeps findChildren from being called
    // on a null root.
    if (root == nullptr || view == nullptr) {
        return false;
    }
    if (view == root) {
        return true;
    }
    // findChildren searches at every depth, so a deeply nested widget matches too. `view` is never
    // dereferenced and must hold the address of the QWidget itself to match.
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (child == view) {
            return true;
        }
    }
    return false;
}

RectU frameOf(QWidget* view) {
    return ViewFrames::frame(view);
}

// Adjusts buttons only; a null or any other widget is left alone, so callers need no check of
// their own.
void best(QWidget* view) {
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        ztq::setBestWidth(button);
    }
}

// Hidden while it overlaps `other`, shown otherwise.
void hideWhileOverlapping(QWidget* view, const RectU& other) {
    if (view != nullptr) {
        view->setHidden(frameOf(view).intersects(other));
    }
}

}  // namespace

void AppMainCntlrUI::viewFrameDidChange(const void* view) {
    // Notices that arrive while a re-layout is running are dropped, not queued, so the frames set
    // below cannot start another round.
    if (mIsRelayouting || view == nullptr) {
        return;
    }
    mIsRelayouting = true;
    if (mCntlr.isMainTopState()) {
        if (mDarkShieldView != nullptr && view == mDarkShieldView.data()) {
            hideQmkNavigation();
        }
        if (isInside(view, mOutlets.Top_ContentView)) {
            relayoutTopScreen();
        }
    } else {
        // The scan side needs to know which view changed, because its steps depend on it; the top
        // screen is laid out as a whole.
        relayoutScanScreen(view);
    }
    // The flag is cleared only here, so an early return added above would block every later
    // re-layout.
    mIsRelayouting = false;
}

// Each group is handled in the same order: fit the button's width, place it using that width, then
// hide the neighbours it now covers. Changing the order would make a step work from an outdated
// frame.
void AppMainCntlrUI::relayoutTopScreen() {
    MainOutlets& o = mOutlets;
    QWidget* sub = o.Top_StepScan_SubView;
    if (QWidget* scan = ztq::viewWithTag(sub, 1032)) {
        best(scan);
        QWidget* addToJob = ztq::viewWithTag(sub, 1033);
        // Without the 1033 view an empty rectangle is passed in its place.
        ViewFrames::setFrame(scan, scanButtonLayout(ViewFrames::frame(sub).width, frameOf(scan),
                                                    addToJob ? frameOf(addToJob) : RectU{}));
        // Reads the frame again after setFrame, so the overlap is tested against the button's new
        // place. The views come back once the button no longer covers them.
        hideWhileOverlapping(ztq::viewWithTag(sub, 1031), frameOf(scan));
        hideWhileOverlapping(ztq::viewWithTag(sub, 1030), frameOf(scan));
    }
    // The second value is the base of the pane's tags: 1010 gives the button 1012 and the views
    // 1011 and 1010 that may be hidden, and 1020 gives 1022, 1021 and 1020.
    const std::pair<QWidget*, int> panes[] = {{o.Top_StepScan_Step1_SplitSubView, 1010},
                                              {o.Top_StepScan_Step2_SplitSubView, 1020}};
    for (const auto& [pane, marker] : panes) {
        QWidget* button = ztq::viewWithTag(pane, marker + 2);
        if (button == nullptr) {
            continue;
        }
        best(button);
        ViewFrames::setFrame(button, stepPaneButtonFrame(ViewFrames::frame(pane).width, frameOf(button)));
        hideWhileOverlapping(ztq::viewWithTag(pane, marker + 1), frameOf(button));
        hideWhileOverlapping(ztq::viewWithTag(pane, marker), frameOf(button));
    }
    QWidget* favSub = o.Top_FavoritScan_SubView;
    if (QWidget* create = ztq::viewWithTag(favSub, 1040)) {
        best(create);
        ViewFrames::setFrame(create, favoritButtonFrame(ViewFrames::frame(favSub).width, frameOf(create)));
    }
}

// Works from narrow to wide: the corner view follows the scroll area and its viewport, the base
// view follows the scale, and the header and bottom bar are redone only for a change inside the
// content view.
void AppMainCntlrUI::relayoutScanScreen(const void* view) {
    MainOutlets& o = mOutlets;
    QScrollArea* scroll = o.Scan_PreviewScrollView;
    const void* clip = scroll != nullptr ? scroll->viewport() : nullptr;
    // The corner is placed only when the scroll area's own frame changes; both flags are true for
    // a scroll bar that is not visible.
    if (scroll != nullptr && view == scroll) {
        const CornerView corner =
            cornerViewLayout(ViewFrames::frame(scroll).size(), !scroll->verticalScrollBar()->isVisible(),
                             !scroll->horizontalScrollBar()->isVisible());
        ViewFrames::setFrameOrigin(o.mCornerView, corner.origin.x, corner.origin.y);
        o.mCornerView->raise();
    }
    // A scroll bar coming or going can resize the viewport while the scroll area keeps its frame,
    // so both are checked. The corner is hidden only when neither bar is visible.
    if (scroll != nullptr && (view == scroll || view == clip)) {
        o.mCornerView->setHidden(!scroll->verticalScrollBar()->isVisible() &&
                                 !scroll->horizontalScrollBar()->isVisible());
    }
    // At a scale of exactly 1.0 the base view is kept as large as the scroll area; at other scales
    // its size is left as it is. This comes before the content view check, so it runs whichever
    // view changed.
    if (scroll != nullptr && mPreview.scaleValue() == 1.0f && o.Scan_PreviewBaseView != nullptr) {
        ViewFrames::setFrameSize(o.Scan_PreviewBaseView, ViewFrames::frame(scroll).size());
    }
    if (!isInside(view, o.Scan_ContentView)) {
        return;
    }
    relayoutPreviewHeader();
    relayoutBottomBar();
    mPreview.setCellSizeOfPreImageIBView();
}

// Works on all or nothing: if one of the eight views is missing, no frame is changed.
void AppMainCntlrUI::relayoutPreviewHeader() {
    QWidget* header = mOutlets.Scan_Preview_HeaderView;
    QWidget* selectAll = ztq::viewWithTag(header, 4000);
    QWidget* selectOdd = ztq::viewWithTag(header, 4001);
    QWidget* selectEven = ztq::viewWithTag(header, 4002);
    // Tags 4003 and 4008 are on members of a group; it is their parents, the paging and zoom
    // groups, that get measured and moved.
    QWidget* previous = ztq::viewWithTag(header, 4003);
    QWidget* paging = previous != nullptr ? previous->parentWidget() : nullptr;
    QWidget* fit = ztq::viewWithTag(header, 4007);
    QWidget* member = ztq::viewWithTag(header, 4008);
    QWidget* zoom = member != nullptr ? member->parentWidget() : nullptr;
    QWidget* hide = ztq::viewWithTag(header, 4011);
    QWidget* separator = mOutlets.Scan_SeparateView;
    // The order must match `frames` below, since the two arrays are paired by index.
    QWidget* views[] = {selectAll, selectOdd, selectEven, separator, paging, fit, zoom, hide};
    for (QWidget* v : views) {
        if (v == nullptr) {
            return;
        }
    }
    // All frames are read before one is set, so the layout works from a consistent picture of the
    // header.
    PreviewHeader in{frameOf(selectAll), frameOf(selectOdd), frameOf(selectEven),
                     frameOf(separator), frameOf(paging),    frameOf(fit),
                     frameOf(zoom),      frameOf(hide),      paging->isHidden()};
    const PreviewHeader out =
        previewHeaderLayout(ViewFrames::frame(header).width, in, isPreviewPaneShown()).header;
    const RectU frames[] = {out.selectAll, out.selectOdd, out.selectEven, out.separator,
                            out.paging,    out.fit,       out.zoomGroup,  out.hidePreview};
    for (std::size_t i = 0; i < std::size(views); ++i) {
        ViewFrames::setFrame(views[i], frames[i]);
    }
    // While the preview pane is not shown, the paging group keeps its present visibility and only
    // its frame is updated.
    if (isPreviewPaneShown()) {
        paging->setHidden(out.pagingHidden);
    }
}

void AppMainCntlrUI::relayoutBottomBar() {
    QWidget* bar = mOutlets.Scan_InfoView;
    QWidget* setting = ztq::viewWithTag(bar, 4039);
    QWidget* more = ztq::viewWithTag(bar, 4040);
    QWidget* cancel = ztq::viewWithTag(bar, 4041);
    QWidget* execute = ztq::viewWithTag(bar, 4042);
    if (setting == nullptr || more == nullptr || cancel == nullptr || execute == nullptr) {
        return;
    }
    // Widths are fitted first because the frames passed to bottomBarLayout are read afterwards.
    // The setting view is only an input here: it is neither resized nor moved.
    best(more);
    best(cancel);
    best(execute);
    const BottomBar out = bottomBarLayout(
        ViewFrames::frame(bar).width, {frameOf(setting), frameOf(more), frameOf(cancel), frameOf(execute)});
    ViewFrames::setFrame(more, out.scanAdditional);
    ViewFrames::setFrame(cancel, out.cancel);
    ViewFrames::setFrame(execute, out.execute);
}

}  // namespace qmk
