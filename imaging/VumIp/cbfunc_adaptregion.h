// Adaptive-region binarisation (method 8) and the block analysis it shares with the
// edge-extracting method (10):
//   CBFuncAdaptRegion          method 8: a threshold per 8 x 8 block, interpolated per pixel
//   tagREGIONLEVELS, GetLinearY, RegionLevels   the six levels from the record's slices
//   RegionMethodRect           the Rect of methods 8 and 10 (records, holders, last error)
//   IntegralGetBlockInfo       contrast, gradient sum, mid-range of a block
//   IntegralGetMaxMin, IntegralGetMaxMinBand, GetMaxMinBand   mid-ranges of blocks
//   Filter::FilterFunc         the 1-2-1 smoothing filter, in place
//   AdaptRegionBin             the driver and its classification and mid-range stages
//   Bin::IpSimpleBin           fixed-threshold binarisation of bands too small for blocks
//   Hokan                      threshold interpolation and line binarisation
//   CopyBlockImage, XorImage, _CBuf   helpers of the stages
// Block grid: Bw = (W - 4) / 4 by Bh = (H - 4) / 4 blocks of 8 x 8 pixels, every 4 pixels.
// The run-length correction is in VumIp/EdgeCorrection.h, the completion and mixing in
// VumIp/ComplementEdge.h. Every statistic has one plain form; the SSE2 forms give the
// same results and run when IsSSE2FeatureAvailable().
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "VumIp/Binalize.h"
#include "VumIp/ImageInfoPtr.h"
#include "core/Alloc.h"

class CBFuncAdaptRegion : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    // The method works on whole bands only.
    void Line() override {}
    // The band registered by Start: a failure leaves the destination as it was and the
    // last error 14 (8 when the smoothing filter cannot allocate). The record's lLine
    // is not advanced.
    void Rect() override;
};

// Edge codes of the block map (4 bits a block).
constexpr uint8_t kEdgeFlat = 0;
constexpr uint8_t kEdgeWeak = 7;
constexpr uint8_t kEdgeAdjacent = 9;
constexpr uint8_t kEdgeBusyAdjacent = 11;
constexpr uint8_t kEdgeBusyContrast = 12;
constexpr uint8_t kEdgeBusyPlain = 14;
constexpr uint8_t kEdgeStrong = 15;

struct tagREGIONLEVELS {
    uint32_t ulStrongEdgeLevel;
    uint32_t ulWeakEdgeLevel;
    uint32_t ulBusyContrastLevel;
    uint32_t ulBusyLevel;
    uint32_t ulFlatSlice;
    uint32_t ulBusySlice;
};

// y on the line through (x1, y1) and (x2, y2); each division truncates on its own.
int GetLinearY(int x, int x1, int y1, int x2, int y2);
// The six levels of the slice levels lSlice1 and lSlice2 (0..255; others clamped).
tagREGIONLEVELS RegionLevels(int32_t slice1, int32_t slice2);

// A region method's driver: (destination, source, levels) -> 1, or 0 on failure.
using RegionDriver = int (*)(CImageInfoPtr& dst, CImageInfoPtr& src, const tagREGIONLEVELS& levels);
// Runs a region method on the band f's Start registered: the source read as 8-bit
// gray, the destination as 1-bit, both wrapped (never freed); a result of 0 stores
// the error 14, a thrown number is stored as it is.
void RegionMethodRect(CBFunc& f, RegionDriver driver);

// Block statistics at p (the block's top-left pixel), lines stride bytes apart; the
// stages take a row of blocks at once from CBlockRows (VumIp/BlockRows.h).
void IntegralGetBlockInfo(const uint8_t* p, int stride, uint32_t& contrast, uint32_t& gradient,
                          uint32_t& midRange);
// (max + min) / 2 of the 8 x 8 block at p.
void IntegralGetMaxMin(const uint8_t* p, int stride, uint32_t& midRange);
// dst[i] = mid-range of the block at src + 4i, for i < count.
void IntegralGetMaxMinBand(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride);
void GetMaxMinBand(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride);
// The steps GetMaxMinBand's forms share: for groups of four columns from .. groups - 1
// at p, their maximum and 255 minus their minimum over 8 lines; then block k's
// mid-range from groups k and k + 1, k < n.
void MidRangeGroups(const uint8_t* p, int32_t from, int32_t groups, int32_t stride, uint8_t* hi,
                    uint8_t* loInverted);
void PairMidRanges(uint8_t* dst, const uint8_t* hi, const uint8_t* loInverted, int32_t n);

// Number of blocks along a side of `pixels`.
inline int32_t BlockCount(int32_t pixels) {
    return pixels >= 4 ? (pixels - 4) / 4 : 0;
}

// Bytes per line of a w-pixel line of bps bits, aligned to 32 bits.
inline int32_t AlignedSync(int32_t w, int32_t bps) {
    return int32_t(((int64_t(w) * bps + 31) & ~int64_t(31)) / 8);
}

// Nibble access to a 4-bit block map: even x in the high nibble.
inline uint8_t GetCode(const uint8_t* line, int32_t x) {
    return x % 2 == 0 ? uint8_t(line[x / 2] >> 4) : uint8_t(line[x / 2] & 0x0F);
}
inline void SetCode(uint8_t* line, int32_t x, uint8_t code) {
    uint8_t& b = line[x / 2];
    b = x % 2 == 0 ? uint8_t((b & 0x0F) | (code << 4)) : uint8_t((b & 0xF0) | (code & 0x0F));
}

// A growable array taken without throwing; the owner frees it.
template <class T>
class _CBuf {
public:
    _CBuf() = default;
    _CBuf(const _CBuf&) = delete;
    _CBuf& operator=(const _CBuf&) = delete;
    ~_CBuf() { delete[] m_p; }

