// Luminance of an RGB pixel, as every colour-to-gray step of the algorithms has it.
#pragma once

#include <cstdint>

constexpr uint8_t GrayLuminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((307 * r + 604 * g + 113 * b) >> 10);
}
