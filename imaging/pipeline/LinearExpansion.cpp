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
    const std::array<uint8_t, 256>& table = linearExpansionTable();
    uint8_t* p = info.lpImage;
    uint8_t* const end = p + info.tImageSize;
    // Eight bytes a word: one load and one store around eight independent look-ups.
    for (; end - p >= 8; p += 8) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k) {
            out |= uint64_t{table[(v >> (8 * k)) & 0xFF]} << (8 * k);
        }
        std::memcpy(p, &out, sizeof out);
    }
    for (; p != end; ++p) {
        *p = table[*p];
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
