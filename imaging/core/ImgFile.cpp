// CImgFile and save_bmp: raw dumps, header files, BMP files and PDF pages of images.
#include "core/ImgFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Qlmc.h"
#include "core/Alloc.h"

namespace Vum::Rastro {

namespace {

// Stores and reloads images as raw dumps, bare headers and BMP files, and passes them to a PDF
// library. loadVum and loadBmp empty the image first, check the file's header against its geometry
// and the bytes left in the file, and only then allocate and read. saveBmp and save_bmp each
// describe their rows in a BmpSource and meet in writeBmp, which writes them bottom-up. bgrRow
// serves both the BMP and the PDF path when colour must be reordered. The file writers here report
// success only after close has succeeded.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// The most pixel bytes a loaded file may claim.
constexpr int64_t kMaxImageBytes = kInt32Max;
// savePdf applies this to width and height separately; a side of exactly 10200 still passes.
constexpr int32_t kPdfMaxSide = 10200;

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// 14 + 40 = 54 bytes. writeBmp puts the palette right behind them, and loadBmp refuses pixel data
// that starts earlier.
constexpr size_t kBmpHeadersSize = kFileHeaderSize + kInfoHeaderSize;

// A stdio file closed on every path; close() reports whether buffered writes reached it.
class File {
public:
    // A null path counts as a file that did not open. The other members use m_fp unchecked, so
    // isOpen must be asked before any of them.
    File(const char* path, const char* mode) : m_fp(path == nullptr ? nullptr : std::fopen(path, mode)) {}
    ~File() {
        if (m_fp != nullptr) {
            std::fclose(m_fp);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return m_fp != nullptr; }
    bool write(const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, m_fp) == n; }
    bool read(void* data, size_t n) { return n == 0 || std::fread(data, 1, n, m_fp) == n; }
    bool seek(int64_t offset) { return std::fseek(m_fp, static_cast<long>(offset), SEEK_SET) == 0; }
    // Bytes from the current position to the end; -1 when unknown.
    int64_t remaining() {
        // The position is restored after the jump to the end, so the caller can go on reading
        // where it was. After loadVum's 52-byte header the answer is therefore the number of pixel
        // bytes present.
        const long here = std::ftell(m_fp);
        if (here < 0 || std::fseek(m_fp, 0, SEEK_END) != 0) {
            return -1;
        }
        const long end = std::ftell(m_fp);
        if (end < 0 || std::fseek(m_fp, here, SEEK_SET) != 0) {
            return -1;
        }
        return int64_t{end} - here;
    }
    bool close() {
        // fclose flushes what stdio still holds, so a full disk may show up only here. Clearing
        // m_fp afterwards keeps the destructor from closing the file a second time.
        const bool ok = std::fclose(m_fp) == 0;
        m_fp = nullptr;
        return ok;
    }

private:
    std::FILE* m_fp;
};

// Stores the low 16 bits, low byte first, whatever the machine's byte order; 0x4D42 becomes 42 4D,
// the letters BM. Higher bits are dropped, which put32 relies on for its lower half.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

uint32_t get16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

// Brings back negative fields: the bytes FF FF FF FF become -1, as in the height and stride of a
// stream.
int32_t getS32(const uint8_t* p) {
    return static_cast<int32_t>(get32(p));
}

// The record as thirteen little-endian words; the pixel pointer is written as 0.
void encodeHeader(const Vum::tagIMAGEINFO& info, uint8_t* out) {
    // Thirteen words of 4 bytes fill the 52 bytes that out must have room for. The struct in
    // memory cannot be written directly, as its 8-byte pointer shifts the later fields.
    // decodeHeader depends on this exact order.
    const uint32_t words[13] = {info.ulSize,
                                0,
                                static_cast<uint32_t>(info.lXpos),
                                static_cast<uint32_t>(info.lYpos),
                                static_cast<uint32_t>(info.lWidth),
                                static_cast<uint32_t>(info.lHeight),
                                static_cast<uint32_t>(info.lSync),
                                info.tImageSize,
                                static_cast<uint32_t>(info.lBps),
                                static_cast<uint32_t>(info.lSpp),
                                info.ulRGBOrder,
                                static_cast<uint32_t>(info.lXResolution),
                                static_cast<uint32_t>(info.lYResolution)};
    for (size_t i = 0; i < 13; ++i) {
        put32(out + 4 * i, words[i]);
    }
}

Vum::tagIMAGEINFO decodeHeader(const uint8_t* in) {
    Vum::tagIMAGEINFO info{};
    // Word i sits at byte 4 * i, so lWidth, word 4, is read at 16. Bytes 4 to 7 are the pointer's
    // place and are skipped.
    info.ulSize = get32(in);
    info.lpImage = nullptr;
    info.lXpos = getS32(in + 8);
    info.lYpos = getS32(in + 12);
    info.lWidth = getS32(in + 16);
    info.lHeight = getS32(in + 20);
    info.lSync = getS32(in + 24);
    info.tImageSize = get32(in + 28);
    info.lBps = getS32(in + 32);
    info.lSpp = getS32(in + 36);
    info.ulRGBOrder = get32(in + 40);
    info.lXResolution = getS32(in + 44);
    info.lYResolution = getS32(in + 48);
    return info;
}

// A compressed stream header as createJpg makes it: no rows to check.
bool isStreamHeader(const Vum::tagIMAGEINFO& info) {
    // loadVum needs this second test because checkInfo refuses the height of -1 that such a header
    // carries.
    return info.ulRGBOrder == STREAM_ORDER && info.lHeight == -1 && info.lSync == -1 && info.lWidth >= 1 &&
           info.tImageSize >= 1;
}

int64_t bmpRowBytes(int64_t width, int64_t bitCount) {
    // Rounds up to whole bytes, then to a multiple of 4 as BMP rows require: 10 pixels of 1 bit
    // take 2 bytes and become 4, while 10 pixels of 24 bits take 30 and become 32.
    return ((width * bitCount + 7) / 8 + 3) & ~int64_t{3};
}

// Row `y` of a colour image as B, G, R triples, from pixel or line order.
void bgrRow(const Vum::tagIMAGEINFO& info, int32_t y, uint8_t* out) {
    const size_t sync = static_cast<size_t>(info.lSync);
    if (info.ulRGBOrder == LINE_ORDER) {
        // Each image row occupies three lines, red, green and blue. With a stride of 100, row 2
        // has them at 600, 700 and 800. The samples must be 8 bits wide, which the callers check,
        // and out receives exactly 3 * lWidth bytes.
        const uint8_t* r = info.lpImage + size_t(y) * 3 * sync;
        const uint8_t* g = r + sync;
        const uint8_t* b = g + sync;
        for (int32_t x = 0; x < info.lWidth; ++x) {
            out[3 * x] = b[x];
            out[3 * x + 1] = g[x];
            out[3 * x + 2] = r[x];
        }
        return;
    }
    const uint8_t* rgb = info.lpImage + size_t(y) * sync;
    for (int32_t x = 0; x < info.lWidth; ++x) {
        out[3 * x] = rgb[3 * x + 2];
        out[3 * x + 1] = rgb[3 * x + 1];
        out[3 * x + 2] = rgb[3 * x];
    }
}

// Where the BMP writers take their rows from.
struct BmpSource {
    int32_t width = 0;
    int32_t height = 0;
    int32_t xres = 0;
    int32_t yres = 0;
    uint16_t bitCount = 0;
    // Borrowed, like lineOrder: both must stay valid until writeBmp returns. Row 0 is the top of
    // the image, and 24-bit pixels are expected as R, G, B.
    const uint8_t* data = nullptr;
    size_t stride = 0;                             // bytes from one source row to the next
    // When set, writeBmp takes its rows through bgrRow and leaves data and stride unused.
    const Vum::tagIMAGEINFO* lineOrder = nullptr;  // a 24-bit image in line order instead
};

// Writes the headers, the palette and the rows bottom-up; false on any failure.
bool writeBmp(const char* path, const BmpSource& src) {
    if ((src.bitCount != 1 && src.bitCount != 8 && src.bitCount != 24) || src.width < 1 || src.height < 1) {
        return false;
    }
    const int64_t rowBytes = bmpRowBytes(src.width, src.bitCount);
    const int64_t imageBytes = rowBytes * src.height;
    // Pixels start after 4 bytes per palette entry: at 54 + 1024 = 1078 for 8 bits, 54 + 8 = 62
    // for 1 bit, and 54 for 24 bits.
    const uint32_t entries = src.bitCount == 8 ? 256 : src.bitCount == 1 ? 2 : 0;
    const int64_t offset = int64_t{kBmpHeadersSize} + 4 * entries;
    if (offset + imageBytes > std::numeric_limits<uint32_t>::max()) {
        return false;  // past the format's 32-bit size fields
    }
    std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
    uint8_t* h = head.data();
    put16(h, 0x4D42);
    put32(h + 2, static_cast<uint32_t>(offset + imageBytes));
    put32(h + 10, static_cast<uint32_t>(offset));
    put32(h + 14, kInfoHeaderSize);
    put32(h + 18, static_cast<uint32_t>(src.width));
    put32(h + 22, static_cast<uint32_t>(src.height));
    put16(h + 26, 1);
    put16(h + 28, src.bitCount);
    put32(h + 34, static_cast<uint32_t>(imageBytes));
    // Converts dots per inch to the pixels per metre that BMP stores: 300 * 10000 / 254 gives
    // 11811. loadBmp reverses this.
    put32(h + 38, static_cast<uint32_t>(int64_t{src.xres} * 10000 / 254));
    put32(h + 42, static_cast<uint32_t>(int64_t{src.yres} * 10000 / 254));
    put32(h + 46, entries);
    put32(h + 50, entries);
    uint8_t* palette = h + kBmpHeadersSize;
    if (src.bitCount == 8) {
        for (uint32_t i = 0; i < 256; ++i) {
            // A grey ramp, so that each 8-bit value shows as its own brightness. The fourth byte
            // of an entry stays 0 from the vector's initial fill.
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
        }
    } else if (src.bitCount == 1) {
        palette[0] = palette[1] = palette[2] = 255;  // entry 0 white, entry 1 black
    }

    File file(path, "wb");
    if (!file.isOpen() || !file.write(head.data(), head.size())) {
        return false;
    }
    // One buffer serves all rows. Its zero fill supplies the padding for 24-bit rows, whose loops
    // write only 3 * width bytes.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t y = src.height - 1; y >= 0; --y) {
        if (src.lineOrder != nullptr) {
            bgrRow(*src.lineOrder, y, row.data());
        } else {
            const uint8_t* in = src.data + size_t(y) * src.stride;
            if (src.bitCount == 24) {
                for (int32_t x = 0; x < src.width; ++x) {
                    row[3 * x] = in[3 * x + 2];
                    row[3 * x + 1] = in[3 * x + 1];
                    row[3 * x + 2] = in[3 * x];
                }
            } else {
                // Limited on both sides: a longer source stride is cut to the BMP row, and a
                // shorter one leaves the rest of the row zero.
                std::memcpy(row.data(), in, std::min(row.size(), src.stride));
            }
        }
        if (!file.write(row.data(), row.size())) {
            return false;
        }
    }
    return file.close();
}

}  // namespace

