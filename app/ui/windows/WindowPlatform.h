// The window system the application runs on, chosen before the QApplication exists.
//
//   selectWindowPlatform()   call first in main: the popover, the process and completion
//                            windows and the guide's balloons place themselves, which
//                            Wayland compositors do not allow, so X11 (XWayland on a
//                            Wayland desktop) is chosen when the user named no platform
//                            and an X display is there. Returns the platform now asked for
//                            (empty: Qt's own choice).
#pragma once

#include <string>

namespace ztq {

std::string selectWindowPlatform();

}  // namespace ztq
