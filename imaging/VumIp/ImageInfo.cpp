// CImageInfo, the last-error slot and the processor-feature queries.
#include "VumIp/ImageInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "VumIp/ImageInfoPtr.h"
#include "core/Alloc.h"
#include "core/VumAssert.h"

namespace {

using Vum::Rastro::detail::allocUncleared;
using Vum::Rastro::detail::allocZeroed;
using Vum::Rastro::detail::newNothrow;

// Rounds the line up to whole 32-bit words: 10 pixels of 8 bits give 80 + 31 = 111, masked to 96
// bits, so 12 bytes. The product is taken in 64 bits so that a wide line cannot overflow before
// the division.
int32_t alignedLine(int32_t width, int32_t bps) {
    return static_cast<int32_t>(((int64_t{width} * bps + 31) & ~int64_t{31}) / 8);
}

// The byte count of a buffer of this geometry; false when it does not fit 32 bits.
bool bufferSize(int32_t sync, int32_t height, int32_t spp, uint32_t order, uint32_t* size) {
    // In line order sync is the length of one plane line, so each row takes spp of them: sync 12,
    // height 10 and spp 3 give 360 bytes. In other orders sync already spans all samples.
    const int64_t bytes = int64_t{sync} * height * (order == Vum::LINE_ORDER ? spp : 1);
    // Each factor's sign is tested by itself, because two negative ones would multiply to a
    // plausible positive size. Zero is accepted and gives an empty buffer.
    if (sync < 0 || height < 0 || spp < 0 || bytes > int64_t{UINT32_MAX}) {
        return false;
    }
    *size = static_cast<uint32_t>(bytes);
    return true;
}

}  // namespace

// The members have no default initialisers, so every constructor runs Init() first, directly or by
// delegation. Without it the destructor would read indeterminate ownership flags.
CImageInfo::CImageInfo() {
    Init();
}

// Both ownership flags stay false, so the destructor frees neither the record nor its pixels, and
// the caller must keep both alive as long as this object.
CImageInfo::CImageInfo(tagVUMIMAGEINFO* info) {
    Init();
    m_pInfo = info;
    if (m_pInfo != nullptr) {
        SetSize(static_cast<uint32_t>(int64_t{RGBSync()} * m_pInfo->lHeight));
    }
}

CImageInfo::CImageInfo(tagVUMIMAGEINFO info) {
    Init();
    Init(info, 1);
}

CImageInfo::CImageInfo(const CImageInfo& other) {
    Init();
    // The whole record is copied, lpImage included, while m_bOwnBuffer stays false. The new object
    // is therefore a view that is usable only as long as the shared pixels exist.
    if (other.m_pInfo != nullptr && CreateVumImageInfoStruct() != nullptr) {
        *m_pInfo = *other.m_pInfo;
    }
    m_bBlackIs = other.m_bBlackIs;
}

CImageInfo::CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, uint32_t order,
                       uint8_t* buffer, uint32_t size) {
    Init();
    Init(width, sync == 0 ? alignedLine(width, bps) : sync, height, bps, spp, order, buffer, size);
}

CImageInfo::CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp, uint32_t order,
                       uint8_t* buffer, uint32_t size, int own, int virt)
    : CImageInfo(width, sync, height, bps, spp, order, buffer, size) {
    // The flags are set after the delegated constructor has finished, since its Init() call clears
    // them.
    m_bOwnBuffer = own != 0;
    m_bAllocTypeVirtualYes = virt != 0;
}

CImageInfo::CImageInfo(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                       uint32_t order) {
    Init();
    Init(width, sync, height, bps, spp, order);
}

CImageInfo::CImageInfo(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order)
    : CImageInfo(width, alignedLine(width, bps), height, bps, spp, order) {}

CImageInfo::~CImageInfo() {
    // The buffer must go before the record, because its address is stored only there.
    ReleaseImageBuffer();
    if (m_bOwnInfo) {
        delete m_pInfo;
    }
}

// Sets the ownership flag but does not store the pointer. The caller has to put it into the
// record, as Init does through fill(), or the buffer can no longer be reached for freeing.
uint8_t* CImageInfo::AllocateBuffer(uint32_t size) {
    uint8_t* buffer = allocZeroed(size);
    if (buffer != nullptr) {
        m_bOwnBuffer = true;
    }
    return buffer;
}

