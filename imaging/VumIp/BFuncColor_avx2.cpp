// The AVX2 colour binarisations (see BFuncColor_avx2.h). What follows the headers is
// compiled for AVX2. Eight pixels a register in reverse order, pixels 7-4 in the low
// half and 3-0 in the high, so that the lane mask is the output byte as it stands.
#include <immintrin.h>

#include "VumIp/BFuncColor_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace bfunccolor {

namespace {

// Sample c of the four pixels of a half, last pixel first, as 32-bit lanes.
inline __m256i spread(char c) {
    return _mm256_setr_epi8(char(9 + c), -1, -1, -1, char(6 + c), -1, -1, -1, char(3 + c), -1, -1, -1, c, -1,
                            -1, -1, char(9 + c), -1, -1, -1, char(6 + c), -1, -1, -1, char(3 + c), -1, -1, -1,
                            c, -1, -1, -1);
}

// Pixels 4-7 from p in the low half, 0-3 in the high.
inline __m256i reversed8(const uint8_t* p) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 1);
}

}  // namespace

int32_t luminanceLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice) {
    const __m256i red = spread(0), green = spread(1), blue = spread(2);
    const __m256i redMul = _mm256_set1_epi32(kRedForm.mul), redAdd = _mm256_set1_epi32(kRedForm.add);
    const __m256i greenMul = _mm256_set1_epi32(kGreenForm.mul), greenAdd = _mm256_set1_epi32(kGreenForm.add);
    const __m256i blueMul = _mm256_set1_epi32(kBlueForm.mul), blueAdd = _mm256_set1_epi32(kBlueForm.add);
    const __m256i limit = _mm256_set1_epi32(slice);
    int32_t x = 0;
    for (; 3 * (x + 8) + 4 <= 3 * width; x += 8) {
        const __m256i v = reversed8(s + 3 * x);
        const __m256i r = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, red), redMul), redAdd), kRedForm.shift);
        const __m256i g = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, green), greenMul), greenAdd),
            kGreenForm.shift);
        const __m256i b = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, blue), blueMul), blueAdd),
            kBlueForm.shift);
        const __m256i black = _mm256_cmpgt_epi32(limit, _mm256_add_epi32(_mm256_add_epi32(r, g), b));
        d[x / 8] = uint8_t(_mm256_movemask_ps(_mm256_castsi256_ps(black)));
    }
    return x;
}

int32_t channelsLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice) {
    const __m256i red = spread(0), green = spread(1), blue = spread(2);
    const __m256i limit = _mm256_set1_epi32(slice);
    int32_t x = 0;
    for (; 3 * (x + 8) + 4 <= 3 * width; x += 8) {
        const __m256i v = reversed8(s + 3 * x);
        const __m256i r = _mm256_cmpgt_epi32(limit, _mm256_shuffle_epi8(v, red));
        const __m256i g = _mm256_cmpgt_epi32(limit, _mm256_shuffle_epi8(v, green));
        const __m256i b = _mm256_cmpgt_epi32(limit, _mm256_shuffle_epi8(v, blue));
        d[x / 8] =
            uint8_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(_mm256_and_si256(r, g), b))));
    }
    return x;
}

}  // namespace bfunccolor

#pragma GCC pop_options
