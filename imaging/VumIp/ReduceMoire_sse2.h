// SIMD forms of the moire masks' kernel, SSE2 and AVX2 (chosen by
// IsSSE2FeatureAvailable and IsAVX2FeatureAvailable), for masks whose sums fit 16
// bits (gains below 8192) and for those whose sums fit 32 bits with a gain of 1 to
// 65535; the plain form in ReduceMoire.cpp is the reference and runs when neither
// instruction set is offered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reducemoire {

// Taps the SIMD kernels take.
constexpr int32_t kSimdMaxTaps = 16;

// out[b] = clamp(((sum over i of coef[i] x rows[i][b]) x gain4) >> 16, 0, 255) for
// b < n, taps at most kSimdMaxTaps; every partial sum fits 16 bits and every product
// with gain4 32 bits. n at least 16 (SSE2) or 32 (AVX2).
void maskRows16_sse2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out);
void maskRows16_avx2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out);

// out[b] = clamp(((sum over i of coef[i] x rows[i][b]) x gain) >> 14, 0, 255) for b < n,
// taps at most kSimdMaxTaps, 0 < gain < 65536; every partial sum fits 32 bits. n at
// least 16 (SSE2) or 32 (AVX2).
void maskRows32_sse2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out);
void maskRows32_avx2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out);

// A symmetric mask of 3, 5, 7 or 9 taps with a gain of 2^(14 - shift), 1 <= shift <= 8,
// whose taps split as coef[i] = 2 half[i] + odd[i] (odd[i] 0 or 1, i <= taps / 2) with
// every pair of mirrored taps times half[i] inside 16 bits and the negative ones
// together too. Then floor(sum / 2) = sum of half x pixel + floor(sum of odd x pixel / 2)
// runs in saturating 16-bit lanes, the negative taps first, and
// clamp(floor(sum / 2) >> (shift - 1), 0, 255) is the mask's byte.
struct HalvedMask {
    int32_t taps;
    int8_t half[5];
    uint8_t odd[5];
    int32_t shift;
};

// A line to ask for while a kernel works: its cache lines are requested a few per
// block, so that it streams in behind the work instead of all at once.
struct Ahead {
    const uint8_t* line = nullptr;
    size_t bytes = 0;
};

// out[b] = the mask down rows[0..taps - 1] at byte b, b < n, n at least 32.
void maskRowsHalved_avx2(const HalvedMask& m, const uint8_t* const* rows, size_t n, uint8_t* out,
                         Ahead ahead = {});

// Picks 12 output bytes from the 32 source bytes at a group's start: low from the
// first 16, high from the next 16 (0x80: none).
struct Shuffle {
    uint8_t low[16];
    uint8_t high[16];
};

// For g < groups: the 16 bytes at out + 12 g = the shuffles[pattern[g]] of the 32
// bytes at line + base[g]; each group's last 4 bytes are the next group's to write.
void gather3_avx2(const uint8_t* line, const uint32_t* base, const uint16_t* pattern, const Shuffle* shuffles,
                  size_t groups, uint8_t* out);

// out[j] = (a[j] + 2 b[j] + c[j]) >> 2 for a leading part of j < n, by byte averages;
// answers how many bytes it did.
size_t binomialRows_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t n, uint8_t* out,
                         Ahead ahead = {});

// The even pixels of a line of `pixels` 3-byte (spp 3) or 1-byte (spp 1) pixels to
// even, the odd ones to odd, for a leading part of the line; answers how many
// pixels it did. Stores up to 16 bytes past a part's end.
size_t deinterleave_avx2(const uint8_t* line, size_t pixels, size_t spp, uint8_t* even, uint8_t* odd);

}  // namespace reducemoire
