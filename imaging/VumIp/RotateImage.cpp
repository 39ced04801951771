// Arbitrary-angle rotation (see RotateImage.h): the rotation object's set-up, its
// band loop over a sliding window of source lines, the axis-aligned cut-out, the
// background detection and fill, and the four-point geometry.
#include "VumIp/RotateImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "VumIp/RotateDraw.h"
#include "core/Alloc.h"
#include "core/VumAssert.h"

namespace {

using Vum::tagPOINT;
using Vum::tagRECT;
using Vum::tagSIZE;

// Fixed-point x positions of a line must fit 31 bits.
constexpr int32_t kMaxSrcWidth = (1 << 19) - 1;
// Window positions (lines x 4096) must fit 31 bits as well.
constexpr int64_t kMaxWindowLines = int64_t{1} << 18;

std::atomic<uint32_t> g_debugFlag{0};

// C++ division truncates toward zero, so a negative inexact quotient is moved down by one: -5 /
// 4096 gives -1 here, not 0. The correction is right only for a positive b, which holds for the
// divisors used below.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The counterpart of floorDiv, again for a positive b: 5 / 4096 gives 1, and -5 / 4096 gives 0.
int64_t ceilDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

bool fitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// 8-bit gray or 24-bit colour in pixel order (the drawers walk interleaved pixels).
int bytesPerPixelOf(const tagVUMIMAGEINFO* img) {
    // Zero means an unsupported format, and the callers refuse the image on it.
    if (img->lBps != 8) {
        return 0;
    }
    if (img->lSpp == 1) {
        return 1;
    }
    if (img->lSpp == 3 && img->dwRGBOrder == Vum::PIXEL_ORDER) {
        return 3;
    }
    return 0;
}

// An image whose rows of width pixels can be read or written.
bool holdsRows(const tagVUMIMAGEINFO* img, int32_t width, int bpp) {
    // The stride must be positive enough to hold the row, and the product is taken in 64 bits. A
    // band of height 0 is accepted even with a null pixel pointer.
    return img->lHeight >= 0 && img->lWidth >= width && int64_t{img->lSync} >= int64_t{width} * bpp &&
           (img->lHeight == 0 || img->lpImage != nullptr);
}

// The entries start as null, which lets Release delete each one whether or not it was ever filled.
// The result is null on failure and nothing is thrown.
template <class T>
T* allocTable(int32_t n) noexcept {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) T[static_cast<size_t>(n)]();
}

// Length in whole pixels, rounded down: (0,0) to (30,40) gives 50. On an axis-aligned edge one
// difference is zero, so their sum is already the exact length and no root is needed.
int32_t distance(const tagPOINT& a, const tagPOINT& b) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    if (dx != 0 && dy != 0) {
        return static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    return static_cast<int32_t>(std::llabs(dx + dy));
}

}  // namespace

// One destination line's drawable samples: count samples from index head, the first
// at (x, y) in window coordinates; maxY is the largest y among them.
struct CRotateImage::Run {
    // head and count are in destination pixels, while x, y and maxY are fixed point, that is
    // pixels times vector_multi. y counts from the first line held in the window, not from the top
    // of the source.
    int32_t head = 0;
    int32_t count = 0;
    int32_t x = 0;
    int32_t y = 0;
    int64_t maxY = 0;
};

CRotateImage::~CRotateImage() {
    Release();
}

// Bounding box of the four corners, together with a check of their order: right corners not left
// of the left ones, bottom corners not above the top ones, and a box that is not empty. The box is
// written even when the result is false.
bool CRotateImage::SetRect(tagRECT* rect) const {
    rect->left = std::min(m_ptLeftTop.x, m_ptLeftBottom.x);
    rect->top = std::min(m_ptLeftTop.y, m_ptRightTop.y);
    rect->right = std::max(m_ptRightTop.x, m_ptRightBottom.x);
    rect->bottom = std::max(m_ptLeftBottom.y, m_ptRightBottom.y);
    return m_ptRightTop.x >= m_ptLeftTop.x && m_ptRightBottom.x >= m_ptLeftBottom.x &&
           m_ptLeftBottom.y >= m_ptLeftTop.y && m_ptRightBottom.y >= m_ptRightTop.y &&
           rect->left < rect->right && rect->top < rect->bottom;
}

