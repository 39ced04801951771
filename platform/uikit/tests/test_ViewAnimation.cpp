/*
 * Checks that animations reach their end state, both at duration scale 0, where run() finishes at
 * once, and at scale 1, where it takes real time. The scale is static state shared by all tests.
 * run() returns only when the animation is over, so the checks can follow it directly.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>

#include <gtest/gtest.h>

#include "uikit/ViewAnimation.h"
#include "uikit/ViewFrames.h"

namespace ztq {
namespace {

class ViewAnimationTest : public ::testing::Test {
protected:
    // Puts back the scale that the test program starts with, so that a test using real time does
    // not slow down the ones after it.
    void TearDown() override { ViewAnimation::setDurationScale(0); }
};

TEST_F(ViewAnimationTest, EntriesAreMadeOnlyForFramesThatChange) {
    QWidget window;
    window.resize(300, 300);
    auto* view = new QWidget(&window);
    ViewFrames::setFrame(view, {10, 10, 50, 50});
    ViewAnimation animation;
    EXPECT_FALSE(animation.addFrame(view, {10, 10, 50, 50}));
    // Here the given start and end are equal, so no entry is made although the view's present
    // frame is a different one.
    EXPECT_FALSE(animation.addFrame(view, {0, 0, 5, 5}, {0, 0, 5, 5}));
    EXPECT_TRUE(animation.addFrame(view, {20, 10, 50, 50}));
    EXPECT_EQ(animation.size(), 1u);
}

TEST_F(ViewAnimationTest, ScaleZeroAppliesTheEndAtOnce) {
    QWidget window;
    window.resize(300, 300);
    auto* moving = new QWidget(&window);
    ViewFrames::setFrame(moving, {0, 0, 50, 50});
    auto* fading = new QWidget(&window);
    auto* appearing = new QWidget(&window);
    appearing->hide();
    // isVisible() is true only when the ancestors are shown too, so the window must be visible for
    // the fade checks to mean anything.
    window.show();

    ViewAnimation animation;
    animation.addFrame(moving, {100, 20, 80, 50});
    animation.addFade(fading, ViewAnimation::Fade::Out);
    animation.addFade(appearing, ViewAnimation::Fade::In);
    const auto start = std::chrono::steady_clock::now();
    animation.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(ViewFrames::frame(moving), (RectU{100, 20, 80, 50}));
    EXPECT_FALSE(fading->isVisible());
    EXPECT_TRUE(appearing->isVisible());
    // No graphics effect may stay on the view once it has faded in.
    EXPECT_EQ(appearing->graphicsEffect(), nullptr);
}

TEST_F(ViewAnimationTest, InputDuringTheAnimationArrivesAfterItsEnd) {
    ViewAnimation::setDurationScale(1);
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton("OK", &window);
    ViewFrames::setFrame(button, {10, 10, 80, 30});
    auto* moving = new QWidget(&window);
    ViewFrames::setFrame(moving, {0, 100, 50, 50});
    window.show();
    // Handles the events of showing the window first, so they do not mix with those of the
    // animation.
    QApplication::processEvents();

    bool clicked = false;
    bool endFrameAtClick = false;
    bool clickedDuringRun = false;
    // The handler records the state at the moment of the click, because checks made after run()
    // could not tell when the click was delivered.
    QObject::connect(button, &QPushButton::clicked, [&] {
        clicked = true;
        clickedDuringRun = ViewAnimation::isRunning();
        endFrameAtClick = ViewFrames::frame(moving) == RectU{300, 100, 50, 50};
    });
    int timerSteps = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerSteps; });
    ticker.start(10);
    // A click arrives 50 ms into the 0.2 s animation.
    QTimer::singleShot(50, button, [button] {
        const QPointF at(5, 5);
        // postEvent queues the event and takes ownership of it. The point (5, 5) lies inside the
        // 80 x 30 button, so press and release make one click.
        QApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QApplication::postEvent(
            button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier));
    });

    ViewAnimation animation;
    animation.addFrame(moving, {300, 100, 50, 50});
    const auto start = std::chrono::steady_clock::now();
    animation.run();
    const auto took = std::chrono::steady_clock::now() - start;

    // The limit is 10 ms under the nominal 200 ms to allow for timer inaccuracy.
    EXPECT_GE(took, std::chrono::milliseconds(190));
    // A 10 ms timer could fire about 20 times in 200 ms; the low limit leaves room for a busy
    // machine.
    EXPECT_GT(timerSteps, 3);  // timers keep running inside the animation
    EXPECT_FALSE(clicked);
    EXPECT_EQ(ViewFrames::frame(moving), (RectU{300, 100, 50, 50}));
    // The click was held back during run() and is delivered by this pass of the event loop.
    QApplication::processEvents();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(clickedDuringRun);
    EXPECT_TRUE(endFrameAtClick);
}

TEST_F(ViewAnimationTest, WindowFadesRunOnTheWindowOpacity) {
    QWidget window;
    window.resize(100, 100);
    window.show();
    ViewAnimation::fadeWindow(&window, ViewAnimation::Fade::Out, 0.9);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0.0);
    EXPECT_TRUE(window.isVisible());  // ordering out is the caller's
    ViewAnimation::fadeWindow(&window, ViewAnimation::Fade::In, 0.9);
    // Qt keeps the opacity in steps of 1/255, so 0.9 reads back as about 0.898.
    EXPECT_NEAR(window.windowOpacity(), 0.9, 0.01);
}

}  // namespace
}  // namespace ztq
