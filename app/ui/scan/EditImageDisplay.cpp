/*
 * Opens, closes and moves the page edit area and its three panels. Both entry points work alike:
 * they read the current frames from the widgets, have a pure function compute the target frames,
 * and then apply these with ViewAnimation or directly. No open or shown flag is stored; the state
 * is read back from the widgets' heights and hidden flags, so the order of reading and changing
 * them matters throughout. initEditImageView brings the panels into the closed state the other
 * methods start from and needs the views to be set first.
 */
#include "EditImageDisplay.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

#include "QmkUtilsWidgets.h"
#include "VuButtons.h"
#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace qmk {

using ztq::RectU;
using ztq::ViewAnimation;
using ztq::ViewFrames;

// With w = 1000 and an area 200 wide, showing gives the preview header and split view 800 each and
// puts the area and its header at x = 800. Hiding puts the area at x = 1000, just past the right
// edge, and widens the split view to 1000. The edit header becomes 42 wide, at x = 958 if pages
// are reviewed, otherwise at 1000 and out of sight.
EditAreaFrames editAreaFrames(const EditAreaFrames& cur, double w, bool show, bool reviewsPages) {
    EditAreaFrames f = cur;
    const double b = cur.baseView.width;
    const double strip = reviewsPages ? kEditHeaderStrip : 0;
    if (show) {
        f.previewHeader.width = w - b;
        f.imageProcHeader.x = w - b;
        f.imageProcHeader.width = b;
        f.splitView.width = w - b;
        f.baseView.x = w - b;
    } else {
        f.previewHeader.width = w - strip;
        f.imageProcHeader.x = w - strip;
        f.imageProcHeader.width = kEditHeaderStrip;
        f.splitView.width = w;
        f.baseView.x = w;
    }
    return f;
}

// With a height of 400, headers of 30 and panel 1 opening with content of 150, the heights are 31,
// 181 and 31 and the y values 369, 188 and 157. `clicked` is used as an index unchecked and must
// be 0 to 2.
std::array<RectU, 3> editPanelFrames(const RectU& sub, const std::array<EditPanelHeights, 3>& heights,
                                     int clicked, bool opens) {
    std::array<RectU, 3> frames;
    const double collapsed = heights[size_t(clicked)].header + 1;
    double top = sub.height;
    for (size_t i = 0; i < frames.size(); ++i) {
        double h = collapsed;
        if (int(i) == clicked && opens) {
            h = heights[i].header + 1 + heights[i].content;
        }
        // A y-up frame starts at its bottom edge, so the height is taken off before the frame is
        // stored.
        top -= h;
        frames[i] = {sub.x, top, sub.width, h};
    }
    return frames;
}

// A missing view counts as height 0. The content's height is read from its own frame, so it is
// known while the panel is closed, too.
EditPanelHeights EditImageDisplay::heightsOf(int panel) const {
    const EditPanelViews& p = mViews.panels[size_t(panel)];
    return {p.header != nullptr ? ViewFrames::frame(p.header).height : 0,
            p.content != nullptr ? ViewFrames::frame(p.content).height : 0};
}

bool EditImageDisplay::isPanelOpen(int panel) const {
    const EditPanelViews& p = mViews.panels[size_t(panel)];
    // Open means any height other than header + 1. Closed panels are given the clicked panel's
    // header + 1, so the three headers must be equally high or a closed panel would read as open.
    return p.shrink != nullptr && ViewFrames::frame(p.shrink).height != heightsOf(panel).header + 1;
}

void EditImageDisplay::initEditImageView() {
    std::vector<QWidget*> shrinks;
    for (int i = 0; i < 3; ++i) {
        EditPanelViews& p = mViews.panels[size_t(i)];
        if (p.shrink == nullptr) {
            // A panel without a frame view is left out entirely; its content and header back keep
            // their state.
            continue;
        }
        RectU f = ViewFrames::frame(p.shrink);
        f.height = heightsOf(i).header + 1;
        ViewFrames::setFrame(p.shrink, f);
        if (p.headerBack != nullptr) {
            p.headerBack->hide();
        }
        if (p.content != nullptr) {
            p.content->hide();
        }
        shrinks.push_back(p.shrink);
    }
    if (mViews.subView != nullptr && mViews.baseView != nullptr) {
        RectU sub = ViewFrames::frame(mViews.subView);
        // In y-up coordinates this puts the sub view's top edge at the top of the edit area: 400
        // high in an area of 600 gives y = 200.
        sub.y = ViewFrames::bounds(mViews.baseView).height - sub.height;
        ViewFrames::setFrame(mViews.subView, sub);
        QmkUtilsMethod::addViewsInParentView(mViews.subView, shrinks);
        QmkUtilsMethod::layoutViews(shrinks, mViews.subView, sub.height);
    }
    if (mViews.procSubView != nullptr && mViews.procTypicalView != nullptr) {
        QmkUtilsMethod::addViewInParentView(mViews.procSubView, mViews.procTypicalView);
        ViewFrames::setFrameOrigin(mViews.procTypicalView, 0, 0);
    }
}

