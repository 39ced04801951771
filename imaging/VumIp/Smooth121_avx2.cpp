// The AVX2 smoothing steps and mid-ranges (see Smooth121_avx2.h). What follows the
// headers is compiled for AVX2; the ends and the last columns go to the plain forms.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "VumIp/Smooth121_avx2.h"
#include "VumIp/cbfunc_adaptregion.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Filter {

void Line121Filter_avx2(uint16_t* h, const uint8_t* p, int32_t w) {
    if (w < 34) {
        IntegrityLine121Filter(h, p, w);
        return;
    }
    h[0] = uint16_t(3 * p[0] + p[1]);
    int32_t x = 1;
    for (; x + 17 <= w; x += 16) {
        const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x - 1)));
        const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)));
        const __m256i r = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + x),
                            _mm256_add_epi16(_mm256_add_epi16(l, r), _mm256_add_epi16(c, c)));
    }
    for (; x < w - 1; ++x) {
        h[x] = uint16_t(p[x - 1] + 2 * p[x] + p[x + 1]);
    }
    h[w - 1] = uint16_t(p[w - 2] + 3 * p[w - 1]);
}

void Filter121_avx2(uint8_t* dst, const uint16_t* a, const uint16_t* c, const uint16_t* b, int32_t w) {
    auto sum = [&](int32_t x) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(va, vb), _mm256_add_epi16(vc, vc)), 4);
    };
    int32_t x = 0;
    for (; x + 32 <= w; x += 32) {
        // packus works within 128-bit halves: the quarter order 0, 2, 1, 3 restores the columns.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum(x), sum(x + 16)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
    }
    IntegrityFilter121(dst + x, a + x, c + x, b + x, w - x);
}

}  // namespace Filter

namespace {

inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// PairMidRanges 32 blocks a step, the last step overlapping the one before.
void pairMidRanges(uint8_t* dst, const uint8_t* hi, const uint8_t* loInverted, int32_t n) {
    if (n < 32) {
        PairMidRanges(dst, hi, loInverted, n);
        return;
    }
    const __m256i one = _mm256_set1_epi8(1);
    for (int32_t k = 0; k < n; k = k + 64 <= n ? k + 32 : (k + 32 < n ? n - 32 : n)) {
        const __m256i h = _mm256_max_epu8(load32(hi + k), load32(hi + k + 1));
        // 255 - x is ~x.
        const __m256i l =
            _mm256_xor_si256(_mm256_max_epu8(load32(loInverted + k), load32(loInverted + k + 1)),
                             _mm256_set1_epi8(char(0xFF)));
        // (h + l) >> 1: the rounded-up average less the odd bit.
        const __m256i mid =
            _mm256_sub_epi8(_mm256_avg_epu8(h, l), _mm256_and_si256(_mm256_xor_si256(h, l), one));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), mid);
    }
}

}  // namespace

void GetMaxMinBand_avx2(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride) {
    // Block i spans the groups of four columns i and i + 1: each group is reduced
    // over the 8 lines once, eight groups a step, then neighbouring groups paired.
    constexpr int32_t kChunk = 256;
    const __m256i ones = _mm256_set1_epi8(char(0xFF));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    // Byte 0 of each 32-bit lane of v, as eight bytes.
    auto lanes = [&](__m256i v) {
        v = _mm256_and_si256(v, lowByte);
        v = _mm256_packs_epi32(v, v);   // per half: 4 words, twice
        v = _mm256_packus_epi16(v, v);  // per half: 4 bytes, four times
        const uint64_t low = uint32_t(_mm256_cvtsi256_si32(v));
        const uint64_t high = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1)));
        return low | (high << 32);
    };
    uint8_t hi[kChunk + 8];
    uint8_t loInverted[kChunk + 8];  // 255 minus the minimum
    for (int32_t first = 0; first < count; first += kChunk) {
        const int32_t n = std::min(kChunk, count - first);
        const int32_t groups = n + 1;
        const uint8_t* p = src + 4 * int64_t(first);
        int32_t g = 0;
        // The last step overlaps the one before when the groups are not a multiple
        // of 8: a group comes out the same when reduced twice.
        for (; g < groups && groups >= 8;
             g = g + 16 <= groups ? g + 8 : (g + 8 < groups ? groups - 8 : groups)) {
            const uint8_t* q = p + 4 * int64_t(g);
            __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            __m256i l = h;
            for (int y = 1; y < 8; ++y) {
                const __m256i v =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + int64_t(y) * stride));
                h = _mm256_max_epu8(h, v);
                l = _mm256_min_epu8(l, v);
            }
            // The minimum as the maximum of the inverted bytes: shifts bring in zeros.
            l = _mm256_xor_si256(l, ones);
            h = _mm256_max_epu8(h, _mm256_srli_epi32(h, 8));
            h = _mm256_max_epu8(h, _mm256_srli_epi32(h, 16));
            l = _mm256_max_epu8(l, _mm256_srli_epi32(l, 8));
            l = _mm256_max_epu8(l, _mm256_srli_epi32(l, 16));
            const uint64_t hs = lanes(h);
            const uint64_t ls = lanes(l);
            std::memcpy(hi + g, &hs, 8);
            std::memcpy(loInverted + g, &ls, 8);
        }
        MidRangeGroups(p, g, groups, stride, hi, loInverted);
        pairMidRanges(dst + first, hi, loInverted, n);
    }
}

#pragma GCC pop_options
