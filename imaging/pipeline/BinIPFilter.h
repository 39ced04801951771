// CBinIPFilter, the black-and-white clean-up step: on a 1-bit page it fills small
// white holes and erases isolated black dots (EraseDot, VumIp/EraseDot.h) and smooths
// ragged edges (BinFilter, VumIp/BinFilter.h), as the settings' type bits ask. Whole
// pages only: its controller collects the bands (mode 4).
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "pipeline/FilterRecords.h"
#include "pipeline/WholePageStep.h"

namespace Vum::Rastro {

class CBinIPFilter : public CWholePageStep {
public:
    // Bits of tagBINIPFILTERINFO::type.
    static constexpr uint32_t kEraseDots = 0x1;  // both dot passes: holes, then dots
    static constexpr uint32_t kSmooth = 0x2;     // the library's filter 3
    static constexpr uint32_t kSmoothingFilter = 3;

    CBinIPFilter();
    ~CBinIPFilter() override = default;

    const char* getName() const override { return "BinIPFilter"; }
    // The passes in place: 0; 2 for a page that is not 1-bit or a failed pass (the
    // page may then be partly filtered).
    int32_t IP(CImg& img) override;
    // info is a tagBINIPFILTERINFO*: 2 when null or not 8 bytes; otherwise kept: 0.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    int32_t setInfoLast(CImg&, void*) override { return 0; }

private:
    tagBINIPFILTERINFO m_info;
};

}  // namespace Vum::Rastro
