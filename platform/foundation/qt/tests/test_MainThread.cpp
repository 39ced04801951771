/*
 * Checks when work handed to the main thread runs, when a run mode holds it back, and what becomes
 * of it on cancelling or at quit. The tests queue calls through MainThread, turn the loop with
 * runFor, spinUntil or a nested QEventLoop, and then compare flags or the order of entries in a
 * log. Queued work needs the main thread to turn the loop, so a check made before that shows that
 * nothing ran early. The last two tests quit the application and therefore run in child processes,
 * as the test program's own loop would refuse work afterwards.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "foundation/qt/QtRunLoop.h"
#include "support/QtTestSupport.h"

using namespace std::chrono_literals;
using ztq::MainThread;
using ztq::ModalRunScope;
using ztq::test::spinUntil;

namespace {

// The base fixture's TearDown drains the loop while log still exists, so a left-over callback that
// writes to it finds a live object.
class MainThreadTest : public ztq::test::MainLoopTest {
protected:
    std::vector<std::string> log;
};

// Logs the argument along with the method, so b(2) leaves "b2" and requests for the same method
// can be told apart.
struct Target {
    std::vector<std::string>* log;
    void a() { log->push_back("a"); }
    void b(int v) { log->push_back("b" + std::to_string(v)); }
    void c(const std::string& s) { log->push_back("c" + s); }
};

struct SubTarget : Target {};

// Being a QObject is what lets a pending request notice the deletion. The flag lives outside the
// object so that a test can read it after the delete.
class QTarget : public QObject {
public:
    explicit QTarget(bool* ran) : mRan(ran) {}
    void fire() { *mRan = true; }

private:
    bool* mRan;
};

}  // namespace

TEST_F(MainThreadTest, WaitingPerformOnTheMainThreadRunsInlineAndNonWaitingIsQueued) {
    ASSERT_TRUE(MainThread::isMainThread());
    bool ran = false;
    EXPECT_TRUE(MainThread::perform([&] { ran = true; }, true));
    EXPECT_TRUE(ran);
    {
        ModalRunScope scope;  // inline in any mode: it never waits for the loop
        bool inScope = false;
        EXPECT_TRUE(MainThread::perform([&] { inScope = true; }, true));
        EXPECT_TRUE(inScope);
    }
    EXPECT_EQ(MainThread::call([] { return 7; }), 7);

    bool queued = false;
    EXPECT_TRUE(MainThread::perform([&] { queued = true; }, false));
    // The loop has not turned since the call was queued, so the work cannot have run yet.
    EXPECT_FALSE(queued);
    EXPECT_TRUE(spinUntil([&] { return queued; }));
}

TEST_F(MainThreadTest, WorkerWaitsUntilTheCallRanAndGetsItsResult) {
    // The main thread polls this flag while the worker runs, so it is atomic. The plain variables
    // are read only after join(), which orders them.
    std::atomic<bool> done{false};
    bool onMain = false;
    bool finishedBeforeReturn = false;
    std::optional<int> result;
    std::thread worker([&] {
        bool finished = false;
        result = MainThread::call([&] {
            onMain = MainThread::isMainThread();
            // The pause gives a call that returned too early time to be caught with finished still
            // false.
            QThread::msleep(20);
            finished = true;
            return 42;
        });
        finishedBeforeReturn = finished;
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(finishedBeforeReturn);
}

TEST_F(MainThreadTest, DelayedCallsRunInTimeOrderOnTheFakeClockAndCancelledOnesNever) {
    auto clock = std::make_shared<ztq::VirtualClock>();
    MainThread::setClock(clock);
    const auto start = clock->now();
    Target t{&log};
    SubTarget u{{&log}};  // a base class's action on a derived target
    MainThread::performAfterDelay(&t, &Target::a, 300ms);
    MainThread::performAfterDelay(&t, &Target::b, 1, 100ms);
    MainThread::performAfterDelay(&t, &Target::b, 2, 100ms);
    MainThread::performAfterDelay(&t, &Target::c, "x", 120ms);
    MainThread::performAfterDelay(&t, &Target::c, "y", 130ms);
    MainThread::performAfterDelay(&u, &Target::a, 200ms);
    MainThread::performAfterDelay(&u, &Target::b, 5, 50ms);
    MainThread::performAfterDelay(&t, "block", 150ms, [this] { log.push_back("block"); });
    MainThread::performAfterDelay(&t, "gone", 160ms, [this] { log.push_back("gone"); });

    MainThread::cancelPreviousPerformRequests(&t, &Target::b, 1);  // only b(1)
    // Cancelling compares the argument too: "y" goes and "x" stays, although the request was made
    // with a literal and is cancelled with a std::string.
    MainThread::cancelPreviousPerformRequests(&t, &Target::c, std::string("y"));
    MainThread::cancelPreviousPerformRequests(&t, "gone");
    MainThread::cancelPreviousPerformRequests(&u);  // everything of u

    // b(2) is due at 100 ms and c("x") at 120 ms, so this slice also covers a request due exactly
    // at its end.
    ztq::mainRunLoop().runFor(120ms);
    EXPECT_EQ(clock->now() - start, 120ms);  // moved, not waited
    EXPECT_EQ(log, (std::vector<std::string>{"b2", "cx"}));
    // The clock goes on from 120 ms to 1120 ms and passes "block" at 150 ms and a() at 300 ms.
    ztq::mainRunLoop().runFor(1000ms);
    EXPECT_EQ(log, (std::vector<std::string>{"b2", "cx", "block", "a"}));

    MainThread::performAfterDelay(&t, &Target::a, 10ms);
    MainThread::cancelPreviousPerformRequests(&t, &Target::a);
    bool ran = false;
    auto* q = new QTarget(&ran);
    MainThread::performAfterDelay(q, &QTarget::fire, 10ms);
    delete q;  // a destroyed QObject target is skipped
    ztq::mainRunLoop().runFor(100ms);
    // Still the four earlier entries: the a() queued and cancelled above left nothing behind.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadTest, DelayedCallsWaitOnTheSteadyClock) {
    bool ran = false;
    auto* q = new QTarget(&ran);
    MainThread::performAfterDelay(q, &QTarget::fire, 30ms, ztq::kCommonRunModes);
    // One pass straight after queuing comes before the 30 ms are up, so the call must still be
    // pending.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(spinUntil([&] { return ran; }));
    delete q;
}

// Queues work in four kinds of mode under one modal scope. Modal-panel and common work ("m", "c")
// runs inside it, default work ("d1" to "d3") waits for the scope to close, and event-tracking
// work ("t") waits for a scope of its own mode.
TEST_F(MainThreadTest, ModalScopeHoldsDefaultWorkAndRunsModalPanelWork) {
    {
        ModalRunScope scope;
        QEventLoop nested;
        MainThread::perform([this] { log.push_back("d1"); }, false);
        MainThread::performAfterDelay(&log, "d2", 0ms, [this] { log.push_back("d2"); });
        MainThread::perform(
            [&] {
                log.push_back("m");
                nested.quit();
            },
            false, ztq::kModalPanelRunMode);
        MainThread::performAfterDelay(
            &log, "c", 0ms, [this] { log.push_back("c"); }, ztq::kCommonRunModes);
        MainThread::perform([this] { log.push_back("d3"); }, false);
        MainThread::perform([this] { log.push_back("t"); }, false, ztq::kEventTrackingRunMode);
        // Ends the nested loop if "m" never runs, so that a failure shows in the log check instead
        // of hanging.
        QTimer::singleShot(5s, &nested, &QEventLoop::quit);
        nested.exec();  // the panel's own loop
        // "m" may quit the nested loop before "c" had its turn. The extra slice lets "c" run and
        // gives the held work a further chance to slip out wrongly.
        ztq::mainRunLoop().runFor(20ms);
        EXPECT_EQ(log, (std::vector<std::string>{"m", "c"}));
    }
    ztq::mainRunLoop().runFor(20ms);
    EXPECT_EQ(log, (std::vector<std::string>{"m", "c", "d1", "d2", "d3"}));  // released in order
    {
        ModalRunScope menu(ztq::kEventTrackingRunMode);
        ztq::mainRunLoop().runFor(20ms);
    }
    EXPECT_EQ(log.back(), "t");
}

TEST_F(MainThreadTest, ModalPanelWorkQueuedBeforeAScopeRunsInsideItsLoop) {
    bool ran = false;
    MainThread::perform([&] { ran = true; }, false, ztq::kModalPanelRunMode);
    ztq::mainRunLoop().runFor(20ms);  // the default-mode pass holds it
    ASSERT_FALSE(ran);
    // Nothing new is queued after this point, so entering the scope must by itself get the held
    // request going in the nested loop.
    ModalRunScope scope;
    QEventLoop nested;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &nested, [&] {
        if (ran) {
            nested.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(2s, &nested, &QEventLoop::quit);
    nested.exec();  // a panel's plain loop, not runFor
    EXPECT_TRUE(ran);
}

TEST_F(MainThreadTest, WorkerWaitingDuringAModalScopeCompletesWhenItCloses) {
    std::atomic<bool> done{false};
    bool ran = false;
    bool result = false;
    // Declared outside the scope because it can be joined only after the scope closes: the worker
    // waits for a call that the scope holds back, and joining inside would block forever.
    std::thread worker;
    {
        ModalRunScope scope;
        worker = std::thread([&] {
            result = MainThread::perform([&] { ran = true; }, true);
            done = true;
        });
        ztq::mainRunLoop().runFor(50ms);
        EXPECT_FALSE(done);
        EXPECT_FALSE(ran);
    }
    EXPECT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(result);
}

TEST_F(MainThreadTest, AtQuitPendingWorkIsDroppedAndWaitersAreReleased) {
    // A loop of the test's own takes the shutdown, which leaves the test program's loop usable for
    // the tests that follow.
    auto host = std::make_unique<ztq::QtRunLoop>();  // in place of the test main's
    bool ran = false;
    MainThread::perform([&] { ran = true; }, false);
    MainThread::performAfterDelay(&ran, "later", 0ms, [&] { ran = true; });
    std::optional<bool> waited;
    std::thread worker;
    {
        ModalRunScope scope;  // keeps the worker's call pending
        worker = std::thread([&] { waited = MainThread::perform([&] { ran = true; }, true); });
        // Gives the worker time to queue its call, so that shutdown() finds a caller already
        // waiting.
        ztq::mainRunLoop().runFor(30ms);
        host->shutdown();
    }
    worker.join();  // released, not left hanging
    EXPECT_EQ(waited, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    EXPECT_FALSE(MainThread::perform([&] { ran = true; }, false));
    std::optional<bool> late;
    // Joined at once without turning the loop: a refused call has to return without the main
    // thread's help.
    std::thread([&] { late = MainThread::perform([&] { ran = true; }, true); }).join();
    EXPECT_EQ(late, false);
    EXPECT_FALSE(ran);

    host.reset();  // the test main's loop is back
    EXPECT_TRUE(MainThread::perform([&] { ran = true; }, false));
    EXPECT_TRUE(spinUntil([&] { return ran; }));
}

// The child exits with 0 only if the worker's call came back as false. An optional left empty
// compares unequal to false and gives 1.
TEST(MainThreadDeathTest, QuittingTheApplicationReleasesAWaitingWorker) {
    // This style starts the test program afresh for the child instead of carrying on from a fork,
    // which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<bool> waited;
            ModalRunScope scope;  // the call stays pending until the quit
            std::thread worker([&] { waited = MainThread::perform([] {}, true); });
            QTimer::singleShot(50ms, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            worker.join();
            std::_Exit(waited == false ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The child exits with 0 only if the notification was posted and work queued inside its observer
// also ran, so the dispatcher must still accept and drain work at that moment.
TEST(MainThreadDeathTest, QuittingPostsWillTerminateWhileTheLoopStillWorks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool posted = false;
            bool workRan = false;
            ztq::NotificationCenter::defaultCenter().addObserver(
                ztq::kApplicationWillTerminateNotification, nullptr, [&](ztq::Notification&) {
                    posted = true;
                    // An object ending its session here may still wait in loop slices.
                    MainThread::perform([&] { workRan = true; }, false);
                    ztq::mainRunLoop().runFor(20ms);
                });
            QTimer::singleShot(10ms, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            std::_Exit(posted && workRan ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
