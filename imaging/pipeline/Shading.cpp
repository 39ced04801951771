// Shading tables, platen colour and the software shading step (see Shading.h).
#include "pipeline/Shading.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VumIp/ImageInfo.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

Vum::tagIMAGEINFO& hdr(CImg& img) {
    return *static_cast<Vum::tagIMAGEINFO*>(img);
}
const Vum::tagIMAGEINFO& hdr(const CImg& img) {
    return *static_cast<const Vum::tagIMAGEINFO*>(img);
}

// An image whose header matches its buffer, in pixel or line order.
bool hasPixels(const Vum::tagIMAGEINFO& i) {
    return i.lpImage != nullptr && (i.ulRGBOrder == PIXEL_ORDER || i.ulRGBOrder == LINE_ORDER) &&
           CImg::checkInfo(i);
}

bool isLineOrderColour(const Vum::tagIMAGEINFO& i) {
    return i.ulRGBOrder == LINE_ORDER && i.lSpp == 3;
}

// The contiguous samples at the start of line 0: the whole line in pixel order, the
// first plane in line order.
int32_t firstRunSamples(const Vum::tagIMAGEINFO& i) {
    return i.ulRGBOrder == PIXEL_ORDER ? i.lWidth * i.lSpp : i.lWidth;
}

// The offset counts bytes, as lSync does, so it is added before the cast; added to a uint16_t
// pointer it would reach twice as far.
uint16_t* samples16(const Vum::tagIMAGEINFO& i, size_t byteOffset) {
    return reinterpret_cast<uint16_t*>(i.lpImage + byteOffset);
}

// Applies fn to every 16-bit sample of line 0 (both orders).
template <class Fn>
void forEachSampleOfLine0(const Vum::tagIMAGEINFO& i, Fn fn) {
    if (i.ulRGBOrder == LINE_ORDER) {
        for (int32_t c = 0; c < i.lSpp; ++c) {
            uint16_t* p = samples16(i, size_t(c) * size_t(i.lSync));
            for (int32_t x = 0; x < i.lWidth; ++x) {
                fn(p[x]);
            }
        }
        return;
    }
    uint16_t* p = samples16(i, 0);
    const int32_t n = i.lWidth * i.lSpp;
    for (int32_t x = 0; x < n; ++x) {
        fn(p[x]);
    }
}

// Applies fn to every 16-bit sample of every line.
template <class Fn>
void forEachSample(const Vum::tagIMAGEINFO& i, Fn fn) {
    // A line-order line takes one row of lSync bytes per plane, so 2 lines of 3 planes are walked
    // as 6 rows; in pixel order a line is one row holding all channels.
    const int32_t planes = i.ulRGBOrder == LINE_ORDER ? i.lSpp : 1;
    const int32_t perRow = i.ulRGBOrder == LINE_ORDER ? i.lWidth : i.lWidth * i.lSpp;
    for (int64_t row = 0; row < int64_t{i.lHeight} * planes; ++row) {
        uint16_t* p = samples16(i, size_t(row) * size_t(i.lSync));
        for (int32_t x = 0; x < perRow; ++x) {
            fn(p[x]);
        }
    }
}

// A sample at or below black gives 0 instead of wrapping round, and the product is taken in 64
// bits before the cap. With s 200, black 10, shift 12 and gain 4096 the result is 190; gain 8192
// gives 380, stored as 255.
inline uint8_t shadeSample(uint32_t s, uint32_t black, uint32_t gain, int32_t shift) {
    const uint64_t d = s > black ? s - black : 0;
    const uint64_t v = (d * gain) >> shift;
    return static_cast<uint8_t>(std::min<uint64_t>(v, 255));
}

// 16-bit bands carry 12-bit levels while the black table is in 8-bit scale: the
// black level is scaled back up by 16 before it is subtracted.
constexpr uint32_t kBlackScale16 = 16;

// The shift is 16 instead of 12 because the levels are 16 times larger than 8-bit ones: level 3200
// less black 10 x 16 is 3040, and 3040 x 4096 >> 16 is 190, the same as for the 8-bit sample 200.
void shadeGray16(uint8_t* out, const uint16_t* src, const uint16_t* gain, const uint16_t* black, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        out[x] = shadeSample(src[x], uint32_t{black[x]} * kBlackScale16, gain[x], 16);
    }
}

