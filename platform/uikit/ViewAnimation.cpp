/*
 * Plays a list of frame moves and fades as one animation while the caller waits in a local event
 * loop. run() applies begin(), then step() for each animation value, then finish() for the exact
 * end state; a zero duration skips the loop. Runs may nest, since code called from the loop can
 * start another, so a depth counter and one shared input hold span them all. Views are held by
 * QPointer and checked in each phase because they may be deleted meanwhile.
 */
#include "uikit/ViewAnimation.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <memory>

#include "uikit/UserInput.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

double sDurationScale = 1.0;
// Number of nested run() calls now in their event loops; sHold exists while this is above 0.
int sRunDepth = 0;

// Holds user input that reaches the application while an animation blocks (events
// posted or sent by code; the window system's own input waits in its queue) and hands
// it back, in order, when the outermost animation ends.
class InputHold final : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!isUserInputEvent(event->type())) {
            return false;
        }
        // The sender's event does not outlive its delivery, so a clone is kept; returning true
        // stops the original.
        held.push_back({QPointer<QObject>(target), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

    void release() {
        auto events = std::move(held);
        held.clear();
        for (auto& [target, event] : events) {
            if (target) {
                // postEvent takes ownership, hence event.release(). Events whose target has been
                // deleted are freed with the local list.
                QCoreApplication::postEvent(target, event.release());
            }
        }
    }

    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
};

InputHold* sHold = nullptr;

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

RectU lerp(const RectU& a, const RectU& b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

// Reuses an opacity effect already on the view, since setGraphicsEffect would delete the old one
// at each step.
void setViewOpacity(QWidget* view, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace

// The start is the frame at the time of this call, not at run().
bool ViewAnimation::addFrame(QWidget* view, const RectU& end) {
    return view != nullptr && addFrame(view, ViewFrames::frame(view), end);
}

bool ViewAnimation::addFrame(QWidget* view, const RectU& start, const RectU& end) {
    if (view == nullptr || start == end) {
        return false;
    }
    // Start and end are set together or not at all; step() relies on this when it dereferences
    // start after testing only end.
    mEntries.push_back({view, start, end, std::nullopt, 1.0});
    return true;
}

void ViewAnimation::addFade(QWidget* view, Fade fade, double alpha) {
    if (view != nullptr) {
        mEntries.push_back({view, std::nullopt, std::nullopt, fade, alpha});
    }
}

void ViewAnimation::begin() {
    for (Entry& e : mEntries) {
        if (!e.view) {
            continue;
        }
        if (e.start) {
            ViewFrames::setFrame(e.view, *e.start);
        }
        if (e.fade == Fade::In) {
            if (e.view->isWindow()) {
                e.view->setWindowOpacity(0.0);
            } else {
                // Opacity goes to 0 before the view is shown, so it does not flash at full
                // strength. A window is not shown here, only made transparent.
                setViewOpacity(e.view, 0.0);
                e.view->setVisible(true);
            }
        }
    }
}

void ViewAnimation::step(double progress) {
    for (Entry& e : mEntries) {
        if (!e.view) {
            continue;
        }
        if (e.end) {
            ViewFrames::setFrame(e.view, lerp(*e.start, *e.end, progress));
        }
        if (e.fade) {
            // With alpha 0.8 at progress 0.25, a fade in gives 0.2 and a fade out 0.6.
            const double opacity = e.alpha * (*e.fade == Fade::In ? progress : 1.0 - progress);
            if (e.view->isWindow()) {
                e.view->setWindowOpacity(opacity);
            } else {
                setViewOpacity(e.view, opacity);
            }
        }
    }
}

void ViewAnimation::finish() {
    for (Entry& e : mEntries) {
        if (!e.view) {
            continue;
        }
        if (e.end) {
            // Sets the stored end itself, free of any rounding left by the interpolation.
            ViewFrames::setFrame(e.view, *e.end);
        }
        if (!e.fade) {
            continue;
        }
        if (e.view->isWindow()) {
            e.view->setWindowOpacity(*e.fade == Fade::In ? e.alpha : 0.0);
        } else {
            // Removing the effect also deletes it, so the view paints directly again.
            e.view->setGraphicsEffect(nullptr);
            if (*e.fade == Fade::Out) {
                e.view->setVisible(false);
            }
        }
    }
}

void ViewAnimation::run() {
    if (mEntries.empty()) {
        return;
    }
    begin();
    // Rounds to whole milliseconds: 0.25 s at scale 0.5 gives 125. Anything under half a
    // millisecond becomes 0 and takes the path without a loop.
    const int ms = int(mDuration * sDurationScale * 1000.0 + 0.5);
    if (ms > 0) {
        // Only the outermost run installs the filter; nested ones share it, which keeps held
        // events in one ordered list.
        if (sRunDepth++ == 0) {
            sHold = new InputHold;
            QCoreApplication::instance()->installEventFilter(sHold);
        }
        QEventLoop loop;
        QVariantAnimation animation;
        animation.setStartValue(0.0);
        animation.setEndValue(1.0);
        animation.setDuration(ms);
        animation.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&animation, &QVariantAnimation::valueChanged, &loop,
                         [this](const QVariant& v) { step(v.toDouble()); });
        QObject::connect(&animation, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
        animation.start();
        // The flag leaves the window system's input queued, while the filter catches input events
        // that code posts or sends.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Comes before the release below, so the held input meets views already in their end
        // state.
        finish();
        if (--sRunDepth == 0) {
            // The filter must be off before the events are posted again, or it could catch them
            // once more.
            QCoreApplication::instance()->removeEventFilter(sHold);
            sHold->release();
            delete sHold;
            sHold = nullptr;
        }
        return;
    }
    finish();
}

void ViewAnimation::fadeWindow(QWidget* window, Fade fade, double alpha) {
    ViewAnimation animation;
    animation.setDuration(kWindowFadeDuration);
    animation.addFade(window, fade, alpha);
    animation.run();
}

void ViewAnimation::setDurationScale(double scale) {
    sDurationScale = scale < 0 ? 0 : scale;
}

double ViewAnimation::durationScale() {
    return sDurationScale;
}

// A run of zero milliseconds does not count, as it never raises the depth.
bool ViewAnimation::isRunning() {
    return sRunDepth > 0;
}

}  // namespace ztq
