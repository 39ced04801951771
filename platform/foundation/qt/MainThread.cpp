// MainThread's static face, the run-mode scopes, the main clock and the dispatcher's
// queue.
#include "foundation/qt/MainThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <algorithm>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThreadDispatcher.h"

namespace ztq {

namespace {

// Turns requests from any thread into entries of one map ordered by due time, and runs them on the
// main thread. A request goes through insert, which posts a wake event to the Pump; drain then
// runs what is due in the current mode, and rearm sets the timer for the next due entry.
// MainThread's static methods forward to the installed dispatcher and have their own fallback when
// there is none. The open scopes decide the mode that drain reads, so opening or closing one wakes
// the dispatcher again. Entries left at shutdown are released unrun, which frees callers blocked
// in perform.
std::mutex gInstallMutex;
std::shared_ptr<MainThreadDispatcher> gDispatcher;

// Every clock ever installed stays alive, so clock() can hand out a plain reference
// without a lock on the hot path.
std::mutex gClockMutex;
std::vector<std::shared_ptr<Clock>> gClocks{std::make_shared<SteadyClock>()};
// Relies on definition order: gClocks is filled before its first element is read here. That steady
// clock stays at the front, where setClock finds it when given null.
std::atomic<Clock*> gClock{gClocks.front().get()};

// Open scopes, innermost last. Main thread only.
std::vector<const ModalRunScope*> gScopes;
// Parallel to gScopes: entry n is the mode of scope n, so both vectors must change together.
std::vector<RunMode> gScopeModes;

RunMode modeOnMainThread() {
    return gScopeModes.empty() ? kDefaultRunMode : gScopeModes.back();
}

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// ---------------------------------------------------------------- the queue

// Released unrun (dropped at quit), a waiting caller learns it failed.
struct MainThreadDispatcher::Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;

    // The first call decides. After drain's finish(true), the finish(false) from ~Item returns
    // early and leaves `ran` true; an item dropped unrun gets just the second call, so its waiter
    // sees false.
    void finish(bool r) {
        {
            std::lock_guard lock(mutex);
            if (done) {
                return;
            }
            done = true;
            ran = r;
        }
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex);
        // The predicate covers a finish that came before the wait as well as spurious wake-ups.
        cv.wait(lock, [this] { return done; });
        return ran;
    }
};

struct MainThreadDispatcher::Item {
    enum class Kind { Work, Delayed, Timer };
    Kind kind = Kind::Work;
    // The item's key in mItems, kept here too so that finishTimer can look the entry up. It must
    // not change while the entry is in the map.
    Slot slot{};
    RunModes modes = kDefaultRunMode;
    const void* target = nullptr;
    std::shared_ptr<const PerformKey> key;
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;
    RunLoop::TimerId timerId = 0;
    Duration interval{0};
    bool repeats = false;
    // True while a repeating timer's callback runs; it keeps a nested drain from firing the same
    // timer again. Read and written under mMutex.
    bool firing = false;
    std::function<void(RunLoop::TimerId)> timerCallback;

    ~Item() {
        if (completion) {
            completion->finish(false);
        }
    }
};

// Lives on the main thread: receives the wake events and owns the delay timer.
class MainThreadDispatcher::Pump : public QObject {
public:
    explicit Pump(MainThreadDispatcher& owner) : mOwner(owner) {
        // Single shot, because rearm computes a fresh wait at the end of each drain.
        mTimer.setSingleShot(true);
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] { mOwner.drain(); });
    }
    bool event(QEvent* e) override {
        if (e->type() == kWakeEvent) {
            mOwner.drain();
            return true;
        }
        return QObject::event(e);
    }
    QTimer mTimer;

private:
    MainThreadDispatcher& mOwner;
};

// Returns an owning copy, so the dispatcher outlives the caller's use of it even if another one is
// installed meanwhile.
std::shared_ptr<MainThreadDispatcher> MainThreadDispatcher::installed() {
    std::lock_guard lock(gInstallMutex);
    return gDispatcher;
}

void MainThreadDispatcher::install(std::shared_ptr<MainThreadDispatcher> dispatcher) {
    std::lock_guard lock(gInstallMutex);
    gDispatcher = std::move(dispatcher);
}

// The Pump belongs to the constructing thread, so wake events posted from other threads are
// delivered there, on the same thread that isMainThread compares with.
MainThreadDispatcher::MainThreadDispatcher() : mThread(QThread::currentThread()), mPump(new Pump(*this)) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Loaded objects (a data source left open) end their sessions first, while the
        // loop still runs their waits.
        QObject::connect(app, &QCoreApplication::aboutToQuit, mPump.get(), [] {
            NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
        });
        QObject::connect(app, &QCoreApplication::aboutToQuit, mPump.get(), [this] { shutdown(); });
    }
}

