// Binarisation at double resolution (methods 11, 12 and 13) and the interpolation
// and output routines they share.
#include "VumIp/BFuncDouble.h"

#include <algorithm>
#include <memory>

#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

using namespace Vum::Rastro;

// Turns 8-bit gray bands into 1-bit output at twice the size, with a bit set where the value lies
// below the slice. A horizontal pass first fills a line h for each source line with the values
// half a pixel to the right. The output routines threshold the source line and h for the even and
// odd pixels of the upper output line, and combine neighbouring lines for the lower one; writePair
// packs the bits. The Rect methods reuse a few h lines in turn, so each line must be charged
// before it is output, from top to bottom.
const int32_t BinFunc_Cubic_Function::contrast_binfunc_cubic = -8;

namespace {

uint8_t clamp255(int32_t v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// Writes the two destination lines of one source line. pair(x) gives the two bits
// of source pixel x in one output line (2: even pixel black, 1: odd pixel black).
// The bits of a partial last byte past the line are kept.
template <class Top, class Bottom>
void writePair(uint8_t* d0, uint8_t* d1, int32_t width, Top top, Bottom bottom) {
    // Each source pixel fills two bits, so four make a byte. With width 5, pixels 0 to 3 fill byte
    // 0 and pixel 4 goes to bits 7 and 6 of byte 1 through the partial branch.
    const int32_t whole = width / 4;
    for (int32_t i = 0; i < whole; ++i) {
        const int32_t x = 4 * i;
        d0[i] = uint8_t(top(x) << 6 | top(x + 1) << 4 | top(x + 2) << 2 | top(x + 3));
        d1[i] = uint8_t(bottom(x) << 6 | bottom(x + 1) << 4 | bottom(x + 2) << 2 | bottom(x + 3));
    }
    if (const int32_t rest = width % 4; rest != 0) {
        uint32_t b0 = 0;
        uint32_t b1 = 0;
        for (int32_t k = 0; k < rest; ++k) {
            b0 |= uint32_t(top(4 * whole + k)) << (6 - 2 * k);
            b1 |= uint32_t(bottom(4 * whole + k)) << (6 - 2 * k);
        }
        // Only 2 * rest bits are replaced here, so the old destination byte matters, unlike in the
        // whole bytes above.
        const uint8_t mask = bBitMaskF[2 * rest];
        d0[whole] = uint8_t((d0[whole] & ~mask) | b0);
        d1[whole] = uint8_t((d1[whole] & ~mask) | b1);
    }
}

int32_t bits(bool even, bool odd) {
    return int32_t(even) << 1 | int32_t(odd);
}

// Output line 2y of source line p with its interpolated line h.
auto topLine(const uint8_t* p, const uint8_t* h, int32_t s) {
    return [=](int32_t x) { return bits(p[x] < s, h[x] < s); };
}

// A band as one picture: interpolated lines in a buffer of `count` lines.
struct LineBuffers {
    std::unique_ptr<uint8_t[]> block;
    uint8_t* line[4] = {};

    bool allocate(int32_t count, int32_t width) {
        // One block backs all the lines and alone owns the memory, so callers may swap or rotate
        // copies of the line pointers freely. Pointers from count upwards stay null.
        block.reset(detail::allocZeroed(size_t(count) * size_t(width)));
        for (int32_t i = 0; block && i < count; ++i) {
            line[i] = block.get() + size_t(i) * size_t(width);
        }
        return block != nullptr;
    }
};

}  // namespace

// Fills h[x] with the value between p[x] and p[x + 1]. The kernel needs one pixel to the left and
// two to the right, so positions 0 and w - 2 take a plain mean, and past the last pixel the line
// is extended by half its last step.
void BinFunc_Cubic_Function::ChargeOneLine(const uint8_t* p, uint8_t* h, int32_t w) {
    VUM_ASSERT(p != nullptr && h != nullptr && w > 3);
    const int32_t k = contrast_binfunc_cubic;
    h[0] = uint8_t((p[0] + p[1]) >> 1);
    for (int32_t x = 1; x <= w - 3; ++x) {
        // The weights -8, 40, 40, -8 add up to 64, hence the shift by 6. The negative ones can
        // push the result out of the byte range: 0, 255, 255, 0 gives 20400 >> 6 = 318, clamped to
        // 255.
        h[x] = clamp255(((p[x - 1] + p[x + 2]) * k + (p[x] + p[x + 1]) * (32 - k)) >> 6);
    }
    h[w - 2] = uint8_t((p[w - 2] + p[w - 1]) >> 1);
    h[w - 1] = clamp255((3 * p[w - 1] - p[w - 2]) >> 1);
}

void BinFunc_Cubic_Function::ChargeOneLineLinear(const uint8_t* p, uint8_t* h, int32_t w) {
    VUM_ASSERT(p != nullptr && h != nullptr && w > 1);
    for (int32_t x = 0; x <= w - 2; ++x) {
        h[x] = uint8_t((p[x] + p[x + 1]) >> 1);
    }
    // Half a step beyond the last pixel: with 100 followed by 200 this gives (600 - 100) >> 1 =
    // 250.
    h[w - 1] = clamp255((3 * p[w - 1] - p[w - 2]) >> 1);
}

void BinFunc_Cubic_Function::OutputDstLine(const uint8_t* const p[4], const uint8_t* const h[4], uint8_t* dst,
                                           int32_t dstSync, int32_t width, int32_t s) {
    auto estimate = [](const uint8_t* const l[4], int32_t x) {
        const int32_t k = contrast_binfunc_cubic;
        // The sum stays unscaled and is compared with 64 * s, so the vertical step adds no
        // rounding or clamping.
        return (l[0][x] + l[3][x]) * k + (l[1][x] + l[2][x]) * (32 - k);
    };
    writePair(dst, dst + dstSync, width, topLine(p[1], h[1], s),
              [&](int32_t x) { return bits(estimate(p, x) < 64 * s, estimate(h, x) < 64 * s); });
}

void BinFunc_Cubic_Function::OutputDstLineLinear(const uint8_t* src, const uint8_t* h, const uint8_t* hNext,
                                                 uint8_t* dst, int32_t srcSync, int32_t dstSync,
                                                 int32_t width, int32_t s) {
    const uint8_t* next = src + srcSync;
    // Doubling the slice avoids halving the sum: at s = 126, samples 100 and 151 give 251 < 252
    // and the pixel is black.
    writePair(dst, dst + dstSync, width, topLine(src, h, s),
              [=](int32_t x) { return bits(src[x] + next[x] < 2 * s, h[x] + hNext[x] < 2 * s); });
}

void BinFunc_Cubic_Function::OutputDstLineLast(const uint8_t* prev, const uint8_t* hPrev,
                                               const uint8_t* hLast, uint8_t* dst, int32_t srcSync,
                                               int32_t dstSync, int32_t width, int32_t s) {
    const uint8_t* last = prev + srcSync;
    writePair(dst, dst + dstSync, width, topLine(last, hLast, s), [=](int32_t x) {
        return bits(3 * last[x] - prev[x] < 2 * s, 3 * hLast[x] - hPrev[x] < 2 * s);
    });
}

int CBFuncDouble::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFUNCINFO* info) {
    const bool formats = src->lBps == 8 && src->lSpp == 1 && dst->lBps == 1 && dst->lSpp == 1;
    // The products are formed in 64 bits, since twice a large 32-bit width would overflow.
    const bool room = int64_t(dst->lWidth) >= 2 * int64_t(src->lWidth) &&
                      int64_t(dst->lHeight) >= 2 * int64_t(src->lHeight);
    return formats && room ? CBFunc::Start(dst, src, info) : 0;
}