// Sets up a new object for one page. The tables are allocated without freeing earlier ones, so it
// must run once per object. After an error the caller deletes the object, and the destructor frees
// whatever was already allocated.
uint32_t CRotateImage::Initialize(tagROTATEINFO* info) {
    if (info == nullptr || info->ulSize != kRotateInfoSize || info->lBitsPerPixel < 8) {
        return ROTATE_ERR_PARAM;
    }
    m_ptLeftTop = info->ptLeftTop;
    m_ptLeftBottom = info->ptLeftBottom;
    m_ptRightTop = info->ptRightTop;
    m_ptRightBottom = info->ptRightBottom;
    if (!SetRect(&m_rect)) {
        return ROTATE_ERR_PARAM;
    }
    if (info->lSrcWidth <= 0 || info->lDstWidth <= 0 || info->lDstHeight <= 0 ||
        info->lSrcWidth > kMaxSrcWidth) {
        return ROTATE_ERR_PARAM;
    }
    // Any depth other than 24 counts as one byte here. Rotate later requires the depth to match
    // the image exactly, so only 8 and 24 get as far as drawing.
    m_lBytesPerPixel = info->lBitsPerPixel == 24 ? 3 : 1;
    m_lSrcWidth = info->lSrcWidth;
    m_lDstWidth = info->lDstWidth;
    m_lDstHeight = info->lDstHeight;
    m_lLineBytes = m_lSrcWidth * m_lBytesPerPixel;
    m_bAlignRight = info->bAlignRight != 0;
    m_bHighSpeed = info->bInterpolate == 0;
    m_bFill = info->dwBackMode != ROTATE_BACK_NONE;
    m_bDetectBackGround = info->dwBackMode == ROTATE_BACK_DETECT;
    // In detection mode this colour is first the threshold for choosing margin pixels, and
    // DetectBackGround then replaces it with their average.
    m_dwColor = m_bFill ? info->dwColor : 0;
    vec = {vector_multi, 0};
    vecLine = {0, vector_multi};
    m_lDstLine = m_lKeepLine = m_lSrcLine = 0;
    m_lSkipEnd = 0;
    m_bCutOut = m_bDone = false;

    if (m_rect.left >= m_lSrcWidth || m_rect.right < 0 || m_rect.bottom < 0) {
        m_bDone = true;  // the page misses the source: later calls only count lines
        return ROTATE_OK;
    }
    // The differences are taken in 64 bits because two int32 coordinates can lie further apart
    // than an int32 holds.
    const int64_t dx = int64_t{m_ptRightTop.x} - m_ptLeftTop.x;
    const int64_t dy = int64_t{m_ptRightTop.y} - m_ptLeftTop.y;
    if (!fitsInt32(dx) || !fitsInt32(dy)) {
        return ROTATE_ERR_PARAM;
    }
    const int32_t length = get_vector_length(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    // Both top corners coincide, so there is no direction to follow. The page counts as done, and
    // later calls only fill and count.
    if (length == 0) {
        m_bDone = true;
        return ROTATE_OK;
    }
    // vec is the step through the source for one destination pixel. With dx 3000 and dy 40 the
    // length is 3000 and vec becomes (4096, 54).
    vec = {static_cast<int32_t>(dx * vector_multi / length),
           static_cast<int32_t>(dy * vector_multi / length)};
    // The step for one destination line is vec turned by a quarter: (4096, 54) gives (-54, 4096).
    // As vec.x is not negative, successive lines never move up in the source.
    vecLine = {-vec.y, vec.x};
    // Truncation also brings very small slopes here: dx 5000 with dy 1 gives 4096 / 5000 = 0, so
    // such a page is copied straight. A vec.x of zero is refused because CalcRun divides by it.
    if (vec.y == 0) {
        m_bCutOut = true;
    } else if (vec.x == 0) {
        return ROTATE_ERR_GEOMETRY;
    }

    // The page's own box has to be saved first, as the fit overwrites two of the corners.
    const tagRECT page = m_rect;
    FitFourPointtoDstImage();
    SetRect(&m_rect);
    // The fitted box spans the whole destination width; the cut-out copies only
    // the part of it that the page itself covers.
    m_rectPage = {std::max(page.left, m_rect.left), std::max(page.top, m_rect.top),
                  std::min(page.right, m_rect.right), std::min(page.bottom, m_rect.bottom)};

    // h is the number of source lines that one destination line can cross, measured over the wider
    // of the fitted edge and the source. An edge 2000 wide that falls 100, over a source 3000
    // wide, gives 150.
    double h = 1.0;
    const int64_t fx = int64_t{m_ptRightTop.x} - m_ptLeftTop.x;
    if (fx != 0) {
        const double span = static_cast<double>(std::max<int64_t>(fx, m_lSrcWidth));
        h = std::fabs(span * static_cast<double>(int64_t{m_ptRightTop.y} - m_ptLeftTop.y) /
                      static_cast<double>(fx));
    }
    // Written as a negation so that a value which is not a number would be refused too. The limit
    // keeps window positions within 31 bits.
    if (!(h < static_cast<double>(kMaxWindowLines))) {
        return ROTATE_ERR_MEMORY;
    }
    // The window holds the lines crossed plus four spare ones, so 150 gives 154. KeepLine asserts
    // that this is never exceeded.
    m_lAllocateLine = static_cast<int32_t>(std::ceil(h)) + 4;
    info->lKeepLines = m_lAllocateLine;
    m_ppLine = allocTable<const uint8_t*>(m_lAllocateLine);
    m_ppReserve = allocTable<uint8_t*>(m_lAllocateLine);
    if (m_ppLine == nullptr || m_ppReserve == nullptr) {
        return ROTATE_ERR_MEMORY;
    }
    // Source lines above the page are never sampled.
    m_lFrontRow = std::max<int64_t>(0, std::min(m_ptLeftTop.y, m_ptRightTop.y));
    return ROTATE_OK;
}

// Stretches the top and bottom edges to the destination width along vec, keeping the anchored side
// in place: the right one with m_bAlignRight, otherwise the left. Both edges move by the same
// amounts. With a width of 1000 and vec (4090, 200), a is 999 and b is 49.
void CRotateImage::FitFourPointtoDstImage() {
    const int64_t a = ceilDiv(int64_t{m_lDstWidth} * vec.x, vector_multi);
    const int64_t bn = int64_t{m_lDstWidth} * vec.y;
    // Rounds away from zero on both sides, so pages tilted up and down are treated alike: a vec.y
    // of -200 gives -49 where a plain ceiling would give -48.
    const int64_t b = bn >= 0 ? ceilDiv(bn, vector_multi) : -ceilDiv(-bn, vector_multi);
    const auto clamp = [](int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    if (m_bAlignRight) {
        m_ptLeftTop = {clamp(m_ptRightTop.x - a), clamp(m_ptRightTop.y - b)};
        m_ptLeftBottom = {clamp(m_ptRightBottom.x - a), clamp(m_ptRightBottom.y - b)};
    } else {
        m_ptRightTop = {clamp(m_ptLeftTop.x + a), clamp(m_ptLeftTop.y + b)};
        m_ptRightBottom = {clamp(m_ptLeftBottom.x + a), clamp(m_ptLeftBottom.y + b)};
    }
}

// Only the reserve buffers are owned. Entries of m_ppLine point either at those or into the
// caller's band, so only the table itself is deleted. Calling this again does nothing, as the
// pointers are cleared.
void CRotateImage::Release() {
    if (m_ppReserve != nullptr) {
        for (int32_t i = 0; i < m_lAllocateLine; ++i) {
            delete[] m_ppReserve[i];
        }
    }
    delete[] m_ppReserve;
    delete[] m_ppLine;
    m_ppReserve = nullptr;
    m_ppLine = nullptr;
    m_lKeepLine = 0;
}

// Handles one band. The order matters: detection settles the fill colour, Fill paints the whole
// destination band, and the copy or drawing then covers only the pixels the source reaches.
uint32_t CRotateImage::Rotate(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    if (src == nullptr || dst == nullptr || info == nullptr) {
        return ROTATE_ERR_PARAM;
    }
    // An earlier call could not save its window, so the lines needed to continue are gone.
    if (m_bFailed) {
        return ROTATE_ERR_MEMORY;
    }
    const int bpp = bytesPerPixelOf(src);
    if (bpp == 0 || bpp * 8 != info->lBitsPerPixel || bpp != m_lBytesPerPixel ||
        bytesPerPixelOf(dst) != bpp || !holdsRows(src, m_lSrcWidth, bpp) ||
        !holdsRows(dst, m_lDstWidth, bpp)) {
        return ROTATE_ERR_PARAM;
    }
    // The margins all around the page are averaged, so the source must come as a single band that
    // is also the last one.
    if (m_bDetectBackGround) {
        if (info->bLastBand == 0) {
            return ROTATE_ERR_PARAM;
        }
        if (const uint32_t status = DetectBackGround(src); status != ROTATE_OK) {
            return status;
        }
    }
    Fill(dst);
    // Nothing is left to draw: the band has been filled, no destination lines are reported and all
    // source lines count as used.
    if (m_bDone) {
        info->lDstLines = 0;
        m_lDstLine += dst->lHeight;
        info->lSrcLines = src->lHeight;
        return ROTATE_OK;
    }
    return m_bCutOut ? CutOutProc(src, dst, info) : RotateMain(src, dst, info);
}

void CRotateImage::Fill(tagVUMIMAGEINFO* dst) const {
    if (!m_bFill) {
        return;
    }
    if (m_lBytesPerPixel == 3) {
        fill_color_rect(dst, m_dwColor);
    } else {
        fill_gray_rect(dst, m_dwColor);
    }
}

// Averages the source pixels outside the page box that are clearly on the background side of the
// reference colour, and makes the result the fill colour.
uint32_t CRotateImage::DetectBackGround(const tagVUMIMAGEINFO* src) {
    if (src->lXResolution <= 0 || src->lYResolution <= 0 || !WithinMaxResolution(*src)) {
        return ROTATE_ERR_PARAM;
    }
    // A gap around the box keeps pixels near the page edge out of the average. A resolution of 300
    // gives 300000 / 25400 = 11 pixels.
    const int64_t mx = int64_t{src->lXResolution} * 1000 / 25400;
    const int64_t my = int64_t{src->lYResolution} * 1000 / 25400;
    const int64_t l = m_rect.left - mx;
    const int64_t t = m_rect.top - my;
    const int64_t r = m_rect.right + mx;
    const int64_t b = m_rect.bottom + my;
    const int64_t w = m_lSrcWidth;
    const int64_t h = src->lHeight;
    const int bpp = m_lBytesPerPixel;
    uint8_t ref[3] = {static_cast<uint8_t>(m_dwColor), static_cast<uint8_t>(m_dwColor >> 8),
                      static_cast<uint8_t>(m_dwColor >> 16)};
    // The first byte of the reference alone decides the direction. Above 128 a pixel counts if all
    // its channels are brighter than the reference, otherwise if all are darker: a gray reference
    // of 200 takes 201 to 255, one of 60 takes 0 to 59.
    const bool white = ref[0] > 128;
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count = 0;
    // Clips the rectangle to the image, so one that lies outside or is inverted adds nothing.
    const auto strip = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        x0 = std::max<int64_t>(x0, 0);
        y0 = std::max<int64_t>(y0, 0);
        x1 = std::min(x1, w);
        y1 = std::min(y1, h);
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t* row = src->lpImage + y * src->lSync;
            for (int64_t x = x0; x < x1; ++x) {
                const uint8_t* p = row + x * bpp;
                bool take = true;
                for (int c = 0; c < bpp; ++c) {
                    take = take && (white ? p[c] > ref[c] : p[c] < ref[c]);
                }
                if (take) {
                    for (int c = 0; c < bpp; ++c) {
                        sum[c] += p[c];
                    }
                    ++count;
                }
            }
        }
    };
    // The side strips cover only the rows between the top and bottom strips, so no pixel is
    // counted twice.
    if (t > 0) {
        strip(0, 0, w, t);
    }
    if (l > 0) {
        strip(0, std::max<int64_t>(t, 0), l, std::min(b, h));
    }
    if (r < w) {
        strip(r, std::max<int64_t>(t, 0), w, std::min(b, h));
    }
    if (b < h) {
        strip(0, b, w, h);
    }
    if (count != 0) {
        m_dwColor = 0;
        for (int c = 0; c < bpp; ++c) {
            m_dwColor |= static_cast<uint32_t>(sum[c] / count) << (8 * c);
        }
    } else {
        // With no matching pixel there is no colour to use, and uncovered destination pixels keep
        // what the caller had in them.
        m_bFill = false;
    }
    // Detection runs once per object; later calls reuse its outcome.
    m_bDetectBackGround = false;
    return ROTATE_OK;
}

// Copies an unturned page without resampling. Destination line d always stands for source row
// m_rect.top + d, and m_lDstLine and m_lSrcLine carry the position from one band to the next.
uint32_t CRotateImage::CutOutProc(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    const int32_t room = std::min(dst->lHeight, m_lDstHeight - m_lDstLine);
    int32_t made = 0;
    // Moves the band count and the page count together and limits the step to the room left. A
    // negative step counts as zero, so callers need not test for it.
    const auto advance = [&](int64_t n) {
        const auto k = static_cast<int32_t>(std::clamp<int64_t>(n, 0, room - made));
        made += k;
        m_lDstLine += k;
    };
    // Destination rows above the source stay as filled.
    advance(-(int64_t{m_rect.top} + m_lDstLine));
    // The band was used up by rows above the source. No source line is consumed, so the caller has
    // to offer the same ones again.
    if (made == room) {
        info->lDstLines = made;
        info->lSrcLines = 0;
        return ROTATE_OK;
    }
    // Band limits are source rows counted from the top of the page image, in the same terms as row
    // and pageEnd.
    const int64_t bandTop = m_lSrcLine;
    const int64_t bandEnd = bandTop + src->lHeight;
    const int64_t pageEnd = std::min<int64_t>(m_rectPage.bottom, int64_t{m_rect.top} + m_lDstHeight);
    int64_t row = int64_t{m_rect.top} + m_lDstLine;
    int32_t consumed = 0;
    if (row < pageEnd) {
        if (row < bandTop) {  // rows the caller no longer offers stay as filled
            advance(bandTop - row);
            row = int64_t{m_rect.top} + m_lDstLine;
        }
        // The copy stops at the first of band end, page end and full destination. For a band of
        // rows 100 to 200, row 150 and room for 30, end is 180: 30 rows are copied and 80 are
        // consumed, so the next band must start at 180. If the page starts below the band, rows is
        // 0 and the whole band is consumed.
        const int64_t end = std::min({bandEnd, pageEnd, row + (room - made)});
        const auto rows = static_cast<int32_t>(std::max<int64_t>(end - row, 0));
        // Columns beside the page stay as filled, at either anchoring.
        const int32_t left = std::max(m_rectPage.left, 0);
        // m_rect.left falls on destination column 0, so a page starting at 40 in a box starting at
        // -100 is written from column 140.
        const int32_t offset = left - m_rect.left;
        const int32_t width = std::min(std::min(m_rectPage.right, m_lSrcWidth) - left, m_lDstWidth - offset);
        if (rows > 0 && width > 0) {
            const auto sy = static_cast<int32_t>(row - bandTop);
            if (copy_rect(src, {left, sy, left + width, sy + rows}, dst,
                          {offset, made, offset + width, made + rows}) == 0) {
                return ROTATE_ERR_PARAM;
            }
        }
        // Counted even when the width leaves nothing to copy; those rows keep the fill.
        advance(rows);
        consumed = static_cast<int32_t>(std::clamp<int64_t>(end - bandTop, 0, src->lHeight));
    } else {
        consumed = static_cast<int32_t>(std::clamp<int64_t>(pageEnd - bandTop, 0, src->lHeight));
    }
    // Below the page, or past the end of the source, nothing more is copied.
    if (int64_t{m_rect.top} + m_lDstLine >= pageEnd || (info->bLastBand != 0 && consumed == src->lHeight)) {
        advance(m_lDstHeight - m_lDstLine);
    }
    m_lSrcLine += consumed;
    info->lDstLines = made;
    info->lSrcLines = consumed;
    if (m_lDstLine >= m_lDstHeight) {
        FinishPage();
    }
    return ROTATE_OK;
}

