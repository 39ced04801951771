// The algorithm library's image record and image class:
//   tagVUMIMAGEINFO        the thirteen-word record (an alias of Vum::tagIMAGEINFO,
//                          its order word read as dwRGBOrder)
//   CImageInfo             an image over such a record: wraps a caller's record and
//                          buffer, or owns a record and a buffer of its own
//   bBitMask, bBitMaskF    most-significant-bit-first masks of 1-bit rows
//   IpSetLastError/IpGetLastError   the library's last-error slot (per thread)
//   IsSSE2FeatureAvailable/IsMMXFeatureAvailable/IsAVX2FeatureAvailable   processor-feature queries
#pragma once

#include <cstdint>

#include "core/ImageInfo.h"

using tagVUMIMAGEINFO = Vum::tagIMAGEINFO;

// The highest resolution in dpi that the algorithms take, sixteen times the
// scanner's own: every length derived from a resolution then fits 32 bits.
constexpr int32_t kMaxImageResolution = 9600;

// Neither resolution of img lies above kMaxImageResolution.
inline bool WithinMaxResolution(const tagVUMIMAGEINFO& img) {
    return img.lXResolution <= kMaxImageResolution && img.lYResolution <= kMaxImageResolution;
}

// An 8-bit gray or 24-bit pixel-order image whose buffer holds every line it claims.
inline bool IsByteImage(const tagVUMIMAGEINFO* img) {
    if (img == nullptr || img->lpImage == nullptr || img->lWidth <= 0 || img->lHeight < 0 || img->lBps != 8 ||
        (img->lSpp != 1 && !(img->lSpp == 3 && img->ulRGBOrder == Vum::PIXEL_ORDER))) {
        return false;
    }
    const int64_t line = int64_t{img->lWidth} * img->lSpp;
    return img->lSync >= line &&
           (img->lHeight == 0 ||
            uint64_t{img->tImageSize} >= uint64_t(int64_t{img->lSync} * (img->lHeight - 1) + line));
}

