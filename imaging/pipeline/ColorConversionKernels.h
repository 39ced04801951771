// The row kernels of the colour conversion steps, shared by ColorConversion.cpp and
// its SSE2 and AVX2 forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vum::Rastro::ZTQ417::detail {

// Converts pixels [from, to) of a pixel-order row by the fixed-point matrix.
void srgbPixels(uint8_t* row, int32_t from, int32_t to, const int32_t matrix[3][3]);

// Converts groups of eight pixels from pixel 1 on, as far as they and the bytes
// their loads touch lie inside the row's pixels; returns the first pixel left for
// srgbPixels (0 when the row is too short for a group). Matrix entries must lie in
// -32768..32767.
int32_t srgbGroups_sse2(uint8_t* row, int32_t width, const int32_t matrix[3][3]);
// Converts `rows` whole rows, `sync` bytes apart, sixteen pixels a round and the rest
// by srgbPixels; the same matrix limits; only where IsAVX2FeatureAvailable().
void srgbRows_avx2(uint8_t* first, size_t sync, int32_t rows, int32_t width, const int32_t matrix[3][3]);

}  // namespace Vum::Rastro::ZTQ417::detail

namespace Vum::Rastro::detail {

// Gray samples (299 r + 587 g + 114 b) / 1000 of pixels [from, to) of a pixel-order
// colour row, into out.
void grayPixels(const uint8_t* in, uint8_t* out, int32_t from, int32_t to);

// The same for groups of sixteen pixels from pixel 0 on, as far as they lie inside
// the row; returns the first pixel left for grayPixels.
int32_t grayGroups_sse2(const uint8_t* in, uint8_t* out, int32_t width);
// The same in rounds of 32 pixels; only where IsAVX2FeatureAvailable().
int32_t grayGroups_avx2(const uint8_t* in, uint8_t* out, int32_t width);

}  // namespace Vum::Rastro::detail