// Takes the next source line into the window by pointer, without copying it. Lines come in order
// and skipped ones are counted too, so entry 0 of the window is always source row m_lFrontRow.
void CRotateImage::KeepLine(const uint8_t* line) {
    const int64_t row = m_lSrcLine++;
    if (row < m_lFrontRow) {
        return;  // above the page, or already passed by every destination line
    }
    VUM_ASSERT(m_lAllocateLine > m_lKeepLine);
    m_ppLine[m_lKeepLine++] = line;
}

// Moves the front of the window down to frontRow; it never moves back up. With rows 10 to 14 held,
// a front of 12 leaves rows 12 to 14 in entries 0 to 2.
void CRotateImage::DropLines(int64_t frontRow) {
    if (frontRow <= m_lFrontRow) {
        return;
    }
    const int64_t n = frontRow - m_lFrontRow;
    m_lFrontRow = frontRow;
    // The new front lies past everything held. KeepLine will skip incoming lines until it is
    // reached, and the reserve buffers stay for reuse.
    if (n >= m_lKeepLine) {
        std::fill(m_ppLine, m_ppLine + m_lKeepLine, nullptr);
        m_lKeepLine = 0;
        return;
    }
    const auto d = static_cast<int32_t>(n);
    // Lines and reserve buffers must shift by the same amount, since ReserveLine recognises an
    // already saved line by equal pointers at the same index. Buffers of dropped lines go to the
    // back of the table for reuse.
    std::memmove(m_ppLine, m_ppLine + d, sizeof(*m_ppLine) * static_cast<size_t>(m_lKeepLine - d));
    std::fill(m_ppLine + m_lKeepLine - d, m_ppLine + m_lKeepLine, nullptr);
    // Owned copies move with their lines.
    std::rotate(m_ppReserve, m_ppReserve + d, m_ppReserve + m_lAllocateLine);
    m_lKeepLine -= d;
}