bool CBFuncDouble::Fits(const tagVUMIMAGEINFO& dst, const tagVUMIMAGEINFO& src, int32_t lines) const {
    const int64_t width = src.lWidth;
    return detail::imageFits(src, width, lines) &&
           detail::imageFits(dst, (2 * width + 7) / 8, 2 * int64_t(lines));
}

void CBFuncDouble::Line() {
    const uint8_t* p = m_pSrc;
    const int32_t s = m_lSlice;
    auto pair = [=](int32_t x) { return p[x] < s ? 3 : 0; };
    writePair(m_pDst, m_pDst + m_lDstSync, m_lWidth, pair, pair);
    m_pDst += 2 * m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_lLine;
}

namespace {

// Method 12 over the functor's band; method 11's replication for a band of fewer
// than 2 lines or columns.
void linearBand(CBFuncDouble& f) {
    const int32_t w = f.m_lWidth;
    const int32_t lines = f.m_lHeight;
    if (lines < 2 || w < 2) {
        // The call names CBFuncDouble::Line because the interpolating classes override Line with
        // an empty body; a virtual call would write nothing.
        while (f.m_lHeight-- != 0) {
            f.CBFuncDouble::Line();
        }
        return;
    }
    LineBuffers h;
    if (!h.allocate(2, w)) {
        IpSetLastError(kStatusNoMemory);
        return;
    }
    uint8_t* cur = h.line[0];
    uint8_t* next = h.line[1];
    BinFunc_Cubic_Function::ChargeOneLineLinear(f.m_pSrc, cur, w);
    // Two buffers are enough: each round charges only the line below and then swaps. With at least
    // two lines a swap has always run before the last line, which needs the h line above it.
    for (int32_t y = 0; y < lines; ++y) {
        if (y + 1 < lines) {
            BinFunc_Cubic_Function::ChargeOneLineLinear(f.m_pSrc + f.m_lSrcSync, next, w);
            BinFunc_Cubic_Function::OutputDstLineLinear(f.m_pSrc, cur, next, f.m_pDst, f.m_lSrcSync,
                                                        f.m_lDstSync, w, f.m_lSlice);
            std::swap(cur, next);
        } else {
            // cur holds the last line, next the one before it.
            BinFunc_Cubic_Function::OutputDstLineLast(f.m_pSrc - f.m_lSrcSync, next, cur, f.m_pDst,
                                                      f.m_lSrcSync, f.m_lDstSync, w, f.m_lSlice);
        }
        f.m_pDst += 2 * f.m_lDstSync;
        f.m_pSrc += f.m_lSrcSync;
        ++f.m_lLine;
    }
    f.m_lHeight = 0;
}

}  // namespace

