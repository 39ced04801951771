// Blank-page measures:
//   tagLONGRAT, tagSHORTRAT and their cross-multiplying comparisons
//   tagISBLANKINFO, IsBlankPageEx2   ink bits or ink edges over an area against a threshold
//   tagCOUNT_EDGE_INFO, CountEdge    horizontal and vertical colour changes in an area
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "VumIp/ImageInfo.h"

struct tagLONGRAT {
    int32_t lNumerator;
    int32_t lDenominator;
};

// Packed into one 32-bit field: numerator in the low half, denominator in the high half.
struct tagSHORTRAT {
    int16_t sNumerator;
    int16_t sDenominator;
};
static_assert(sizeof(tagSHORTRAT) == 4);

// Halves numerator and denominator together until both fit a tagSHORTRAT. Values
// below -32768 are halved too, so that every input ends.
tagSHORTRAT ToSHORTRAT(tagLONGRAT r);
// The same for unsigned counts of any size (numerator, denominator).
tagSHORTRAT ToSHORTRAT(uint64_t numerator, uint64_t denominator);
tagLONGRAT ToLONGRAT(tagSHORTRAT r);
uint32_t PackSHORTRAT(tagSHORTRAT r);
tagSHORTRAT UnpackSHORTRAT(uint32_t packed);

namespace Vum::Rastro::detail {
// Sign of a.num x b.den - b.num x a.den, in 64 bits.
template <class A, class B>
constexpr int compareRat(const A& a, const B& b) {
    const auto num = [](const auto& r) {
        if constexpr (sizeof(r) == sizeof(tagLONGRAT)) {
            return int64_t{r.lNumerator};
        } else {
            return int64_t{r.sNumerator};
        }
    };
    const auto den = [](const auto& r) {
        if constexpr (sizeof(r) == sizeof(tagLONGRAT)) {
            return int64_t{r.lDenominator};
        } else {
            return int64_t{r.sDenominator};
        }
    };
    const int64_t l = num(a) * den(b);
    const int64_t r = num(b) * den(a);
    return l < r ? -1 : (l > r ? 1 : 0);
}
template <class T>
concept Rat = std::is_same_v<T, tagLONGRAT> || std::is_same_v<T, tagSHORTRAT>;
}  // namespace Vum::Rastro::detail

template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator>(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) > 0;
}
template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator<(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) < 0;
}
template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator==(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) == 0;
}
template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator!=(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) != 0;
}
template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator>=(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) >= 0;
}
template <Vum::Rastro::detail::Rat A, Vum::Rastro::detail::Rat B>
constexpr bool operator<=(const A& a, const B& b) {
    return Vum::Rastro::detail::compareRat(a, b) <= 0;
}

constexpr uint32_t kIsBlankInfoMaxSize = 72;

// ulMode: low byte 1 = edge method (else bit method); second byte 1 = exclude ink
// runs touching the border, 0 = shrink a detected area by 10 % a side.
constexpr uint32_t kBlankEdgeMethod = 0x01;
constexpr uint32_t kBlankExcludeBorder = 0x01;

struct tagISBLANKINFO {
    uint32_t ulSize;
    uint32_t ulCount;      // in/out: added to
    uint32_t ulArea;       // in/out: added to
    uint32_t ulLevel;      // histogram bins counted as ink, or the binarisation level
    uint32_t ulRatio;      // out: percentage, or a packed tagSHORTRAT
    uint32_t ulThreshold;  // percentage up to 100, a packed tagSHORTRAT above
    uint32_t bInkIsOne;
    Vum::tagRECT rcArea;  // left, top, right, bottom (from 44 bytes)
    uint32_t bDetectArea;
    int32_t lFrameRunX;
    int32_t lFrameRunY;
    int32_t lFrameLevel;  // from 60 bytes
    uint32_t ulMode;      // from 64 bytes
    uint32_t ulEdgeH;     // out, from 72 bytes
    uint32_t ulEdgeV;
};
static_assert(sizeof(tagISBLANKINFO) == kIsBlankInfoMaxSize);
static_assert(offsetof(tagISBLANKINFO, rcArea) == 28);
static_assert(offsetof(tagISBLANKINFO, ulMode) == 60);

// 1 when the page counts as blank by the record's test, 0 when not or on failure
// (last error 8: no pixels or no memory; 87: ulLevel above 256 in the histogram
// method). Depths other than 1, 8 and 24 give 0 with last error 0, counts unchanged.
uint32_t IsBlankPageEx2(tagVUMIMAGEINFO* page, tagISBLANKINFO* info);

constexpr uint32_t kCountEdgeInfoSize = 40;

struct tagCOUNT_EDGE_INFO {
    uint32_t ulSize;
    uint32_t ulMethod;  // binarisation method of gray and colour pages
    uint32_t ulParam1;
    uint32_t ulParam2;
    int32_t lLeft;  // the area: [lLeft, lRight) x [lTop, lBottom), clipped to the page
    int32_t lTop;
    int32_t lRight;
    int32_t lBottom;
    uint32_t ulEdgeX;  // out: area pixels differing from their right neighbour
    uint32_t ulEdgeY;  // out: area pixels differing from the pixel below
};
static_assert(sizeof(tagCOUNT_EDGE_INFO) == kCountEdgeInfoSize);

// 0, or -1 with the last error -1 (record under 40 bytes, no image or pixels), 8
// (no memory for a work image) or the binarisation's error. Depths other than 1, 8
// and 24 count nothing and return 0, the counts unchanged. The page is never written.
int32_t CountEdge(tagVUMIMAGEINFO* page, tagCOUNT_EDGE_INFO* info);

namespace CountEdgeFunc {

// A failure of the edge counter, thrown by pointer and deleted by CountEdge.
class CExcp {
public:
    explicit CExcp(int32_t code) : lCode(code) {}
    virtual ~CExcp() = default;
    int32_t lCode;
};

// bBitOffMask[k] keeps the bits from k on, bBitOffReverse[k] the bits before 8 - k.
inline constexpr uint8_t bBitOffMask[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
inline constexpr uint8_t bBitOffReverse[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};

// Edges of a clean 1-bit image (rows sync bytes apart) inside the area, which must
// lie within the image: x, pixels differing from their right neighbour (none past the
// last column); y, pixels differing from the pixel below (none on the last line).
// Bits past the width are never read as image.
void CountBinaryEdges(const uint8_t* px, int32_t width, int32_t height, int32_t sync,
                      const Vum::tagRECT& area, uint64_t* x, uint64_t* y);

}  // namespace CountEdgeFunc