void CImageInfo::ReleaseImageBuffer() {
    // A buffer that is not owned also keeps its pointer, so this call leaves a wrapped image fully
    // usable.
    if (m_bOwnBuffer && m_pInfo != nullptr && m_pInfo->lpImage != nullptr) {
        VUM_ASSERT(!m_bAllocTypeVirtualYes);
        delete[] m_pInfo->lpImage;
        m_pInfo->lpImage = nullptr;
        m_bOwnBuffer = false;
    }
}

// The record goes on pointing at the pixels, so the image still works as a view until the new
// owner frees them. The buffer came from new[], and the new owner must release it with delete[].
uint8_t* CImageInfo::DetachImageBuffer() {
    if (!m_bOwnBuffer || m_pInfo == nullptr) {
        return nullptr;
    }
    m_bOwnBuffer = false;
    m_bAllocTypeVirtualYes = false;
    return m_pInfo->lpImage;
}

uint8_t* CImageInfo::SetPtr(uint8_t* p) {
    // Overwriting lpImage here would lose the only pointer to an owned buffer. Call
    // ReleaseImageBuffer or DetachImageBuffer first.
    if (m_bOwnBuffer) {
        return nullptr;
    }
    m_pInfo->lpImage = p;
    return p;
}

// Leaves lSync and tImageSize alone: the row distance does not change, so a smaller width simply
// hides the right-hand columns.
int32_t CImageInfo::SetWidth(int32_t width) {
    return m_pInfo->lWidth = width;
}

int32_t CImageInfo::SetHeight(int32_t height) {
    // The size that follows comes from the geometry, not from the allocation, so a greater height
    // is valid only if the buffer really holds those rows.
    m_pInfo->lHeight = height;
    SetSize(static_cast<uint32_t>(int64_t{RGBSync()} * m_pInfo->lHeight));
    return height;
}

int32_t CImageInfo::SetSync(int32_t sync) {
    m_pInfo->lSync = sync;
    SetSize(static_cast<uint32_t>(int64_t{RGBSync()} * m_pInfo->lHeight));
    return sync;
}

int32_t CImageInfo::SetBps(int32_t bps) {
    const int32_t old = m_pInfo->lBps;
    if (bps != old) {
        m_pInfo->lBps = bps;
        // Sync scales in proportion: 100 bytes going from 1 to 8 bits become 800, and from 8 to 1
        // bit 12, the fraction being dropped. With an old depth of 0 there is no ratio, so sync
        // stays. Pixels are not converted.
        if (old != 0) {
            SetSync(static_cast<int32_t>(int64_t{bps} * m_pInfo->lSync / old));
        }
    }
    return bps;
}

void CImageInfo::SetSize(uint32_t size) {
    m_pInfo->tImageSize = size;
}

void CImageInfo::SetRGBOrder(uint32_t order) {
    m_pInfo->dwRGBOrder = order;
}

void CImageInfo::SetResolution(int32_t x, int32_t y) {
    m_pInfo->lXResolution = x;
    if (y > 0) {
        m_pInfo->lYResolution = y;
    }
}

void CImageInfo::Init() {
    m_pInfo = nullptr;
    m_bOwnInfo = false;
    m_bOwnBuffer = false;
    m_bAllocTypeVirtualYes = false;
    m_bBlackIs = false;
}

tagVUMIMAGEINFO* CImageInfo::Init(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                                  uint32_t order) {
    ReleaseImageBuffer();  // a second Init must not leak the first buffer
    uint32_t size = 0;
    // When the size does not fit, buffer stays null and size 0, yet the record is still filled
    // with the geometry. Callers must therefore check lpImage as well as the returned pointer.
    uint8_t* buffer = bufferSize(sync, height, spp, order, &size) ? AllocateBuffer(size) : nullptr;
    tagVUMIMAGEINFO* rec = fill(width, sync, height, bps, spp, order, buffer, size);
    // Without a record nothing refers to the new buffer, so it is freed here and the flag taken
    // back.
    if (rec == nullptr && buffer != nullptr) {
        delete[] buffer;
        m_bOwnBuffer = false;
    }
    return rec;
}

tagVUMIMAGEINFO* CImageInfo::Init(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                                  uint32_t order, uint8_t* buffer, uint32_t size) {
    // Passing the buffer the image already has only refreshes the record and keeps its ownership.
    // A different buffer first releases an owned one, which also clears the flag, so the newcomer
    // is not owned.
    if (m_pInfo != nullptr && m_pInfo->lpImage != buffer) {
        ReleaseImageBuffer();
    }
    return fill(width, sync, height, bps, spp, order, buffer, size);
}

