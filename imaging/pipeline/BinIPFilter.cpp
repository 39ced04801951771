// The black-and-white clean-up step (see BinIPFilter.h).
#include "pipeline/BinIPFilter.h"

#include "VumIp/BinFilter.h"
#include "VumIp/EraseDot.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro {

CBinIPFilter::CBinIPFilter() : m_info{kBinIPFilterInfoSize, 0} {}

int32_t CBinIPFilter::setInfo(CImg&, void* info) {
    const auto* settings = static_cast<const tagBINIPFILTERINFO*>(info);
    if (settings == nullptr || settings->ulSize != kBinIPFilterInfoSize) {
        return RTN_PAR;
    }
    m_info = *settings;
    return RTN_OK;
}

int32_t CBinIPFilter::IP(CImg& img) {
    Vum::tagIMAGEINFO* page = img;
    if (page->lBps != 1) {
        return RTN_PAR;
    }
    tagVUMIMAGEINFO src = *page;
    tagVUMIMAGEINFO dst = *page;
    if ((m_info.type & kEraseDots) != 0) {
        // Kind 0 fills white holes (clear bits are ink), kind 1 erases black dots.
        for (int32_t kind : {0, 1}) {
            tagERASEDOTINFO erase{kEraseDotInfoSize, kind, nullptr};
            // The library answers 1 for success and -1 for failure.
            const int rc = EraseDot(&dst, &src, &erase);
            dst = *page;
            if (rc != 1) {
                return RTN_PAR;
            }
        }
    }
    if ((m_info.type & kSmooth) != 0) {
        tagBINFILTERINFO filter{kBinFilterInfoSize, kSmoothingFilter, 0, nullptr, nullptr};
        if (BinFilter(&dst, &src, &filter) != 0) {
            return RTN_PAR;
        }
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro
