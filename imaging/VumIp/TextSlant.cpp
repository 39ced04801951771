// Text-slant measurement (see TextSlant.h): the 1-bit working image, its halving, the
// sheared projection score and slope search, and the gray conversion functor.
#include "VumIp/TextSlant.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "VumIp/ImageInfoPtr.h"
#include "core/Alloc.h"
#include "core/StatusCodes.h"

namespace {

using Vum::Rastro::detail::imageFits;
using Vum::Rastro::detail::lineStride;

// Gray weights of CGFunc, each entry rounded half up: white converts to 253.
constexpr std::array<uint8_t, 256> makeWeightTable(uint32_t per1000) {
    std::array<uint8_t, 256> t{};
    // Adding 500 before the integer division rounds half up. For 255 the three weights give 74450
    // / 1000 = 74, 150185 / 1000 = 150 and 29570 / 1000 = 29, together 253.
    for (uint32_t i = 0; i < 256; ++i) {
        t[i] = static_cast<uint8_t>((per1000 * i + 500) / 1000);
    }
    return t;
}
// The weights add up to 991, not 1000, and the largest sum of three entries is 253, so adding them
// never overflows a byte.
constexpr std::array<uint8_t, 256> RedToGray = makeWeightTable(290);
constexpr std::array<uint8_t, 256> GreenToGray = makeWeightTable(587);
constexpr std::array<uint8_t, 256> BlueToGray = makeWeightTable(114);

// halfTable[b]: the four first-of-pair pixels of byte b (bits 7, 5, 3, 1) as a nibble.
constexpr std::array<uint8_t, 256> makeHalfTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        // Each shift moves one wanted bit to its place in the nibble: bit 7 to 3, 5 to 2, 3 to 1
        // and 1 to 0. For 0xA0, bits 7 and 5 are set and the result is 0xC.
        t[b] = static_cast<uint8_t>(((b >> 4) & 8) | ((b >> 3) & 4) | ((b >> 2) & 2) | ((b >> 1) & 1));
    }
    return t;
}
constexpr std::array<uint8_t, 256> halfTable = makeHalfTable();

uint8_t* firstLine(const tagVUMIMAGEINFO& img) {
    return img.lpImage + int64_t{img.lYpos} * lineStride(img);
}

bool isOneBit(const tagVUMIMAGEINFO& img) {
    return img.lBps == 1 && img.lSpp == 1;
}

// Rounds up to whole bytes: 8 pixels take 1 byte, 9 take 2.
int64_t packedBytes(int64_t pixels) {
    return (pixels + 7) / 8;
}

using Buffer = std::unique_ptr<uint8_t[]>;
using Vum::Rastro::detail::makeOwnedImage;

// The image binarised through the caller's method record into `bits`; 0 or an error
// number. The record's functor is released whatever happens.
int32_t binarise(tagVUMIMAGEINFO* img, tagBINFUNCINFO* method, Buffer& owner, tagVUMIMAGEINFO* bits) {
    const int32_t width = img->lWidth;
    const int32_t height = img->lHeight;
    Buffer grayOwner;
    tagVUMIMAGEINFO gray{};
    tagVUMIMAGEINFO* source = img;
    if (img->lSpp == 3) {
        gray = makeOwnedImage(grayOwner, width, height, width, 8, img->lXResolution, img->lYResolution);
        if (gray.lpImage == nullptr) {
            return kErrNotEnoughMemory;
        }
        tagTOGRAYFUNCINFO toGray{kToGrayFuncInfoSize, 0};
        ToGrayRect(&gray, img, &toGray);
        // ToGrayRect returns 0 even when it refuses the images, so the last-error slot is the only
        // sign of failure.
        if (IpGetLastError() != 0) {
            return kErrInvalidParameter;
        }
        source = &gray;
    }
    *bits = makeOwnedImage(owner, width, height, static_cast<int32_t>(packedBytes(width)), 1,
                           img->lXResolution, img->lYResolution);
    if (bits->lpImage == nullptr) {
        return kErrNotEnoughMemory;
    }
    int status = -1;
    try {
        status = BinalizeRectEx(bits, source, method);
    } catch (const std::bad_alloc&) {
        // The functor behind the method record is released here as well, because the exception
        // skips the release after the try block.
        ReleaseBinalizeHandle(method);
        return kErrNotEnoughMemory;
    }
    ReleaseBinalizeHandle(method);
    // A refused binarisation leaves a blank page that would measure as "straight".
    return status == 0 ? 0 : kErrInvalidParameter;
}

