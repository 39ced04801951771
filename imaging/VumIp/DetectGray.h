// Gray-image test: does a page that is not colour need its gray levels (photographs,
// shaded areas), or may it become two levels (ink on paper)?
//   tagDETECT_GRAY_INFO, IsGrayImage   the entry point and its record
//   CDetectGray                        the work object, one per call
//   DetectGray_FunctionSpace           the 1-bit opening, histogram smoothing and folding
// The page's luminance histogram is searched for an ink peak and a paper peak at up to
// seven sensitivity levels; pixels outside both peaks are flagged, the flag image is
// opened with a 5 x 5 square and the flags that remain are counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/ImageInfo.h"
#include "VumIp/Luminance.h"

constexpr uint32_t kDetectGrayInfoMinSize = 43;
constexpr uint32_t kDetectGrayInfoBandSize = 56;    // from here the band is read
constexpr uint32_t kDetectGrayInfoMarginSize = 64;  // from here the side margins are read

// Gray count of a page judged white.
constexpr uint32_t kGrayCountWhite = 0xFFFFFFFFu;

struct tagDETECT_GRAY_INFO {
    uint32_t ulSize;             // 0: at least 43
    uint32_t ulGray;             // 4, out: 1 gray, 0 not gray
    uint32_t ulGrayCount;        // 8, out: flagged pixels (see IsGrayImage)
    uint8_t bReserved1[20];      // 12-31: not read
    uint8_t bBinarizeThreshold;  // 32: Tb, also the first value of both gray limits
    uint8_t bReserved2[3];       // 33
    int32_t lIntensity;          // 36: 1-7, anything else 2
    uint8_t bWhiteThreshold;     // 40: Tw
    uint8_t bGrayThresholdA;     // 41
    uint8_t bGrayThresholdB;     // 42
    uint8_t bReserved3[5];       // 43-47: not read
    int32_t lBandLength;         // 48: lines (size >= 56)
    int32_t lBandStart;          // 52: first line (size >= 56)
    int32_t lLeftMargin;         // 56: pixels (size >= 64)
    int32_t lRightMargin;        // 60: pixels (size >= 64)
};
static_assert(offsetof(tagDETECT_GRAY_INFO, bBinarizeThreshold) == 32);
static_assert(offsetof(tagDETECT_GRAY_INFO, lIntensity) == 36);
static_assert(offsetof(tagDETECT_GRAY_INFO, bGrayThresholdB) == 42);
static_assert(offsetof(tagDETECT_GRAY_INFO, lBandLength) == 48);
static_assert(sizeof(tagDETECT_GRAY_INFO) == kDetectGrayInfoMarginSize);

// Classifies img (8-bit gray or 24-bit pixel order; a two-level page is never gray).
// Returns 0 with ulGray and ulGrayCount set: the count is kGrayCountWhite for a page
// judged white and width x height when no level finds ink and paper peaks.
// 0x80000003: missing image or record, no pixels, a record below 43 bytes, a format
// other than the two above, a resolution of 0 or below or above kMaxImageResolution.
// 0x80000002: memory. On failure the result fields are not written; a two-level page
// sets ulGray to 0 and leaves ulGrayCount alone.
uint32_t IsGrayImage(tagVUMIMAGEINFO* img, tagDETECT_GRAY_INFO* info);

// A histogram range: luminances in [ink low, ink high] or [paper low, paper high] are
// not gray.
struct tagGRAY_RANGE {
    uint8_t inkLow, inkHigh, paperLow, paperHigh;
};

class CDetectGray {
public:
    CDetectGray() = default;
    virtual ~CDetectGray() = default;