// srcPlane and gainPlane count 16-bit samples, not bytes. black has no plane distance: the one
// level at x is subtracted from all three channels.
void shadeColor16(uint8_t* out, const uint16_t* src, size_t srcPlane, const uint16_t* gain, size_t gainPlane,
                  const uint16_t* black, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        for (size_t c = 0; c < 3; ++c) {
            out[3 * size_t(x) + c] =
                shadeSample(src[c * srcPlane + size_t(x)], uint32_t{black[x]} * kBlackScale16,
                            gain[c * gainPlane + size_t(x)], 16);
        }
    }
}

// The platen means are 16 bits wide and may exceed a byte; a plain cast would turn 256 into 0,
// while this gives 255.
uint8_t clampByte(uint16_t v) {
    return static_cast<uint8_t>(std::min<uint16_t>(v, 255));
}

// Every line of the band: the first n samples corrected with the table samples of
// the same index (gray bands, pixel-order colour bands).
void shadeSameIndex(const Vum::tagIMAGEINFO& out, const Vum::tagIMAGEINFO& band, const uint16_t* gain,
                    const uint16_t* black, int32_t n) {
    // Samples of out past the first n of a line are not written. The choice is made once for the
    // band, and both 8-bit cores give the same bytes, so it affects speed only.
    const bool simd = IsSSE2FeatureAvailable();
    for (int32_t y = 0; y < band.lHeight; ++y) {
        uint8_t* o = out.lpImage + size_t(y) * size_t(out.lSync);
        const uint8_t* s = band.lpImage + size_t(y) * size_t(band.lSync);
        // The depth is tested first because 16-bit bands have no vector core and need the black
        // level scaled up.
        if (band.lBps == 16) {
            shadeGray16(o, reinterpret_cast<const uint16_t*>(s), gain, black, n);
        } else if (simd) {
            ShadingGrayCore_SIMD(o, s, gain, black, n);
        } else {
            ShadingGrayCore_NonSIMD(o, s, gain, black, n, 12);
        }
    }
}

// The average record of one line's per-channel sums.
CShading::tagSHADING_AVARAGE averageOf(const uint64_t (&sum)[3], int32_t width, int32_t spp, uint64_t cap) {
    // width must be 1 or more, which both callers check before they sum. The mean is rounded down,
    // and cap keeps it within the range of the sample depth.
    const auto mean = [&](int c) { return static_cast<uint16_t>(std::min(sum[c] / uint64_t(width), cap)); };
    CShading::tagSHADING_AVARAGE avg{};
    if (spp == 3) {
        avg.red = mean(0);
        avg.green = mean(1);
        avg.blue = mean(2);
        avg.isColor = 1;
    } else {
        avg.gray = mean(0);
    }
    return avg;
}

}  // namespace

// Gains are fixed-point numbers in which 4096 stands for 1.0, so level 100 with target 200 gives
// 8192. A target of 0 or less gives gain 0, which shades every sample to 0.
uint16_t shadingGain(uint32_t v, int32_t target) {
    if (target <= 0) {
        return 0;
    }
    // This catches the division by zero and each quotient that would not fit 16 bits. For target
    // 160, level 10 would give 65536 and is held at 65535, while level 11 gives 59578.
    if (v == 0 || 16 * uint64_t{v} <= uint64_t(target)) {
        return 65535;
    }
    return static_cast<uint16_t>(uint64_t(target) * 4096 / v);
}

// The cap comes before the shift so that the word fits 9 bits: gain 4096 becomes 128, and 16383 or
// more becomes 511.
uint16_t shadingGainWord(uint16_t gain) {
    return static_cast<uint16_t>(std::min<uint16_t>(gain, 0x3FFF) >> 5);
}

// This also finishes the lines of the vector version, so the arithmetic of the two must stay
// equal. An n of 0 writes nothing.
void ShadingGrayCore_NonSIMD(uint8_t* out, const uint8_t* src, const uint16_t* gain, const uint16_t* black,
                             int32_t n, int32_t shift) {
    for (int32_t x = 0; x < n; ++x) {
        out[x] = shadeSample(src[x], black[x], gain[x], shift);
    }
}