CImgFile::CImgFile() = default;

CImgFile::~CImgFile() = default;

bool CImgFile::saveVum(const char* path) {
    const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(*this);
    if (info.ulSize == 0 || info.lpImage == nullptr) {
        return false;
    }
    uint8_t head[kImageInfoSize];
    encodeHeader(info, head);
    File file(path, "wb");
    // The chain stops at the first failure and the destructor then closes the file. A complete
    // dump is 52 bytes plus tImageSize.
    return file.isOpen() && file.write(head, sizeof head) && file.write(info.lpImage, info.tImageSize) &&
           file.close();
}

bool CImgFile::loadVum(const char* path) {
    // Done before anything can fail, so a false answer always leaves the image empty, not holding
    // its earlier pixels.
    deleteImg();
    File file(path, "rb");
    uint8_t head[kImageInfoSize];
    if (!file.isOpen() || !file.read(head, sizeof head)) {
        return false;
    }
    const Vum::tagIMAGEINFO header = decodeHeader(head);
    // A lying header must neither pass on to the algorithms nor make us allocate
    // more than the file holds.
    if (!checkInfo(header) && !isStreamHeader(header)) {
        return false;
    }
    // The file position is just behind the header here, so remaining counts pixel bytes only.
    // Extra bytes at the end are accepted and ignored.
    if (int64_t{header.tImageSize} > kMaxImageBytes || int64_t{header.tImageSize} > file.remaining()) {
        return false;
    }
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(*this);
    info = header;
    // allocImgData takes its size from the header assigned just above, so the two steps cannot be
    // swapped. A short read discards the partly filled buffer.
    if (!allocImgData() || !file.read(info.lpImage, info.tImageSize)) {
        deleteImg();
        return false;
    }
    return true;
}

