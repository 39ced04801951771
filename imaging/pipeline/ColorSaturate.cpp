// The background colour-saturation step (see ColorSaturate.h).
#include "pipeline/ColorSaturate.h"

#include "VumIp/ColorSaturation.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::ZTQ417 {

int32_t CColorSaturate::ColorSaturate(CImg& img, uint32_t phase) const {
    if (img.isNull()) {
        return RTN_OK;
    }
    const Vum::tagIMAGEINFO* page = img;
    if (page->lBps != 8) {
        return RTN_PAR;
    }
    tagVUMIMAGEINFO header = *page;
    tagCOLOR_SATURATION_INFO info{};
    info.ulSize = kColorSaturationInfoSize;
    info.ulPhase = phase;
    info.pHandle = nullptr;
    info.lLevel = -1;
    info.lEdgeLevel = 18;
    info.ptTopLeft = {0, 0};
    info.ptTopRight = {page->lWidth, 0};
    info.ptBottomLeft = {0, page->lHeight};
    info.ptBottomRight = {page->lWidth, page->lHeight};
    info.ulPaintMode = 0;
    const uint32_t rc = ColorSaturation(&header, &info);
    // The record lives only for this call: a work object made by a create phase
    // would be lost, so it is released here.
    if (info.pHandle != nullptr) {
        info.ulPhase = COLOR_SATURATION_RELEASE;
        ColorSaturation(&header, &info);
    }
    switch (rc) {
        case 0:
            return RTN_OK;
        case kColorSaturationNoMemory:
            return RTN_RES;
        default:
            return RTN_PAR;
    }
}

}  // namespace Vum::Rastro::ZTQ417
