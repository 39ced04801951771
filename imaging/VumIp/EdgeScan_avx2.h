// AVX2 forms of the page detectors' per-line edge scans, for whole groups of
// columns; the detectors run their plain forms on the columns left over, and
// everywhere when useAvx2() is false.
//
//   simplex      compareBlocks_avx2: CDetectSize3's column rules over 32-column blocks
//   duplex       bottomShadow_avx2, topShadow_avx2, topShadow2_avx2: the shadow-edge
//                filters over groups of 16 columns
//   side edge    pageColumns_avx2: the vertical page runs over groups of 16 columns;
//                pageBits_avx2: a line's page pixels as bits, for the edge searches
#pragma once

#include <cstdint>

namespace Vum::Rastro::edgescan {

// The processor has AVX2 and the plain paths are not forced.
bool useAvx2();

// Asks for the `bytes` bytes from `line` on ahead of their use: the scans read a
// band's next line while comparing this one, faster than memory streams it in.
inline void prefetchLine(const uint8_t* line, int64_t bytes) {
    for (int64_t k = 0; k < bytes; k += 64) {
        __builtin_prefetch(line + k);
    }
}

// One window of the simplex scanner: the line pair, the rules' settings and state.
struct EdgeBlocks {
    const uint8_t* T;  // sample of column 0 of the oldest line (every kStep-th byte)
    const uint8_t* B;  // and of the newest line
    int32_t blocks;    // 32-column blocks from column 0
    int32_t th1;
    int32_t th2;
    int32_t K;
    int32_t D;
    int32_t M;
    int32_t y;
    int32_t* e[4];
    int16_t* cntA;
    int16_t* cntB;
    // compareShortBlocks_avx2 only: the counters as bytes.
    int8_t* shortA;
    int8_t* shortB;
    // Per column, bit k set while e[k] is -1: bits 0 and 1 are kept for the
    // bottom-shadow rules, 2 and 3 for the top-shadow ones. Rows written into
    // these vectors are never -1, so a written column clears its bit.
    uint8_t* unset;
    uint8_t* busy;  // per block: a counter in it is non-zero
    // The first window of a band: the edge rows may have been changed since the
    // window before, so every row the rules give is written.
    bool fresh;
};

template <bool kTopShadow, int kStep>
__attribute__((target("avx2"))) void compareBlocks_avx2(const EdgeBlocks& w);

// Whether the bottom-shadow rules can count in bytes: runs of K windows and the cap
// M of the dark runs both below 127.
bool shortCounters(int32_t K, int32_t M);

// compareBlocks_avx2<false, kStep> on 32 columns at a time, the counters in bytes
// (shortA, shortB); for settings where shortCounters holds.
template <int kStep>
__attribute__((target("avx2"))) void compareShortBlocks_avx2(const EdgeBlocks& w);

// unset[x] for x < width from the four edge vectors, as EdgeBlocks keeps it.
__attribute__((target("avx2"))) void unsetBits_avx2(const int32_t* const e[4], int32_t width, uint8_t* unset);

// One line of a duplex shadow-edge filter.
struct ShadowLine {
    const uint8_t* far;   // the line the filter reaches to (above or below)
    const uint8_t* row;   // the tested line
    const uint8_t* pair;  // the line averaged with it (two-line filters)
    int32_t columns;      // a multiple of 16
    int32_t y;
    int32_t br;
    int32_t th;
    int32_t* edge;
    int32_t* count;
    // Top two-line filter only, may be null: per group of 16 columns, whether every
    // first run in it is over, which stays so; with refresh the flags are made anew.
    uint8_t* done;
    bool refresh;
};

// kPair: the two-line form (the tested line is the mean of row and pair).
template <int kStep, bool kPair>
__attribute__((target("avx2"))) void bottomShadow_avx2(const ShadowLine& l);
template <int kStep>
__attribute__((target("avx2"))) void topShadow_avx2(const ShadowLine& l);
template <int kStep>
__attribute__((target("avx2"))) void topShadow2_avx2(const ShadowLine& l);

// One line of the side-edge detector's vertical runs. The bottom rows are written
// lazily: a long run (over down lines) gets its bottom row, `previous`, on the line
// where it ends; the runs still long take the row of their last update when the
// detector reads its rows.
struct PageColumns {
    const uint8_t* line;   // gray: pixel 0 of the examined part
    const uint64_t* bits;  // colour: the line's page pixels from pageBits_avx2
    int32_t columns;       // a multiple of 16
    int32_t level;         // gray: above it is page
    int32_t down;          // runs longer than this count; below 32767
    int32_t y;
    int32_t previous;  // row of the previous update, -1 for the first
    int16_t* run;      // saturating at 32767; entries of pixel 0 on
    int32_t* top;
    int32_t* bottom;
};

template <int kSpp>
__attribute__((target("avx2"))) void pageColumns_avx2(const PageColumns& p);

// Bit i % 64 of bits[i / 64] set where pixel i of the line is page (a gray pixel
// above level, a colour one at least level in any sample), for
// the `count` pixels from `line`; the bits after them in the last word are 0.
template <int kSpp>
__attribute__((target("avx2"))) void pageBits_avx2(const uint8_t* line, int32_t count, int32_t level,
                                                   uint64_t* bits);

}  // namespace Vum::Rastro::edgescan