// Finds the samples i for which sx + i * vx and sy + i * vy stay inside the source, by solving
// each limit for i and narrowing the range lo to hi. It relies on vx being positive. False means
// that no sample of the line can be drawn.
bool CRotateImage::CalcRun(int64_t sx, int64_t sy, bool last, Run* run) const {
    const int64_t vx = vec.x;
    const int64_t vy = vec.y;
    const int64_t lastX = int64_t{m_lSrcWidth - 1} * vector_multi;
    int64_t lo = 0;
    int64_t hi = m_lDstWidth - 1;
    // Head: before the line enters the source; tail: past its right edge.
    if (sx < 0) {
        // With sx -10000 and vx 4090 the first three samples lie left of the source, so lo becomes
        // 3 and x starts at 2270.
        lo = std::max(lo, ceilDiv(-sx, vx));
    }
    hi = std::min(hi, floorDiv(lastX - sx, vx));
    // Above the window at either end.
    if (vy > 0) {
        if (sy < 0) {
            lo = std::max(lo, ceilDiv(-sy, vy));
        }
    } else {
        // The line climbs, so its tail leaves through the top. A negative sy gives a negative hi
        // and thus an empty run.
        hi = std::min(hi, floorDiv(sy, -vy));
    }
    // At the end of the source, samples past the last window line are cut too.
    if (last) {
        const int64_t maxY = int64_t{m_lKeepLine - 1} * vector_multi;
        if (vy > 0) {
            hi = std::min(hi, floorDiv(maxY - sy, vy));
        } else if (sy > maxY) {
            lo = std::max(lo, ceilDiv(sy - maxY, -vy));
        }
    }
    if (hi < lo) {
        run->count = 0;
        return false;
    }
    run->head = static_cast<int32_t>(lo);
    run->count = static_cast<int32_t>(hi - lo + 1);
    run->x = static_cast<int32_t>(sx + lo * vx);
    run->y = static_cast<int32_t>(sy + lo * vy);
    // The deepest sample is the last one on a falling line and the first one on a climbing line.
    run->maxY = vy > 0 ? sy + hi * vy : run->y;
    return true;
}

// Makes destination lines from index first until the band is full or the window lacks source
// lines, and returns how many were made. m_lDstLine advances only for finished lines, so the next
// call resumes at the line that had to wait.
int32_t CRotateImage::PieceLine(tagVUMIMAGEINFO* dst, int32_t first, int32_t room, bool last) {
    const Vum::Rastro::rotate::DrawLineProc draw =
        Vum::Rastro::rotate::GetDrawLineProc(m_lBytesPerPixel, m_bHighSpeed, vec.y);
    int32_t made = first;
    while (made < room) {
        // Positions are computed afresh from the corner for each line instead of being added up,
        // so they do not depend on where a band began.
        const int64_t sx = int64_t{m_ptLeftTop.x} * vector_multi + int64_t{m_lDstLine} * vecLine.x;
        const int64_t sy = int64_t{m_ptLeftTop.y} * vector_multi + int64_t{m_lDstLine} * vecLine.y;
        const int64_t ey = int64_t{m_ptRightTop.y} * vector_multi + int64_t{m_lDstLine} * vecLine.y;
        const int64_t minY = std::min(sy, ey);
        if (m_lDstLine >= m_lSkipEnd && sy < 0 && ey < 0) {
            // The line lies above the source. As many lines are skipped as the
            // higher end needs to reach the top, although the lower end enters the
            // source earlier: a wedge beside the top edge keeps the fill colour.
            // Kept as it is: pages are placed this way. The skip outlasts the
            // destination band, so the result does not depend on the band split.
            m_lSkipEnd = m_lDstLine + std::max<int64_t>(-minY / vecLine.y, 1);
        }
        // The skip may reach past this band; the rest is taken up by the next call through
        // m_lSkipEnd.
        if (m_lDstLine < m_lSkipEnd) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(m_lSkipEnd - m_lDstLine, room - made));
            made += n;
            m_lDstLine += n;
            continue;
        }
        // Rows above the higher end of this line are not needed by later lines either, so they can
        // leave the window now.
        DropLines(std::max<int64_t>(0, floorDiv(minY, vector_multi)));
        if (last && m_lKeepLine < 2) {
            break;
        }
        // CalcRun works relative to the window, so the front is taken off the y position first.
        const int64_t front = m_lFrontRow * vector_multi;
        Run run;
        if (CalcRun(sx, sy - front, last, &run)) {
            // Two further lines must be held below the deepest sample: with 10 lines kept, it may
            // reach row 7 at most. At the end of the source no more lines will come, and CalcRun
            // shortens the run instead.
            if (!last && run.maxY >= int64_t{m_lKeepLine - 2} * vector_multi) {
                break;  // more source lines are needed
            }
            uint8_t* line = dst->lpImage + int64_t{made} * dst->lSync + int64_t{run.head} * m_lBytesPerPixel;
            draw({line, m_ppLine, run.x, run.y, vec.x, vec.y, run.count, m_lSrcWidth - 1, m_lKeepLine});
        }
        // A line without drawable samples counts as made too and shows only the fill.
        ++made;
        ++m_lDstLine;
    }
    return made - first;
}

