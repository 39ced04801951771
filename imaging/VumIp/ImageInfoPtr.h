// The image holder and the raw pixel helpers of the algorithm library:
//   CImageInfoPtr                          owning holder of one CImageInfo
//   SameSizeCImageInfo, CopyCImageInfo     new images into a holder
//   CompareImages, MemBitCmp               row-wise comparison of sample bits
//   RotateImage (quarter and half turns)   between prepared images
//   byte and bit block routines            MemStepCopy, BitStepCopy, BitSet, ...
//   tagCLIPVIEWINFO, CClipInfo, ClipView, ClipViewOwnBuffer   rectangle copies
// All bit addressing is most significant bit first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "VumIp/ImageInfo.h"

namespace Vum {

struct tagRGBTRIPLE {
    uint8_t b0;
    uint8_t b1;
    uint8_t b2;
};
static_assert(sizeof(tagRGBTRIPLE) == 3);

}  // namespace Vum

// Holds one image and deletes it exactly once: on replacement, release or
// destruction. The accessors require a held image (an empty holder is a
// programming error and stops the process).
class CImageInfoPtr {
public:
    CImageInfoPtr() = default;
    CImageInfoPtr(const CImageInfoPtr&) = delete;
    CImageInfoPtr& operator=(const CImageInfoPtr&) = delete;
    virtual ~CImageInfoPtr();

    // Deletes the held image (when any) and holds p.
    void Attach(CImageInfo* p);
    // Returns the held image and forgets it; the caller owns it.
    CImageInfo* Detach();
    void ReleaseImage();
    // Wraps the caller's record and its buffer (neither is ever freed here; the
    // record must outlive the holder) in place of the held image. 0 when the
    // wrapper cannot be allocated (the holder then empty), else 1.
    int SetExternalImage(tagVUMIMAGEINFO& info);

    CImageInfo* Get() const { return m_pImg; }
    CImageInfo* operator->() const { return m_pImg; }
    bool IsEmpty() const { return m_pImg == nullptr; }

    int32_t Width() const;
    int32_t Height() const;
    int32_t Bps() const;
    int32_t Spp() const;
    int32_t XResolution() const;
    int32_t YResolution() const;
    int32_t Sync() const;
    uint8_t* GetPtr() const;
    uint32_t GetSize() const;
    uint32_t RGBOrder() const;

    // A new owned zero-filled image (pixel order for 3 samples, line order
    // otherwise) replaces the held one; false, holder unchanged, when memory runs out.
    bool CreateImage(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, int32_t xres,
                     int32_t yres);
    // Quarter turns of 1-bit and 8-bit one-sample images and pixel-order colour: the
    // turned image has width = old height and height = old width. False, image
    // unchanged, when memory runs out; other formats throw the int 8.
    bool Rotate90R();
    bool Rotate90L();
    // Inverts every byte of the buffer.
    bool ReverseColor();

private:
    bool rotate90(int32_t angle);
    const tagVUMIMAGEINFO& info() const;

    CImageInfo* m_pImg = nullptr;
};

// src's image CreateSameSize / CreateCopy into dst; false, dst unchanged, on failure.
bool SameSizeCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src);
bool CopyCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src);
// 1 when the geometry, resolutions or order differ; otherwise the first non-zero
// MemBitCmp of the rows' sample bits, 0 when all agree.
int CompareImages(CImageInfoPtr& a, CImageInfoPtr& b);
// memcmp over bits / 8 bytes, then the leftmost bits % 8 bits of the next byte (1 / -1).
int MemBitCmp(const uint8_t* a, const uint8_t* b, uint32_t bits);

// Turns src by 90 (clockwise), 270 (counter-clockwise) or 180 degrees into dst,
// which the caller prepares with the turned geometry and a zero-filled buffer; the
// angle is taken modulo 360. A 1-bit quarter turn sets dst's height to src's width.
// Throws the int 8 for another angle, depth or sample count, or a dst that cannot
// hold the turned image. src is not changed.
void RotateImage(CImageInfo* dst, CImageInfo* src, int32_t angle);

namespace Vum::Rastro::detail {
constexpr std::array<uint8_t, 256> makeBitSwitch() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            r |= ((v >> b) & 1) << (7 - b);
        }
        t[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return t;
}
}  // namespace Vum::Rastro::detail

