// CImageInfoPtr, the quarter and half turns, the byte and bit block routines and
// the rectangle copies.
#include "VumIp/ImageInfoPtr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

namespace {

// Rounds a row's bit count up to whole 32-bit words and returns bytes: 33 bits become 64 and give
// 8, while 0 gives 0.
int32_t alignedLine(int64_t bits) {
    return static_cast<int32_t>(((bits + 31) & ~int64_t{31}) / 8);
}

// Bytes one row of `width` pixels needs (one plane in line order).
int64_t rowBytes(const tagVUMIMAGEINFO& r, int64_t width) {
    // Only pixel order packs all the samples of a pixel side by side. Ten 8-bit pixels of three
    // samples need 30 bytes there but 10 in line order, where every plane has a line of its own.
    // The + 7 keeps a started byte, so ten 1-bit pixels need 2.
    const int32_t spp = r.dwRGBOrder == Vum::PIXEL_ORDER ? r.lSpp : 1;
    return (width * r.lBps * spp + 7) / 8;
}

}  // namespace

// ---- holder ----

CImageInfoPtr::~CImageInfoPtr() {
    delete m_pImg;
}

void CImageInfoPtr::Attach(CImageInfo* p) {
    // Attaching the image already held must do nothing, because deleting it first would leave
    // m_pImg pointing at freed memory.
    if (p != m_pImg) {
        delete m_pImg;
        m_pImg = p;
    }
}

CImageInfo* CImageInfoPtr::Detach() {
    CImageInfo* p = m_pImg;
    // Clearing the pointer is what hands over ownership: the destructor and later Attach calls
    // then have nothing to delete.
    m_pImg = nullptr;
    return p;
}

void CImageInfoPtr::ReleaseImage() {
    Attach(nullptr);
}

int CImageInfoPtr::SetExternalImage(tagVUMIMAGEINFO& info) {
    ReleaseImage();
    // A true answer here ends like a failed new. The old image is already gone by then, so the
    // holder stays empty.
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return 0;
    }
    m_pImg = new (std::nothrow) CImageInfo(&info);
    return m_pImg != nullptr ? 1 : 0;
}

// All the accessors read the record through this method, so the two assertions cover an empty
// holder as well as an image without a record.
const tagVUMIMAGEINFO& CImageInfoPtr::info() const {
    VUM_ASSERT(m_pImg);
    VUM_ASSERT(m_pImg->Info());
    return *m_pImg->Info();
}

int32_t CImageInfoPtr::Width() const {
    return info().lWidth;
}
int32_t CImageInfoPtr::Height() const {
    return info().lHeight;
}
int32_t CImageInfoPtr::Bps() const {
    return info().lBps;
}
int32_t CImageInfoPtr::Spp() const {
    return info().lSpp;
}
int32_t CImageInfoPtr::XResolution() const {
    return info().lXResolution;
}
int32_t CImageInfoPtr::YResolution() const {
    return info().lYResolution;
}
int32_t CImageInfoPtr::Sync() const {
    return info().lSync;
}
uint8_t* CImageInfoPtr::GetPtr() const {
    return info().lpImage;
}
uint32_t CImageInfoPtr::GetSize() const {
    return info().tImageSize;
}
uint32_t CImageInfoPtr::RGBOrder() const {
    return info().dwRGBOrder;
}

bool CImageInfoPtr::CreateImage(int32_t width, int32_t sync, int32_t height, int32_t bps, int32_t spp,
                                int32_t xres, int32_t yres) {
    // The new image is built completely in a local pointer and attached last, which is why a
    // failure on the way leaves the held image untouched.
    CImageInfo* img = Vum::Rastro::detail::newNothrow<CImageInfo>();
    if (img == nullptr) {
        return false;
    }
    const tagVUMIMAGEINFO* rec =
        img->Init(width, sync, height, bps, spp, spp == 3 ? Vum::PIXEL_ORDER : Vum::LINE_ORDER);
    // Init can hand back a record that has no pixel buffer, and that counts as failure too. The
    // half-built image is not yet in the holder, so it has to be deleted here.
    if (rec == nullptr || rec->lpImage == nullptr) {
        delete img;
        return false;
    }
    img->SetResolution(xres, yres);
    Attach(img);
    return true;
}

