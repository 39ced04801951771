// The built-in run loop, the main-loop registry and the main-thread hand-off.
#include "foundation/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace ztq {

// ---------------------------------------------------------------- VirtualClock

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(mMutex);
    return mNow;
}

// Returns at once, leaving the condition variable and the caller's lock alone: virtual time jumps
// to `until` instead of the thread sleeping. The max keeps time from running backwards when
// `until` has already passed.
void VirtualClock::waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint until) {
    std::lock_guard lock(mMutex);
    mNow = std::max(mNow, until);
}

void VirtualClock::advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mMutex);
    mNow += d;
}

// ---------------------------------------------------------------- BuiltinRunLoop

struct BuiltinRunLoop::Item {
    // Timers are found again by `id`, delayed calls by `target` and `selector`; queued work has no
    // handle to cancel it by.
    enum class Kind { Timer, Delayed, Work };
    Kind kind;
    std::uint64_t id = 0;
    // Breaks ties between equal due times, which are common under a virtual clock that stands
    // still between steps.
    std::uint64_t seq = 0;
    Clock::TimePoint due;
    Duration interval{0};
    bool repeats = false;
    const void* target = nullptr;
    std::string selector;
    std::function<void(TimerId)> timerCallback;
    std::function<void()> action;
    // Set while a repeating timer's callback runs, since that item stays in the list meanwhile.
    // Guarded by the loop's mutex.
    bool firing = false;
};

BuiltinRunLoop::BuiltinRunLoop(std::shared_ptr<Clock> clock) : mClock(std::move(clock)) {}

BuiltinRunLoop::~BuiltinRunLoop() {
    // Dropping the items releases anyone waiting for queued work (performOnMainThread).
    std::vector<std::shared_ptr<Item>> items;
    {
        std::lock_guard lock(mMutex);
        items.swap(mItems);
    }
}

RunLoop::TimerId BuiltinRunLoop::addTimer(Duration interval, bool repeats,
                                          std::function<void(TimerId)> callback) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Kind::Timer;
    // At least one tick, because runOneDue divides by the interval when it catches up. The first
    // due time below uses the interval as passed, so zero makes the timer due immediately.
    item->interval = std::max(interval, Duration(1));
    item->repeats = repeats;
    item->timerCallback = std::move(callback);
    std::lock_guard lock(mMutex);
    item->id = mNextId++;
    item->seq = mNextSeq++;
    item->due = mClock->now() + interval;
    mItems.push_back(item);
    mWake.notify_all();
    return item->id;
}

void BuiltinRunLoop::invalidateTimer(TimerId id) {
    // Declared before the lock, so it is destroyed after the unlock; a destructor of something the
    // callback captured may then call into this loop without deadlock.
    std::shared_ptr<Item> gone;  // released outside the lock
    std::lock_guard lock(mMutex);
    auto it = std::find_if(mItems.begin(), mItems.end(),
                           [id](const auto& i) { return i->kind == Item::Kind::Timer && i->id == id; });
    if (it != mItems.end()) {
        // A timer may invalidate itself from its own callback: runOneDue holds another reference,
        // and its later rescheduling touches only an item that is no longer listed.
        gone = *it;
        mItems.erase(it);
    }
}

void BuiltinRunLoop::performAfterDelay(const void* target, std::string_view selector, Duration delay,
                                       std::function<void()> action) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Kind::Delayed;
    item->target = target;
    item->selector = std::string(selector);
    item->action = std::move(action);
    std::lock_guard lock(mMutex);
    item->seq = mNextSeq++;
    // A negative delay counts as zero, so the call cannot sort ahead of work that is already due.
    item->due = mClock->now() + std::max(delay, Duration(0));
    mItems.push_back(item);
    mWake.notify_all();
}

// An empty selector matches every delayed call of the target. Timers and posted work are left
// alone.
void BuiltinRunLoop::cancelPerformRequests(const void* target, std::string_view selector) {
    std::vector<std::shared_ptr<Item>> gone;
    std::lock_guard lock(mMutex);
    std::erase_if(mItems, [&](const std::shared_ptr<Item>& i) {
        bool match = i->kind == Item::Kind::Delayed && i->target == target &&
                     (selector.empty() || i->selector == selector);
        if (match) {
            gone.push_back(i);
        }
        return match;
    });
}

void BuiltinRunLoop::post(std::function<void()> work) {
    auto item = std::make_shared<Item>();
    item->kind = Item::Kind::Work;
    item->action = std::move(work);
    std::lock_guard lock(mMutex);
    item->seq = mNextSeq++;
    // Due now, so posted work runs after anything overdue and, at the same instant, in posting
    // order.
    item->due = mClock->now();
    mItems.push_back(item);
    mWake.notify_all();
}

