// The notifications around the data source's windows hosted in the application. The
// source's window posts the show and hide notifications; the window-state filter posts
// the miniaturise pair for every top-level window. Each names the window as its object
// (a pointer value) or, failing that, as its sender.
#pragma once

#include "foundation/NotificationCenter.h"

class QWidget;

namespace qmk {

inline constexpr char kShowZTWindowNotification[] = "ShowZTWindowNotification";
inline constexpr char kHideZTWindowNotification[] = "HideZTWindowNotification";
inline constexpr char kWindowWillMiniaturizeNotification[] = "WindowWillMiniaturizeNotification";
inline constexpr char kWindowDidDeminiaturizeNotification[] = "WindowDidDeminiaturizeNotification";

// The window a notification names; null when none.
inline QWidget* windowOfNotification(const ztq::Notification& notification) {
    if (void* object = notification.object.asPointer()) {
        return static_cast<QWidget*>(object);
    }
    return static_cast<QWidget*>(const_cast<void*>(notification.sender));
}

}  // namespace qmk
