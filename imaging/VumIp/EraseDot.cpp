// Dot erasing (see EraseDot.h).
#include "VumIp/EraseDot.h"

#include <cstring>
#include <new>

#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

namespace {

// A window position is a 25-bit pattern: row r (line k + r) in bits 6r .. 6r + 4,
// column c (pixel x + c) at bit 6r + 4 - c, bit 6r + 5 a gap so that a sideways
// shift never reaches the next row.
constexpr uint32_t rowBits(uint32_t bits, int row) {
    // Five rows take bits 0 to 28, so a whole window fits in 32 bits and a shift by 6 moves a cell
    // exactly one row. The middle cell, 0x04 in row 2, is bit 14.
    return bits << (6 * row);
}
constexpr uint32_t kInner = rowBits(0x0E, 1) | rowBits(0x0E, 2) | rowBits(0x0E, 3);
constexpr uint32_t kRing =
    rowBits(0x0E, 0) | rowBits(0x11, 1) | rowBits(0x11, 2) | rowBits(0x11, 3) | rowBits(0x0E, 4);
constexpr int32_t kWindow = 5;
constexpr int32_t kOverlap = kWindow - 1;

// Shifts by 1 reach the neighbours left and right, shifts by 6 those above and below; diagonals
// would need 5 or 7. Bits can land in the gaps or outside the window, so the result has to be
// masked, as isolatedInk does with kInner.
constexpr uint32_t spread(uint32_t v) {
    return v | (v << 1) | (v >> 1) | (v << 6) | (v >> 6);
}

// The inner ink pixels not joined through edge-adjacent inner ink to ink on the ring.
constexpr uint32_t isolatedInk(uint32_t pattern) {
    const uint32_t inner = pattern & kInner;
    // The fill starts from centre ink that touches ring ink directly. With no ink on the ring
    // nothing is reached, and all centre ink counts as isolated, even a full 3 x 3 block.
    uint32_t reached = inner & spread(pattern & kRing);
    for (;;) {
        // spread keeps its input, so the reached set can only grow; with nine centre cells at
        // most, the loop must end.
        const uint32_t next = inner & spread(reached);
        if (next == reached) {
            return inner & ~reached;
        }
        reached = next;
    }
}

static_assert(isolatedInk(rowBits(0x04, 2)) == rowBits(0x04, 2));      // a lone dot
static_assert(isolatedInk(rowBits(0x08, 2) | rowBits(0x10, 2)) == 0);  // joined on the left
static_assert(isolatedInk(rowBits(0x04, 2) | rowBits(0x04, 1) | rowBits(0x04, 0)) ==
              0);  // through the inner part
static_assert(isolatedInk(rowBits(0x02, 1) | rowBits(0x10, 0)) == rowBits(0x02, 1));  // corners do not join

// The walk over the image; InkIsSet: ink is the set bits (erased by clearing),
// else the clear bits (erased by setting). Erasures are seen from the next byte
// column on: the five line windows are read once per byte column.
template <bool InkIsSet>
void eraseDots(uint8_t* pixels, int32_t width, int32_t height, int32_t sync) {
    // A smaller image has no full window position. For the same reason pixels on the outermost
    // lines and columns are never erased: they cannot lie in a window's centre.
    if (pixels == nullptr || width < kWindow || height < kWindow) {
        return;
    }
    const int32_t bytes = (width + 7) / 8;
    const int32_t lastX = width - kWindow;
    const uint32_t paper = InkIsSet ? 0x00 : 0xFF;
    // Windows advance one line at a time and erase in place, so ink removed at line k is already
    // gone when the windows from line k + 1 are read.
    for (int32_t k = 0; k + kWindow <= height; ++k) {
        uint8_t* rows[kWindow];
        for (int r = 0; r < kWindow; ++r) {
            rows[r] = pixels + int64_t{k + r} * sync;
        }
        int32_t x = 0;
        while (x <= lastX) {
            const int32_t column = x >> 3;
            uint32_t windows[kWindow];
            for (int r = 0; r < kWindow; ++r) {
                // The last byte column has no right neighbour within the line, so paper stands in
                // for it. No window there takes a bit from it, because x + 4 stays below width.
                const uint32_t next = column + 1 < bytes ? rows[r][column + 1] : paper;
                const uint32_t w = (uint32_t{rows[r][column]} << 8) | next;
                // Inverting the clear-is-ink form lets the tests below treat a set bit as ink in
                // both forms; the mask drops the high bits that the inversion sets.
                windows[r] = InkIsSet ? w : ~w & 0xFFFF;
            }
            while (x <= lastX && (x >> 3) == column) {
                const int offset = x & 7;
                uint32_t pattern = 0;
                for (int r = 0; r < kWindow; ++r) {
                    // The leftmost pixel of the 16-bit pair is bit 15, so offset 0 shifts by 11.
                    // Offset 7 shifts by 4 and takes one pixel from the first byte and four from
                    // the second.
                    pattern |= rowBits((windows[r] >> (11 - offset)) & 0x1F, r);
                }
                const uint32_t inner = pattern & kInner;
                int32_t step = 1;
                // A full centre with any ring ink is joined throughout, so nothing is erased. The
                // next window starts on the old right ring column, x + 4; an isolated cluster that
                // the skipped windows could show lies beyond that column and is met again there.
                if (inner == kInner && (pattern & kRing) != 0) {
                    step = 4;
                } else if (inner == 0) {
                    // With an empty centre, the next centre to hold anything new begins at column
                    // x + 4, which is the window at x + 3.
                    step = 3;
                } else {
                    for (uint32_t erased = isolatedInk(pattern); erased != 0; erased &= erased - 1) {
                        // The lowest set bit gives the cell: bit 14 is row 14 / 6 = 2 and pixel x
                        // + 4 - 14 % 6 = x + 2. The pixel may fall in the next byte, so its byte
                        // is found from px and not from column.
                        const int bit = __builtin_ctz(erased);
                        const int32_t px = x + 4 - bit % 6;
                        uint8_t& byte = rows[bit / 6][px >> 3];
                        const auto mask = static_cast<uint8_t>(0x80u >> (px & 7));
                        byte = InkIsSet ? uint8_t(byte & ~mask) : uint8_t(byte | mask);
                    }
                }
                if (x + step <= lastX) {
                    x += step;
                } else {
                    // A step past the end is cut back to lastX, so the rightmost window is still
                    // tested; from lastX itself x moves on and ends the line. With width 20, lastX
                    // is 15, and a step of 3 from 13 goes to 15.
                    x = x < lastX ? lastX : x + 1;
                }
            }
        }
    }
}

}  // namespace

