// The black-and-white pattern filter step (see EPubFilter.h).
#include "pipeline/EPubFilter.h"

#include "VumIp/BinFilter.h"
#include "core/ResultCodes.h"
#include "core/StatusCodes.h"

namespace Vum::Rastro {

CEPubFilter::CEPubFilter() : m_info{kEPubFilterInfoSize, 0} {}

int32_t CEPubFilter::IP(CImg& img) {
    if (img.isNull()) {
        return RTN_OK;
    }
    Vum::tagIMAGEINFO* page = img;
    // The level comes from a client's capability: one without a table is refused
    // here rather than read out of bounds.
    if (page->lBps != 1 || page->lSpp != 1 || !HasConditionTable(m_info.ulLevel)) {
        return RTN_PAR;
    }
    tagBINFILTERINFO filter{kBinFilterInfoSize, m_info.ulLevel | BINFILTER_LEVELS, 0, nullptr, nullptr};
    switch (BinFilter(page, page, &filter)) {
        case kErrSuccess:
            return RTN_OK;
        case kErrNotEnoughMemory:
            return RTN_RES;
        default:
            return RTN_PAR;
    }
}

int32_t CEPubFilter::setInfo(CImg&, void* info) {
    const auto* settings = static_cast<const tagEPUBFILTERINFO*>(info);
    if (settings == nullptr || settings->ulSize != kEPubFilterInfoSize ||
        !HasConditionTable(settings->ulLevel)) {
        return RTN_PAR;
    }
    m_info = *settings;
    return RTN_OK;
}

int32_t CEPubFilter::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CEPubFilter::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CEPubFilter::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

}  // namespace Vum::Rastro
