// Method 10: the coarse edge map of a gray band.
#include "VumIp/cbfunc_extractedge.h"

#include <algorithm>
#include <vector>

#include "VumIp/BlockRows.h"
#include "core/VumAssert.h"

// Turns the block statistics of an 8-bit gray band into 4 x 4 cells of set bits in a 1-bit
// destination. Rect passes ExtractEdge to RegionMethodRect, ExtractEdge checks format and size,
// and IpDetectEdgeInfo does the marking. For one block row at a time it takes contrast and
// gradient from CBlockRows, builds a single line of marks and ORs it into four destination lines,
// so bits already set there stay set.
void CBFuncExtractEdge::Rect() {
    RegionMethodRect(*this, ExtractEdge::ExtractEdge);
}

namespace ExtractEdge {

int ExtractEdge(CImageInfoPtr& dst, CImageInfoPtr& src, const tagREGIONLEVELS& lv) {
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    if (src.Bps() != 8 || src.Spp() != 1) {
        return 0;
    }
    if (src.Width() < 8 || src.Height() < 8) {
        return 1;  // no block: nothing to mark
    }
    return IpDetectEdgeInfo(dst, src, lv.ulStrongEdgeLevel, lv.ulWeakEdgeLevel, lv.ulBusyContrastLevel,
                            lv.ulBusyLevel) != 0
               ? 1
               : 0;
}

int IpDetectEdgeInfo(CImageInfoPtr& dst, CImageInfoPtr& src, uint32_t strongEdgeLevel, uint32_t,
                     uint32_t busyContrastLevel, uint32_t busyLevel) {
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    VUM_ASSERT(dst.GetPtr() != nullptr && dst.Width() != 0);
    const int32_t bw = BlockCount(src.Width());
    const int32_t bh = BlockCount(src.Height());
    const uint32_t t1 = strongEdgeLevel * 8;
    const uint32_t t3 = busyContrastLevel * 8;
    const uint32_t t4 = busyLevel * 8;
    const int32_t stride = src.Sync();
    const int64_t dstSync = dst.Sync();
    CBlockRows rows(bw);
    std::vector<uint32_t> contrast(static_cast<size_t>(bw)), gradient(static_cast<size_t>(bw));
    // One block row's cells of one line; the row's four lines take the same bytes.
    std::vector<uint8_t> marks(static_cast<size_t>(bw + 1) / 2);
    for (int32_t r = 0; r < bh; ++r) {
        rows.Row(src.GetPtr(), stride, r, contrast.data(), gradient.data());
        std::fill(marks.begin(), marks.end(), uint8_t{0});
        uint8_t any = 0;
        for (int32_t i = 0; i < bw; ++i) {
            const uint32_t c = contrast[size_t(i)];
            const bool edge = c > t1 || (gradient[size_t(i)] > t4 && c > t3);
            // Blocks advance by 4 pixels, so at 1 bit a pixel a block owns one nibble: the high
            // one for even i, the low one for odd i. Block 5 sets 0x0F in byte 2, which is columns
            // 20 to 23.
            const uint8_t cell = uint8_t(edge ? (i % 2 == 0 ? 0xF0 : 0x0F) : 0);
            marks[size_t(i / 2)] |= cell;
            any |= cell;
        }
        // ORing in an empty line would change nothing, so the four destination lines are not
        // touched.
        if (any == 0) {
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            uint8_t* out = dst.GetPtr() + (int64_t(4 * r) + k) * dstSync;
            for (size_t j = 0; j < marks.size(); ++j) {
                out[j] |= marks[j];
            }
        }
    }
    return 1;
}

}  // namespace ExtractEdge