// Reads three separate planes and writes interleaved pixels. srcPlane is in bytes and gainPlane in
// 16-bit samples, because each is added to a pointer of its own type.
void ShadingColorCore_OrderLine2Pixel_NonSIMD(uint8_t* out, const uint8_t* src, size_t srcPlane,
                                              const uint16_t* gain, size_t gainPlane, const uint16_t* black,
                                              int32_t n, int32_t shift) {
    for (int32_t x = 0; x < n; ++x) {
        for (size_t c = 0; c < 3; ++c) {
            out[3 * size_t(x) + c] =
                shadeSample(src[c * srcPlane + size_t(x)], black[x], gain[c * gainPlane + size_t(x)], shift);
        }
    }
}

#if defined(__SSE2__)
namespace {

// Eight pixels of one plane: d = src - black (saturating), (d x 16 x gain) >> 16,
// which equals (d x gain) >> 12 for d up to 255, as 16-bit lanes below 4080.
inline __m128i shade8(const uint8_t* src, const uint16_t* gain, const uint16_t* black) {
    // The 64-bit load reads just the eight source bytes, so the last full group of a line does not
    // read beyond it; unpacking with zero widens them to 16 bits.
    const __m128i s =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), _mm_setzero_si128());
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(black));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain));
    // The shift by 4 lets the high half of the 16-bit product serve as the result: d 190 becomes
    // 3040, and 3040 x 4096 >> 16 is 190. With 8-bit samples d x 16 is at most 4080, so no bits
    // are lost.
    const __m128i d = _mm_slli_epi16(_mm_subs_epu16(s, b), 4);
    return _mm_mulhi_epu16(d, g);
}

}  // namespace
#endif

void ShadingGrayCore_SIMD(uint8_t* out, const uint8_t* src, const uint16_t* gain, const uint16_t* black,
                          int32_t n) {
    // x lives outside the conditional block because the scalar call below continues from it. For n
    // = 20 the loop does 16 samples and the scalar core 4; without SSE2 the scalar core does all
    // 20.
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= n; x += 8) {
        const __m128i r = shade8(src + x, gain + x, black + x);
        // The pack reads its lanes as signed and saturates to 0..255. The lanes stay below 4080,
        // so none looks negative, and 380 becomes 255 as in shadeSample.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(r, r));
    }
#endif
    ShadingGrayCore_NonSIMD(out + x, src + x, gain + x, black + x, n - x, 12);
}

void ShadingColorCore_OrderLine2Pixel_SIMD(uint8_t* out, const uint8_t* src, size_t srcPlane,
                                           const uint16_t* gain, size_t gainPlane, const uint16_t* black,
                                           int32_t n) {
    int32_t x = 0;
#if defined(__SSE2__)
    // The store below writes 16 bytes and needs a 16-byte aligned address, hence the row size and
    // alignas, although only the first 8 bytes of each row are used.
    alignas(16) uint8_t planes[3][16];
    for (; x + 8 <= n; x += 8) {
        for (size_t c = 0; c < 3; ++c) {
            const __m128i r =
                shade8(src + c * srcPlane + size_t(x), gain + c * gainPlane + size_t(x), black + x);
            _mm_store_si128(reinterpret_cast<__m128i*>(planes[c]), _mm_packus_epi16(r, r));
        }
        uint8_t* o = out + 3 * size_t(x);
        for (size_t k = 0; k < 8; ++k) {
            o[3 * k] = planes[0][k];
            o[3 * k + 1] = planes[1][k];
            o[3 * k + 2] = planes[2][k];
        }
    }
#endif
    // out moves on by three bytes per finished pixel, the planar inputs by one sample. The plane
    // distances stay the same because they do not depend on x.
    ShadingColorCore_OrderLine2Pixel_NonSIMD(out + 3 * size_t(x), src + x, srcPlane, gain + x, gainPlane,
                                             black + x, n - x, 12);
}

CShading::CShading() : m_ShadingInfo(), m_PlatenColor{} {}

CShading::~CShading() = default;

// The size is checked before the record is copied. The record brings the white and black table
// images that Shading reads; a refused one leaves the previous tables in use.
int32_t CShading::setInfo(CImg&, void* info) {
    const auto* rec = static_cast<const tagSHADINGINFO*>(info);
    if (rec == nullptr || rec->ulSize != kShadingInfoSize) {
        return RTN_PAR;
    }
    m_ShadingInfo = *rec;
    return RTN_OK;
}

