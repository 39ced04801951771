// Main-thread services of a Qt host: the invoker, delayed calls, run modes, modal runs
// and the one clock.
//
//   RunMode, RunModes       default, modal-panel, event-tracking (flags)
//   MainThread::perform     run work on the main thread, waiting or not
//   MainThread::call        the same, waiting, with the work's result
//   MainThread::performAfterDelay / cancelPreviousPerformRequests
//                           delayed calls keyed by target, action and argument
//   MainThread::dispatchOneEvent   one pass of the event dispatcher, bounded wait
//   MainThread::clock / setClock   the monotonic clock of delayed calls and throttles
//   ModalRunScope           held open by every modal panel, dialog and hosted window
//
// Everything queued here runs on the main thread, from the Qt event loop or inside
// QtRunLoop::runFor, in time order (ties: the order of queueing), and only while the
// current run mode is one of the request's modes. The current mode is the one of the
// innermost open ModalRunScope, else the default mode: default-mode work is therefore
// held while a modal panel runs and released, in order, when the last scope closes.
// A QtRunLoop (QtRunLoop.h) must be installed; without one, perform and call use the
// foundation's built-in hand-off and delayed calls are dropped.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/RunLoop.h"

namespace ztq {

enum RunMode : unsigned {
    kDefaultRunMode = 1u,
    kModalPanelRunMode = 2u,
    kEventTrackingRunMode = 4u,
};
using RunModes = unsigned;
// All three; what the foundation's run-loop interface and hand-off use, so that a
// data source keeps running while its own window is hosted modally.
inline constexpr RunModes kCommonRunModes = kDefaultRunMode | kModalPanelRunMode | kEventTrackingRunMode;

// What identifies a delayed request besides its target: action and argument.
class PerformKey {
public:
    virtual ~PerformKey() = default;
    virtual bool matches(const PerformKey& other) const = 0;
};

// A request named by a selector string (the run-loop interface's form).
class SelectorKey final : public PerformKey {
public:
    explicit SelectorKey(std::string_view selector) : mSelector(selector) {}
    bool matches(const PerformKey& other) const override {
        const auto* o = dynamic_cast<const SelectorKey*>(&other);
        return o != nullptr && o->mSelector == mSelector;
    }

private:
    std::string mSelector;
};

// A member function and, for a one-argument action, its argument (compared by ==).
template <class Pmf, class Arg>
class MemberKey final : public PerformKey {
public:
    MemberKey(Pmf action, std::optional<Arg> object) : mAction(action), mObject(std::move(object)) {}
    bool matches(const PerformKey& other) const override {
        const auto* o = dynamic_cast<const MemberKey*>(&other);
        return o != nullptr && o->mAction == mAction && o->mObject == mObject;
    }

private:
    Pmf mAction;
    std::optional<Arg> mObject;
};

class MainThread {
public:
    using Duration = std::chrono::milliseconds;

    // True on the main thread (the one that installed the QtRunLoop).
    static bool isMainThread();

    // Runs `work` on the main thread. On the main thread a waiting call runs inline (in
    // any mode) and a non-waiting one is queued. From another thread the work is queued
    // for `modes`; with `wait` the caller blocks until it ran. False when the work was
    // dropped without running (the host quit, or none is installed for delayed work).
    static bool perform(std::function<void()> work, bool wait, RunModes modes = kDefaultRunMode);

    // perform with waiting, giving the work's result; nullopt when it was dropped.
    template <class F, class R = std::invoke_result_t<F&>>
    requires(!std::is_void_v<R>) static std::optional<R> call(F work, RunModes modes = kDefaultRunMode) {
        auto result = std::make_shared<std::optional<R>>();
        if (!perform([&work, result] { result->emplace(work()); }, true, modes)) {
            return std::nullopt;
        }
        return std::move(*result);
    }

