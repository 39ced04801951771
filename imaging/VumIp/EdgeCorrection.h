// Run-length correction of the block map of method 8:
//   AdaptRegionBin::IpEdgeCorrection   the stage: busy map, run-length filter, feedback
//   EdgeCorrection                     busy map from the edge codes and back
//   ComplementEdge::RoughBinFilter     the bits the run-length filter flipped
//   RunLenFilter                       runs of up to 4 blocks removed along columns and rows
// The busy map has one bit a block, set where the block is not busy (code not 12 or 14).
#pragma once

#include <array>
#include <cstdint>

#include "VumIp/ImageInfoPtr.h"

namespace AdaptRegionBin {
// Flips isolated busy and calm runs of the 4-bit map in place; 1, or 0 (nothing
// changed) when the busy map cannot be made.
int IpEdgeCorrection(CImageInfoPtr& edge);
}  // namespace AdaptRegionBin

namespace EdgeCorrection {
// A new 1-bit map of edge's size: 1 where the code is neither 12 nor 14. 0 when the
// map cannot be created.
int EdgeInfoToRoughBin(CImageInfoPtr& map, CImageInfoPtr& edge);
int IntegrityEdgeInfoToRoughBin(CImageInfoPtr& map, CImageInfoPtr& edge);
// Recodes the blocks whose map bit is set: 12 -> 7, 14 -> 0, 0 -> 14, 7 -> 12,
// 15 -> 12, any other -> 0. 1.
int FeedbackRoughBinToEdgeInfo(CImageInfoPtr& edge, CImageInfoPtr& map);
uint8_t FeedbackCode(uint8_t code);
}  // namespace EdgeCorrection

namespace ComplementEdge {
// Leaves set exactly the bits the run-length filter changes; 0 (map unchanged) when
// the working copy cannot be made.
int RoughBinFilter(CImageInfoPtr& map);
}  // namespace ComplementEdge

namespace RunLenFilter {

// A run of set bits and the run of clear bits after it.
struct tagBWT {
    uint16_t set;
    uint16_t clear;
};
static_assert(sizeof(tagBWT) == 4);

// The runs of a byte's bits from the most significant one, alternating set and clear
// and starting with a set run (possibly 0 long), an even count of lengths.
struct tagBWLEN {
    uint32_t count;
    uint16_t len[10];
};

constexpr std::array<tagBWLEN, 256> makeBWLenTable() {
    std::array<tagBWLEN, 256> t{};
    for (int v = 0; v < 256; ++v) {
        tagBWLEN e{};
        bool set = true;
        int run = 0;
        for (int b = 7; b >= 0; --b) {
            const bool bit = ((v >> b) & 1) != 0;
            if (bit != set) {
                e.len[e.count++] = uint16_t(run);
                run = 0;
                set = bit;
            }
            ++run;
        }
        e.len[e.count++] = uint16_t(run);
        if (e.count % 2 != 0) {
            e.len[e.count++] = 0;
        }
        t[size_t(v)] = e;
    }
    return t;
}
inline constexpr std::array<tagBWLEN, 256> BWLenTable = makeBWLenTable();

// In place on a 1-bit image: runs of each state up to 1, 2, 3 and 4 long are removed
// along the columns and the rows, sixteen passes. 1; 0 when memory runs out (the
// image is then left as the pass before).
int RunLenFilter(CImageInfoPtr& img);
// Pairs of one line of w bits into buf (at least ((w + 7) / 8) x 5 + 1 pairs);
// returns their number.
int32_t GetRunLen(tagBWT* buf, const uint8_t* line, int32_t w);
// Mode 0 clears set runs, mode 1 sets clear runs, of at most len; the runs at the
// line's two ends stay. Returns the new pair count.
int32_t EraseRunLenNoise(tagBWT* p, int32_t n, int32_t len, int mode);
// Merges neighbouring runs of one state; returns the new pair count.
int32_t CompessRunLen(tagBWT* p, int32_t n);
// Writes the pairs back to a line of w bits.
void SetRunLen(uint8_t* line, int32_t w, const tagBWT* p, int32_t n);
// Sets bits first .. first + count - 1.
void MemBitOn(uint8_t* line, int32_t first, int32_t count);
// One line of w bits as GetRunLen, EraseRunLenNoise in modes 0 and 1 and SetRunLen
// leave it, worked on 64 bits at a time: a set run of at most len bits is cleared
// (the opening by len + 1 bits), then a clear run of at most len bits is set (the
// closing), the runs touching the line's ends kept. len is 1 to 63; the bits of the
// last byte past w end up 0.
void FilterRunLine(uint8_t* line, int32_t w, int32_t len);
// Total length of the pairs.
int64_t SumRunLen(const tagBWT* p, int32_t n);

}  // namespace RunLenFilter
