// The colour-gap classification on 256-bit registers. What follows the headers is
// compiled for AVX2 and runs only where IsAVX2FeatureAvailable() answers true.
#include <immintrin.h>

#include <cstring>

#include "VumIp/ColorGap_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace colorgap {

// Each pass classifies eight pixels and tests the step from a column's old class to its new one
// without a branch; the columns whose judge bit is set go to pending, which needs room for as many
// entries as there are columns. A pass loads 28 bytes from its first pixel though it uses 24, so
// columns must not exceed avx2Columns: width 18 gives 16 columns, and the second group then reads
// bytes 24 to 51 of 54.
size_t classify_avx2(const uint8_t* pixels, int32_t columns, const uint8_t* table, const uint32_t* judgeBits,
                     uint8_t* classes, int32_t* starts, uint32_t* pending) {
    // Pixel i of a 128-bit half into dword i: R | G << 8 | B << 16.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Byte 0 of each dword into the half's first four bytes.
    const __m256i narrow = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                            8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i r5 = _mm256_set1_epi32(0xF8);
    const __m256i g5 = _mm256_set1_epi32(0xF800);
    const __m256i b5 = _mm256_set1_epi32(0xF80000);
    const __m256i none = _mm256_set1_epi32(-1);
    // The judge rows of classes 0-7, 8-15, 16-23 and 24-31, looked up by permutes.
    __m256i rows[4];
    for (int r = 0; r < 4; ++r) {
        rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(judgeBits + 8 * r));
    }
    const __m256i one = _mm256_set1_epi32(1);
    size_t count = 0;
    for (int32_t x = 0; x < columns; x += 8) {
        const uint8_t* p = pixels + 3 * x;
        // The second load starts at pixel 4 so that each half holds four whole pixels from its
        // byte 0; the byte shuffle cannot move data between halves.
        const __m256i raw = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i v = _mm256_shuffle_epi8(raw, spread);
        // Red moves from bits 3-7 to 10-14, green from 11-15 to 5-9 and blue from 19-23 to 0-4.
        // The pixel 255, 0, 8 gives 31744 + 1 = 31745.
        const __m256i word = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(v, r5), 7),
                                                             _mm256_srli_epi32(_mm256_and_si256(v, g5), 6)),
                                             _mm256_srli_epi32(_mm256_and_si256(v, b5), 19));
        // Eight scalar loads beat a gather here.
        alignas(32) uint32_t words[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), word);
        uint64_t found = 0;
        for (int i = 0; i < 8; ++i) {
            found |= uint64_t(table[words[i]]) << (8 * i);
        }
        const __m256i k = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(found)));
        // The old classes must be read before the new ones overwrite them below; pending needs
        // them again.
        uint64_t old;
        std::memcpy(&old, classes + x, 8);
        const __m256i q = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(old)));
        // The permutes use only the low three bits of q. Bits 3 and 4 are shifted into the sign
        // bit, which is what blendv tests: q = 21 takes entry 5 of rows[2], which is
        // judgeBits[21].
        const __m256 q8 = _mm256_castsi256_ps(_mm256_slli_epi32(q, 28));
        const __m256 q16 = _mm256_castsi256_ps(_mm256_slli_epi32(q, 27));
        const __m256 lowRows =
            _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(rows[0], q)),
                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(rows[1], q)), q8);
        const __m256 highRows =
            _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(rows[2], q)),
                             _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(rows[3], q)), q8);
        const __m256i row = _mm256_castps_si256(_mm256_blendv_ps(lowRows, highRows, q16));
        // A k above 31 shifts the whole row out and so counts as clear.
        const __m256i hit = _mm256_and_si256(_mm256_srlv_epi32(row, k), one);
        const __m256i clear = _mm256_cmpeq_epi32(hit, _mm256_setzero_si256());
        auto* s = reinterpret_cast<__m256i*>(starts + x);
        _mm256_storeu_si256(s, _mm256_blendv_epi8(_mm256_loadu_si256(s), none, clear));
        const __m256i packed = _mm256_shuffle_epi8(k, narrow);
        const int32_t k0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(packed));
        const int32_t k1 = _mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1));
        std::memcpy(classes + x, &k0, 4);
        std::memcpy(classes + x + 4, &k1, 4);
        uint32_t left = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(clear))) & 0xFF;
        while (left != 0) {
            const int i = __builtin_ctz(left);
            left &= left - 1;
            // Columns come out in ascending order; column 19 with old class 5 is stored as 19 *
            // 256 + 5 = 4869.
            pending[count++] = uint32_t(x + i) << 8 | uint32_t((old >> (8 * i)) & 0xFF);
        }
    }
    return count;
}

void markedColumns_avx2(const uint8_t* above, const uint8_t* here, const uint8_t* below, size_t groups,
                        uint32_t* words) {
    for (size_t g = 0; g < groups; ++g) {
        const auto load = [g](const uint8_t* line) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 32 * g));
        };
        const __m256i any = _mm256_or_si256(_mm256_or_si256(load(above), load(here)), load(below));
        // The compare finds the zero bytes, so the inverted mask has a bit for each column with a
        // nonzero mark on at least one line, whatever the mark's value.
        words[g] = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(any, _mm256_setzero_si256())));
    }
}

}  // namespace colorgap

#pragma GCC pop_options
