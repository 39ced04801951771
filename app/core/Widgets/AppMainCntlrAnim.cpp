/*
 * Builds move and fade records and plays a list of them as one ViewAnimation. Both kinds share a
 * struct whose unused parts stay empty, and the runner decides by what is set.
 */
#include "AppMainCntlrAnim.h"

namespace qmk {

ViewAnimInfo viewAnimInfo(QWidget* target, const ztq::RectU& startFrame, const ztq::RectU& endFrame) {
    return {target, startFrame, endFrame, std::nullopt};
}

ViewAnimInfo fadeInOutInfo(bool fadeIn, QWidget* target) {
    return {target, std::nullopt, std::nullopt,
            fadeIn ? ztq::ViewAnimation::Fade::In : ztq::ViewAnimation::Fade::Out};
}

bool runViewAnimations(const std::vector<ViewAnimInfo>& records, double seconds) {
    ztq::ViewAnimation animation;
    animation.setDuration(seconds);
    for (const ViewAnimInfo& r : records) {
        // The QPointer turns null once its widget is destroyed, so a record may outlive its view.
        if (!r.target) {
            continue;
        }
        // A start frame without an end frame adds no move.
        if (r.endFrame) {
            if (r.startFrame) {
                animation.addFrame(r.target, *r.startFrame, *r.endFrame);
            } else {
                animation.addFrame(r.target, *r.endFrame);
            }
        }
        if (r.effect) {
            animation.addFade(r.target, *r.effect);
        }
    }
    if (animation.isEmpty()) {
        return false;
    }
    animation.run();
    return true;
}

}  // namespace qmk