// Runs at most one item, the one with the earliest due time, and returns false when nothing is
// due. The callback runs with the mutex released, so it may add, cancel or run the loop again.
bool BuiltinRunLoop::runOneDue() {
    std::shared_ptr<Item> item;
    {
        std::lock_guard lock(mMutex);
        const Clock::TimePoint now = mClock->now();
        auto best = mItems.end();
        for (auto it = mItems.begin(); it != mItems.end(); ++it) {
            const Item& i = **it;
            if (i.firing || i.due > now) {
                continue;
            }
            if (best == mItems.end() || i.due < (*best)->due ||
                (i.due == (*best)->due && i.seq < (*best)->seq)) {
                best = it;
            }
        }
        if (best == mItems.end()) {
            return false;
        }
        item = *best;
        if (item->kind == Item::Kind::Timer && item->repeats) {
            // Stays listed so invalidateTimer can still find it; the flag keeps a nested run from
            // firing it again inside its own callback.
            item->firing = true;
        } else {
            mItems.erase(best);
        }
    }
    if (item->kind == Item::Kind::Timer) {
        item->timerCallback(item->id);
        std::lock_guard lock(mMutex);
        item->firing = false;
        if (item->repeats) {
            // Next multiple of the period after now; a late timer does not fire a burst.
            const Clock::TimePoint now = mClock->now();
            item->due += item->interval;
            if (item->due <= now) {
                // With due 100, interval 10 and now 135, due first becomes 110, behind is 25 / 10
                // + 1 = 3, and due ends at 140. The + 1 puts it strictly after now even when now
                // falls on a multiple.
                auto behind = (now - item->due) / item->interval + 1;
                item->due += behind * item->interval;
            }
            // A fresh number queues the timer behind items already waiting for the same due time.
            item->seq = mNextSeq++;
        }
    } else {
        item->action();
    }
    return true;
}

void BuiltinRunLoop::runFor(Duration slice) {
    const Clock::TimePoint deadline = mClock->now() + slice;
    for (;;) {
        // The deadline is checked after each item, so a zero slice still runs one due item, and a
        // steady supply of work cannot hold the loop past its slice by more than one callback.
        while (runOneDue()) {
            if (mClock->now() >= deadline) {
                return;
            }
        }
        std::unique_lock lock(mMutex);
        const Clock::TimePoint now = mClock->now();
        if (now >= deadline) {
            return;
        }
        Clock::TimePoint wake = deadline;
        for (const auto& i : mItems) {
            // A firing timer is skipped because, in a nested run, its old due time would keep
            // `wake` in the past and make this loop spin until the deadline.
            if (!i->firing) {
                wake = std::min(wake, i->due);
            }
        }
        // An item added since runOneDue returned false is seen here under the lock; if already
        // due, it skips the wait and the loop goes round again.
        if (wake > now) {
            mClock->waitUntil(mWake, lock, wake);
        }
    }
}

// ---------------------------------------------------------------- main loop, main thread

namespace {

std::atomic<RunLoop*> gInstalledLoop{nullptr};
std::mutex gHandoffMutex;
MainThreadHandoff gHandoff;

BuiltinRunLoop& builtinLoop() {
    static BuiltinRunLoop loop;
    return loop;
}

// Returns a copy, so callers invoke the hooks without holding gHandoffMutex.
MainThreadHandoff currentHandoff() {
    std::lock_guard lock(gHandoffMutex);
    return gHandoff;
}

// Signals a waiting caller when the work ran, or when it is destroyed unrun.
struct WaitState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

// Held by the queued work; when the last copy goes unrun, the waiter is released.
struct Completion {
    std::shared_ptr<WaitState> state;
    explicit Completion(std::shared_ptr<WaitState> s) : state(std::move(s)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { signal(false); }
    void signal(bool ran) {
        // The first signal wins: after signal(true), the destructor's signal(false) changes
        // nothing.
        std::lock_guard lock(state->mutex);
        if (!state->done) {
            state->done = true;
            state->ran = ran;
            state->cv.notify_all();
        }
    }
};

}  // namespace

RunLoop& mainRunLoop() {
    RunLoop* installed = gInstalledLoop.load();
    return installed != nullptr ? *installed : builtinLoop();
}

// The pointer is not owned, so the loop must outlive its installation; null brings back the
// built-in loop.
void setMainRunLoop(RunLoop* loop) {
    gInstalledLoop.store(loop);
}

bool isMainThread() {
    MainThreadHandoff h = currentHandoff();
    if (h.isMainThread) {
        return h.isMainThread();
    }
    // On Linux the initial thread's id equals the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

void setMainThreadHandoff(MainThreadHandoff handoff) {
    std::lock_guard lock(gHandoffMutex);
    gHandoff = std::move(handoff);
}

// An installed hand-off takes precedence. Otherwise the result is false only when the loop dropped
// the work unrun while the caller waited.
bool performOnMainThread(std::function<void()> work, bool waitUntilDone) {
    MainThreadHandoff h = currentHandoff();
    if (h.perform) {
        return h.perform(std::move(work), waitUntilDone);
    }
    // Runs inline, since waiting here would block the very thread that has to run the queue.
    if (waitUntilDone && isMainThread()) {
        work();
        return true;
    }
    if (!waitUntilDone) {
        mainRunLoop().post(std::move(work));
        return true;
    }
    auto state = std::make_shared<WaitState>();
    auto completion = std::make_shared<Completion>(state);
    mainRunLoop().post([work = std::move(work), completion]() {
        work();
        completion->signal(true);
    });
    // Leaves the queued work as the sole owner. If this reference stayed, dropping the item unrun
    // would not destroy the Completion, and the wait below would not end.
    completion.reset();
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->ran;
}

}  // namespace ztq