// One search over the image turned a quarter to the right, into best.
void searchTurned(const tagVUMIMAGEINFO& work, ACCURACYINFO* best) {
    tagVUMIMAGEINFO view = work;  // the wrapper rewrites its record's size
    CImageInfoPtr holder;
    holder.Attach(new (std::nothrow) CImageInfo(&view));
    // A failed allocation or rotation merely skips this second search; the result of the unturned
    // one stays in best.
    if (holder.IsEmpty()) {
        return;
    }
    try {
        if (!holder.Rotate90R()) {
            return;
        }
    } catch (int) {
        return;
    }
    // best still holds the score of the unturned image, so the turned one changes the result only
    // by beating it.
    GetMaxAccuracy(*holder->Info(), best);
}

}  // namespace

tagVUMIMAGEINFO Vum::Rastro::detail::makeOwnedImage(std::unique_ptr<uint8_t[]>& owner, int32_t width,
                                                    int32_t height, int32_t sync, int32_t bps, int32_t xres,
                                                    int32_t yres) {
    // The product is formed in 64 bits. A size beyond 32 bits is treated like lack of memory,
    // since tImageSize could not hold it. The returned record only borrows the pixels, so owner
    // must outlive it.
    const uint64_t size = uint64_t(sync) * uint64_t(height);
    owner.reset(size <= UINT32_MAX ? allocZeroed(size) : nullptr);
    tagVUMIMAGEINFO r{};
    r.ulSize = Vum::kImageInfoSize;
    r.lpImage = owner.get();
    r.lWidth = width;
    r.lHeight = height;
    r.lSync = sync;
    r.tImageSize = static_cast<uint32_t>(size);
    r.lBps = bps;
    r.lSpp = 1;
    r.ulRGBOrder = Vum::PIXEL_ORDER;
    r.lXResolution = xres;
    r.lYResolution = yres;
    return r;
}

// Adds up the set bits byte by byte while the row follows the slope. At d = 20 the run reaches 24
// before byte 3, so the row moves there and 4 is carried over; it reaches 20 before byte 5 and
// moves again. Carrying the remainder keeps the slope from drifting. At most one row is moved per
// byte, so d must be at least 8; the smallest in dx_table is 19.
uint32_t CountBlackPixels(int direction, const tagVUMIMAGEINFO& img, int32_t row, int32_t d) {
    const int64_t stride = lineStride(img) * (direction < 0 ? -1 : 1);
    const uint8_t* line = firstLine(img) + int64_t{row} * lineStride(img);
    // Pixels after the last whole byte are not counted, which keeps padding bits out of the sum.
    const int32_t bytes = img.lWidth / 8;
    uint32_t count = 0;
    int64_t run = 0;  // pixels since the last row change
    for (int32_t b = 0; b < bytes; ++b) {
        if (run >= d) {
            line += stride;
            run -= d;
        }
        count += pixelcounttable[line[b]];
        run += 8;
    }
    return count;
}

