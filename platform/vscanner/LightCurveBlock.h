// The light-curve block the scanner keeps in its memory: per side, resolution (300,
// 600) and lighting (colour, one channel) a record of per-pixel white factors. The
// virtual scanner's factors are all 1 (value = divisor), so the correction it asks
// for leaves a reference as measured.
#pragma once

#include <cstdint>
#include <vector>

namespace ztq::vscanner {

inline constexpr std::uint32_t kLightCurveAddress = 0x10080000;
inline constexpr std::uint32_t kLightCurveSize = 0x80000;
inline constexpr std::uint32_t kLightCurveDivisor = 1024;

// `widthAt600`: sensor pixels per side at 600 dpi (half of them at 300 dpi).
std::vector<std::uint8_t> lightCurveBlock(std::uint32_t widthAt600);
// A block as erased memory reads: all 0xFF (its time stamp says "no data").
std::vector<std::uint8_t> damagedLightCurveBlock();

}  // namespace ztq::vscanner
