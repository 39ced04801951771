/*
 * Compares the old state carried by the event with the window's current one and posts a
 * notification only when the minimised bit differs, so going from normal to maximised posts
 * nothing. Each path returns false, so the event still reaches its window.
 */
#include "WindowStateFilter.h"

#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "DriverWindowNotifications.h"
#include "foundation/NotificationCenter.h"

namespace qmk {

bool WindowStateFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::WindowStateChange) {
        return false;
    }
    auto* window = qobject_cast<QWidget*>(watched);
    if (window == nullptr || !window->isWindow()) {
        return false;
    }
    const bool was = (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) != 0;
    const bool is = (window->windowState() & Qt::WindowMinimized) != 0;
    if (was == is) {
        return false;
    }
    ztq::Notification n;
    n.name = is ? kWindowWillMiniaturizeNotification : kWindowDidDeminiaturizeNotification;
    n.sender = window;
    n.object = ztq::plist::Value(ztq::plist::Pointer{window});
    ztq::NotificationCenter::defaultCenter().post(n);
    return false;
}

}  // namespace qmk
