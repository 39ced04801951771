// CPutImageOnSide: joins two images row by row into one side-by-side page (the
// front of a folded sheet on the left, its back on the right), on whole pages or
// band by band. Between bands the rows of the side that is ahead are held until
// the other side catches up; at the last band the shorter side is filled with the
// platen colour (black without platen sources). 8-bit pixel-order images only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/PlatenPainter.h"

namespace Vum::Rastro {

// Declared as six 32-bit words, 24 bytes.
struct tagPUTIMAGEONSIDEINFO {
    uint32_t ulSize;               // 24
    uint32_t ulAlign;              // 1: joined rows padded to a whole byte; else to 32 bits
    CImg* pPairImage;              // the other image; the caller frees its pixels after success
    uint8_t bLeft;                 // non-zero: the step's own image is the left part
    IPlatenPainter* pShading;      // platen colour of the step's own image's part, or null
    IPlatenPainter* pPairShading;  // platen colour of the other image's part, or null
};
constexpr uint32_t kPutImageOnSideInfoSize = 24;

class CPutImageOnSide : public CIPBase {
public:
    CPutImageOnSide() = default;
    ~CPutImageOnSide() override = default;

    const char* getName() const override { return "PutImageOnSide"; }
    // Whole page: the join with nothing to follow, then the held rows are freed.
    int32_t IP(CImg& img) override;
    int32_t IPFirst(CImg& img) override { return PutImageOnSide(img, true); }
    int32_t IPMiddle(CImg& img) override { return PutImageOnSide(img, true); }
    int32_t IPLast(CImg& img) override;
    // Frees the held rows, then setInfoMiddle.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    // 2 for a null record or a size other than 24; else the record is kept, 0.
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override { return setInfoMiddle(img, info); }

    // Joins img and the record's other image into img. While more bands follow as many
    // rows come out as the shorter side has (rows held included) and the longer side's
    // rest is held; otherwise every row comes out. Results: 0; 1 for a one-bit page, a
    // line-order page, or a platen source on a page that is not 8-bit; 2 for a bad
    // record, sides that differ in depth, samples, order or resolution, or held rows
    // that do not match their side; 3 when memory runs out; 4 for any other depth or a
    // held image that cannot be made. On failure the images and held rows are unchanged.
    // At the last band a side that never had rows on this page adds no part: the other
    // side's rows come out alone.
    int32_t PutImageOnSide(CImg& img, bool moreFollows);

    const CImg& heldLeft() const { return m_left; }
    const CImg& heldRight() const { return m_right; }

    // Bit runs at any bit position, the first bit of a byte its high bit.
    static void MemBitCpy(uint8_t* dst, int64_t dstBit, const uint8_t* src, int64_t srcBit, int64_t count);
    static void MemBitOn(uint8_t* dst, int64_t bit, int64_t count);
    static void MemBitOff(uint8_t* dst, int64_t bit, int64_t count);

    // What the step needs to know of a side's rows.
    struct Geometry {
        int32_t width, sync, bps, spp;
        uint32_t order;
        int32_t xres, yres;
        bool operator==(const Geometry&) const = default;
    };

private:
    void freeHeld();

    tagPUTIMAGEONSIDEINFO m_info{kPutImageOnSideInfoSize, 1, nullptr, 1, nullptr, nullptr};
    CImg m_left;   // held left rows
    CImg m_right;  // held right rows
    // Each side's geometry as last seen on this page, so that a side without rows at
    // the last band still gets its part, filled.
    std::optional<Geometry> m_leftSeen;
    std::optional<Geometry> m_rightSeen;
};

}  // namespace Vum::Rastro