// An existing record is overwritten in place, even one that belongs to the caller. Fields not
// assigned here, such as position and resolutions, keep their earlier values.
tagVUMIMAGEINFO* CImageInfo::fill(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                                  uint32_t order, uint8_t* buffer, uint32_t size) {
    if (CreateVumImageInfoStruct() == nullptr) {
        return nullptr;
    }
    m_pInfo->lWidth = width;
    m_pInfo->lSync = sync;
    m_pInfo->lHeight = height;
    m_pInfo->lBps = bps;
    m_pInfo->lSpp = spp;
    m_pInfo->dwRGBOrder = order;
    m_pInfo->lpImage = buffer;
    m_pInfo->tImageSize = size;
    return m_pInfo;
}

tagVUMIMAGEINFO* CImageInfo::Init(tagVUMIMAGEINFO info, int copy) {
    // Re-initialising from this object's own record: keep its pixels until copied.
    uint8_t* own = m_pInfo != nullptr && m_pInfo->lpImage == info.lpImage && !m_bAllocTypeVirtualYes
                       ? DetachImageBuffer()
                       : nullptr;
    // info was passed by value, so its geometry and pixel pointer survive although this call may
    // rewrite the very record it was copied from.
    tagVUMIMAGEINFO* rec = Init(info.lWidth, info.lSync, info.lHeight, info.lBps, info.lSpp, info.dwRGBOrder);
    if (copy != 0 && rec != nullptr && rec->lpImage != nullptr && info.lpImage != nullptr) {
        // The length is the new buffer's size computed from the geometry, not info.tImageSize, so
        // the source must hold at least that many bytes.
        std::memcpy(rec->lpImage, info.lpImage, rec->tImageSize);
    }
    // Null when nothing was detached, which delete[] accepts. Otherwise the old pixels end here,
    // whether or not they were copied.
    delete[] own;
    return rec;
}

tagVUMIMAGEINFO* CImageInfo::CreateVumImageInfoStruct() {
    if (m_pInfo == nullptr) {
        m_pInfo = newNothrow<tagVUMIMAGEINFO>();
        if (m_pInfo != nullptr) {
            m_pInfo->ulSize = Vum::kImageInfoSize;
            // Set only for a record allocated here, so that a wrapped one is never deleted by the
            // destructor.
            m_bOwnInfo = true;
        }
    }
    return m_pInfo;
}

CImageInfo* CImageInfo::CreateSameSize() const {
    CImageInfo* img = newNothrow<CImageInfo>();
    if (img == nullptr) {
        return nullptr;
    }
    const tagVUMIMAGEINFO* rec = img->Init(m_pInfo->lWidth, m_pInfo->lSync, m_pInfo->lHeight, m_pInfo->lBps,
                                           m_pInfo->lSpp, m_pInfo->dwRGBOrder);
    // A null lpImage covers both a failed allocation and a geometry too large for 32 bits.
    // Deleting img then also frees the record it owns.
    if (rec == nullptr || rec->lpImage == nullptr) {
        delete img;
        return nullptr;
    }
    return img;
}

CImageInfo* CImageInfo::CreateCopy() const {
    const tagVUMIMAGEINFO& s = *m_pInfo;
    uint32_t size = 0;
    // Takes the direct path only if the source claims all the bytes its geometry needs. With sync
    // 100, height 50 and three planes that is 15000. A source of 12000 goes through CreateSameSize
    // instead, where the last 3000 bytes stay zero.
    if (s.lpImage != nullptr && bufferSize(s.lSync, s.lHeight, s.lSpp, s.dwRGBOrder, &size) && size != 0 &&
        s.tImageSize >= size) {
        // The source fills the whole copy: its buffer needs no clearing first.
        CImageInfo* img = newNothrow<CImageInfo>();
        uint8_t* buffer = img != nullptr ? allocUncleared(size) : nullptr;
        if (buffer == nullptr) {
            delete img;
            return nullptr;
        }
        std::memcpy(buffer, s.lpImage, size);
        if (img->fill(s.lWidth, s.lSync, s.lHeight, s.lBps, s.lSpp, s.dwRGBOrder, buffer, size) == nullptr) {
            delete[] buffer;
            delete img;
            return nullptr;
        }
        // Ownership is set only after fill() has succeeded. Until then img does not own the
        // buffer, so the failure branch can delete both without freeing the pixels twice.
        img->m_bOwnBuffer = true;
        return img;
    }
    CImageInfo* img = CreateSameSize();
    if (img != nullptr && m_pInfo->lpImage != nullptr) {
        std::memcpy(img->m_pInfo->lpImage, m_pInfo->lpImage,
                    std::min(m_pInfo->tImageSize, img->m_pInfo->tImageSize));
    }
    return img;
}

