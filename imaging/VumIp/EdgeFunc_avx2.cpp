// The AVX2 level rule of the edge emphasis (see EdgeFunc_avx2.h). What follows the
// headers is compiled for AVX2.
#include <immintrin.h>

#include "VumIp/EdgeFunc_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The level of 16 sums, the form's constants held in registers. The rule is odd
// (level(-s) = -level(s)), so it runs on |s| and takes the sign of s at the end.
struct Level {
    explicit Level(const EdgeLevelForm& f)
        : dead(_mm256_set1_epi16(f.dead)),
          knee(_mm256_set1_epi16(f.knee)),
          lowMul(_mm256_set1_epi16(f.lowMul)),
          highMul(_mm256_set1_epi16(f.highMul)),
          limit(_mm256_set1_epi16(f.limit)),
          lowShift(_mm_cvtsi32_si128(f.lowShift)),
          highShift(_mm_cvtsi32_si128(f.highShift)) {}

    // level(s) with the sign of `sign` (s itself, or -s for softening).
    __m256i operator()(__m256i s, __m256i sign) const {
        const __m256i m = _mm256_abs_epi16(s);
        const __m256i low = _mm256_srl_epi16(_mm256_mullo_epi16(m, lowMul), lowShift);
        const __m256i high = _mm256_srl_epi16(_mm256_mullo_epi16(m, highMul), highShift);
        const __m256i v = _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi16(m, knee));
        return _mm256_sign_epi16(_mm256_min_epi16(_mm256_and_si256(v, _mm256_cmpgt_epi16(m, dead)), limit),
                                 sign);
    }

    __m256i dead, knee, lowMul, highMul, limit;
    __m128i lowShift, highShift;
};

inline __m256i widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Bytes of 16 words a and 16 words b, saturated, in order.
inline __m256i pack(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

}  // namespace

int32_t edgeCrossLine_avx2(uint8_t* d, const uint8_t* c, const uint8_t* n, const uint8_t* s, int32_t samples,
                           int32_t from, int32_t to, const EdgeLevelForm& f) {
    const Level level(f);
    const bool soften = f.soften;
    auto out = [&](int32_t i) {
        const __m256i ci = widen(c + i);
        const __m256i sides = _mm256_add_epi16(widen(c + i - samples), widen(c + i + samples));
        const __m256i vertical = _mm256_add_epi16(widen(n + i), widen(s + i));
        const __m256i sum = _mm256_sub_epi16(_mm256_slli_epi16(ci, 2), _mm256_add_epi16(sides, vertical));
        return soften ? _mm256_sub_epi16(ci, level(sum, sum)) : _mm256_add_epi16(ci, level(sum, sum));
    };
    int32_t i = from;
    for (; i + 32 <= to; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), pack(out(i), out(i + 16)));
    }
    if (i + 16 <= to) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(pack(out(i), out(i))));
        i += 16;
    }
    return i;
}

int32_t edgeFormLine_avx2(uint8_t* d, const uint8_t* c, const int16_t* sum, int32_t n,
                          const EdgeLevelForm& f) {
    const Level level(f);
    const bool soften = f.soften;
    auto out = [&](int32_t i, const __m256i px) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
        return soften ? _mm256_sub_epi16(px, level(s, s)) : _mm256_add_epi16(px, level(s, s));
    };
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            pack(out(i, widen(c + i)), out(i + 16, widen(c + i + 16))));
    }
    if (i + 16 <= n) {
        const __m256i v = out(i, widen(c + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(pack(v, v)));
        i += 16;
    }
    return i;
}

#pragma GCC pop_options
