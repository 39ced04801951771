// The session's notification handler.
#include "entry/NotificationHandler.h"

// Routes named notifications to CDataSource operations through a State block that observer
// callbacks hold only weakly. A callback locks that block for the length of one delivery, so an
// operation may destroy this object while it runs. The operation is looked up at delivery time, so
// a changed table entry takes effect without a new observer.
ComHalvorSystemsZtQ417DataSourceNotificationHandler::ComHalvorSystemsZtQ417DataSourceNotificationHandler(
    CDataSource* dataSource)
    : mState(std::make_shared<State>()) {
    mState->dataSource = dataSource;
}

ComHalvorSystemsZtQ417DataSourceNotificationHandler::~ComHalvorSystemsZtQ417DataSourceNotificationHandler() {
    removeNotificationHandlers();
    // A delivery still in progress may hold the state past this point; the null pointer makes any
    // later Deliver on it return early.
    mState->dataSource = nullptr;
}

void ComHalvorSystemsZtQ417DataSourceNotificationHandler::addNotificationHandler(
    NotificationOperation operation, std::string_view name) {
    // One observer serves each name: adding A, then B under the same name, leaves a single
    // callback that runs B once per post.
    const bool observed = mState->handlers.find(name) != mState->handlers.end();
    mState->handlers[std::string(name)] = operation;
    if (observed) {
        return;
    }
    std::weak_ptr<State> weak = mState;
    mState->observers.push_back(ztq::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [weak](ztq::Notification& notification) {
            if (std::shared_ptr<State> state = weak.lock()) {
                Deliver(state, notification);
            }
        }));
}

void ComHalvorSystemsZtQ417DataSourceNotificationHandler::handleNotification(
    ztq::Notification& notification) {
    Deliver(mState, notification);
}

void ComHalvorSystemsZtQ417DataSourceNotificationHandler::Deliver(const std::shared_ptr<State>& state,
                                                                  ztq::Notification& notification) {
    const auto found = state->handlers.find(notification.name);
    if (state->dataSource == nullptr || found == state->handlers.end()) {
        return;
    }
    // Copied out first, because the operation may empty the table and invalidate the iterator.
    const NotificationOperation operation = found->second;
    const TW_UINT16 code = (state->dataSource->*operation)(notification.object);
    // The data source may be gone now; only the notification is written.
    if (ztq::plist::Value* result = notification.userInfo.find(kNotificationResultKey)) {
        if (ztq::plist::Dictionary* reply = result->asDictionary()) {
            reply->set(kNotificationCodeKey, static_cast<int>(code));
        }
    }
}

void ComHalvorSystemsZtQ417DataSourceNotificationHandler::removeNotificationHandlers() {
    for (const auto id : mState->observers) {
        ztq::NotificationCenter::defaultCenter().removeObserver(id);
    }
    // Dropping the ids makes a second call, such as the destructor's, harmless.
    mState->observers.clear();
    mState->handlers.clear();
}