    // Runs `(target->*action)()` or `(target->*action)(object)` on the main thread after
    // `delay`, in `modes`, unless cancelled first. A QObject target that is destroyed
    // before the call is skipped; owners of other targets cancel in their destructor.
    // The target is keyed by its address: cancel through a pointer of the same type.
    template <class T, class C>
    requires std::is_base_of_v<C, T>
    static void performAfterDelay(T* target, void (C::*action)(), Duration delay,
                                  RunModes modes = kDefaultRunMode) {
        using Key = MemberKey<void (C::*)(), int>;
        enqueueDelayed(target, std::make_shared<Key>(action, std::nullopt), delay,
                       bind(target, [action](T* t) { (t->*action)(); }), modes);
    }
    template <class T, class C, class A, class O>
    requires std::is_base_of_v<C, T>
    static void performAfterDelay(T* target, void (C::*action)(A), O&& object, Duration delay,
                                  RunModes modes = kDefaultRunMode) {
        using Stored = std::decay_t<A>;
        using Key = MemberKey<void (C::*)(A), Stored>;
        Stored value(std::forward<O>(object));
        auto key = std::make_shared<Key>(action, value);
        enqueueDelayed(target, std::move(key), delay,
                       bind(target, [action, value = std::move(value)](T* t) { (t->*action)(value); }),
                       modes);
    }
    // A block keyed by `target` and `selector` (either may be empty).
    static void performAfterDelay(const void* target, std::string_view selector, Duration delay,
                                  std::function<void()> block, RunModes modes = kDefaultRunMode);

    // Cancels the pending delayed requests of `target`; with an action, only those of
    // that action (and, for a one-argument action, an equal argument).
    static void cancelPreviousPerformRequests(const void* target);
    template <class T, class C>
    requires std::is_base_of_v<C, T>
    static void cancelPreviousPerformRequests(T* target, void (C::*action)()) {
        cancelMatching(target, MemberKey<void (C::*)(), int>(action, std::nullopt));
    }
    template <class T, class C, class A, class O>
    requires std::is_base_of_v<C, T>
    static void cancelPreviousPerformRequests(T* target, void (C::*action)(A), O&& object) {
        using Stored = std::decay_t<A>;
        cancelMatching(target, MemberKey<void (C::*)(A), Stored>(action, Stored(std::forward<O>(object))));
    }
    static void cancelPreviousPerformRequests(const void* target, std::string_view selector);

    // One pass of the main thread's event dispatcher, waiting at most `maxWait` for an
    // event to arrive; queued work of the current mode runs in it. Main thread only.
    static void dispatchOneEvent(Duration maxWait);

    // The mode that queued work must include to run now.
    static RunMode currentMode();

    // The clock of delayed calls and of the application's throttles. A VirtualClock
    // makes QtRunLoop::runFor move time instead of waiting. Replace it before
    // scheduling: pending requests keep the due times of the old clock. Null restores
    // the steady clock. A clock once installed is kept for the life of the process.
    static Clock& clock();
    static void setClock(std::shared_ptr<Clock> clock);

private:
    template <class T, class F>
    static std::function<void()> bind(T* target, F f) {
        if constexpr (std::is_base_of_v<QObject, T>) {
            return [guard = QPointer<T>(target), f = std::move(f)] {
                if (guard) {
                    f(guard.data());
                }
            };
        } else {
            return [target, f = std::move(f)] { f(target); };
        }
    }
    static void enqueueDelayed(const void* target, std::shared_ptr<const PerformKey> key, Duration delay,
                               std::function<void()> fn, RunModes modes);
    static void cancelMatching(const void* target, const PerformKey& key);
};

// Marks a modal run (a message panel, a modal dialog, a hosted modal window, or with
// kEventTrackingRunMode a menu or drag): while it is open, only work of its mode runs.
// Open it before the nested loop starts and close it after the loop ends. Main thread
// only; elsewhere it does nothing.
class ModalRunScope {
public:
    explicit ModalRunScope(RunMode mode = kModalPanelRunMode);
    ~ModalRunScope();
    ModalRunScope(const ModalRunScope&) = delete;
    ModalRunScope& operator=(const ModalRunScope&) = delete;

private:
    RunMode mMode;
    bool mOpen = false;
};

}  // namespace ztq
