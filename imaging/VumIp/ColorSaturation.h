// Background flattening: the dominant background colour of an 8-bit gray or colour
// page is found from per-channel histograms inside the page outline, and every pixel
// near that colour and not next to an edge is repainted with one uniform colour.
//   tagCOLOR_SATURATION_INFO     the settings record (declared 64 bytes), phases 0-4
//   ColorSaturation              the entry point
//   CColorSaturation             the work object kept between phases
//   COLOR_SATURATION_FUNC        mask, edge and outline helpers
// Masks are 1-bit, (width + 7) / 8 bytes a row, most significant bit first; a set bit
// keeps the pixel, a clear bit repaints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VumIp/ImageInfo.h"

class CColorSaturation;

constexpr uint32_t kColorSaturationInfoSize = 64;

// Phases (ulPhase).
constexpr uint32_t COLOR_SATURATION_CREATE = 0;
constexpr uint32_t COLOR_SATURATION_DETECT = 1;
constexpr uint32_t COLOR_SATURATION_PAINT = 2;
constexpr uint32_t COLOR_SATURATION_RELEASE = 3;
constexpr uint32_t COLOR_SATURATION_ONESHOT = 4;

// Answers.
constexpr uint32_t kColorSaturationInvalid = 13;
constexpr uint32_t kColorSaturationPaintMemory = 14;
constexpr uint32_t kColorSaturationNoMemory = 8;
constexpr uint32_t kColorSaturationNoLevel = 8193;  // no background level in the histogram

// Declared as sixteen 32-bit words; the handle (word 2) is a pointer, so sizeof is
// larger on x86-64 and ulSize carries the declared size.
struct tagCOLOR_SATURATION_INFO {
    uint32_t ulSize;
    uint32_t ulPhase;
    CColorSaturation* pHandle;  // managed by the library
    int32_t lLevel;             // -1: 40; stored only
    int32_t lEdgeLevel;         // edge threshold per sample; -1: 12
    Vum::tagPOINT ptTopLeft;
    Vum::tagPOINT ptTopRight;
    Vum::tagPOINT ptBottomLeft;
    Vum::tagPOINT ptBottomRight;  // (0, 0): no outline, whole rows
    uint32_t ulPaintMode;         // 0 detected colour, 1 black/white by brightness, 2 ulPaintColor
    uint32_t ulPaintColor;        // byte k: sample k
    uint32_t ulBackColor;         // out: the detected colour, or all bits set when none
};

static_assert(offsetof(tagCOLOR_SATURATION_INFO, pHandle) == 8);

uint32_t ColorSaturation(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info);

class CColorSaturation {
public:
    CColorSaturation() = default;
    CColorSaturation(const CColorSaturation&) = delete;
    CColorSaturation& operator=(const CColorSaturation&) = delete;
    virtual ~CColorSaturation() = default;

    uint32_t Init(tagCOLOR_SATURATION_INFO* info);
    void UnInit();
    uint32_t DetectBackGround(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info);
    uint32_t PaintBackGround(tagVUMIMAGEINFO* img, tagCOLOR_SATURATION_INFO* info);
    // The keep-mask of img by the detected ranges widened by 8; null when img has no
    // pixels or memory runs out. Freed with delete[].
    uint8_t* GetBackGround(tagVUMIMAGEINFO* img);
    static uint32_t DetectBrightnessHistgram(const uint32_t* hist, int32_t* peak, int32_t* low,
                                             int32_t* high);

    uint32_t m_dwBackColor = 0;
    uint32_t m_dwLow = 0;
    uint32_t m_dwHigh = 0;
    Vum::tagPOINT m_ptCorner[4] = {};
    std::vector<int32_t> m_Shape_Left;
    std::vector<int32_t> m_Shape_Right;
    bool m_bShape = false;
    int32_t m_lLevel = 40;
    int32_t m_lEdgeLevel = 8;
    bool m_bDetected = false;

private:
    // Builds both outline lists and the processed row range; false when the corners
    // do not make lists of one length (not a possibly rotated rectangle).
    bool BuildShape(const tagVUMIMAGEINFO& img, int32_t& first, int32_t& end);
    // The outline's span of processed row n, clamped to the width (an exhausted list
    // gives the whole row); false when left lies beyond right.
    bool RowSpan(size_t n, int32_t width, int32_t& left, int32_t& right) const;
};

namespace COLOR_SATURATION_FUNC {
uint32_t GetEdgeImage(uint8_t* mask, tagVUMIMAGEINFO* img, uint32_t threshold);
// A new mask (delete[]) holding only the edge bits, or null.
uint8_t* GetEdgeImage(tagVUMIMAGEINFO* img, uint32_t threshold);
bool EraseIsolatedPoint(uint8_t* mask, uint32_t rowBytes, uint32_t rows);
int32_t GetOnPoint(int32_t y, const Vum::tagPOINT* a, const Vum::tagPOINT* b);
bool GetShapeFrom2Poiunt(const Vum::tagPOINT* a, const Vum::tagPOINT* b, std::vector<int32_t>& out);
}  // namespace COLOR_SATURATION_FUNC
