// The main run loop and the hand-off of work to the main thread.
//
//   Clock, SteadyClock, VirtualClock   time for the loop (VirtualClock: tests)
//   RunLoop                 the interface: timers, delayed calls keyed by target,
//                           queued work, runFor(slice)
//   BuiltinRunLoop          the plain C++ loop for hosts without Qt
//   mainRunLoop / setMainRunLoop       the process's loop; a Qt host installs its own
//   isMainThread / performOnMainThread / setMainThreadHandoff
//
// Contract of every RunLoop:
// - Timers, delayed calls and queued work run on the thread that runs the loop (the
//   main thread), only inside runFor, in the order they fall due (ties: the order in
//   which they were added).
// - addTimer, performAfterDelay, cancel*, invalidateTimer and post may be called from any
//   thread and from inside any callback. Invalidating a timer inside its own callback
//   stops it; a cancelled delayed call never runs.
// - runFor may be nested (a callback that waits for a device runs the loop in short
//   slices); a timer whose callback is running is not fired again by a nested slice.
// - A repeating timer that falls behind fires once and keeps its period, it does not
//   fire a burst to catch up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ztq {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Blocks on `cv` until `until` or a notification. A virtual clock moves its time to
    // `until` instead of blocking.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           TimePoint until) = 0;
};

class SteadyClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   TimePoint until) override {
        cv.wait_until(lock, until);
    }
};

// Time that stands still until the loop would sleep, then jumps: runFor slices and
// timers become exact and instant. Single-threaded tests only.
class VirtualClock : public Clock {
public:
    TimePoint now() const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint until) override;
    void advance(std::chrono::steady_clock::duration d);

private:
    mutable std::mutex mMutex;
    TimePoint mNow{};
};

class RunLoop {
public:
    using TimerId = std::uint64_t;  // never 0
    using Duration = std::chrono::milliseconds;

    virtual ~RunLoop() = default;

    // A timer firing `interval` after now, then every `interval` when `repeats`.
    virtual TimerId addTimer(Duration interval, bool repeats, std::function<void(TimerId)> callback) = 0;
    virtual void invalidateTimer(TimerId id) = 0;

    // Runs `action` after `delay`, unless cancelled first. `target` and `selector` key
    // the request for cancelPerformRequests (the selector may be empty).
    virtual void performAfterDelay(const void* target, std::string_view selector, Duration delay,
                                   std::function<void()> action) = 0;
    // Cancels the pending requests of `target`; with a selector, only those with it.
    virtual void cancelPerformRequests(const void* target, std::string_view selector = {}) = 0;

    // Queues `work` to run in the loop's next slice.
    virtual void post(std::function<void()> work) = 0;

    // Runs due timers, delayed calls and queued work for `slice`, then returns.
    virtual void runFor(Duration slice) = 0;
};

class BuiltinRunLoop : public RunLoop {
public:
    explicit BuiltinRunLoop(std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());
    ~BuiltinRunLoop() override;

    TimerId addTimer(Duration interval, bool repeats, std::function<void(TimerId)> callback) override;
    void invalidateTimer(TimerId id) override;
    void performAfterDelay(const void* target, std::string_view selector, Duration delay,
                           std::function<void()> action) override;
    void cancelPerformRequests(const void* target, std::string_view selector = {}) override;
    void post(std::function<void()> work) override;
    void runFor(Duration slice) override;

private:
    struct Item;
    // Runs one item that is due; false when none is.
    bool runOneDue();

    std::shared_ptr<Clock> mClock;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<std::shared_ptr<Item>> mItems;
    std::uint64_t mNextId = 1;
    std::uint64_t mNextSeq = 1;
};

// The process's main run loop: the one a host installed, else a BuiltinRunLoop.
RunLoop& mainRunLoop();
// Installs the host's loop (a Qt host's); null brings the built-in loop back. The
// caller keeps `loop` alive while it is installed.
void setMainRunLoop(RunLoop* loop);

// True on the process's main thread (the host's, once it installed a hand-off).
bool isMainThread();

// Runs `work` on the main thread. On the main thread with `waitUntilDone` it runs
// inline; otherwise it is queued (to the main run loop unless a host installed a
// hand-off), and with `waitUntilDone` the caller blocks until it ran. Returns false
// when the work was dropped without running (the loop holding it went away). Without a
// host, queued work runs only when the main thread runs mainRunLoop().runFor.
bool performOnMainThread(std::function<void()> work, bool waitUntilDone);

// A host's hand-off: `perform` has the contract of performOnMainThread, `isMainThread`
// answers for the host's main thread. An empty hand-off restores the built-in one.
struct MainThreadHandoff {
    std::function<bool(std::function<void()>, bool waitUntilDone)> perform;
    std::function<bool()> isMainThread;
};
void setMainThreadHandoff(MainThreadHandoff handoff);

}  // namespace ztq