// Feeds source lines into the window one at a time and draws as soon as enough are held, which
// keeps the window within its allocated size. Lines not consumed when the destination is full must
// be offered again in the next call.
uint32_t CRotateImage::RotateMain(const tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    const int32_t room = std::min(dst->lHeight, m_lDstHeight - m_lDstLine);
    // Lines the window of an earlier call already covers come first.
    int32_t made = PieceLine(dst, 0, room, false);
    int32_t consumed = 0;
    while (consumed < src->lHeight && made < room) {
        KeepLine(src->lpImage + int64_t{consumed} * src->lSync);
        ++consumed;
        made += PieceLine(dst, made, room, false);
    }
    if (info->bLastBand != 0 && consumed == src->lHeight && made < room) {
        made += PieceLine(dst, made, room, true);
        // Lines the source does not reach stay as filled.
        const int32_t rest = std::min(room - made, m_lDstHeight - m_lDstLine);
        made += rest;
        m_lDstLine += rest;
    }
    info->lDstLines = made;
    info->lSrcLines = consumed;
    // The page is complete, so the whole source band is reported as used, even lines that were
    // never looked at.
    if (m_lDstLine >= m_lDstHeight) {
        info->lSrcLines = src->lHeight;
        FinishPage();
        return ROTATE_OK;
    }
    // The window still holds pointers into the caller's band, so its lines are copied before
    // returning.
    const uint32_t status = ReserveLine();
    if (status != ROTATE_OK) {
        // The window still points into the caller's band: no later call may use it.
        Release();
        m_bFailed = true;
    }
    return status;
}

// Makes the window independent of the caller's memory. Lines saved by an earlier call are
// recognised and skipped, and buffers are allocated only when first needed and then reused.
uint32_t CRotateImage::ReserveLine() {
    for (int32_t i = 0; i < m_lKeepLine; ++i) {
        if (m_ppLine[i] == m_ppReserve[i]) {
            continue;
        }
        if (m_ppReserve[i] == nullptr) {
            m_ppReserve[i] = Vum::Rastro::detail::allocZeroed(static_cast<size_t>(m_lLineBytes));
            if (m_ppReserve[i] == nullptr) {
                return ROTATE_ERR_MEMORY;
            }
        }
        // Only the pixels of the source width are copied, without the padding of the stride.
        std::memcpy(m_ppReserve[i], m_ppLine[i], static_cast<size_t>(m_lLineBytes));
        m_ppLine[i] = m_ppReserve[i];
    }
    return ROTATE_OK;
}

// Frees the window early and turns later calls into filling and counting.
void CRotateImage::FinishPage() {
    Release();
    m_bDone = true;
}

// The width is taken from the top edge and the height from the left edge; the fourth corner plays
// no part.
void CRotateImage::GetPaperSize(const tagPOINT& leftTop, const tagPOINT& leftBottom, const tagPOINT& rightTop,
                                tagSIZE* size) {
    size->cx = distance(leftTop, rightTop);
    size->cy = distance(leftTop, leftBottom);
}

uint32_t CRotateImage::GetPaperSize(tagROTATEINFO* info) const {
    return GetRotateImagePaperSize(info);
}

// ---- entry points ----

uint32_t CreateRotateImageHandle(tagROTATEINFO* info) {
    if (info == nullptr) {
        return ROTATE_ERR_PARAM;
    }
    CRotateImage* rotation = Vum::Rastro::detail::newNothrow<CRotateImage>();
    if (rotation == nullptr) {
        return ROTATE_ERR_MEMORY;
    }
    const uint32_t status = rotation->Initialize(info);
    if (status != ROTATE_OK) {
        delete rotation;
        return status;
    }
    // The handle is stored only after a successful set-up; on failure the field keeps its earlier
    // value. The caller then owns the object until ReleaseRotateImageHandle.
    info->hRotate = rotation;
    return ROTATE_OK;
}

