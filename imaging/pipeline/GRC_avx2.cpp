// The gray lookup on 256-bit registers (see GRC_avx2.h). What follows the headers is
// compiled for AVX2 and runs only where IsAVX2FeatureAvailable() is true.
//
// A byte shuffle looks up 16 entries and gives 0 where the index byte's top bit is
// set. With y_i = v - 16 i (wrapping), the shuffle of y_i reaches v for 0 <= i <= v / 16
// while v < 128, so XOR-ing the shuffles of the differences of successive 16-entry
// slices leaves slice v / 16 at the low nibble of v. y_8 .. y_15 do the same for the
// upper half of the table, and the top bit of v picks the half.
#include <immintrin.h>

#include "pipeline/GRC_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Vum::Rastro::detail {

size_t toneBytes_avx2(uint8_t* bytes, size_t count, const uint8_t table[256]) {
    // diff[i]: slice i of its half XOR slice i - 1 (slice 0 and 8 as they are), in
    // both 128-bit lanes.
    __m256i diff[16];
    for (int i = 0; i < 16; ++i) {
        const __m128i slice = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i));
        __m128i d = slice;
        if (i % 8 != 0) {
            d = _mm_xor_si128(slice, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * (i - 1))));
        }
        diff[i] = _mm256_broadcastsi128_si256(d);
    }
    const __m256i sixteen = _mm256_set1_epi8(16);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(bytes + i);
        const __m256i v = _mm256_loadu_si256(p);
        __m256i y = v;
        __m256i low = _mm256_shuffle_epi8(diff[0], y);
        for (int s = 1; s < 8; ++s) {
            y = _mm256_sub_epi8(y, sixteen);
            low = _mm256_xor_si256(low, _mm256_shuffle_epi8(diff[s], y));
        }
        y = _mm256_sub_epi8(y, sixteen);
        __m256i high = _mm256_shuffle_epi8(diff[8], y);
        for (int s = 9; s < 16; ++s) {
            y = _mm256_sub_epi8(y, sixteen);
            high = _mm256_xor_si256(high, _mm256_shuffle_epi8(diff[s], y));
        }
        _mm256_storeu_si256(p, _mm256_blendv_epi8(low, high, v));
    }
    return i;
}

}  // namespace Vum::Rastro::detail

#pragma GCC pop_options
