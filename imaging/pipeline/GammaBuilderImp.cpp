// The model's tone curves (see GammaBuilderImp.h).
#include "pipeline/GammaBuilderImp.h"

#include <algorithm>
#include <cmath>

namespace Vum::Rastro::ZTLumbo {

namespace {

// Constants by contrast level 1..7 (index level - 1).
constexpr double kSlope[7] = {0.85, 0.9, 0.95, 1.0, 1.05, 1.1, 1.15};
constexpr double kOffsetColor[7] = {55, 33, 15, 0, -13, -24, -34};  // also error diffusion
constexpr double kOffsetGray[7] = {55, 34, 16, 0, -13, -24, -34};
constexpr double kExponentDivisor[7] = {0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0};
constexpr double kOffsetBin[7] = {0, 0, 0, 0, -10, -10, -10};

constexpr double kGamma = 1.0 / 2.2;
// 25 x 1.16 as the double computes it: where the toe of the colour and gray curves
// meets the curve.
constexpr double kToeValue = 28.999999999999996;
constexpr double kToeEnd = 25;

int index(uint8_t level) {
    return std::clamp<int>(level, 1, 7) - 1;
}

// A power of a negative base counts as 0.
double power(double base, double exponent) {
    return base <= 0 ? 0 : std::pow(base, exponent);
}

uint8_t toByte(double y) {
    const double rounded = std::trunc(y + 0.5);
    return static_cast<uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

// Brightness offset of the colour and gray curves.
double brightnessOffset(uint8_t b) {
    return b < 128 ? double(b) - 128 : (double(b) - 128) / 127 * 128;
}

// The colour and gray curves: gain x A x ((B + d + 1.16 x) / 255)^(1/2.2) - lift,
// with a straight toe up to x = 25 that meets the curve there.
double toeCurve(double x, uint8_t b, uint8_t level, const double* offsets, double gain, double lift) {
    const int l = index(level);
    const double a = kSlope[l];
    const double base = offsets[l] + brightnessOffset(b);
    if (x > kToeEnd) {
        return gain * a * power((base + 1.16 * x) / 255, kGamma) - lift;
    }
    return gain * a * power((base + kToeValue) / 255, kGamma) - lift +
           std::pow(1.16, 2.2) * a * (x - kToeEnd);
}

template <uint8_t (*Curve)(double, uint8_t, uint8_t)>
void build(uint8_t* table, int32_t n, uint8_t b, uint8_t level) {
    for (int32_t i = 0; i < n; ++i) {
        table[i] = Curve(double(i), b, level);
    }
}

}  // namespace

uint8_t contrastLevel(uint8_t contrast) {
    return static_cast<uint8_t>(std::clamp(contrast * 7 / 255 + 1, 1, 7));
}

uint8_t GammaBuilderImp::calcColorGamma(double x, uint8_t b, uint8_t level) {
    return toByte(toeCurve(x, b, level, kOffsetColor, 379, 107));
}

uint8_t GammaBuilderImp::calcGrayGamma(double x, uint8_t b, uint8_t level) {
    return toByte(toeCurve(x, b, level, kOffsetGray, 388, 110));
}

uint8_t GammaBuilderImp::calcErrorDiffusionGamma(double x, uint8_t b, uint8_t level) {
    const int l = index(level);
    const double d = b < 128 ? (double(b) - 128) * 128 / 127 : (double(b) - 128) * 64 / 127;
    return toByte(330 * kSlope[l] * power((kOffsetColor[l] + d + 1.16 * x) / 255, kGamma) - 60);
}

uint8_t GammaBuilderImp::calcBinGamma(double x, uint8_t, uint8_t level) {
    const int l = index(level);
    return toByte(255 * power(1.16 * x / 255, 1 / kExponentDivisor[l]) + kOffsetBin[l]);
}

void GammaBuilderImp::buildColorGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level) {
    build<calcColorGamma>(table, n, b, level);
}

void GammaBuilderImp::buildGrayGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level) {
    build<calcGrayGamma>(table, n, b, level);
}

void GammaBuilderImp::buildErrorDiffusionGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level) {
    build<calcErrorDiffusionGamma>(table, n, b, level);
}

void GammaBuilderImp::buildBinGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level) {
    build<calcBinGamma>(table, n, b, level);
}

}  // namespace Vum::Rastro::ZTLumbo
