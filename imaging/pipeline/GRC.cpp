// The tone step (see GRC.h).
#include "pipeline/GRC.h"

#include <algorithm>
#include <cstring>

#include "VumIp/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/GRC_avx2.h"
#include "pipeline/GammaBuilderImp.h"

namespace Vum::Rastro {

using ZTLumbo::GammaBuilderImp;

namespace {

// The scan stops at the first entry that differs. GRC relies on a true answer to leave the pixels
// untouched.
bool isIdentity(const uint8_t table[256]) {
    for (int v = 0; v < 256; ++v) {
        if (table[v] != v) {
            return false;
        }
    }
    return true;
}

// row[i] = table[row[i]] for i in [from, to).
void toneBytes(uint8_t* row, size_t from, size_t to, const uint8_t table[256], bool avx2) {
    size_t i = from;
    if (avx2) {
        // The vector form handles whole groups of 32 and returns how many bytes it did, so at most
        // 31 are left for the loops below. For 100 bytes it does 96, and the last 4 go one at a
        // time.
        i += detail::toneBytes_avx2(row + i, to - i, table);
    }
    for (; i + 8 <= to; i += 8) {
        // memcpy allows row + i to have any alignment. Byte k is taken from bits 8k and put back
        // at the same bits, so the result does not depend on the machine's byte order.
        uint64_t in;
        std::memcpy(&in, row + i, 8);
        uint64_t out = 0;
        for (int k = 0; k < 8; ++k) {
            out |= uint64_t{table[(in >> (8 * k)) & 0xFF]} << (8 * k);
        }
        std::memcpy(row + i, &out, 8);
    }
    for (; i < to; ++i) {
        row[i] = table[row[i]];
    }
}

}  // namespace

CGRC::CGRC() : m_info{}, m_mode(COLORMODE_BW), m_bPhoto(false), m_bErrorDiffusion(false) {
    m_info.ulSize = kGRCInfoSize;
}

void CGRC::setMode(ColorMode mode, bool photo, bool errorDiffusion) {
    m_mode = mode;
    // Both flags are cleared first so that one set for an earlier run cannot survive a change of
    // mode.
    m_bPhoto = false;
    m_bErrorDiffusion = false;
    if (mode == COLORMODE_GRAY || mode == COLORMODE_COLOR) {
        m_bPhoto = photo;
    } else if (mode == COLORMODE_BW) {
        m_bErrorDiffusion = errorDiffusion;
    }
}

int32_t CGRC::setInfo(CImg&, void* info) {
    auto* record = static_cast<tagGRCINFO*>(info);
    if (record == nullptr || record->ulSize != kGRCInfoSize) {
        return RTN_PAR;
    }
    // The mode must be set before this call, because it decides which table is filled. The tables
    // are computed before the copy, so the caller's record and m_info hold the same curves.
    setGRCTable(*record);
    m_info = *record;
    return RTN_OK;
}

void CGRC::setGRCTable(tagGRCINFO& info) const {
    if (info.ucBrightness == 0 || info.ucContrast == 0) {
        return;
    }
    const uint8_t b = info.ucBrightness;
    // A contrast of 128 gives 128 x 7 / 255 + 1 = 4, the neutral level; 255 gives 8, limited to 7.
    const uint8_t level = ZTLumbo::contrastLevel(info.ucContrast);
    // The photo flag selects the same curves for this model.
    switch (m_mode) {
        case COLORMODE_COLOR:
            GammaBuilderImp::buildColorGamma(info.ucRedTable, 256, b, level);
            // Identical copies let GRC take its single-table path for colour.
            std::memcpy(info.ucGreenTable, info.ucRedTable, 256);
            std::memcpy(info.ucBlueTable, info.ucRedTable, 256);
            break;
        case COLORMODE_GRAY:
            GammaBuilderImp::buildGrayGamma(info.ucGrayTable, 256, b, level);
            break;
        default:
            if (m_bErrorDiffusion) {
                GammaBuilderImp::buildErrorDiffusionGamma(info.ucGrayTable, 256, b, level);
            } else {
                GammaBuilderImp::buildBinGamma(info.ucGrayTable, 256, b, level);
            }
            break;
    }
}

int32_t CGRC::GRC(CImg& img) const {
    Vum::tagIMAGEINFO& page = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (page.lBps != 8) {
        return RTN_PAR;
    }
    // The three-curve loop expects red, green and blue side by side, hence the demand for pixel
    // order.
    if (page.lSpp != 1 && (page.lSpp != 3 || page.ulRGBOrder != Vum::PIXEL_ORDER)) {
        return RTN_NOTSUPPORTED;
    }
    // A positive lSync is needed for the division and the row offsets below. The format checks
    // come first, so an empty band of the wrong depth is still refused.
    if (img.isNull() || page.lSync <= 0) {
        return RTN_OK;
    }
    // The columns from lXpos, kept inside the row: a page placed at lXpos > 0 would
    // otherwise be toned past its row's end.
    const int64_t rowPixels = page.lSync / page.lSpp;
    // With lSync 300 and lSpp 3 a row has 100 pixels; lXpos 90 and lWidth 20 give the columns 90
    // to 100, bytes 270 to 300. An lXpos beyond the row gives an empty range, and the 64-bit sum
    // cannot overflow.
    const int64_t first = std::clamp<int64_t>(page.lXpos, 0, rowPixels);
    const int64_t last =
        std::clamp<int64_t>(int64_t{page.lXpos} + std::max(page.lWidth, 0), first, rowPixels);
    const size_t from = size_t(first) * size_t(page.lSpp);
    const size_t to = size_t(last) * size_t(page.lSpp);
    // Local tables: the page's bytes cannot alias them, so lookups need not wait for
    // the stores before them.
    uint8_t gray[256];
    uint8_t red[256], green[256], blue[256];
    std::memcpy(red, m_info.ucRedTable, sizeof red);
    std::memcpy(green, m_info.ucGreenTable, sizeof green);
    std::memcpy(blue, m_info.ucBlueTable, sizeof blue);
    // A colour page whose three curves agree (the chain's case) is one byte lookup.
    const bool oneTable =
        page.lSpp == 1 || (std::memcmp(red, green, 256) == 0 && std::memcmp(red, blue, 256) == 0);
    std::memcpy(gray, page.lSpp == 1 ? m_info.ucGrayTable : m_info.ucRedTable, sizeof gray);
    // Only the single-table case can end here; differing colour curves go through the loop.
    if (oneTable && isIdentity(gray)) {
        return RTN_OK;
    }
    const bool avx2 = oneTable && IsAVX2FeatureAvailable();
    for (int32_t y = 0; y < page.lHeight; ++y) {
        uint8_t* row = page.lpImage + size_t(y) * size_t(page.lSync);
        if (oneTable) {
            toneBytes(row, from, to, gray, avx2);
        } else {
            // from and to are multiples of 3, so i stays on a red sample and i + 2 stays below to.
            for (size_t i = from; i < to; i += 3) {
                row[i] = red[row[i]];
                row[i + 1] = green[row[i + 1]];
                row[i + 2] = blue[row[i + 2]];
            }
        }
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro
