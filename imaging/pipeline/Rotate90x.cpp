// The quarter-turn step (see Rotate90x.h). The pixel work of the turns is the
// algorithm library's RotateImage; this step decides what it may turn and makes
// the turned page.
#include "pipeline/Rotate90x.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "VumIp/ImageInfo.h"
#include "VumIp/ImageInfoPtr.h"
#include "core/ResultCodes.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro {

namespace {

enum class Kind { Bits, Gray, Colour, Other };

Kind kindOf(const Vum::tagIMAGEINFO& info) {
    if (info.lSpp == 1) {
        return info.lBps == 1 ? Kind::Bits : info.lBps == 8 ? Kind::Gray : Kind::Other;
    }
    return info.lSpp == 3 && info.lBps == 8 ? Kind::Colour : Kind::Other;
}

// What the turns need of a page: a known kind, raw rows, pixels present.
int32_t checkTurnable(const Vum::tagIMAGEINFO& info, bool quarter) {
    if (info.ulRGBOrder != PIXEL_ORDER && info.ulRGBOrder != LINE_ORDER) {
        return RTN_NOTSUPPORTED;
    }
    const Kind kind = kindOf(info);
    if (kind == Kind::Other || (quarter && kind == Kind::Colour && info.ulRGBOrder != PIXEL_ORDER)) {
        return RTN_NOTSUPPORTED;
    }
    return info.lpImage == nullptr ? RTN_PAR : RTN_OK;
}

// A zero-filled image of src's kind, position and resolutions, width x height:
// 2 when such an image cannot be described, 3 when its buffer cannot be had.
int32_t makeLike(CImg& dst, const Vum::tagIMAGEINFO& src, int32_t width, int32_t height) {
    return makeStepImage(dst, src, width, height, src.lXResolution, src.lYResolution);
}

// src turned by angle (90, 180 or 270) into a new image dst.
int32_t turnInto(CImg& dst, CImg& src, int32_t angle) {
    Vum::tagIMAGEINFO& s = *static_cast<Vum::tagIMAGEINFO*>(src);
    if (const int32_t status = checkTurnable(s, angle != 180); status != RTN_OK) {
        return status;
    }
    CImg turned;
    const bool quarter = angle != 180;
    if (const int32_t status =
            makeLike(turned, s, quarter ? s.lHeight : s.lWidth, quarter ? s.lWidth : s.lHeight);
        status != RTN_OK) {
        return status;
    }
    // Views over the two records; neither owns a buffer.
    CImageInfo from(&s);
    CImageInfo to(static_cast<Vum::tagIMAGEINFO*>(turned));
    try {
        RotateImage(&to, &from, angle);
    } catch (int) {
        return RTN_PAR;  // a geometry the checks above let through
    }
    dst.attachImg(turned);
    return RTN_OK;
}

// Pixel-order colour, in place: row y and row H - 1 - y exchange their pixels in
// reverse order; an odd page's middle row is reversed on its own.
void halfTurnColourInPlace(Vum::tagIMAGEINFO& info) {
    const int64_t w = info.lWidth;
    const auto pixel = [&](int64_t y, int64_t x) { return info.lpImage + y * info.lSync + 3 * x; };
    for (int64_t top = 0, bottom = int64_t{info.lHeight} - 1; top <= bottom; ++top, --bottom) {
        const int64_t pairs = top == bottom ? w / 2 : w;
        for (int64_t x = 0; x < pairs; ++x) {
            std::swap_ranges(pixel(top, x), pixel(top, x) + 3, pixel(bottom, w - 1 - x));
        }
    }
}

// dst[i] = src[n - 1 - i]; the two do not overlap.
void reverseCopy(uint8_t* dst, const uint8_t* src, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {  // eight bytes at a time, their order swapped
        uint64_t v;
        std::memcpy(&v, src + n - 8 - i, 8);
        v = __builtin_bswap64(v);
        std::memcpy(dst + i, &v, 8);
    }
    for (; i < n; ++i) {
        dst[i] = src[n - 1 - i];
    }
}

// Line-order colour with the shortest rows, in place: each sample line of row y and
// the same sample's line of row H - 1 - y exchange their bytes in reverse order, as
// the turn into a new page lays them out. False when the rows carry padding or the
// header is not a step image's (the caller then turns into a new page).
bool halfTurnPlanesInPlace(Vum::tagIMAGEINFO& info) {
    const int64_t w = info.lWidth;
    if (info.ulSize != Vum::kImageInfoSize || info.lSync != w || w < 1 ||
        info.tImageSize != CImg::calcSize(info.lSync, info.lHeight, info.lSpp, info.ulRGBOrder)) {
        return false;
    }
    std::unique_ptr<uint8_t[]> keep(new (std::nothrow) uint8_t[size_t(w)]);
    if (!keep) {
        return false;
    }
    const auto line = [&](int64_t y, int k) { return info.lpImage + (y * 3 + k) * w; };
    for (int64_t top = 0, bottom = int64_t{info.lHeight} - 1; top <= bottom; ++top, --bottom) {
        for (int k = 0; k < 3; ++k) {
            uint8_t* a = line(top, k);
            uint8_t* b = line(bottom, k);
            std::memcpy(keep.get(), a, size_t(w));
            if (top != bottom) {
                reverseCopy(a, b, w);
            }
            reverseCopy(b, keep.get(), w);
        }
    }
    return true;
}

}  // namespace

