// The AVX2 forms of the sRGB row conversion and of the gray conversion (see
// ColorConversion.h); they give exactly the plain forms' bytes. What follows the
// headers is compiled for AVX2 and runs only where IsAVX2FeatureAvailable() is true.
//
// Both gather each output's pixel with byte shuffles inside 128-bit halves: a
// register holds 16 source bytes in each half, the shuffle spreads a pixel's red and
// green into one 32-bit lane's two 16-bit words and its blue into another register's,
// and madd weighs them in 32 bits.
#include <immintrin.h>

#include <cstdint>

#include "pipeline/ColorConversionKernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The 16 bytes at lo into the low half, the 16 at hi into the high half.
inline __m256i loadHalves(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

}  // namespace

namespace Vum::Rastro::ZTQ417::detail {

namespace {

// sRGB: 16 pixels (48 output bytes) a round, in three blocks of 16 bytes. Block b
// starts at byte j = 16 b of the round; its register holds bytes j - 2 .. j + 13 in
// the low half and j + 6 .. j + 21 in the high half, except block 0's low half, which
// starts at j: a load reaching back into the round before would wait for that round's
// stores. Group 0 makes outputs j .. j + 3 (low half) and j + 8 .. j + 11 (high
// half), group 1 the four after each, so that packing the two groups' 32-bit sums
// gives the block's 16 outputs in order.
struct SrgbConstants {
    __m256i shuffleRG[3][2], shuffleB[3][2];
    __m256i weightRG[3][2], weightB[3][2];
};

SrgbConstants makeSrgbConstants(const int32_t m[3][3]) {
    SrgbConstants k;
    for (int b = 0; b < 3; ++b) {
        for (int g = 0; g < 2; ++g) {
            alignas(32) int8_t rg[32], bl[32];
            alignas(32) int16_t wrg[16], wb[16];
            for (int half = 0; half < 2; ++half) {
                for (int i = 0; i < 4; ++i) {
                    // Output o, relative to the round; its half's source starts at s.
                    const int o = 16 * b + 8 * half + 4 * g + i;
                    const int s = b == 0 && half == 0 ? 0 : 16 * b + 8 * half - 2;
                    const int c = o % 3;
                    const int red = o - c - s;
                    const int lane = 16 * half + 4 * i;
                    rg[lane + 0] = int8_t(red);
                    rg[lane + 1] = -128;
                    rg[lane + 2] = int8_t(red + 1);
                    rg[lane + 3] = -128;
                    bl[lane + 0] = int8_t(red + 2);
                    bl[lane + 1] = bl[lane + 2] = bl[lane + 3] = -128;
                    const int word = 8 * half + 2 * i;
                    wrg[word] = int16_t(m[c][0]);
                    wrg[word + 1] = int16_t(m[c][1]);
                    wb[word] = int16_t(m[c][2]);
                    wb[word + 1] = 0;
                }
            }
            k.shuffleRG[b][g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rg));
            k.shuffleB[b][g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bl));
            k.weightRG[b][g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(wrg));
            k.weightB[b][g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(wb));
        }
    }
    return k;
}

// The 16 outputs of block b from its source register, as 16-bit words in order.
inline __m256i srgbBlock(__m256i src, const SrgbConstants& k, int b) {
    const __m256i round = _mm256_set1_epi32(512);
    __m256i sums[2];
    for (int g = 0; g < 2; ++g) {
        const __m256i rg = _mm256_madd_epi16(_mm256_shuffle_epi8(src, k.shuffleRG[b][g]), k.weightRG[b][g]);
        const __m256i bl = _mm256_madd_epi16(_mm256_shuffle_epi8(src, k.shuffleB[b][g]), k.weightB[b][g]);
        sums[g] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(rg, bl), round), 10);
    }
    return _mm256_packs_epi32(sums[0], sums[1]);
}

}  // namespace

void srgbRows_avx2(uint8_t* first, size_t sync, int32_t rows, int32_t width, const int32_t matrix[3][3]) {
    const SrgbConstants k = makeSrgbConstants(matrix);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = first + size_t(y) * sync;
        int32_t p = 0;
        // A round reads six bytes past its 48.
        for (; 3 * (p + 16) + 6 <= 3 * width; p += 16) {
            uint8_t* j = row + 3 * size_t(p);
            // Every load comes before the stores: the rows convert in place.
            const __m256i s0 = loadHalves(j, j + 6);
            const __m256i s1 = loadHalves(j + 14, j + 22);
            const __m256i s2 = loadHalves(j + 30, j + 38);
            const __m256i v0 = srgbBlock(s0, k, 0);
            const __m256i v1 = srgbBlock(s1, k, 1);
            const __m256i v2 = srgbBlock(s2, k, 2);
            const __m256i out01 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
            const __m256i out2 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v2, v2), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(j), out01);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(j + 32), _mm256_castsi256_si128(out2));
        }
        srgbPixels(row, p, width, matrix);
    }
}

}  // namespace Vum::Rastro::ZTQ417::detail

namespace Vum::Rastro::detail {

// Gray: eight pixels a register, pixels 0-3 of 24 bytes in the low half and 4-7 in
// the high. The quotient by 1000 is the quotient of sum >> 3 by 125, and for
// t <= 31875 that is (t x 33555) >> 22: 33555 x 125 exceeds 2^22 by 71, and
// 71 t stays below 2^22.
int32_t grayGroups_avx2(const uint8_t* in, uint8_t* out, int32_t width) {
    const __m256i shuffleRG =
        _mm256_setr_epi8(0, -128, 1, -128, 3, -128, 4, -128, 6, -128, 7, -128, 9, -128, 10, -128, 0, -128, 1,
                         -128, 3, -128, 4, -128, 6, -128, 7, -128, 9, -128, 10, -128);
    const __m256i shuffleB =
        _mm256_setr_epi8(2, -128, -128, -128, 5, -128, -128, -128, 8, -128, -128, -128, 11, -128, -128, -128,
                         2, -128, -128, -128, 5, -128, -128, -128, 8, -128, -128, -128, 11, -128, -128, -128);
    const __m256i weightRG = _mm256_set1_epi32(587 << 16 | 299);
    const __m256i weightB = _mm256_set1_epi32(114);
    const __m256i reciprocal = _mm256_set1_epi16(int16_t(33555));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto sum8 = [&](const uint8_t* px) {
        const __m256i src = loadHalves(px, px + 12);
        const __m256i rg = _mm256_madd_epi16(_mm256_shuffle_epi8(src, shuffleRG), weightRG);
        const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(src, shuffleB), weightB);
        return _mm256_srli_epi32(_mm256_add_epi32(rg, b), 3);
    };
    const auto quotient = [&](__m256i eighths) {
        return _mm256_srli_epi16(_mm256_mulhi_epu16(eighths, reciprocal), 6);
    };
    int32_t p = 0;
    // The last load of a round ends four bytes past its 96.
    for (; 3 * (p + 32) + 4 <= 3 * width; p += 32) {
        const uint8_t* src = in + 3 * size_t(p);
        // Words: pixels 0-3, 8-11 | 4-7, 12-15 and 16-19, 24-27 | 20-23, 28-31.
        const __m256i w0 = quotient(_mm256_packs_epi32(sum8(src), sum8(src + 24)));
        const __m256i w1 = quotient(_mm256_packs_epi32(sum8(src + 48), sum8(src + 72)));
        // Dwords of four pixels: 0, 8, 16, 24 | 4, 12, 20, 28.
        const __m256i gray = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w0, w1), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), gray);
    }
    return p;
}

}  // namespace Vum::Rastro::detail

#pragma GCC pop_options
