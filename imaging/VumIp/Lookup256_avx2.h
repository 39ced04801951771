// A 256-entry byte table looked up 32 bytes at a time on 256-bit registers, for the
// AVX2 files only (what follows is compiled for AVX2).
//
// A byte shuffle looks up 16 entries and gives 0 where the index byte's top bit is
// set. With y_i = v - 16 i (wrapping), the shuffle of y_i reaches v for 0 <= i <= v / 16
// while v < 128, so XOR-ing the shuffles of the differences of successive 16-entry
// slices leaves slice v / 16 at the low nibble of v. y_8 .. y_15 do the same for the
// upper half of the table, and the top bit of v picks the half.
#pragma once

#include <immintrin.h>

#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace lookup256 {

struct Table {
    __m256i diff[16];  // slice i of its half XOR slice i - 1, in both 128-bit lanes
};

inline Table prepare(const uint8_t table[256]) {
    Table t;
    for (int i = 0; i < 16; ++i) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i));
        if (i % 8 != 0) {
            d = _mm_xor_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * (i - 1))));
        }
        t.diff[i] = _mm256_broadcastsi128_si256(d);
    }
    return t;
}

// table[v] in every byte.
inline __m256i find(const Table& t, __m256i v) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i y = v;
    __m256i low = _mm256_shuffle_epi8(t.diff[0], y);
    for (int s = 1; s < 8; ++s) {
        y = _mm256_sub_epi8(y, sixteen);
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(t.diff[s], y));
    }
    y = _mm256_sub_epi8(y, sixteen);
    __m256i high = _mm256_shuffle_epi8(t.diff[8], y);
    for (int s = 9; s < 16; ++s) {
        y = _mm256_sub_epi8(y, sixteen);
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(t.diff[s], y));
    }
    return _mm256_blendv_epi8(low, high, v);
}

}  // namespace lookup256

#pragma GCC pop_options
