// SSE4.1 forms of the rotation's bilinear stretch drawers. Each block takes its
// taps from one 16-byte load per source line with a byte shuffle, forms
// p0 (4096 - fx) + p1 fx with pmaddwd and the vertical blend with 32-bit products:
// the same unsigned 32-bit arithmetic as bilinearSample, so the values are equal.
// A block spans at most two line pairs (|vy| <= kSimdMaxSlant); samples near the
// right edge, where a 16-byte load would pass the line, and the run's last sample
// take the plain path.
#include <immintrin.h>

#include "VumIp/RotateDraw.h"

namespace Vum::Rastro::rotate {

namespace {

using detail::kMask;
using detail::kShift;
using detail::sampleSafe;

#define ZTQ_SSE41 __attribute__((target("sse4.1")))

constexpr int32_t kPrefetchLines = 4;

// Horizontal taps of the lanes of one line: shuffle masks put (p[k], p[k + step]) as
// two 16-bit values in each 32-bit lane; w holds (4096 - fx, fx).
ZTQ_SSE41 inline __m128i taps(const uint8_t* line, __m128i mask, __m128i w) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    return _mm_madd_epi16(_mm_shuffle_epi8(v, mask), w);
}

// A block's lanes: a and b are the horizontal taps on lines r and r + 1, c those on
// the third line the block reaches (r + 2 going down, r - 1 going up); fy per lane.
struct Lines {
    const uint8_t* p;      // line r
    const uint8_t* q;      // line r + 1
    const uint8_t* other;  // line r + 2 (down) or r - 1 (up), null when not reached
    bool down;
};

ZTQ_SSE41 inline __m128i blend(const Lines& l, __m128i mask, __m128i w, __m128i fy) {
    const __m128i a = taps(l.p, mask, w);
    const __m128i b = taps(l.q, mask, w);
    __m128i top = a;
    __m128i bottom = b;
    __m128i f = fy;
    if (l.other != nullptr) {
        const __m128i c = taps(l.other, mask, w);
        const __m128i k4096 = _mm_set1_epi32(4096);
        if (l.down) {
            const __m128i m = _mm_cmpgt_epi32(fy, _mm_set1_epi32(kMask));
            top = _mm_blendv_epi8(a, b, m);
            bottom = _mm_blendv_epi8(b, c, m);
            f = _mm_sub_epi32(fy, _mm_and_si128(m, k4096));
        } else {
            const __m128i m = _mm_cmpgt_epi32(_mm_setzero_si128(), fy);
            top = _mm_blendv_epi8(a, c, m);
            bottom = _mm_blendv_epi8(b, a, m);
            f = _mm_add_epi32(fy, _mm_and_si128(m, k4096));
        }
    }
    const __m128i g = _mm_sub_epi32(_mm_set1_epi32(4096), f);
    return _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(top, g), _mm_mullo_epi32(bottom, f)), 24);
}

// The lines of a block of n samples from (x, y): fy of its lanes runs from
// y & 4095 to that + (n - 1) vy.
inline Lines blockLines(const DrawRun& run, int32_t y, int32_t n, int32_t byteOffset) {
    const int32_t r = y >> kShift;
    const int32_t fyEnd = (y & kMask) + (n - 1) * run.vy;
    Lines l{};
    l.p = run.lines[r] + byteOffset;
    // Going up, line r + 1 is missing only on the last line, where every fy is 0.
    l.q = (r + 1 < run.rows ? run.lines[r + 1] : run.lines[r]) + byteOffset;
    l.down = run.vy > 0;
    // The line a few lines below is read by later destination lines at about this
    // column; asking for it now hides the memory latency of the diagonal walk.
    if (r + kPrefetchLines < run.rows) {
        _mm_prefetch(reinterpret_cast<const char*>(run.lines[r + kPrefetchLines] + byteOffset), _MM_HINT_T0);
    }
    if (l.down && fyEnd > kMask) {
        l.other = run.lines[r + 2] + byteOffset;
    } else if (!l.down && fyEnd < 0) {
        l.other = run.lines[r - 1] + byteOffset;
    }
    return l;
}

ZTQ_SSE41 inline __m128i weights(__m128i x) {
    const __m128i fx = _mm_and_si128(x, _mm_set1_epi32(kMask));
    return _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(4096), fx), _mm_slli_epi32(fx, 16));
}

// (idx, 0x80, idx + step, 0x80) in each lane: the two taps zero-extended to 16 bits.
ZTQ_SSE41 inline __m128i tapMask(__m128i idx, int32_t step) {
    return _mm_add_epi32(_mm_add_epi32(idx, _mm_slli_epi32(idx, 16)),
                         _mm_set1_epi32(static_cast<int>(0x80008000u + (static_cast<uint32_t>(step) << 16))));
}

// Eight gray samples from (x, y), k0 = x >> 12.
struct GrayBlock {
    static constexpr int kBpp = 1;
    static constexpr int32_t kSamples = 8;
    __m128i offXLo, offXHi, offYLo, offYHi;

    ZTQ_SSE41 explicit GrayBlock(const DrawRun& run) {
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        offXLo = _mm_mullo_epi32(lane, _mm_set1_epi32(run.vx));
        offXHi = _mm_add_epi32(offXLo, _mm_set1_epi32(4 * run.vx));
        offYLo = _mm_mullo_epi32(lane, _mm_set1_epi32(run.vy));
        offYHi = _mm_add_epi32(offYLo, _mm_set1_epi32(4 * run.vy));
    }

