// The bleed-through removal step (see EraseBackPage.h).
#include "pipeline/EraseBackPage.h"

#include <algorithm>

#include "core/ResultCodes.h"

namespace Vum::Rastro {

namespace {

// Brightens the light pixels of 24-bit colour in place, one pixel at a time, so bands need nothing
// from each other. setInfo accepts only coefficients within these two limits, and EraseBackPage
// turns the coefficient into a multiplier, walks the rows in either sample order and leaves the
// arithmetic to lift.
constexpr uint32_t kMinCoefficient = 1;
constexpr uint32_t kMaxCoefficient = 7;

// Lifts the pixel whose samples lie at r, g and b (1 apart in pixel order, a plane
// apart in line order).
inline void lift(uint8_t& r, uint8_t& g, uint8_t& b, uint32_t k, uint32_t threshold) {
    // The largest product, 255 x 255 x 255, fits in 32 bits and gives p = 4048. With k = 64, a
    // pixel of 200, 200, 200 has p = 1953 and e = 30, so it becomes 230 if the threshold is 30 or
    // less. A single sample of 0 makes the lift 0.
    const uint32_t p = (uint32_t{r} * g * b) >> 12;
    const uint32_t e = (p * k) >> 12;
    if (threshold <= e) {
        r = uint8_t(std::min(r + e, 255u));
        g = uint8_t(std::min(g + e, 255u));
        b = uint8_t(std::min(b + e, 255u));
    }
}

}  // namespace

CEraseBackPage::CEraseBackPage() : m_info{kEraseBackPageInfoSize, kMinCoefficient, 0} {}

int32_t CEraseBackPage::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagERASEBACKPAGEINFO*>(info);
    if (record == nullptr || record->ulSize != kEraseBackPageInfoSize ||
        record->ulCoefficient < kMinCoefficient || record->ulCoefficient > kMaxCoefficient) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

int32_t CEraseBackPage::EraseBackPage(CImg& img) const {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lBps != 8 || page.lSpp != 3 ||
        (page.ulRGBOrder != Vum::PIXEL_ORDER && page.ulRGBOrder != Vum::LINE_ORDER)) {
        return RTN_PAR;
    }
    if (img.isNull()) {
        return RTN_OK;
    }
    // Coefficient 1 gives 64 and 7 gives 4096; at 4096 the lift equals p.
    const uint32_t k = 1u << (std::clamp(m_info.ulCoefficient, kMinCoefficient, kMaxCoefficient) + 5);
    const uint32_t threshold = m_info.ulThreshold;
    const size_t sync = size_t(page.lSync);
    for (int32_t y = 0; y < page.lHeight; ++y) {
        if (page.ulRGBOrder == Vum::PIXEL_ORDER) {
            uint8_t* px = page.lpImage + size_t(y) * sync;
            for (int32_t x = 0; x < page.lWidth; ++x, px += 3) {
                lift(px[0], px[1], px[2], k, threshold);
            }
        } else {
            // In line order a row takes three runs of sync bytes: with sync 1000, row 2 has red at
            // 6000, green at 7000 and blue at 8000.
            uint8_t* red = page.lpImage + size_t(y) * 3 * sync;
            uint8_t* green = red + sync;
            uint8_t* blue = green + sync;
            for (int32_t x = 0; x < page.lWidth; ++x) {
                lift(red[x], green[x], blue[x], k, threshold);
            }
        }
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro
