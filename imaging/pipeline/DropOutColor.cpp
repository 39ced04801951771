// Colour drop-out, colour emphasis and inversion (see DropOutColor.h).
#include "pipeline/DropOutColor.h"

#include <algorithm>

#include "core/ResultCodes.h"

namespace Vum::Rastro {

namespace {

// Recolours 8-bit colour bands in place, or flips the bits of one-sample bands. Drop-out and
// emphasis share one routine for checks and the pixel loop, and differ only in the small function
// that derives one byte from a pixel. Their settings come from setInfo and start at code 0, which
// leaves a band as it is; inversion needs no settings.
constexpr uint32_t kColorNone = 0;
constexpr uint32_t kColorUnsupported = 4;

bool isColour8(const Vum::tagIMAGEINFO& page) {
    return page.lBps == 8 && page.lSpp == 3;
}

// Code 4 passes here and is answered with RTN_NOTSUPPORTED only when a band is run; code 5 or more
// is refused at once.
bool isColorRecord(const void* info) {
    const auto* record = static_cast<const tagDROPOUTCOLORINFO*>(info);
    return record != nullptr && record->ulSize == kDropOutColorInfoSize &&
           record->lpColor <= kColorUnsupported;
}

// Every pixel's three samples take pick(pixel) for colour codes 1 to 3; the checks
// both steps share come first.
template <class Pick>
int32_t everyPixel(CImg& img, uint32_t code, Pick pick) {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (!isColour8(page)) {
        return RTN_PAR;
    }
    if (page.ulRGBOrder != Vum::PIXEL_ORDER) {
        return RTN_NOTSUPPORTED;
    }
    // Tested after depth and order, so even code 0 refuses a gray band.
    if (code == kColorNone) {
        return RTN_OK;
    }
    if (code == kColorUnsupported) {
        return RTN_NOTSUPPORTED;
    }
    if (code > kColorUnsupported) {
        return RTN_PAR;
    }
    if (img.isNull()) {
        return RTN_OK;
    }
    for (int32_t y = 0; y < page.lHeight; ++y) {
        uint8_t* px = page.lpImage + size_t(y) * size_t(page.lSync);
        for (int32_t x = 0; x < page.lWidth; ++x, px += 3) {
            // pick returns its byte by value before any sample is written, so it still reads the
            // original pixel.
            px[0] = px[1] = px[2] = pick(px);
        }
    }
    return RTN_OK;
}

}  // namespace

CDropOutColor::CDropOutColor() : m_info{kDropOutColorInfoSize, kColorNone, 0, 0, 0, 0} {}

int32_t CDropOutColor::setInfo(CImg&, void* info) {
    if (!isColorRecord(info)) {
        return RTN_PAR;
    }
    m_info = *static_cast<const tagDROPOUTCOLORINFO*>(info);
    return RTN_OK;
}

int32_t CDropOutColor::DropOutColor(CImg& img) const {
    // Code 2 gives index 1. Code 0 wraps to a huge index, but everyPixel returns before using it.
    const uint32_t channel = m_info.lpColor - 1;
    return everyPixel(img, m_info.lpColor, [channel](const uint8_t* px) { return px[channel]; });
}

CEmphasisColor::CEmphasisColor() : m_info{kEmphasisColorInfoSize, kColorNone, 0, 0, 0, 0} {}

int32_t CEmphasisColor::setInfo(CImg& img, void* info) {
    if (!isColorRecord(info) || !isColour8(*static_cast<Vum::tagIMAGEINFO*>(img))) {
        return RTN_PAR;
    }
    m_info = *static_cast<const tagEMPHASISCOLORINFO*>(info);
    return RTN_OK;
}

int32_t CEmphasisColor::EmphasisColor(CImg& img) const {
    // The two channels other than the code's: red (1) keeps green and blue, and so on.
    const uint32_t first = m_info.lpColor == 1 ? 1 : 0;
    // Code 2 pairs channels 0 and 2, code 3 pairs 0 and 1.
    const uint32_t second = m_info.lpColor == 3 ? 1 : 2;
    return everyPixel(img, m_info.lpColor, [first, second](const uint8_t* px) {
        // Summed wider than a byte: 255 and 254 give 509, halved to 254.
        return uint8_t((unsigned(px[first]) + px[second]) / 2);
    });
}

int32_t CInverse::setInfo(CImg&, void*) {
    return RTN_OK;
}

int32_t CInverse::Inverse(CImg& img) const {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lSpp != 1) {
        return RTN_PAR;
    }
    // A negative width must stop here, since as size_t it would become a huge row length.
    if (img.isNull() || page.lWidth <= 0) {
        return RTN_OK;
    }
    // 8-bit rows hold lWidth bytes and one-bit rows (lWidth + 7) / 8; other depths
    // are inverted over their whole row likewise.
    const size_t rowBytes = std::min((size_t(page.lWidth) * size_t(std::max(page.lBps, 0)) + 7) / 8,
                                     size_t(std::max(page.lSync, 0)));
    // A one-bit row 10 pixels wide takes (10 + 7) / 8 = 2 bytes; the lSync limit keeps the flips
    // within the row's stride.
    for (int32_t y = 0; y < page.lHeight; ++y) {
        uint8_t* row = page.lpImage + size_t(y) * size_t(page.lSync);
        for (size_t i = 0; i < rowBytes; ++i) {
            row[i] = uint8_t(~row[i]);
        }
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro
