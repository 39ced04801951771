// The shadow removal step (see RmvShadow.h).
#include "pipeline/RmvShadow.h"

#include <algorithm>
#include <limits>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"

namespace Vum::Rastro::ZTQ417 {

RemoveShadowProc libraryRemoveShadow() {
    return &::RemoveShadow;
}

// A refused record leaves the one kept earlier in force, since m_info is written only after the
// checks.
int32_t CRmvShadow::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagRMVSHADOWINFO*>(info);
    if (record == nullptr || record->ulSize != kRmvShadowInfoSize || record->lLength < 1) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

int32_t CRmvShadow::RmvShadow(CImg& img) {
    // The library works on a copy of the header: it reaches the page's own pixels, while changes
    // to the copy's fields do not come back to img.
    tagVUMIMAGEINFO header = *static_cast<const Vum::tagIMAGEINFO*>(img);
    // The sum is made in 64 bits and clamped afterwards. With margin 100 and length 3000 the edge
    // row is 3100, or 100 for a turned page.
    const int64_t edge =
        m_info.bReversed != 0 ? int64_t{m_info.lMargin} : int64_t{m_info.lMargin} + m_info.lLength;
    tagREMOVE_SHADOW_INFO record{};
    record.ulSize = ::kRemoveShadowInfoSize;
    // Words 1 to 4 and 7 stay 0: the library's own search, filter and paint widths.
    record.lFront = m_info.bReversed != 0 ? 1 : 0;
    record.lEdgeLine = static_cast<int32_t>(
        std::clamp<int64_t>(edge, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (const uint32_t answer = m_removeShadow(&header, &record); answer != 0) {
        VumLogger::writeLog("%s RemoveShadow() return 0x%08X", getName(), answer);
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
