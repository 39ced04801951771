/*
 * Works out how large a scanned page is to be shown and builds a picture of that size without
 * holding the full page in memory. The area and the page size give a display size, which the zoom
 * factor turns into pixels. Raw rows then pass in blocks from a reader through FG_Zoom into a
 * QImage, the file version being only a reader over fread. A last step converts the result to a
 * format that is painted directly, with a fast path for the black-and-white pictures built here.
 */
#include "PreviewPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "FG_Zoom.h"
#include "QmkUtilsMethod.h"

namespace qmk::PreviewPicture {

namespace {

// Rows are read in blocks of about this many bytes (at least one row).
constexpr std::size_t kReadBlockBytes = std::size_t(1) << 20;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A black-and-white Format_Mono picture as Grayscale8, eight pixels a byte through a table
// (Qt's own conversion goes through 32 bits a pixel); nullopt for other colour tables.
std::optional<QImage> expandBlackWhite(const QImage& mono) {
    const QList<QRgb> colours = mono.colorTable();
    // The order matters as well: the table below turns a set bit into 255, so a picture with white
    // first must take Qt's conversion instead.
    if (colours.size() != 2 || colours[0] != qRgb(0, 0, 0) || colours[1] != qRgb(255, 255, 255)) {
        return std::nullopt;
    }
    // Built once, on the first call. Format_Mono keeps the leftmost pixel in the highest bit, so
    // byte 0xA0 becomes 255, 0, 255, then five zeros.
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 8>, 256> t{};
        for (int byte = 0; byte < 256; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                t[std::size_t(byte)][std::size_t(bit)] = (byte & (0x80 >> bit)) != 0 ? 255 : 0;
            }
        }
        return t;
    }();
    QImage gray(mono.size(), QImage::Format_Grayscale8);
    if (gray.isNull()) {
        return std::nullopt;
    }
    const int w = mono.width();
    for (int y = 0; y < mono.height(); ++y) {
        const std::uint8_t* src = mono.constScanLine(y);
        std::uint8_t* dst = gray.scanLine(y);
        int x = 0;
        // Copies whole bytes only while eight pixels still fit. At width 13 one copy covers pixels
        // 0 to 7 and the next loop takes 8 to 12, so the padding bits are never written as pixels.
        for (; x + 8 <= w; x += 8) {
            std::memcpy(dst + x, table[src[x / 8]].data(), 8);
        }
        for (; x < w; ++x) {
            dst[x] = table[src[x / 8]][std::size_t(x % 8)];
        }
    }
    return gray;
}

}  // namespace

ztq::SizeU availableArea(ztq::SizeU visibleFrame, double headerHeight, double infoHeight) {
    return {std::max(0.0, visibleFrame.width - kScreenWidthLess - 2 * kAreaInset),
            std::max(0.0, visibleFrame.height - headerHeight - infoHeight - 2 * kAreaInset)};
}

ztq::SizeU displaySize(ztq::SizeU source, ztq::SizeU area) {
    // Both sides must be strictly smaller; a page that equals the area on one side goes through
    // the fitting.
    if (source.width < area.width && source.height < area.height) {
        return source;
    }
    return QmkUtilsMethod::resizeKeepRatio(source, area);
}

int zoomFactor(int bitsPerPixel, bool isFitSize) {
    return bitsPerPixel == 1 || !isFitSize ? kZoomFactor : 1;
}

QSize pixelSize(ztq::SizeU display, int factor) {
    const auto side = [factor](double v) {
        // Fitting leaves sides like 1777.0000000002: those are not rounded up.
        const double n = std::ceil(v * factor - 1e-6);
        // Zero, negative, NaN and too large values all become 0, since converting a double outside
        // int's range is undefined. The size is then empty and fromRawRows refuses it.
        return n > 0 && n < double(std::numeric_limits<int>::max()) ? int(n) : 0;
    };
    return {side(display.width), side(display.height)};
}

