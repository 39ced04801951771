// CDetectRes, the resolution detection step: measures, once on the whole page, the
// resolution its content needs (the algorithm library's DetectResolution) and hands
// it back through the settings record. Whole pages only: its controller collects the
// bands (mode 4).
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/ResolutionAnalysis.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CDetectRes : public CWholePageStep {
public:
    // The step's settings, declared as six 32-bit words (24 bytes) with the result
    // pointer in word 1. The four margins go unchanged into the library's record.
    struct tagDETECTRESINFO {
        uint32_t ulSize;       // 24
        int32_t* pResolution;  // written: the detected resolution; null: not reported
        int32_t lTopMargin;    // lines
        int32_t lBottomMargin;
        int32_t lLeftMargin;  // pixels
        int32_t lRightMargin;
    };
    static constexpr uint32_t kInfoSize = 24;

    explicit CDetectRes(DetectResolutionProc detect = libraryDetectResolution());
    ~CDetectRes() override = default;

    const char* getName() const override { return "DetectRes"; }
    // The detection: 0; 1 for a page whose x and y resolutions differ (nothing is run);
    // 2 when the library refuses or fails. Nothing is written on failure; the page's
    // pixels never change.
    int32_t IP(CImg& img) override;
    // info is a tagDETECTRESINFO*: 2 when null or not 24 bytes, else kept: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override;
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override;

    // The library's record for img: one call that measures and releases (phase 4),
    // the built-in tuning (-1) and the kept margins.
    tagDETECT_RESOLUTION_INFO makeRecord(const Vum::tagIMAGEINFO& img) const;

private:
    tagDETECTRESINFO m_info;
    DetectResolutionProc m_detect;
};

}  // namespace Vum::Rastro