bool CImgFile::compVum(const char* path) {
    CImgFile other;
    if (!other.loadVum(path)) {
        return false;
    }
    const Vum::tagIMAGEINFO& a = *static_cast<Vum::tagIMAGEINFO*>(*this);
    const Vum::tagIMAGEINFO& b = *static_cast<Vum::tagIMAGEINFO*>(other);
    if (a.lXpos != b.lXpos || a.lYpos != b.lYpos || a.lWidth != b.lWidth || a.lSync != b.lSync ||
        a.lBps != b.lBps || a.lSpp != b.lSpp || a.ulRGBOrder != b.ulRGBOrder ||
        a.lXResolution != b.lXResolution || a.lYResolution != b.lYResolution) {
        return false;
    }
    // Height and byte size are not part of the comparison above; only the common leading bytes are
    // compared. Dumps of 3000 and 2500 bytes match if their first 2500 bytes do. With no bytes in
    // this image, matching geometry is enough.
    const size_t n = std::min(a.tImageSize, b.tImageSize);
    if (n == 0) {
        return true;
    }
    return a.lpImage != nullptr && std::memcmp(a.lpImage, b.lpImage, n) == 0;
}

bool CImgFile::saveImgInf(const char* path, Vum::tagIMAGEINFO* info) {
    if (info == nullptr || info->ulSize == 0) {
        return false;
    }
    // Writes the same 52 bytes that begin a saveVum file, without pixels, so loadImgInf can read
    // the header from either kind of file.
    uint8_t head[kImageInfoSize];
    encodeHeader(*info, head);
    File file(path, "wb");
    return file.isOpen() && file.write(head, sizeof head) && file.close();
}

