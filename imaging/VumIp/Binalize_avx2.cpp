// The AVX2 threshold line (see Binalize_avx2.h). What follows the headers is compiled
// for AVX2. Each 8-pixel group is reversed before the byte mask is taken, so that the
// group's first pixel lands in the top bit of its byte.
#include <immintrin.h>

#include <cstring>

#include "VumIp/Binalize_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace binalize {

namespace {

inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

int32_t thresholdLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice) {
    const int32_t n = width / 32 * 32;
    // s < slice as s <= slice - 1; slices outside 1 .. 255 make every pixel one colour.
    const bool all = slice > 255;
    const bool none = slice <= 0;
    const __m256i top = _mm256_set1_epi8(char(all || none ? 0 : slice - 1));
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                             3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (int32_t x = 0; x < n; x += 32) {
        uint32_t bits;
        if (all || none) {
            bits = all ? ~0u : 0u;
        } else {
            const __m256i v =
                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)), reverse);
            bits = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, top), v)));
        }
        std::memcpy(d + x / 8, &bits, 4);
    }
    return n;
}

int32_t regionLine_avx2(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                        const uint8_t* upper, const uint8_t* lower, int32_t width, int phase) {
    const int32_t n = width / 32 * 32;
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                             3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (int32_t x = 0; x < n; x += 32) {
        const __m256i u = load(upper + x);
        const __m256i l = load(lower + x);
        __m256i t = u;
        if (phase == 1) {
            t = _mm256_avg_epu8(u, _mm256_avg_epu8(u, l));
        } else if (phase == 2) {
            t = _mm256_avg_epu8(u, l);
        } else if (phase == 3) {
            t = _mm256_avg_epu8(l, _mm256_avg_epu8(u, l));
        }
        const __m256i s = _mm256_blendv_epi8(load(smooth + x), load(src + x), load(pick + x));
        // Set where threshold <= sample.
        const __m256i set = _mm256_cmpeq_epi8(_mm256_max_epu8(t, s), s);
        const auto bits = uint32_t(_mm256_movemask_epi8(_mm256_shuffle_epi8(set, reverse)));
        std::memcpy(dst + x / 8, &bits, 4);
    }
    return n;
}

}  // namespace binalize

#pragma GCC pop_options
