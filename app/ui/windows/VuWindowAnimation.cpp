/*
 * Plays a window fade in two stages: a blocking opacity animation, then an end step queued on the
 * main thread that settles the window. A counter stored on the window ties the stages together,
 * and the end step gives up when the counter has moved on. The window is held weakly, so it may be
 * destroyed between the stages.
 */
#include "VuWindowAnimation.h"

#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewAnimation.h"

namespace ztq {

std::shared_ptr<VuWindowAnimation> VuWindowAnimation::create(QWidget* window) {
    return std::shared_ptr<VuWindowAnimation>(new VuWindowAnimation(window));
}

double VuWindowAnimation::baseAlpha() const {
    const auto* vw = qobject_cast<const VuWindow*>(mWindow.data());
    return vw != nullptr && vw->isFlatWindow() ? vw->baseAlpha() : 1.0;
}

namespace {

// Kept as a dynamic property so that a plain QWidget can carry it too; a window never marked reads
// as 0.
constexpr char kGenerationProperty[] = "ztqWindowGeneration";

int generationOf(const QWidget* window) {
    return window->property(kGenerationProperty).toInt();
}

}  // namespace

void VuWindowAnimation::supersede(QWidget* window) {
    if (window != nullptr) {
        window->setProperty(kGenerationProperty, generationOf(window) + 1);
    }
}

void VuWindowAnimation::fadeInOutWindow(bool fadeIn) {
    if (!mWindow) {
        return;
    }
    // A fade also outdates earlier ones: if a fade out took 4 and this one takes 5, the pending
    // hide finds 5 and returns.
    supersede(mWindow);
    mGeneration = generationOf(mWindow);
    mIsFadeInMode = fadeIn;
    const double b = baseAlpha();
    mWindow->setWindowOpacity(fadeIn ? 0.0 : b);
    VuWindow::orderFrontWithoutKey(mWindow);
    ViewAnimation::fadeWindow(mWindow, fadeIn ? ViewAnimation::Fade::In : ViewAnimation::Fade::Out, b);
    animationDidEnd();
}

void VuWindowAnimation::animationDidEnd() {
    auto self = shared_from_this();
    MainThread::performAfterDelay(
        this, "animationDidEndByPerform", MainThread::Duration(0),
        [self] { self->animationDidEndByPerform(); }, kCommonRunModes);
}

void VuWindowAnimation::animationDidEndByPerform() {
    if (!mWindow || generationOf(mWindow) != mGeneration) {
        return;
    }
    if (mIsFadeInMode) {
        mWindow->setWindowOpacity(baseAlpha());
        VuWindow::makeKeyAndOrderFront(mWindow);
        return;
    }
    mWindow->hide();
    // Restored only after hiding, so the faded window does not flash back.
    mWindow->setWindowOpacity(1.0);
    if (auto* vw = qobject_cast<VuWindow*>(mWindow.data())) {
        MainThread::performAfterDelay(vw, &VuWindow::exeWindowCloseCompleteBlock, MainThread::Duration(0),
                                      kCommonRunModes);
    }
}

}  // namespace ztq
