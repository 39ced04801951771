// What the application controller asks of the device controller; QmkDeviceCntlr
// implements it. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qmk {

class DeviceCntlrServices {
public:
    virtual ~DeviceCntlrServices() = default;
    // The calibration data kept from the last session for the next one; nullopt drops it.
    virtual void setShadingData(std::optional<std::vector<std::uint8_t>> data) = 0;
};

}  // namespace qmk
