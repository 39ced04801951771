// CGrayToBinary, the binarisation step: an 8-bit band becomes a 1-bit band by one of
// the algorithm library's binarisation methods (BinalizeRectEx, VumIp/Binalize.h),
// its slice level taken from the user's brightness through this model's tables
// (BinarizeTableBuilder.h). The method's state runs from a page's first band to its
// last; the adaptive-region method (8) is driven on whole pages.
#pragma once

#include <cstdint>

#include "VumIp/Binalize.h"
#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro {

class CGrayToBinary : public CIPBase {
public:
    // Method numbers the chains send.
    static constexpr uint32_t kMethodSlice = 0;
    static constexpr uint32_t kMethodErrorDiffusion = 1;
    static constexpr uint32_t kMethodAdaptiveRegion = 8;
    static constexpr uint32_t kMethodDoubleCubic = 13;  // twice the width, height and resolutions

    CGrayToBinary();
    ~CGrayToBinary() override;
    CGrayToBinary(const CGrayToBinary&) = delete;
    CGrayToBinary& operator=(const CGrayToBinary&) = delete;

    const char* getName() const override { return "GrayToBinary"; }
    // A page of its own: fresh method state, released afterwards.
    int32_t IP(CImg& img) override;
    int32_t IPFirst(CImg& img) override;  // fresh method state, kept for the next bands
    int32_t IPMiddle(CImg& img) override;
    int32_t IPLast(CImg& img) override;  // the method state is released afterwards
    // info is a tagGRAYTOBINARYINFO*: 2 when null, not 16 bytes or img not 8 bits a
    // sample; otherwise kept: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

    // The slice level for a method and brightness (only the low byte counts).
    static int32_t sliceLevel(uint32_t method, uint32_t brightness);

    // The library record kept between bands (the method's handle included).
    const tagBINFUNCINFO& binFuncInfo() const { return m_bin; }

private:
    // Replaces img by its 1-bit form: 0; 2 when the image cannot be described or the
    // library fails, 3 when it cannot get pixels or an exception is raised. A band
    // without pixels stays as it is.
    int32_t GrayToBinary(CImg& img);
    void releaseHandle();

    tagGRAYTOBINARYINFO m_info;
    tagBINFUNCINFO m_bin;
};

}  // namespace Vum::Rastro
