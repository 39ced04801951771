// The AVX2 form of the colour-gap search's classification, eight columns at a time;
// the search runs its plain form on the columns left over and on the columns this
// hands back, and everywhere when IsAVX2FeatureAvailable() is false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colorgap {

// Columns classify_avx2 takes of a line `width` pixels wide: whole groups of eight
// whose loads stay inside the line's 3 x width bytes.
inline int32_t avx2Columns(int32_t width) {
    return width >= 10 ? ((3 * width - 28) / 24 + 1) * 8 : 0;
}

// For x < columns (a multiple of 8): k = table[ColorToWord(pixels + 3 x)], q = the
// class held in classes[x] (below 32); classes[x] becomes k; where bit k of
// judgeBits[q] is clear, starts[x] becomes -1, else x << 8 | q is appended to
// pending. Returns the count appended.
size_t classify_avx2(const uint8_t* pixels, int32_t columns, const uint8_t* table, const uint32_t* judgeBits,
                     uint8_t* classes, int32_t* starts, uint32_t* pending);

// For each whole group g of 32 columns: bit j of words[g] set when column 32 g + j is
// marked on one of the three map lines.
void markedColumns_avx2(const uint8_t* above, const uint8_t* here, const uint8_t* below, size_t groups,
                        uint32_t* words);

}  // namespace colorgap
