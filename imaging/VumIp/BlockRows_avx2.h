// The AVX2 cell sums of CBlockRows (see BlockRows.h), eight cells (32 columns) a
// step; only where IsAVX2FeatureAvailable() is true.
#pragma once

#include <cstdint>

namespace blockrows {

// For cells g < cells, a multiple of 8, of the 4 lines from top: the five sums of
// CBlockRows' cells, right4 and right3 reading one column past the cells.
void cellRow_avx2(const uint8_t* top, int32_t stride, int32_t cells, uint32_t* sum, uint32_t* right4,
                  uint32_t* right3, uint32_t* down3);
// down4[g] = down3[g] + the sum of |top[3 stride + x] - top[4 stride + x]| over the
// cell's columns, g < cells (a multiple of 8).
void down4_avx2(const uint8_t* top, int32_t stride, int32_t cells, const uint32_t* down3, uint32_t* down4);

// The per-cell sums of one cell row, as CBlockRows keeps them.
struct CellSums {
    const uint32_t* sum;
    const uint32_t* right4;
    const uint32_t* right3;
    const uint32_t* down3;
    const uint32_t* down4;
};

// contrast[i] and gradient[i] of blocks i < blocks (a multiple of 8) from the cell
// rows above (with down4) and below.
void blocks_avx2(const CellSums& above, const CellSums& below, int32_t blocks, uint32_t* contrast,
                 uint32_t* gradient);

}  // namespace blockrows