// Where the shear matches the text, lines and gaps alternate sharply from one count to the next,
// so the large changes, and with them the score, grow.
double GetAccuracy(int direction, const tagVUMIMAGEINFO& img, int32_t d) {
    // s is the number of rows the line can shift across the width, and n the number of start rows
    // that keep it inside the image. At width 1600, height 1000 and d = 19, s is 84 and n is 916:
    // the last downward line starts at row 915 and ends at most on row 999.
    const int32_t s = img.lWidth / d;
    const int32_t n = img.lHeight - s;
    if (n < 1) {
        return 0.0;
    }
    // Upward lines start s rows lower, so that the first of them cannot climb above row 0.
    const int32_t first = direction < 0 ? s : 0;
    std::vector<uint32_t> changes(static_cast<size_t>(n - 1));
    uint64_t sum = 0;
    uint32_t previous = CountBlackPixels(direction, img, first, d);
    for (int32_t i = 1; i < n; ++i) {
        const uint32_t count = CountBlackPixels(direction, img, first + i, d);
        // The counts are unsigned, so the smaller is subtracted from the larger to avoid wrapping.
        const uint32_t change = count > previous ? count - previous : previous - count;
        changes[static_cast<size_t>(i - 1)] = change;
        sum += change;
        previous = count;
    }
    // Dividing by n, one more than the number of changes, keeps the mean from exceeding the
    // largest change. So highCount is 0 only if n is 1 and there are no changes. Changes of 0, 0,
    // 6 and 6 give a mean of 2.4 and a score of 6.
    const double mean = static_cast<double>(sum) / n;
    double high = 0.0;
    uint32_t highCount = 0;
    for (const uint32_t change : changes) {
        if (change >= mean) {
            high += change;
            ++highCount;
        }
    }
    return highCount == 0 ? 0.0 : high / highCount;
}

int GetMaxAccuracy(const tagVUMIMAGEINFO& img, ACCURACYINFO* best) {
    // The unsheared score comes first and replacement needs a strictly higher one, so on a tie the
    // straight reading wins over any slope.
    const double straight = GetAccuracy(1, img, kNoShear);
    if (straight > best->dAccuracy) {
        best->dAccuracy = straight;
        best->lDx = kNoShear;
    }
    // No change between rows means a uniform image, or one with too few rows. The return value
    // also makes DetectTextSlant skip the turned search.
    if (straight == 0.0) {
        return 1;
    }
    // The table runs from the flattest slope to the steepest, so among equal scores the smaller
    // angle is kept, and of its two directions the downward one.
    for (const int32_t d : dx_table) {
        for (const int direction : {1, -1}) {
            const double score = GetAccuracy(direction, img, d);
            if (score > best->dAccuracy) {
                best->dAccuracy = score;
                best->lDx = direction * d;
            }
        }
    }
    return 0;
}