// Levels are overwritten by their gains, so a line may go through here only once: a second pass
// would take the gains for levels. count is in samples.
void CShading::makeWhiteDataLine(uint16_t* line, int32_t count, int32_t target) {
    if (line == nullptr) {
        return;
    }
    for (int32_t x = 0; x < count; ++x) {
        line[x] = shadingGain(line[x], target);
    }
}

// count is in pixels here, so line must hold 3 x count samples, with target in the same channel
// order.
void CShading::makeWhiteDataLineColor(uint16_t* line, int32_t count, const int32_t target[3]) {
    if (line == nullptr) {
        return;
    }
    for (int32_t x = 0; x < count; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
            uint16_t& v = line[3 * x + c];
            v = shadingGain(v, target[c]);
        }
    }
}

int32_t CShading::makeShadingAvarage16(const CImg& img, tagSHADING_AVARAGE& avg) {
    const Vum::tagIMAGEINFO& i = hdr(img);
    // The width test also protects the division in averageOf. On failure avg is left as it was.
    if (i.lBps != 16 || i.lHeight != 1 || i.lWidth < 1 || (i.lSpp != 1 && i.lSpp != 3) || !hasPixels(i)) {
        return RTN_PAR;
    }
    uint64_t sum[3] = {0, 0, 0};
    // A gray line has a single run of samples in either order, so it shares the plane-by-plane
    // path; only interleaved colour needs the other one.
    if (i.ulRGBOrder == LINE_ORDER || i.lSpp == 1) {
        for (int32_t c = 0; c < i.lSpp; ++c) {
            const uint16_t* p = samples16(i, size_t(c) * size_t(i.lSync));
            for (int32_t x = 0; x < i.lWidth; ++x) {
                sum[c] += p[x];
            }
        }
    } else {
        const uint16_t* p = samples16(i, 0);
        for (int32_t x = 0; x < i.lWidth; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                sum[c] += p[3 * x + c];
            }
        }
    }
    avg = averageOf(sum, i.lWidth, i.lSpp, 65535);
    return RTN_OK;
}

int32_t CShading::makeShadingAvarage8(const CImg& img, tagSHADING_AVARAGE& avg) {
    const Vum::tagIMAGEINFO& i = hdr(img);
    if (i.lBps != 8 || i.lHeight != 1 || i.lWidth < 1 || (i.lSpp != 1 && i.lSpp != 3) || !hasPixels(i)) {
        return RTN_PAR;
    }
    uint64_t sum[3] = {0, 0, 0};
    for (int32_t c = 0; c < i.lSpp; ++c) {
        for (int32_t x = 0; x < i.lWidth; ++x) {
            // The two layouts differ only in this index: the second channel of pixel 2 in a
            // pixel-order colour line is at 2 x 3 + 1 = 7, in line order at lSync + 2.
            const size_t at = i.ulRGBOrder == LINE_ORDER ? size_t(c) * size_t(i.lSync) + size_t(x)
                                                         : size_t(x) * size_t(i.lSpp) + size_t(c);
            sum[c] += i.lpImage[at];
        }
    }
    avg = averageOf(sum, i.lWidth, i.lSpp, 255);
    return RTN_OK;
}

int32_t CShading::calcPlatenColor(const tagSHADING_AVARAGE& avgWhite, const tagSHADING_AVARAGE& avgBlack,
                                  const tagSHADING_AVARAGE& avgWhiteOrg, tagSHADING_AVARAGE& out) {
    // All three averages must be of the same kind, as the fields of the other kind hold no means.
    if (avgWhite.isColor != avgBlack.isColor || avgWhite.isColor != avgWhiteOrg.isColor) {
        return RTN_PAR;
    }
    const auto level = [](uint16_t white, uint16_t black, uint16_t whiteOrg) {
        // Here white is a mean gain, black an 8-bit level and whiteOrg a 12-bit level that the
        // shift brings to 8 bits. For whiteOrg 3200, black 10 and gain 4096 the result is 200 - 10
        // = 190. Signed arithmetic lets a black above the white end at 0.
        const int64_t shaded = int64_t{static_cast<uint8_t>(whiteOrg >> 4)} - int64_t{black};
        const int64_t p = shaded * int64_t{white} / 4096;
        return static_cast<uint16_t>(std::clamp<int64_t>(p, 0, 255));
    };
    out = tagSHADING_AVARAGE{};
    out.isColor = avgWhite.isColor;
    if (out.isColor != 0) {
        out.red = level(avgWhite.red, avgBlack.red, avgWhiteOrg.red);
        out.green = level(avgWhite.green, avgBlack.green, avgWhiteOrg.green);
        out.blue = level(avgWhite.blue, avgBlack.blue, avgWhiteOrg.blue);
    } else {
        out.gray = level(avgWhite.gray, avgBlack.gray, avgWhiteOrg.gray);
    }
    return RTN_OK;
}

