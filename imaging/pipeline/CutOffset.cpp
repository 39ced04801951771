// The offset cut (see CutOffset.h).
#include "pipeline/CutOffset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/ImageInfo.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

constexpr int64_t kMicrometresPerInch = 25400;

Vum::tagIMAGEINFO& infoOf(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}

int64_t heightOf(CImg& img) {
    return img.isNull() ? 0 : infoOf(img).lHeight;
}

}  // namespace

int32_t CFeedOffset::toLines(int32_t micrometres, int32_t resolution) {
    // In 64 bits, so that large offsets or resolutions cannot wrap the product; a
    // count beyond 32 bits is held at the limit.
    const int64_t lines = int64_t{resolution} * micrometres / kMicrometresPerInch;
    return static_cast<int32_t>(
        std::clamp<int64_t>(lines, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t CCutOffset::setInfo(CImg&, void* info) {
    if (info == nullptr || static_cast<const tagCUTOFFSETINFO*>(info)->ulSize != kCutOffsetInfoSize) {
        return RTN_PAR;
    }
    m_info = *static_cast<const tagCUTOFFSETINFO*>(info);
    m_lTopLines = 0;
    m_lBottomLines = 0;
    return RTN_OK;
}

int32_t CCutOffset::CutOffset(CImg& img) {
    if (m_info.lOffset == 0) {
        return RTN_OK;
    }
    const bool top = (m_info.lOffset < 0 && m_info.lSide == 0) || (m_info.lOffset > 0 && m_info.lSide == 1);
    return top ? CutTopOffSet(img) : CutBottomOffSet(img);
}

int32_t CCutOffset::CutTopOffSet(CImg& img) {
    const int64_t k = std::llabs(int64_t{m_info.lOffset});
    const int64_t s = m_lTopLines;
    const int64_t h = heightOf(img);
    if (s + h <= k) {
        img.deleteImg();
    } else if (s < k) {
        if (const int32_t r =
                CutOutHorizontal(img, static_cast<int32_t>(k - s), static_cast<int32_t>(s + h - k));
            r != RTN_OK) {
            return r;
        }
    }
    m_lTopLines = s + h;
    return RTN_OK;
}

int32_t CCutOffset::CutBottomOffSet(CImg& img) {
    const int64_t length = m_info.lLength;
    const int64_t s = m_lBottomLines;
    const int64_t h = heightOf(img);
    if (s < length && s + h <= length) {
        m_lBottomLines = s + h;
    } else if (s < length) {
        if (const int32_t r = CutOutHorizontal(img, 0, static_cast<int32_t>(length - s)); r != RTN_OK) {
            return r;
        }
        m_lBottomLines = length;
    } else {
        img.deleteImg();
        m_lBottomLines = s + h;
    }
    return RTN_OK;
}

int32_t CCutOffset::CutOutHorizontal(CImg& img, int32_t start, int32_t count) {
    Vum::tagIMAGEINFO& b = infoOf(img);
    if (img.isNull() || start < 0 || count < 1 || int64_t{start} + count > b.lHeight || b.lHeight < 1) {
        return RTN_PAR;
    }
    // Every line of the buffer has the same byte length (all planes of a line-order
    // line together). The kept lines move up in place: the buffer keeps its old
    // length, the header describes only the kept lines.
    const uint64_t lineBytes = b.tImageSize / static_cast<uint32_t>(b.lHeight);
    const uint64_t keep = lineBytes * static_cast<uint64_t>(count);
    if (start > 0) {
        std::memmove(b.lpImage, b.lpImage + lineBytes * static_cast<uint64_t>(start), keep);
    }
    b.lHeight = count;
    b.tImageSize = static_cast<uint32_t>(keep);
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