// Checks against width and height only, not against tImageSize, so the pixel accessors rely on a
// record whose geometry matches its buffer.
bool CImageInfo::inside(int32_t x, int32_t y) const {
    return m_pInfo != nullptr && m_pInfo->lpImage != nullptr && x >= 0 && x < m_pInfo->lWidth && y >= 0 &&
           y < m_pInfo->lHeight;
}

int CImageInfo::PGET2(int32_t x, int32_t y) const {
    if (!inside(x, y)) {
        return 0;
    }
    // Returns the masked bit in its place, not 1: for x = 10 the byte is 1 and the mask 0x20, so a
    // set pixel reads as 32. Test the result against zero.
    return m_pInfo->lpImage[int64_t{y} * m_pInfo->lSync + x / 8] & bBitMask[x % 8];
}

void CImageInfo::PSET2(int32_t x, int32_t y, int v) {
    if (inside(x, y)) {
        PutBit(m_pInfo->lpImage + int64_t{y} * m_pInfo->lSync, x, v);
    }
}

uint8_t CImageInfo::PGET8(int32_t x, int32_t y) const {
    return inside(x, y) ? m_pInfo->lpImage[int64_t{y} * m_pInfo->lSync + x] : 0;
}

void CImageInfo::PSET8(int32_t x, int32_t y, uint8_t v) {
    if (inside(x, y)) {
        m_pInfo->lpImage[int64_t{y} * m_pInfo->lSync + x] = v;
    }
}

uint16_t CImageInfo::PGET16(int32_t x, int32_t y) const {
    uint16_t v = 0;
    if (inside(x, y)) {
        // memcpy is used because an odd lSync can put 16-bit pixels at odd addresses. The value is
        // in the machine's own byte order.
        std::memcpy(&v, m_pInfo->lpImage + int64_t{y} * m_pInfo->lSync + 2 * int64_t{x}, 2);
    }
    return v;
}

void CImageInfo::PSET16(int32_t x, int32_t y, uint16_t v) {
    if (inside(x, y)) {
        std::memcpy(m_pInfo->lpImage + int64_t{y} * m_pInfo->lSync + 2 * int64_t{x}, &v, 2);
    }
}

void CImageInfo::PSET24(int32_t x, int32_t y, uint32_t rgb) {
    if (!inside(x, y) || m_pInfo->lSpp != 3) {
        return;
    }
    // The lowest byte goes first: 0x112233 stores 0x33, 0x22, 0x11 in samples 0, 1 and 2. VertLine
    // puts its colour bytes in the opposite order.
    const uint8_t bytes[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16)};
    if (m_pInfo->dwRGBOrder == Vum::LINE_ORDER) {
        uint8_t* p = GetPtr(x, y);
        for (int k = 0; k < 3; ++k) {
            p[int64_t{k} * m_pInfo->lSync] = bytes[k];
        }
    } else {
        std::memcpy(m_pInfo->lpImage + int64_t{y} * m_pInfo->lSync + 3 * int64_t{x}, bytes, 3);
    }
}

void CImageInfo::Reverse() {
    if (m_pInfo != nullptr && m_pInfo->lpImage != nullptr) {
        MemBitReverse(m_pInfo->lpImage, m_pInfo->tImageSize);
    }
}

int CImageInfo::SetBlackIs(int b) {
    // Both setters share one flag, so SetWhiteIs(0) equals SetBlackIs(1), and repeating a call
    // does not invert again. The flag flips even without a buffer, where Reverse does nothing.
    if ((b != 0) != m_bBlackIs) {
        Reverse();
        m_bBlackIs = !m_bBlackIs;
    }
    return m_bBlackIs;
}

int CImageInfo::SetWhiteIs(int w) {
    if ((w == 0) != m_bBlackIs) {
        Reverse();
        m_bBlackIs = !m_bBlackIs;
    }
    return !m_bBlackIs;
}

