// DEFINE SCAN MODE page 2 (the light sources) as a scan and its calibration passes send it.
#pragma once

#include <cstdint>

#include "device/ScanParam.h"
#include "vscanner/ScannerProtocol.h"

// Colour (composition 5) asks for both lamps; otherwise the drop-out and emphasis colours
// choose the light sources of each side.
inline ztq::scanner::SScanModeParam LightModePage(const tagScanParam& p, std::uint8_t composition) {
    ztq::scanner::SScanModeParam light;
    light.kind = 2;
    if (composition == 5) {
        light.values[4] = light.values[5] = 0x20;
    } else {
        light.values[0] = std::uint8_t(p.ulDropOutFront);
        light.values[1] = std::uint8_t(p.ulDropOutBack);
        light.values[2] = std::uint8_t(p.ulColorEnhanceFront);
        light.values[3] = std::uint8_t(p.ulColorEnhanceBack);
    }
    return light;
}
