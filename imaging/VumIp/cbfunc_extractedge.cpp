// Method 10: the coarse edge map of a gray band.
#include "VumIp/cbfunc_extractedge.h"

#include <vector>

#include "VumIp/BlockRows.h"
#include "core/VumAssert.h"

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
    CBlockRows rows(bw);
    std::vector<uint32_t> contrast(static_cast<size_t>(bw)), gradient(static_cast<size_t>(bw));
    for (int32_t r = 0; r < bh; ++r) {
        rows.Row(src.GetPtr(), stride, r, contrast.data(), gradient.data());
        uint8_t* out = dst.GetPtr() + int64_t(4 * r) * dst.Sync();
        for (int32_t i = 0; i < bw; ++i) {
            const uint32_t c = contrast[size_t(i)];
            if (c > t1 || (gradient[size_t(i)] > t4 && c > t3)) {
                const uint8_t cell = i % 2 == 0 ? 0xF0 : 0x0F;
                for (int k = 0; k < 4; ++k) {
                    out[int64_t(k) * dst.Sync() + i / 2] |= cell;
                }
            }
        }
    }
    return 1;
}

}  // namespace ExtractEdge
