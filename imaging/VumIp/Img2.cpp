// The detectors' pixel-access images: creation and wrapping, pixel access per
// depth, conversions, cut-outs, band appending and the black extent.
#include "VumIp/Img2.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "VumIp/DetectEx.h"
#include "core/Alloc.h"

namespace alloc = Vum::Rastro::detail;

namespace {

// The shortest line without any alignment: 10 pixels take 2, 10 or 30 bytes. Depths other than 1
// and 8 are measured as three bytes per pixel, and that total also holds for three planes of width
// bytes.
int32_t minSync(int32_t width, int32_t bpp) {
    switch (bpp) {
        case 1:
            return static_cast<int32_t>((int64_t{width} + 7) / 8);
        case 8:
            return width;
        default:
            return static_cast<int32_t>(int64_t{width} * 3);
    }
}

// Both colour classes pack a pixel in get with the second sample in bits 8 to 15, so this works
// for either layout.
uint8_t green(uint32_t pixel) {
    return static_cast<uint8_t>(pixel >> 8);
}

// A product of record fields that does not fit a word is no geometry: 0.
int32_t narrow(int64_t v) {
    // A 0 is turned down later: Set refuses a sync of 0, and neither Create nor Set has a class
    // for a depth of 0.
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()
               ? 0
               : static_cast<int32_t>(v);
}

}  // namespace

// --- Creation ---------------------------------------------------------------

::CImg::~CImg() {
    // A buffer passed in through Set belongs to the caller and must survive this object.
    if (m_bOwn) {
        delete[] m_pImg;
    }
}

::CImg* ::CImg::make(int32_t bpp, int32_t pixelorder) {
    // The object returned has no buffer or geometry yet; Create and Set fill those in. The pixel
    // order only matters at 24 bits. Null means either an unknown depth or no memory.
    switch (bpp) {
        case 1:
            return alloc::newNothrow<CBinaryImg>();
        case 8:
            return alloc::newNothrow<CGrayImg>();
        case 24:
            if (pixelorder == 1) {
                return alloc::newNothrow<CColorImg2>();
            }
            return alloc::newNothrow<CColorImg>();
        default:
            return nullptr;
    }
}

// Lines must hold `width` pixels, so that get and put never leave a line.
bool ::CImg::validGeometry(const tagIMGSET& set, int32_t sync) {
    // The width limit keeps three times the width within an int32_t, which minSync casts to. A
    // height of 0 is allowed, a width of 0 is not.
    if (set.width < 1 || set.height < 0 || set.width > std::numeric_limits<int32_t>::max() / 3) {
        return false;
    }
    if (sync < minSync(set.width, set.bpp)) {
        return false;
    }
    // Keeps the whole buffer size within an int32_t.
    return int64_t{sync} * set.height <= std::numeric_limits<int32_t>::max();
}

::CImg* ::CImg::Create(const tagIMGSET& set) {
    // This has to come before minSync, which would treat any unknown depth as 24 bits.
    if (set.bpp != 1 && set.bpp != 8 && set.bpp != 24) {
        return nullptr;
    }
    const int32_t sync = set.sync != 0 ? set.sync : minSync(set.width, set.bpp);
    if (!validGeometry(set, sync)) {
        return nullptr;
    }
    ::CImg* image = make(set.bpp, set.pixelorder);
    if (image == nullptr) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(sync) * static_cast<size_t>(set.height);
    image->m_pImg = alloc::allocZeroed(bytes);
    if (image->m_pImg == nullptr) {
        delete image;
        return nullptr;
    }
    if (set.img != nullptr && bytes > 0) {
        // The source is read with the same line length as the new image, so a set with sync 0 must
        // point at tightly packed lines. For 1-bit pixels, width 10 and height 20 that means 40
        // bytes.
        std::memcpy(image->m_pImg, set.img, bytes);
    }
    image->m_lWidth = set.width;
    image->m_lHeight = set.height;
    image->m_lSync = sync;
    image->m_lXdpi = set.xdpi;
    image->m_lYdpi = set.ydpi;
    image->m_lBpp = set.bpp;
    image->m_bOwn = true;
    // Appending starts at the first line even when pixels were just copied in, so a later add
    // overwrites them from the top.
    image->m_pAppend = image->m_pImg;
    image->m_lAppended = 0;
    return image;
}

