// The binarisation step (see GrayToBinary.h).
#include "pipeline/GrayToBinary.h"

#include <algorithm>

#include "core/ResultCodes.h"
#include "pipeline/BinarizeTableBuilder.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

CGrayToBinary::CGrayToBinary() : m_info{kGrayToBinaryInfoSize, kMethodSlice, 0, 0}, m_bin{} {}

// Frees the method state of a page that was begun with IPFirst but never reached IPLast.
CGrayToBinary::~CGrayToBinary() {
    releaseHandle();
}

int32_t CGrayToBinary::setInfo(CImg& img, void* info) {
    const auto* settings = static_cast<const tagGRAYTOBINARYINFO*>(info);
    const Vum::tagIMAGEINFO* header = img;
    if (settings == nullptr || settings->ulSize != kGrayToBinaryInfoSize || header->lBps != 8) {
        return RTN_PAR;
    }
    m_info = *settings;
    return RTN_OK;
}

int32_t CGrayToBinary::sliceLevel(uint32_t method, uint32_t brightness) {
    const auto b = static_cast<uint8_t>(brightness & 0xFF);
    // This method takes the table value inverted, with 1 as its lowest level: a table value of 255
    // would give 0 and is raised to 1.
    if (method == kMethodAdaptiveRegion) {
        return std::clamp(255 - int32_t{ZTQ417::BinarizeTableBuilder::getThresholdTableKVBII(b)}, 1, 255);
    }
    return ZTQ417::BinarizeTableBuilder::getThresholdTable(b);
}

int32_t CGrayToBinary::IP(CImg& img) {
    // State left by an unfinished page must not leak into this one. The second release runs
    // whether or not the conversion succeeded.
    releaseHandle();
    const int32_t rc = GrayToBinary(img);
    releaseHandle();
    return rc;
}

int32_t CGrayToBinary::IPFirst(CImg& img) {
    releaseHandle();
    return GrayToBinary(img);
}

int32_t CGrayToBinary::IPMiddle(CImg& img) {
    return GrayToBinary(img);
}

int32_t CGrayToBinary::IPLast(CImg& img) {
    const int32_t rc = GrayToBinary(img);
    releaseHandle();
    return rc;
}

int32_t CGrayToBinary::GrayToBinary(CImg& img) {
    // Returning before m_bin is touched keeps the method state intact for the next band.
    if (img.isNull()) {
        return RTN_OK;
    }
    try {
        Vum::tagIMAGEINFO* band = img;
        // For the doubling method a 100 x 50 band at 300 dpi becomes 200 x 100 at 600 dpi, which
        // keeps its physical size.
        const int32_t scale = m_info.Method == kMethodDoubleCubic ? 2 : 1;
        Vum::tagIMAGEINFO like = *band;
        like.lBps = 1;
        like.lSpp = 1;
        CImg out;
        const int32_t made = makeStepImage(out, like, band->lWidth * scale, int64_t{band->lHeight} * scale,
                                           band->lXResolution * scale, band->lYResolution * scale);
        // img has not been replaced yet, so on this failure it keeps its 8-bit band.
        if (made != RTN_OK) {
            return made;
        }
        const int32_t slice = sliceLevel(m_info.Method, m_info.ulBrightness);
        // These fields are set again for each band, while hBinFunc is left alone so that the
        // library can continue from the band before.
        m_bin.ulSize = kBinFuncInfoSize;
        m_bin.lMode = static_cast<int32_t>(m_info.Method);
        m_bin.lSlice1 = slice;
        m_bin.lSlice2 = slice;
        const int rc = BinalizeRectEx(out, band, &m_bin);
        // The new image replaces the band whatever the library answered.
        img.attachImg(out);
        return rc == 0 ? RTN_OK : RTN_PAR;
    } catch (...) {
        return RTN_RES;
    }
}

// Clearing the whole record also drops the handle, so a repeated call releases nothing twice.
void CGrayToBinary::releaseHandle() {
    if (m_bin.hBinFunc != nullptr) {
        ReleaseBinalizeHandle(&m_bin);
    }
    m_bin = tagBINFUNCINFO{};
}

}  // namespace Vum::Rastro
