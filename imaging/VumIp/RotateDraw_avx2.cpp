// AVX2 form of the rotation's colour stretch drawer: two blocks of four colour pixels
// side by side, each 128-bit half doing what the SSE4.1 block does for its own four
// (its own source lines and its own 16-byte loads), with the same unsigned 32-bit
// arithmetic as bilinearSample, so the values are equal. What follows the headers is
// compiled for AVX2 and runs only where IsAVX2FeatureAvailable() answers true.
#include <immintrin.h>

#include "VumIp/RotateDraw.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Vum::Rastro::rotate {

namespace {

using detail::kMask;
using detail::kShift;
using detail::sampleSafe;

constexpr int32_t kPrefetchLines = 4;
constexpr int32_t kHalf = 4;  // pixels of one half

// The lines one half reads: r and r + 1, and the third line it reaches (r + 2 going
// down, r - 1 going up), or null.
struct HalfLines {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* other;
};

inline HalfLines halfLines(const DrawRun& run, int32_t y, int32_t byteOffset) {
    const int32_t r = y >> kShift;
    const int32_t fyEnd = (y & kMask) + (kHalf - 1) * run.vy;
    HalfLines l{};
    l.p = run.lines[r] + byteOffset;
    l.q = (r + 1 < run.rows ? run.lines[r + 1] : run.lines[r]) + byteOffset;
    if (r + kPrefetchLines < run.rows) {
        _mm_prefetch(reinterpret_cast<const char*>(run.lines[r + kPrefetchLines] + byteOffset), _MM_HINT_T0);
    }
    if (run.vy > 0 && fyEnd > kMask) {
        l.other = run.lines[r + 2] + byteOffset;
    } else if (run.vy < 0 && fyEnd < 0) {
        l.other = run.lines[r - 1] + byteOffset;
    }
    return l;
}

inline __m256i load2(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

inline __m256i taps(__m256i v, __m256i mask, __m256i w) {
    return _mm256_madd_epi16(_mm256_shuffle_epi8(v, mask), w);
}

inline __m256i weights(__m256i x) {
    const __m256i fx = _mm256_and_si256(x, _mm256_set1_epi32(kMask));
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4096), fx), _mm256_slli_epi32(fx, 16));
}

inline __m256i tapMask(__m256i idx) {
    return _mm256_add_epi32(_mm256_add_epi32(idx, _mm256_slli_epi32(idx, 16)),
                            _mm256_set1_epi32(static_cast<int>(0x80008000u + (3u << 16))));
}

// The eight colour pixels' lines loaded once per block: a, b the lines r, r + 1 of
// each half, c the third line (each half's p where it reaches none; its lanes then
// never pick it).
struct Rows {
    __m256i a, b, c;
    bool third;
    bool down;
};

inline __m256i blend(const Rows& rows, __m256i mask, __m256i w, __m256i fy) {
    const __m256i a = taps(rows.a, mask, w);
    const __m256i b = taps(rows.b, mask, w);
    __m256i top = a;
    __m256i bottom = b;
    __m256i f = fy;
    if (rows.third) {
        const __m256i c = taps(rows.c, mask, w);
        const __m256i k4096 = _mm256_set1_epi32(4096);
        if (rows.down) {
            const __m256i m = _mm256_cmpgt_epi32(fy, _mm256_set1_epi32(kMask));
            top = _mm256_blendv_epi8(a, b, m);
            bottom = _mm256_blendv_epi8(b, c, m);
            f = _mm256_sub_epi32(fy, _mm256_and_si256(m, k4096));
        } else {
            const __m256i m = _mm256_cmpgt_epi32(_mm256_setzero_si256(), fy);
            top = _mm256_blendv_epi8(a, c, m);
            bottom = _mm256_blendv_epi8(b, a, m);
            f = _mm256_add_epi32(fy, _mm256_and_si256(m, k4096));
        }
    }
    const __m256i g = _mm256_sub_epi32(_mm256_set1_epi32(4096), f);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, g), _mm256_mullo_epi32(bottom, f)), 24);
}

// Eight colour pixels from (x, y): pixels 0-3 in the low half (first pixel column k0),
// 4-7 in the high half (first pixel column k1).
struct ColorBlock8 {
    __m256i offX, offY, chan0, chan1, chan2;

