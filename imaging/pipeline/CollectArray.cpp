// Raw band collection (see CollectArray.h).
#include "pipeline/CollectArray.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jpeglib.h>

#include "core/ImageInfo.h"
#include "core/JpegCodec.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

using Vum::tagIMAGEINFO;

tagIMAGEINFO& infoOf(CImg& img) {
    return *static_cast<tagIMAGEINFO*>(img);
}

bool isRawOrder(uint32_t order) {
    return order == PIXEL_ORDER || order == LINE_ORDER || order == 2;
}

// Rows of packed samples a raw band holds, and the samples of each row: plane lines
// of lWidth samples in line order, lines of lWidth x lSpp samples in pixel order.
struct RawRows {
    int64_t rows;
    int64_t samples;
};

RawRows rawRows(const tagIMAGEINFO& info) {
    if (info.ulRGBOrder == LINE_ORDER) {
        return {int64_t{info.lHeight} * info.lSpp, info.lWidth};
    }
    return {info.lHeight, int64_t{info.lWidth} * info.lSpp};
}

// The band's buffer really holds the rows its header describes.
bool holdsItsRows(const tagIMAGEINFO& info) {
    return info.lpImage != nullptr && (info.ulRGBOrder == PIXEL_ORDER || info.ulRGBOrder == LINE_ORDER) &&
           CImg::checkInfo(info);
}

// src's header, without pixels, with width, bits per sample and line length replaced.
tagIMAGEINFO headerLike(const tagIMAGEINFO& src, int32_t width, int32_t bps, int32_t sync) {
    tagIMAGEINFO header = src;
    header.ulSize = kImageInfoSize;
    header.lpImage = nullptr;
    header.lWidth = width;
    header.lBps = bps;
    header.lSync = sync;
    header.tImageSize = CImg::calcSize(sync, src.lHeight, src.lSpp, src.ulRGBOrder);
    return header;
}

// A zero-filled image shaped like src with width, bits per sample and line length
// replaced: 2 when it cannot be described, 3 when it gets no buffer.
int32_t makeLike(CImg& dst, const tagIMAGEINFO& src, int32_t width, int32_t bps, int32_t sync) {
    tagIMAGEINFO header = headerLike(src, width, bps, sync);
    if (!CImg::checkInfo(header)) {
        return RTN_PAR;
    }
    return dst.createImg(header) && !dst.isNull() ? RTN_OK : RTN_RES;
}

// The 16-bit line length of a row of `width` pixels: per plane in line order.
int32_t sync16(int32_t width, const tagIMAGEINFO& src) {
    return src.ulRGBOrder == LINE_ORDER ? 2 * width : 2 * width * src.lSpp;
}

// The width the page keeps: the settings' side width, never more than the image
// holds (a wider one would describe pixels past the line).
int32_t keptWidth(int32_t sideWidth, int32_t width) {
    return std::min(sideWidth, width);
}

// Every row of a 12-bit band unpacked into a new 16-bit image of the same geometry.
int32_t unpackBand(CImg& dst, const tagIMAGEINFO& src) {
    if (const int32_t r = makeLike(dst, src, src.lWidth, 16, sync16(src.lWidth, src)); r != RTN_OK) {
        return r;
    }
    tagIMAGEINFO& out = infoOf(dst);
    const RawRows rows = rawRows(src);
    for (int64_t y = 0; y < rows.rows; ++y) {
        CCollectArray::unpack12(reinterpret_cast<uint16_t*>(out.lpImage + y * out.lSync),
                                src.lpImage + y * src.lSync, 0, rows.samples);
    }
    return RTN_OK;
}

int32_t checkRecord(const void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    return static_cast<const tagCOLLECTARRAYINFO*>(info)->ulSize == kCollectArrayInfoSize ? RTN_OK : RTN_PAR;
}

// setInfo of the simplex and duplex collections: the record, and a band that is not
// in pixel order (raw sensor bands are line-ordered, or JPEG streams).
int32_t takeCollectRecord(tagCOLLECTARRAYINFO& dst, CImg& img, void* info) {
    if (checkRecord(info) != RTN_OK || infoOf(img).ulRGBOrder == PIXEL_ORDER) {
        return RTN_PAR;
    }
    dst = *static_cast<const tagCOLLECTARRAYINFO*>(info);
    return RTN_OK;
}

