// CCorrectUnusualScanningDirection: a page fed through the scanner the other way
// round is turned back, and the geometry the corner step found and the shadow
// margins are turned with it, so that crop, deskew and shadow removal work on the
// turned page. Whole pages only: its controller collects the bands (mode 4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro::ZTQ417 {

class CCorrectUnusualScanningDirection : public CWholePageStep {
public:
    // Direction codes.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kTurned180 = 2;
    static constexpr int32_t kNoneToo = 4;
    static constexpr int32_t kBackTurned180 = 6;  // not supported
    static constexpr int32_t kMirrored = 8;

    // The step's settings, seven words, built by the chain's driver; no size word.
    struct tagCORRECTUNUSUALSCANNINGDIRECTIONINFO {
        int32_t lDirection;
        int32_t lLength;  // the page length in lines
        int32_t lTopMargin;
        int32_t lBottomMargin;
        tagDETECT4POINTSINFO* pDetect4PointsInfo;  // turned with the page, or null
        tagREMOVESHADOWINFO* pRemoveShadowInfo;    // its margins swap, or null
        uint8_t bAutoSize;                         // not read by the step
    };

    const char* getName() const override { return "CorrectUnusualScanningDirection"; }
    int32_t IP(CImg& img) override { return CorrectUnusualScanningDirection(img); }
    // 2 for a null record; else the record is kept, 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // Codes 0 and 4 leave everything. Codes 2 and 6 first end the page after its real
    // length (length + both margins, when that is shorter); 2 then turns it by 180
    // degrees and turns the corner record with it and swaps the shadow margins; 6
    // answers 1. Code 8 mirrors left to right. Any other code answers 1 and changes
    // nothing. On failure the records are left as they were.
    int32_t CorrectUnusualScanningDirection(CImg& img);
    // The half turn: the quarter-turn step with 180 degrees; its result.
    static int32_t CorrectUnusualScanningF180(CImg& img);
    // The half turn of a back side: not supported, 1.
    static int32_t CorrectUnusualScanningB180(CImg& img);
    // Mirrors an 8-bit gray or 8-bit pixel-order colour page left to right, and the
    // corner record with it; 1 for any other page.
    int32_t CorrectUnusualScanningMirror(CImg& img);

    const tagCORRECTUNUSUALSCANNINGDIRECTIONINFO& Info() const { return m_info; }

private:
    void limitHeight(CImg& img) const;

    tagCORRECTUNUSUALSCANNINGDIRECTIONINFO m_info{};
};

static_assert(offsetof(CCorrectUnusualScanningDirection::tagCORRECTUNUSUALSCANNINGDIRECTIONINFO,
                       pDetect4PointsInfo) == 16);

}  // namespace Vum::Rastro::ZTQ417