    // Frees the old array and takes n elements; false (empty) when memory runs out.
    bool SetSize(size_t n) {
        delete[] m_p;
        m_p = nullptr;
        m_n = 0;
        if (!Vum::Rastro::detail::allocationShouldFail()) {
            m_p = new (std::nothrow) T[n];
        }
        if (m_p != nullptr) {
            m_n = n;
        }
        return m_p != nullptr;
    }
    T* Get() const { return m_p; }
    size_t Size() const { return m_n; }

private:
    T* m_p = nullptr;
    size_t m_n = 0;
};

namespace Filter {
// Smooths an 8-bit image in place by (1 2 1; 2 4 2; 1 2 1) / 16, truncated, with the
// edge pixels repeated. Throws the number 8 when its line buffers cannot be taken.
void FilterFunc(CImageInfoPtr& img);
// The same from src into dst, an image of src's size (or src itself).
void FilterFunc(CImageInfoPtr& dst, CImageInfoPtr& src);
// h[x] = p[x - 1] + 2 p[x] + p[x + 1], the edge pixels repeated.
void IntegrityLine121Filter(uint16_t* h, const uint8_t* p, int32_t width);
void SSE2Line121Filter(uint16_t* h, const uint8_t* p, int32_t width);
// dst[x] = (above[x] + 2 centre[x] + below[x]) >> 4.
void IntegrityFilter121(uint8_t* dst, const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                        int32_t width);
void SSE2Filter121(uint8_t* dst, const uint16_t* above, const uint16_t* centre, const uint16_t* below,
                   int32_t width);
}  // namespace Filter

namespace Bin {
// Bands too small for a block: bit 1 (black) where the sample is below threshold,
// into the destination's own buffer (bits past the width kept). 1.
int IpSimpleBin(CImageInfoPtr& dst, CImageInfoPtr& src, int threshold);
}  // namespace Bin

namespace AdaptRegionBin {
// Method 8's stages in order; 1 on success, 0 when the source is not 8-bit gray or
// an analysis image cannot be made (the destination then unchanged).
int AdaptRegionBin(CImageInfoPtr& dst, CImageInfoPtr& src, const tagREGIONLEVELS& levels);
// Creates the block map Edge (4 bits) and EdgeSlice (mid-ranges, 8 bits) and
// classifies every block. 0 when the grid is empty or an image cannot be made.
int IpDetectEdgeInfoAndSlice(CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, CImageInfoPtr& src,
                             uint32_t strongEdgeLevel, uint32_t weakEdgeLevel, uint32_t busyContrastLevel,
                             uint32_t busyLevel);
// ave: a smoothed copy of src; aveSlice: the mid-range of every smoothed block.
int IpDetectAveAndSlice(CImageInfoPtr& ave, CImageInfoPtr& aveSlice, CImageInfoPtr& src);
// IpDetectEdgeInfoAndSlice and IpDetectAveAndSlice's aveSlice in one pass over src,
// the smoothed lines not kept.
int IpDetectEdgeAndAveSlices(CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, CImageInfoPtr& aveSlice,
                             CImageInfoPtr& src, const tagREGIONLEVELS& levels);
// The code of one block from its statistics and the thresholds (levels x 8).
uint8_t ClassifyBlock(uint32_t contrast, uint32_t gradient, uint32_t t1, uint32_t t2, uint32_t t3,
                      uint32_t t4);
// ClassifyBlock for blocks 0, 1, ... of a row sixteen at a time (SSE2), into the
// row's nibbles; returns how many blocks it did (a multiple of 16).
int32_t ClassifyBlocks(uint8_t* codes, const uint32_t* contrast, const uint32_t* gradient, int32_t count,
                       uint32_t t1, uint32_t t2, uint32_t t3, uint32_t t4);
}  // namespace AdaptRegionBin

namespace Hokan {
// lSrcCount block values to a line of lDstWidth thresholds: value l at columns
// lOffset + 4l - 1 .. lOffset + 4l, linear in between, the ends repeated.
void Hokan(uint8_t* dst, int32_t lDstWidth, const uint8_t* src, int32_t lOffset, int32_t lSrcCount);
void IntegrityHokan(uint8_t* dst, int32_t lDstWidth, const uint8_t* src, int32_t lOffset, int32_t lSrcCount);
void SSE2Hokan(uint8_t* dst, int32_t lDstWidth, const uint8_t* src, int32_t lOffset, int32_t lSrcCount);
// One 1-bit line: the bit is set where the phase's threshold (0: upper .. 3: near
// lower) is not above the sample; bits past the width are not written.
void Binalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower, int32_t width,
              int phase);
void IntegrityBinalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower,
                       int32_t width, int phase);
void SSEBinalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower, int32_t width,
                 int phase);
// Binalise of the mixed line: pixel x from src where pick[x] is not 0 (0xFF in the
// SSE2 form), else from smooth.
void BinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                   const uint8_t* upper, const uint8_t* lower, int32_t width, int phase);
void IntegrityBinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                            const uint8_t* upper, const uint8_t* lower, int32_t width, int phase);
void SSEBinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                      const uint8_t* upper, const uint8_t* lower, int32_t width, int phase);
// The threshold of phase 0..3 between an upper and a lower value; 128 for others.
uint8_t PhaseThreshold(uint8_t upper, uint8_t lower, int phase);
}  // namespace Hokan

// Bytes x0..x1 of lines y0..y1 (inclusive) from src to dst, both 8 bits a pixel and
// of one size.
void CopyBlockImage(CImageInfoPtr& dst, CImageInfoPtr& src, int x0, int y0, int x1, int y1);
// XORs the used bytes of every line of the 1-bit img into dst (same size).
void XorImage(CImageInfoPtr& dst, CImageInfoPtr& img);
