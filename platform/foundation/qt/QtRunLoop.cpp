// The foundation's run loop over the Qt event loop, and its installation.
#include "foundation/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

#include "foundation/qt/MainThreadDispatcher.h"

namespace ztq {

namespace {

// Turns the foundation's run-loop calls into requests to a shared dispatcher, and makes waits that
// keep Qt events flowing. Installed loops form a chain: each remembers the loop it replaced, and
// destroying the newest one installs that one again. The dispatcher, the run-loop pointer and the
// hand-off are separate globals, so install() sets them together and the destructor clears them
// together. What enters here is queued in the common modes, while runFor alternates between Qt's
// events and draining the dispatcher.
QtRunLoop* gInstalledLoop = nullptr;  // main thread only

}  // namespace

// mPrevious takes the old loop before install() overwrites gInstalledLoop; the other order would
// make the loop its own predecessor.
QtRunLoop::QtRunLoop() : mDispatcher(std::make_shared<MainThreadDispatcher>()), mPrevious(gInstalledLoop) {
    install();
}

QtRunLoop::~QtRunLoop() {
    shutdown();
    // A loop that was replaced leaves the globals to the newer one. That one still points here
    // through mPrevious, so loops must be destroyed newest first.
    if (gInstalledLoop != this) {
        return;
    }
    if (mPrevious != nullptr) {
        mPrevious->install();
        return;
    }
    setMainThreadHandoff({});
    setMainRunLoop(nullptr);
    MainThreadDispatcher::install(nullptr);
    gInstalledLoop = nullptr;
}

void QtRunLoop::install() {
    gInstalledLoop = this;
    MainThreadDispatcher::install(mDispatcher);
    setMainRunLoop(this);
    // The foundation's callers (a data source) get every mode: their work must go on
    // while their own window runs modally.
    std::shared_ptr<MainThreadDispatcher> d = mDispatcher;
    // Both callbacks hold a shared pointer of their own, so the dispatcher outlives this object
    // for as long as the hand-off is installed.
    setMainThreadHandoff({[d](std::function<void()> work, bool wait) {
                              return d->perform(std::move(work), wait, kCommonRunModes);
                          },
                          [d] { return d->isMainThread(); }});
}

void QtRunLoop::shutdown() {
    mDispatcher->shutdown();
}

RunLoop::TimerId QtRunLoop::addTimer(Duration interval, bool repeats, std::function<void(TimerId)> callback) {
    return mDispatcher->addTimer(interval, repeats, std::move(callback), kCommonRunModes);
}

void QtRunLoop::invalidateTimer(TimerId id) {
    mDispatcher->invalidateTimer(id);
}

void QtRunLoop::performAfterDelay(const void* target, std::string_view selector, Duration delay,
                                  std::function<void()> action) {
    mDispatcher->enqueueDelayed(target, std::make_shared<SelectorKey>(selector), delay, std::move(action),
                                kCommonRunModes);
}

void QtRunLoop::cancelPerformRequests(const void* target, std::string_view selector) {
    if (selector.empty()) {
        mDispatcher->cancel(target, nullptr);
    } else {
        const SelectorKey key(selector);
        mDispatcher->cancel(target, &key);
    }
}

void QtRunLoop::post(std::function<void()> work) {
    mDispatcher->perform(std::move(work), false, kCommonRunModes);
}

void QtRunLoop::runFor(Duration slice) {
    if (!mDispatcher->isMainThread()) {
        std::this_thread::sleep_for(slice);  // only the main thread runs the loop
        return;
    }
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&MainThread::clock())) {
        // Time stands still while there is work, then jumps to the next due request.
        const Clock::TimePoint deadline = virtualClock->now() + slice;
        for (;;) {
            QCoreApplication::processEvents();
            mDispatcher->drain();
            const Clock::TimePoint now = virtualClock->now();
            // The deadline is checked after the drain, so a request due exactly at the end of the
            // slice still runs.
            if (now >= deadline) {
                return;
            }
            // With 100 ms left and a request due in 30 ms, the clock moves 30 ms, the request is
            // drained, and the next rounds cover the other 70 ms.
            const Clock::TimePoint wake = std::min(deadline, mDispatcher->nextDue().value_or(deadline));
            if (wake > now) {
                // These locals only satisfy waitUntil's signature; nothing else can reach them to
                // notify.
                std::mutex mutex;
                std::condition_variable unused;
                std::unique_lock lock(mutex);
                virtualClock->waitUntil(unused, lock, wake);
            }
        }
    }
    // An empty slice makes a single pass and returns, without starting a nested event loop.
    if (slice <= Duration(0)) {
        QCoreApplication::processEvents();
        mDispatcher->drain();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(slice, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    mDispatcher->drain();
    loop.exec();
}

}  // namespace ztq
