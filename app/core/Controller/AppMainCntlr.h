// The application controller. So far its class methods: the device-type answers, which
// hand on the gating's unchanged, and the animation throttle.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "DeviceType.h"
#include "foundation/qt/MainThread.h"

namespace qmk {

class AppMainCntlr {
public:
    // 0 to 4, or 5 while the build's device code is none of the known ones.
    static int deviceType() { return curDeviceType(); }
    static bool isSupportedCAPOnDevice(std::uint16_t capability) { return isSupportedCAP(capability); }
    // Device types 3 and 4: several start buttons, and no scan panel shown.
    static bool isSupportedMultiDeviceBtns() { return deviceType() == 3 || deviceType() == 4; }
    static bool isInvisibleScanPanel() { return deviceType() == 3 || deviceType() == 4; }

    // True, recording the time, when at least 0.7 s have passed since the last true
    // answer on the application's clock; so quick repeated clicks start one animation.
    static bool isValidAnimation() {
        static std::mutex mutex;
        static std::optional<ztq::Clock::TimePoint> last;
        std::lock_guard lock(mutex);
        const ztq::Clock::TimePoint now = ztq::MainThread::clock().now();
        if (last && now - *last < std::chrono::milliseconds(700)) {
            return false;
        }
        last = now;
        return true;
    }
};

}  // namespace qmk
