/*
 * Tests the built-in run loop and the functions that carry work to the main thread. The loop tests
 * run on a virtual clock that moves when the loop runs or a test advances it, so due times are
 * exact and nothing sleeps. The main-thread tests use real threads and swap in a handoff or a loop
 * of their own; these are global settings, so each test puts the built-in ones back before its
 * locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/RunLoop.h"

using namespace std::chrono_literals;
using ztq::BuiltinRunLoop;
using ztq::RunLoop;
using ztq::VirtualClock;

namespace {

struct Loop {
    // Must stay declared before `loop`, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    BuiltinRunLoop loop{clock};
};

}  // namespace

TEST(BuiltinRunLoop, RepeatingTimerFiresInsideRunForSlices) {
    Loop l;
    int fired = 0;
    l.loop.addTimer(300ms, true, [&](RunLoop::TimerId) { ++fired; });
    for (int i = 0; i < 10; ++i) {
        l.loop.runFor(100ms);
    }
    // Due at 300, 600 and 900 ms; slices shorter than the interval must not restart the wait.
    EXPECT_EQ(fired, 3);

    int once = 0;
    l.loop.addTimer(300ms, true, [&](RunLoop::TimerId id) {
        // Left alone, this timer would fire three times in the 1000 ms below. Invalidated from its
        // own callback it fires once, and the one-shot timer adds the second count.
        ++once;
        l.loop.invalidateTimer(id);
    });
    l.loop.addTimer(50ms, false, [&](RunLoop::TimerId) { ++once; });
    l.loop.runFor(1000ms);
    EXPECT_EQ(once, 2);
}

TEST(BuiltinRunLoop, LateRepeatingTimerDoesNotBurst) {
    Loop l;
    int fired = 0;
    l.loop.addTimer(100ms, true, [&](RunLoop::TimerId) { ++fired; });
    // Ten periods pass without the loop running; the next run fires the timer once and drops the
    // missed turns, after which it keeps its normal pace.
    l.clock->advance(1000ms);
    l.loop.runFor(0ms);
    EXPECT_EQ(fired, 1);
    l.loop.runFor(100ms);
    EXPECT_EQ(fired, 2);
}

TEST(BuiltinRunLoop, DelayedCallsRunInTimeOrderAndCancelByTarget) {
    Loop l;
    std::vector<std::string> calls;
    int window = 0;
    int app = 0;
    l.loop.performAfterDelay(&app, "finishScan", 200ms, [&] { calls.push_back("finish"); });
    l.loop.performAfterDelay(&window, "close", 100ms, [&] { calls.push_back("close"); });
    l.loop.performAfterDelay(&window, "show", 100ms, [&] { calls.push_back("show"); });
    l.loop.performAfterDelay(&app, "other", 0ms, [&] { calls.push_back("other"); });
    l.loop.post([&] { calls.push_back("posted"); });
    // Cancels by target and name together, so "show" on the same target stays queued.
    l.loop.cancelPerformRequests(&window, "close");
    l.loop.runFor(150ms);
    // "finish" is due at 200 ms and is still waiting when this run ends at 150 ms.
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "posted", "show"}));
    l.loop.performAfterDelay(&window, "close", 10ms, [&] { calls.push_back("close"); });
    // Without a name, everything queued for the target goes: "finish" here, and the new "close"
    // below.
    l.loop.cancelPerformRequests(&app);
    l.loop.cancelPerformRequests(&window);
    l.loop.runFor(500ms);
    EXPECT_EQ(calls.size(), 3u);
}

TEST(BuiltinRunLoop, NestedSlicesRunOtherWorkButNotTheFiringTimer) {
    Loop l;
    int outer = 0;
    int other = 0;
    l.loop.addTimer(100ms, true, [&](RunLoop::TimerId id) {
        ++outer;
        l.loop.post([&] { ++other; });
        // These slices cover 500 ms, five periods of the timer being fired; it must not enter its
        // own callback again, so outer stays 1.
        for (int i = 0; i < 5; ++i) {
            l.loop.runFor(100ms);  // a device wait inside the callback
        }
        l.loop.invalidateTimer(id);
    });
    l.loop.addTimer(150ms, true, [&](RunLoop::TimerId) { ++other; });
    l.loop.runFor(100ms);
    EXPECT_EQ(outer, 1);
    // One posted call plus the timer at 150, 300 and 450 ms already make four; a firing at 600 ms,
    // right at the end, may add a fifth.
    EXPECT_GE(other, 4);  // the posted work and the 150 ms timer ran in the nested slices
}

TEST(MainThread, WaitingPerformRunsInlineOnTheMainThreadAndQueuedFromAWorker) {
    ASSERT_TRUE(ztq::isMainThread());
    bool inlineRan = false;
    // Waiting for queued work on the thread that has to run it would never end, so it runs inside
    // the call.
    EXPECT_TRUE(ztq::performOnMainThread([&] { inlineRan = true; }, true));
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    bool workerResult = false;
    std::thread worker([&] {
        EXPECT_FALSE(ztq::isMainThread());
        workerResult = ztq::performOnMainThread([&] { ranOnMain = ztq::isMainThread(); }, true);
        done = true;
    });
    // The worker blocks until this thread runs its work, so the loop must be run before join();
    // joining first would deadlock.
    while (!done) {
        ztq::mainRunLoop().runFor(10ms);
    }
    worker.join();
    EXPECT_TRUE(workerResult);
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, HostHandoffAndLoopReplaceTheBuiltInOnes) {
    int handed = 0;
    // The first function takes over the work, the second answers isMainThread(). It says false
    // even here, which forces the call below through the handoff.
    ztq::setMainThreadHandoff({[&](std::function<void()> work, bool) {
                                   ++handed;
                                   work();
                                   return true;
                               },
                               [] { return false; }});
    EXPECT_FALSE(ztq::isMainThread());
    bool ran = false;
    EXPECT_TRUE(ztq::performOnMainThread([&] { ran = true; }, false));
    EXPECT_EQ(handed, 1);
    EXPECT_TRUE(ran);
    // An empty handoff brings back the built-in behaviour, and must be set before `handed`,
    // captured by reference, goes out of scope.
    ztq::setMainThreadHandoff({});
    EXPECT_TRUE(ztq::isMainThread());

    Loop l;
    ztq::setMainRunLoop(&l.loop);
    EXPECT_EQ(&ztq::mainRunLoop(), &l.loop);
    // The loop is passed as a plain pointer to a local, so it is unset before `l` is destroyed.
    ztq::setMainRunLoop(nullptr);
    EXPECT_NE(&ztq::mainRunLoop(), &l.loop);
}

namespace {

// Tells when work was queued.
class WatchedLoop : public BuiltinRunLoop {
public:
    // Atomic because the worker sets it while the main thread polls it.
    std::atomic<bool> posted{false};
    void post(std::function<void()> work) override {
        // Queue first, then set the flag: once the main thread sees it, the work is certain to be
        // in the loop that is about to be destroyed.
        BuiltinRunLoop::post(std::move(work));
        posted = true;
    }
};

}  // namespace

TEST(MainThread, DroppedWorkReleasesTheWaiter) {
    auto loop = std::make_unique<WatchedLoop>();
    ztq::setMainRunLoop(loop.get());
    // Starts true, so the false expected below can only come from the call itself.
    bool result = true;
    std::thread worker([&] { result = ztq::performOnMainThread([] {}, true); });
    while (!loop->posted) {
        std::this_thread::yield();
    }
    // Unset before the loop is destroyed, so that the global does not point at a dead object.
    ztq::setMainRunLoop(nullptr);
    // Destroying the loop drops the queued work, and that must wake the worker with false;
    // otherwise join() would hang.
    loop.reset();  // the host goes away without running it
    worker.join();
    EXPECT_FALSE(result);
}