int32_t CRotate90x::IP(CImg& img) {
    return Rotate90x(img);
}

int32_t CRotate90x::setInfo(CImg&, void* info) {
    const auto* record = static_cast<const tagROTATE90XINFO*>(info);
    if (record == nullptr || record->ulSize != kRotate90xInfoSize || record->lDegree % 90 != 0) {
        return RTN_PAR;
    }
    m_info = *record;
    return RTN_OK;
}

int32_t CRotate90x::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CRotate90x::setInfoMiddle(CImg&, void*) {
    return RTN_OK;
}

int32_t CRotate90x::setInfoLast(CImg&, void*) {
    return RTN_OK;
}

int32_t CRotate90x::Rotate90x(CImg& img) {
    const int32_t turn = m_info.lDegree % 360;  // keeps the sign: -90 stays -90
    switch (turn) {
        case 0:
            return RTN_OK;
        case 90:
            return Rotate90(img, img);
        case 270:
            return Rotate270(img, img);
        case 180:
            return Rotate180(img);
        case -180:
            return Rotate180Backside(img, img);
        default:  // -90, -270
            return RTN_NOTSUPPORTED;
    }
}

int32_t CRotate90x::Rotate90(CImg& dst, CImg& src) {
    return turnInto(dst, src, 90);
}

int32_t CRotate90x::Rotate270(CImg& dst, CImg& src) {
    return turnInto(dst, src, 270);
}

int32_t CRotate90x::Rotate180(CImg& img) {
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (kindOf(info) == Kind::Colour && info.ulRGBOrder == PIXEL_ORDER && info.lpImage != nullptr) {
        halfTurnColourInPlace(info);
        return RTN_OK;
    }
    if (kindOf(info) == Kind::Colour && info.ulRGBOrder == LINE_ORDER && info.lpImage != nullptr &&
        halfTurnPlanesInPlace(info)) {
        return RTN_OK;
    }
    return turnInto(img, img, 180);
}

int32_t CRotate90x::Rotate180Backside(CImg& dst, CImg& src) {
    Vum::tagIMAGEINFO& s = *static_cast<Vum::tagIMAGEINFO*>(src);
    if (s.ulRGBOrder != PIXEL_ORDER) {
        return s.ulRGBOrder == LINE_ORDER ? RTN_NOTSUPPORTED : RTN_PAR;
    }
    const Kind kind = kindOf(s);
    if (kind != Kind::Gray && kind != Kind::Colour) {
        return RTN_NOTSUPPORTED;
    }
    if (s.lpImage == nullptr) {
        return RTN_PAR;
    }
    CImg mirrored;
    if (const int32_t status = makeLike(mirrored, s, s.lWidth, s.lHeight); status != RTN_OK) {
        return status;
    }
    const Vum::tagIMAGEINFO& d = *static_cast<Vum::tagIMAGEINFO*>(mirrored);
    for (int64_t y = 0; y < s.lHeight; ++y) {
        std::memcpy(d.lpImage + (int64_t{s.lHeight} - 1 - y) * d.lSync, s.lpImage + y * s.lSync,
                    static_cast<size_t>(d.lSync));
    }
    dst.attachImg(mirrored);
    return RTN_OK;
}

}  // namespace Vum::Rastro
