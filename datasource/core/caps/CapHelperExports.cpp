// The fixed-point, unit and tone-table exports.
#include "caps/CapHelperExports.h"

#include <cmath>
#include <limits>

namespace ztq::ds {

// The whole part goes through uint16_t first; a negative one would otherwise sign-extend over the
// fraction. Whole -1 with fraction 0x8000 gives 0x8000FFFF.
TW_UINT32 Fix32Word(const TW_FIX32& fix) {
    return static_cast<TW_UINT32>(static_cast<uint16_t>(fix.Whole)) |
           (static_cast<TW_UINT32>(fix.Frac) << 16);
}

TW_FIX32 Fix32FromWord(TW_UINT32 word) {
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(static_cast<uint16_t>(word & 0xFFFFu));
    fix.Frac = static_cast<TW_UINT16>(word >> 16);
    return fix;
}

int64_t TruncateSaturated(double value, int64_t low, int64_t high) {
    // Comes first because NaN fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(low)) {
        return low;
    }
    // Comparing with >= also covers a limit that rounds up when converted to double.
    if (value >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<int64_t>(value);
}

namespace {

constexpr float kFix32FractionUnit = 1.5258789e-5f;  // the float nearest 1/65536

// Negative lengths end as 0 pixels and oversized ones as the largest 32-bit count.
TW_UINT32 pixelsFrom(float value) {
    return static_cast<TW_UINT32>(
        TruncateSaturated(static_cast<double>(value), 0, std::numeric_limits<TW_UINT32>::max()));
}

}  // namespace
}  // namespace ztq::ds

using ztq::ds::TruncateSaturated;

TW_UINT32 FloatToFix32(float value) {
    // 1.5 becomes 98304.5, truncated to 0x00018000; swapping the halves gives the word 0x80000001.
    const double scaled = static_cast<double>(value) * 65536.0 + 0.5;
    const auto v = static_cast<uint32_t>(static_cast<int32_t>(
        TruncateSaturated(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    // The swap works on an unsigned value, so the right shift brings in zeros for negative numbers
    // too.
    return (v >> 16) | (v << 16);
}

float Fix32ToFloat(TW_UINT32 word) {
    const auto fraction = static_cast<float>(static_cast<uint16_t>(word >> 16));
    // The low half is read as signed, so 0xFFFF counts as -1. The fraction is added on top even
    // then: whole -1 with fraction 0x8000 is -0.5.
    const auto whole = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(word & 0xFFFFu)));
    return fraction * ztq::ds::kFix32FractionUnit + whole;
}

TW_UINT32 PixelToInch(TW_UINT32 pixels, TW_UINT32 resolution) {
    if (resolution == 0) {
        return 0;
    }
    // 450 pixels at 300 give 1.5 inches.
    const float inches = static_cast<float>(pixels) / static_cast<float>(resolution);
    return FloatToFix32(inches);
}

TW_UINT32 PixelToCm(TW_UINT32 pixels, TW_UINT32 resolution) {
    if (resolution == 0) {
        return 0;
    }
    const float inches = static_cast<float>(pixels) / static_cast<float>(resolution);
    const auto centimetres = static_cast<float>(static_cast<double>(inches) * 2.54);
    return FloatToFix32(centimetres);
}

TW_UINT32 InchToPixel(TW_UINT32 inches, TW_UINT32 resolution) {
    return ztq::ds::pixelsFrom(static_cast<float>(resolution) * Fix32ToFloat(inches));
}

TW_UINT32 CmToPixel(TW_UINT32 centimetres, TW_UINT32 resolution) {
    const double inches = static_cast<double>(Fix32ToFloat(centimetres)) / 2.54;
    const auto dpi = static_cast<double>(static_cast<float>(resolution));
    return ztq::ds::pixelsFrom(static_cast<float>(inches * dpi));
}

bool MakeGammaTable(float gamma, uint8_t* table, TW_UINT32 length) {
    if (table == nullptr || length < kToneTableSize) {
        return false;
    }
    if (!std::isfinite(gamma) || gamma <= 0.0f) {
        // The caller still gets a usable table despite the false result. The length has already
        // been checked, so the identity is written.
        MakeLinearTable(table, length);
        return false;
    }
    const float exponent = 1.0f / gamma;
    for (int i = 0; i < 256; ++i) {
        // Gamma 2 lifts entry 64 to 127 (127.75 truncated), while the ends stay at 0 and 255.
        const float level = 255.0f * std::pow(static_cast<float>(i) / 255.0f, exponent);
        table[i] = static_cast<uint8_t>(TruncateSaturated(static_cast<double>(level), 0, 255));
    }
    return true;
}

bool MakeLinearTable(uint8_t* table, TW_UINT32 length) {
    if (table == nullptr || length < kToneTableSize) {
        return false;
    }
    // An int counter is needed: a uint8_t would wrap before reaching 256 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
    }
    return true;
}
