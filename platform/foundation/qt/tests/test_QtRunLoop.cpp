/*
 * Checks the installed loop through the foundation's plain interfaces side by side with
 * MainThread, which shows that both feed the same loop. The tests cover nested waits, timers under
 * a modal scope, exact timing on a virtual clock and fairness towards Qt's own events. Callbacks
 * count into locals by reference, and TearDown turns the loop once more after those locals are
 * gone. A repeating timer or a request that may still be pending therefore has to be cancelled
 * before its test ends.
 */
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/qt/MainThread.h"
#include "foundation/qt/QtRunLoop.h"
#include "support/QtTestSupport.h"

using namespace std::chrono_literals;
using ztq::MainThread;
using ztq::RunLoop;

using QtRunLoopTest = ztq::test::MainLoopTest;

TEST_F(QtRunLoopTest, IsTheMainLoopAndHandOff) {
    EXPECT_NE(dynamic_cast<ztq::QtRunLoop*>(&ztq::mainRunLoop()), nullptr);
    EXPECT_TRUE(ztq::isMainThread());
    // Starts as true, so the check below passes only if the worker really stored its answer.
    bool workerSaysMain = true;
    std::thread([&] { workerSaysMain = ztq::isMainThread(); }).join();
    EXPECT_FALSE(workerSaysMain);
}

TEST_F(QtRunLoopTest, RunForFromPlainCxxRunsQueuedWork) {
    bool app = false;
    bool plain = false;
    bool delayed = false;
    MainThread::perform([&] { app = true; }, false);
    ztq::performOnMainThread([&] { plain = true; }, false);
    ztq::mainRunLoop().performAfterDelay(&delayed, "d", 10ms, [&] { delayed = true; });
    ztq::mainRunLoop().runFor(100ms);
    EXPECT_TRUE(app);
    EXPECT_TRUE(plain);
    EXPECT_TRUE(delayed);
}

// A data source's wait inside a TWAIN call that the transfer worker handed to the main
// thread: short sleeps and run-loop slices. Another worker's waiting call, queued
// meanwhile, runs inside the wait, and so does work queued through the foundation.
TEST_F(QtRunLoopTest, DeviceWaitInsideAHandedOffCallRunsOtherQueuedWork) {
    std::atomic<bool> otherDone{false};
    std::atomic<bool> callDone{false};
    bool otherRan = false;
    bool plainRan = false;
    std::thread other;
    // Runs on the main thread on behalf of the transfer thread. The other thread's two waiting
    // calls need that same main thread, so they can finish only through the runFor slices below.
    auto deviceCall = [&] {
        other = std::thread([&] {
            EXPECT_TRUE(MainThread::perform([&] { otherRan = true; }, true));
            EXPECT_TRUE(ztq::performOnMainThread([&] { plainRan = true; }, true));
            otherDone = true;
        });
        // 500 rounds of about 20 ms end the wait after some 10 s if the other calls never get
        // through.
        for (int i = 0; i < 500 && !otherDone; ++i) {
            std::this_thread::sleep_for(10ms);
            ztq::mainRunLoop().runFor(10ms);
        }
        return otherDone.load();
    };
    std::optional<bool> sawOther;
    std::thread transfer([&] {
        sawOther = MainThread::call(deviceCall);
        callDone = true;
    });
    EXPECT_TRUE(ztq::test::spinUntil([&] { return callDone.load(); }));
    transfer.join();
    // The thread is started inside deviceCall, so it is joinable only once that call has run.
    other.join();
    EXPECT_EQ(sawOther, true);
    EXPECT_TRUE(otherRan);
    EXPECT_TRUE(plainRan);
}

