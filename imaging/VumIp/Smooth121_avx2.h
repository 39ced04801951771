// AVX2 forms of the 1-2-1 smoothing filter's two steps and of the blocks' mid-ranges
// (see cbfunc_adaptregion.h); only where IsAVX2FeatureAvailable() is true. Each gives
// its plain form's values.
#pragma once

#include <cstdint>

namespace Filter {

// h[x] = p[x - 1] + 2 p[x] + p[x + 1] with the ends repeated, as IntegrityLine121Filter.
void Line121Filter_avx2(uint16_t* h, const uint8_t* p, int32_t width);
// dst[x] = (above[x] + 2 centre[x] + below[x]) >> 4, as IntegrityFilter121.
void Filter121_avx2(uint8_t* dst, const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                    int32_t width);

}  // namespace Filter

// As GetMaxMinBand, eight groups of four columns a step.
void GetMaxMinBand_avx2(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride);
