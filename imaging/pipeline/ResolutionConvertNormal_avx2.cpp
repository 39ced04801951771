// The AVX2 form of halving two rows into one (see ResolutionConvertNormal.cpp): each
// output sample is (a0 + a1 + b0 + b1) >> 2 of its input pair in both rows, exactly
// the plain form's bytes. Compiled for AVX2; runs only where IsAVX2FeatureAvailable().
//
// Byte shuffles put the two samples of a pair side by side, so that maddubs with ones
// adds them into 16 bits; colour works on two output pixels (12 input bytes) per
// 128-bit half.
#include <immintrin.h>

#include <cstdint>

#include "pipeline/ResolutionConvertNormal.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

namespace Vum::Rastro::detail {

int32_t halveTwoRowsGray_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t columns) {
    const __m256i ones = _mm256_set1_epi8(1);
    int32_t k = 0;
    for (; k + 32 <= columns; k += 32) {
        const uint8_t* pa = a + 2 * k;
        const uint8_t* pb = b + 2 * k;
        const __m256i s0 = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(load(pa), ones), _mm256_maddubs_epi16(load(pb), ones)), 2);
        const __m256i s1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(load(pa + 32), ones),
                                                              _mm256_maddubs_epi16(load(pb + 32), ones)),
                                             2);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), packed);
    }
    return k;
}

int32_t halveTwoRowsColour_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t columns,
                                int32_t rowBytes) {
    // Per half: input pixels P0..P3 in bytes 0..11 give the sums P0 + P1 and P2 + P3.
    const __m256i pairs = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1, 0, 3, 1, 4,
                                           2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
    // After the pack, the 12 valid bytes of each half to its front.
    const __m256i compact = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2,
                                             3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i ones = _mm256_set1_epi8(1);
    auto sums = [&](const uint8_t* pa, const uint8_t* pb, int32_t lo, int32_t hi) {
        const __m256i va = _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(pa + hi),
                                                                   reinterpret_cast<const __m128i*>(pa + lo)),
                                               pairs);
        const __m256i vb = _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(pb + hi),
                                                                   reinterpret_cast<const __m128i*>(pb + lo)),
                                               pairs);
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(va, ones), _mm256_maddubs_epi16(vb, ones)), 2);
    };
    int32_t k = 0;
    // Eight output pixels read 52 input bytes from 6k on.
    for (; k + 8 <= columns && 6 * k + 52 <= rowBytes; k += 8) {
        const uint8_t* pa = a + 6 * k;
        const uint8_t* pb = b + 6 * k;
        const __m256i v1 = sums(pa, pb, 0, 24);   // pixels 0, 1 | 4, 5
        const __m256i v2 = sums(pa, pb, 12, 36);  // pixels 2, 3 | 6, 7
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(v1, v2), compact), order);
        uint8_t* o = out + 3 * k;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(packed, 1));
    }
    return k;
}

}  // namespace Vum::Rastro::detail

#pragma GCC pop_options
