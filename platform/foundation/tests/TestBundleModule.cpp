// A loadable object for the bundle tests: answers the bundle it was loaded from.
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"

extern "C" __attribute__((visibility("default"))) const char* foundationTestBundlePath() {
    static std::string path;
    auto bundle = ztq::Bundle::containingAddress(reinterpret_cast<const void*>(&foundationTestBundlePath));
    path = bundle ? bundle->path().string() : std::string();
    return path.c_str();
}

// Posts through the default centre as a loaded data source would.
extern "C" __attribute__((visibility("default"))) void foundationTestPost() {
    ztq::NotificationCenter::defaultCenter().post("ModuleNotification");
}
