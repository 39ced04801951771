// The AVX2 forms of the colour test's column sums and of the fringe filter's pixel
// tests, 32 pixels at a time; only where IsAVX2FeatureAvailable() is true. They give
// exactly the plain loops' answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detectcolor {

// sum[i] += in[i] (add) or sum[i] = in[i] (set) for whole groups of 32 from i = 0;
// return the count done.
size_t addColumns_avx2(uint32_t* sum, const uint8_t* in, size_t n);
size_t setColumns_avx2(uint32_t* sum, const uint8_t* in, size_t n);

// Per box o the sums of sum's pixel columns [boxEnd[o - 1], boxEnd[o]) (three samples
// a pixel, boxEnd[-1] = 0) into out[4 o .. 4 o + 2]; out[4 o + 3] is left undefined.
// The sums must fit 32 bits, and sum must hold one entry past the last box.
void boxSums_avx2(const uint32_t* sum, const uint32_t* boxEnd, size_t boxes, uint32_t* out);

// For each whole group g of 32 pixels (96 bytes) from line: bit j of words[g] set
// when every sample of pixel 32 g + j is below dark.
void darkPixels_avx2(const uint8_t* line, size_t groups, uint8_t dark, uint32_t* words);

// For each whole group g of 32 pixels from line with candidates[g] non-zero: bit j of
// colour[g] set when bit j of candidates[g] is and pixel 32 g + j is a colour pixel by
// the chroma table (IsColorPixel); 0 for the other groups.
void colourPixels_avx2(const uint8_t* line, size_t groups, const uint32_t* candidates,
                       const uint8_t table[256], uint32_t* colour);

}  // namespace detectcolor