MainThreadDispatcher::~MainThreadDispatcher() {
    shutdown();
}

// Wakes the main thread even for a request that is not due yet: the drain that follows ends in
// rearm, and the QTimer has to be started on its own thread. A negative delay counts as zero.
bool MainThreadDispatcher::insert(std::shared_ptr<Item> item, Duration delay) {
    std::lock_guard lock(mMutex);
    if (mClosed) {
        return false;  // `item` goes when the caller's copy does
    }
    // Time and sequence taken together, so that due order and queueing order agree.
    item->slot = Slot(MainThread::clock().now() + std::max(delay, Duration(0)), mNextSeq++);
    mItems.emplace(item->slot, std::move(item));
    // One pending wake event serves many requests; the flag is cleared when drain starts.
    if (!mWakePosted.exchange(true)) {
        QCoreApplication::postEvent(mPump.get(), new QEvent(kWakeEvent));
    }
    return true;
}

void MainThreadDispatcher::wake() {
    std::lock_guard lock(mMutex);
    // The pump is null after shutdown, and a scope or clock change may still call this then.
    if (mPump && !mWakePosted.exchange(true)) {
        QCoreApplication::postEvent(mPump.get(), new QEvent(kWakeEvent));
    }
}

bool MainThreadDispatcher::perform(std::function<void()> work, bool wait, RunModes modes) {
    if (wait && isMainThread()) {
        work();  // a blocking queued call to our own thread would never return
        return true;
    }
    auto item = std::make_shared<Item>();
    item->modes = modes;
    item->fn = std::move(work);
    // Shared with the item, so the result stays readable after the item itself is gone.
    std::shared_ptr<Completion> completion;
    if (wait) {
        completion = std::make_shared<Completion>();
        item->completion = completion;
    }
    if (!insert(std::move(item), Duration(0))) {
        return false;
    }
    // Without `wait`, true means that the work was queued, not that it ran.
    return completion ? completion->wait() : true;
}

void MainThreadDispatcher::enqueueDelayed(const void* target, std::shared_ptr<const PerformKey> key,
                                          Duration delay, std::function<void()> fn, RunModes modes) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Kind::Delayed;
    item->modes = modes;
    item->target = target;
    item->key = std::move(key);
    item->fn = std::move(fn);
    insert(std::move(item), delay);
}

void MainThreadDispatcher::cancel(const void* target, const PerformKey* key) {
    // Declared before the lock, so it is destroyed after the unlock. Destroying a callback can run
    // destructors of its captures that call back into the dispatcher, and mMutex is not recursive.
    std::vector<std::shared_ptr<Item>> gone;  // released outside the lock
    std::lock_guard lock(mMutex);
    for (auto it = mItems.begin(); it != mItems.end();) {
        const Item& i = *it->second;
        // Only delayed calls are cancelled; queued work and timers stay. A null `key` matches each
        // delayed call of the target.
        if (i.kind == Item::Kind::Delayed && i.target == target &&
            (key == nullptr || (i.key && key->matches(*i.key)))) {
            gone.push_back(std::move(it->second));
            it = mItems.erase(it);
        } else {
            ++it;
        }
    }
}

RunLoop::TimerId MainThreadDispatcher::addTimer(Duration interval, bool repeats,
                                                std::function<void(RunLoop::TimerId)> cb, RunModes modes) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Kind::Timer;
    item->modes = modes;
    item->timerId = mNextTimer++;
    // At least 1 ms, because finishTimer divides by the interval. The first firing still uses the
    // interval as passed, so 0 is due at once and then repeats every 1 ms.
    item->interval = std::max(interval, Duration(1));
    item->repeats = repeats;
    item->timerCallback = std::move(cb);
    const RunLoop::TimerId id = item->timerId;
    insert(std::move(item), interval);
    return id;
}

void MainThreadDispatcher::invalidateTimer(RunLoop::TimerId id) {
    // As in cancel, released after the unlock. If the timer is firing, drain still holds the item,
    // so the running callback is not destroyed under itself.
    std::shared_ptr<Item> gone;
    std::lock_guard lock(mMutex);
    auto it = std::find_if(mItems.begin(), mItems.end(), [id](const auto& e) {
        return e.second->kind == Item::Kind::Timer && e.second->timerId == id;
    });
    if (it != mItems.end()) {
        gone = std::move(it->second);
        mItems.erase(it);
    }
}