uint32_t ReleaseRotateImageHandle(tagROTATEINFO* info) {
    if (info != nullptr) {
        // Deleting a null handle does nothing, and the field is cleared, so a second release has
        // no effect.
        delete info->hRotate;
        info->hRotate = nullptr;
    }
    return ROTATE_OK;
}

// With a handle this processes one band; without one it does a whole page in one go. Exceptions
// are turned into status codes here.
uint32_t RotateImage(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    try {
        if (info == nullptr || src == nullptr || bytesPerPixelOf(src) == 0) {
            return ROTATE_ERR_PARAM;
        }
        // dst may still be null on this path, because a call that only detects the slant needs no
        // destination.
        if (info->hRotate == nullptr) {
            return RotateImagePageAndDetectTextSlant(src, dst, info);
        }
        if (dst == nullptr) {
            return ROTATE_ERR_PARAM;
        }
        return info->hRotate->Rotate(src, dst, info);
    } catch (const std::bad_alloc&) {
        return ROTATE_ERR_MEMORY;
    } catch (...) {
        return ROTATE_ERR_PARAM;
    }
}

uint32_t RotateImagePage(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    if (info == nullptr || info->bLastBand == 0) {
        return ROTATE_ERR_PARAM;
    }
    // The field is overwritten, not released, so info must not hold a live handle. The new handle
    // also sends RotateImage down its band path, which ends the mutual calls between these
    // functions.
    info->hRotate = nullptr;
    uint32_t status = CreateRotateImageHandle(info);
    if (status != ROTATE_OK) {
        return status;
    }
    status = RotateImage(src, dst, info);
    ReleaseRotateImageHandle(info);
    return status;
}

uint32_t RotateImagePageAndDetectTextSlant(tagVUMIMAGEINFO* src, tagVUMIMAGEINFO* dst, tagROTATEINFO* info) {
    try {
        if (info == nullptr || info->bLastBand == 0) {
            return ROTATE_ERR_PARAM;
        }
        // The corners are turned in a copy, so the caller's stay as given. The copy is shallow:
        // pTextSlant still refers to the caller's structure.
        tagROTATEINFO work = *info;
        double angle = 0.0;
        if ((work.dwFlag & ROTATE_FLAG_DETECT_TEXT_SLANT) != 0) {
            const uint32_t status = DetectTextSlant_for_RotateImage(src, &work);
            // Without a destination only the detection was wanted, and its status is the result.
            if (status != ROTATE_OK || dst == nullptr) {
                return status;
            }
            angle = work.pTextSlant->dAngle;
        } else {
            if ((work.dwFlag & ROTATE_FLAG_USE_TEXT_SLANT) != 0) {
                if (work.pTextSlant == nullptr) {
                    return ROTATE_ERR_PARAM;
                }
                angle = work.pTextSlant->dAngle;
            }
            ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&work.ptLeftTop, &work.ptLeftBottom,
                                                         &work.ptRightTop, &work.ptRightBottom, angle);
            if (dst == nullptr) {
                return ROTATE_ERR_PARAM;
            }
        }
        // Works on the caller's unturned corners. Reading the source along a box turned by angle
        // makes the original page appear turned by -angle in the result.
        CalcNewFourPoint(info, -angle);
        return RotateImagePage(src, dst, &work);
    } catch (const std::bad_alloc&) {
        return ROTATE_ERR_MEMORY;
    } catch (...) {
        return ROTATE_ERR_PARAM;
    }
}

uint32_t GetRotateImagePaperSize(tagROTATEINFO* info) {
    if (info == nullptr) {
        return ROTATE_ERR_PARAM;
    }
    tagSIZE size{};
    CRotateImage::GetPaperSize(info->ptLeftTop, info->ptLeftBottom, info->ptRightTop, &size);
    info->lDstWidth = size.cx;
    info->lDstHeight = size.cy;
    return ROTATE_OK;
}

// Places a rectangle of the paper size at the top of the destination and turns it about its
// centre. Aligned right, a page 900 wide in a destination of 1000 starts at column 100.
void CalcNewFourPoint(tagROTATEINFO* info, double angle) {
    if (info == nullptr || info->ulSize < kRotateInfoSize) {
        return;
    }
    tagSIZE size{};
    CRotateImage::GetPaperSize(info->ptLeftTop, info->ptLeftBottom, info->ptRightTop, &size);
    const int32_t left = info->bAlignRight != 0 ? info->lDstWidth - size.cx : 0;
    info->ptNewLeftTop = {left, 0};
    info->ptNewRightTop = {left + size.cx, 0};
    info->ptNewLeftBottom = {left, size.cy};
    info->ptNewRightBottom = {left + size.cx, size.cy};
    ROTATEIMAGE_COMMON_FUNCTION::RotateFourPoint(&info->ptNewLeftTop, &info->ptNewLeftBottom,
                                                 &info->ptNewRightTop, &info->ptNewRightBottom, angle);
    // Sine and cosine in units of 1/1024, cut toward zero: an angle of 0.1 gives 102 and 1018.
    info->lNewSin = static_cast<int32_t>(std::sin(angle) * 1024);
    info->lNewCos = static_cast<int32_t>(std::cos(angle) * 1024);
}

namespace ROTATEIMAGE_COMMON_FUNCTION {

void SetDebugFlag(uint32_t flag) {
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    g_debugFlag.store(flag, std::memory_order_relaxed);
}

uint32_t GetDebugFlag() {
    return g_debugFlag.load(std::memory_order_relaxed);
}

// Turns the corners about the middle of the diagonal from left top to right bottom. With y
// pointing down, a positive angle turns the page clockwise.
void RotateFourPoint(tagPOINT* leftTop, tagPOINT* leftBottom, tagPOINT* rightTop, tagPOINT* rightBottom,
                     double angle) {
    if (angle == 0.0) {
        return;
    }
    // Half the 64-bit difference is added to one corner, which avoids overflow for coordinates far
    // apart.
    const int64_t mx = leftTop->x + (int64_t{rightBottom->x} - leftTop->x) / 2;
    const int64_t my = leftTop->y + (int64_t{rightBottom->y} - leftTop->y) / 2;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const auto turn = [&](const tagPOINT& p) {
        const auto dx = static_cast<double>(p.x - mx);
        const auto dy = static_cast<double>(p.y - my);
        return tagPOINT{static_cast<int32_t>(dx * c - dy * s + static_cast<double>(mx)),
                        static_cast<int32_t>(dx * s + dy * c + static_cast<double>(my))};
    };
    // Only the top corners are turned; each bottom corner is the opposite top one mirrored through
    // the centre. The result is therefore an exact parallelogram despite rounding, and the old
    // left bottom corner has no influence.
    const tagPOINT lt = turn(*leftTop);
    const tagPOINT rt = turn(*rightTop);
    *leftTop = lt;
    *rightTop = rt;
    *leftBottom = {static_cast<int32_t>(2 * mx - rt.x), static_cast<int32_t>(2 * my - rt.y)};
    *rightBottom = {static_cast<int32_t>(2 * mx - lt.x), static_cast<int32_t>(2 * my - lt.y)};
}

}  // namespace ROTATEIMAGE_COMMON_FUNCTION

// Length rounded down. Large sums are divided by 4 until they fit 31 bits, each time doubling the
// factor for the root: (60000, 80000) gives 10000000000, then 625000000 with factor 4, so 25000 *
// 4 = 100000. Scaled results are multiples of that factor.
int32_t get_vector_length(int32_t x, int32_t y) {
    const auto ax = static_cast<uint64_t>(std::llabs(x));
    const auto ay = static_cast<uint64_t>(std::llabs(y));
    uint64_t sum = ax * ax + ay * ay;
    int64_t scale = 1;
    while (sum > 0x7FFFFFFFu) {
        sum /= 4;
        scale *= 2;
    }
    const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(sum))) * scale;
    // Extreme inputs can give a length beyond int32, so it is capped.
    return static_cast<int32_t>(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
}

int32_t get_vector_length(const tagPOINT& v) {
    return get_vector_length(v.x, v.y);
}

// Copies without scaling, using the smaller width and height of the two rectangles. Right and
// bottom are exclusive. Returns 0 and writes nothing if either rectangle leaves its image,
// otherwise 1. The pixel size comes from src and must hold for dst as well.
int copy_rect(const tagVUMIMAGEINFO* src, const tagRECT& srcRect, tagVUMIMAGEINFO* dst,
              const tagRECT& dstRect) {
    const auto inside = [](const tagVUMIMAGEINFO* img, const tagRECT& r) {
        return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
               r.right <= img->lWidth && r.bottom <= img->lHeight;
    };
    if (!inside(src, srcRect) || !inside(dst, dstRect)) {
        return 0;
    }
    const int32_t bpp = src->lBps * src->lSpp == 24 ? 3 : 1;
    const int32_t width = std::min(srcRect.right - srcRect.left, dstRect.right - dstRect.left);
    const int32_t height = std::min(srcRect.bottom - srcRect.top, dstRect.bottom - dstRect.top);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dst->lpImage + int64_t{dstRect.top + y} * dst->lSync + int64_t{dstRect.left} * bpp,
                    src->lpImage + int64_t{srcRect.top + y} * src->lSync + int64_t{srcRect.left} * bpp,
                    static_cast<size_t>(width) * static_cast<size_t>(bpp));
    }
    return 1;
}

// The lowest byte of the colour goes into the first byte of each pixel. One row is built pixel by
// pixel and then copied to the others; padding after the row is left alone.
void fill_color_rect(tagVUMIMAGEINFO* img, uint32_t color) {
    // An empty image may have no pixel memory, so it has to be left before the first row is
    // written.
    if (img->lHeight <= 0 || img->lWidth <= 0) {
        return;
    }
    const uint8_t b[3] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                          static_cast<uint8_t>(color >> 16)};
    uint8_t* first = img->lpImage;
    for (int32_t x = 0; x < img->lWidth; ++x) {
        std::memcpy(first + int64_t{x} * 3, b, 3);
    }
    for (int32_t y = 1; y < img->lHeight; ++y) {
        std::memcpy(img->lpImage + int64_t{y} * img->lSync, first, static_cast<size_t>(img->lWidth) * 3);
    }
}

// Only the low byte of the colour is used, and padding bytes are not touched.
void fill_gray_rect(tagVUMIMAGEINFO* img, uint32_t color) {
    for (int32_t y = 0; y < img->lHeight; ++y) {
        std::memset(img->lpImage + int64_t{y} * img->lSync, static_cast<int>(color & 0xFF),
                    static_cast<size_t>(img->lWidth));
    }
}
