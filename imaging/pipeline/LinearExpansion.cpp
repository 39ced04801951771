// Linear expansion (see LinearExpansion.h).
#include "pipeline/LinearExpansion.h"

#include <algorithm>
#include <cstring>

#include "core/ImageInfo.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

constexpr uint32_t kLastRawOrder = 2;

}  // namespace

const std::array<uint8_t, 256>& linearExpansionTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int32_t i = 0; i < 256; ++i) {
            t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(i * 1430 / 1000, 255));
        }
        return t;
    }();
    return table;
}

int32_t LinearExpansion(CImg& img, uint32_t inputOrder) {
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (inputOrder > kLastRawOrder || img.isNull() || info.lBps != 8) {
        return RTN_OK;
    }
    // The table's entries computed, which vectorises where a look-up cannot:
    // i * 1430 / 1000 = i + i * 43 / 100, and for i * 43 <= 10965 the quotient by 100
    // is (i * 43 * 5243) >> 19 exactly.
    uint8_t* p = info.lpImage;
    const size_t n = info.tImageSize;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = p[i];
        const uint16_t scaled = uint16_t(v * 43);
        const uint16_t hundredths = uint16_t((uint32_t{scaled} * 5243u) >> 16) >> 3;
        const uint16_t out = uint16_t(v + hundredths);
        p[i] = uint8_t(out > 255 ? 255 : out);
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