void CImageInfo::CrearUnusedArea(uint32_t value) {
    const tagVUMIMAGEINFO& r = *m_pInfo;
    // The fill starts lWidth bytes into a line, which is right only at one byte per pixel. A
    // negative width would start before the line, and a sync no greater than the width leaves
    // nothing to fill.
    if (r.lpImage == nullptr || r.lBps != 8 || r.dwRGBOrder != Vum::LINE_ORDER || r.lSync <= r.lWidth ||
        r.lWidth < 0) {
        return;
    }
    const int64_t lines = int64_t{r.lHeight} * r.lSpp;
    for (int64_t i = 0; i < lines; ++i) {
        std::memset(r.lpImage + i * r.lSync + r.lWidth, static_cast<uint8_t>(value),
                    static_cast<size_t>(r.lSync - r.lWidth));
    }
}

uint32_t CImageInfo::RectSum(const Vum::tagRECT* r, uint32_t* count) const {
    // A rectangle starting left of or above the image counts only its inside part.
    const int32_t x0 = std::max(r->left, 0);
    const int32_t y0 = std::max(r->top, 0);
    // right and bottom are sizes here: left -3 with right 10 covers columns 0 to 6, as x1 becomes
    // 7. The 64-bit sum keeps a huge rectangle from wrapping. An empty intersection gives sum 0
    // and count 0.
    const int64_t x1 = std::min(int64_t{r->left} + r->right, int64_t{m_pInfo->lWidth});
    const int64_t y1 = std::min(int64_t{r->top} + r->bottom, int64_t{m_pInfo->lHeight});
    uint32_t sum = 0;
    uint32_t n = 0;
    if (m_pInfo->lpImage != nullptr) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* p = GetPtr(x0, y);
            for (int64_t x = x0; x < x1; ++x) {
                sum += *p++;
                ++n;
            }
        }
    }
    *count = n;
    return sum;
}

uint8_t CImageInfo::RectAve(const Vum::tagRECT* r) const {
    uint32_t dwDot = 0;
    const uint32_t sum = RectSum(r, &dwDot);
    VUM_ASSERT(dwDot);
    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
    // The addition is done in 64 bits so it cannot wrap.
    return static_cast<uint8_t>((uint64_t{sum} + dwDot / 2) / dwDot);
}

uint8_t* CImageInfo::GetRectData(uint8_t* dst, int32_t x, int32_t y, int32_t len, int32_t /*n*/,
                                 int32_t rows) const {
    // len counts bytes, so a 16-bit caller passes twice the pixel count. Nothing is clipped, and
    // in line order only plane 0 is read, since the source steps by RGBSync().
    if (m_pInfo->lBps == 8 || m_pInfo->lBps == 16) {
        MemStepCopy(dst, GetPtr(x, y), len, rows, m_pInfo->lSync, RGBSync());
    }
    return dst;
}

uint8_t* CImageInfo::GetRectData(uint8_t* dst, const Vum::tagRECT& r, int32_t n) const {
    return GetRectData(dst, r.left, r.top, r.right, n, r.bottom);
}

void CImageInfo::GetVLineData(uint8_t* dst, int32_t x) const {
    if (x < 0 || x >= m_pInfo->lWidth) {
        return;
    }
    // Zero marks a depth that is not handled and keeps the loop from running, leaving dst
    // unchanged. Otherwise dst needs lHeight times this many bytes.
    const int bytes = m_pInfo->lBps == 8 ? 1 : m_pInfo->lBps == 16 ? 2 : 0;
    for (int32_t y = 0; bytes != 0 && y < m_pInfo->lHeight; ++y) {
        std::memcpy(dst + int64_t{y} * bytes, m_pInfo->lpImage + int64_t{y} * RGBSync() + int64_t{x} * bytes,
                    static_cast<size_t>(bytes));
    }
}

void CImageInfo::GetHLineData(uint8_t* dst, int32_t y) const {
    if (y < 0 || y >= m_pInfo->lHeight) {
        return;
    }
    if (m_pInfo->lBps == 8 || m_pInfo->lBps == 16) {
        std::memcpy(dst, GetPtr(0, y), static_cast<size_t>(m_pInfo->lSync));
    } else if (BitCount() == 24 && m_pInfo->dwRGBOrder == Vum::LINE_ORDER) {
        std::memcpy(dst, GetPtr(0, y), static_cast<size_t>(3 * int64_t{m_pInfo->lSync}));
    }
}