// Turns the raw lines into tables in place: white becomes gains and black becomes 8-bit levels.
// whiteOrg has to be a separate copy of the raw white line, because its average is needed after
// white has been overwritten. A failure in the averaging steps returns with both tables already
// rewritten but m_PlatenColor unchanged.
int32_t CShading::makeShadingData(CImg& white, CImg& black, CImg& whiteOrg, CImg& /*blackOrg*/) {
    const Vum::tagIMAGEINFO& w = hdr(white);
    const Vum::tagIMAGEINFO& b = hdr(black);
    // The two lines are walked with the same indexes and plane offsets below, so they must agree
    // in width, channels, order and row length.
    if (w.lBps != 16 || b.lBps != 16 || !hasPixels(w) || !hasPixels(b) || w.lHeight != 1 ||
        (w.lSpp != 1 && w.lSpp != 3) || w.lWidth != b.lWidth || w.lHeight != b.lHeight || w.lSpp != b.lSpp ||
        w.ulRGBOrder != b.ulRGBOrder || w.lSync != b.lSync || w.tImageSize != b.tImageSize) {
        return RTN_PAR;
    }

    // White above black, else 0.
    const size_t planes = w.ulRGBOrder == LINE_ORDER ? size_t(w.lSpp) : 1;
    const int32_t perPlane = firstRunSamples(w);
    for (size_t c = 0; c < planes; ++c) {
        uint16_t* pw = samples16(w, c * size_t(w.lSync));
        const uint16_t* pb = samples16(b, c * size_t(b.lSync));
        for (int32_t x = 0; x < perPlane; ++x) {
            // A sample whose white is not above its black becomes 0, for which shadingGain answers
            // the largest gain if the target is positive.
            pw[x] = pw[x] > pb[x] ? static_cast<uint16_t>(pw[x] - pb[x]) : 0;
        }
    }

    // Entry 0 of the targets belongs to gray, entries 1 to 3 to the colour channels. Line order
    // can use the one-channel routine per plane; interleaved samples need the colour one.
    if (w.lSpp == 1) {
        makeWhiteDataLine(samples16(w, 0), w.lWidth, ShadingTargetFeeder[0]);
    } else if (w.ulRGBOrder == LINE_ORDER) {
        for (size_t c = 0; c < 3; ++c) {
            makeWhiteDataLine(samples16(w, c * size_t(w.lSync)), w.lWidth, ShadingTargetFeeder[1 + c]);
        }
    } else {
        makeWhiteDataLineColor(samples16(w, 0), w.lWidth, &ShadingTargetFeeder[1]);
    }

    // Black is reduced to 8-bit scale only now, as the subtraction above needs both lines at the
    // same scale. Level 160 becomes 10, which the 16-bit shading multiplies by 16 again.
    forEachSampleOfLine0(b, [](uint16_t& v) { v = static_cast<uint16_t>(v >> 4); });

    tagSHADING_AVARAGE avgWhite{};
    tagSHADING_AVARAGE avgBlack{};
    tagSHADING_AVARAGE avgWhiteOrg{};
    tagSHADING_AVARAGE platen{};
    int32_t r = makeShadingAvarage16(white, avgWhite);
    if (r == RTN_OK) {
        r = makeShadingAvarage16(black, avgBlack);
    }
    if (r == RTN_OK) {
        r = makeShadingAvarage16(whiteOrg, avgWhiteOrg);
    }
    if (r == RTN_OK) {
        r = calcPlatenColor(avgWhite, avgBlack, avgWhiteOrg, platen);
    }
    if (r != RTN_OK) {
        return r;
    }
    // Brightens the platen level by 1.43 with a cap at 255: 100 becomes 143, and from 179 on the
    // result is 255.
    const auto expand = [](uint16_t v) {
        return static_cast<uint16_t>(std::min<uint32_t>(v * 1430u / 1000u, 255));
    };
    platen.gray = expand(platen.gray);
    platen.red = expand(platen.red);
    platen.green = expand(platen.green);
    platen.blue = expand(platen.blue);
    m_PlatenColor = platen;
    return RTN_OK;
}