::CImg* ::CImg::Set(const tagIMGSET& set) {
    if (set.img == nullptr || set.sync == 0 || !validGeometry(set, set.sync)) {
        return nullptr;
    }
    ::CImg* image = make(set.bpp, set.pixelorder);
    if (image == nullptr) {
        return nullptr;
    }
    // The caller's buffer is used directly, so put and revers write into it, and it must stay
    // valid as long as this image uses it.
    image->m_pImg = set.img;
    image->m_lWidth = set.width;
    image->m_lHeight = set.height;
    image->m_lSync = set.sync;
    image->m_lXdpi = set.xdpi;
    image->m_lYdpi = set.ydpi;
    image->m_lBpp = set.bpp;
    image->m_pAppend = set.img;
    return image;
}

::CImg::tagIMGSET CImg::geometry() const {
    return tagIMGSET{m_pImg, m_lWidth, m_lHeight, m_lSync, m_lXdpi, m_lYdpi, m_lBpp, 0};
}

void ::CImg::imgset(tagIMGSET& set) const {
    set = geometry();
    // The order is reported as 0 here whatever geometry returned.
    set.pixelorder = 0;
}

::CImg* ::CImg::clone() const {
    // geometry includes the buffer and its sync, so Create copies the lines with their padding
    // into a buffer that the clone owns.
    return Create(geometry());
}

::CImg* ::CImg::blank(int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) const {
    tagIMGSET set = geometry();
    // Without a source Create leaves the pixels zero, and a sync of 0 asks for tight lines. Zero
    // reads as white in a 1-bit image but as black in an 8-bit or colour one.
    set.img = nullptr;
    set.width = width;
    set.height = height;
    set.sync = 0;
    set.xdpi = xdpi;
    set.ydpi = ydpi;
    return Create(set);
}

void ::CImg::change_pImg(uint8_t* p) {
    // An owned buffer is not exchanged: it would leak, and the destructor would later free memory
    // of the caller. For a wrapped image the new buffer must fit the unchanged sync and height.
    if (m_bOwn) {
        return;
    }
    // The append cursor keeps its place in the lines.
    m_pAppend = p + (m_pAppend - m_pImg);
    m_pImg = p;
}

// --- Shared operations ------------------------------------------------------

auto ::CImg::past(int32_t, int32_t, ::CImg*) -> int32_t {
    return kDetectUnhandled;
}

// The size of dst sets the loop, and going through get and put lets the two images differ in line
// length or sample order. Positions outside src read as 0.
void ::CImg::copyPixels(const ::CImg& src, int32_t x, int32_t y, ::CImg& dst) {
    for (int32_t j = 0; j < dst.m_lHeight; ++j) {
        for (int32_t i = 0; i < dst.m_lWidth; ++i) {
            dst.put(i, j, src.get(x + i, y + j));
        }
    }
}

::CImg* ::CImg::rivise_resolution() {
    if (m_lXdpi == m_lYdpi) {
        return clone();
    }
    if (m_lXdpi < 1 || m_lYdpi < 1) {
        return nullptr;
    }
    // Only the axis with the higher resolution shrinks, so no pixels are invented. At 200 x 100
    // dpi a width of 1000 becomes 500, and target column 10 is taken from source column 20. If the
    // width shrinks to 0, blank returns null.
    const bool xHigher = m_lXdpi > m_lYdpi;
    const int32_t w = xHigher ? static_cast<int32_t>(int64_t{m_lWidth} * m_lYdpi / m_lXdpi) : m_lWidth;
    const int32_t h = xHigher ? m_lHeight : static_cast<int32_t>(int64_t{m_lHeight} * m_lXdpi / m_lYdpi);
    const int32_t dpi = std::min(m_lXdpi, m_lYdpi);
    ::CImg* out = blank(w, h, dpi, dpi);
    if (out == nullptr) {
        return nullptr;
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = xHigher ? static_cast<int32_t>(int64_t{x} * m_lXdpi / m_lYdpi) : x;
            const int32_t sy = xHigher ? y : static_cast<int32_t>(int64_t{y} * m_lYdpi / m_lXdpi);
            out->put(x, y, get(sx, sy));
        }
    }
    return out;
}

