// The queue behind MainThread and QtRunLoop (internal to foundation_qt).
//
// One ordered queue of requests (queued work, delayed calls, timers), each with its
// modes, due time on the main clock and sequence number. A posted wake event and one
// precise QTimer bring the main thread to drain(); a pass runs only requests that were
// queued before it began, so work that re-queues itself with zero delay lets the event
// loop breathe in between.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/RunLoop.h"
#include "foundation/qt/MainThread.h"

namespace ztq {

class MainThreadDispatcher {
public:
    // The installed dispatcher (QtRunLoop sets it); null when none.
    static std::shared_ptr<MainThreadDispatcher> installed();
    static void install(std::shared_ptr<MainThreadDispatcher> dispatcher);

    using TimePoint = Clock::TimePoint;
    using Duration = std::chrono::milliseconds;

    MainThreadDispatcher();  // on the main thread
    ~MainThreadDispatcher();

    bool isMainThread() const { return QThread::currentThread() == mThread; }

    bool perform(std::function<void()> work, bool wait, RunModes modes);
    void enqueueDelayed(const void* target, std::shared_ptr<const PerformKey> key, Duration delay,
                        std::function<void()> fn, RunModes modes);
    void cancel(const void* target, const PerformKey* key);
    RunLoop::TimerId addTimer(Duration interval, bool repeats, std::function<void(RunLoop::TimerId)> cb,
                              RunModes modes);
    void invalidateTimer(RunLoop::TimerId id);

    // Runs the due requests of the current mode that were queued before the pass.
    void drain();
    // The earliest due time of a request that could run in the current mode, if any.
    std::optional<TimePoint> nextDue();
    // Wakes the main thread to drain (a mode change, a new request).
    void wake();
    void shutdown();

private:
    struct Item;
    struct Completion;
    using Slot = std::pair<TimePoint, std::uint64_t>;
    class Pump;

    bool insert(std::shared_ptr<Item> item, Duration delay);  // false when shut down
    std::shared_ptr<Item> takeNext(std::uint64_t lastSeq, TimePoint now, RunMode mode);
    void finishTimer(const std::shared_ptr<Item>& item);
    void rearm();

    QThread* mThread;
    std::unique_ptr<Pump> mPump;
    std::mutex mMutex;
    std::map<Slot, std::shared_ptr<Item>> mItems;
    std::uint64_t mNextSeq = 1;
    std::atomic<RunLoop::TimerId> mNextTimer{1};
    bool mClosed = false;
    std::atomic<bool> mWakePosted{false};
};

}  // namespace ztq