// Expects the tables as the four-image makeShadingData leaves them, gains in white and 8-bit
// levels in black. The swapped words it writes no longer suit Shading, which reads its tables in
// native byte order.
int32_t CShading::formatShadingData9(CImg& white, CImg& black, CImg& /*whiteOrg*/) {
    const Vum::tagIMAGEINFO& w = hdr(white);
    const Vum::tagIMAGEINFO& b = hdr(black);
    if (w.lBps != 16 || b.lBps != 16 || !hasPixels(w) || !hasPixels(b)) {
        return RTN_PAR;
    }
    // Gain 4096 becomes 128, or 0x0080, and is stored as 0x8000.
    forEachSampleOfLine0(w, [](uint16_t& v) { v = __builtin_bswap16(shadingGainWord(v)); });
    // Four times the 8-bit level gives a 10-bit scale: level 10 becomes 40, or 0x0028, and is
    // stored as 0x2800.
    forEachSampleOfLine0(b, [](uint16_t& v) { v = __builtin_bswap16(static_cast<uint16_t>(v * 4u)); });
    return RTN_OK;
}

// Only the platen colour is set, as the plain mean of the line; white itself is not changed. A
// depth other than 8 or 16 ends in makeShadingAvarage16, which refuses it.
int32_t CShading::makeShadingData(CImg& white) {
    tagSHADING_AVARAGE avg{};
    const int32_t r =
        hdr(white).lBps == 8 ? makeShadingAvarage8(white, avg) : makeShadingAvarage16(white, avg);
    if (r == RTN_OK) {
        m_PlatenColor = avg;
    }
    return r;
}

int32_t CShading::mulImage(CImg& img, uint32_t factor) {
    const Vum::tagIMAGEINFO& i = hdr(img);
    if (i.lBps != 16 || !hasPixels(i)) {
        return RTN_PAR;
    }
    // The product is capped, not wrapped. With factor 16 a 12-bit level fills the 16-bit range:
    // 4095 becomes 65520.
    forEachSample(i, [factor](uint16_t& v) {
        v = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{v} * factor, 65535));
    });
    return RTN_OK;
}

// After mulImage by 16 this yields the 8-bit value of a 12-bit level: 3200 becomes 51200, whose
// upper byte is 200. The sample order is kept.
int32_t CShading::pack8OnUpperByteImage(CImg& img) {
    const Vum::tagIMAGEINFO& i = hdr(img);
    if (i.lBps != 16 || !hasPixels(i)) {
        return RTN_PAR;
    }
    // The result is built beside img and taken over at the end, so a failure on the way leaves img
    // as it was.
    CImg out;
    if (!out.createImg(i.lXpos, i.lYpos, i.lWidth, i.lHeight,
                       CImg::calcMinSync(i.lWidth, 8, i.lSpp, i.ulRGBOrder), 8, i.lSpp, i.ulRGBOrder,
                       i.lXResolution, i.lYResolution)) {
        return RTN_PAR;
    }
    const Vum::tagIMAGEINFO& o = hdr(out);
    if (o.lpImage == nullptr) {
        return RTN_RES;
    }
    const int64_t rows = int64_t{i.lHeight} * (i.ulRGBOrder == LINE_ORDER ? i.lSpp : 1);
    const int32_t perRow = firstRunSamples(i);
    for (int64_t row = 0; row < rows; ++row) {
        const uint16_t* s = samples16(i, size_t(row) * size_t(i.lSync));
        uint8_t* d = o.lpImage + size_t(row) * size_t(o.lSync);
        for (int32_t x = 0; x < perRow; ++x) {
            d[x] = static_cast<uint8_t>(s[x] >> 8);
        }
    }
    img.attachImg(out);
    return RTN_OK;
}

