#include "WindowPlatform.h"

#include <cstdlib>

namespace ztq {
namespace {

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

}  // namespace

std::string selectWindowPlatform() {
    if (isSet("QT_QPA_PLATFORM")) {
        return std::getenv("QT_QPA_PLATFORM");
    }
    // Without an X display xcb could not start at all: leave the choice to Qt.
    if (!isSet("DISPLAY")) {
        return {};
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return "xcb";
}

}  // namespace ztq