int32_t DetectTextSlant(tagVUMIMAGEINFO* img, tagDETECTTEXTSLANTINFO* info) {
    if (info == nullptr || info->ulSize < kDetectTextSlantInfoMinSize) {
        return kErrInvalidParameter;
    }
    // Cleared before the remaining checks, so that each later error return leaves an angle of 0.
    info->dAngle = 0.0;
    if (img == nullptr || img->lWidth < 1 || img->lHeight < 1 || !WithinMaxResolution(*img)) {
        return kErrInvalidParameter;
    }
    try {
        Buffer bitsOwner;
        tagVUMIMAGEINFO work{};
        if (isOneBit(*img)) {
            if (!imageFits(*img, packedBytes(img->lWidth), img->lHeight)) {
                return kErrInvalidParameter;
            }
            // Only the record is copied; the pixels stay the caller's and are just read. As
            // lpImage now points at the first line, lYpos must become 0, or firstLine would add
            // the offset twice.
            work = *img;
            work.lpImage = firstLine(*img);
            work.lYpos = 0;
            work.tImageSize = static_cast<uint32_t>(lineStride(work) * work.lHeight);
        } else {
            if (info->pBinFuncInfo == nullptr) {
                return kErrInvalidParameter;
            }
            if (const int32_t status = binarise(img, info->pBinFuncInfo, bitsOwner, &work); status != 0) {
                return status;
            }
        }

        // Declared outside the block below because work may end up pointing into this buffer and
        // is used until the end of the search.
        Buffer halfOwner;
        // With lResolution 200, an image of 400 is halved to 200 and one of 399 is left alone. The
        // doubling is done in 64 bits so that a large value cannot overflow. Both sides need 2
        // pixels, or the half image would be empty.
        if (info->lResolution != 0 && int64_t{work.lXResolution} >= 2 * int64_t{info->lResolution} &&
            work.lWidth >= 2 && work.lHeight >= 2) {
            const int32_t width = work.lWidth / 2;
            tagVUMIMAGEINFO half =
                makeOwnedImage(halfOwner, width, work.lHeight / 2, static_cast<int32_t>(packedBytes(width)),
                               1, work.lXResolution / 2, work.lYResolution / 2);
            // Without memory for the half image the full one is measured.
            if (half.lpImage != nullptr && HalveResolution(&half, &work) == 0) {
                work = half;
            }
        }

        ACCURACYINFO best{0.0, 0};
        // Both searches share best, so the stronger of the two orientations decides the angle.
        if (GetMaxAccuracy(work, &best) == 0) {
            searchTurned(work, &best);
        }
        // Both excluded values mean that no slope won, and 0 would also divide by zero. Otherwise
        // the sign of lDx carries over: 19 gives about 0.053 radians, -19 the same angle upward.
        if (best.lDx != kNoShear && best.lDx != 0) {
            info->dAngle = std::atan(1.0 / best.lDx);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        info->dAngle = 0.0;
        return kErrNotEnoughMemory;
    }
}

// Two source bytes supply the eight pixels of one destination byte, the first its high nibble and
// the second its low one.
void HalveLine(uint8_t* dst, const uint8_t* src, int32_t dstWidth) {
    const int32_t whole = dstWidth / 8;
    for (int32_t j = 0; j < whole; ++j) {
        dst[j] = static_cast<uint8_t>(halfTable[src[2 * j]] << 4 | halfTable[src[2 * j + 1]]);
    }
    if (const int32_t rest = dstWidth % 8; rest != 0) {
        uint32_t v = uint32_t{halfTable[src[2 * whole]]} << 4;
        // Up to 4 remaining pixels come from one source byte. The second is read only when needed,
        // since it may lie past the end of the line: with dstWidth 11, rest is 3 and only src[2]
        // is read.
        if (rest > 4) {
            v |= halfTable[src[2 * whole + 1]];
        }
        dst[whole] = static_cast<uint8_t>(v & bBitMaskF[rest]);
    }
}

int32_t HalveResolution(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src) {
    if (dst == nullptr || src == nullptr || !isOneBit(*dst) || !isOneBit(*src)) {
        return -1;
    }
    const int32_t width = dst->lWidth;
    const int32_t height = dst->lHeight;
    if (width < 0 || height < 0) {
        return -1;
    }
    // An empty destination counts as success, and no pixel is touched.
    if (width == 0 || height == 0) {
        return 0;
    }
    // The last pixel read is number 2 * width - 2, so the source may be one short of double: 11
    // destination pixels need 21. The same holds for the lines.
    const int64_t srcPixels = 2 * int64_t{width} - 1;
    const int64_t srcLines = 2 * int64_t{height} - 1;
    if (src->lWidth < srcPixels || src->lHeight < srcLines ||
        !imageFits(*src, packedBytes(srcPixels), srcLines) || !imageFits(*dst, packedBytes(width), height)) {
        return -1;
    }
    // Stepping two source lines per destination line leaves out each odd one.
    const int64_t srcStep = 2 * lineStride(*src);
    const int64_t dstStep = lineStride(*dst);
    const uint8_t* s = firstLine(*src);
    uint8_t* d = firstLine(*dst);
    for (int32_t y = 0; y < height; ++y, s += srcStep, d += dstStep) {
        HalveLine(d, s, width);
    }
    return 0;
}

// Stores positions, steps and format for Line and Rect, which depend on them, so it must run
// first. Nothing is checked here; ToGrayRect tests the records beforehand.
int CGFunc::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info) {
    m_pDst = firstLine(*dst);
    m_pSrc = firstLine(*src);
    m_lDstStep = lineStride(*dst);
    m_lSrcStep = lineStride(*src);
    m_lPlane = src->lSync;
    m_lWidth = src->lWidth;
    m_lHeight = src->lHeight;
    m_lBitCount = src->lBps * src->lSpp;
    m_bLineOrder = src->ulRGBOrder == Vum::LINE_ORDER;
    m_pInfo = info;
    return 1;
}