bool EditImageDisplay::showProcSubView(bool typical) {
    QWidget* wanted = typical ? mViews.procTypicalView : mViews.procCustomView;
    QWidget* other = typical ? mViews.procCustomView : mViews.procTypicalView;
    if (wanted == nullptr || mViews.procSubView == nullptr) {
        return false;
    }
    // Both stay children of the sub view; the one not asked for is out of sight.
    if (wanted->parentWidget() == mViews.procSubView && !wanted->isHidden()) {
        // False tells the caller that nothing changed. isHidden looks at the widget's own flag, so
        // the answer doesn't depend on whether its parents are on screen.
        return false;
    }
    if (other != nullptr) {
        other->hide();
    }
    QmkUtilsMethod::addViewInParentView(mViews.procSubView, wanted);
    ViewFrames::setFrameOrigin(wanted, 0, 0);
    // An earlier swap may have hidden this view, so it has to be shown explicitly.
    wanted->show();
    return true;
}

// This goes by the content's hidden flag, while isPanelOpen goes by the frame's height. Numbers
// outside 0 to 2 give false here; isPanelOpen doesn't check them.
bool EditImageDisplay::isPanelShown(int panel) const {
    if (panel < 0 || panel >= 3) {
        return false;
    }
    const QWidget* content = mViews.panels[size_t(panel)].content;
    return content != nullptr && !content->isHidden();
}

bool EditImageDisplay::isEditImageDisplayShown() const {
    return mViews.baseView != nullptr && !mViews.baseView->isHidden();
}

void EditImageDisplay::setToggleState() {
    if (mViews.toggle != nullptr) {
        // Checked stands for a hidden area. In Qt, setChecked doesn't emit clicked, so a handler
        // on that signal isn't called again from here.
        mViews.toggle->setChecked(!isEditImageDisplayShown());
    }
}

void EditImageDisplay::showHideEditImageDisplay(QObject* sender, bool isShow, bool isAnime) {
    const bool show = sender != nullptr ? !isEditImageDisplayShown() : isShow;
    if (isAnime && isValidAnimation && !isValidAnimation()) {
        // A click may already have flipped the toggle, so a refused change sets it back to match
        // the area. Without a callback the animation is allowed, and a change without animation
        // never asks.
        setToggleState();
        return;
    }
    const EditImageViews& v = mViews;
    if (v.contentView == nullptr || v.previewHeader == nullptr || v.imageProcHeader == nullptr ||
        v.splitView == nullptr || v.baseView == nullptr) {
        return;
    }
    const EditAreaFrames cur{ViewFrames::frame(v.previewHeader), ViewFrames::frame(v.imageProcHeader),
                             ViewFrames::frame(v.splitView), ViewFrames::frame(v.baseView)};
    const EditAreaFrames to = editAreaFrames(cur, ViewFrames::frame(v.contentView).width, show,
                                             reviewsPages ? reviewsPages() : false);
    ViewAnimation moves;
    moves.addFrame(v.previewHeader, to.previewHeader);
    moves.addFrame(v.imageProcHeader, to.imageProcHeader);
    moves.addFrame(v.splitView, to.splitView);
    moves.addFrame(v.baseView, to.baseView);
    // Read before anything changes the visibility. The fades run only on a real change, so showing
    // an area that is already shown only moves the frames.
    const bool wasShown = isEditImageDisplayShown();
    if (isAnime) {
        // The area appears before the frames move and disappears after them, so it can be seen
        // while it slides. The branch without animation keeps the same order.
        if (show && !wasShown) {
            ViewAnimation appear;
            appear.addFade(v.baseView, ViewAnimation::Fade::In);
            appear.run();
        }
        if (!moves.isEmpty()) {
            moves.run();
        }
        if (!show && wasShown) {
            ViewAnimation disappear;
            disappear.addFade(v.baseView, ViewAnimation::Fade::Out);
            disappear.run();
        }
    } else {
        if (show) {
            v.baseView->show();
        }
        ViewFrames::setFrame(v.previewHeader, to.previewHeader);
        ViewFrames::setFrame(v.imageProcHeader, to.imageProcHeader);
        ViewFrames::setFrame(v.splitView, to.splitView);
        ViewFrames::setFrame(v.baseView, to.baseView);
        if (!show) {
            v.baseView->hide();
        }
    }
    if (QWidget* window = v.contentView->window()) {
        window->updateGeometry();
    }
    // This reads the area's hidden flag back, so it has to follow the showing or hiding above.
    setToggleState();
}

