// The steps that change a page's colour content, both streaming (mode 0):
//   ZTQ417::CSRGBConversion  sensor red, green and blue into sRGB by a 3 x 3 integer
//                            matrix (fixed point, 1024 for 1.0), in place
//   CColorToGray             a colour page into a gray page, (299 r + 587 g + 114 b) / 1000
// and the model's matrices (getSRGBMatrixFeeder, ...Flatbed, ...FeederPhoto).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Img.h"
#include "pipeline/BandwiseStep.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro::ZTQ417 {

// The model's matrices, row 0 making red, columns weighing the input red, green and
// blue. The level does not change them for this model.
void getSRGBMatrixFeeder(int32_t matrix[3][3], int32_t level);
void getSRGBMatrixFlatbed(int32_t matrix[3][3], int32_t level);
void getSRGBMatrixFeederPhoto(int32_t matrix[3][3], int32_t level);

class CSRGBConversion : public CBandwiseStep<> {
public:
    CSRGBConversion();
    ~CSRGBConversion() override = default;

    const char* getName() const override { return "SRGBConversion"; }
    // info is a tagSRGBCONVERSIONINFO*: 2, the settings kept, when it is null or its
    // ulSize is not 44; otherwise it is copied; 0.
    int32_t setInfo(CImg& img, void* info) override;

    // Converts an 8-bit colour page in pixel order in place with the matrix the kept
    // Type selects (0 feeder, 1 flatbed, 2 the record's own): 0; 2 for another Type.
    // Any other page is left as it is with 0.
    int32_t SRGBConversion(CImg& img) const;
    // One row of `width` pixels: each output sample (m0 r + m1 g + m2 b + 512) >> 10,
    // limited to 0..255, from the pixel's values before the conversion.
    static void SRGBConversionLine(uint8_t* row, int32_t width, const int32_t matrix[3][3]);

    const tagSRGBCONVERSIONINFO& Info() const { return m_info; }

protected:
    int32_t run(CImg& img) override { return SRGBConversion(img); }

private:
    // Rows `sync` bytes apart; the vector constants are made once for all of them.
    static void convertRows(uint8_t* first, size_t sync, int32_t rows, int32_t width,
                            const int32_t matrix[3][3]);

    tagSRGBCONVERSIONINFO m_info;
};

}  // namespace Vum::Rastro::ZTQ417

namespace Vum::Rastro {

class CColorToGray : public CBandwiseStep<> {
public:
    CColorToGray() = default;
    ~CColorToGray() override = default;

    const char* getName() const override { return "ColorToGray"; }
    // 2 unless img has 8 bits and 3 samples per pixel; otherwise 0.
    int32_t setInfo(CImg& img, void* info) override;

    // The page becomes a gray page of its position, size and resolutions, rows of
    // lWidth bytes: 0; 1 for another order than pixel order; 2 for a page that is not
    // 8-bit colour or whose gray image cannot be described; 3 when memory runs out.
    // The page is unchanged on failure. A band without pixels answers 0.
    int32_t ColorToGray(CImg& img) const;

protected:
    int32_t run(CImg& img) override { return ColorToGray(img); }
};

}  // namespace Vum::Rastro