std::shared_ptr<MainThreadDispatcher::Item> MainThreadDispatcher::takeNext(std::uint64_t lastSeq,
                                                                           TimePoint now, RunMode mode) {
    std::lock_guard lock(mMutex);
    // The map is sorted by due time, so the scan can stop at the first entry that is not due.
    // Entries held for another mode are passed over and keep their place.
    for (auto it = mItems.begin(); it != mItems.end() && it->first.first <= now; ++it) {
        Item& i = *it->second;
        if (it->first.second > lastSeq || i.firing || (i.modes & mode) == 0) {
            continue;
        }
        std::shared_ptr<Item> item = it->second;
        if (i.kind == Item::Kind::Timer && i.repeats) {
            i.firing = true;  // stays findable for invalidateTimer
        } else {
            // Removed before it runs, so a nested drain started by the callback cannot pick it
            // again.
            mItems.erase(it);
        }
        return item;
    }
    return nullptr;
}

void MainThreadDispatcher::finishTimer(const std::shared_ptr<Item>& item) {
    std::lock_guard lock(mMutex);
    const TimePoint now = MainThread::clock().now();
    item->firing = false;
    auto it = mItems.find(item->slot);
    if (it == mItems.end() || it->second != item) {
        return;  // invalidated by its callback
    }
    mItems.erase(it);
    // Next multiple of the period after now; a late timer does not fire a burst.
    TimePoint due = item->slot.first + item->interval;
    // With a period of 100 ms, a slot at 1000 and now at 1350, `due` starts at 1100; (250 / 100 +
    // 1) * 100 adds 300, so the next firing is at 1400.
    if (due <= now) {
        due += ((now - due) / item->interval + 1) * item->interval;
    }
    // The new sequence number is above the running pass's lastSeq, so the timer waits for a later
    // pass even if it is already due again.
    item->slot = Slot(due, mNextSeq++);
    mItems.emplace(item->slot, item);
}

void MainThreadDispatcher::drain() {
    if (!isMainThread()) {
        return;
    }
    // Cleared before lastSeq is read: a request inserted from here on posts its own wake, so none
    // is left waiting without one.
    mWakePosted = false;
    std::uint64_t lastSeq = 0;
    {
        std::lock_guard lock(mMutex);
        // If mNextSeq is 8, the pass takes numbers up to 7; work queued by a callback gets 8 or
        // more and waits.
        lastSeq = mNextSeq - 1;
    }
    Clock& clock = MainThread::clock();
    // Time and mode are read again for each item, so a callback that opens or closes a scope
    // changes what this pass may run next.
    while (std::shared_ptr<Item> item = takeNext(lastSeq, clock.now(), modeOnMainThread())) {
        if (item->kind == Item::Kind::Timer) {
            item->timerCallback(item->timerId);
            if (item->repeats) {
                finishTimer(item);
            }
            continue;
        }
        item->fn();
        item->fn = nullptr;  // its captures go before the waiter resumes
        if (item->completion) {
            item->completion->finish(true);
        }
    }
    rearm();
}

std::optional<MainThreadDispatcher::TimePoint> MainThreadDispatcher::nextDue() {
    const RunMode mode = modeOnMainThread();
    std::lock_guard lock(mMutex);
    for (const auto& [slot, item] : mItems) {
        // Requests held for another mode are ignored, otherwise the timer would keep firing for
        // work that drain must skip. The scope change that releases them calls wake.
        if (!item->firing && (item->modes & mode) != 0) {
            return slot.first;
        }
    }
    return std::nullopt;
}

void MainThreadDispatcher::rearm() {
    Clock& clock = MainThread::clock();
    const std::optional<TimePoint> due = nextDue();
    if (!mPump) {
        return;
    }
    // A virtual clock moves only inside runFor, so there is nothing to wait for.
    if (!due || dynamic_cast<VirtualClock*>(&clock) != nullptr) {
        mPump->mTimer.stop();
        return;
    }
    // Rounded up, so that 0.4 ms left becomes 1 ms; rounding down to 0 would start passes before
    // the request is due.
    const auto wait = std::chrono::ceil<Duration>(*due - clock.now());
    // An overdue request gives 0. A wait beyond the upper bound just ends early: drain finds
    // nothing due and rearms.
    mPump->mTimer.start(static_cast<int>(std::clamp<Duration::rep>(wait.count(), 0, 1 << 30)));
}