bool CImageInfoPtr::rotate90(int32_t angle) {
    // This refers to the record of the held image, so it must not be used after the Attach below,
    // which deletes that image.
    const tagVUMIMAGEINFO& old = info();
    CImageInfoPtr turned;
    // Exactly old-width rows for every depth: no padding rows below the image.
    if (!turned.CreateImage(old.lHeight, alignedLine(int64_t{old.lHeight} * old.lBps * old.lSpp), old.lWidth,
                            old.lBps, old.lSpp, old.lXResolution, old.lYResolution)) {
        return false;
    }
    // If RotateImage throws, the destructor of turned frees the new image and m_pImg is still the
    // old one. Three-sample images in line order end this way, since CreateImage makes a
    // pixel-order target and checkTarget demands equal orders.
    RotateImage(turned.Get(), m_pImg, angle);
    // Detach empties turned first, otherwise its destructor would delete the image that this
    // holder now owns.
    Attach(turned.Detach());
    return true;
}

bool CImageInfoPtr::Rotate90R() {
    return rotate90(90);
}

bool CImageInfoPtr::Rotate90L() {
    return rotate90(270);
}

bool CImageInfoPtr::ReverseColor() {
    // The buffer is inverted as one block and not row by row, so line padding inside it flips too.
    // CompareImages ignores padding, but code that expects zero padding would notice.
    MemBitReverse(GetPtr(), GetSize());
    return true;
}

namespace {

bool replaceWith(CImageInfoPtr& dst, CImageInfoPtr& src, CImageInfo* (CImageInfo::*make)() const) {
    VUM_ASSERT(src.Get());
    // The copy exists before dst gives up its old image, so dst and src may be the same holder and
    // a failure changes nothing.
    CImageInfo* img = (src.Get()->*make)();
    if (img == nullptr) {
        return false;
    }
    dst.Attach(img);
    return true;
}

}  // namespace

bool SameSizeCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src) {
    return replaceWith(dst, src, &CImageInfo::CreateSameSize);
}

bool CopyCImageInfo(CImageInfoPtr& dst, CImageInfoPtr& src) {
    return replaceWith(dst, src, &CImageInfo::CreateCopy);
}

