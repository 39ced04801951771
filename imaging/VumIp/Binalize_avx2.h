// The AVX2 forms of the plain threshold line (CBFunc::Line) and of method 8's mixed
// line (Hokan::BinaliseMixed); only where IsAVX2FeatureAvailable() is true.
#pragma once

#include <cstdint>

namespace binalize {

// Bytes d[0 .. n / 8) for the first n pixels of s, n the largest multiple of 32 not
// above width: bit 7 - k of byte i set where slice > s[8 i + k]. Returns n.
int32_t thresholdLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice);

// Hokan::BinaliseMixed for the first n pixels, n the largest multiple of 32 not above
// width (pick bytes 0 or 0xFF, phase 0 .. 3). Returns n.
int32_t regionLine_avx2(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                        const uint8_t* upper, const uint8_t* lower, int32_t width, int phase);

}  // namespace binalize
