// The AVX2 form of the completion walk (ComplementEdge::StrainEdge), 32 blocks a
// step; only where IsAVX2FeatureAvailable() is true.
#pragma once

#include <cstdint>

namespace complement {

// The walk's outcome for a row of blocks judged at once: per block its new code
// and, for a 9 or an 11, the neighbour (0 .. 7 in the walk's order) it takes its
// threshold from; bit j of the masks for block j: its code changed class (0 to 14,
// 14 to 11, 15 to 12), it takes a threshold, it became 9 (nine[j] 0xFF too).
struct tagWALK {
    alignas(32) uint8_t code[32];
    alignas(32) uint8_t from[32];
    alignas(32) uint8_t nine[32];
    uint32_t reclassed;
    uint32_t copies;
    uint32_t nines;
};

// Blocks x .. x + 31 of `row` between `above` and `below` (codes a byte, x - 1 ..
// x + 32 readable), on the codes as they stand. false, w untouched, when all of
// them and their neighbours are flat.
bool walk32_avx2(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x, tagWALK& w);

// The nines' thresholds from their neighbours: centre is the threshold of block x,
// the lines of thresholds `sync` bytes apart.
void copySlices32_avx2(uint8_t* centre, int64_t sync, const tagWALK& w);

}  // namespace complement