void CGFunc::Line() {
    const uint8_t* s = m_pSrc;
    uint8_t* d = m_pDst;
    switch (m_lBitCount) {
        case 8:
            std::memcpy(d, s, static_cast<size_t>(m_lWidth));
            break;
        case 24:
            if (m_bLineOrder) {
                // In line order the three colours of a row lie one after another, m_lPlane bytes
                // apart.
                const uint8_t* g = s + m_lPlane;
                const uint8_t* b = g + m_lPlane;
                for (int32_t x = 0; x < m_lWidth; ++x) {
                    d[x] = static_cast<uint8_t>(RedToGray[s[x]] + GreenToGray[g[x]] + BlueToGray[b[x]]);
                }
            } else {
                for (int32_t x = 0; x < m_lWidth; ++x, s += 3) {
                    d[x] = static_cast<uint8_t>(RedToGray[s[0]] + GreenToGray[s[1]] + BlueToGray[s[2]]);
                }
            }
            break;
        case 1:
            for (int32_t x = 0; x < m_lWidth; ++x) {
                // A set bit is black, hence 0, and a clear one becomes 255.
                d[x] = (s[x / 8] & bBitMask[x % 8]) != 0 ? 0 : 255;
            }
            break;
        default:
            break;
    }
    // The positions advance for each depth, even one the switch does not convert, so calls stay in
    // step with the rows.
    m_pDst += m_lDstStep;
    m_pSrc += m_lSrcStep;
}

void CGFunc::Rect() {
    for (int32_t y = 0; y < m_lHeight; ++y) {
        Line();
    }
    // The count is added, not assigned, so one record can total several conversions. The positions
    // now stand past the last row, and Start is needed before another run.
    m_pInfo->lLine += m_lHeight;
}

void CGFunc::Rect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info) {
    Start(dst, src, info);
    Rect();
}

namespace {

// This instance carries the state of the conversion in progress; each ToGrayRect call that passes
// the checks sets it afresh through Start.
CGFunc g_grayFunc;

// Bytes of one source line that a conversion reads (one plane in line order).
int64_t grayReadBytes(const tagVUMIMAGEINFO& src) {
    // At width 100, 24-bit pixels take 300 bytes in pixel order but 100 per plane in line order.
    // Other depths give 0, matching Line, which reads nothing for them.
    switch (src.lBps * src.lSpp) {
        case 1:
            return packedBytes(src.lWidth);
        case 8:
            return src.lWidth;
        case 24:
            return src.ulRGBOrder == Vum::LINE_ORDER ? src.lWidth : 3 * int64_t{src.lWidth};
        default:
            return 0;
    }
}

}  // namespace

int32_t ToGrayRect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagTOGRAYFUNCINFO* info) {
    // Clearing the slot first lets a caller such as binarise take a non-zero value afterwards as
    // coming from this call. A null or short info record returns with the slot at 0.
    IpSetLastError(0);
    if (info == nullptr || info->ulSize < kToGrayFuncInfoSize) {
        return 0;
    }
    // The destination is tested against the source's width and height because the conversion loop
    // runs over the source's size.
    if (dst == nullptr || src == nullptr || dst->lBps != 8 || dst->lSpp != 1 || src->lWidth < 0 ||
        src->lHeight < 0 || !imageFits(*src, grayReadBytes(*src), src->lHeight) ||
        !imageFits(*dst, src->lWidth, src->lHeight)) {
        IpSetLastError(kErrInvalidParameter);
        return 0;
    }
    g_grayFunc.Rect(dst, src, info);
    return 0;
}