void CBFuncDouble_Linear::Rect() {
    linearBand(*this);
}

void CBFuncDouble_Cubic::Rect() {
    const int32_t w = m_lWidth;
    const int32_t lines = m_lHeight;
    if (lines < 4 || w < 4) {
        // Too small for the four taps: the linear rule; this method keeps its line count.
        const int32_t line = m_lLine;
        linearBand(*this);
        m_lLine = line;
        return;
    }
    LineBuffers h;
    if (!h.allocate(4, w)) {
        IpSetLastError(kStatusNoMemory);
        return;
    }
    const int64_t ss = m_lSrcSync;
    const int64_t ds = m_lDstSync;
    const uint8_t* src = m_pSrc;
    auto srcLine = [&](int32_t y) { return src + y * ss; };
    const int32_t s = m_lSlice;
    for (int32_t y = 0; y < 3; ++y) {
        BinFunc_Cubic_Function::ChargeOneLine(srcLine(y), h.line[y], w);
    }
    uint8_t* dst = m_pDst;
    BinFunc_Cubic_Function::OutputDstLineLinear(srcLine(0), h.line[0], h.line[1], dst, m_lSrcSync, m_lDstSync,
                                                w, s);
    // window[i]: interpolated line of source line y - 1 + i.
    uint8_t* window[4] = {h.line[0], h.line[1], h.line[2], h.line[3]};
    for (int32_t y = 1; y <= lines - 3; ++y) {
        BinFunc_Cubic_Function::ChargeOneLine(srcLine(y + 2), window[3], w);
        const uint8_t* const p[4] = {srcLine(y - 1), srcLine(y), srcLine(y + 1), srcLine(y + 2)};
        const uint8_t* const hw[4] = {window[0], window[1], window[2], window[3]};
        BinFunc_Cubic_Function::OutputDstLine(p, hw, dst + 2 * y * ds, m_lDstSync, w, s);
        std::rotate(window, window + 1, window + 4);
    }
    // window[1], window[2]: the lines H - 2 and H - 1.
    BinFunc_Cubic_Function::OutputDstLineLinear(srcLine(lines - 2), window[1], window[2],
                                                dst + 2 * (lines - 2) * ds, m_lSrcSync, m_lDstSync, w, s);
    BinFunc_Cubic_Function::OutputDstLineLast(srcLine(lines - 2), window[1], window[2],
                                              dst + 2 * (lines - 1) * ds, m_lSrcSync, m_lDstSync, w, s);
}
