// A window's 0.25 s fade in or out.
//
//   VuWindowAnimation::create(window)->showWindowFrame()    fade in
//   VuWindowAnimation::create(window)->closeWindowFrame()   fade out
//
// The fade blocks (user input waits) for its duration; its end step then runs from the
// main thread's delayed calls in the default, modal-panel and event-tracking modes:
// after a fade in the window rests at its base alpha (a flat window's baseAlpha, else
// 1.0) and is made key and brought to the front; after a fade out it is hidden, its
// alpha put back to 1.0 and, for a VuWindow, its close-complete block scheduled the same
// way. The scheduled end step keeps the animation alive: callers let go at once.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace ztq {

class VuWindowAnimation : public std::enable_shared_from_this<VuWindowAnimation> {
public:
    static std::shared_ptr<VuWindowAnimation> create(QWidget* window);

    void showWindowFrame() { fadeInOutWindow(true); }
    void closeWindowFrame() { fadeInOutWindow(false); }
    void fadeInOutWindow(bool fadeIn);

    bool isFadeInMode() const { return mIsFadeInMode; }
    void setIsFadeInMode(bool fadeIn) { mIsFadeInMode = fadeIn; }
    QWidget* window() const { return mWindow; }

    // The fade ended: schedules the end step.
    void animationDidEnd();
    // Skipped when the window was begun, opened or faded again since this fade began.
    void animationDidEndByPerform();

    // Marks `window` as begun or opened again: fades begun before leave it alone.
    static void supersede(QWidget* window);

private:
    explicit VuWindowAnimation(QWidget* window) : mWindow(window) {}
    double baseAlpha() const;

    QPointer<QWidget> mWindow;
    bool mIsFadeInMode = false;
    int mGeneration = 0;
};

}  // namespace ztq
