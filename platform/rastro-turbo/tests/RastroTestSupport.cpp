/*
 * Builds test bitmaps, describes them to the framework, runs an operation string and brings the
 * result back for checking. A test draws into a Bitmap, hands it to process(), then reads the
 * returned image through copyOut(), whose packed copy no longer depends on the image object.
 */
#include "RastroTestSupport.h"

#include <gtest/gtest.h>

namespace rastro_test {

// bytes is sized from sync, so sync must stay declared before it. 17 pixels at 1 bit with pad 1
// give rows of 3 + 1 = 4 bytes.
Bitmap::Bitmap(int32_t w, int32_t h, int bitsPerPixel, int pad)
    : width(w),
      height(h),
      bpp(bitsPerPixel),
      sync((int64_t{w} * bitsPerPixel + 7) / 8 + pad),
      bytes(static_cast<size_t>(sync * h), 0xFF) {}

int Bitmap::get(int32_t x, int32_t y, int sample) const {
    const uint8_t* row = bytes.data() + y * sync;
    if (bpp == 1) {
        // Pixel 10 is in byte 1 under mask 0x20; sample plays no part at 1 bit.
        return (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
    }
    return row[x * (bpp / 8) + sample];
}

void Bitmap::set(int32_t x, int32_t y, int value) {
    uint8_t* row = bytes.data() + y * sync;
    if (bpp == 1) {
        const auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
        row[x / 8] = static_cast<uint8_t>(value >= 128 ? row[x / 8] | mask : row[x / 8] & ~mask);
        return;
    }
    for (int s = 0; s < bpp / 8; ++s) {
        row[x * (bpp / 8) + s] = static_cast<uint8_t>(value);
    }
}

// Only for 24-bit bitmaps; the depth is not checked.
void Bitmap::setRgb(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = bytes.data() + y * sync + x * 3;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

std::string Bitmap::descriptor() const {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
           ",\"sync\":" + std::to_string(sync) + ",\"bpp\":" + std::to_string(bpp) +
           ",\"xdpi\":72,\"ydpi\":72,\"metric\":\"minblack\"}";
}

Bitmap copyOut(const RastroImage& img) {
    Bitmap b(static_cast<int32_t>(img.width()), static_cast<int32_t>(img.height()), img.bitsPerPixel());
    const auto rowBytes = static_cast<size_t>((img.width() * img.bitsPerPixel() + 7) / 8);
    // Result rows may be longer than their pixels but not shorter, or the copy below would read
    // into the next row.
    EXPECT_GE(img.bytesPerRow(), static_cast<long>(rowBytes));
    for (long y = 0; y < img.height(); ++y) {
        std::copy_n(img.data() + y * img.bytesPerRow(), rowBytes, b.bytes.begin() + y * b.sync);
    }
    return b;
}

ImagePtr process(Bitmap& bitmap, const std::string& op, int* rc) {
    RastroImage* src = nullptr;
    const int made = RastroImage::newRastroImage(&src, bitmap.bytes.data(), bitmap.descriptor().c_str());
    EXPECT_EQ(made, 0) << bitmap.descriptor();
    // Releases the wrapper on return. The result owns its pixels and can outlive it.
    ImagePtr source(src);
    RastroImage* dst = nullptr;
    const int result = Rastro_ImageProcess(src, &dst, op.c_str(), 0);
    if (rc != nullptr) {
        *rc = result;
    }
    if (result != 0) {
        EXPECT_EQ(dst, nullptr);
    }
    return ImagePtr(dst);
}

Point darkCentroid(const Bitmap& b) {
    double sx = 0;
    double sy = 0;
    double n = 0;
    for (int32_t y = 0; y < b.height; ++y) {
        for (int32_t x = 0; x < b.width; ++x) {
            if (b.get(x, y) < 128) {
                sx += x;
                sy += y;
                n += 1;
            }
        }
    }
    // (-1, -1) lies outside every bitmap and marks one without dark pixels.
    return n == 0 ? Point{-1, -1} : Point{sx / n, sy / n};
}

}  // namespace rastro_test