// --- CKeepingLines ----------------------------------------------------------

CKeepingLines::~CKeepingLines() = default;

int32_t CKeepingLines::Lines() const {
    return m_pKeepingLines.IsEmpty() ? 0 : m_pKeepingLines.Height();
}

namespace {

// An owned image of img's geometry and `lines` lines; throws std::bad_alloc.
CImageInfo* keptImage(const tagVUMIMAGEINFO& img, int32_t lines) {
    auto* kept = new CImageInfo(img.lWidth, img.lSync, lines, img.lBps, img.lSpp, img.dwRGBOrder);
    // Both the record and its pixel buffer are checked, so callers can copy into the result
    // without a test of their own. The half-made image is deleted before the throw.
    if (kept->Info() == nullptr || kept->Info()->lpImage == nullptr) {
        delete kept;
        throw std::bad_alloc();
    }
    return kept;
}

}  // namespace

void CKeepingLines::PushBack(tagVUMIMAGEINFO* pImg) {
    VUM_ASSERT(pImg != nullptr);
    if (pImg->lHeight <= 0) {
        return;
    }
    const int32_t kept = Lines();
    if (kept > 0) {
        VUM_ASSERT(m_pKeepingLines.Width() == pImg->lWidth);
        VUM_ASSERT(m_pKeepingLines.Sync() == pImg->lSync);
        VUM_ASSERT(m_pKeepingLines.Bps() == pImg->lBps);
        VUM_ASSERT(m_pKeepingLines.Spp() == pImg->lSpp);
        VUM_ASSERT(m_pKeepingLines.RGBOrder() == pImg->dwRGBOrder);
    }
    // The joined image is made before the kept one is touched, and attached only after the old
    // lines are copied out of it. A throw here therefore loses nothing.
    CImageInfo* joined = keptImage(*pImg, kept + pImg->lHeight);
    const size_t stride = size_t(joined->RGBSync());
    uint8_t* out = joined->Info()->lpImage;
    if (kept > 0) {
        std::memcpy(out, m_pKeepingLines.GetPtr(), size_t(kept) * stride);
    }
    std::memcpy(out + size_t(kept) * stride, pImg->lpImage, size_t(pImg->lHeight) * stride);
    m_pKeepingLines.Attach(joined);
}