int32_t CShading::Shading(CImg& band) {
    const Vum::tagIMAGEINFO& bi = hdr(band);
    const Vum::tagIMAGEINFO& tw = hdr(m_ShadingInfo.imgWhite);
    const Vum::tagIMAGEINFO& tb = hdr(m_ShadingInfo.imgBlack);
    // Without both tables nothing can be corrected. A 16-bit band is still reduced to 8 bits, in
    // its own sample order; an 8-bit band is refused and other depths pass unchanged.
    if (tw.lpImage == nullptr || tb.lpImage == nullptr) {
        if (bi.lBps == 16) {
            const int32_t r = mulImage(band, 16);
            return r != RTN_OK ? r : pack8OnUpperByteImage(band);
        }
        return bi.lBps == 8 ? RTN_PAR : RTN_OK;
    }
    if (bi.lBps != 8 && bi.lBps != 16) {
        return RTN_OK;
    }
    if (!hasPixels(bi) || (bi.lSpp != 1 && bi.lSpp != 3) || tw.lBps != 16 || tb.lBps != 16 ||
        !hasPixels(tw) || !hasPixels(tb)) {
        return RTN_PAR;
    }
    // The output is 8-bit in pixel order. A 16-bit band gets the shortest rows and line-order
    // colour three bytes per pixel, while other 8-bit bands keep their row length: a gray band 100
    // wide with lSync 104 stays at 104.
    int32_t sync = bi.lWidth * bi.lSpp;
    if (bi.lBps == 8) {
        sync = isLineOrderColour(bi) ? bi.lWidth * 3 : bi.lSync;
    }
    CImg out;
    if (!out.createImg(bi.lXpos, bi.lYpos, bi.lWidth, bi.lHeight, sync, 8, bi.lSpp, PIXEL_ORDER,
                       bi.lXResolution, bi.lYResolution)) {
        return RTN_PAR;
    }
    if (hdr(out).lpImage == nullptr) {
        return RTN_RES;
    }
    const int32_t r = bi.lSpp == 1 ? ShadingGray(out, band) : ShadingColor(out, band);
    // The band is replaced only after success, since the shading routines read it while they write
    // out; a refusal leaves it untouched.
    if (r == RTN_OK) {
        band.attachImg(out);
    }
    return r;
}

int32_t CShading::ShadingGray(CImg& out, CImg& band) {
    const Vum::tagIMAGEINFO& bi = hdr(band);
    const Vum::tagIMAGEINFO& oi = hdr(out);
    const Vum::tagIMAGEINFO& tw = hdr(m_ShadingInfo.imgWhite);
    const Vum::tagIMAGEINFO& tb = hdr(m_ShadingInfo.imgBlack);
    // The shortest of the three lengths bounds the work, so no table is read past its line. With
    // tables of 2500 samples and a band 2592 wide, the last 92 pixels are not written.
    const int32_t n = std::min({firstRunSamples(tw), firstRunSamples(tb), bi.lWidth});
    const uint16_t* gain = samples16(tw, 0);
    const uint16_t* black = samples16(tb, 0);
    shadeSameIndex(oi, bi, gain, black, n);
    return RTN_OK;
}

int32_t CShading::ShadingColor(CImg& out, CImg& band) {
    const Vum::tagIMAGEINFO& bi = hdr(band);
    const Vum::tagIMAGEINFO& oi = hdr(out);
    const Vum::tagIMAGEINFO& tw = hdr(m_ShadingInfo.imgWhite);
    const Vum::tagIMAGEINFO& tb = hdr(m_ShadingInfo.imgBlack);
    // White table and band must share one order, as the loops address both in the same way: by
    // equal index in pixel order, by plane in line order.
    if (oi.ulRGBOrder != PIXEL_ORDER || (bi.ulRGBOrder != PIXEL_ORDER && bi.ulRGBOrder != LINE_ORDER) ||
        tw.ulRGBOrder != bi.ulRGBOrder || tw.lSpp != 3) {
        return RTN_PAR;
    }
    const uint16_t* gain = samples16(tw, 0);
    const uint16_t* black = samples16(tb, 0);
    if (bi.ulRGBOrder == PIXEL_ORDER) {
        // Table samples of the same index: both tables need three samples per pixel.
        shadeSameIndex(oi, bi, gain, black, 3 * std::min({tw.lWidth, firstRunSamples(tb) / 3, bi.lWidth}));
        return RTN_OK;
    }
    const bool simd = IsSSE2FeatureAvailable();
    // n counts pixels here, not samples: each step of the line-order cores handles one position in
    // all three planes.
    const int32_t n = std::min({tw.lWidth, firstRunSamples(tb), bi.lWidth});
    // lSync is in bytes, but the gain pointer steps in 16-bit samples, hence the half.
    const size_t gainPlane = size_t(tw.lSync) / 2;
    for (int32_t y = 0; y < bi.lHeight; ++y) {
        uint8_t* o = oi.lpImage + size_t(y) * size_t(oi.lSync);
        // One input line covers three rows of lSync bytes, one per plane, while the interleaved
        // output line covers a single row.
        const uint8_t* s = bi.lpImage + size_t(y) * size_t(bi.lSync) * 3;
        if (bi.lBps == 16) {
            shadeColor16(o, reinterpret_cast<const uint16_t*>(s), size_t(bi.lSync) / 2, gain, gainPlane,
                         black, n);
        } else if (simd) {
            ShadingColorCore_OrderLine2Pixel_SIMD(o, s, size_t(bi.lSync), gain, gainPlane, black, n);
        } else {
            ShadingColorCore_OrderLine2Pixel_NonSIMD(o, s, size_t(bi.lSync), gain, gainPlane, black, n, 12);
        }
    }
    return RTN_OK;
}

