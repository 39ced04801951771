// The application controller. So far its device-type class methods, which hand on the
// gating's answers unchanged.
#pragma once

#include <cstdint>

#include "DeviceType.h"

namespace qmk {

class AppMainCntlr {
public:
    // 0 to 4, or 5 while the build's device code is none of the known ones.
    static int deviceType() { return curDeviceType(); }
    static bool isSupportedCAPOnDevice(std::uint16_t capability) { return isSupportedCAP(capability); }
};

}  // namespace qmk
