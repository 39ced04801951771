// The blank-page test:
//   BlankSkipThresh   edge-count thresholds by blank-skip sensitivity (the slice),
//                     pixel depth and resolution, piecewise linear in the slice
//   CIsBlankPage      the whole-page step: counts the page's edges inside a 5 mm
//                     border (CountEdge, VumIp/BlankPage.h) and calls the page blank
//                     when the threshold reaches the count
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class BlankSkipThresh {
public:
    // 8 bits a pixel: GetThreshGray, 24: GetThreshColor, 1: GetThreshBin; any other
    // depth 0.
    static int32_t GetThresh(int32_t slice, int32_t bitsPerPixel, int32_t resolution);
    static int32_t GetThreshBin(int32_t slice, int32_t resolution);
    static int32_t GetThreshGray(int32_t slice, int32_t resolution);
    static int32_t GetThreshColor(int32_t slice, int32_t resolution);
    // The line through (x0, y0) and (x1, y1) at x, truncated toward zero (and held
    // within 32 bits).
    static int32_t GetThreshFrom2Point(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x);
};

class CIsBlankPage : public CWholePageStep {
public:
    // The step's settings, declared as six 32-bit words (24 bytes) with the result
    // pointer in word 4.
    struct tagISBLANKPAGEINFO {
        uint32_t ulSize;  // 24
        uint32_t ulReserved1;
        int32_t lBlankSkipSlice;  // 0: never blank
        uint32_t ulReserved2;
        uint8_t* pbBlankPage;  // written: 1 blank, 0 not blank (also on failure)
        uint8_t bLevel1;       // the edge counter's two binarisation levels
        uint8_t bLevel2;
        uint8_t bReserved[2];
    };
    static constexpr uint32_t kInfoSize = 24;
    static constexpr uint32_t kCountEdgeMethod = 10;

    CIsBlankPage();
    ~CIsBlankPage() override = default;

    const char* getName() const override { return "IsBlankPage"; }
    // The test: 0; 2 for an empty page or a failure of the edge counter, 3 when it
    // runs out of memory or an exception is raised (the result byte then stays 0).
    int32_t IP(CImg& img) override;
    // info is a tagISBLANKPAGEINFO*: 2 when null or not 24 bytes; otherwise kept and
    // its result byte cleared: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The counting area of a page: inside a 5 mm border, or the whole page when the
    // border leaves nothing.
    static Vum::tagRECT countingArea(const Vum::tagIMAGEINFO& page);

private:
    void writeResult(uint8_t blank) const;

    tagISBLANKPAGEINFO m_info;
};

}  // namespace Vum::Rastro
