// Completion of method 8's block map and the mixing of the band with its smoothed copy:
//   ComplementEdge::CompEdgeInfo       isolated codes removed, then edges completed
//   ComplementEdge::RemoveIsolateInfo  codes changed by the counts of their neighbours
//   ComplementEdge::StrainEdge         calm blocks beside edges become 9 or 11
//   MixImage::MixtureSrc               every block's threshold and pixel source
// Both passes of CompEdgeInfo rewrite the map as they go: a block sees the codes and
// thresholds already rewritten for the blocks before it. The passes work on the codes
// unpacked to bytes; when those cannot be allocated they throw the number 14.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfoPtr.h"

namespace ComplementEdge {

// Counts of the 8 neighbours by code, and of two codes on the 16-block ring.
struct tagNEIGHBOURS {
    int k0 = 0;
    int k7 = 0;
    int k12 = 0;
    int k14 = 0;
    int k15 = 0;
    int ring0 = 0;
    int ring14 = 0;
};

// Runs RemoveIsolateInfo, then StrainEdge; 0.
int CompEdgeInfo(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice);
// The isolated-code rule on every block at least 2 blocks inside the map.
void RemoveIsolateInfo(CImageInfoPtr& edgeInfo);
// The new code of a block of code p with these neighbour counts.
uint8_t IsolatedCode(uint8_t p, const tagNEIGHBOURS& n);
// The completion rule on every block at least 1 block inside the map.
void StrainEdge(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice);

}  // namespace ComplementEdge

namespace MixImage {
// Per block: flat blocks take flatSlice and the unsmoothed pixels; busy plain ones
// busySlice; edge blocks (7, 9, 15) their own mid-range and the unsmoothed pixels.
// The pixels are the block's top-left 4 x 4. 1; throws the number 14 when its line
// of choices cannot be taken.
int MixtureSrc(CImageInfoPtr& aveMix, CImageInfoPtr& src, CImageInfoPtr& aveMixSlice, CImageInfoPtr& edge,
               CImageInfoPtr& edgeSlice, int flatSlice, int busySlice);
// Block row r's thresholds, and in pick[x] for the `width` pixels of a line 0xFF
// where the block's pixels come from src, 0 where they stay smoothed.
void MixtureRow(CImageInfoPtr& aveMixSlice, CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, int flatSlice,
                int busySlice, int32_t r, uint8_t* pick, int32_t width);
}  // namespace MixImage