int CompareImages(CImageInfoPtr& a, CImageInfoPtr& b) {
    // Sync is left out on purpose of this test: two images with different line padding can still
    // be equal, because each is stepped by its own Sync below.
    if (a.Bps() != b.Bps() || a.Spp() != b.Spp() || a.Width() != b.Width() || a.Height() != b.Height() ||
        a.XResolution() != b.XResolution() || a.YResolution() != b.YResolution() ||
        a.RGBOrder() != b.RGBOrder()) {
        return 1;
    }
    const bool threeSamples = a.Spp() == 3;
    const bool pixelOrder = a.RGBOrder() == Vum::PIXEL_ORDER;
    // Sample bits in one stored line, without padding. A row of 10 pixels with three 8-bit samples
    // is one line of 240 bits in pixel order, or three lines of 80 bits in line order, so the
    // factor 3 goes either here or into the line count.
    const auto bits =
        static_cast<uint32_t>(int64_t{a.Width()} * a.Bps() * (threeSamples && pixelOrder ? 3 : 1));
    const int64_t lines = int64_t{a.Height()} * (threeSamples && !pixelOrder ? 3 : 1);
    const uint8_t* pa = a.GetPtr();
    const uint8_t* pb = b.GetPtr();
    for (int64_t i = 0; i < lines; ++i) {
        const int r = MemBitCmp(pa + i * a.Sync(), pb + i * b.Sync(), bits);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int MemBitCmp(const uint8_t* a, const uint8_t* b, uint32_t bits) {
    // Twelve bits are compared as one whole byte and then the upper four bits of the next. That
    // next byte is read only when bits remain, so a run ending on a byte boundary never touches
    // memory behind it, and 0 bits compare equal.
    if (bits / 8 != 0) {
        const int r = std::memcmp(a, b, bits / 8);
        if (r != 0) {
            return r;
        }
    }
    if (bits % 8 != 0) {
        const uint8_t m = bBitMaskF[bits % 8];
        const int x = a[bits / 8] & m;
        const int y = b[bits / 8] & m;
        if (x != y) {
            return x > y ? 1 : -1;
        }
    }
    return 0;
}

// ---- turns ----

namespace {

// The int passes through RotateImage to its caller, so Rotate90R and Rotate90L can throw as well
// as return false.
[[noreturn]] void refuse() {
    throw kErrNotEnoughMemory;  // caught by RotateImage: a turn it cannot make
}

// Checks that dst can take src turned into a w x h image.
void checkTarget(const tagVUMIMAGEINFO& d, const tagVUMIMAGEINFO& s, int64_t w, int64_t h) {
    // w and h are the size after the turn, and dst may be larger. The Sync tests ensure that a row
    // of pixels fits in its line on both sides, which the turning loops rely on without checking
    // again. The sample order matters only with three samples.
    if (d.lpImage == nullptr || s.lpImage == nullptr || s.lWidth < 0 || s.lHeight < 0 || d.lBps != s.lBps ||
        d.lSpp != s.lSpp || (s.lSpp == 3 && d.dwRGBOrder != s.dwRGBOrder) || d.lWidth < w || d.lHeight < h ||
        d.lSync < rowBytes(d, w) || s.lSync < rowBytes(s, s.lWidth)) {
        refuse();
    }
}

// 8-bit plane turn: dst row x is src column x bottom up (90) or column w - 1 - x top down (270).
void turnBytes(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, int32_t w, int32_t h,
               bool clockwise) {
    // For the rows a b c and d e f, the clockwise turn writes d a, e b, f c, and the other one c
    // f, b e, a d. Just h bytes of each target row are written, so padding keeps the zeros of the
    // prepared buffer.
    for (int32_t x = 0; x < w; ++x) {
        uint8_t* d = dst + x * dstStride;
        if (clockwise) {
            for (int32_t j = 0; j < h; ++j) {
                d[j] = src[(int64_t{h} - 1 - j) * srcStride + x];
            }
        } else {
            for (int32_t j = 0; j < h; ++j) {
                d[j] = src[j * srcStride + (int64_t{w} - 1 - x)];
            }
        }
    }
}

// Transposes a 1-bit image in 8 x 8 blocks: dst(X, Y) = src(Y, X), writing no more
// than dstRows rows. Bits of rows past the source's last one are 0.
void transposeBits(uint8_t* dst, int64_t dstStride, int64_t dstRows, const uint8_t* src, int64_t srcStride,
                   int32_t w, int32_t h) {
    const int64_t byteCols = (int64_t{w} + 7) / 8;
    for (int64_t band = 0; band * 8 < h; ++band) {
        // The last band may have fewer than eight rows. Its missing rows are not read and stay 0
        // in the word, so the spare bits of the target bytes become 0.
        const int64_t rows = std::min<int64_t>(8, h - band * 8);
        for (int64_t c = 0; c < byteCols; ++c) {
            // Row i of the block in byte 7 - i of one word: the block's bit (i, j) is
            // then word bit 63 - 8 i - j, and three swaps of 2 x 2 sub-blocks transpose it.
            uint64_t x = 0;
            for (int64_t i = 0; i < rows; ++i) {
                x |= uint64_t{src[(band * 8 + i) * srcStride + c]} << (56 - 8 * i);
            }
            // Each stage swaps bits across the diagonal, first single bits, then 2 x 2 and 4 x 4
            // groups, at distances 7, 14 and 28. Pixel (row 0, column 1) is word bit 62 and
            // belongs at (row 1, column 0), bit 55, which is exactly 7 lower and inside the first
            // mask.
            uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
            x ^= t ^ (t << 7);
            t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
            x ^= t ^ (t << 14);
            t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
            x ^= t ^ (t << 28);
            // A source 10 pixels wide has two byte columns, and the second one yields rows 8 to
            // 15. Without the dstRows limit a target of 10 rows would be written past its end.
            for (int j = 0; j < 8 && c * 8 + j < dstRows; ++j) {
                dst[(c * 8 + j) * dstStride + band] = static_cast<uint8_t>(x >> (56 - 8 * j));
            }
        }
    }
}

// Mirrors each of `rows` lines of a 1-bit image whose pixels start at bit 0.
void mirrorBitRows(uint8_t* buf, int32_t sync, int64_t rows, int32_t width) {
    // Reversing whole lines also moves the padding to the left, so the shift has to pull the
    // pixels back to bit 0. With a sync of 4 and a width of 10 they sit at bits 22 to 31 and move
    // left by 22. Whatever the padding held is shifted out and replaced by zeros.
    MemBitStepSwitch(buf, static_cast<uint32_t>(rows * sync), static_cast<uint32_t>(sync));
    MemBitStepShift(buf, sync * 8 - width, sync, static_cast<int32_t>(rows));
}

void turnQuarter(CImageInfo& dst, CImageInfo& src, bool clockwise) {
    const tagVUMIMAGEINFO& s = *src.Info();
    const tagVUMIMAGEINFO& d = *dst.Info();
    const int32_t w = s.lWidth;
    const int32_t h = s.lHeight;
    if (s.lSpp == 1 && s.lBps == 1) {
        checkTarget(d, s, h, w);
        transposeBits(d.lpImage, d.lSync, d.lHeight, s.lpImage, s.lSync, w, h);
        // The height is set only now because transposeBits needs the target's original height as
        // its row limit, and checkTarget accepts a target taller than w.
        dst.SetHeight(w);
        if (clockwise) {
            // A clockwise turn is the transpose mirrored left to right. The turned image has w
            // rows of h pixels, hence the swapped arguments.
            mirrorBitRows(d.lpImage, d.lSync, w, h);
        } else {
            // dst(X, Y) = src(W - 1 - Y, X): the transpose with its rows in reverse order.
            for (int64_t top = 0, bottom = int64_t{w} - 1; top < bottom; ++top, --bottom) {
                std::swap_ranges(d.lpImage + top * d.lSync, d.lpImage + (top + 1) * d.lSync,
                                 d.lpImage + bottom * d.lSync);
            }
        }
        return;
    }
    if (s.lBps != 8 || (s.lSpp != 1 && s.lSpp != 3)) {
        refuse();
    }
    checkTarget(d, s, h, w);
    if (s.lSpp == 1) {
        turnBytes(d.lpImage, dst.RGBSync(), s.lpImage, src.RGBSync(), w, h, clockwise);
    } else if (s.dwRGBOrder == Vum::LINE_ORDER) {
        for (int k = 0; k < 3; ++k) {
            // Planes lie lSync apart and are turned one by one, each as a separate 8-bit image
            // whose rows are RGBSync apart.
            turnBytes(d.lpImage + int64_t{k} * d.lSync, dst.RGBSync(), s.lpImage + int64_t{k} * s.lSync,
                      src.RGBSync(), w, h, clockwise);
        }
    } else {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = src.GetPtr(0, y);
            // Source row y becomes target column h - 1 - y read downwards, or column y filled from
            // the bottom up with a negative step. With w = 3 and h = 2, pixel (0, 0) goes to (1,
            // 0) clockwise and to (0, 2) the other way.
            if (clockwise) {
                RGBStepCopy(dst.GetPtr(h - 1 - y, 0), row, dst.RGBSync(), w);
            } else {
                RGBStepCopy(dst.GetPtr(y, w - 1), row, -dst.RGBSync(), w);
            }
        }
    }
}

void turnHalf(CImageInfo& dst, CImageInfo& src) {
    const tagVUMIMAGEINFO& s = *src.Info();
    const tagVUMIMAGEINFO& d = *dst.Info();
    const int32_t w = s.lWidth;
    const int32_t h = s.lHeight;
    if (s.lSpp != 1 && s.lSpp != 3) {
        return;
    }
    if (s.lSpp == 3 && s.lBps != 8) {
        refuse();
    }
    checkTarget(d, s, w, h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = src.GetPtr(0, y);
        // Rows go in from the bottom up and each row is reversed on its own; the two mirrorings
        // together make the half turn.
        uint8_t* to = dst.GetPtr(0, h - 1 - y);
        if (s.lSpp == 3 && s.dwRGBOrder == Vum::LINE_ORDER) {
            for (int k = 0; k < 3; ++k) {
                if (w > 0) {
                    // MemReverseCopy starts at the last byte and walks down, so it is given the
                    // address of pixel w - 1. The planes keep their order, only the pixels inside
                    // them are reversed.
                    MemReverseCopy(to + int64_t{k} * d.lSync + w - 1, from + int64_t{k} * s.lSync, w);
                }
            }
        } else if (s.lSpp == 3) {
            if (w > 0) {
                RGBReverseCopy(to + 3 * (int64_t{w} - 1), from, w);
            }
        } else if (s.lBps == 8) {
            if (w > 0) {
                MemReverseCopy(to + w - 1, from, w);
            }
        } else {
            std::memcpy(to, from, static_cast<size_t>((int64_t{w} + 7) / 8));
        }
    }
    // The bit rows were copied unreversed, because their pixels need not end on a byte boundary.
    // All of them are mirrored here in one pass, which has to come after the loop.
    if (s.lSpp == 1 && s.lBps != 8) {
        mirrorBitRows(d.lpImage, d.lSync, h, w);
    }
}

}  // namespace

void RotateImage(CImageInfo* dst, CImageInfo* src, int32_t angle) {
    if (dst == nullptr || src == nullptr || dst->Info() == nullptr || src->Info() == nullptr) {
        refuse();
    }
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // modulo: -90 gives 270 and 450 gives 90. Full turns give 0 and are refused, not copied.
    switch ((angle % 360 + 360) % 360) {
        case 90:
            turnQuarter(*dst, *src, true);
            break;
        case 270:
            turnQuarter(*dst, *src, false);
            break;
        case 180:
            turnHalf(*dst, *src);
            break;
        default:
            refuse();
    }
}

// ---- byte and bit routines ----

void MemStepCopy(uint8_t* dst, const uint8_t* src, int32_t len, int32_t count, int32_t dstStep,
                 int32_t srcStep) {
    // A negative length would turn into a huge size_t in memcpy.
    if (len <= 0 || count <= 0) {
        return;
    }
    // Only when both steps equal len do the lines join without gaps and one copy will do.
    // Otherwise the bytes between the target lines must stay as they are.
    if (dstStep == len && srcStep == len) {
        std::memcpy(dst, src, static_cast<size_t>(int64_t{len} * count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(dst + int64_t{i} * dstStep, src + int64_t{i} * srcStep, static_cast<size_t>(len));
    }
}

void BitStepCopy(uint8_t* dst, int32_t dstBit, const uint8_t* src, int32_t srcBit, int32_t bits, int32_t rows,
                 int32_t dstStep, int32_t srcStep) {
    if (dstBit % 8 == 0 && srcBit % 8 == 0 && bits % 8 == 0) {
        MemStepCopy(dst + dstBit / 8, src + srcBit / 8, bits / 8, rows, dstStep, srcStep);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* d = dst + int64_t{r} * dstStep;
        const uint8_t* s = src + int64_t{r} * srcStep;
        // The target run is cleared first so that the loop has to write only the 1 bits. Source
        // and target runs must therefore not overlap, or source bits would be lost before they are
        // read.
        BitSet(d, dstBit, 0, bits);
        for (int32_t i = 0; i < bits; ++i) {
            if (GetBit(s, srcBit + i) != 0) {
                PutBit(d, dstBit + i, 1);
            }
        }
    }
}

void BitSet(uint8_t* buf, int32_t start, int value, int32_t bits) {
    if (bits <= 0) {
        return;
    }
    const int64_t end = int64_t{start} + bits;  // one past the last bit
    uint8_t* first = buf + start / 8;
    const int64_t lastByte = (end - 1) / 8;
    const auto apply = [value](uint8_t* p, uint8_t mask) {
        *p = static_cast<uint8_t>(value != 0 ? (*p | mask) : (*p & ~mask));
    };
    // For start 3 and 10 bits, end is 13: head covers bits 3 to 7 of the first byte and tail the
    // first five bits of the second. The + 1 in the tail index keeps it between 1 and 8, so a run
    // ending on a byte boundary takes the whole last byte.
    const uint8_t head = static_cast<uint8_t>(~bBitMaskF[start % 8]);
    const uint8_t tail = bBitMaskF[(end - 1) % 8 + 1];
    // When the run starts and ends in one byte, just the bits common to both masks belong to it;
    // applying them separately would change neighbours.
    if (start / 8 == lastByte) {
        apply(first, static_cast<uint8_t>(head & tail));
        return;
    }
    apply(first, head);
    const int64_t whole = lastByte - start / 8 - 1;
    if (whole > 0) {
        std::memset(first + 1, value != 0 ? 0xFF : 0x00, static_cast<size_t>(whole));
    }
    apply(buf + lastByte, tail);
}

int GetBit(const uint8_t* buf, int32_t bit) {
    return (buf[bit / 8] & bBitMask[bit % 8]) != 0 ? 1 : 0;
}

void PutBit(uint8_t* buf, int32_t bit, int value) {
    if (value != 0) {
        buf[bit / 8] = static_cast<uint8_t>(buf[bit / 8] | bBitMask[bit % 8]);
    } else {
        buf[bit / 8] = static_cast<uint8_t>(buf[bit / 8] & ~bBitMask[bit % 8]);
    }
}

void MemBitReverse(uint8_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        buf[i] = static_cast<uint8_t>(~buf[i]);
    }
}

void MemBitSwitch(uint8_t* buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        buf[i] = byBitSwitch[buf[i]];
    }
}

void MemSwitch(uint8_t* buf, uint32_t n) {
    std::reverse(buf, buf + n);
}

void MemStepSwitch(uint8_t* buf, uint32_t size, uint32_t step) {
    // Keeps the division below from failing. Bytes after the last whole line are left alone.
    if (step == 0) {
        return;
    }
    for (uint32_t i = 0; i < size / step; ++i) {
        MemSwitch(buf + uint64_t{i} * step, step);
    }
}

void MemBitStepSwitch(uint8_t* buf, uint32_t size, uint32_t step) {
    // Both reversals are needed: in a two-byte line, bit 0 moves to bit 8 with its byte and then
    // to bit 15 inside it.
    MemStepSwitch(buf, size, step);
    MemBitSwitch(buf, size);
}

void MemStepShift(uint8_t* buf, int32_t shift, int32_t step, int32_t count) {
    if (shift <= 0 || shift >= step) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* line = buf + int64_t{i} * step;
        std::memmove(line, line + shift, static_cast<size_t>(step - shift));
    }
}