static_assert(std::endian::native == std::endian::little,
              "the unpacker reads and writes little-endian words");

// Four samples from six bytes of the bit stream.
inline uint64_t fourSamples(uint64_t v) {
    return (v & 0xFFF) | ((v & 0xFFF000) << 4) | ((v & 0xFFF000000) << 8) | ((v & 0xFFF000000000) << 12);
}

}  // namespace

// --- CCollectArray ----------------------------------------------------------------

void CCollectArray::getBackImage(CImg&) {}

void CCollectArray::setBackImage(CImg&) {}

void CCollectArray::unpack12(uint16_t* out, const uint8_t* line, int64_t first, int64_t count) {
    if (out == nullptr || line == nullptr || count <= 0) {
        return;
    }
    // An odd first sample is the high half of its group: bring the rest in step.
    if ((first & 1) != 0) {
        const uint8_t* p = line + 3 * (first / 2);
        *out++ = static_cast<uint16_t>((p[1] | (p[2] << 8)) >> 4);
        ++first;
        --count;
    }
    const uint8_t* in = line + 3 * (first / 2);
    // Groups of four samples (six bytes), read eight bytes at a time while the two
    // extra bytes still lie inside the line's packed bytes.
    const int64_t lineBytes = (12 * count + 7) / 8;
    int64_t done = 0;
    for (; done + 4 <= count && 6 * (done / 4) + 8 <= lineBytes; done += 4, in += 6, out += 4) {
        uint64_t v;
        std::memcpy(&v, in, sizeof v);
        const uint64_t four = fourSamples(v);
        std::memcpy(out, &four, sizeof four);
    }
    for (; done + 2 <= count; done += 2, in += 3) {
        *out++ = static_cast<uint16_t>((in[0] | (in[1] << 8)) & 0xFFF);
        *out++ = static_cast<uint16_t>((in[1] | (in[2] << 8)) >> 4);
    }
    if (done < count) {  // an odd last sample: the low 12 bits of its two bytes
        *out = static_cast<uint16_t>((in[0] | (in[1] << 8)) & 0xFFF);
    }
}

void CCollectArray::Extend12To16BitCore(uint16_t* out, const uint8_t* in, int32_t count) {
    unpack12(out, in, 0, count);
}

void CCollectArray::Extend12To16BitAndArrayCollect(uint16_t* out, const uint8_t* in, int32_t count,
                                                   const tagDUMMYPIXELS&) {
    unpack12(out, in, 0, count);
}

void CCollectArray::Extend12To16BitAndSeparate(uint16_t* front, uint16_t* back, const uint8_t* in,
                                               int32_t count, const tagDUMMYPIXELS&) {
    if (front == nullptr || back == nullptr || in == nullptr || count < 2) {
        return;
    }
    const int64_t half = count / 2;
    unpack12(front, in, 0, half);
    unpack12(back, in, half, half);
}

void CCollectArray::Separate(uint8_t* front, uint8_t* back, const uint8_t* in, int32_t count, int32_t) {
    if (front == nullptr || back == nullptr || in == nullptr || count < 2) {
        return;
    }
    const size_t half = static_cast<size_t>(count / 2);
    std::memcpy(front, in, half);
    std::memcpy(back, in + half, half);
}

// --- CCollectArrayForSimplex ------------------------------------------------------

int32_t CCollectArrayForSimplex::setInfo(CImg& img, void* info) {
    return takeCollectRecord(m_info, img, info);
}

int32_t CCollectArrayForSimplex::CollectArray(CImg& band, const tagCOLLECTARRAYINFO& info) {
    tagIMAGEINFO& b = infoOf(band);
    if (band.isNull()) {
        return RTN_OK;
    }
    if ((b.lBps != 8 && b.lBps != 12) || !holdsItsRows(b) || info.lWidth < 1) {
        return RTN_PAR;
    }
    // 8-bit rows are already what the page needs: the buffer stays (any line length).
    if (b.lBps == 12) {
        CImg wide;
        if (const int32_t r = unpackBand(wide, b); r != RTN_OK) {
            return r;
        }
        band.attachImg(wide);
    }
    b.lWidth = keptWidth(info.lWidth, b.lWidth);
    return RTN_OK;
}

// --- CCollectArrayForDuplex -------------------------------------------------------

