// Vum::Rastro::ZTLumbo::GammaBuilderImp, the model's tone-curve builder: the curve
// that gives a page its brightness and contrast, one for each kind of output.
//
//   calcColorGamma / buildColorGamma                    colour pages
//   calcGrayGamma / buildGrayGamma                      gray pages
//   calcErrorDiffusionGamma / buildErrorDiffusionGamma  gray before error diffusion
//   calcBinGamma / buildBinGamma                        gray before the other binarisations
//
// x is the input value, b the brightness byte (128 neutral) and level the contrast
// level 1..7 (4 neutral; other values are taken as the nearest of 1 and 7). Every
// curve is computed in double precision and answers y + 0.5 truncated and limited
// to 0..255. A build fills table[i] with the curve at i for i in [0, n).
#pragma once

#include <cstdint>

namespace Vum::Rastro::ZTLumbo {

class GammaBuilderImp {
public:
    static uint8_t calcColorGamma(double x, uint8_t b, uint8_t level);
    static uint8_t calcGrayGamma(double x, uint8_t b, uint8_t level);
    static uint8_t calcErrorDiffusionGamma(double x, uint8_t b, uint8_t level);
    // The brightness does not enter this curve.
    static uint8_t calcBinGamma(double x, uint8_t b, uint8_t level);

    static void buildColorGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level);
    static void buildGrayGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level);
    static void buildErrorDiffusionGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level);
    static void buildBinGamma(uint8_t* table, int32_t n, uint8_t b, uint8_t level);
};

// The contrast level of a contrast byte: c x 7 / 255 + 1, limited to 1..7.
uint8_t contrastLevel(uint8_t contrast);

}  // namespace Vum::Rastro::ZTLumbo
