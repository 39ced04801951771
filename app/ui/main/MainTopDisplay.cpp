/*
 * Computes how the start screen's two sides slide between display modes, as pure functions that
 * touch no view and keep no state. topDisplayMove yields a from/to pair, and topDisplayPlan turns
 * it and the current frames into target frames, visibility changes and resize masks. Its D
 * argument is the favourites width, as topFavoritWidth gives it.
 */
#include "MainTopDisplay.h"

#include "uikit/Autoresize.h"

namespace qmk {

using ztq::RectU;

double topFavoritWidth(int jobPanelSizeType) {
    switch (jobPanelSizeType) {
        case 0:
            return 266;
        case 1:
            return 336;
        case 2:
            return 410;
        default:
            return 0;
    }
}

TopDisplayMove topDisplayMove(std::optional<int> senderTag, int storedMode, bool stepContentsShown,
                              bool favoritContentsShown) {
    if (!senderTag) {
        const int from = stepContentsShown && !favoritContentsShown   ? 0
                         : !stepContentsShown && favoritContentsShown ? 2
                                                                      : 1;
        return {from, storedMode};
    }
    // Any tag other than the step button's counts as the favourites button. Each click moves one
    // mode at most: from 2, the step button leads to 1, and a second click leads to 0.
    const bool toStep = *senderTag == kToStepButtonTag;
    switch (storedMode) {
        case 1:
            return {1, toStep ? 0 : 2};
        case 0:
            return {0, toStep ? 0 : 1};
        default:
            return {storedMode, toStep ? 1 : 2};
    }
}

namespace {
RectU withX(RectU r, double x) {
    r.x = x;
    return r;
}
RectU withXWidth(RectU r, double x, double width) {
    r.x = x;
    r.width = width;
    return r;
}
}  // namespace

TopDisplayPlan topDisplayPlan(int from, int to, double W, double X, double D, const TopDisplayFrames& cur) {
    TopDisplayPlan plan;
    TopDisplayFrames& f = plan.frames;
    const double T = kTopTabWidth;
    if (to == 0) {
        // Mode 2 parks the step side left of X, so only a move from there must bring its x back.
        // The favourites header keeps a strip T wide at the right edge, while its base goes wholly
        // outside.
        const bool fromFav = from == 2;
        f.stepHeader = withXWidth(cur.stepHeader, fromFav ? X : cur.stepHeader.x, W - T);
        f.favoritHeader = withX(cur.favoritHeader, W - T);
        f.stepBase = withXWidth(cur.stepBase, fromFav ? X : cur.stepBase.x, W);
        f.favoritBase = withX(cur.favoritBase, W);
        if (fromFav) {
            plan.after = {true, false};
        } else {
            plan.after.favorit = false;
        }
    } else if (to == 1) {
        f.stepHeader = withXWidth(cur.stepHeader, X, W - D);
        f.favoritHeader = withXWidth(cur.favoritHeader, W - D, D);
        f.stepBase = withXWidth(cur.stepBase, X, W - D);
        f.favoritBase = withXWidth(cur.favoritBase, W - D, D);
        if (from == 2) {
            // The side coming into view is shown before the move, so that it is visible while it
            // slides in.
            plan.before.step = true;
        } else {
            plan.before.favorit = true;
        }
    } else {
        // The step side keeps its width and slides left: a header 646 wide with X = 0 lands at
        // -602, leaving 44 visible.
        f.stepHeader = withX(cur.stepHeader, X - (cur.stepHeader.width - T));
        f.favoritHeader = withXWidth(cur.favoritHeader, T, W - T);
        f.stepBase = withX(cur.stepBase, X - cur.stepBase.width);
        f.favoritBase = withXWidth(cur.favoritBase, 0, W);
        if (from == 0) {
            plan.after = {false, true};
        } else {
            plan.after.step = false;
        }
    }
    using namespace ztq;
    // The masks keep the layout when the window is resized later: in mode 2 the favourites side
    // stretches, otherwise it holds its width against the right edge and the step side stretches.
    if (to == 2) {
        plan.stepHeaderMask = kViewNotSizable;
        plan.favoritHeaderMask = kViewWidthSizable;
        plan.stepBaseMask = kViewHeightSizable;
        plan.favoritBaseMask = kViewWidthSizable | kViewHeightSizable;
    } else {
        plan.stepHeaderMask = kViewWidthSizable;
        plan.favoritHeaderMask = kViewMinXMargin;
        plan.stepBaseMask = kViewWidthSizable | kViewHeightSizable;
        plan.favoritBaseMask = kViewMinXMargin | kViewHeightSizable;
    }
    plan.toStepEnabled = to != 0;
    plan.toFavoritEnabled = to != 2;
    return plan;
}

}  // namespace qmk