void CKeepingLines::PopFront(tagVUMIMAGEINFO* pImg) {
    VUM_ASSERT(pImg != nullptr);
    const int32_t kept = Lines();
    if (kept == 0 || pImg->lHeight <= 0) {
        return;
    }
    VUM_ASSERT(m_pKeepingLines.Sync() == pImg->lSync);
    const tagVUMIMAGEINFO& from = *m_pKeepingLines->Info();
    const size_t stride = size_t(m_pKeepingLines->RGBSync());
    // Only the kept lines are copied; when the target is higher, its remaining lines are left as
    // they were.
    if (kept <= pImg->lHeight) {
        std::memcpy(pImg->lpImage, from.lpImage, size_t(kept) * stride);
        m_pKeepingLines.ReleaseImage();
        return;
    }
    // Allocation comes before the first copy, so a throw moves no line. Since `from` refers to the
    // kept image, Attach has to wait until both copies are done. With 10 lines kept and 6 asked
    // for, 6 go out and 4 are kept anew.
    CImageInfo* rest = keptImage(from, kept - pImg->lHeight);
    std::memcpy(pImg->lpImage, from.lpImage, size_t(pImg->lHeight) * stride);
    std::memcpy(rest->Info()->lpImage, from.lpImage + size_t(pImg->lHeight) * stride,
                size_t(kept - pImg->lHeight) * stride);
    m_pKeepingLines.Attach(rest);
}

// --- CEraseDot --------------------------------------------------------------

void CEraseDot::EraseDotInBitData_ZeroEQWhite(uint8_t* pixels, int32_t width, int32_t height, int32_t sync) {
    eraseDots<true>(pixels, width, height, sync);
}

void CEraseDot::EraseDotInBitData_ZeroEQBlack(uint8_t* pixels, int32_t width, int32_t height, int32_t sync) {
    eraseDots<false>(pixels, width, height, sync);
}

void CEraseDot::erase(const tagVUMIMAGEINFO& img) const {
    if (m_bZeroIsWhite) {
        EraseDotInBitData_ZeroEQWhite(img.lpImage, img.lWidth, img.lHeight, img.lSync);
    } else {
        EraseDotInBitData_ZeroEQBlack(img.lpImage, img.lWidth, img.lHeight, img.lSync);
    }
}

int CEraseDot::Func(tagVUMIMAGEINFO* pDst, tagVUMIMAGEINFO* pSrc) {
    VUM_ASSERT(pDst != nullptr && pSrc != nullptr);
    VUM_ASSERT(pSrc->lWidth == pDst->lWidth);
    VUM_ASSERT(pSrc->lSync == pDst->lSync);
    VUM_ASSERT(pSrc->lHeight == pDst->lHeight);
    VUM_ASSERT(pSrc->lBps == pDst->lBps);
    VUM_ASSERT(pSrc->lSpp == pDst->lSpp);
    VUM_ASSERT(pSrc->lBps == 1);
    // The erase walks lHeight lines of lSync bytes: both buffers must hold them.
    const auto bytes = static_cast<int64_t>(pSrc->lHeight) * pSrc->lSync;
    VUM_ASSERT(bytes >= 0 && int64_t{pSrc->tImageSize} >= bytes && int64_t{pDst->tImageSize} >= bytes);
    // For one shared buffer the copy is skipped; memmove also allows two buffers that overlap.
    if (bytes > 0 && pDst->lpImage != pSrc->lpImage) {
        VUM_ASSERT(pDst->lpImage != nullptr && pSrc->lpImage != nullptr);
        std::memmove(pDst->lpImage, pSrc->lpImage, size_t(bytes));
    }
    erase(*pDst);
    return 1;
}

int CEraseDot::Func(tagVUMIMAGEINFO* img) {
    return Func(img, img);
}

int CEraseDot::Func_SliceOfImage(tagVUMIMAGEINFO* pDst, tagVUMIMAGEINFO* pSrc, bool last) {
    const int32_t srcLines = pSrc != nullptr ? pSrc->lHeight : 0;
    int32_t lRequiredHeightToDst =
        m_keepingLines.Lines() + (srcLines > 0 ? srcLines : 0) - (last ? 0 : kOverlap);
    // A first band of 3 lines gives -1, answered as 0: nothing is delivered and the lines just
    // wait for more.
    if (lRequiredHeightToDst < 0) {
        lRequiredHeightToDst = 0;
    }
    // The count is answered before PushBack, so such a call stores nothing and the same band must
    // be passed again with a target.
    if (pDst == nullptr) {
        return lRequiredHeightToDst;
    }
    VUM_ASSERT(pDst->lBps == 1);
    VUM_ASSERT(pDst->tImageSize == (size_t)(pDst->lHeight * pDst->lSync));
    VUM_ASSERT(pDst->lHeight >= lRequiredHeightToDst);
    if (pSrc != nullptr) {
        VUM_ASSERT(pSrc->lWidth == pDst->lWidth);
        VUM_ASSERT(pSrc->lSync == pDst->lSync);
        VUM_ASSERT(pSrc->lBps == pDst->lBps);
        VUM_ASSERT(pSrc->lSpp == pDst->lSpp);
        VUM_ASSERT(pSrc->lBps == 1);
        VUM_ASSERT(pSrc->tImageSize == (size_t)(pSrc->lHeight * pSrc->lSync));
        m_keepingLines.PushBack(pSrc);
    }
    if (lRequiredHeightToDst > 0) {
        // The erase covers kept and new lines together, which lets it find dots that straddle the
        // band border.
        erase(*m_keepingLines.Image()->Info());
        // Exactly the lines answered, so that the overlap stays kept whatever the
        // target's height.
        tagVUMIMAGEINFO delivered = *pDst;
        // The copy shares pDst's pixel buffer but carries its own height. With pDst's height
        // PopFront could also take the four overlap lines when the target is higher than needed.
        delivered.lHeight = lRequiredHeightToDst;
        delivered.tImageSize = uint32_t(lRequiredHeightToDst) * uint32_t(pDst->lSync);
        m_keepingLines.PopFront(&delivered);
    }
    return lRequiredHeightToDst;
}

