// SSE2 forms of the moire masks' kernel, for masks whose sums fit 16 bits and for
// those whose sums fit 32 bits with a positive gain below 65536; the plain form in
// ReduceMoire.cpp is the reference and runs when SSE2 is not offered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reducemoire {

// Taps the SSE2 kernel takes.
constexpr int32_t kSse2MaxTaps = 16;

// out[b] = clamp(((sum over i of coef[i] x rows[i][b]) x gain4) >> 16, 0, 255) for
// b < n, n at least 16, taps at most kSse2MaxTaps; every partial sum fits 16 bits and
// every product with gain4 32 bits.
void maskRows16_sse2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out);

// out[b] = clamp(((sum over i of coef[i] x rows[i][b]) x gain) >> 14, 0, 255) for b < n,
// n at least 16, taps at most kSse2MaxTaps, 0 < gain < 65536; every partial sum fits
// 32 bits.
void maskRows32_sse2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out);

}  // namespace reducemoire
