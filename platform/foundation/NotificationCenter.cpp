// Synchronous in-process notification centre.
#include "foundation/NotificationCenter.h"

#include <algorithm>

namespace ztq {

// Keeps a mutex-guarded list of shared observer records, each with a removed flag. Posting copies
// the pointers of the matching records under the lock and calls them from that copy after
// releasing it, so a callback can change the list without upsetting the loop. Removal erases the
// record from the list and raises its flag, which is how a delivery already under way learns to
// skip it.
NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: objects that outlive static destruction's start (a data source still
    // open when its host exits) remove their observers from their own destructors.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string_view name, const void* sender,
                                                               Callback callback, const void* owner) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::string(name);
    observer->sender = sender;
    observer->owner = owner;
    observer->callback = std::move(callback);
    std::lock_guard lock(mMutex);
    observer->id = mNextId++;
    mObservers.push_back(observer);
    return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mMutex);
    std::erase_if(mObservers, [id](const std::shared_ptr<Observer>& o) {
        if (o->id != id) {
            return false;
        }
        // A post that has already copied this record no longer looks at the list; the flag is what
        // stops it.
        o->removed = true;
        return true;
    });
}

void NotificationCenter::removeObservers(const void* owner, std::string_view name) {
    // Null marks registrations without a group, so matching it would sweep up unrelated observers.
    if (owner == nullptr) {
        return;
    }
    std::lock_guard lock(mMutex);
    std::erase_if(mObservers, [&](const std::shared_ptr<Observer>& o) {
        if (o->owner != owner || (!name.empty() && o->name != name)) {
            return false;
        }
        o->removed = true;
        return true;
    });
}

void NotificationCenter::post(Notification& notification) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mMutex);
        for (const auto& o : mObservers) {
            if ((o->name.empty() || o->name == notification.name) &&
                (o->sender == nullptr || o->sender == notification.sender)) {
                matching.push_back(o);
            }
        }
    }
    for (const auto& o : matching) {
        // Tested just before the call, because an earlier callback in this loop may have removed
        // this observer.
        if (!o->removed) {
            o->callback(notification);
        }
    }
}

Notification NotificationCenter::post(std::string_view name, const void* sender, plist::Dictionary userInfo) {
    Notification n{std::string(name), sender, {}, std::move(userInfo)};
    post(n);
    return n;
}

}  // namespace ztq
