// The controller's view-animation records: a view moving from a start to an end frame,
// or fading in or out, and running a list of them as one animation (ViewAnimation).
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "uikit/RectU.h"
#include "uikit/ViewAnimation.h"

namespace qmk {

struct ViewAnimInfo {
    QPointer<QWidget> target;
    std::optional<ztq::RectU> startFrame;
    std::optional<ztq::RectU> endFrame;
    std::optional<ztq::ViewAnimation::Fade> effect;
};

ViewAnimInfo viewAnimInfo(QWidget* target, const ztq::RectU& startFrame, const ztq::RectU& endFrame);
ViewAnimInfo fadeInOutInfo(bool fadeIn, QWidget* target);

// Runs the records together (blocking, ViewAnimation::run); records whose view is gone,
// and moves whose frames are equal, are left out. False when nothing was left to run.
bool runViewAnimations(const std::vector<ViewAnimInfo>& records,
                       double seconds = ztq::ViewAnimation::kDefaultDuration);

}  // namespace qmk
