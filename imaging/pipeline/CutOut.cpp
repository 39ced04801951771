// The page crop and automatic size steps (see CutOut.h).
#include "pipeline/CutOut.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace {

Vum::tagIMAGEINFO& headerOf(Vum::Rastro::CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

// One axis of the copy: the source start, the length and the destination start,
// clipped to the output's and the page's extent. The length comes out 0 when nothing
// of the copy is left.
struct Span {
    int64_t src;
    int64_t length;
    int64_t dst;
};

Span clipSpan(int64_t src, int64_t length, int64_t dst, int64_t outLength, int64_t pageLength) {
    // A source start before the page: that part of the copy falls away, and the copy
    // moves on the output as a negative destination start moves its source.
    if (src < 0) {
        dst -= src;
        length += src;
        src = 0;
    }
    int64_t inOutput = length;
    if (dst < 0) {
        src -= dst;
        inOutput = length + dst;
        dst = 0;
    }
    if (inOutput + dst > outLength) {
        inOutput = outLength - dst;
    }
    int64_t inPage = length;
    if (src + length > pageLength) {
        inPage = length - (src + length - pageLength);
    }
    const int64_t n = std::min(std::max<int64_t>(inOutput, 0), std::max<int64_t>(inPage, 0));
    return {src, n, dst};
}

}  // namespace

namespace Vum::Rastro::ZTQ417 {

int32_t CCutOut::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagCUTOUTINFO*>(info);
    if (record == nullptr || record->ulSize != kCutOutInfoSize) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

int32_t CCutOut::CutOut(CImg& img) {
    try {
        const Vum::tagIMAGEINFO& page = headerOf(img);
        if (page.lBps != 8) {
            return RTN_PAR;
        }
        if (m_info.lOutHeight == 0) {
            return RTN_OK;
        }
        CImg out;
        if (const int32_t status = makeStepImage(out, page, m_info.lOutWidth, m_info.lOutHeight,
                                                 page.lXResolution, page.lYResolution);
            status != RTN_OK) {
            return status;
        }
        if (const int32_t status = CutOutCore(out, img); status != RTN_OK) {
            return status;
        }
        img.attachImg(out);
        return RTN_OK;
    } catch (const std::bad_alloc&) {
        return RTN_RES;
    }
}

int32_t CCutOut::CutOutCore(CImg& out, CImg& page) const {
    const Vum::tagIMAGEINFO& src = headerOf(page);
    const Vum::tagIMAGEINFO& dst = headerOf(out);
    if (src.lBps != 8 || src.ulRGBOrder != Vum::PIXEL_ORDER) {
        return RTN_PAR;
    }
    const Span x =
        clipSpan(m_info.lSrcXOffset, m_info.lCopyWidth, m_info.lDstXOffset, dst.lWidth, src.lWidth);
    const Span y =
        clipSpan(m_info.lSrcYOffset, m_info.lCopyHeight, m_info.lDstYOffset, dst.lHeight, src.lHeight);
    if (m_info.pShading != nullptr) {
        // The fill is cosmetic: its status does not fail the crop.
        m_info.pShading->fixPlatenImage(out, Vum::tagRECT{0, 0, 0, 0});
    }
    if (src.lpImage == nullptr || dst.lpImage == nullptr) {
        return RTN_OK;
    }
    const int64_t spp = src.lSpp;
    for (int64_t r = 0; r < y.length; ++r) {
        std::memcpy(dst.lpImage + (y.dst + r) * dst.lSync + x.dst * spp,
                    src.lpImage + (y.src + r) * src.lSync + x.src * spp, static_cast<size_t>(x.length * spp));
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417

namespace Vum::Rastro {

int32_t CAutoSize::setInfo(CImg& img, void* info) {
    if (info == nullptr) {
        return RTN_OK;
    }
    if (headerOf(img).lBps == 1) {
        return RTN_NOTSUPPORTED;
    }
    m_info = *static_cast<const tagAUTOSIZEINFO*>(info);
    return RTN_OK;
}

int32_t CAutoSize::AutoSize(CImg& img) {
    try {
        const Vum::tagIMAGEINFO& page = headerOf(img);
        const int64_t x = m_info.lLeft < 1 ? 0 : m_info.lLeft;
        const int64_t y = m_info.lTop < 1 ? 0 : m_info.lTop;
        if (x > page.lWidth || y > page.lHeight) {
            return RTN_PAR;
        }
        const int64_t right = std::min<int64_t>(page.lWidth, x + m_info.lWidth);
        const int64_t bottom = std::min<int64_t>(page.lHeight, y + m_info.lHeight);
        if (right - x < 1 || page.lpImage == nullptr) {
            return RTN_PAR;
        }
        CImg cut;
        if (const int32_t status = makeStepImage(cut, page, static_cast<int32_t>(right - x), bottom - y,
                                                 page.lXResolution, page.lYResolution);
            status != RTN_OK) {
            return status;
        }
        const Vum::tagIMAGEINFO& out = headerOf(cut);
        // A line-order row is its planes one after another; each plane is cut alike.
        const bool lineOrder = page.ulRGBOrder == Vum::LINE_ORDER;
        const int64_t planes = lineOrder ? page.lSpp : 1;
        const int64_t samples = lineOrder ? 1 : page.lSpp;
        const int64_t skip = (x * page.lBps * samples + 7) / 8;
        const int64_t count = std::min<int64_t>({page.lSync, out.lSync, page.lSync - skip});
        for (int64_t r = 0; r < bottom - y; ++r) {
            for (int64_t p = 0; p < planes; ++p) {
                const uint8_t* from = page.lpImage + ((y + r) * planes + p) * page.lSync + skip;
                std::memcpy(out.lpImage + (r * planes + p) * out.lSync, from, static_cast<size_t>(count));
            }
        }
        img.attachImg(cut);
        return RTN_OK;
    } catch (const std::bad_alloc&) {
        return RTN_RES;
    }
}

}  // namespace Vum::Rastro