// byBitSwitch[v]: v with its eight bits reversed.
inline constexpr std::array<uint8_t, 256> byBitSwitch = Vum::Rastro::detail::makeBitSwitch();

// count lines of len bytes, dst and src advancing by their steps.
void MemStepCopy(uint8_t* dst, const uint8_t* src, int32_t len, int32_t count, int32_t dstStep,
                 int32_t srcStep);
// rows runs of bits bits from bit srcBit to bit dstBit, rows steps apart.
void BitStepCopy(uint8_t* dst, int32_t dstBit, const uint8_t* src, int32_t srcBit, int32_t bits, int32_t rows,
                 int32_t dstStep, int32_t srcStep);
// Sets (value != 0) or clears exactly bits start .. start + bits - 1.
void BitSet(uint8_t* buf, int32_t start, int value, int32_t bits);
int GetBit(const uint8_t* buf, int32_t bit);
void PutBit(uint8_t* buf, int32_t bit, int value);
// Inverts n bytes.
void MemBitReverse(uint8_t* buf, uint32_t n);
// Reverses the bit order inside each of n bytes.
void MemBitSwitch(uint8_t* buf, uint32_t n);
// Reverses the order of n bytes.
void MemSwitch(uint8_t* buf, uint32_t n);
// Reverses the bytes of each of the size / step lines.
void MemStepSwitch(uint8_t* buf, uint32_t size, uint32_t step);
// Mirrors each line of a 1-bit image (bytes and their bits reversed).
void MemBitStepSwitch(uint8_t* buf, uint32_t size, uint32_t step);
// Moves each of count lines left by shift bytes; the last shift bytes keep their values.
void MemStepShift(uint8_t* buf, int32_t shift, int32_t step, int32_t count);
// Shifts each of count lines left by shiftBits bits, zero bits entering at the right.
void MemBitStepShift(uint8_t* buf, int32_t shiftBits, int32_t step, int32_t count);
// n bytes (three-byte pixels) from src, dst walking backwards from the given position.
void MemReverseCopy(uint8_t* dst, const uint8_t* src, int32_t n);
void RGBReverseCopy(uint8_t* dst, const uint8_t* src, int32_t n);
// n consecutive three-byte pixels to positions dstStep bytes apart.
void RGBStepCopy(uint8_t* dst, const uint8_t* src, int32_t dstStep, int32_t n);

struct tagCLIPVIEWINFO {
    uint32_t ulSize;
    int32_t lDstX;
    int32_t lDstY;
    int32_t lSrcX;
    int32_t lSrcY;
    int32_t lWidth;   // reduced in place by clipping
    int32_t lHeight;  // reduced in place by clipping
};
static_assert(sizeof(tagCLIPVIEWINFO) == 28);

// A view over one tagCLIPVIEWINFO with its derived edges.
class CClipInfo {
public:
    explicit CClipInfo(tagCLIPVIEWINFO* clip) : m_pClip(clip) {}
    tagCLIPVIEWINFO* operator->() const { return m_pClip; }
    int64_t DstRight() const { return int64_t{m_pClip->lDstX} + m_pClip->lWidth; }
    int64_t DstBottom() const { return int64_t{m_pClip->lDstY} + m_pClip->lHeight; }
    int64_t SrcRight() const { return int64_t{m_pClip->lSrcX} + m_pClip->lWidth; }
    int64_t SrcBottom() const { return int64_t{m_pClip->lSrcY} + m_pClip->lHeight; }

private:
    tagCLIPVIEWINFO* m_pClip;
};

// Copies the clip's rectangle from src to dst (1- and 8-bit images of equal depth
// and samples), clipped to both images: 1 on success, 0 on failure. Stores 0 in the
// last-error slot. The clipped lWidth and lHeight stay in the caller's record.
int ClipView(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagCLIPVIEWINFO* clip);
// Crops an 8-bit image in place to the clip (lDstX and lDstY must be 0): 0, or -1.
int32_t ClipViewOwnBuffer(tagVUMIMAGEINFO* img, tagCLIPVIEWINFO* clip);
