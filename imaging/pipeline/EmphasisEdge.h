// CEmphasisEdge, the edge emphasis step: sharpens or softens a page with one of the
// algorithm library's edge kernels (VumIp/EdgeFunc.h). A kernel reads the lines
// around each line, so the first band comes out shorter than it went in, middle
// bands line for line, and the last band call (controller mode 3) delivers the
// lines the library held back.
#pragma once

#include <cstdint>

#include "VumIp/EdgeFunc.h"
#include "core/IPBase.h"
#include "core/ImageInfo.h"
#include "core/Img.h"

namespace Vum::Rastro {

class CEmphasisEdge : public CIPBase {
public:
    // The step's settings (44 bytes), built by the chain.
    struct tagEMPHASISEDGESTEPINFO {
        uint32_t ulReserved[2];
        uint32_t ulSize;  // 44
        int32_t lEdgeCode;
        uint8_t bUseParameter;  // the six parameters below choose the kernel's levels
        uint8_t bReserved[3];
        int32_t lParameter[6];  // high level, multiplier, divisor; low level, multiplier, divisor
    };
    static constexpr uint32_t kInfoSize = 44;
    static_assert(sizeof(tagEMPHASISEDGESTEPINFO) == kInfoSize);
    // Codes of the library's per-channel kernels for pixel-order colour.
    static constexpr int32_t kInterleavedCodeOffset = 512;

    CEmphasisEdge();
    ~CEmphasisEdge() override;
    CEmphasisEdge(const CEmphasisEdge&) = delete;
    CEmphasisEdge& operator=(const CEmphasisEdge&) = delete;

    const char* getName() const override { return "EmphasisEdge"; }
    // The whole page in place: 0, or 2 when the library fails.
    int32_t IP(CImg& img) override;
    // The first band (and a middle band before any line was produced): 0; 2 for a
    // library failure or an image that cannot be made, 3 for one without pixels.
    int32_t IPFirst(CImg& img) override;
    int32_t IPMiddle(CImg& img) override;
    // The last band with the held lines before it (a page of one band: IP); the
    // kernel is released.
    int32_t IPLast(CImg& img) override;
    // info is a tagEMPHASISEDGESTEPINFO*: 2 when null, not 44 bytes or with edge code
    // 0; otherwise kept and a fresh kernel made for img's kind: 0 (3 on an exception).
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The library record (kernel handle and running line count included).
    const tagEDGEINFO& edgeInfo() const { return m_edge; }

private:
    int32_t createEmphasisEdgeHandle(const Vum::tagIMAGEINFO& img);
    int32_t start(CImg& img);
    int32_t finish(CImg& img);
    void releaseHandle();

    tagEMPHASISEDGESTEPINFO m_info;
    tagEDGEINFO m_edge;
    Vum::tagIMAGEINFO m_saved;  // the first band's description; lHeight the lines held
};

}  // namespace Vum::Rastro
