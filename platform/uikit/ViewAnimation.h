// Blocking view animations: a list of entries (a view moving from a start to an end
// frame, or a fade) run together as one ease-in-out animation, 0.2 s by default.
//
//   addFrame(view, end)        listed only when `end` differs from the current frame
//   addFrame(view, start, end) listed only when the two differ
//   addFade(view, In|Out, alpha)   a window fades its windowOpacity between 0 and
//                              `alpha`; a view fades through an opacity effect, shown
//                              at the start of a fade in, hidden at the end of a fade out
//   run()                      blocks until the end frames are applied
//   setDurationScale(s)        multiplies every duration; 0 (the tests) applies the end
//                              state at once without running a loop
//
// While run() blocks, a local event loop runs that excludes user input: timers,
// notifications and delayed main-thread work go on (and may start animations of their
// own); clicks and keys, whether from the window system or posted, wait and arrive in
// their order after the outermost animation ended. Frames move through
// ViewFrames::setFrame, so children follow and frame notifications are posted at each
// step. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "uikit/RectU.h"

namespace ztq {

class ViewAnimation {
public:
    enum class Fade { In, Out };
    static constexpr double kDefaultDuration = 0.2;
    static constexpr double kWindowFadeDuration = 0.25;

    bool addFrame(QWidget* view, const RectU& end);
    bool addFrame(QWidget* view, const RectU& start, const RectU& end);
    void addFade(QWidget* view, Fade fade, double alpha = 1.0);

    bool isEmpty() const { return mEntries.empty(); }
    std::size_t size() const { return mEntries.size(); }
    // Seconds, before the scale.
    void setDuration(double seconds) { mDuration = seconds; }
    double duration() const { return mDuration; }

    void run();

    // A window's 0.25 s fade on its own: in from 0 to `alpha`, out from `alpha` to 0.
    static void fadeWindow(QWidget* window, Fade fade, double alpha = 1.0);

    static void setDurationScale(double scale);
    static double durationScale();
    // True while a run() blocks (at any depth).
    static bool isRunning();

private:
    struct Entry {
        QPointer<QWidget> view;
        std::optional<RectU> start;
        std::optional<RectU> end;
        std::optional<Fade> fade;
        double alpha = 1.0;
    };
    void begin();
    void step(double progress);
    void finish();

    std::vector<Entry> mEntries;
    double mDuration = kDefaultDuration;
};

}  // namespace ztq
