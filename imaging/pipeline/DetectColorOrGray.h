// CDetectColorOrGray, the automatic colour mode: decides once on the whole page
// whether it is delivered in colour, gray or black-and-white (the algorithm library's
// DetectColorMode, VumIp/DetectColor.h) and writes the decision into the caller's
// result word. Whole pages only: its controller collects the bands (mode 4).
#pragma once

#include <cstdint>

#include "VumIp/DetectColor.h"
#include "VumIp/DetectGray.h"
#include "core/Img.h"
#include "pipeline/ColorOrGrayThresholdBuilder.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CDetectColorOrGray : public CWholePageStep {
public:
    // The step's settings, declared as eight 32-bit words (32 bytes) with pointers in
    // words 1, 2 and 4.
    struct tagDETECTCOLORORGRAYSTEPINFO {
        uint32_t ulSize;                        // 32
        tagDETECTCOLORORGRAYINFO* pInfo;        // the side's settings, not null
        ColorOrGrayThresholdBuilder* pBuilder;  // null: no colour threshold table
        uint8_t bFirstLevel;                    // gray test tuning
        uint8_t bCurveEnd;
        uint8_t bLowerLevel;
        uint8_t bUpperLevel;
        uint32_t* pResult;  // written: kResultColor, kResultGray or kResultBinary
        uint32_t ulReserved[2];
        uint32_t ulIntensity;  // gray test tuning word
    };
    static constexpr uint32_t kInfoSize = 32;

    // The result word.
    static constexpr uint32_t kResultColor = 0;
    static constexpr uint32_t kResultGray = 1;
    static constexpr uint32_t kResultBinary = 2;

    CDetectColorOrGray();
    ~CDetectColorOrGray() override = default;

    const char* getName() const override { return "DetectColorOrGray"; }
    // The decision: 0; 2 for refused arguments or records, 3 when memory runs out or
    // an exception is raised, 4 for any other failure of the library. The result
    // word is written in every case (0 when the library decided nothing).
    int32_t IP(CImg& img) override;
    // info is a tagDETECTCOLORORGRAYSTEPINFO*: 2 when null, not 32 bytes or without
    // the side's settings; otherwise kept: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The library's records for a page from the kept settings.
    tagDETECT_COLOR_INFO makeColorRecord(const Vum::tagIMAGEINFO& page) const;
    tagDETECT_GRAY_INFO makeGrayRecord(const Vum::tagIMAGEINFO& page) const;
    // The candidate modes of a Mode setting.
    static uint32_t candidates(uint32_t mode);
    // The step's result for an answer of DetectColorMode.
    static int32_t resultOf(uint32_t answer);

private:
    tagDETECTCOLORORGRAYSTEPINFO m_info;
};

}  // namespace Vum::Rastro