void MemBitStepShift(uint8_t* buf, int32_t shiftBits, int32_t step, int32_t count) {
    if (shiftBits <= 0 || step <= 0) {
        return;
    }
    // The cap keeps the memmove length from going negative. A shift of a whole line or more
    // therefore leaves only zeros.
    const int32_t bytes = std::min(shiftBits / 8, step);
    const int bits = shiftBits % 8;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* line = buf + int64_t{i} * step;
        if (bytes > 0) {
            std::memmove(line, line + bytes, static_cast<size_t>(step - bytes));
            std::memset(line + step - bytes, 0, static_cast<size_t>(bytes));
        }
        if (bits != 0) {
            // Runs left to right because each byte takes its low bits from the top of its right
            // neighbour, which must still be unshifted. After a shift by 22, two bytes are done by
            // memmove and 6 bits remain for this loop.
            for (int32_t k = 0; k < step; ++k) {
                const int next = k + 1 < step ? line[k + 1] : 0;
                line[k] = static_cast<uint8_t>((line[k] << bits) | (next >> (8 - bits)));
            }
        }
    }
}

void MemReverseCopy(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        *(dst - i) = src[i];
    }
}

void RGBReverseCopy(uint8_t* dst, const uint8_t* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Pixels are moved as triples, so their order is reversed while the three samples inside
        // each keep theirs.
        std::memcpy(dst - 3 * int64_t{i}, src + 3 * int64_t{i}, sizeof(Vum::tagRGBTRIPLE));
    }
}