    ZTQ_SSE41 void operator()(const DrawRun& run, uint8_t* d, int32_t x, int32_t y, int32_t k0) const {
        const Lines l = blockLines(run, y, kSamples, k0);
        const __m128i xv = _mm_set1_epi32(x);
        const __m128i fy = _mm_set1_epi32(y & kMask);
        const __m128i base = _mm_set1_epi32(k0);
        const __m128i xLo = _mm_add_epi32(xv, offXLo);
        const __m128i xHi = _mm_add_epi32(xv, offXHi);
        const __m128i lo = blend(l, tapMask(_mm_sub_epi32(_mm_srai_epi32(xLo, kShift), base), 1),
                                 weights(xLo), _mm_add_epi32(fy, offYLo));
        const __m128i hi = blend(l, tapMask(_mm_sub_epi32(_mm_srai_epi32(xHi, kShift), base), 1),
                                 weights(xHi), _mm_add_epi32(fy, offYHi));
        const __m128i words = _mm_packus_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(words, words));
    }
};

// Four colour pixels (twelve samples) from (x, y). The three result vectors hold the
// samples (pixel.channel) 0.0 0.1 0.2 1.0 | 1.1 1.2 2.0 2.1 | 2.2 3.0 3.1 3.2.
struct ColorBlock {
    static constexpr int kBpp = 3;
    static constexpr int32_t kSamples = 4;
    __m128i offX, offY, chan0, chan1, chan2;

    ZTQ_SSE41 explicit ColorBlock(const DrawRun& run) {
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        offX = _mm_mullo_epi32(lane, _mm_set1_epi32(run.vx));
        offY = _mm_mullo_epi32(lane, _mm_set1_epi32(run.vy));
        chan0 = _mm_setr_epi32(0, 1, 2, 0);
        chan1 = _mm_setr_epi32(1, 2, 0, 1);
        chan2 = _mm_setr_epi32(2, 0, 1, 2);
    }

    ZTQ_SSE41 void operator()(const DrawRun& run, uint8_t* d, int32_t x, int32_t y, int32_t k0) const {
        const Lines l = blockLines(run, y, kSamples, 3 * k0);
        const __m128i xv = _mm_add_epi32(_mm_set1_epi32(x), offX);
        const __m128i rel = _mm_sub_epi32(_mm_srai_epi32(xv, kShift), _mm_set1_epi32(k0));
        const __m128i idx = _mm_add_epi32(rel, _mm_add_epi32(rel, rel));
        const __m128i w = weights(xv);
        const __m128i fy = _mm_add_epi32(_mm_set1_epi32(y & kMask), offY);
        const __m128i r0 = blend(l, tapMask(_mm_add_epi32(_mm_shuffle_epi32(idx, 0x40), chan0), 3),
                                 _mm_shuffle_epi32(w, 0x40), _mm_shuffle_epi32(fy, 0x40));
        const __m128i r1 = blend(l, tapMask(_mm_add_epi32(_mm_shuffle_epi32(idx, 0xA5), chan1), 3),
                                 _mm_shuffle_epi32(w, 0xA5), _mm_shuffle_epi32(fy, 0xA5));
        const __m128i r2 = blend(l, tapMask(_mm_add_epi32(_mm_shuffle_epi32(idx, 0xFE), chan2), 3),
                                 _mm_shuffle_epi32(w, 0xFE), _mm_shuffle_epi32(fy, 0xFE));
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(r0, r1), _mm_packus_epi32(r2, r2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
        const int tail = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        __builtin_memcpy(d + 8, &tail, 4);
    }
};

// Blocks wherever all their samples come before the run's last one and the 16-byte
// loads stay inside the lines; single plain samples elsewhere.
template <class Block>
ZTQ_SSE41 void drawInBlocks(const DrawRun& run) {
    constexpr int bpp = Block::kBpp;
    constexpr int32_t n = Block::kSamples;
    if (run.count <= 0) {
        return;
    }
    const Block block(run);
    const int32_t lineBytes = bpp * (run.lastCol + 1);
    const int32_t last = run.count - 1;
    int32_t x = run.x;
    int32_t y = run.y;
    uint8_t* d = run.dst;
    int32_t i = 0;
    while (i < last) {
        const int32_t k0 = x >> kShift;
        const bool whole = last - i >= n && bpp * k0 + 16 <= lineBytes;
        if (whole) {
            block(run, d, x, y, k0);
        } else {
            sampleSafe<bpp>(d, run.lines, x, y);
        }
        const int32_t step = whole ? n : 1;
        i += step;
        d += step * bpp;
        x += step * run.vx;
        y += step * run.vy;
    }
    sampleSafe<bpp>(d, run.lines, x, y);
}

}  // namespace

void DrawLine_Gray2_sse41(const DrawRun& run) {
    drawInBlocks<GrayBlock>(run);
}

void DrawLine_Color2_sse41(const DrawRun& run) {
    drawInBlocks<ColorBlock>(run);
}

#undef ZTQ_SSE41

}  // namespace Vum::Rastro::rotate
