// The samples of 32 pixel-order colour pixels as three registers, for the AVX2 files
// only (what follows is compiled for AVX2).
#pragma once

#include <immintrin.h>

#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace splitrgb {

// Shuffle masks that gather sample `channel` of 16 pixels from one of the three
// 16-byte thirds of their 48 bytes (-1 where the sample lies in another third).
struct Masks {
    __m256i m[3][3];  // [channel][third]
};

inline Masks makeMasks() {
    Masks s;
    for (int c = 0; c < 3; ++c) {
        for (int t = 0; t < 3; ++t) {
            alignas(32) int8_t bytes[32];
            for (int j = 0; j < 16; ++j) {
                const int src = 3 * j + c;
                bytes[j] = bytes[j + 16] = int8_t(src / 16 == t ? src % 16 : -1);
            }
            s.m[c][t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
        }
    }
    return s;
}

inline const Masks& masks() {
    static const Masks s = makeMasks();
    return s;
}

// The 96 bytes from p as red, green and blue: pixels 0-15 in the low lanes, 16-31 in
// the high lanes.
inline void split(const uint8_t* p, __m256i rgb[3]) {
    __m256i third[3];
    for (int t = 0; t < 3; ++t) {
        third[t] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * t))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + 16 * t)), 1);
    }
    const Masks& s = masks();
    for (int c = 0; c < 3; ++c) {
        rgb[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(third[0], s.m[c][0]),
                                                 _mm256_shuffle_epi8(third[1], s.m[c][1])),
                                 _mm256_shuffle_epi8(third[2], s.m[c][2]));
    }
}

}  // namespace splitrgb

#pragma GCC pop_options