void RGBStepCopy(uint8_t* dst, const uint8_t* src, int32_t dstStep, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // dstStep may be negative: turnQuarter uses that to fill a column upwards.
        std::memcpy(dst + int64_t{i} * dstStep, src + 3 * int64_t{i}, sizeof(Vum::tagRGBTRIPLE));
    }
}

// ---- rectangle copies ----

namespace {

// Clips clip's rectangle to the source: offsets inside it, the size cut to it.
bool clipToSource(CClipInfo& c, const tagVUMIMAGEINFO& s) {
    // Negative offsets are refused, whereas overhang on the right or bottom is cut: offset 90 and
    // width 20 in a 100-pixel source leave 10. An offset beyond the edge makes the size zero or
    // negative and fails in the final test.
    if (c->lSrcX < 0 || c->lSrcY < 0) {
        return false;
    }
    if (c.SrcRight() > s.lWidth) {
        c->lWidth = s.lWidth - c->lSrcX;
    }
    if (c.SrcBottom() > s.lHeight) {
        c->lHeight = s.lHeight - c->lSrcY;
    }
    return c->lWidth > 0 && c->lHeight > 0;
}

}  // namespace

int ClipView(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagCLIPVIEWINFO* clip) {
    IpSetLastError(0);
    if (dst == nullptr || src == nullptr || clip == nullptr) {
        return 0;
    }
    CImageInfo d(dst);
    CImageInfo s(src);
    CClipInfo c(clip);
    if (dst->lBps != src->lBps || dst->lSpp != src->lSpp || dst->lpImage == nullptr ||
        src->lpImage == nullptr) {
        return 0;
    }
    if (dst->lSpp == 3 && dst->dwRGBOrder != src->dwRGBOrder) {
        return 0;  // plane lines and pixel rows cannot be copied into each other
    }
    if (c->lDstX < 0) {
        return 0;
    }
    // The target cuts first and clipToSource then works on the reduced size, so the tighter image
    // decides. Offset 80 and width 50 in a 100-pixel target give 20, and 10 if the source has only
    // 10 left. The reduced values stay in the clip even if a later test returns 0.
    if (c.DstRight() > dst->lWidth) {
        c->lWidth = dst->lWidth - c->lDstX;
    }
    if (c->lDstY < 0) {
        return 0;
    }
    if (c.DstBottom() > dst->lHeight) {
        c->lHeight = dst->lHeight - c->lDstY;
    }
    if (!clipToSource(c, *src)) {
        return 0;
    }
    if (dst->lBps == 1) {
        BitStepCopy(dst->lpImage + int64_t{c->lDstY} * dst->lSync, c->lDstX,
                    src->lpImage + int64_t{c->lSrcY} * src->lSync, c->lSrcX, c->lWidth, c->lHeight,
                    dst->lSync, src->lSync);
        return 1;
    }
    if (dst->lBps == 8) {
        const bool three = dst->lSpp == 3;
        const bool pixelOrder = dst->dwRGBOrder == Vum::PIXEL_ORDER;
        // In pixel order a row is one line with three bytes per pixel. In line order the planes of
        // a row are consecutive lines, so three times as many lines of lWidth bytes are copied.
        MemStepCopy(d.GetPtr(c->lDstX, c->lDstY), s.GetPtr(c->lSrcX, c->lSrcY),
                    c->lWidth * (three && pixelOrder ? 3 : 1), c->lHeight * (three && !pixelOrder ? 3 : 1),
                    dst->lSync, src->lSync);
        return 1;
    }
    return 0;
}

