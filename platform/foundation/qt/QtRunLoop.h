// The foundation's run loop over the Qt event loop.
//
// A QtRunLoop, created on the main thread once the QCoreApplication exists, installs
// itself as the process's main run loop (setMainRunLoop) and main-thread hand-off
// (setMainThreadHandoff) and serves MainThread (MainThread.h). Timers, delayed calls
// and work queued through the foundation's interfaces run in every run mode (a data
// source keeps running while its window is hosted modally); the application's own
// requests carry their modes.
//
// runFor(slice) runs the Qt event loop for the slice, so a data source waiting for its
// scanner in short slices keeps the application's queued main-thread work and its
// windows going. On a VirtualClock it moves the clock instead of waiting.
//
// At quit (QCoreApplication::aboutToQuit, shutdown() or destruction) pending work is
// dropped, waiting callers are released with a failure and new work is refused.
// Creating a second QtRunLoop installs it in place of the first until it is destroyed.
#pragma once

#include <memory>

#include "foundation/RunLoop.h"

namespace ztq {

class MainThreadDispatcher;

class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    TimerId addTimer(Duration interval, bool repeats, std::function<void(TimerId)> callback) override;
    void invalidateTimer(TimerId id) override;
    void performAfterDelay(const void* target, std::string_view selector, Duration delay,
                           std::function<void()> action) override;
    void cancelPerformRequests(const void* target, std::string_view selector = {}) override;
    void post(std::function<void()> work) override;
    void runFor(Duration slice) override;

    // Drops everything pending, releases waiting callers and refuses new work.
    void shutdown();

private:
    void install();

    std::shared_ptr<MainThreadDispatcher> mDispatcher;
    QtRunLoop* mPrevious = nullptr;
};

}  // namespace ztq
