// The AVX2 cell sums (see BlockRows_avx2.h). What follows the headers is compiled for
// AVX2. Sums of 4 columns come from sums of absolute differences over 8 bytes: one of
// the bytes masked to the first 4 columns, one of all 8, the second cell the difference.
#include <immintrin.h>

#include "VumIp/BlockRows_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace blockrows {

namespace {

// Unaligned loads, because lines and the one-pixel shift can start at any address.
inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Called with i + 1 as well, so the last step reads entry `blocks`, the extra cell that CBlockRows
// keeps.
inline __m256i at(const uint32_t* p, int32_t i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
}

// Larger minus smaller stays within an unsigned byte; a plain byte subtraction of 20 from 10 would
// wrap to 246.
inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

// Against zero this adds up each group of 8 bytes into its own 64-bit lane, so one lane covers two
// neighbouring cells.
inline __m256i sad(__m256i v) {
    return _mm256_sad_epu8(v, _mm256_setzero_si256());
}

// The two cells of lane q from their own sums into cells 2q and 2q + 1: the sums
// fit the low half of their lanes.
inline void pair(__m256i first, __m256i second, uint32_t* out) {
    // The shift puts the second sum into the upper 32 bits of its lane, which is the higher index
    // in memory.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(first, _mm256_slli_epi64(second, 32)));
}

// The same from the first cell's sum and the sum over both.
inline void split(__m256i first, __m256i whole, uint32_t* out) {
    // The whole includes the first cell, so the difference cannot go below zero.
    pair(first, _mm256_sub_epi64(whole, first), out);
}

}  // namespace

void cellRow_avx2(const uint8_t* top, int32_t stride, int32_t cells, uint32_t* sum, uint32_t* right4,
                  uint32_t* right3, uint32_t* down3) {
    // The low bytes of a lane are its leftmost pixels, so this mask keeps columns 0 to 3 of the
    // first cell; first3 keeps columns 0 to 2, and second3 columns 4 to 6.
    const __m256i first4 = _mm256_set1_epi64x(0xFFFFFFFFll);
    const __m256i first3 = _mm256_set1_epi64x(0x00FFFFFFll);
    const __m256i second3 = _mm256_set1_epi64x(0x00FFFFFF00000000ll);
    for (int32_t g = 0; g < cells; g += 8) {
        const uint8_t* p = top + 4 * int64_t(g);
        __m256i sFirst = _mm256_setzero_si256(), sWhole = sFirst;
        __m256i r4First = sFirst, r4Whole = sFirst, r3First = sFirst, r3Second = sFirst;
        __m256i dFirst = sFirst, dWhole = sFirst;
        __m256i line = load32(p);
        for (int y = 0; y < 4; ++y) {
            // Shifted by one pixel, so byte x of h is |p[x + 1] - p[x]|. In the last step this
            // reads the column after the cells.
            const __m256i right = load32(p + int64_t(y) * stride + 1);
            sFirst = _mm256_add_epi64(sFirst, sad(_mm256_and_si256(line, first4)));
            sWhole = _mm256_add_epi64(sWhole, sad(line));
            const __m256i h = absDiff(line, right);
            r4First = _mm256_add_epi64(r4First, sad(_mm256_and_si256(h, first4)));
            r4Whole = _mm256_add_epi64(r4Whole, sad(h));
            // A split would leave the first cell's column 3 in the second cell's sum, so both
            // cells need a mask of their own.
            r3First = _mm256_add_epi64(r3First, sad(_mm256_and_si256(h, first3)));
            r3Second = _mm256_add_epi64(r3Second, sad(_mm256_and_si256(h, second3)));
            if (y < 3) {
                const __m256i below = load32(p + int64_t(y + 1) * stride);
                const __m256i v = absDiff(line, below);
                dFirst = _mm256_add_epi64(dFirst, sad(_mm256_and_si256(v, first4)));
                dWhole = _mm256_add_epi64(dWhole, sad(v));
                line = below;
            }
        }
        // A cell's sums are at most 16 x 255 = 4080, far below the 32 bits that pair gives each of
        // them.
        split(sFirst, sWhole, sum + g);
        split(r4First, r4Whole, right4 + g);
        pair(r3First, r3Second, right3 + g);
        split(dFirst, dWhole, down3 + g);
    }
}

void down4_avx2(const uint8_t* top, int32_t stride, int32_t cells, const uint32_t* down3, uint32_t* down4) {
    const __m256i first4 = _mm256_set1_epi64x(0xFFFFFFFFll);
    for (int32_t g = 0; g < cells; g += 8) {
        const uint8_t* p = top + 4 * int64_t(g) + 3 * int64_t(stride);
        const __m256i v = absDiff(load32(p), load32(p + stride));
        // down4 is overwritten before down3 is read, so the two must be separate arrays.
        split(sad(_mm256_and_si256(v, first4)), sad(v), down4 + g);
        for (int k = 0; k < 8; ++k) {
            down4[g + k] += down3[g + k];
        }
    }
}

void blocks_avx2(const CellSums& above, const CellSums& below, int32_t blocks, uint32_t* contrast,
                 uint32_t* gradient) {
    for (int32_t i = 0; i < blocks; i += 8) {
        // Loading from i + 1 lines up each block's right-hand cells with its left-hand ones, for
        // eight overlapping blocks at once.
        const __m256i a = at(above.sum, i), b = at(above.sum, i + 1);
        const __m256i c = at(below.sum, i), d = at(below.sum, i + 1);
        // The differences may be negative; the later abs reads the lanes as signed, and the sums
        // are small enough for that.
        const __m256i rows = _mm256_sub_epi32(_mm256_add_epi32(a, b), _mm256_add_epi32(c, d));
        const __m256i columns = _mm256_sub_epi32(_mm256_add_epi32(a, c), _mm256_add_epi32(b, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(contrast + i),
                            _mm256_add_epi32(_mm256_abs_epi32(rows), _mm256_abs_epi32(columns)));
        // The same eight terms as the scalar loop in CBlockRows::Row; the two must change
        // together, or results would depend on the processor.
        __m256i g = _mm256_add_epi32(at(above.right4, i), at(above.right3, i + 1));
        g = _mm256_add_epi32(g, _mm256_add_epi32(at(below.right4, i), at(below.right3, i + 1)));
        g = _mm256_add_epi32(g, _mm256_add_epi32(at(above.down4, i), at(above.down4, i + 1)));
        g = _mm256_add_epi32(g, _mm256_add_epi32(at(below.down3, i), at(below.down3, i + 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gradient + i), g);
    }
}

}  // namespace blockrows

#pragma GCC pop_options
