// The page sample order step (see MakePage.h).
#include "pipeline/MakePage.h"

#include <cstring>
#include <memory>

#include <immintrin.h>

#include "VumIp/ImageInfo.h"
#include "core/Alloc.h"
#include "core/ImageInfo.h"
#include "core/ResultCodes.h"

namespace Vum::Rastro {

namespace {

// Re-lays the rows of a page between interleaved and planar samples inside its own buffer. setInfo
// stores the wanted order, and IP hands the page to MakePage, which picks one conversion by that
// order. Both raw conversions check the page first, then copy one row at a time to a scratch row
// and write it back in the other layout, and they change lSync and ulRGBOrder after the last row.
// A row takes the same number of bytes in both layouts, which is what lets the work stay in place.
constexpr int32_t kColourSamples = 3;

// What both conversions need of a colour page before touching it; RTN_OK when the
// rows can be re-laid: three 8-bit samples, pixels present, the width inside a plane.
int32_t checkColourPage(const Vum::tagIMAGEINFO& info, int32_t planeLength) {
    // The format is tested before the contents, so a 16-bit page without pixels answers
    // RTN_NOTSUPPORTED and not RTN_PAR. planeLength is the bytes of one colour's line; a width
    // beyond it would run into the next colour.
    if (info.lSpp != kColourSamples || info.lBps != 8) {
        return RTN_NOTSUPPORTED;
    }
    if (info.lpImage == nullptr || info.lWidth < 0 || info.lHeight < 0 || planeLength < info.lWidth) {
        return RTN_PAR;
    }
    return RTN_OK;
}

std::unique_ptr<uint8_t[]> scratchRow(int64_t bytes) {
    return std::unique_ptr<uint8_t[]>(detail::allocZeroed(static_cast<size_t>(bytes)));
}

// row[3x + k] = plane k [x] for x < width.
void interleave(uint8_t* row, const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t from,
                int32_t width) {
    // Starting at from lets this loop finish what the vector version left: at width 100 that one
    // stops at 96, and pixels 96 to 99 are done here.
    for (int32_t x = from; x < width; ++x) {
        row[3 * x] = r[x];
        row[3 * x + 1] = g[x];
        row[3 * x + 2] = b[x];
    }
}

// The same sixteen pixels at a time by byte shuffles; the pixels of an incomplete
// group are left to the plain loop. Answers where it stopped.
__attribute__((target("avx2"))) int32_t interleave_avx2(uint8_t* row, const uint8_t* r, const uint8_t* g,
                                                        const uint8_t* b, int32_t width) {
    // For output byte j of each 16-byte third: which pixel of r, g and b it takes
    // (0x80: none).
    alignas(16) static constexpr uint8_t kMasks[3][3][16] = {
        {{0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80, 0x80, 5},
         {0x80, 0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80, 0x80},
         {0x80, 0x80, 0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80}},
        {{0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80, 10, 0x80},
         {5, 0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80, 10},
         {0x80, 5, 0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80}},
        {{0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15, 0x80, 0x80},
         {0x80, 0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15, 0x80},
         {10, 0x80, 0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15}}};
    // Sixteen pixels make 48 output bytes, written as three stores of 16. A shuffle index of 0x80
    // yields a zero byte, so the three shuffled colours never claim the same byte and OR joins
    // them. The loop bound keeps the loads within width pixels and the stores within 3 * width
    // bytes.
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        for (int part = 0; part < 3; ++part) {
            const __m128i out = _mm_or_si128(
                _mm_or_si128(
                    _mm_shuffle_epi8(vr, _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[part][0]))),
                    _mm_shuffle_epi8(vg, _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[part][1])))),
                _mm_shuffle_epi8(vb, _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[part][2]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * x + 16 * part), out);
        }
    }
    return x;
}

}  // namespace

int32_t CMakePage::IP(CImg& img) {
    return MakePage(img);
}

int32_t CMakePage::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    // The value is not judged here; MakePage refuses an order it has no conversion for.
    std::memcpy(&m_lOrder, info, sizeof m_lOrder);
    return RTN_OK;
}

