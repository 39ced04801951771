// Vum::tagIMAGEINFO: the thirteen-word image record shared by the data source,
// the pipeline and the algorithm library.
//
// The record is declared as 52 bytes of 32-bit words; on x86-64 the pixel
// pointer is 8 bytes, so sizeof is larger. ulSize always carries the declared
// size, kImageInfoSize, and records are copied field by field or by assignment,
// never by byte count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vum {

constexpr uint32_t kImageInfoSize = 52;

// Storage orders (ulRGBOrder).
constexpr uint32_t PIXEL_ORDER = 0;
constexpr uint32_t LINE_ORDER = 1;
constexpr uint32_t STREAM_ORDER = 3;  // JPEG stream: lHeight and lSync are -1

struct tagIMAGEINFO {
    uint32_t ulSize;
    uint8_t* lpImage;
    int32_t lXpos;
    int32_t lYpos;
    int32_t lWidth;
    int32_t lHeight;
    int32_t lSync;
    uint32_t tImageSize;
    int32_t lBps;
    int32_t lSpp;
    union {  // the algorithm library calls the same word dwRGBOrder
        uint32_t ulRGBOrder;
        uint32_t dwRGBOrder;
    };
    int32_t lXResolution;
    int32_t lYResolution;
};

static_assert(offsetof(tagIMAGEINFO, lpImage) == 8);
static_assert(offsetof(tagIMAGEINFO, lXpos) == 16);
static_assert(offsetof(tagIMAGEINFO, ulRGBOrder) == 48);
static_assert(offsetof(tagIMAGEINFO, lYResolution) == 56);
static_assert(sizeof(tagIMAGEINFO) == 64);

struct tagPOINT {
    int32_t x;
    int32_t y;
};

struct tagSIZE {
    int32_t cx;
    int32_t cy;
};

struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

static_assert(sizeof(tagPOINT) == 8 && sizeof(tagSIZE) == 8 && sizeof(tagRECT) == 16);

}  // namespace Vum