bool CImgFile::loadImgInf(const char* path, Vum::tagIMAGEINFO* info) {
    if (info == nullptr) {
        return false;
    }
    // info is assigned only after a full header has been read, so a failure leaves it alone. On
    // success its lpImage becomes null without being freed: pass a record that owns no buffer. The
    // values are returned as read, with no geometry check.
    File file(path, "rb");
    uint8_t head[kImageInfoSize];
    if (!file.isOpen() || !file.read(head, sizeof head)) {
        return false;
    }
    *info = decodeHeader(head);
    return true;
}

int32_t CImgFile::calcSync(int32_t width, uint16_t bitCount) {
    if (width < 0) {
        return -1;
    }
    // Includes BMP's padding, unlike calcMinSync: 10 pixels of 24 bits give 32 here, not 30. A
    // result beyond 32 bits is answered with -1, like a negative width.
    const int64_t sync = bmpRowBytes(width, bitCount);
    return sync > kInt32Max ? -1 : static_cast<int32_t>(sync);
}

bool CImgFile::saveBmp(const char* path) {
    const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(*this);
    // The rows are read by the header's geometry, which must match the buffer.
    if (info.ulSize == 0 || info.lpImage == nullptr || !checkInfo(info)) {
        return false;
    }
    BmpSource src;
    src.width = info.lWidth;
    src.height = info.lHeight;
    src.xres = info.lXResolution;
    src.yres = info.lYResolution;
    const int64_t bitCount = int64_t{info.lBps} * info.lSpp;
    // The product is tested before it is narrowed, because 65544 cut to 16 bits would pass as 8.
    // Other depths become 0, which writeBmp refuses.
    src.bitCount = bitCount == 1 || bitCount == 8 || bitCount == 24 ? static_cast<uint16_t>(bitCount) : 0;
    src.data = info.lpImage;
    src.stride = static_cast<size_t>(info.lSync);
    if (src.bitCount == 24 && info.ulRGBOrder == LINE_ORDER) {
        // bgrRow reads one byte per sample, so a depth of 24 made up in another way cannot take
        // this route.
        if (info.lBps != 8) {
            return false;
        }
        src.lineOrder = &info;
    } else if (info.ulRGBOrder != PIXEL_ORDER && info.lSpp != 1) {
        // With one sample per pixel, line order and pixel order lay out the bytes alike, so only
        // images with more samples are refused here.
        return false;
    }
    return writeBmp(path, src);
}

