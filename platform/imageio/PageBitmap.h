// PageBitmap: the page image that the codecs encode and decode.
//
// One plane of unpadded (or caller-padded) rows, top row first, owning its buffer:
//   - 1 bit per sample, 1 sample: device white gray, most significant bit first, 0 = black;
//   - 8 bits per sample, 1 sample: device white gray, 0 = black;
//   - 8 bits per sample, 3 samples: R, G, B.
// No alpha. The point size carries the resolution as the encoders write it:
// dpi = pixels x 72 / points, so a new bitmap (one point per pixel) is 72 dpi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/Result.h"

namespace ztq::imageio {

enum class ColorSpace { DeviceWhite, DeviceRGB };

class PageBitmap {
public:
    // A zero-filled bitmap. bytesPerRow 0 means unpadded: (width + 7) / 8 for 1 bit,
    // width x samples otherwise; a given value must be at least that.
    static Result<PageBitmap> create(int64_t width, int64_t height, int bitsPerSample, int samplesPerPixel,
                                     int64_t bytesPerRow = 0);

    // Unpadded row length of a row of `width` pixels at `bitsPerPixel`; -1 on overflow.
    static int64_t unpaddedBytesPerRow(int64_t width, int bitsPerPixel);

    PageBitmap() = default;
    PageBitmap(PageBitmap&&) noexcept = default;
    PageBitmap& operator=(PageBitmap&&) noexcept = default;
    PageBitmap(const PageBitmap&) = delete;
    PageBitmap& operator=(const PageBitmap&) = delete;

    bool empty() const { return !m_data; }
    int64_t width() const { return m_width; }
    int64_t height() const { return m_height; }
    int bitsPerSample() const { return m_bitsPerSample; }
    int samplesPerPixel() const { return m_samplesPerPixel; }
    int bitsPerPixel() const { return m_bitsPerSample * m_samplesPerPixel; }
    int64_t bytesPerRow() const { return m_bytesPerRow; }
    ColorSpace colorSpace() const {
        return m_samplesPerPixel == 3 ? ColorSpace::DeviceRGB : ColorSpace::DeviceWhite;
    }

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    std::size_t byteCount() const { return m_byteCount; }
    uint8_t* row(int64_t y) { return m_data.get() + y * m_bytesPerRow; }
    const uint8_t* row(int64_t y) const { return m_data.get() + y * m_bytesPerRow; }

    // Size in points (1/72 inch); starts as the pixel size.
    double pointWidth() const { return m_pointWidth; }
    double pointHeight() const { return m_pointHeight; }
    void setPointSize(double width, double height);
    // Sets the point size to pixels x 72 / dpi.
    void setResolution(double xDpi, double yDpi);
    // Pixels x 72 / points; not finite or not positive when the point size is unusable.
    double xResolution() const;
    double yResolution() const;

private:
    int64_t m_width = 0;
    int64_t m_height = 0;
    int m_bitsPerSample = 0;
    int m_samplesPerPixel = 0;
    int64_t m_bytesPerRow = 0;
    double m_pointWidth = 0;
    double m_pointHeight = 0;
    std::size_t m_byteCount = 0;
    std::unique_ptr<uint8_t[]> m_data;
};

}  // namespace ztq::imageio