TEST_F(QtRunLoopTest, TimersRunInEveryModeAndStopWhenInvalidated) {
    int fired = 0;
    RunLoop& loop = ztq::mainRunLoop();
    loop.addTimer(5ms, true, [&](RunLoop::TimerId id) {
        // The repeating timer is invalidated from within its own callback, on the third firing.
        if (++fired == 3) {
            ztq::mainRunLoop().invalidateTimer(id);
        }
    });
    {
        ztq::ModalRunScope scope;  // the data source's own timers go on under its window
        EXPECT_TRUE(ztq::test::spinUntil([&] { return fired == 3; }));
    }
    // 30 ms would hold several more 5 ms periods, so a timer that was still alive would raise the
    // count.
    loop.runFor(30ms);
    EXPECT_EQ(fired, 3);

    bool once = false;
    const RunLoop::TimerId gone = loop.addTimer(5ms, false, [&](RunLoop::TimerId) { once = true; });
    loop.invalidateTimer(gone);
    loop.runFor(30ms);
    EXPECT_FALSE(once);
}

TEST_F(QtRunLoopTest, VirtualClockMakesSlicesAndTimersExact) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    MainThread::setClock(clock);
    int fired = 0;
    RunLoop& loop = ztq::mainRunLoop();
    const RunLoop::TimerId id = loop.addTimer(300ms, true, [&](RunLoop::TimerId) { ++fired; });
    for (int i = 0; i < 10; ++i) {
        loop.runFor(100ms);
    }
    // Ten slices of 100 ms cover 1000 ms, with the timer due at 300, 600 and 900 ms.
    EXPECT_EQ(fired, 3);
    clock->advance(1000ms);  // a late timer fires once, not a burst
    loop.runFor(0ms);
    // The jump to 2000 ms passes the due times 1200, 1500 and 1800, yet the count goes only from 3
    // to 4.
    EXPECT_EQ(fired, 4);
    loop.invalidateTimer(id);
    loop.performAfterDelay(&fired, "x", 50ms, [&] { fired += 10; });
    loop.performAfterDelay(&fired, "y", 50ms, [&] { fired += 100; });
    loop.cancelPerformRequests(&fired, "x");
    loop.runFor(100ms);
    // "x" was cancelled, so only "y" adds its share: 4 + 100 = 104.
    EXPECT_EQ(fired, 104);
}

TEST_F(QtRunLoopTest, DispatchOneEventRunsQueuedWorkAndReturnsWhenIdle) {
    bool ran = false;
    MainThread::perform([&] { ran = true; }, false);
    MainThread::dispatchOneEvent(100ms);
    EXPECT_TRUE(ran);
    MainThread::dispatchOneEvent(10ms);  // nothing queued: the time limit ends the pass

    // Held while a panel runs: the pass does not run default-mode work.
    bool held = false;
    {
        ztq::ModalRunScope scope;
        MainThread::perform([&] { held = true; }, false);
        MainThread::dispatchOneEvent(10ms);
        EXPECT_FALSE(held);
    }
    // The scope has closed, so the same held request now counts as default-mode work that may run.
    MainThread::dispatchOneEvent(100ms);
    EXPECT_TRUE(held);
}

TEST_F(QtRunLoopTest, WorkThatRequeuesItselfLetsOtherEventsThrough) {
    constexpr int kLimit = 1000000;
    int turns = 0;
    bool timerFired = false;
    std::function<void()> again = [&] {
        // The cap lets the chain end even if the Qt timer never got its turn, so the test would
        // fail instead of running on.
        if (++turns < kLimit && !timerFired) {
            MainThread::performAfterDelay(&turns, "again", 0ms, again);
        }
    };
    MainThread::performAfterDelay(&turns, "again", 0ms, again);
    QTimer::singleShot(5ms, [&] { timerFired = true; });
    EXPECT_TRUE(ztq::test::spinUntil([&] { return timerFired; }));
    EXPECT_LT(turns, kLimit);  // the timer came through while the work went on
    // One more round may still be queued when the timer fires, and it refers to locals of this
    // test.
    MainThread::cancelPreviousPerformRequests(&turns);
}