void EditImageDisplay::updateEditImageViews(QObject* sender, bool isAnime) {
    int clicked = -1;
    // Without a sender, the first panel whose content isn't hidden stands in for the clicked one.
    // If there is none, or a sender matches no open button, `clicked` stays -1 and nothing moves.
    if (sender == nullptr) {
        for (int i = 0; i < 3 && clicked < 0; ++i) {
            const EditPanelViews& p = mViews.panels[size_t(i)];
            if (p.content != nullptr && !p.content->isHidden()) {
                clicked = i;
                if (p.openButton != nullptr) {
                    p.openButton->setChecked(false);
                }
            }
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            if (mViews.panels[size_t(i)].openButton == sender) {
                clicked = i;
            }
        }
    }
    if (clicked < 0 || mViews.subView == nullptr) {
        return;
    }
    // Both answers come from the present frame heights and must be taken before the frames change.
    // The button's checked state is no use here, since the click has already flipped it.
    const bool wasProcessingOpen = isPanelOpen(kProcessing);
    const bool opens = !isPanelOpen(clicked);
    std::vector<int> appearing;
    std::vector<int> disappearing;
    for (int i = 0; i < 3; ++i) {
        // If panel 0 is open and 2 is clicked, 2 appears and 0 disappears. If 0 itself is clicked,
        // it only disappears.
        if (i == clicked) {
            (opens ? appearing : disappearing).push_back(i);
        } else if (isPanelOpen(i)) {
            disappearing.push_back(i);
        }
    }
    std::array<EditPanelHeights, 3> heights;
    for (int i = 0; i < 3; ++i) {
        heights[size_t(i)] = heightsOf(i);
    }
    const auto frames = editPanelFrames(ViewFrames::bounds(mViews.subView), heights, clicked, opens);

    for (int i : appearing) {
        if (QAbstractButton* b = mViews.panels[size_t(i)].openButton) {
            b->setChecked(true);
        }
    }
    for (int i : disappearing) {
        if (QAbstractButton* b = mViews.panels[size_t(i)].openButton) {
            b->setChecked(false);
        }
    }
    // The content and header back views of the listed panels, animated or at once.
    auto setParts = [this, isAnime](const std::vector<int>& list, bool visible) {
        ViewAnimation fades;
        for (int i : list) {
            const EditPanelViews& p = mViews.panels[size_t(i)];
            for (QWidget* w : {p.content, p.headerBack}) {
                if (w == nullptr) {
                    continue;
                }
                if (isAnime) {
                    fades.addFade(w, visible ? ViewAnimation::Fade::In : ViewAnimation::Fade::Out);
                } else {
                    w->setVisible(visible);
                }
            }
        }
        if (!fades.isEmpty()) {
            fades.run();
        }
    };
    // Closing contents go before the frames shrink and opening ones come after they have been
    // moved, so a content is not brought up in a frame that is still to be enlarged.
    setParts(disappearing, false);
    ViewAnimation moves;
    for (int i = 0; i < 3; ++i) {
        QWidget* s = mViews.panels[size_t(i)].shrink;
        if (s == nullptr) {
            continue;
        }
        if (isAnime) {
            moves.addFrame(s, frames[size_t(i)]);
        } else if (ViewFrames::frame(s) != frames[size_t(i)]) {
            ViewFrames::setFrame(s, frames[size_t(i)]);
        }
    }
    if (!moves.isEmpty()) {
        moves.run();
    }
    setParts(appearing, true);
    // Only a change from open to closed resets the mode. The segment is set first, so the callback
    // finds the control already at 0.
    if (wasProcessingOpen && !isPanelOpen(kProcessing) && mViews.procMode != nullptr) {
        mViews.procMode->setSelectedSegment(0);
        if (changeImageProcMode) {
            changeImageProcMode(mViews.procMode);
        }
    }
}

}  // namespace qmk
