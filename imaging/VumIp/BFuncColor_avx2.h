// The AVX2 forms of the colour binarisations (methods 4 and 6) of a pixel-order
// line; only where IsAVX2FeatureAvailable() is true.
#pragma once

#include <cstdint>

namespace bfunccolor {

// Each luminance weight table as (v x mul + add) >> shift, equal for every v
// (checked where the tables are defined).
struct WeightForm {
    int32_t mul, add, shift;
};
inline constexpr WeightForm kRedForm{297, 506, 10};
inline constexpr WeightForm kGreenForm{601, 523, 10};
inline constexpr WeightForm kBlueForm{467, 2034, 12};

// Bytes d[0 .. n / 8) for the first n pixels of the pixel-order line s: bit 7 - k of
// byte i set where the weighted luminance of pixel 8 i + k is below slice. n is a
// multiple of 8 whose groups' loads (four bytes past each group) stay inside the
// line's 3 x width bytes. Returns n.
int32_t luminanceLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice);

// The same for all three samples below slice (method 6).
int32_t channelsLine_avx2(const uint8_t* s, uint8_t* d, int32_t width, int32_t slice);

}  // namespace bfunccolor
