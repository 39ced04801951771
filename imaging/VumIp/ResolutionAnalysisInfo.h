// Records of the algorithm library's resolution calls, shared by the library and the
// pipeline steps that drive them:
//   tagREDUCEMOIREFILTERINFO   ReduceMoire's record (declared 76 bytes)
//   tagDETECT_RESOLUTION_INFO  DetectResolution's record (declared 72 bytes)
// Declared offsets of the 32-bit layout are noted on each field; the work-object
// slots are pointers, so sizeof differs from the declared size of the moire record and
// the library checks ulSize, never sizeof.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kReduceMoireFilterInfoSize = 76;
constexpr uint32_t kDetectResolutionInfoSize = 72;

// Phases of ReduceMoire (lPhase).
constexpr int32_t kReduceMoireCreate = 0;
constexpr int32_t kReduceMoireFirst = 1;
constexpr int32_t kReduceMoireNext = 2;
constexpr int32_t kReduceMoireLast = 3;
constexpr int32_t kReduceMoireRelease = 4;
constexpr int32_t kReduceMoirePage = 5;

// Answers of ReduceMoire the pipeline tells apart.
constexpr int32_t kReduceMoireNoMemory = -2;
constexpr int32_t kReduceMoireSequence = -5;

struct tagREDUCEMOIREFILTERINFO {
    uint32_t ulSize;            // 0: 76
    int32_t lPhase;             // 4
    int32_t lMaskType;          // 8: 1 = the caller's mask below, else the built-in one
    const int16_t* pMask;       // 12: the caller's coefficients
    int32_t lMaskTaps;          // 16
    int32_t lMaskGain;          // 20
    int32_t lDstXResolution;    // 24 (word 6)
    int32_t lDstYResolution;    // 28
    int32_t lDstWidth;          // 32
    int32_t lDstHeight;         // 36: whole page
    int32_t lSrcXResolution;    // 40
    int32_t lSrcYResolution;    // 44
    int32_t lSrcWidth;          // 48
    int32_t lSrcHeight;         // 52 (word 13): whole page
    void* hReduceMoire;         // 56: ReduceMoire's work object
    void* hResolutionConvertV;  // 60
    void* hMaskFilterH;         // 64
    void* hResolutionConvertH;  // 68
    int32_t lRestLines;         // 72 (word 18), out: source lines still needed to finish the page
};

// Phase of DetectResolution that creates, runs, computes and releases in one call.
constexpr int32_t kDetectResolutionAllInOne = 4;

// On x86-64 the handle fills declared offsets 8 and 12 (12 is not read), so every
// other field keeps its declared offset and the record its declared size.
struct tagDETECT_RESOLUTION_INFO {
    uint32_t ulSize;         // 0: 72 or more enables the margins
    int32_t lPhase;          // 4
    void* hDetect;           // 8: work object, null when none
    int32_t lWidth;          // 16
    int32_t lHeight;         // 20
    int32_t lXResolution;    // 24
    int32_t lYResolution;    // 28
    int32_t lEdgeThreshold;  // 32: below 1 the built-in value
    int32_t lRatio;          // 36: below 1 the built-in value
    int32_t lCellSize;       // 40: millimetres, below 1 the built-in value
    int32_t lResolution;     // 44, out: the resolution the page needs
    int32_t lEdgesAlong;     // 48, out
    int32_t lEdgesBetween;   // 52, out
    int32_t lLeftMargin;     // 56
    int32_t lRightMargin;    // 60
    int32_t lTopMargin;      // 64
    int32_t lBottomMargin;   // 68
};

static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lWidth) == 16);
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lResolution) == 44);
static_assert(offsetof(tagDETECT_RESOLUTION_INFO, lLeftMargin) == 56);
static_assert(sizeof(tagDETECT_RESOLUTION_INFO) == kDetectResolutionInfoSize);
