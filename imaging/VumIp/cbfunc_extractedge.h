// Edge-extracting binarisation (method 10): a 4 x 4 cell set in the 1-bit destination
// for every 8 x 8 block (every 4 pixels) that holds a strong edge or a contrasted busy
// area, by the block statistics of VumIp/cbfunc_adaptregion.h. Nothing else is
// written: callers pass a cleared destination.
//   CBFuncExtractEdge            the method
//   ExtractEdge::ExtractEdge     its driver
//   ExtractEdge::IpDetectEdgeInfo   the marking
#pragma once

#include <cstdint>

#include "VumIp/cbfunc_adaptregion.h"

class CBFuncExtractEdge : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    void Line() override {}
    // The band registered by Start; the record's lLine is not advanced.
    void Rect() override;
};

namespace ExtractEdge {
// 1, or 0 when the source is not 8-bit gray. Bands without a whole block (narrower
// or shorter than 8 pixels) mark nothing.
int ExtractEdge(CImageInfoPtr& dst, CImageInfoPtr& src, const tagREGIONLEVELS& levels);
// Marks the cells of the blocks whose contrast exceeds strongEdgeLevel x 8, or whose
// gradient sum exceeds busyLevel x 8 and contrast busyContrastLevel x 8. 1.
int IpDetectEdgeInfo(CImageInfoPtr& dst, CImageInfoPtr& src, uint32_t strongEdgeLevel, uint32_t weakEdgeLevel,
                     uint32_t busyContrastLevel, uint32_t busyLevel);
}  // namespace ExtractEdge