// Start takes the same path as Cont and does not drop lines already kept, so a new page needs a
// work object that holds none.
int CEraseDot::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    return Func_SliceOfImage(dst, src, false);
}

int CEraseDot::Cont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    return Func_SliceOfImage(dst, src, false);
}

int CEraseDot::Finish(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    return Func_SliceOfImage(dst, src, true);
}

// --- Entry points -----------------------------------------------------------

namespace {

bool recordUsable(const tagERASEDOTINFO* info) {
    return info != nullptr && info->ulSize >= kEraseDotInfoSize;
}

void releaseWork(tagERASEDOTINFO* info) {
    // Clearing the pointer makes a second release harmless, as deleting null does nothing.
    delete info->hEraseDot;
    info->hEraseDot = nullptr;
}

// The record's work object, made when there is none; null when memory runs out
// (last error 8).
CEraseDot* createWork(tagERASEDOTINFO* info) {
    // An existing object is reused together with the lines it keeps.
    if (info->hEraseDot == nullptr) {
        info->hEraseDot = Vum::Rastro::detail::newNothrow<CEraseDot>();
        if (info->hEraseDot == nullptr) {
            IpSetLastError(kErrNotEnoughMemory);
        }
    }
    return info->hEraseDot;
}

// The record's work object with its flag taken from the record; null when there is
// none and `create` is false, or when it cannot be made.
CEraseDot* workObject(tagERASEDOTINFO* info, bool create) {
    CEraseDot* work = create ? createWork(info) : info->hEraseDot;
    if (work != nullptr) {
        // The flag is read anew at each call, so it has to stay the same for all bands of a page.
        work->m_bZeroIsWhite = info->bZeroIsWhite != 0;
    }
    return work;
}

template <class Call>
int runBand(tagERASEDOTINFO* info, bool create, Call call) {
    // The slot is cleared first, so -1 with last error 0 means an unusable record or no work
    // object, and -1 with 8 means memory ran out.
    IpSetLastError(0);
    if (!recordUsable(info)) {
        return -1;
    }
    try {
        CEraseDot* work = workObject(info, create);
        if (work == nullptr) {
            return -1;
        }
        return call(*work);
    } catch (const std::bad_alloc&) {
        // A failure inside ends the work: its kept lines cannot be delivered whole.
        releaseWork(info);
        IpSetLastError(kErrNotEnoughMemory);
        return -1;
    }
}

}  // namespace

CEraseDot* CreateEraseDotHandle(tagERASEDOTINFO* info) {
    IpSetLastError(0);
    // The ink flag is not set here; workObject takes it from the record when a band or page is
    // run.
    return recordUsable(info) ? createWork(info) : nullptr;
}

void ReleaseEraseDotHandle(tagERASEDOTINFO* info) {
    IpSetLastError(0);
    if (info != nullptr) {
        releaseWork(info);
    }
}

int EraseDot(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info) {
    const int result = runBand(info, true, [&](CEraseDot& work) { return work.Func(dst, src); });
    // An object left from a band run is used and then deleted with its kept lines. After a failed
    // allocation the handle is already null; a short record's handle is not touched.
    if (recordUsable(info)) {
        releaseWork(info);
    }
    return result;
}

int EraseDotStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info) {
    return runBand(info, true, [&](CEraseDot& work) { return work.Start(dst, src); });
}

int EraseDotCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info) {
    // Without a work object this answers -1 instead of making one, so a run has to begin with
    // EraseDotStart or CreateEraseDotHandle.
    return runBand(info, false, [&](CEraseDot& work) { return work.Cont(dst, src); });
}

int EraseDotEnd(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagERASEDOTINFO* info) {
    const int result = runBand(info, false, [&](CEraseDot& work) { return work.Finish(dst, src); });
    // A count-only call (no target) delivers nothing yet: the lines stay kept.
    if (result >= 0 && dst != nullptr) {
        releaseWork(info);
    }
    return result;
}