void CImageInfo::VertLine(int32_t x, int32_t y, int32_t len, uint32_t color) {
    if (m_pInfo->lBps != 8) {
        return;
    }
    const bool planes = m_pInfo->lSpp == 3 && m_pInfo->dwRGBOrder == Vum::LINE_ORDER;
    if (m_pInfo->lSpp != 1 && !planes) {
        return;
    }
    // The line is not clipped, so the caller must keep x and the rows y to y + len - 1 inside the
    // image.
    for (int32_t i = 0; i < len; ++i) {
        uint8_t* p = GetPtr(x, y + i);
        if (planes) {
            p[0] = static_cast<uint8_t>(color >> 16);
            p[m_pInfo->lSync] = static_cast<uint8_t>(color >> 8);
            p[2 * int64_t{m_pInfo->lSync}] = static_cast<uint8_t>(color);
        } else {
            *p = static_cast<uint8_t>(color);
        }
    }
}

void CImageInfo::HorzLine(int32_t /*x*/, int32_t /*y*/, int32_t /*len*/, uint32_t /*color*/) {}

void CImageInfo::ShiftRight(int /*n*/) {}

int CImageInfo::MirrorLeftRight() {
    return 0;
}

// lSync stays as it was, so the smaller view still steps over full lines of the original. With
// 1-bit pixels GetPtr rounds left down to a whole byte: 10 starts at byte 1, which is pixel 8.
void CImageInfo::Trim(const Vum::tagRECT& r) {
    SetWidth(r.right);
    SetHeight(r.bottom);
    SetPtr(GetPtr(r.left, r.top));
}

void CImageInfo::Trim(double ratio) {
    // Written as a negated range so that NaN is refused too.
    if (!(ratio >= 0.0 && ratio < 1.0)) {
        return;
    }
    // Half of the removed part goes on each side, rounded down: width 101 at ratio 0.5 gives x =
    // 25 and a new width of 51.
    const auto x = static_cast<int32_t>(m_pInfo->lWidth * (1.0 - ratio) * 0.5);
    const auto y = static_cast<int32_t>(m_pInfo->lHeight * (1.0 - ratio) * 0.5);
    Trim(Vum::tagRECT{x, y, m_pInfo->lWidth - 2 * x, m_pInfo->lHeight - 2 * y});
}

void CImageInfo::ShiftLeft(int n) {
    const tagVUMIMAGEINFO& r = *m_pInfo;
    if (n < 0 || n > r.lWidth || r.lpImage == nullptr) {
        return;
    }
    const bool bytes8 = r.lBps == 8 && (r.lSpp == 1 || (r.lSpp == 3 && r.dwRGBOrder == Vum::LINE_ORDER));
    if (!bytes8 && r.lBps != 16) {
        return;
    }
    const uint32_t shift = static_cast<uint32_t>(r.lBps == 16 ? 2 * n : n);
    if (shift < r.tImageSize) {
        // One move shifts the entire buffer. As lSync is unchanged, every line then starts with
        // its old column n, and the bytes pulled in from the next line land beyond the reduced
        // width. The ranges overlap, hence memmove.
        std::memmove(r.lpImage, r.lpImage + shift, r.tImageSize - shift);
    }
    SetWidth(r.lWidth - n);
}

void CImageInfo::Shift(int n) {
    if (n < 0) {
        ShiftLeft(-n);
    }
}

void CImageInfo::CutOffV(int32_t x, int32_t n) {
    if (n >= 1) {
        // x columns go at the left and n at the right: width 100 with x = 10 and n = 20 keeps the
        // old columns 10 to 79.
        ShiftLeft(x);
        SetWidth(m_pInfo->lWidth - n);
    }
}

void CImageInfo::CutOffH(int32_t y, int32_t n) {
    const int32_t h = m_pInfo->lHeight;
    if (h <= 0) {
        return;
    }
    const int32_t first = std::clamp(y, 0, h - 1);
    // Rows y to y + n - 1 are cut, clamped to the image. With height 100, y = 20 and n = 30, last
    // is 49, rows 50 to 99 move up to row 20, and the height becomes 70.
    const int32_t last = static_cast<int32_t>(std::clamp(int64_t{y} + n - 1, int64_t{0}, int64_t{h - 1}));
    if (first >= last || m_pInfo->lpImage == nullptr) {
        return;
    }
    const int64_t stride = RGBSync();
    std::memmove(m_pInfo->lpImage + first * stride, m_pInfo->lpImage + (int64_t{last} + 1) * stride,
                 static_cast<size_t>((h - 1 - int64_t{last}) * stride));
    SetHeight(h - (last - first + 1));
}

void CImageInfo::SetPack1(int32_t x) {
    SetPackN(1, x);
}

