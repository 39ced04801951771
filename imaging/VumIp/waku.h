// Content extent inside a dark frame, from run lengths of 1-bit lines:
//   tagBWT, BWLenTable           run pairs (set run, then clear run) and the per-byte table
//   MakeBWLenData, CheckBWLenData, BWTDotErase(Core)   runs of a line, merging, small-run erasure
//   DetectWidthBin               extent of one bit line
//   DetectWidth                  extent of a page's content (left, top, width, height)
//   DetectLineWidth, DetectLinesWidth   extent of one or three sample lines
//   GetBitNumBit, GetBitNumByte, Gray2Bin, ReductionSize   bit and line helpers
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/ImageInfo.h"

// One set run followed by one clear run. The lengths are 32-bit so that lines and
// columns longer than 65535 pixels keep their true run lengths.
struct tagBWT {
    uint32_t wBlack;
    uint32_t wWhite;
};

struct tagBWLENENTRY {
    uint32_t ulCount;  // run lengths used, even, 2..10
    uint16_t wLen[10];
};
extern const tagBWLENENTRY BWLenTable[256];

constexpr uint32_t kDetWakuInfoSize = 40;

struct tagDETWAKUINFO {
    uint32_t ulSize;
    int32_t lX;
    int32_t lY;
    int32_t lWidth;  // DetectLineWidth: the last column
    int32_t lHeight;
    int32_t lReserved1;
    int32_t lReserved2;
    int32_t lRunX;  // micrometres, 0 = 2000; read when ulSize >= 36
    int32_t lRunY;
    int32_t lLevel;  // read when ulSize >= 40
};
static_assert(sizeof(tagDETWAKUINFO) == 40);
static_assert(offsetof(tagDETWAKUINFO, lLevel) == 36);

// Pairs a run buffer needs for a line of `bits` bits: up to five a byte, five for a
// partial byte.
constexpr size_t BWLenCapacity(int64_t bits) {
    return bits <= 0 ? 5 : size_t(5 * ((bits + 7) / 8) + 5);
}

// Writes the runs of the line's first `bits` bits; returns the pairs written.
// runs must hold BWLenCapacity(bits) pairs.
int32_t MakeBWLenData(tagBWT* runs, const uint8_t* line, int32_t bits);
// Joins neighbouring pairs that continue one another and drops empty ones.
int32_t CheckBWLenData(tagBWT* runs, int32_t count);
// Clear runs shorter than the larger threshold become set, then inner set runs
// shorter than it become clear; merged after each pass.
int32_t BWTDotErase(tagBWT* runs, int32_t count, int32_t t1, int32_t t2);
// One pass without merging: which != 0 clears short set runs, 0 sets short clear runs.
void BWTDotEraseCore(tagBWT* runs, int32_t count, int32_t threshold, int32_t which);

// Extent of one bit line between its dark border runs, into info->lX and lWidth
// (both 0 when empty). runs must hold BWLenCapacity(bits) pairs.
int32_t* DetectWidthBin(tagBWT* runs, const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1,
                        int32_t t2);
// The same with its own run buffer; throws the int code 8 when it cannot allocate one.
int32_t* DetectWidthBin(const uint8_t* line, int32_t bits, tagDETWAKUINFO* info, int32_t t1, int32_t t2);

// Content of a 1-, 8- or 24-bit page inside its dark frame: a pointer to info->lX
// (left, top, width, height follow), or null with the last error (8: no memory,
// 87: no page or record; 0: a page of another depth).
int32_t* DetectWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);
// Extent of the first line of a one-sample page; lWidth receives the last column.
int32_t* DetectLineWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);
// Extent over the lines at 1/6, 3/6 and 5/6 of the height of a one-sample page.
int32_t* DetectLinesWidth(tagVUMIMAGEINFO* page, tagDETWAKUINFO* info);

// Set bits of line in [first, first + bits).
uint64_t GetBitNumBit(const uint8_t* line, int64_t first, int64_t bits);
// Lines, `sync` bytes apart from `first`, whose bit at `column` is set.
uint64_t GetBitNumBit(const uint8_t* first, int64_t column, int64_t lines, int64_t sync);
uint64_t GetBitNumByte(const uint8_t* bytes, int64_t count);

// Sets bit x where gray[x] < level.
void Gray2Bin(uint8_t* bits, const uint8_t* gray, int32_t width, int32_t level);
// Sets bit i where values[i] <= limit (Small) or >= limit (Large).
void MemLSmall2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit);
void MemLLarge2Bin(uint8_t* bits, const uint32_t* values, int32_t count, uint32_t limit);
// Reduction factor for a resolution, or -1 for one without a factor.
int32_t ReductionSize(int32_t resolution);