int32_t CMakePage::setInfoFirst(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CMakePage::setInfoMiddle(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CMakePage::setInfoLast(CImg& img, void* info) {
    return setInfo(img, info);
}

int32_t CMakePage::MakePage(CImg& img) const {
    switch (m_lOrder) {
        case static_cast<int32_t>(PIXEL_ORDER):
            return toPixelOrder(img);
        case static_cast<int32_t>(LINE_ORDER):
            return toLineOrder(img);
        default:
            return m_lOrder >= static_cast<int32_t>(STREAM_ORDER) ? toJpegOrder(img) : RTN_NOTSUPPORTED;
    }
}

int32_t CMakePage::toPixelOrder(CImg& img) {
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (info.ulRGBOrder == PIXEL_ORDER) {
        return RTN_OK;
    }
    if (info.ulRGBOrder != LINE_ORDER) {
        return RTN_NOTSUPPORTED;
    }
    if (info.lSpp == 1) {  // gray rows read the same in both orders
        info.ulRGBOrder = PIXEL_ORDER;
        return RTN_OK;
    }
    // In line order lSync is the length of one plane line, a third of the row.
    if (const int32_t status = checkColourPage(info, info.lSync); status != RTN_OK) {
        return status;
    }
    const int64_t plane = info.lSync;
    const int64_t rowBytes = kColourSamples * plane;
    std::unique_ptr<uint8_t[]> scratch = scratchRow(rowBytes);
    if (scratch == nullptr) {
        return RTN_RES;
    }
    const bool shuffles = IsAVX2FeatureAvailable();
    for (int64_t y = 0; y < info.lHeight; ++y) {
        uint8_t* row = info.lpImage + y * rowBytes;
        // Source and target overlap, so the row is read from a copy. With planes of 104 bytes and
        // a width of 100, the row has 312 bytes: the pixels fill 300 and the last 12 keep their
        // old contents.
        std::memcpy(scratch.get(), row, static_cast<size_t>(rowBytes));
        const uint8_t* r = scratch.get();
        const uint8_t* g = r + plane;
        const uint8_t* b = g + plane;
        // The vector version may run only on a processor with AVX2; without it the plain loop
        // starts at 0.
        const int32_t done = shuffles ? interleave_avx2(row, r, g, b, info.lWidth) : 0;
        interleave(row, r, g, b, done, info.lWidth);
    }
    info.lSync = static_cast<int32_t>(rowBytes);
    info.ulRGBOrder = PIXEL_ORDER;
    return RTN_OK;
}

int32_t CMakePage::toLineOrder(CImg& img) {
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    if (info.ulRGBOrder == LINE_ORDER) {
        return RTN_OK;
    }
    if (info.ulRGBOrder != PIXEL_ORDER) {
        return RTN_NOTSUPPORTED;
    }
    // As in toPixelOrder, a one-sample page changes its order word alone, before depth and pixels
    // are looked at.
    if (info.lSpp == 1) {
        info.ulRGBOrder = LINE_ORDER;
        return RTN_OK;
    }
    // Rows that do not split into three equal planes would lose their tail bytes.
    if (info.lSync % kColourSamples != 0) {
        // The remainder test comes before checkColourPage, so it has to sort out the two answers
        // itself: an lSync of 302 gives RTN_PAR on a 3 x 8-bit page and RTN_NOTSUPPORTED on
        // others.
        return info.lSpp == kColourSamples && info.lBps == 8 ? RTN_PAR : RTN_NOTSUPPORTED;
    }
    const int64_t plane = info.lSync / kColourSamples;
    if (const int32_t status = checkColourPage(info, static_cast<int32_t>(plane)); status != RTN_OK) {
        return status;
    }
    const int64_t rowBytes = kColourSamples * plane;
    std::unique_ptr<uint8_t[]> scratch = scratchRow(rowBytes);
    if (scratch == nullptr) {
        return RTN_RES;
    }
    for (int64_t y = 0; y < info.lHeight; ++y) {
        uint8_t* r = info.lpImage + y * rowBytes;
        uint8_t* g = r + plane;
        uint8_t* b = g + plane;
        std::memcpy(scratch.get(), r, static_cast<size_t>(rowBytes));
        const uint8_t* px = scratch.get();
        for (int32_t x = 0; x < info.lWidth; ++x, px += kColourSamples) {
            r[x] = px[0];
            g[x] = px[1];
            b[x] = px[2];
        }
    }
    // Whole rows still start 3 * plane bytes apart; lSync now counts one plane, so 312 becomes
    // 104.
    info.lSync = static_cast<int32_t>(plane);
    info.ulRGBOrder = LINE_ORDER;
    return RTN_OK;
}

int32_t CMakePage::toJpegOrder(CImg& img) {
    const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(img);
    return info.ulRGBOrder >= STREAM_ORDER ? RTN_OK : RTN_NOTSUPPORTED;
}

}  // namespace Vum::Rastro