int32_t ClipViewOwnBuffer(tagVUMIMAGEINFO* img, tagCLIPVIEWINFO* clip) {
    if (img == nullptr || clip == nullptr) {
        return -1;
    }
    CImageInfo im(img);
    CClipInfo c(clip);
    // clipToSource comes last because it changes the clip; a rejection by the earlier tests leaves
    // the caller's record as it was.
    if ((img->lSpp == 3 && img->dwRGBOrder != Vum::PIXEL_ORDER) || c->lDstX != 0 || c->lDstY != 0 ||
        img->lBps != 8 || img->lpImage == nullptr || !clipToSource(c, *img)) {
        return -1;
    }
    const int64_t pixelBytes = int64_t{img->lBps} * img->lSpp / 8;
    const int32_t line = alignedLine((int64_t{c->lDstX} + c->lWidth) * img->lBps * img->lSpp);
    // New lines must not be longer than the old ones. Row i is then written, padding included,
    // before the start of the unread row i + 1, which is what makes the top-down copy work in
    // place. Five 8-bit pixels need an 8-byte line, so an image with 5-byte lines is refused.
    if (line > im.RGBSync()) {
        return -1;
    }
    const int64_t used = c->lWidth * pixelBytes;
    for (int32_t i = 0; i < c->lHeight; ++i) {
        uint8_t* to = img->lpImage + int64_t{i} * line;
        // A row can overlap its own new position, so memmove is needed.
        std::memmove(to, im.GetPtr(c->lSrcX, c->lSrcY + i), static_cast<size_t>(used));
        std::memset(to + used, 0, static_cast<size_t>(line - used));
    }
    // The record changes only after the loop, since GetPtr has to locate the source rows with the
    // old line length.
    im.SetWidth(c->lDstX + c->lWidth);
    im.SetSync(line);
    im.SetHeight(c->lDstY + c->lHeight);
    return 0;
}