auto ::CImg::rect(Vum::tagRECT& r, Vum::tagPOINT* pts) -> int32_t {
    constexpr uint8_t kThreshold = 128;
    // These values remain when there is no black pixel; pts is then not written at all and the
    // result is still 0.
    r.left = m_lWidth;
    r.top = -1;
    r.right = -1;
    r.bottom = m_lHeight;
    // The first black pixel scanning rows (or columns), from the last one when fromEnd.
    auto firstBlack = [&](bool byRows, bool fromEnd) -> std::optional<Vum::tagPOINT> {
        const int32_t outer = byRows ? m_lHeight : m_lWidth;
        const int32_t inner = byRows ? m_lWidth : m_lHeight;
        for (int32_t o = 0; o < outer; ++o) {
            const int32_t major = fromEnd ? outer - 1 - o : o;
            for (int32_t i = 0; i < inner; ++i) {
                const int32_t x = byRows ? i : major;
                const int32_t y = byRows ? major : i;
                if (black(x, y, kThreshold)) {
                    return Vum::tagPOINT{x, y};
                }
            }
        }
        return std::nullopt;
    };
    // Rows are scanned from the last one, so top receives the largest y and bottom the smallest. A
    // single black pixel at (5, 7) gives left = right = 5 and top = bottom = 7. Within a row the
    // smallest x is reported, within a column the smallest y, and pts must have room for four
    // points.
    if (const auto p = firstBlack(true, true)) {
        r.top = p->y;
        pts[1] = *p;
    }
    if (const auto p = firstBlack(false, false)) {
        r.left = p->x;
        pts[0] = *p;
    }
    if (const auto p = firstBlack(false, true)) {
        r.right = p->x;
        pts[2] = *p;
    }
    if (const auto p = firstBlack(true, false)) {
        r.bottom = p->y;
        pts[3] = *p;
    }
    return 0;
}

::CImg* ::CImg::cutout(int32_t x, int32_t y, int32_t w, int32_t h) {
    // A rectangle that fits rejects gives null and is not clipped.
    if (!fits(x, y, w, h)) {
        return nullptr;
    }
    ::CImg* out = blank(w, h, m_lXdpi, m_lYdpi);
    if (out != nullptr) {
        copyPixels(*this, x, y, *out);
    }
    return out;
}

void ::CImg::revers() {
    // Padding bytes at the line ends are inverted along with the pixels.
    const size_t bytes = static_cast<size_t>(m_lSync) * static_cast<size_t>(m_lHeight);
    for (size_t i = 0; i < bytes; ++i) {
        m_pImg[i] = static_cast<uint8_t>(~m_pImg[i]);
    }
}

// Takes over converted and deletes it. Null, from a missing source or a failed conversion, appends
// nothing.
void ::CImg::appendConverted(::CImg* converted) {
    if (converted == nullptr) {
        return;
    }
    const int32_t n = std::min(converted->m_lHeight, m_lHeight - m_lAppended);
    // The shorter line decides, so neither buffer is overrun; a narrower band leaves the rest of
    // the target line as it was.
    const size_t bytes = static_cast<size_t>(std::min(converted->m_lSync, m_lSync));
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(m_pAppend, converted->line(i), bytes);
        m_pAppend += m_lSync;
    }
    // The full height is counted even if lines were cut off. With 80 of 100 lines filled, a band
    // of 30 copies 20 and the count becomes 110, so n is negative from then on and later bands
    // copy nothing.
    m_lAppended += converted->m_lHeight;
    delete converted;
}

::CImg* ::CImg::copyBytes(int32_t x, int32_t y, int32_t w, int32_t h, int32_t bpp) const {
    if (!fits(x, y, w, h)) {
        return nullptr;
    }
    ::CImg* out = Create(tagIMGSET{nullptr, w, h, 0, m_lXdpi, m_lYdpi, bpp, 0});
    if (out == nullptr) {
        return nullptr;
    }
    // This works only for depths of whole bytes; a 1-bit image would get a pixel size of 0 here,
    // and it uses the cutout based on get and put.
    const intptr_t pixelBytes = bpp / 8;
    for (int32_t i = 0; i < h; ++i) {
        std::memcpy(out->line(i), line(y + i) + pixelBytes * x, static_cast<size_t>(pixelBytes * w));
    }
    return out;
}

// --- CBinaryImg ---------------------------------------------------------------