// bBitMask[n]: bit n of a byte counted from the left; bBitMaskF[n]: the n leftmost bits.
inline constexpr uint8_t bBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
inline constexpr uint8_t bBitMaskF[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// An image over a tagVUMIMAGEINFO.
//
// Ownership: an object built from a record pointer or from geometry plus a caller's
// buffer owns no pixels and never frees them; one built by Init, CreateSameSize,
// CreateCopy or the by-value record constructor owns record and buffer. Buffers move
// only through DetachImageBuffer (and the holder's Attach/Detach). SetPtr is refused
// on an owned buffer.
//
// Geometry setters keep tImageSize equal to RGBSync() x lHeight. In this class a
// tagRECT passed to Trim, RectSum, RectAve and GetRectData is read as
// {x, y, width, height}.
class CImageInfo {
public:
    CImageInfo();
    // Wraps the caller's record and buffer; rewrites its tImageSize to RGBSync x lHeight.
    explicit CImageInfo(tagVUMIMAGEINFO* info);
    // Owned record and buffer of the same geometry, pixels copied; position and
    // resolutions 0.
    explicit CImageInfo(tagVUMIMAGEINFO info);
    // Owned copy of other's record sharing other's buffer without owning it.
    CImageInfo(const CImageInfo& other);
    // Owned record over the caller's buffer (not owned); sync 0 means the 32-bit
    // aligned line of width x bps bits.
    CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, uint32_t order,
               uint8_t* buffer, uint32_t size);
    // As above, then the buffer flags as given (own: freed here; virt: never freed).
    CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, uint32_t order,
               uint8_t* buffer, uint32_t size, int own, int virt);
    // Owned record and owned zero-filled buffer.
    CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, uint32_t order);
    // The same with the 32-bit aligned line of one plane as sync.
    CImageInfo(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order);
    CImageInfo& operator=(const CImageInfo&) = delete;

    virtual ~CImageInfo();
    // Zero-filled buffer of size bytes, owned from now on; null when memory runs out
    // (the record is not changed).
    virtual uint8_t* AllocateBuffer(uint32_t size);
    // Frees an owned buffer and leaves the image without one.
    virtual void ReleaseImageBuffer();
    // Hands an owned buffer to the caller; null when the buffer is not owned.
    virtual uint8_t* DetachImageBuffer();
    // Points the image at p; refused (null) while the buffer is owned.
    virtual uint8_t* SetPtr(uint8_t* p);
    virtual int32_t SetWidth(int32_t width);
    virtual int32_t SetHeight(int32_t height);
    virtual int32_t SetSync(int32_t sync);
    // Scales lSync with the depth.
    virtual int32_t SetBps(int32_t bps);
    virtual void SetSize(uint32_t size);
    virtual void SetRGBOrder(uint32_t order);
    // y is taken only when positive.
    virtual void SetResolution(int32_t x, int32_t y);

    // Clears the record pointer and the flags; frees nothing.
    void Init();
    // Owned zero-filled buffer of sync x height (x spp in line order) bytes; a failed
    // allocation leaves lpImage null. Returns the record (null only when the record
    // itself cannot be allocated).
    tagVUMIMAGEINFO* Init(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                          uint32_t order);
    // Fills the record with these values over the caller's buffer (no allocation).
    tagVUMIMAGEINFO* Init(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                          uint32_t order, uint8_t* buffer, uint32_t size);
    // info's geometry, its pixels copied when copy is non-zero.
    tagVUMIMAGEINFO* Init(tagVUMIMAGEINFO info, int copy);
    // An owned zero-filled record of ulSize 52 when there is none.
    tagVUMIMAGEINFO* CreateVumImageInfoStruct();
    // New owned images of the same geometry (resolutions 0), the copy with the
    // pixels; null when memory runs out. The caller deletes them.
    CImageInfo* CreateSameSize() const;
    CImageInfo* CreateCopy() const;

    tagVUMIMAGEINFO* Info() const { return m_pInfo; }
    bool OwnsInfo() const { return m_bOwnInfo; }
    bool OwnsBuffer() const { return m_bOwnBuffer; }
    bool IsBlack() const { return m_bBlackIs; }

    int32_t BitCount() const { return m_pInfo->lBps * m_pInfo->lSpp; }
    // Bytes from one image row to the next.
    int32_t RGBSync() const {
        return m_pInfo->dwRGBOrder == Vum::LINE_ORDER ? m_pInfo->lSync * m_pInfo->lSpp : m_pInfo->lSync;
    }
    // Pixel (x, y); in line order plane 0 of row y.
    uint8_t* GetPtr(int32_t x, int32_t y) const {
        const int64_t bits = m_pInfo->dwRGBOrder == Vum::PIXEL_ORDER && m_pInfo->lSpp == 3
                                 ? int64_t{m_pInfo->lBps} * m_pInfo->lSpp * x
                                 : int64_t{m_pInfo->lBps} * x;
        return m_pInfo->lpImage + int64_t{y} * RGBSync() + bits / 8;
    }
    // {lXpos, lYpos, lWidth, lHeight} as left, top, right, bottom.
    operator Vum::tagRECT() const {
        return {m_pInfo->lXpos, m_pInfo->lYpos, m_pInfo->lWidth, m_pInfo->lHeight};
    }

    // Pixel access, rows lSync apart; reads outside the image give 0, writes outside
    // do nothing.
    int PGET2(int32_t x, int32_t y) const;
    void PSET2(int32_t x, int32_t y, int v);
    uint8_t PGET8(int32_t x, int32_t y) const;
    void PSET8(int32_t x, int32_t y, uint8_t v);
    uint16_t PGET16(int32_t x, int32_t y) const;
    void PSET16(int32_t x, int32_t y, uint16_t v);
    // Three-sample images: byte rgb, rgb >> 8, rgb >> 16 into samples 0, 1, 2.
    void PSET24(int32_t x, int32_t y, uint32_t rgb);

    // Inverts the tImageSize bytes.
    void Reverse();
    // Polarity: inverts the pixels when the asked polarity differs from the current.
    int SetBlackIs(int b);
    int SetWhiteIs(int w);
    // 8-bit line order: fills the bytes past lWidth of every plane line.
    void CrearUnusedArea(uint32_t value);
    // Sum of the bytes of r clipped to the image; *count gets their number.
    uint32_t RectSum(const Vum::tagRECT* r, uint32_t* count) const;
    // Rounded mean of RectSum; r must hold at least one pixel of the image.
    uint8_t RectAve(const Vum::tagRECT* r) const;
    // 8- and 16-bit: len bytes of rows successive rows from (x, y), placed lSync apart.
    uint8_t* GetRectData(uint8_t* dst, int32_t x, int32_t y, int32_t len, int32_t n, int32_t rows) const;
    uint8_t* GetRectData(uint8_t* dst, const Vum::tagRECT& r, int32_t n) const;
    // Column x (bytes, or 16-bit values); row y (lSync bytes, 3 x lSync in 24-bit line order).
    void GetVLineData(uint8_t* dst, int32_t x) const;
    void GetHLineData(uint8_t* dst, int32_t y) const;
    // 8-bit: len pixels down column x from row y; line-order colour takes
    // color >> 16, color >> 8 and color into planes 0, 1 and 2.
    void VertLine(int32_t x, int32_t y, int32_t len, uint32_t color);
    void HorzLine(int32_t x, int32_t y, int32_t len, uint32_t color);
    void ShiftRight(int n);
    int MirrorLeftRight();
    // View of a sub-rectangle (the pointer move is refused for an owned buffer).
    void Trim(const Vum::tagRECT& r);
    // Keeps the centred part for 0 <= ratio < 1.
    void Trim(double ratio);
    // Drops the first n columns of 8-bit (one sample or line order) and 16-bit images.
    void ShiftLeft(int n);
    void Shift(int n);
    void CutOffV(int32_t x, int32_t n);
    void CutOffH(int32_t y, int32_t n);
    // Re-lays the buffer with the shortest line (rounded up to n bytes), each new
    // line starting x pixels into the old one.
    void SetPack1(int32_t x);
    void SetPackN(int n, int32_t x);
    // Copies src with its top-left corner at (x, y), clipped to this image.
    void PutImage(int32_t x, int32_t y, const CImageInfo& src);

    friend bool operator==(const CImageInfo& a, const CImageInfo& b);
    friend bool operator!=(const CImageInfo& a, const CImageInfo& b) { return !(a == b); }

protected:
    tagVUMIMAGEINFO* m_pInfo;
    bool m_bOwnInfo;
    bool m_bOwnBuffer;
    bool m_bAllocTypeVirtualYes;
    bool m_bBlackIs;

private:
    bool inside(int32_t x, int32_t y) const;
    tagVUMIMAGEINFO* fill(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                          uint32_t order, uint8_t* buffer, uint32_t size);
    void setPack(int32_t lineLen, int32_t x);
};

// The last-error slot: 0 at the start of every entry point that reports through it,
// the library's error number (8 not enough memory, 87 invalid parameter, ...) on
// failure. Each thread has its own.
void IpSetLastError(uint32_t error);
uint32_t IpGetLastError();

// Processor features, asked once per process; false while plain paths are forced.
bool IsSSE2FeatureAvailable();
bool IsMMXFeatureAvailable();
bool IsAVX2FeatureAvailable();

namespace Vum::Rastro::detail {
// Test hook: while on, the feature queries answer false so the plain paths run.
void forcePlainPaths(bool on) noexcept;
}  // namespace Vum::Rastro::detail
