// The block statistics of a whole row of blocks at once (the contrast and gradient
// sum of GetBlockInfo), from sums over 4 x 4 cells: the 8 x 8 blocks every 4 pixels
// overlap, so each cell serves four blocks and each pixel is read once per cell row.
// The cell sums run on 256-bit registers where IsAVX2FeatureAvailable() is true; both
// forms give exactly IntegralGetBlockInfo's contrast and gradient.
#pragma once

#include <cstdint>
#include <vector>

class CBlockRows {
public:
    // For lines of `blocks` blocks: at least 4 x blocks + 4 pixels wide.
    explicit CBlockRows(int32_t blocks);

    // contrast[i] and gradient[i] of the block at src + 4 r stride + 4 i, i < blocks,
    // for block row r (lines 4 r .. 4 r + 7 of src, which must exist). Rows taken in
    // order reuse the cell row they share.
    void Row(const uint8_t* src, int32_t stride, int32_t r, uint32_t* contrast, uint32_t* gradient);

private:
    // Per cell of a cell row (4 lines), over its 4 columns: the pixel sum; the sums of
    // |right - left| over the 4 columns and over the first 3; of |below - above| over
    // the first 3 lines, and over all 4 (the last with the next cell row's first line).
    struct Cells {
        std::vector<uint32_t> sum, right4, right3, down3, down4;
        int32_t row = -1;
        bool hasDown4 = false;
    };
    void compute(Cells& c, const uint8_t* top, int32_t stride, int32_t row) const;
    void addDown4(Cells& c, const uint8_t* top, int32_t stride) const;

    int32_t m_blocks;
    Cells m_cells[2];
};
