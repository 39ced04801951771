// In-process notifications, delivered synchronously.
//
//   Notification                    name, sender, object value, user-info dictionary
//   NotificationCenter::defaultCenter()  the process's one centre (one shared library,
//                                   so the application and a loaded data source meet)
//   addObserver / removeObserver / removeObservers / post
//
// Contract:
// - post runs every matching observer on the posting thread, in the order they were
//   added, before it returns. Observers get the notification by reference and may
//   write into it (a data source answers "Code" inside userInfo's "Result" dictionary);
//   the poster reads the answers after post returns.
// - An observer matches when its name is empty or equal to the notification's, and its
//   sender filter is null or equal to the notification's sender.
// - The observers are taken when post starts: one added during delivery is not called
//   for that post; one removed during delivery (by itself or another observer) is not
//   called afterwards. Posting from inside an observer works. No lock is held while an
//   observer runs, so observers may post, add and remove from any thread.
// - removeObserver returns once the observer is no longer registered; an observer
//   running at that moment on another thread finishes its call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PropertyList.h"

namespace ztq {

// Posted by the host (the Qt run loop at QCoreApplication::aboutToQuit) just before the
// process quits, while the run loop still works.
inline constexpr char kApplicationWillTerminateNotification[] = "ApplicationWillTerminateNotification";

struct Notification {
    std::string name;
    // Who posted (a window, a grid, a controller); observers may filter on it.
    const void* sender = nullptr;
    // A value carried as the notification's object (a number, an array), nil when none.
    plist::Value object;
    plist::Dictionary userInfo;
};

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Callback = std::function<void(Notification&)>;

    static NotificationCenter& defaultCenter();

    // `name` empty observes every name; `sender` null observes every sender. `owner`
    // groups registrations for removeObservers (null: no group). Ids are never 0.
    ObserverId addObserver(std::string_view name, const void* sender, Callback callback,
                           const void* owner = nullptr);
    void removeObserver(ObserverId id);
    // Every registration made with `owner`, or only those for `name` when given.
    void removeObservers(const void* owner, std::string_view name = {});

    void post(Notification& notification);
    // Convenience: posts a fresh notification and returns it with the observers' answers.
    Notification post(std::string_view name, const void* sender = nullptr, plist::Dictionary userInfo = {});

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Observer {
        ObserverId id;
        std::string name;
        const void* sender;
        const void* owner;
        Callback callback;
        std::atomic<bool> removed{false};
    };

    std::mutex mMutex;
    std::vector<std::shared_ptr<Observer>> mObservers;
    ObserverId mNextId = 1;
};

}  // namespace ztq
