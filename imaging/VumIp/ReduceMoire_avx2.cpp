// The moire kernels on 256-bit registers. What follows the headers is compiled for
// AVX2 and runs only where IsAVX2FeatureAvailable() answers true; no header with inline functions
// of its own is read after that point.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "VumIp/ReduceMoire_sse2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "VumIp/ReduceMoire_simd.h"

namespace reducemoire {

namespace {

struct Avx2 {
    using I = __m256i;
    using F = __m256;
    static constexpr size_t kBytes = 32;
    static I load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
    static void store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
    static I zero() { return _mm256_setzero_si256(); }
    static I set16(int16_t v) { return _mm256_set1_epi16(v); }
    static I set32(int32_t v) { return _mm256_set1_epi32(v); }
    static F setf(float v) { return _mm256_set1_ps(v); }
    static I unpacklo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
    static I unpackhi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
    static I unpacklo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
    static I unpackhi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
    static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
    static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static I mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
    static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
    static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
    static I cmpgt32(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I and_(I a, I b) { return _mm256_and_si256(a, b); }
    static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I or_(I a, I b) { return _mm256_or_si256(a, b); }
    static F cvtf(I a) { return _mm256_cvtepi32_ps(a); }
    static F mulf(F a, F b) { return _mm256_mul_ps(a, b); }
    static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
    static I sra32(I a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
};

}  // namespace

void maskRows16_avx2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows16<Avx2>(coef, taps, gain4, rows, n, out);
}

void maskRows32_avx2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows32<Avx2>(coef, taps, gain, rows, n, out);
}

}  // namespace reducemoire

namespace reducemoire {

void gather3_avx2(const uint8_t* line, const uint32_t* base, const uint16_t* pattern, const Shuffle* shuffles,
                  size_t groups, uint8_t* out) {
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* from = line + base[g];
        const Shuffle& sh = shuffles[pattern[g]];
        const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(sh.low)));
        const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(sh.high)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * g), _mm_or_si128(low, high));
    }
}

namespace {

// floor((x + y) / 2): the rounding average less the bit it rounded up.
inline __m256i floorAverage(__m256i x, __m256i y, __m256i one) {
    return _mm256_sub_epi8(_mm256_avg_epu8(x, y), _mm256_and_si256(_mm256_xor_si256(x, y), one));
}

}  // namespace

size_t binomialRows_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t n, uint8_t* out) {
    // (a + 2b + c) >> 2 is floor((floor((a + c) / 2) + b) / 2): the dropped bit of the
    // inner sum is worth a quarter, never enough to carry.
    const __m256i one = _mm256_set1_epi8(1);
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
        const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            floorAverage(floorAverage(va, vc, one), vb, one));
    }
    return j;
}

size_t deinterleave_avx2(const uint8_t* line, size_t pixels, size_t spp, uint8_t* even, uint8_t* odd) {
    size_t x = 0;
    if (spp == 3) {
        // Four pixels a round: the even two to the low half, the odd two to the high.
        const __m128i split = _mm_setr_epi8(0, 1, 2, 6, 7, 8, -1, -1, 3, 4, 5, 9, 10, 11, -1, -1);
        for (; 3 * x + 16 <= 3 * pixels; x += 4) {
            const __m128i v =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 3 * x)), split);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(even + 3 * (x / 2)), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(odd + 3 * (x / 2)), _mm_unpackhi_epi64(v, v));
        }
        return x;
    }
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6,
                                           8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (; x + 32 <= pixels; x += 32) {
        const __m256i v = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x)), split), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + x / 2), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + x / 2), _mm256_extracti128_si256(v, 1));
    }
    return x;
}

}  // namespace reducemoire

#pragma GCC pop_options