// Returns the address after the pixel so that the caller can write a run without computing
// positions.
uint8_t* CShading::putPixel_Color(uint8_t* p) const {
    p[0] = clampByte(m_PlatenColor.red);
    p[1] = clampByte(m_PlatenColor.green);
    p[2] = clampByte(m_PlatenColor.blue);
    return p + 3;
}

uint8_t* CShading::putPixel_Gray(uint8_t* p) const {
    p[0] = clampByte(m_PlatenColor.gray);
    return p + 1;
}

int32_t CShading::fixPlatenImage(CImg& img, Vum::tagRECT rect) {
    const Vum::tagIMAGEINFO& i = hdr(img);
    const bool colour = i.lSpp == 3;
    // The painter writes one byte per sample: other depths would be painted wrong
    // or past their lines.
    if (!hasPixels(i) || i.lBps != 8 || (i.lSpp != 1 && !colour) || colour != (m_PlatenColor.isColor != 0)) {
        return RTN_PAR;
    }
    if (i.ulRGBOrder == LINE_ORDER && colour) {
        CImg remade;
        if (!remade.createImg(i.lXpos, i.lYpos, i.lWidth, i.lHeight,
                              CImg::calcMinSync(i.lWidth, 8, 3, PIXEL_ORDER), 8, 3, PIXEL_ORDER,
                              i.lXResolution, i.lYResolution)) {
            return RTN_PAR;
        }
        if (hdr(remade).lpImage == nullptr) {
            return RTN_RES;
        }
        img.attachImg(remade);
    }
    const Vum::tagIMAGEINFO& p = hdr(img);
    // Clamping keeps a rectangle that sticks out of the page from leading to writes outside it: on
    // a page 100 wide, -5 to 120 becomes 0 to 100 and no side strip is painted. If left is not
    // below right, or top not below bottom, the strips meet or overlap and the whole page is
    // painted.
    const int32_t left = std::clamp(rect.left, 0, p.lWidth);
    const int32_t right = std::clamp(rect.right, 0, p.lWidth);
    const int32_t top = std::clamp(rect.top, 0, p.lHeight);
    const int32_t bottom = std::clamp(rect.bottom, 0, p.lHeight);
    const size_t bpp = colour ? 3 : 1;
    const auto line = [&](int32_t y) { return p.lpImage + size_t(y) * size_t(p.lSync); };
    const auto paint = [&](uint8_t* at, int32_t from, int32_t to) {
        uint8_t* q = at + size_t(from) * bpp;
        for (int32_t x = from; x < to; ++x) {
            q = colour ? putPixel_Color(q) : putPixel_Gray(q);
        }
    };
    const size_t lineBytes = size_t(p.lWidth) * bpp;
    const auto paintWhole = [&](int32_t from, int32_t to) {
        // An empty range must stop here: when the rectangle reaches the page's end, from equals
        // the height and line(from) would lie behind the last line.
        if (from >= to) {
            return;
        }
        paint(line(from), 0, p.lWidth);
        // Only the first line is painted pixel by pixel; the others are copies of it, without the
        // row padding.
        for (int32_t y = from + 1; y < to; ++y) {
            std::memcpy(line(y), line(from), lineBytes);
        }
    };
    paintWhole(0, top);
    // Rows beside the rectangle get only their left and right strips, so the pixels inside it are
    // not written by this loop.
    for (int32_t y = top; y < bottom; ++y) {
        paint(line(y), 0, left);
        paint(line(y), right, p.lWidth);
    }
    paintWhole(bottom, p.lHeight);
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