std::size_t rawRowBytes(int width, int bitsPerPixel) {
    if (width < 1) {
        return 0;
    }
    switch (bitsPerPixel) {
        case 1:
            // 13 pixels take (13 + 7) / 8 = 2 bytes. Widening to size_t first keeps the sum and
            // the product by 3 from overflowing int.
            return (std::size_t(width) + 7) / 8;
        case 8:
            return std::size_t(width);
        case 24:
            return std::size_t(width) * 3;
        default:
            return 0;
    }
}

std::optional<QImage> fromRawFile(const RawPage& page, QSize size) {
    const std::size_t rowBytes = rawRowBytes(page.width, page.bitsPerPixel);
    if (rowBytes == 0) {
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(page.path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    return fromRawRows(page, size, [&](std::uint8_t* block, std::size_t rows) {
        // With the row as fread's element size the answer counts whole rows, so a row cut off at
        // the end of the file is left out.
        return std::fread(block, rowBytes, rows, file.get());
    });
}

std::optional<QImage> fromRawRows(const RawPage& page, QSize size, const RowReader& read) {
    const std::size_t rowBytes = rawRowBytes(page.width, page.bitsPerPixel);
    if (rowBytes == 0 || page.height < 1 || size.isEmpty()) {
        return std::nullopt;
    }
    const QImage::Format format = page.bitsPerPixel == 1   ? QImage::Format_Mono
                                  : page.bitsPerPixel == 8 ? QImage::Format_Grayscale8
                                                           : QImage::Format_RGB888;
    QImage picture(size, format);
    if (picture.isNull()) {
        return std::nullopt;
    }
    if (format == QImage::Format_Mono) {
        // Index 0 black and 1 white is the exact table expandBlackWhite looks for.
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    // All ones is white in each of the three formats.
    std::memset(picture.bits(), 0xFF, std::size_t(picture.sizeInBytes()));

    FG_Zoom zoom;
    if (zoom.Open(size.width(), size.height(), page.width, page.height, page.bitsPerPixel,
                  kFGZoomTypeBilinear) != kFGZoomOK) {
        return std::nullopt;
    }
    // A 24-bit row of 2480 pixels has 7440 bytes, giving 140 rows a block. The max keeps one row
    // when a single row exceeds the block size.
    const std::size_t blockRows = std::max<std::size_t>(1, kReadBlockBytes / rowBytes);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[blockRows * rowBytes]);
    if (!block) {
        return std::nullopt;
    }
    int dstRow = 0;
    for (int y = 0; y < page.height;) {
        const std::size_t want = std::min<std::size_t>(blockRows, std::size_t(page.height - y));
        // The min guards the buffer against a reader that reports more rows than asked. As want is
        // at least 1, an answer of 0 ends the loop below.
        const std::size_t got = std::min(want, read(block.get(), want));
        for (std::size_t r = 0; r < got; ++r) {
            if (zoom.Send(block.get() + r * rowBytes) != kFGZoomOK) {
                continue;
            }
            // One source row can complete several picture rows when enlarging, or none when
            // shrinking, so the scaler is emptied after each row. The dstRow test keeps writes
            // inside the picture.
            while (zoom.ReadyRows() != 0 && dstRow < size.height()) {
                zoom.Read(picture.scanLine(dstRow++));
            }
        }
        y += int(got);
        if (got < want) {
            break;  // a short file: the rows it lacks stay white
        }
    }
    zoom.Close();
    return picture;
}

// A picture already in a suitable format is returned as it is, sharing its pixels by QImage's
// implicit sharing.
QImage displayReady(const QImage& picture) {
    switch (picture.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return picture;
        case QImage::Format_Mono:
            if (std::optional<QImage> gray = expandBlackWhite(picture)) {
                return *gray;
            }
            return picture.convertToFormat(QImage::Format_Grayscale8);
        // The bits run the other way here, so the lookup table does not apply.
        case QImage::Format_MonoLSB:
            return picture.convertToFormat(QImage::Format_Grayscale8);
        default:
            // The RGB888 pictures of fromRawRows end up here as RGB32; alpha is kept,
            // premultiplied, where there is some.
            return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                     : QImage::Format_RGB32);
    }
}

}  // namespace qmk::PreviewPicture