int32_t CCollectArrayForDuplex::setInfo(CImg& img, void* info) {
    return takeCollectRecord(m_info, img, info);
}

void CCollectArrayForDuplex::getBackImage(CImg& img) {
    img.attachImg(m_back);
}

int32_t CCollectArrayForDuplex::CollectArray(CImg& band, CImg& back, const tagCOLLECTARRAYINFO& info) {
    tagIMAGEINFO& b = infoOf(band);
    if (band.isNull()) {
        return RTN_OK;
    }
    if ((b.lBps != 8 && b.lBps != 12) || !holdsItsRows(b) || info.lWidth < 1 || b.lSync % 2 != 0) {
        return RTN_PAR;
    }
    const int32_t half = b.lWidth / 2;
    const bool wide = b.lBps == 12;
    const int32_t sync = wide ? sync16(half, b) : b.lSync / 2;
    // Each side takes the samples of `half` pixels: the front from the start of the
    // row, the back from its middle.
    const RawRows rows = rawRows(b);
    const int64_t perSide = b.ulRGBOrder == LINE_ORDER ? half : int64_t{half} * b.lSpp;
    const int64_t split = rows.samples / 2;
    if (!wide && perSide == sync) {
        return splitEightBit(band, back, info, half, sync, rows.rows, split);
    }
    CImg front;
    CImg rear;
    if (const int32_t r = makeLike(front, b, half, wide ? 16 : 8, sync); r != RTN_OK) {
        return r;
    }
    if (const int32_t r = makeLike(rear, b, half, wide ? 16 : 8, sync); r != RTN_OK) {
        return r;
    }
    uint8_t* f = infoOf(front).lpImage;
    uint8_t* k = infoOf(rear).lpImage;
    for (int64_t y = 0; y < rows.rows; ++y, f += sync, k += sync) {
        const uint8_t* in = b.lpImage + y * b.lSync;
        if (wide) {
            unpack12(reinterpret_cast<uint16_t*>(f), in, 0, perSide);
            unpack12(reinterpret_cast<uint16_t*>(k), in, split, perSide);
        } else {
            std::memcpy(f, in, static_cast<size_t>(perSide));
            std::memcpy(k, in + split, static_cast<size_t>(perSide));
        }
    }
    band.attachImg(front);
    back.attachImg(rear);
    infoOf(band).lWidth = keptWidth(info.lWidth, half);
    infoOf(back).lWidth = keptWidth(info.lWidth, half);
    return RTN_OK;
}

// 8-bit rows whose halves fill the side lines exactly: the back is copied into a new
// image, the front moves to the start of the band's own buffer, row by row (each row
// lands at or before where it was read).
int32_t CCollectArrayForDuplex::splitEightBit(CImg& band, CImg& back, const tagCOLLECTARRAYINFO& info,
                                              int32_t half, int32_t sync, int64_t rows, int64_t split) {
    tagIMAGEINFO& b = infoOf(band);
    tagIMAGEINFO header = headerLike(b, half, b.lBps, sync);
    if (!CImg::checkInfo(header)) {
        return RTN_PAR;
    }
    CImg rear;
    if (!detail::createToFill(rear, header)) {
        return RTN_RES;
    }
    uint8_t* k = infoOf(rear).lpImage;
    for (int64_t y = 0; y < rows; ++y, k += sync) {
        std::memcpy(k, b.lpImage + y * b.lSync + split, static_cast<size_t>(sync));
    }
    for (int64_t y = 1; y < rows; ++y) {
        std::memmove(b.lpImage + y * sync, b.lpImage + y * b.lSync, static_cast<size_t>(sync));
    }
    header.lpImage = b.lpImage;
    b = header;
    back.attachImg(rear);
    b.lWidth = keptWidth(info.lWidth, half);
    infoOf(back).lWidth = keptWidth(info.lWidth, half);
    return RTN_OK;
}

// --- CCollectArrayForJpeg ---------------------------------------------------------

int32_t CCollectArrayForJpeg::setInfo(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    m_info = *static_cast<const tagCOLLECTARRAYINFO*>(info);
    return RTN_OK;
}

void CCollectArrayForJpeg::getBackImage(CImg& img) {
    img.attachImg(m_back);
}

void CCollectArrayForJpeg::setBackImage(CImg& img) {
    m_back.attachImg(img);
}