bool CImgFile::loadBmp(const char* path) {
    deleteImg();
    File file(path, "rb");
    uint8_t head[kBmpHeadersSize];
    if (!file.isOpen() || !file.read(head, sizeof head) || get16(head) != 0x4D42) {
        return false;
    }
    const uint8_t* bi = head + kFileHeaderSize;
    const int64_t offset = get32(head + 10);
    const int32_t width = getS32(bi + 4);
    const int32_t height = getS32(bi + 8);
    const uint32_t bitCount = get16(bi + 14);
    // Accepts only the 40-byte info header, uncompressed data and a positive height, which in BMP
    // means that the bottom row comes first. Files stored top-down have a negative height and are
    // refused.
    if (get32(bi) != kInfoHeaderSize || width <= 0 || height <= 0 || get32(bi + 16) != 0 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)) {
        return false;
    }
    // 64-bit sizes: a wide or tall file must not wrap into a small buffer.
    const int64_t rowBytes = bmpRowBytes(width, bitCount);
    const int64_t imageBytes = rowBytes * height;
    if (rowBytes > kInt32Max || imageBytes > kMaxImageBytes || offset < int64_t{kBmpHeadersSize}) {
        return false;
    }
    const auto resolution = [](int32_t ppm) {
        // Rounding matters: 11811 pixels per metre give 299.9994, which truncation would turn into
        // 299 instead of the 300 that was saved.
        return static_cast<int32_t>(std::lround(static_cast<double>(ppm) * 254.0 / 10000.0));
    };
    Vum::tagIMAGEINFO header{};
    header.ulSize = kImageInfoSize;
    header.lWidth = width;
    header.lHeight = height;
    // The file's padded row length becomes the stride, so rows can be read straight into the
    // buffer. A width of 10 at 24 bits keeps 32 bytes a row.
    header.lSync = static_cast<int32_t>(rowBytes);
    header.tImageSize = static_cast<uint32_t>(imageBytes);
    header.lBps = bitCount == 24 ? 8 : static_cast<int32_t>(bitCount);
    header.lSpp = bitCount == 24 ? 3 : 1;
    header.ulRGBOrder = PIXEL_ORDER;
    header.lXResolution = resolution(getS32(bi + 24));
    header.lYResolution = resolution(getS32(bi + 28));
    // The seek must come before remaining, which counts from the current position. The palette is
    // skipped by it, so pixels below 24 bits keep their stored index values.
    if (!checkInfo(header) || !file.seek(offset) || file.remaining() < imageBytes) {
        return false;
    }
    Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(*this);
    info = header;
    if (!allocImgData()) {
        deleteImg();
        return false;
    }
    const size_t sync = static_cast<size_t>(rowBytes);
    for (int32_t i = 0; i < height; ++i) {
        // For a height of 3 the file's rows 0, 1 and 2 go to buffer rows 2, 1 and 0.
        uint8_t* row =
            info.lpImage + size_t(height - 1 - i) * sync;  // the file's first row is the bottom one
        if (!file.read(row, sync)) {
            deleteImg();
            return false;
        }
        if (bitCount == 24) {
            for (int32_t x = 0; x < width; ++x) {
                // BMP stores B, G, R and the image holds R, G, B, so the outer bytes change places
                // and green stays.
                std::swap(row[3 * x], row[3 * x + 2]);
            }
        }
    }
    return true;
}

bool CImgFile::saveJpg(const char* path, int quality) {
    // The conversion works on a deep copy, so this image keeps its pixels. The file is opened only
    // after it succeeds, and a failed conversion leaves whatever is at path untouched.
    CImg stream(*this);
    if (stream.isNull() || !stream.convertToJpg(quality)) {
        return false;
    }
    const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(stream);
    File file(path, "wb");
    return file.isOpen() && file.write(info.lpImage, info.tImageSize) && file.close();
}

