// The AVX2 threshold line (see Binalize_avx2.h). What follows the headers is compiled
// for AVX2. Each 8-pixel group is reversed before the byte mask is taken, so that the
// group's first pixel lands in the top bit of its byte.
#include <immintrin.h>

#include <cstring>

#include "VumIp/Binalize_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace binalize {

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

}  // namespace binalize

#pragma GCC pop_options