void CImageInfo::SetPackN(int n, int32_t x) {
    const tagVUMIMAGEINFO& r = *m_pInfo;
    const int32_t spp = r.dwRGBOrder == Vum::PIXEL_ORDER ? r.lSpp : 1;
    // Bits are rounded up to bytes, then to a multiple of n, which need not be a power of two. Ten
    // pixels of 24 bits in pixel order take 30 bytes, and n = 4 makes that 32.
    int64_t len = (int64_t{r.lWidth} * r.lBps * spp + 7) / 8;
    if (n > 1) {
        len = (len + n - 1) / n * n;
    }
    if (len != r.lSync && len >= 0 && len <= INT32_MAX) {
        setPack(static_cast<int32_t>(len), x);
    }
}

void CImageInfo::setPack(int32_t lineLen, int32_t x) {
    tagVUMIMAGEINFO& r = *m_pInfo;
    if (r.lpImage == nullptr || x < 0 || r.lSync <= 0) {
        return;
    }
    const int32_t spp = r.dwRGBOrder == Vum::PIXEL_ORDER ? r.lSpp : 1;
    const int64_t oldLen = r.lSync;
    // In line order every plane line is moved as a line of its own.
    const int64_t lines = int64_t{r.lHeight} * (r.dwRGBOrder == Vum::LINE_ORDER ? r.lSpp : 1);
    // The start is a whole byte, so at 1 bit per pixel x is rounded down to a multiple of 8.
    // Limiting it to the old length keeps the copy length from going negative.
    const int64_t offset = std::min(int64_t{x} * r.lBps * spp / 8, oldLen);
    const int64_t keep = std::min(oldLen - offset, int64_t{lineLen});  // old bytes a new line takes
    const int64_t total = lines * lineLen;
    uint8_t* dst = r.lpImage;
    if (lineLen < oldLen) {
        // Shorter lines are moved first to last: each target ends no later than the next source
        // begins, so no unread line is overwritten.
        for (int64_t i = 0; i < lines; ++i) {
            std::memmove(dst + i * lineLen, r.lpImage + i * oldLen + offset, static_cast<size_t>(keep));
            std::memset(dst + i * lineLen + keep, 0, static_cast<size_t>(lineLen - keep));
        }
    } else {
        // A longer line needs more room than the buffer has: only an owned buffer can
        // be replaced by a larger one; a caller's buffer is left as it is.
        if (total > int64_t{r.tImageSize}) {
            if (!m_bOwnBuffer || m_bAllocTypeVirtualYes || total > int64_t{UINT32_MAX}) {
                return;
            }
            dst = allocZeroed(static_cast<size_t>(total));
            if (dst == nullptr) {
                return;
            }
        }
        for (int64_t i = lines - 1; i >= 0; --i) {
            std::memmove(dst + i * lineLen, r.lpImage + i * oldLen + offset, static_cast<size_t>(keep));
            std::memset(dst + i * lineLen + keep, 0, static_cast<size_t>(lineLen - keep));
        }
        // dst differs only after the allocation above, which required an owned buffer, so the old
        // one may be deleted and the ownership flag remains true.
        if (dst != r.lpImage) {
            delete[] r.lpImage;
            r.lpImage = dst;
        }
    }
    // Done last, so that an early return leaves sync and tImageSize describing the old layout. It
    // also recomputes tImageSize.
    SetSync(lineLen);
}