bool CImgFile::savePdf(const char* path, bool flagA, int level, bool flagB, unsigned int valueA,
                       unsigned int valueB) {
    const Vum::tagIMAGEINFO& info = *static_cast<Vum::tagIMAGEINFO*>(*this);
    // The name test is case-sensitive and finds .pdf anywhere in the path, so a.pdf.tmp passes and
    // a.PDF does not.
    if (info.ulSize == 0 || info.lpImage == nullptr || path == nullptr ||
        std::strstr(path, ".pdf") == nullptr || info.lWidth > kPdfMaxSide || info.lHeight > kPdfMaxSide ||
        !checkInfo(info)) {
        return false;
    }
    int32_t kind = 0;
    if (info.lSpp == 3 && info.lBps == 8) {
        kind = QLMC_KIND_COLOR24;
    } else if (info.lSpp == 1 && info.lBps == 8) {
        kind = QLMC_KIND_GRAY8;
    } else if (info.lSpp == 1 && info.lBps == 1) {
        kind = QLMC_KIND_BINARY1;
    } else {
        return false;
    }
    QLMCPAGE page{info.lpImage,
                  info.lSync,
                  info.lWidth,
                  info.lHeight,
                  info.lXResolution,
                  info.lYResolution,
                  kind,
                  0,
                  0};
    // The framework takes colour as B, G, R in pixel order.
    std::unique_ptr<uint8_t[]> bgr;
    // Declared outside this block because the page only borrows the pointer, and the rows must
    // live until QLMC_spmake has run. Grey and binary pages point straight at this image's buffer.
    if (kind == QLMC_KIND_COLOR24) {
        const size_t rowBytes = size_t(info.lWidth) * 3;
        bgr.reset(detail::allocZeroed(rowBytes * size_t(info.lHeight)));
        if (bgr == nullptr) {
            return false;
        }
        for (int32_t y = 0; y < info.lHeight; ++y) {
            bgrRow(info, y, bgr.get() + size_t(y) * rowBytes);
        }
        page.lpImage = bgr.get();
        // The reordered rows are packed without padding, so the stride changes together with the
        // pointer. The side limit keeps it at 30600 or less.
        page.lSync = static_cast<int32_t>(rowBytes);
    }

    // The mode is set before the document is opened, so a failure here leaves nothing to close.
    // With flagB off, both values are passed as 0.
    if (QLMC_exmodeset(flagA ? QLMC_MODE_HIGH : QLMC_MODE_NORMAL, flagB ? valueA : 0, flagB ? valueB : 0) !=
        0) {
        return false;
    }
    if (QLMC_exopen(path, flagB ? QLMC_OPEN_DOCUMENT_OCR5 : QLMC_OPEN_DOCUMENT, 0) != 0) {
        return false;
    }
    const QLMCPDFAMODE pdfa{QLMC_SUBMODE_VERSION, sizeof(QLMCPDFAMODE), QLMC_PDFA_OFF, 0, 0};
    const QLMCQUALITY quality{QLMC_SUBMODE_VERSION, sizeof(QLMCQUALITY), level};
    // The submodes are set between opening and adding the page, and the first failure skips the
    // remaining calls.
    const bool written = QLMC_submodeset(QLMC_SUBMODE_PDFA, &pdfa) == 0 &&
                         QLMC_submodeset(QLMC_SUBMODE_QUALITY, &quality) == 0 &&
                         QLMC_spmake(&page, nullptr) == 0;
    // Kept out of the chain above so that an opened document is closed even when a step failed;
    // success needs both results.
    const bool closed = QLMC_exclose(0) == 0;
    return written && closed;
}

// Writes caller-owned rows, top row first, and answers 0 or -1. Width, height and bit depth are
// checked in writeBmp. A 24-bit row of 10 pixels needs a stride of at least 30, compared in 64
// bits so that width * 3 cannot wrap.
int save_bmp(const char* path, const unsigned char* data, int32_t width, int32_t height, int32_t xres,
             int32_t yres, uint16_t bitCount, int32_t stride) {
    // 24-bit rows read three bytes a pixel: a shorter stride would run past the rows.
    if (data == nullptr || stride < 0 || (bitCount == 24 && int64_t{stride} < int64_t{width} * 3)) {
        return -1;
    }
    BmpSource src;
    src.width = width;
    src.height = height;
    src.xres = xres;
    src.yres = yres;
    src.bitCount = bitCount;
    src.data = data;
    src.stride = static_cast<size_t>(stride);
    return writeBmp(path, src) ? 0 : -1;
}

}  // namespace Vum::Rastro
