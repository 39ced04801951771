// The resolution detection step (see DetectRes.h).
#include "pipeline/DetectRes.h"

#include "core/ResultCodes.h"

namespace Vum::Rastro {

// Measures a complete page with one call to the detector function given at construction and
// reports the resolution it finds through a pointer. setInfo keeps a copy of the caller's record,
// makeRecord joins its margins to the page's size and resolutions, and IP makes the call. Before a
// successful setInfo the settings are all zero, so IP would still measure but report nothing.
CDetectRes::CDetectRes(DetectResolutionProc detect) : m_info{}, m_detect(detect) {}

int32_t CDetectRes::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    const auto& record = *static_cast<const tagDETECTRESINFO*>(info);
    if (record.ulSize != kInfoSize) {
        return RTN_PAR;
    }
    // The copy holds the caller's pResolution pointer, not its target, so the target must outlive
    // the IP call that writes it.
    m_info = record;
    return RTN_OK;
}

int32_t CDetectRes::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CDetectRes::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CDetectRes::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

tagDETECT_RESOLUTION_INFO CDetectRes::makeRecord(const Vum::tagIMAGEINFO& img) const {
    tagDETECT_RESOLUTION_INFO record{};
    record.ulSize = kDetectResolutionInfoSize;
    record.lPhase = kDetectResolutionAllInOne;
    record.hDetect = nullptr;
    record.lWidth = img.lWidth;
    record.lHeight = img.lHeight;
    record.lXResolution = img.lXResolution;
    record.lYResolution = img.lYResolution;
    record.lEdgeThreshold = -1;
    record.lRatio = -1;
    record.lCellSize = -1;
    record.lLeftMargin = m_info.lLeftMargin;
    record.lRightMargin = m_info.lRightMargin;
    record.lTopMargin = m_info.lTopMargin;
    record.lBottomMargin = m_info.lBottomMargin;
    return record;
}

int32_t CDetectRes::IP(CImg& img) {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lXResolution != page.lYResolution) {
        return RTN_NOTSUPPORTED;
    }
    // Built afresh for each page; the detector's answer stays in this local until success is
    // known.
    tagDETECT_RESOLUTION_INFO record = makeRecord(page);
    if (m_detect(&page, &record) != 0) {
        return RTN_PAR;
    }
    if (m_info.pResolution != nullptr) {
        *m_info.pResolution = record.lResolution;
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro
