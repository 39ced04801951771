// CImg and CImgList: creation, copying, appending and splicing of owned images.
#include "core/Img.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/Alloc.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"

namespace Vum::Rastro {

namespace {

// Owns image buffers and their headers, and collects bands into a page. Creation settles the
// header first and takes memory second: 64-bit helpers work out stride and size, checkInfo
// compares them with the header, and the buffer is then allocated from tImageSize. A null lpImage
// marks an image as empty. CImgList takes over the buffers of pushed bands, sums their heights and
// bytes in a running header, and splices them into one page. That header outlives the splice, so
// PopAll has to come before the bands of a next page.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Rows of one plane that a header describes: lHeight, or lSpp x lHeight in line order.
int64_t planeLines(const Vum::tagIMAGEINFO& info) {
    int64_t lines = info.lHeight;
    // In line order an image row is stored as one line per sample, so 100 rows of 3 samples count
    // as 300 lines. appendImg needs that number to copy every sample.
    if (info.ulRGBOrder == LINE_ORDER) {
        lines *= info.lSpp;
    }
    return lines;
}

// Minimum row bytes in 64 bits; -1 for an order without rows, INT64_MAX (no stride is
// long enough) when the product overflows.
int64_t minSync64(int64_t width, int64_t bps, int64_t spp, uint32_t order) {
    int64_t bits = 0;
    switch (order) {
        case PIXEL_ORDER:
            // Bits are rounded up to whole bytes: 10 pixels of 1 bit and 1 sample give 10 + 7 =
            // 17, masked to 16, so 2 bytes. With 8 bits and 3 samples they give 247, masked to
            // 240, so 30 bytes.
            if (__builtin_mul_overflow(width, bps, &bits) || __builtin_mul_overflow(bits, spp, &bits) ||
                __builtin_add_overflow(bits, 7, &bits))
                return std::numeric_limits<int64_t>::max();
            return (bits & ~int64_t{7}) / 8;
        case LINE_ORDER:
            // The sample count stays out of the row because each sample has its own line; size64
            // multiplies by it instead.
            if (__builtin_mul_overflow(width, bps, &bits) || __builtin_add_overflow(bits, 7, &bits))
                return std::numeric_limits<int64_t>::max();
            return (bits & ~int64_t{7}) / 8;
        default:
            return -1;
    }
}

// Byte size in 64 bits; 0 for an order without rows, -1 when the product overflows.
int64_t size64(int64_t sync, int64_t height, int64_t spp, uint32_t order) {
    int64_t size = 0;
    switch (order) {
        case PIXEL_ORDER:
            return __builtin_mul_overflow(sync, height, &size) ? -1 : size;
        case LINE_ORDER:
            if (__builtin_mul_overflow(sync, height, &size) || __builtin_mul_overflow(size, spp, &size))
                return -1;
            return size;
        default:
            return 0;
    }
}

// Clears only the pointer. The rest of the header stays, including tImageSize, which allocImgData
// reads after calling this.
void freeBuffer(Vum::tagIMAGEINFO& info) {
    detail::releaseBuffer(info.lpImage);
    info.lpImage = nullptr;
}

// `dst` has no buffer. Leaves it empty when no buffer can be made.
void copyImage(Vum::tagIMAGEINFO& dst, const Vum::tagIMAGEINFO& src) {
    dst = src;
    // Replaces the source's pointer just copied with the header, so two records never own one
    // buffer. A source with a size but no pixels gives a zeroed buffer; a size of 0 gives none,
    // and the geometry is then dropped too.
    dst.lpImage = src.tImageSize == 0      ? nullptr
                  : src.lpImage != nullptr ? detail::allocUncleared(src.tImageSize)
                                           : detail::allocZeroed(src.tImageSize);
    if (dst.lpImage == nullptr) {
        dst = Vum::tagIMAGEINFO{};
        return;
    }
    if (src.lpImage != nullptr) {
        std::memcpy(dst.lpImage, src.lpImage, src.tImageSize);
    }
}

}  // namespace

CImg::CImg() : m_info{} {}

CImg::CImg(const CImg& other) : m_info{} {
    copyImage(m_info, other.m_info);
}

CImg::~CImg() {
    freeBuffer(m_info);
}

CImg& CImg::operator=(const CImg& other) {
    // Freeing first would destroy the pixels about to be copied in a self-assignment. With another
    // source the old buffer is gone before the new one is requested, so a failed allocation leaves
    // this image empty, not unchanged.
    if (this != &other) {
        freeBuffer(m_info);
        copyImage(m_info, other.m_info);
    }
    return *this;
}

CImg::operator Vum::tagIMAGEINFO*() {
    return &m_info;
}

CImg::operator const Vum::tagIMAGEINFO*() const {
    return &m_info;
}

bool CImg::isNull() const {
    return m_info.lpImage == nullptr;
}

void CImg::deleteImg() {
    freeBuffer(m_info);
    m_info = Vum::tagIMAGEINFO{};
}

void CImg::attachImg(CImg& src) {
    if (&src == this) {
        return;
    }
    freeBuffer(m_info);
    m_info = src.m_info;
    // Without this reset both headers would hold the same pointer and both destructors would
    // release it.
    src.m_info = Vum::tagIMAGEINFO{};
}

int32_t CImg::calcMinSync(int32_t width, int32_t bps, int32_t spp, uint32_t order) {
    const int64_t sync = minSync64(width, bps, spp, order);
    // A row too long for the record has no valid stride.
    return sync > kInt32Max ? -1 : static_cast<int32_t>(sync);
}

uint32_t CImg::calcSize(int32_t sync, int32_t height, int32_t spp, uint32_t order) {
    const int64_t size = size64(sync, height, spp, order);
    // Sizes that do not fit the record's 32-bit word are answered as 0 (no buffer).
    if (size < 0 || size > int64_t{std::numeric_limits<uint32_t>::max()}) {
        // createImg stores this 0 as tImageSize, and checkInfo then refuses the header because the
        // 64-bit product differs from it.
        return 0;
    }
    return static_cast<uint32_t>(size);
}

bool CImg::checkInfo(const Vum::tagIMAGEINFO& info) {
    if (info.lWidth < 1 || info.lHeight < 1) {
        return false;
    }
    if (info.lSpp != 1 && info.lSpp != 3) {
        if (info.lBps != 1 && info.lBps != 4 && info.lBps != 8 && info.lBps != 16) {
            return false;
        }
    }
    // 64-bit arithmetic: a wrapped product must not pass with a small size.
    const int64_t minSync = minSync64(info.lWidth, info.lBps, info.lSpp, info.ulRGBOrder);
    // An order without rows has a minimum of -1, so the test for a negative stride is needed on
    // its own. An overflowing row gives INT64_MAX, which no 32-bit lSync reaches.
    if (info.lSync < 0 || info.lSync < minSync) {
        return false;
    }
    // The size must match exactly; row padding is allowed because the stride itself enters the
    // product. The -1 that size64 gives on overflow cannot equal an unsigned tImageSize, so such a
    // header fails.
    return int64_t{info.tImageSize} == size64(info.lSync, info.lHeight, info.lSpp, info.ulRGBOrder);
}

// Takes the size from the current header, which must be filled in first. On failure the header
// keeps its values beside a null pointer, so the create members follow up with deleteImg.
bool CImg::allocImgData() {
    freeBuffer(m_info);
    if (m_info.tImageSize == 0) {
        return false;
    }
    m_info.lpImage = detail::allocZeroed(m_info.tImageSize);
    return m_info.lpImage != nullptr;
}

namespace detail {

bool createToFill(CImg& img, const Vum::tagIMAGEINFO& info) {
    if (!CImg::checkInfo(info) || info.tImageSize == 0) {
        return false;
    }
    // The argument may refer to img's own header, which deleteImg blanks, so it is copied first.
    const Vum::tagIMAGEINFO header = info;
    img.deleteImg();
    img.m_info = header;
    img.m_info.lpImage = allocUncleared(header.tImageSize);
    if (img.m_info.lpImage == nullptr) {
        img.deleteImg();
        return false;
    }
    return true;
}

}  // namespace detail

bool CImg::createImg(Vum::tagIMAGEINFO& info) {
    // A refused header leaves the existing image as it was, whereas a failed allocation further
    // down empties it.
    if (!checkInfo(info)) {
        return false;
    }
    const Vum::tagIMAGEINFO header = info;  // info may be this image's own header
    freeBuffer(m_info);
    m_info = header;
    m_info.lpImage = nullptr;
    if (!allocImgData()) {
        deleteImg();
        return false;
    }
    return true;
}

bool CImg::createImg(CImg& other) {
    // Only the geometry is taken over: the new buffer starts zeroed and other's pixels are not
    // copied. The local copy also lets an image be passed to itself.
    Vum::tagIMAGEINFO header = other.m_info;
    header.lpImage = nullptr;
    return createImg(header);
}

bool CImg::createImg(int32_t xpos, int32_t ypos, int32_t width, int32_t height, int32_t sync, int32_t bps,
                     int32_t spp, uint32_t order, int32_t xres, int32_t yres) {
    Vum::tagIMAGEINFO header{};
    header.ulSize = kImageInfoSize;
    header.lpImage = nullptr;
    header.lXpos = xpos;
    header.lYpos = ypos;
    header.lWidth = width;
    header.lHeight = height;
    header.lSync = sync;
    header.tImageSize = calcSize(sync, height, spp, order);
    header.lBps = bps;
    header.lSpp = spp;
    header.ulRGBOrder = order;
    header.lXResolution = xres;
    header.lYResolution = yres;
    return createImg(header);
}

// These overloads are told apart by argument count alone. With 6 or 8 arguments the third is the
// stride, with 5 or 7 it is bps, so adding or dropping one at a call silently changes what the
// others mean.
bool CImg::createImg(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp, uint32_t order,
                     int32_t xres, int32_t yres) {
    return createImg(0, 0, width, height, sync, bps, spp, order, xres, yres);
}

bool CImg::createImg(int32_t width, int32_t height, int32_t sync, int32_t bps, int32_t spp, uint32_t order) {
    return createImg(0, 0, width, height, sync, bps, spp, order, 0, 0);
}

bool CImg::createImg(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order, int32_t xres,
                     int32_t yres) {
    return createImg(0, 0, width, height, calcMinSync(width, bps, spp, order), bps, spp, order, xres, yres);
}

bool CImg::createImg(int32_t width, int32_t height, int32_t bps, int32_t spp, uint32_t order) {
    return createImg(width, height, bps, spp, order, 0, 0);
}

// Bypasses checkInfo, which refuses a height of -1. A size of 0 makes allocImgData fail and leaves
// the image empty.
bool CImg::createJpg(int32_t width, int32_t bps, int32_t spp, int32_t xres, int32_t yres, uint32_t size) {
    freeBuffer(m_info);
    m_info = Vum::tagIMAGEINFO{};
    m_info.ulSize = kImageInfoSize;
    m_info.lWidth = width;
    m_info.lHeight = -1;
    m_info.lSync = -1;
    m_info.tImageSize = size;
    m_info.lBps = bps;
    m_info.lSpp = spp;
    m_info.ulRGBOrder = STREAM_ORDER;
    m_info.lXResolution = xres;
    m_info.lYResolution = yres;
    if (!allocImgData()) {
        deleteImg();
        return false;
    }
    return true;
}

bool CImg::appendImg(CImg& other) {
    const Vum::tagIMAGEINFO& a = m_info;
    const Vum::tagIMAGEINFO& b = other.m_info;
    if (b.lpImage == nullptr) {
        return true;
    }
    if (a.lpImage == nullptr) {
        *this = other;
        return true;
    }
    // Width and stride may differ, but sample layout and resolution must agree and other must sit
    // at 0,0. This image's own position is not compared and becomes 0,0 in the joined result.
    if (a.lBps != b.lBps || a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder ||
        a.lXResolution != b.lXResolution || a.lYResolution != b.lYResolution || b.lXpos != 0 ||
        b.lYpos != 0) {
        return false;
    }
    const int64_t height = int64_t{a.lHeight} + b.lHeight;
    if (height > kInt32Max) {
        return false;
    }
    CImg work;
    // The result takes the larger width and stride: strides of 100 and 80 with 10 and 5 rows give
    // 15 rows of 100 bytes. Two streams, each with a height of -1, add up to -2 and are refused
    // here.
    if (!work.createImg(0, 0, std::max(a.lWidth, b.lWidth), static_cast<int32_t>(height),
                        std::max(a.lSync, b.lSync), a.lBps, a.lSpp, a.ulRGBOrder, a.lXResolution,
                        a.lYResolution)) {
        // Out of memory (or a header the check refuses): this image stays as it was.
        return false;
    }
    uint8_t* dst = work.m_info.lpImage;
    const size_t workSync = static_cast<size_t>(work.m_info.lSync);
    for (const Vum::tagIMAGEINFO* src : {&a, &b}) {
        const size_t sync = static_cast<size_t>(src->lSync);
        // Never read past the source buffer, whatever its header says.
        const int64_t lines = sync == 0 ? 0 : std::min<int64_t>(planeLines(*src), src->tImageSize / sync);
        for (int64_t y = 0; y < lines; ++y) {
            // Copies the source's own stride while dst moves on by the wider one. An 80-byte line
            // in a 100-byte stride leaves 20 bytes, which stay zero from createImg.
            std::memcpy(dst, src->lpImage + y * sync, sync);
            dst += workSync;
        }
    }
    // Comes last, so a and b stay valid through the loop and this image changes only once the
    // joined one is complete.
    attachImg(work);
    return true;
}

bool CImg::convertToJpg(int /*quality*/) {
    return false;
}

CImgList::CImgList() : m_imgInfo{} {
    m_imgInfo.ulSize = kImageInfoSize;
}

CImgList::~CImgList() {
    PopAll();
}

bool CImgList::PushBack(CImg& band) {
    return pushBand(band) == RTN_OK;
}

int32_t CImgList::pushBand(CImg& band) {
    const Vum::tagIMAGEINFO& b = *static_cast<Vum::tagIMAGEINFO*>(band);
    if (b.lpImage == nullptr) {
        return RTN_OK;
    }
    // A pixel band whose size disagrees with its geometry would overrun the page.
    if (b.ulRGBOrder != STREAM_ORDER && !CImg::checkInfo(b)) {
        return RTN_PAR;
    }
    // The first band sets the geometry that later ones are compared with. Height and size are not
    // reset here, so after a splice they go on counting from the old page until PopAll clears
    // them.
    if (m_listImg.empty()) {
        m_imgInfo.lXpos = b.lXpos;
        m_imgInfo.lYpos = b.lYpos;
        m_imgInfo.lWidth = b.lWidth;
        m_imgInfo.lSync = b.lSync;
        m_imgInfo.lBps = b.lBps;
        m_imgInfo.lSpp = b.lSpp;
        m_imgInfo.ulRGBOrder = b.ulRGBOrder;
        m_imgInfo.lXResolution = b.lXResolution;
        m_imgInfo.lYResolution = b.lYResolution;
    } else if (b.lBps != m_imgInfo.lBps || b.lSpp != m_imgInfo.lSpp || b.lWidth != m_imgInfo.lWidth ||
               b.lSync != m_imgInfo.lSync || b.lXResolution != m_imgInfo.lXResolution ||
               b.lYResolution != m_imgInfo.lYResolution ||
               (b.lSpp == 3 && b.ulRGBOrder != m_imgInfo.ulRGBOrder)) {
        return RTN_PAR;
    }
    const int64_t height = int64_t{m_imgInfo.lHeight} + b.lHeight;
    const uint64_t size = uint64_t{m_imgInfo.tImageSize} + b.tImageSize;
    if ((b.ulRGBOrder != STREAM_ORDER && height > kInt32Max) || size > std::numeric_limits<uint32_t>::max()) {
        return RTN_PAR;
    }
    CImg* held = detail::newNothrow<CImg>();
    if (held == nullptr) {
        return RTN_RES;  // the running sums stay as they were
    }
    try {
        // The pointer is stored before the pixels move, so a failed push_back has only an empty
        // CImg to delete and the caller's band keeps its buffer.
        m_listImg.push_back(held);
    } catch (const std::bad_alloc&) {
        delete held;
        return RTN_RES;
    }
    m_imgInfo.lHeight = static_cast<int32_t>(height);
    m_imgInfo.tImageSize = static_cast<uint32_t>(size);
    // Blanks the header that b refers to, so the sums have to be worked out before this call.
    held->attachImg(band);
    return RTN_OK;
}

void CImgList::SpliceAndPopAll(CImg& page) {
    if (m_listImg.empty()) {
        VumLogger::writeLog("CImgList::SpliceAndPopAll unexpected case. m_listImg.empty()");
        return;
    }
    if (m_listImg.size() == 1) {
        page.attachImg(*m_listImg.front());
        deleteBands();
        return;
    }
    if (m_imgInfo.ulRGBOrder > 2) {
        page.createJpg(m_imgInfo.lWidth, m_imgInfo.lBps, m_imgInfo.lSpp, m_imgInfo.lXResolution,
                       m_imgInfo.lYResolution, m_imgInfo.tImageSize);
    } else {
        m_imgInfo.tImageSize =
            CImg::calcSize(m_imgInfo.lSync, m_imgInfo.lHeight, m_imgInfo.lSpp, m_imgInfo.ulRGBOrder);
        // Every byte comes from the bands below: the page is not cleared first.
        page.deleteImg();
        if (CImg::checkInfo(m_imgInfo) && m_imgInfo.tImageSize != 0) {
            page.m_info = m_imgInfo;
            page.m_info.lpImage = detail::allocUncleared(m_imgInfo.tImageSize);
            if (page.m_info.lpImage == nullptr) {
                page.deleteImg();
            }
        }
    }
    // Thrown before the copy loop, so the bands are still held, but page has already lost its
    // former content.
    if (page.isNull()) {
        throw std::bad_alloc();
    }
    Vum::tagIMAGEINFO& p = *static_cast<Vum::tagIMAGEINFO*>(page);
    // Each band goes as soon as it is copied: its memory is back before the page
    // has touched all of its own.
    size_t offset = 0;
    for (CImg*& held : m_listImg) {
        const Vum::tagIMAGEINFO& b = *static_cast<Vum::tagIMAGEINFO*>(*held);
        // Bands of 1000 and 500 bytes land at offsets 0 and 1000. The min keeps the copy inside
        // the page if the bands hold more than its header allows, and the memset after the loop
        // clears what they leave unfilled.
        const size_t bytes = std::min<size_t>(b.tImageSize, p.tImageSize - offset);
        std::memcpy(p.lpImage + offset, b.lpImage, bytes);
        offset += bytes;
        delete held;
        held = nullptr;
    }
    std::memset(p.lpImage + offset, 0, p.tImageSize - offset);
    m_listImg.clear();
    // The running header keeps its values until the next PopAll.
}

void CImgList::deleteBands() {
    while (!m_listImg.empty()) {
        delete m_listImg.back();
        m_listImg.pop_back();
    }
}

void CImgList::PopAll() {
    deleteBands();
    m_imgInfo = Vum::tagIMAGEINFO{};
    // A page spliced from pixel bands copies this header whole, so the size word must be put back
    // after the reset.
    m_imgInfo.ulSize = kImageInfoSize;
}

}  // namespace Vum::Rastro
