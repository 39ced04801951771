// PageBitmap: validated creation and the point-size resolution.
#include "imageio/PageBitmap.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace ztq::imageio {

// Builds page bitmaps whose layout, size and row length have been checked, and converts between
// point size and dots per inch. Creation works out the minimum row length, settles the real one,
// proves that the total fits, allocates, and only then fills in the fields, so a failure yields an
// Error and no half-built bitmap. The point size is the one stored form of the resolution: the
// setters write it and the resolution getters derive dpi from it on each call.
const char* errorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::InvalidArgument:
            return "invalid argument";
        case ErrorCode::Unsupported:
            return "unsupported";
        case ErrorCode::TooLarge:
            return "too large";
        case ErrorCode::Corrupt:
            return "corrupt";
        case ErrorCode::NotFound:
            return "not found";
        case ErrorCode::IoError:
            return "I/O error";
        case ErrorCode::OutOfMemory:
            return "out of memory";
    }
    return "unknown";
}

int64_t PageBitmap::unpaddedBytesPerRow(int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) {
        return -1;
    }
    // Rounds up without forming width + 7, which could overflow: 17 pixels give 2 + 1 = 3 bytes.
    // Of the depths create passes (1, 8 and 24), only 1 comes this way.
    if (bitsPerPixel < 8) {
        return width / 8 + (width % 8 != 0 ? 1 : 0);
    }
    const int64_t bytesPerPixel = bitsPerPixel / 8;
    // Dividing the limit keeps the test itself from overflowing.
    if (width > std::numeric_limits<int64_t>::max() / bytesPerPixel) {
        return -1;
    }
    return width * bytesPerPixel;
}

Result<PageBitmap> PageBitmap::create(int64_t width, int64_t height, int bitsPerSample, int samplesPerPixel,
                                      int64_t bytesPerRow) {
    const bool layoutOk = (bitsPerSample == 1 && samplesPerPixel == 1) ||
                          (bitsPerSample == 8 && (samplesPerPixel == 1 || samplesPerPixel == 3));
    if (!layoutOk) {
        return makeError(ErrorCode::Unsupported, "bitmap of " + std::to_string(bitsPerSample) + " bits x " +
                                                     std::to_string(samplesPerPixel) + " samples");
    }
    if (width <= 0 || height <= 0) {
        return makeError(ErrorCode::InvalidArgument,
                         "bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    }
    const int64_t minimal = unpaddedBytesPerRow(width, bitsPerSample * samplesPerPixel);
    if (minimal < 0) {
        return makeError(ErrorCode::TooLarge, "bitmap row length overflows");
    }
    // For 100 RGB pixels the minimum is 300: 0 becomes 300, 304 is kept as padding, and 299 or a
    // negative value is refused.
    if (bytesPerRow == 0) {
        bytesPerRow = minimal;
    } else if (bytesPerRow < minimal) {
        return makeError(ErrorCode::InvalidArgument, "bytes per row " + std::to_string(bytesPerRow) +
                                                         " below the row length " + std::to_string(minimal));
    }
    // The division must come first, because it proves that the signed product on the next line
    // cannot overflow. The second test matters where size_t is narrower than 64 bits.
    if (bytesPerRow > std::numeric_limits<int64_t>::max() / height ||
        static_cast<uint64_t>(bytesPerRow * height) > std::numeric_limits<std::size_t>::max()) {
        return makeError(ErrorCode::TooLarge, "bitmap size overflows");
    }
    PageBitmap bitmap;
    bitmap.m_byteCount = static_cast<std::size_t>(bytesPerRow * height);
    // The nothrow form returns null instead of throwing, and the trailing () zeroes the whole
    // buffer, padding included.
    bitmap.m_data.reset(new (std::nothrow) uint8_t[bitmap.m_byteCount]());
    if (!bitmap.m_data) {
        return makeError(ErrorCode::OutOfMemory,
                         "no memory for a bitmap of " + std::to_string(bitmap.m_byteCount) + " bytes");
    }
    bitmap.m_width = width;
    bitmap.m_height = height;
    bitmap.m_bitsPerSample = bitsPerSample;
    bitmap.m_samplesPerPixel = samplesPerPixel;
    bitmap.m_bytesPerRow = bytesPerRow;
    bitmap.m_pointWidth = static_cast<double>(width);
    bitmap.m_pointHeight = static_cast<double>(height);
    return bitmap;
}

void PageBitmap::setPointSize(double width, double height) {
    m_pointWidth = width;
    m_pointHeight = height;
}

void PageBitmap::setResolution(double xDpi, double yDpi) {
    // 2550 pixels at 300 dpi become 612 points, and xResolution turns them back: 2550 x 72 / 612 =
    // 300.
    m_pointWidth = static_cast<double>(m_width) * 72.0 / xDpi;
    m_pointHeight = static_cast<double>(m_height) * 72.0 / yDpi;
}

double PageBitmap::xResolution() const {
    return static_cast<double>(m_width) * 72.0 / m_pointWidth;
}
double PageBitmap::yResolution() const {
    return static_cast<double>(m_height) * 72.0 / m_pointHeight;
}

}  // namespace ztq::imageio