// A second call, such as the destructor's after aboutToQuit, finds an empty map and a null pump
// and changes nothing. From the first call on, insert refuses requests.
void MainThreadDispatcher::shutdown() {
    std::map<Slot, std::shared_ptr<Item>> gone;
    std::unique_ptr<Pump> pump;
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
        gone.swap(mItems);
        pump.swap(mPump);
    }
    // Dropping the items releases waiting callers with a failure.
}

// ---------------------------------------------------------------- MainThread

bool MainThread::isMainThread() {
    if (auto d = MainThreadDispatcher::installed()) {
        return d->isMainThread();
    }
    // The qualifier is needed: unqualified, the name would find this method and recurse.
    return ztq::isMainThread();
}

bool MainThread::perform(std::function<void()> work, bool wait, RunModes modes) {
    if (auto d = MainThreadDispatcher::installed()) {
        return d->perform(std::move(work), wait, modes);
    }
    // The built-in hand-off takes no modes, so `modes` has no effect on this path.
    return performOnMainThread(std::move(work), wait);
}

void MainThread::enqueueDelayed(const void* target, std::shared_ptr<const PerformKey> key, Duration delay,
                                std::function<void()> fn, RunModes modes) {
    if (auto d = MainThreadDispatcher::installed()) {
        d->enqueueDelayed(target, std::move(key), delay, std::move(fn), modes);
    } else {
        qWarning("MainThread: no Qt run loop installed; a delayed call is dropped");
    }
}

void MainThread::performAfterDelay(const void* target, std::string_view selector, Duration delay,
                                   std::function<void()> block, RunModes modes) {
    enqueueDelayed(target, std::make_shared<SelectorKey>(selector), delay, std::move(block), modes);
}

void MainThread::cancelMatching(const void* target, const PerformKey& key) {
    if (auto d = MainThreadDispatcher::installed()) {
        d->cancel(target, &key);
    }
}

void MainThread::cancelPreviousPerformRequests(const void* target) {
    if (auto d = MainThreadDispatcher::installed()) {
        d->cancel(target, nullptr);
    }
}

void MainThread::cancelPreviousPerformRequests(const void* target, std::string_view selector) {
    if (selector.empty()) {
        cancelPreviousPerformRequests(target);
    } else {
        cancelMatching(target, SelectorKey(selector));
    }
}

void MainThread::dispatchOneEvent(Duration maxWait) {
    if (!isMainThread() || QAbstractEventDispatcher::instance() == nullptr) {
        return;
    }
    // The timer ends the wait when nothing else arrives first.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // A negative wait becomes 0, which ends the pass as soon as the timer can fire.
    limit.start(static_cast<int>(std::max<Duration::rep>(maxWait.count(), 0)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

RunMode MainThread::currentMode() {
    // The scope vectors are not locked, so other threads get the default mode without touching
    // them.
    return isMainThread() ? modeOnMainThread() : kDefaultRunMode;
}

Clock& MainThread::clock() {
    return *gClock.load(std::memory_order_acquire);
}

void MainThread::setClock(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard lock(gClockMutex);
        // Taken before the move below empties `clock`.
        Clock* next = clock ? clock.get() : gClocks.front().get();
        if (clock && std::find(gClocks.begin(), gClocks.end(), clock) == gClocks.end()) {
            gClocks.push_back(std::move(clock));
        }
        // Pairs with the acquire load in clock(), so a reader that sees the pointer also sees the
        // constructed clock.
        gClock.store(next, std::memory_order_release);
    }
    if (auto d = MainThreadDispatcher::installed()) {
        d->wake();
    }
}

// ---------------------------------------------------------------- ModalRunScope

ModalRunScope::ModalRunScope(RunMode mode) : mMode(mode) {
    if (MainThread::isMainThread()) {
        gScopes.push_back(this);
        gScopeModes.push_back(mMode);
        mOpen = true;
        // Work held for this mode before the scope opened runs in the scope's own loop.
        if (auto d = MainThreadDispatcher::installed()) {
            d->wake();
        }
    }
}

ModalRunScope::~ModalRunScope() {
    if (!mOpen) {
        return;
    }
    // Searched rather than popped, so scopes may close out of order: with a modal-panel scope and
    // then an event-tracking one open, closing the first leaves event tracking as the current
    // mode.
    auto it = std::find(gScopes.begin(), gScopes.end(), this);
    if (it != gScopes.end()) {
        gScopeModes.erase(gScopeModes.begin() + (it - gScopes.begin()));
        gScopes.erase(it);
    }
    // Work held for the outer mode runs at the loop's next pass.
    if (auto d = MainThreadDispatcher::installed()) {
        d->wake();
    }
}

}  // namespace ztq