    virtual uint32_t Process(const tagVUMIMAGEINFO* img) { return MainProcess(img); }
    // Tb, and both gray limits with it.
    virtual void SetBinarizeThreshold(uint8_t v) { m_bBinarize = m_bGrayLow = m_bGrayHigh = v; }
    virtual void SetWhiteThreshold(uint8_t v) { m_bWhite = v; }
    virtual uint32_t IsGrayImage() const { return m_ulGray; }
    virtual uint32_t GetGrayBlockCount() const { return m_ulCount; }
    // The lower limit when v is at or below Tb, else the upper one.
    virtual void SetGrayThreshold(uint8_t v);
    // Block-count threshold, noise divisor and level from the level table; any level
    // but 1-7 is level 2 with the divisor 65536.
    virtual void SetBlockThreshold(int32_t level);
    // Lines [top, bottom) to examine; values below 1 are 0.
    virtual void SetImageBorder(int32_t top, int32_t bottom);
    virtual void SetSideMargin(int32_t left, int32_t right);
    virtual uint32_t MainProcess(const tagVUMIMAGEINFO* img);
    virtual int IsWhiteImage(const uint32_t* hist) const;
    // 0 when a resolution is 0 or below (nothing changed), else 1.
    virtual int InitFromImage(const tagVUMIMAGEINFO* img);
    virtual int GetHistgram(const tagVUMIMAGEINFO* img, uint32_t* hist) const;
    // Folds hist above Tw into hist[Tw]. Always 1.
    virtual int DetectHistgram(uint32_t* hist, tagGRAY_RANGE* range) const;
    // A 1-bit image of the gray pixels (outside both ranges), opened; its pixels are
    // allocated with new[] and belong to the caller. 0 or 0x80000002.
    virtual uint32_t GetGrayFlagImage(const tagVUMIMAGEINFO* img, tagVUMIMAGEINFO* flags,
                                      const tagGRAY_RANGE& range) const;
    // Set bits of the flag image within its width over lines [top, bottom).
    virtual uint32_t GetGrayFieldCount(const tagVUMIMAGEINFO* flags) const;

    uint8_t BinarizeThreshold() const { return m_bBinarize; }
    uint8_t WhiteThreshold() const { return m_bWhite; }
    uint8_t GrayLow() const { return m_bGrayLow; }
    uint8_t GrayHigh() const { return m_bGrayHigh; }
    uint32_t BlockThreshold() const { return m_ulBlockThreshold; }
    uint32_t NoiseDivisor() const { return m_ulNoiseDivisor; }
    int32_t Level() const { return m_nIntensity; }
    int32_t Top() const { return m_lTop; }
    int32_t Bottom() const { return m_lBottom; }
    int32_t Left() const { return m_lLeft; }
    int32_t Right() const { return m_lRight; }

private:
    tagGRAY_RANGE NoStructure() const { return {m_bBinarize, m_bBinarize, m_bBinarize, m_bBinarize}; }
    uint8_t Luminance(const uint8_t* p, int32_t spp) const {
        return spp == 1 ? p[0] : GrayLuminance(p[0], p[1], p[2]);
    }

    uint8_t m_bBinarize = 160;
    uint8_t m_bWhite = 240;
    uint8_t m_bGrayLow = 160;
    uint8_t m_bGrayHigh = 160;
    uint32_t m_ulGray = 0;
    uint32_t m_ulCount = 0;
    uint32_t m_ulBlockThreshold = 0;
    uint32_t m_ulNoiseDivisor = 65536;
    int32_t m_lTop = 0, m_lBottom = 0;
    int32_t m_lLeft = 0, m_lRight = 0;
    int32_t m_nIntensity = 0;
};

namespace DetectGray_FunctionSpace {

// Erosion (Compress) and dilation (Extend) of a 1-bit buffer of `lines` lines of
// `lineBytes` bytes by a rectangle reaching `reachX` bits and `reachY` lines each way.
// Across a line's end the last byte sees the line's first byte; lines above the first
// continue from the last and below the last from the first. 0, 0x80000003 for a reach
// of 8 bits or more, 0x80000002 for memory.
uint32_t CompressWnd(uint8_t* buf, int32_t lineBytes, int32_t lines, int32_t reachX, int32_t reachY);
uint32_t ExtendWnd(uint8_t* buf, int32_t lineBytes, int32_t lines, int32_t reachX, int32_t reachY);

// Smooths n counts with an integer Gaussian kernel of 8 taps (scale 2048) of the
// given variance; nothing for a variance of 0 or below.
void GaussianFilter(uint32_t* counts, int32_t n, double variance);
// The kernel GaussianFilter uses.
void GaussianKernel(double variance, uint64_t kernel[8]);

// Adds every bin above `level` into bin `level` and clears it: 1, or 0 when counts is
// null or the level is not below n.
int HistgramToWhite(uint32_t* counts, int32_t n, int32_t level);

}  // namespace DetectGray_FunctionSpace
