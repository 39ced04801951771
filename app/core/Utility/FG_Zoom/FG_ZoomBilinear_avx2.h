// The bilinear engine's enlarging kernels and the 1-bit packing on 256-bit registers;
// only where Avx2Available() is true. Each does a leading part of its row and answers
// how many samples (pixels when packing) it did; the plain loop does the rest.
// Every quotient is the truncated one of the plain path, exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FG_Zoom.h"

namespace fgzoom {

bool Avx2Available();

// Largest denominator the 8-bit kernels take: their quotients come from single
// precision, whose error stays below 0.5 / denominator up to there.
inline constexpr uint32_t kMaxDenominator8 = 8191;
// Largest the 16-bit kernels take: their sums stay below 2^31.
inline constexpr uint32_t kMaxDenominator16 = 32767;

// out[k] = (older[k] * low + newer[k] * high) / denominator for 8-bit samples.
size_t expandVert8_avx2(const uint32_t* older, const uint32_t* newer, uint8_t* out, size_t count,
                        uint32_t low, uint32_t high, uint32_t denominator);
// The same for 16-bit samples, stored in the machine's byte order.
size_t expandVert16_avx2(const uint32_t* older, const uint32_t* newer, unsigned char* out, size_t count,
                         uint32_t low, uint32_t high, uint32_t denominator);

// out[k] = (a * (weights[k] & 0xffff) + b * (weights[k] >> 16)) / denominator for
// 8-bit samples a and b. Samples 4 j .. 4 j + 3 take their a and b from the 16 bytes at
// src + bases[j]: byte 4 i of shuffles[16 j ..] names a of sample 4 j + i, byte
// 4 i + 2 its b, bytes 4 i + 1 and 4 i + 3 are 0x80. Takes count rounded down to a
// multiple of 8; every window lies inside the row.
size_t expandHorz8_avx2(const unsigned char* src, const int32_t* bases, const uint8_t* shuffles,
                        const uint32_t* weights, uint32_t* out, size_t count, uint32_t denominator);

// The same for 16-bit samples: bases and shuffles name two windows per four samples,
// for groups of eight samples [a window of samples 0-3, of 4-7, b window of 0-3, of
// 4-7]; a shuffle puts the sample's bytes at its pair's place in the lane (a in bytes
// 0 and 1, b in 2 and 3) and 0x80 elsewhere.
size_t expandHorz16_avx2(const unsigned char* src, const int32_t* bases, const uint8_t* shuffles,
                         const uint32_t* weights, uint32_t* out, size_t count, uint32_t denominator);

// The reducing pass's sums of the fully covered pixels, for 8-bit samples of spp 1, 3
// or 4: out[i spp + c] = the sum of src[j spp + c] over table[i].index < j <=
// table[i].lastFull. Does the leading destination pixels whose 32-byte reads stay
// within the row's rowBytes and answers how many.
size_t reduceHorzFull8_avx2(const unsigned char* src, size_t rowBytes, const FG_Zoom2_Param* table,
                            size_t count, int spp, uint32_t* out);

// out[k] = sums[k] / d truncated, for 8-bit sums below 256 d with d <= kMaxDenominator8
// and reciprocals[k] = 1.0f / d. Takes count rounded down to a multiple of 8.
size_t quotients8_avx2(const uint32_t* sums, const float* reciprocals, uint32_t* out, size_t count);

// Bits of the first n of `width` 0..255 samples, n the largest multiple of 32 not
// above width: bit 7 - j of byte i set where in[8 i + j] >= 128. Returns n.
size_t packBits_avx2(const uint8_t* in, uint8_t* out, size_t width);

}  // namespace fgzoom
