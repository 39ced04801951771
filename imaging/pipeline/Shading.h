// Shading: the per-pixel correction tables of one side, made from the calibration's
// one-line white and black references, their scanner format, the side's platen
// colour, and the software shading step.
//
//   makeShadingData (4 images)  gain table in white (4096 = 1.0 for the channel's
//                               target), black level in 8-bit scale in black, and
//                               the platen colour
//   formatShadingData9          both tables into the scanner's big-endian words:
//                               9-bit gain with 128 = 1.0, black level x 4
//   makeShadingData (1 image)   platen colour from an 8-bit reference, no tables
//   Shading                     corrects a band with a record's tables into 8-bit
//   fixPlatenImage              paints outside a rectangle in the platen colour
//
// References and tables are one line of 16-bit host-order samples (12-bit levels),
// one or three samples per pixel, pixel or line order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/IPBase.h"
#include "core/ImageInfo.h"
#include "core/Img.h"
#include "core/ResultCodes.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/PlatenPainter.h"

namespace Vum::Rastro::ZTQ417 {

// Targets of the gain tables: [0] gray, [1..3] red, green, blue; the last four
// repeat the first four.
constexpr int32_t ShadingTargetFeeder[8] = {3060, 3077, 3015, 3000, 3060, 3077, 3015, 3000};

// One gain: 65535 when v is 0 or 16 v <= target, else target x 4096 / v; 0 for a
// target of 0.
uint16_t shadingGain(uint32_t v, int32_t target);
// One gain word in the scanner's format, before the byte swap. Gains from 16384 up
// saturate at 511 (the field's largest value) rather than being masked.
uint16_t shadingGainWord(uint16_t gain);

// The plain per-line cores, also used for the tail of the SSE2 cores.
//   gray:   out[x] = min(255, (max(src[x] - black[x], 0) x gain[x]) >> shift)
//   colour: out[3x + c] = min(255, (max(src_c[x] - black[x], 0) x gain_c[x]) >> shift),
//           planes src_c = src + c x srcPlane, gain_c = gain + c x gainPlane
void ShadingGrayCore_NonSIMD(uint8_t* out, const uint8_t* src, const uint16_t* gain, const uint16_t* black,
                             int32_t n, int32_t shift);
void ShadingColorCore_OrderLine2Pixel_NonSIMD(uint8_t* out, const uint8_t* src, size_t srcPlane,
                                              const uint16_t* gain, size_t gainPlane, const uint16_t* black,
                                              int32_t n, int32_t shift);
// The SSE2 cores of 8-bit bands (shift 12), eight pixels at a time; equal to the
// plain cores. Without SSE2 support they are the plain cores.
void ShadingGrayCore_SIMD(uint8_t* out, const uint8_t* src, const uint16_t* gain, const uint16_t* black,
                          int32_t n);
void ShadingColorCore_OrderLine2Pixel_SIMD(uint8_t* out, const uint8_t* src, size_t srcPlane,
                                           const uint16_t* gain, size_t gainPlane, const uint16_t* black,
                                           int32_t n);

class CShading : public CIPBase, public IPlatenPainter {
public:
    // A reference line's average, and the platen colour.
    struct tagSHADING_AVARAGE {
        uint16_t gray;
        uint16_t red;
        uint16_t green;
        uint16_t blue;
        uint8_t isColor;
    };

    CShading();
    ~CShading() override;

    const char* getName() const override { return "Shading"; }
    int32_t IP(CImg& img) override { return Shading(img); }
    int32_t IPFirst(CImg& img) override { return Shading(img); }
    int32_t IPMiddle(CImg& img) override { return Shading(img); }
    int32_t IPLast(CImg& img) override { return Shading(img); }
    // Copies a tagSHADINGINFO of 116 bytes; 2 for none or another size.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    int32_t setInfoLast(CImg&, void*) override { return RTN_OK; }

    // Builds the tables in place in white and black and sets the platen colour from
    // them and whiteOrg (the white reference before the light-curve correction).
    // 2 for references that are not 16-bit one-line images of equal geometry with one
    // or three samples per pixel; blackOrg is not read.
    int32_t makeShadingData(CImg& white, CImg& black, CImg& whiteOrg, CImg& blackOrg);
    // The tables in place into the scanner's format; whiteOrg is not read. 2 for
    // tables that are not 16-bit or have no pixels.
    int32_t formatShadingData9(CImg& white, CImg& black, CImg& whiteOrg);
    // The platen colour as the average of a one-line reference (8-bit: capped at
    // 255; otherwise the 16-bit average), without tables.
    int32_t makeShadingData(CImg& white);

    // Corrects a band in place into an 8-bit pixel-order band.
    int32_t Shading(CImg& band);

    int32_t fixPlatenImage(CImg& img, Vum::tagRECT rect) override;
    int32_t fixPlatenImage(CImg& img) { return fixPlatenImage(img, Vum::tagRECT{0, 0, 0, 0}); }

    const tagSHADING_AVARAGE& platenColor() const { return m_PlatenColor; }
    const tagSHADINGINFO& shadingInfo() const { return m_ShadingInfo; }

    // Table build helpers, on `count` samples (pixels for the colour form).
    static void makeWhiteDataLine(uint16_t* line, int32_t count, int32_t target);
    static void makeWhiteDataLineColor(uint16_t* line, int32_t count, const int32_t target[3]);
    static int32_t makeShadingAvarage16(const CImg& img, tagSHADING_AVARAGE& avg);
    static int32_t makeShadingAvarage8(const CImg& img, tagSHADING_AVARAGE& avg);
    static int32_t calcPlatenColor(const tagSHADING_AVARAGE& avgWhite, const tagSHADING_AVARAGE& avgBlack,
                                   const tagSHADING_AVARAGE& avgWhiteOrg, tagSHADING_AVARAGE& out);
    // Every 16-bit sample times factor, capped at 65535.
    static int32_t mulImage(CImg& img, uint32_t factor);
    // Every 16-bit sample replaced by its upper byte; the image becomes 8-bit.
    static int32_t pack8OnUpperByteImage(CImg& img);

private:
    uint8_t* putPixel_Color(uint8_t* p) const;
    uint8_t* putPixel_Gray(uint8_t* p) const;
    int32_t ShadingGray(CImg& out, CImg& band);
    int32_t ShadingColor(CImg& out, CImg& band);

    tagSHADINGINFO m_ShadingInfo;
    tagSHADING_AVARAGE m_PlatenColor;
};

}  // namespace Vum::Rastro::ZTQ417