int32_t CCollectArrayForJpeg::IP(CImg& img) {
    if (isRawOrder(infoOf(img).ulRGBOrder)) {
        return m_bDuplex ? CCollectArrayForDuplex::CollectArray(img, m_back, m_info)
                         : CCollectArrayForSimplex::CollectArray(img, m_info);
    }
    return m_bDuplex ? Separated(img) : DecompressJpeg(img);
}

int32_t CCollectArrayForJpeg::Separated(CImg& band) {
    // Without a back stream there is nothing to pair the front with: refused before
    // the front is decoded.
    int32_t r = m_back.isNull() ? RTN_PAR : DecompressJpeg(band);
    if (r == RTN_OK) {
        r = DecompressJpeg(m_back);
    }
    if (r != RTN_OK) {
        VumLogger::writeLog("%s DecompressJpeg() return %d", "Separated", r);
    }
    return r;
}

int32_t CCollectArrayForJpeg::DecompressJpeg(CImg& band) const {
    static const char* const kName = "DecompressJpeg";
    tagIMAGEINFO& b = infoOf(band);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jmp_buf jump;
    createDecompErrorMgr(&cinfo, &err, &jump);
    // A band without a stream is refused before the decoder sees it.
    if (b.lpImage == nullptr || b.tImageSize == 0 ||
        initJpegDecompress(&cinfo, b.lpImage, b.tImageSize,
                           static_cast<uint32_t>(std::max(m_info.lHeight, 0))) != 0) {
        VumLogger::writeLog("%s initJpegDecompress() '%s'", kName,
                            b.lpImage == nullptr ? "no stream" : getDcmpLastErrorMsg());
        return RTN_PAR;
    }
    // The decoder delivers no more lines than the stream holds.
    const int32_t height = std::min(m_info.lHeight, static_cast<int32_t>(cinfo.output_height));
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t spp = cinfo.output_components;
    CImg page;
    if (!page.createImg(width, height, 8, spp, PIXEL_ORDER, b.lXResolution, b.lYResolution)) {
        // Refused geometry and an allocation failure look alike here: ask the check.
        tagIMAGEINFO header{};
        header.lWidth = width;
        header.lHeight = height;
        header.lBps = 8;
        header.lSpp = spp;
        header.lSync = CImg::calcMinSync(width, 8, spp, PIXEL_ORDER);
        header.tImageSize = CImg::calcSize(header.lSync, height, spp, PIXEL_ORDER);
        const bool described = CImg::checkInfo(header);
        VumLogger::writeLog(described ? "%s nomemory" : "%s createImg() return false", kName);
        jpeg_destroy_decompress(&cinfo);
        return described ? RTN_RES : RTN_PAR;
    }
    tagIMAGEINFO& p = infoOf(page);
    if (decompressFromJpegFile(&cinfo, p.lSync, height, p.lpImage) != 0) {
        VumLogger::writeLog("%s decompressFromJpegFile() '%s'", kName, getDcmpLastErrorMsg());
        return RTN_PAR;  // the codec has destroyed the decoder
    }
    p.lHeight = static_cast<int32_t>(cinfo.output_scanline);
    p.tImageSize = static_cast<uint32_t>(p.lHeight) * static_cast<uint32_t>(p.lSync);
    if (termJpegDecompress(&cinfo) != 0) {
        VumLogger::writeLog("%s termJpegDecompress() '%s'", kName, getDcmpLastErrorMsg());
        return RTN_PAR;
    }
    band.attachImg(page);
    return RTN_OK;
}

// --- CExtendBitData12To16 ---------------------------------------------------------

int32_t CExtendBitData12To16::setInfo(CImg&, void* info) {
    if (checkRecord(info) != RTN_OK) {
        return RTN_PAR;
    }
    m_info = *static_cast<const tagCOLLECTARRAYINFO*>(info);
    return RTN_OK;
}

int32_t CExtendBitData12To16::Extend12To16(CImg& img) {
    const tagIMAGEINFO& b = infoOf(img);
    if (b.lBps != 12 || img.isNull()) {
        return RTN_OK;
    }
    if (!holdsItsRows(b)) {
        return RTN_PAR;
    }
    CImg wide;
    if (const int32_t r = unpackBand(wide, b); r != RTN_OK) {
        return r;
    }
    img.attachImg(wide);
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
