// Text-slant measurement and the small image conversions it rests on:
//   DetectTextSlant          angle of the text lines of a page, by sheared projections
//                            of a 1-bit copy through the slope table dx_table
//   GetAccuracy, GetMaxAccuracy, CountBlackPixels   the projection score and search
//   ToGrayRect, CGFunc       any image to 8-bit gray (tables 0.29 / 0.587 / 0.114)
//   HalveResolution, HalveLine   a 1-bit image at half size (first pixel of each pair)
// 1-bit images are packed most significant bit first, a set bit is black.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "VumIp/Binalize.h"
#include "VumIp/DetectTextSlantInfo.h"
#include "VumIp/ImageInfo.h"

// The conversion record of ToGrayRect.
struct tagTOGRAYFUNCINFO {
    uint32_t ulSize;  // at least 8
    int32_t lLine;    // lines converted so far; each conversion adds the source height
};
static_assert(sizeof(tagTOGRAYFUNCINFO) == 8);

constexpr uint32_t kToGrayFuncInfoSize = 8;

// The best score of a slope search so far.
struct ACCURACYINFO {
    double dAccuracy;  // 0.0 before the first score
    int32_t lDx;       // pixels per one-line step, signed by direction; kNoShear: none
};

constexpr int32_t kNoShear = 0x7FFFFFFF;

// Slopes tried, in pixels per line step: atan(1/d) from about 0.10 to 3.01 degrees.
inline constexpr std::array<int32_t, 29> dx_table = {565, 281, 192, 144, 114, 96, 82, 72, 64, 57,
                                                     52,  48,  44,  41,  38,  36, 34, 32, 30, 29,
                                                     27,  26,  25,  24,  23,  22, 21, 20, 19};

namespace Vum::Rastro::detail {
constexpr std::array<uint32_t, 256> makePixelCountTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        t[v] = ((v >> 7) & 1) + ((v >> 6) & 1) + ((v >> 5) & 1) + ((v >> 4) & 1) + ((v >> 3) & 1) +
               ((v >> 2) & 1) + ((v >> 1) & 1) + (v & 1);
    }
    return t;
}
}  // namespace Vum::Rastro::detail

namespace Vum::Rastro::detail {
// A one-sample record over a new zero-filled buffer of sync x height bytes held by
// owner; its lpImage is null when memory runs out.
tagVUMIMAGEINFO makeOwnedImage(std::unique_ptr<uint8_t[]>& owner, int32_t width, int32_t height, int32_t sync,
                               int32_t bps, int32_t xres, int32_t yres);
}  // namespace Vum::Rastro::detail

// pixelcounttable[b]: the number of set bits of b.
inline constexpr std::array<uint32_t, 256> pixelcounttable = Vum::Rastro::detail::makePixelCountTable();

// Measures the slant of the text lines of img into info->dAngle (radians; positive
// when the lines run down to the right, 0 when no slope stands out).
//   - A 1-bit image is measured as it is; any other image is binarised first with
//     info->pBinFuncInfo (three-sample images through 8-bit gray), whose functor is
//     released afterwards.
//   - With lResolution set and an x resolution of at least twice it, the 1-bit image
//     is halved once before the search.
// Returns 0; 87 for a null or short (< 24 bytes) record, a missing pBinFuncInfo for an
// image that is not 1-bit, an image record that does not describe its pixels, a
// resolution above kMaxImageResolution, or a binarisation that failed; 8 when memory
// runs out for the 1-bit image. On failure dAngle is 0. img is not changed.
int32_t DetectTextSlant(tagVUMIMAGEINFO* img, tagDETECTTEXTSLANTINFO* info);

// Score of slope d (pixels per line step; kNoShear for none) in direction +1 (lines
// going down to the right) or -1 (up): the mean of the line-to-line changes of the
// sheared black counts that are at least their overall mean. 0.0 when the image is
// not higher than width / d lines. img must be a valid 1-bit image.
double GetAccuracy(int direction, const tagVUMIMAGEINFO& img, int32_t d);

// Black pixels of the whole bytes of the sheared line from row `row` of a 1-bit
// image: the row moves by `direction` at the first byte boundary at or after every
// multiple of d pixels. The caller keeps the rows inside the image.
uint32_t CountBlackPixels(int direction, const tagVUMIMAGEINFO& img, int32_t row, int32_t d);

// Searches no shear and every slope of dx_table in both directions; a score strictly
// higher than best->dAccuracy replaces the best. Returns 1 when the unsheared score is
// 0.0 (nothing to measure; the slopes are not tried), else 0.
int GetMaxAccuracy(const tagVUMIMAGEINFO& img, ACCURACYINFO* best);

// Converts the whole source (1, 8 or 24 bits per pixel, colour in pixel or line order)
// into the 8-bit one-sample destination and adds the source height to info->lLine.
// Clears the last-error slot; records shorter than 8 bytes are ignored. A pair of
// images the destination cannot hold is not converted (87 in the last-error slot).
// Always returns 0.
int32_t ToGrayRect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info);

// Both 1-bit: every destination line y is source line 2y at half width (pixel x of
// the destination is source pixel 2x), for the destination's own width and height.
// Returns 0; -1 for another depth or a source too small for the destination.
int32_t HalveResolution(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src);

// One halved line of dstWidth pixels; reads source pixels 0 .. 2 x dstWidth - 2.
// Unused bits of a last partial destination byte are cleared.
void HalveLine(uint8_t* dst, const uint8_t* src, int32_t dstWidth);

// The gray-conversion functor (one process-wide instance behind ToGrayRect).
class CGFunc : public CVumIP {
public:
    using CVumIP::Start;

    CGFunc() = default;
    CGFunc(const CGFunc&) = delete;
    CGFunc& operator=(const CGFunc&) = delete;

    int Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info);
    // One line at the current positions, which then advance.
    void Line() override;
    // As many lines as the source has; their number is added to the info's lLine.
    void Rect() override;
    void Rect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info);

private:
    uint8_t* m_pDst = nullptr;
    const uint8_t* m_pSrc = nullptr;
    int64_t m_lDstStep = 0;
    int64_t m_lSrcStep = 0;
    int64_t m_lPlane = 0;  // line order: bytes from one plane line to the next
    int32_t m_lWidth = 0;
    int32_t m_lHeight = 0;
    int32_t m_lBitCount = 0;
    bool m_bLineOrder = false;
    tagTOGRAYFUNCINFO* m_pInfo = nullptr;
};
