// The AVX2 form of the plain threshold line (CBFunc::Line); only where
// IsAVX2FeatureAvailable() is true.
#pragma once

#include <cstdint>

namespace binalize {

// Bytes d[0 .. n / 8) for the first n pixels of s, n the largest multiple of 32 not
// above width: bit 7 - k of byte i set where slice > s[8 i + k]. Returns n.
int32_t thresholdLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice);

}  // namespace binalize
