// Threshold and brightness, each the other's inverse.
#include "caps/Threshold.h"

#include <algorithm>
#include <cmath>

namespace ztq::ds {
namespace {

constexpr float kBrightnessLimit = 1000.0f;
constexpr float kDefaultThreshold = 128.0f;

}  // namespace

float BrightnessForThreshold(float threshold, float step) {
    const float brightness = std::trunc((threshold - 1.0f) * step - kBrightnessLimit);
    // NaN has to be caught before the clamp, whose comparisons are all false for it and would let
    // it through.
    if (std::isnan(brightness)) {
        return 0.0f;
    }
    return std::clamp(brightness, -kBrightnessLimit, kBrightnessLimit);
}

float ThresholdForBrightness(float brightness, float step) {
    if (!std::isfinite(step) || step <= 0.0f) {
        return kDefaultThreshold;
    }
    // Of the 1.5, 1 undoes the threshold - 1 and 0.5 makes up for the fraction cut off there. With
    // step 7.874, threshold 129 gives brightness 7, and 1007 / 7.874 + 1.5 is about 129.39, so 129
    // again.
    return std::trunc((brightness + kBrightnessLimit) / step + 1.5f);
}

}  // namespace ztq::ds
