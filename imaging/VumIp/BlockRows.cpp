// The block statistics of a row of blocks from cell sums (see BlockRows.h).
#include "VumIp/BlockRows.h"

#include <cstdlib>

#include "VumIp/BlockRows_avx2.h"
#include "VumIp/ImageInfo.h"

namespace {

inline uint32_t absDiff(uint8_t a, uint8_t b) {
    return uint32_t(a > b ? a - b : b - a);
}

}  // namespace

// Every vector gets blocks + 1 entries here and is not resized later, which covers the scalar
// loops and the 8-wide steps alike. Both cell rows start with row -1, so the first Row call
// computes both.
CBlockRows::CBlockRows(int32_t blocks) : m_blocks(blocks) {
    // Cells 0 .. blocks: block i covers cells i and i + 1.
    const size_t n = size_t(blocks) + 1;
    for (Cells& c : m_cells) {
        for (std::vector<uint32_t>* v : {&c.sum, &c.right4, &c.right3, &c.down3, &c.down4}) {
            v->assign(n, 0);
        }
    }
}

void CBlockRows::compute(Cells& c, const uint8_t* top, int32_t stride, int32_t row) const {
    const int32_t cells = m_blocks + 1;
    // The vector steps read one column past their cells; the line holds 4 x blocks + 4
    // pixels, so they stop a cell short of the last.
    int32_t g = IsAVX2FeatureAvailable() ? m_blocks / 8 * 8 : 0;
    // With 20 blocks the vector step fills cells 0 to 15 and the scalar loop below finishes cells
    // 16 to 20.
    if (g > 0) {
        blockrows::cellRow_avx2(top, stride, g, c.sum.data(), c.right4.data(), c.right3.data(),
                                c.down3.data());
    }
    for (; g < cells; ++g) {
        uint32_t sum = 0, right4 = 0, right3 = 0, down3 = 0;
        for (int32_t y = 0; y < 4; ++y) {
            const uint8_t* p = top + int64_t(y) * stride + 4 * int64_t(g);
            for (int32_t x = 0; x < 4; ++x) {
                sum += p[x];
                // The fourth line's step down needs the next cell row, so it is left to addDown4.
                if (y < 3) {
                    down3 += absDiff(p[x + stride], p[x]);
                }
            }
            // The last cell has no column to its right: its block ends at column 2.
            for (int32_t x = 0; x < 3; ++x) {
                right3 += absDiff(p[x + 1], p[x]);
            }
            // Until it is stored, right4 holds only the step from column 3 into the next cell;
            // right3 is added at the store.
            if (g < m_blocks) {
                right4 += absDiff(p[4], p[3]);
            }
        }
        c.sum[size_t(g)] = sum;
        c.right3[size_t(g)] = right3;
        c.right4[size_t(g)] = right3 + right4;
        c.down3[size_t(g)] = down3;
    }
    // down4 still holds the sums of the cell row kept here before, so the flag must drop together
    // with the new row number.
    c.row = row;
    c.hasDown4 = false;
}

// Reads line top + 4 x stride, one past the cell row. Row therefore calls it only for the upper
// cell row of a block, whose next line lies in the lower one.
void CBlockRows::addDown4(Cells& c, const uint8_t* top, int32_t stride) const {
    const int32_t cells = m_blocks + 1;
    int32_t g = IsAVX2FeatureAvailable() ? m_blocks / 8 * 8 : 0;
    if (g > 0) {
        blockrows::down4_avx2(top, stride, g, c.down3.data(), c.down4.data());
    }
    const uint8_t* last = top + 3 * int64_t(stride);
    for (; g < cells; ++g) {
        uint32_t d = c.down3[size_t(g)];
        for (int32_t x = 4 * g; x < 4 * g + 4; ++x) {
            d += absDiff(last[x + stride], last[x]);
        }
        c.down4[size_t(g)] = d;
    }
    c.hasDown4 = true;
}

// After Row(0) the slots hold cell rows 0 and 1. Row(1) finds 1 in slot 1, adds its down4 and
// computes row 2 over slot 0. Cells are recognised by row number alone, so src and stride must
// stay the same between calls.
void CBlockRows::Row(const uint8_t* src, int32_t stride, int32_t r, uint32_t* contrast, uint32_t* gradient) {
    const int slot = m_cells[1].row == r ? 1 : 0;
    Cells& a = m_cells[slot];
    Cells& b = m_cells[1 - slot];
    const uint8_t* top = src + int64_t(4) * r * stride;
    if (a.row != r) {
        compute(a, top, stride, r);
    }
    if (!a.hasDown4) {
        addDown4(a, top, stride);
    }
    if (b.row != r + 1) {
        compute(b, top + int64_t(4) * stride, stride, r + 1);
    }
    int32_t i = 0;
    if (IsAVX2FeatureAvailable()) {
        const auto sums = [](const Cells& c) {
            return blockrows::CellSums{c.sum.data(), c.right4.data(), c.right3.data(), c.down3.data(),
                                       c.down4.data()};
        };
        i = m_blocks / 8 * 8;
        blockrows::blocks_avx2(sums(a), sums(b), i, contrast, gradient);
    }
    for (; i < m_blocks; ++i) {
        const size_t k = size_t(i);
        const int32_t A = int32_t(a.sum[k]), B = int32_t(a.sum[k + 1]);
        const int32_t C = int32_t(b.sum[k]), D = int32_t(b.sum[k + 1]);
        // Top half against bottom half plus left half against right half: A = B = 160 and C = D =
        // 0 give 320 + 0.
        contrast[i] = uint32_t(std::abs((A + B) - (C + D)) + std::abs((A + C) - (B + D)));
        // Only steps inside the 8 x 8 block count: the left cells use right4 and the right cells
        // right3, the upper cells down4 and the lower cells down3. That makes 56 horizontal and 56
        // vertical differences.
        gradient[i] = a.right4[k] + a.right3[k + 1] + b.right4[k] + b.right3[k + 1] + a.down4[k] +
                      a.down4[k + 1] + b.down3[k] + b.down3[k + 1];
    }
}
