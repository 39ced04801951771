// CRmvShadow, the shadow removal step: a sheet passing the feeder throws a shadow
// along its edge onto the page; this step tells the algorithm library
// (RemoveShadow, VumIp/RemoveShadow.h) on which row the document's edge lies, and
// the library finds the shadow near it and paints it out. Whole pages only: its
// controller collects the bands (mode 4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/RemoveShadow.h"
#include "core/Img.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro::ZTQ417 {

using RemoveShadowProc = uint32_t (*)(tagVUMIMAGEINFO* img, tagREMOVE_SHADOW_INFO* info);

// The library's RemoveShadow.
RemoveShadowProc libraryRemoveShadow();

// The step's settings, built by the chain's driver from the caller's shadow record;
// rows of the page as the step gets it.
struct tagRMVSHADOWINFO {
    uint32_t ulSize;    // kRmvShadowInfoSize
    int32_t lLength;    // the document's length; 1 or more
    int32_t lMargin;    // rows from the page's start to the document's edge
    uint8_t bReversed;  // the page was fed turned by 180 degrees
};
constexpr uint32_t kRmvShadowInfoSize = 16;
static_assert(sizeof(tagRMVSHADOWINFO) == kRmvShadowInfoSize);

class CRmvShadow : public CWholePageStep {
public:
    explicit CRmvShadow(RemoveShadowProc removeShadow = libraryRemoveShadow())
        : m_removeShadow(removeShadow) {}

    const char* getName() const override { return "RmvShadow"; }
    int32_t IP(CImg& img) override { return RmvShadow(img); }
    // 2 for a null record, a size other than 16 or a length below 1; else the record is
    // kept, 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The library paints the shadow at the edge row in place: margin + length (the far
    // edge) for a page fed the usual way, the margin alone for a turned one. Always 0:
    // the page keeps whatever the library left; an answer other than 0 is logged.
    int32_t RmvShadow(CImg& img);

    const tagRMVSHADOWINFO& Info() const { return m_info; }

private:
    tagRMVSHADOWINFO m_info{};
    RemoveShadowProc m_removeShadow;
};

}  // namespace Vum::Rastro::ZTQ417
