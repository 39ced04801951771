// CWholePageStep, the base of the filter steps that work on whole pages only: their
// controller collects the bands (mode 4) and runs setInfo and IP on the spliced
// page; a band handed to such a step directly is refused.
#pragma once

#include <cstdint>

#include "core/IPBase.h"
#include "core/Img.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro {

class CWholePageStep : public CIPBase {
public:
    // Bands are refused (RTN_NOTSUPPORTED).
    int32_t IPFirst(CImg&) override { return RTN_NOTSUPPORTED; }
    int32_t IPMiddle(CImg&) override { return RTN_NOTSUPPORTED; }
    int32_t IPLast(CImg&) override { return RTN_NOTSUPPORTED; }
    // A first band takes the page's settings; later bands take none.
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return RTN_OK; }
    int32_t setInfoLast(CImg&, void*) override { return RTN_OK; }
};

}  // namespace Vum::Rastro