void CBinaryImg::put(int32_t x, int32_t y, uint32_t value) {
    if (!inside(x, y)) {
        return;
    }
    uint8_t& byte = line(y)[x / 8];
    // The leftmost pixel is the top bit: x = 10 lands in byte 1 with mask 0x20.
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

uint32_t CBinaryImg::get(int32_t x, int32_t y) const {
    if (!inside(x, y)) {
        return 0;
    }
    return (line(y)[x / 8] >> (7 - x % 8)) & 1u;
}

::CImg* CBinaryImg::binary(uint8_t) {
    return clone();
}
::CImg* CBinaryImg::gray() {
    // Null means no conversion, so adding a 1-bit image to an 8-bit or colour one appends nothing.
    return nullptr;
}
::CImg* CBinaryImg::color() {
    return nullptr;
}

bool CBinaryImg::black(int32_t x, int32_t y, uint8_t) const {
    // A set bit is black and the threshold plays no part, the reverse of the 8-bit images, where
    // low values are black.
    return inside(x, y) && get(x, y) == 1;
}

void CBinaryImg::revers() {}
void CBinaryImg::add(::CImg*) {}

// --- CGrayImg -----------------------------------------------------------------

void CGrayImg::put(int32_t x, int32_t y, uint32_t value) {
    if (inside(x, y)) {
        line(y)[x] = static_cast<uint8_t>(value);
    }
}

uint32_t CGrayImg::get(int32_t x, int32_t y) const {
    return inside(x, y) ? line(y)[x] : 0;
}

::CImg* CGrayImg::binary(uint8_t) {
    return nullptr;
}
::CImg* CGrayImg::gray() {
    return clone();
}

::CImg* CGrayImg::color() {
    ::CImg* out = Create(tagIMGSET{nullptr, m_lWidth, m_lHeight, 0, m_lXdpi, m_lYdpi, 24, 0});
    if (out == nullptr) {
        return nullptr;
    }
    for (int32_t y = 0; y < m_lHeight; ++y) {
        const uint8_t* s = line(y);
        uint8_t* d = out->img() + static_cast<intptr_t>(y) * out->sync();
        for (int32_t x = 0; x < m_lWidth; ++x) {
            // With three equal samples, the green value that gray and binary read later is the
            // original grey value.
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
    }
    return out;
}

bool CGrayImg::black(int32_t x, int32_t y, uint8_t threshold) const {
    // The inside test is essential, because get returns 0 outside the image and that would count
    // as black.
    return inside(x, y) && get(x, y) < threshold;
}

::CImg* CGrayImg::cutout(int32_t x, int32_t y, int32_t w, int32_t h) {
    return copyBytes(x, y, w, h, 8);
}

void CGrayImg::add(::CImg* src) {
    // gray returns a new image even when src is already 8-bit; appendConverted deletes that one,
    // while src stays with the caller.
    appendConverted(src != nullptr ? src->gray() : nullptr);
}

// --- CColorImg ----------------------------------------------------------------

void CColorImg::put(int32_t x, int32_t y, uint32_t value) {
    if (!inside(x, y)) {
        return;
    }
    uint8_t* p = line(y) + 3 * static_cast<intptr_t>(x);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
}

uint32_t CColorImg::get(int32_t x, int32_t y) const {
    if (!inside(x, y)) {
        return 0;
    }
    const uint8_t* p = line(y) + 3 * static_cast<intptr_t>(x);
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// gray and binary read through get, so that a line-order image converts its planes.
::CImg* CColorImg::gray() {
    ::CImg* out = Create(tagIMGSET{nullptr, m_lWidth, m_lHeight, 0, m_lXdpi, m_lYdpi, 8, 0});
    if (out == nullptr) {
        return nullptr;
    }
    for (int32_t y = 0; y < m_lHeight; ++y) {
        uint8_t* d = out->img() + static_cast<intptr_t>(y) * out->sync();
        for (int32_t x = 0; x < m_lWidth; ++x) {
            // The grey value is the second sample alone, not a weighted sum of the three.
            d[x] = green(get(x, y));
        }
    }
    return out;
}

::CImg* CColorImg::binary(uint8_t threshold) {
    ::CImg* out = Create(tagIMGSET{nullptr, m_lWidth, m_lHeight, 0, m_lXdpi, m_lYdpi, 1, 0});
    if (out == nullptr) {
        return nullptr;
    }
    for (int32_t y = 0; y < m_lHeight; ++y) {
        for (int32_t x = 0; x < m_lWidth; ++x) {
            // The comparison is strict and matches black: with a threshold of 128, 127 becomes 1
            // and 128 becomes 0. A threshold of 0 leaves the result all white.
            out->put(x, y, threshold > green(get(x, y)) ? 1 : 0);
        }
    }
    return out;
}

::CImg* CColorImg::color() {
    return clone();
}

bool CColorImg::black(int32_t x, int32_t y, uint8_t threshold) const {
    return inside(x, y) && green(get(x, y)) < threshold;
}

::CImg* CColorImg::cutout(int32_t x, int32_t y, int32_t w, int32_t h) {
    return copyBytes(x, y, w, h, 24);
}

void CColorImg::add(::CImg* src) {
    appendConverted(src != nullptr ? src->color() : nullptr);
}

// --- CColorImg2 ---------------------------------------------------------------

void CColorImg2::put(int32_t x, int32_t y, uint32_t value) {
    if (!inside(x, y)) {
        return;
    }
    uint8_t* p = line(y) + x;
    // m_lSync spans the lines of all three planes, so a third of it leads to the next sample: 100
    // bytes for a sync of 300. validGeometry asks for at least three bytes per pixel, so a plane
    // line is never shorter than the width.
    const int32_t plane = m_lSync / 3;
    p[0] = static_cast<uint8_t>(value);
    p[plane] = static_cast<uint8_t>(value >> 8);
    p[2 * plane] = static_cast<uint8_t>(value >> 16);
}

uint32_t CColorImg2::get(int32_t x, int32_t y) const {
    if (!inside(x, y)) {
        return 0;
    }
    const uint8_t* p = line(y) + x;
    const int32_t plane = m_lSync / 3;
    return p[0] | uint32_t{p[plane]} << 8 | uint32_t{p[2 * plane]} << 16;
}

::CImg::tagIMGSET CColorImg2::geometry() const {
    tagIMGSET set = ::CImg::geometry();
    // Makes Create choose this class again, so that a copy from this geometry has its planes read
    // correctly.
    set.pixelorder = 1;
    return set;
}

::CImg* CColorImg2::color() {
    ::CImg* out = Create(tagIMGSET{nullptr, m_lWidth, m_lHeight, 0, m_lXdpi, m_lYdpi, 24, 0});
    if (out != nullptr) {
        copyPixels(*this, 0, 0, *out);
    }
    return out;
}

::CImg* CColorImg2::cutout(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!fits(x, y, w, h)) {
        return nullptr;
    }
    ::CImg* out = Create(tagIMGSET{nullptr, w, h, 0, m_lXdpi, m_lYdpi, 24, 0});
    if (out != nullptr) {
        copyPixels(*this, x, y, *out);
    }
    return out;
}

// Lines arrive interleaved and are spread over the planes.
void CColorImg2::add(::CImg* src) {
    ::CImg* converted = src != nullptr ? src->color() : nullptr;
    if (converted == nullptr) {
        return;
    }
    const int32_t n = std::min(converted->height(), m_lHeight - m_lAppended);
    const int32_t w = std::min(converted->width(), m_lWidth);
    // The cursor gives the row at which this band starts, since put needs coordinates and not an
    // address. A plain line copy would not separate the samples.
    const auto row0 = static_cast<int32_t>((m_pAppend - m_pImg) / m_lSync);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t x = 0; x < w; ++x) {
            put(x, row0 + i, converted->get(x, i));
        }
        m_pAppend += m_lSync;
    }
    // As in appendConverted, the full height is counted so that a full image takes no more lines.
    m_lAppended += converted->height();
    delete converted;
}

// --- Record conversion ----------------------------------------------------------

void Convert_VUMIMAGEINFOtoIMGSET(const tagVUMIMAGEINFO* info, ::CImg::tagIMGSET& set) {
    if (info == nullptr) {
        return;
    }
    set.img = info->lpImage;
    set.width = info->lWidth;
    set.height = info->lHeight;
    set.sync = info->lSync;
    set.xdpi = info->lXResolution;
    set.ydpi = info->lYResolution;
    set.bpp = narrow(int64_t{info->lBps} * info->lSpp);
    if (info->dwRGBOrder == Vum::LINE_ORDER) {
        // make looks at the order only at 24 bits, so setting it for one-sample images has no
        // effect.
        set.pixelorder = 1;
        // The record's sync is the length of one plane line, but CColorImg2 expects that of all
        // planes together: 100 bytes with three samples become 300, which it divides by three
        // again.
        set.sync = narrow(int64_t{info->lSync} * info->lSpp);
    } else {
        set.pixelorder = 0;
    }
}
