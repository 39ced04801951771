// The colour threshold builders (see ColorOrGrayThresholdBuilder.h).
#include "pipeline/ColorOrGrayThresholdBuilder.h"

#include <algorithm>
#include <cmath>

namespace Vum::Rastro {

namespace {

// Offsets by sensitivity 0..7, one row per light-calibration target; this scanner has
// one target.
constexpr double kOffsetTable[1][8] = {{0.0, 0.001, 0.028, 0.07, 0.11, 0.15, 0.21, 0.275}};
constexpr int32_t kOffsetRows = 1;

}  // namespace

int32_t ColorOrGrayThresholdBuilder::GetOffset(double* offset, int32_t sensitivity) const {
    // If the builder's own sensitivity is 0 as well, the next test answers 87.
    if (sensitivity == 0) {
        sensitivity = m_lSensitivity;
    }
    if (sensitivity < 1) {
        return 87;
    }
    // With the range 1 to 7 the limit is 7 - 1 + 1 = 7, so 8 is the first value refused.
    if (sensitivity > getMaxSensitivity() - getMinSensitivity() + 1) {
        return 259;
    }
    if (offset != nullptr) {
        *offset = getOffsetTable(sensitivity);
    }
    return 0;
}

double ColorOrGrayThresholdBuilderImp::getOffsetTable(int32_t sensitivity) const {
    // A target index beyond the table reads the one row there is.
    const int32_t row = std::clamp(m_lOffsetRow, 0, kOffsetRows - 1);
    return kOffsetTable[row][std::clamp(sensitivity, 0, 7)];
}

// A straight line for dark levels, a power curve above. The two nearly meet at 25, both giving
// about 34.6. The result is not limited: level 255 gives about 299, which BuildThreshold cuts to
// 255.
double ColorOrGrayThresholdBuilderImp::gmm(double x) const {
    if (x <= 25) {
        return 1.386 * x;
    }
    return 379 * std::pow(1.16 * x / 255, 1 / 2.2) - 107 + 0.5;
}

double ColorOrGrayThresholdBuilderImp::gmminv(double y) const {
    if (y <= 34) {
        return y / 1.386;
    }
    return 255 * std::pow((y + 107 - 0.5) / 379, 2.2) / 1.16;
}

bool ColorOrGrayThresholdBuilderImp::SetGammaTable(const uint8_t*, uint32_t) {
    return false;
}

bool ColorOrGrayThresholdBuilderImp::BuildThreshold(uint8_t* table, uint32_t count) {
    if (table == nullptr || count != 256) {
        return false;
    }
    double offset = 0;
    // Checked before the first write, so a refused sensitivity leaves the table as it was.
    if (GetOffset(&offset, m_lSensitivity) != 0) {
        return false;
    }
    for (int32_t i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
        const double g = std::min(gmm(i), 255.0);
        // Levels up to 29 end here and keep their own value as threshold. This also keeps the
        // divisor g - 45 below positive.
        if (g <= 45) {
            continue;
        }
        const double y = g - (5 / (g - 45) + offset) * g;
        // Just above 45 the quotient outweighs g itself: level 30 gives g of about 46.8, and 5 /
        // 1.8 takes away more than twice g. Such levels keep their own value too.
        if (y < 0) {
            continue;
        }
        const double v = gmminv(y);
        if (i == 0) {
            continue;
        }
        // The threshold is the distance from i down to v, rounded. At sensitivity 1, level 255 has
        // g = 255, y of about 248.7 and v of about 190.6, so t is 64.
        const auto t = static_cast<int32_t>(i * ((i - v) / i) + 0.5);
        table[i] = static_cast<uint8_t>(t > 0 ? std::min(t, i) : 0);
    }
    return true;
}

}  // namespace Vum::Rastro
