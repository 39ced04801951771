// The AVX2 level rule of the edge emphasis (see EdgeFunc_avx2.h). What follows the
// headers is compiled for AVX2.
#include <immintrin.h>

#include "VumIp/EdgeFunc_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// (s x mul) / 2^shift truncated, in 16-bit lanes.
inline __m256i slope(__m256i s, __m256i mul, __m128i shift, __m256i round) {
    const __m256i p = _mm256_mullo_epi16(s, mul);
    return _mm256_sra_epi16(_mm256_add_epi16(p, _mm256_and_si256(_mm256_srai_epi16(p, 15), round)), shift);
}

}  // namespace

int32_t edgeFormLine_avx2(uint8_t* d, const uint8_t* c, const int16_t* sum, int32_t n, const EdgeLevelForm& f) {
    const __m256i dead = _mm256_set1_epi16(f.dead);
    const __m256i knee = _mm256_set1_epi16(f.knee);
    const __m256i lowMul = _mm256_set1_epi16(f.lowMul);
    const __m256i highMul = _mm256_set1_epi16(f.highMul);
    const __m128i lowShift = _mm_cvtsi32_si128(f.lowShift);
    const __m128i highShift = _mm_cvtsi32_si128(f.highShift);
    const __m256i lowRound = _mm256_set1_epi16(int16_t((1 << f.lowShift) - 1));
    const __m256i highRound = _mm256_set1_epi16(int16_t((1 << f.highShift) - 1));
    const __m256i hi = _mm256_set1_epi16(f.limit);
    const __m256i lo = _mm256_set1_epi16(int16_t(-f.limit));
    const __m256i zero = _mm256_setzero_si256();
    const bool soften = f.soften;
    auto level = [&](__m256i s) {
        if (soften) {
            s = _mm256_sub_epi16(zero, s);
        }
        const __m256i m = _mm256_abs_epi16(s);
        const __m256i v = _mm256_blendv_epi8(slope(s, lowMul, lowShift, lowRound),
                                             slope(s, highMul, highShift, highRound), _mm256_cmpgt_epi16(m, knee));
        return _mm256_min_epi16(_mm256_max_epi16(_mm256_and_si256(v, _mm256_cmpgt_epi16(m, dead)), lo), hi);
    };
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i + 16));
        const __m256i c0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(px));
        const __m256i c1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(px, 1));
        const __m256i out = _mm256_packus_epi16(_mm256_add_epi16(c0, level(s0)), _mm256_add_epi16(c1, level(s1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_permute4x64_epi64(out, 0xD8));
    }
    for (; i + 16 <= n; i += 16) {
        const __m256i c0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
        const __m256i out = _mm256_packus_epi16(_mm256_add_epi16(c0, level(s0)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(out, 0xD8)));
    }
    return i;
}

#pragma GCC pop_options