void CImageInfo::PutImage(int32_t x, int32_t y, const CImageInfo& src) {
    const tagVUMIMAGEINFO& d = *m_pInfo;
    const tagVUMIMAGEINFO& s = *src.m_pInfo;
    if (d.lpImage == nullptr || s.lpImage == nullptr || d.lSpp != s.lSpp || d.lBps != s.lBps ||
        x < -d.lWidth || x > d.lWidth || y < -d.lHeight || y > d.lHeight) {
        return;
    }
    const int32_t x0 = std::max(x, 0);
    const int32_t y0 = std::max(y, 0);
    // Clips to the target: x = -3 with a source 10 wide gives columns 0 to 6, read from source
    // column x0 - x = 3.
    const int64_t x1 = std::min(int64_t{x} + s.lWidth, int64_t{d.lWidth});
    const int64_t y1 = std::min(int64_t{y} + s.lHeight, int64_t{d.lHeight});
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    const auto w = static_cast<size_t>(x1 - x0);
    const int32_t rows = static_cast<int32_t>(y1 - y0);
    switch (BitCount()) {
        case 8:
        case 16: {
            const size_t bpp = static_cast<size_t>(BitCount() / 8);
            MemStepCopy(GetPtr(x0, y0), src.GetPtr(x0 - x, y0 - y), static_cast<int32_t>(w * bpp), rows,
                        RGBSync(), src.RGBSync());
            break;
        }
        case 24:
            // Both images in line order: the plane lines of each row are lSync apart.
            if (d.dwRGBOrder != Vum::LINE_ORDER || s.dwRGBOrder != Vum::LINE_ORDER) {
                return;
            }
            for (int k = 0; k < 3; ++k) {
                MemStepCopy(GetPtr(x0, y0) + int64_t{k} * d.lSync,
                            src.GetPtr(x0 - x, y0 - y) + int64_t{k} * s.lSync, static_cast<int32_t>(w), rows,
                            RGBSync(), src.RGBSync());
            }
            break;
        case 1:
            // Whole bytes are copied without any bit shifting, so source and target must start at
            // the same bit. A vertical offset is no problem.
            if (x != 0) {
                return;
            }
            for (int32_t i = 0; i < rows; ++i) {
                uint8_t* dp = GetPtr(0, y0 + i);
                const uint8_t* sp = src.GetPtr(0, y0 - y + i);
                std::memcpy(dp, sp, w / 8);
                if (w % 8 != 0) {
                    // The last partial byte is merged: for w = 13 one byte is copied whole, then
                    // mask 0xF8 takes 5 bits from the source and keeps the target's lower 3.
                    const uint8_t m = bBitMaskF[w % 8];
                    dp[w / 8] = static_cast<uint8_t>((dp[w / 8] & ~m) | (sp[w / 8] & m));
                }
            }
            break;
        default:
            break;
    }
}

// Compares visible pixels only. Sync, padding, resolutions and the polarity flag may differ
// between equal images. Both objects must have a record.
bool operator==(const CImageInfo& a, const CImageInfo& b) {
    const tagVUMIMAGEINFO& p = *a.m_pInfo;
    const tagVUMIMAGEINFO& q = *b.m_pInfo;
    if (p.lWidth != q.lWidth || p.lHeight != q.lHeight || p.lBps != q.lBps || p.lSpp != q.lSpp ||
        p.dwRGBOrder != q.dwRGBOrder) {
        return false;
    }
    if (p.lpImage == nullptr || q.lpImage == nullptr) {
        // Two images without pixels are equal when their geometry matches; one with and one
        // without are not.
        return p.lpImage == q.lpImage;
    }
    const bool planes = p.dwRGBOrder == Vum::LINE_ORDER;
    const uint32_t bits = static_cast<uint32_t>(int64_t{p.lWidth} * p.lBps * (planes ? 1 : p.lSpp));
    const int32_t planeCount = planes ? p.lSpp : 1;
    for (int32_t y = 0; y < p.lHeight; ++y) {
        for (int32_t k = 0; k < planeCount; ++k) {
            if (MemBitCmp(a.GetPtr(0, y) + int64_t{k} * p.lSync, b.GetPtr(0, y) + int64_t{k} * q.lSync,
                          bits) != 0) {
                return false;
            }
        }
    }
    return true;
}

namespace {

thread_local uint32_t nIpLastError = 0;
// Relaxed access is enough, because the flag stands alone and no other data is published through
// it.
std::atomic<bool> g_forcePlain{false};

}  // namespace

void IpSetLastError(uint32_t error) {
    nIpLastError = error;
}

uint32_t IpGetLastError() {
    return nIpLastError;
}

bool IsSSE2FeatureAvailable() {
    // The processor is asked once, and initialisation of a local static is thread-safe. The
    // override is read on every call instead, so it still works after the first query.
    static const bool bSSE2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return bSSE2 && !g_forcePlain.load(std::memory_order_relaxed);
}

bool IsMMXFeatureAvailable() {
    static const bool bMMX = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("mmx") != 0;
    }();
    return bMMX && !g_forcePlain.load(std::memory_order_relaxed);
}

bool IsAVX2FeatureAvailable() {
    static const bool bAVX2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return bAVX2 && !g_forcePlain.load(std::memory_order_relaxed);
}

namespace Vum::Rastro::detail {

// Takes effect from the next feature query on; an answer a caller has already stored does not
// change.
void forcePlainPaths(bool on) noexcept {
    g_forcePlain.store(on, std::memory_order_relaxed);
}

}  // namespace Vum::Rastro::detail
