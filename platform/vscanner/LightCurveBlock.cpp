/*
 * Builds a block of fixed size holding flat light curves, or one filled with 0xFF to stand for a
 * damaged block. The good block has a short head and then packed records for both sides, two
 * resolutions and three or one channels, each a 32-byte header followed by its 16-bit values.
 */
#include "vscanner/LightCurveBlock.h"

namespace ztq::vscanner {

namespace {

// Little-endian, as the block is stored.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, std::uint16_t(v));
    put16(b, at + 2, std::uint16_t(v >> 16));
}

}  // namespace

std::vector<std::uint8_t> lightCurveBlock(std::uint32_t widthAt600) {
    std::vector<std::uint8_t> b(kLightCurveSize, 0);
    constexpr std::size_t kHeader = 32;
    put32(b, 0, 0x5F000000);  // time stamp
    // Records start right after the head, whose count at offset 8 is filled in last.
    std::size_t at = 12;
    std::uint32_t count = 0;
    for (std::uint16_t side = 0; side < 2; ++side) {
        for (std::uint16_t dpi : {300, 600}) {
            for (std::uint16_t channels : {3, 1}) {
                // A width of 5100 gives 2550 values per channel at 300 dpi, so three channels take
                // 15300 bytes.
                const std::uint32_t n = widthAt600 * dpi / 600;
                const std::uint32_t length = channels * n * 2;
                // Leaves the channel loop alone: later resolutions and sides are still tried, and
                // the count covers just the records written.
                if (at + kHeader + length > b.size())
                    break;
                put16(b, at + 0, kHeader);
                put16(b, at + 2, side);
                put16(b, at + 4, channels);
                put16(b, at + 6, 16);
                put32(b, at + 8, kLightCurveDivisor);
                put32(b, at + 12, n);
                put32(b, at + 16, n * 2);  // channel after channel
                put32(b, at + 20, length);
                put16(b, at + 24, dpi);
                put16(b, at + 26, 1);
                put32(b, at + 28, 1);  // usable
                // Every value equals the divisor in the header, so the curve is level across the
                // width.
                for (std::uint32_t j = 0; j < channels * n; ++j)
                    put16(b, at + kHeader + 2 * j, std::uint16_t(kLightCurveDivisor));
                at += kHeader + length;
                ++count;
            }
        }
    }
    put32(b, 8, count);
    return b;
}

std::vector<std::uint8_t> damagedLightCurveBlock() {
    return std::vector<std::uint8_t>(kLightCurveSize, 0xFF);
}

}  // namespace ztq::vscanner
