// ComHalvorSystemsZtQ417DataSourceNotificationHandler: the session's observer of the
// in-process notifications by which the driver window (and the data source itself)
// reach the data source. Each name maps to a CDataSource operation, run with the
// notification's object; when the userInfo holds a "Result" dictionary, the
// operation's result is written into it under "Code".
//
// A delivery keeps the handler's table alive while the operation runs, so an operation
// that closes the source (and so releases this object) is safe; after
// removeNotificationHandlers, or once the object is gone, nothing more is delivered.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry/DataSource.h"
#include "foundation/NotificationCenter.h"

class ComHalvorSystemsZtQ417DataSourceNotificationHandler {
public:
    // initWithDataSource:
    explicit ComHalvorSystemsZtQ417DataSourceNotificationHandler(CDataSource* dataSource);
    // dealloc: stops observing.
    ~ComHalvorSystemsZtQ417DataSourceNotificationHandler();
    ComHalvorSystemsZtQ417DataSourceNotificationHandler(
        const ComHalvorSystemsZtQ417DataSourceNotificationHandler&) = delete;
    ComHalvorSystemsZtQ417DataSourceNotificationHandler& operator=(
        const ComHalvorSystemsZtQ417DataSourceNotificationHandler&) = delete;

    // Runs `operation` for every notification named `name` (any sender), replacing an
    // earlier operation of that name.
    void addNotificationHandler(NotificationOperation operation, std::string_view name);
    void handleNotification(ztq::Notification& notification);
    // Stops observing and empties the table.
    void removeNotificationHandlers();

private:
    struct State {
        CDataSource* dataSource = nullptr;
        std::map<std::string, NotificationOperation, std::less<>> handlers;
        std::vector<ztq::NotificationCenter::ObserverId> observers;
    };
    static void Deliver(const std::shared_ptr<State>& state, ztq::Notification& notification);

    std::shared_ptr<State> mState;
};