    explicit ColorBlock8(const DrawRun& run) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
        offX = _mm256_mullo_epi32(lane, _mm256_set1_epi32(run.vx));
        offY = _mm256_mullo_epi32(lane, _mm256_set1_epi32(run.vy));
        chan0 = _mm256_setr_epi32(0, 1, 2, 0, 0, 1, 2, 0);
        chan1 = _mm256_setr_epi32(1, 2, 0, 1, 1, 2, 0, 1);
        chan2 = _mm256_setr_epi32(2, 0, 1, 2, 2, 0, 1, 2);
    }

    void operator()(const DrawRun& run, uint8_t* d, int32_t x, int32_t y, int32_t k0, int32_t k1) const {
        const int32_t xh = x + kHalf * run.vx;
        const int32_t yh = y + kHalf * run.vy;
        const HalfLines lo = halfLines(run, y, 3 * k0);
        const HalfLines hi = halfLines(run, yh, 3 * k1);
        Rows rows;
        rows.a = load2(lo.p, hi.p);
        rows.b = load2(lo.q, hi.q);
        rows.third = lo.other != nullptr || hi.other != nullptr;
        rows.down = run.vy > 0;
        if (rows.third) {
            rows.c = load2(lo.other != nullptr ? lo.other : lo.p, hi.other != nullptr ? hi.other : hi.p);
        }
        const __m256i xv = _mm256_add_epi32(_mm256_setr_epi32(x, x, x, x, xh, xh, xh, xh), offX);
        const __m256i base = _mm256_setr_epi32(k0, k0, k0, k0, k1, k1, k1, k1);
        const __m256i rel = _mm256_sub_epi32(_mm256_srai_epi32(xv, kShift), base);
        const __m256i idx = _mm256_add_epi32(rel, _mm256_add_epi32(rel, rel));
        const __m256i w = weights(xv);
        const int32_t fy0 = y & kMask;
        const int32_t fy1 = yh & kMask;
        const __m256i fy = _mm256_add_epi32(_mm256_setr_epi32(fy0, fy0, fy0, fy0, fy1, fy1, fy1, fy1), offY);
        const __m256i r0 = blend(rows, tapMask(_mm256_add_epi32(_mm256_shuffle_epi32(idx, 0x40), chan0)),
                                 _mm256_shuffle_epi32(w, 0x40), _mm256_shuffle_epi32(fy, 0x40));
        const __m256i r1 = blend(rows, tapMask(_mm256_add_epi32(_mm256_shuffle_epi32(idx, 0xA5), chan1)),
                                 _mm256_shuffle_epi32(w, 0xA5), _mm256_shuffle_epi32(fy, 0xA5));
        const __m256i r2 = blend(rows, tapMask(_mm256_add_epi32(_mm256_shuffle_epi32(idx, 0xFE), chan2)),
                                 _mm256_shuffle_epi32(w, 0xFE), _mm256_shuffle_epi32(fy, 0xFE));
        // Per half: the twelve samples of its four pixels in bytes 0 to 11.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r2));
        const __m128i first = _mm256_castsi256_si128(bytes);
        const __m128i second = _mm256_extracti128_si256(bytes, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), first);
        const int firstTail = _mm_cvtsi128_si32(_mm_srli_si128(first, 8));
        __builtin_memcpy(d + 8, &firstTail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), second);
        const int secondTail = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
        __builtin_memcpy(d + 20, &secondTail, 4);
    }
};

}  // namespace

// Blocks wherever all eight samples come before the run's last one and both halves'
// 16-byte loads stay inside the lines; single plain samples elsewhere.
void DrawLine_Color2_avx2(const DrawRun& run) {
    constexpr int32_t n = 2 * kHalf;
    if (run.count <= 0) {
        return;
    }
    const ColorBlock8 block(run);
    const int32_t lineBytes = 3 * (run.lastCol + 1);
    const int32_t last = run.count - 1;
    int32_t x = run.x;
    int32_t y = run.y;
    uint8_t* d = run.dst;
    int32_t i = 0;
    while (i < last) {
        const int32_t k0 = x >> kShift;
        const int32_t k1 = (x + kHalf * run.vx) >> kShift;
        const bool whole = last - i >= n && 3 * k1 + 16 <= lineBytes;
        if (whole) {
            block(run, d, x, y, k0, k1);
        } else {
            sampleSafe<3>(d, run.lines, x, y);
        }
        const int32_t step = whole ? n : 1;
        i += step;
        d += step * 3;
        x += step * run.vx;
        y += step * run.vy;
    }
    sampleSafe<3>(d, run.lines, x, y);
}

}  // namespace Vum::Rastro::rotate

#pragma GCC pop_options
