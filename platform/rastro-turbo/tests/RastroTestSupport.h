// Bitmaps in the framework's layout (0 = black, 1-bit most significant bit first,
// 24-bit red, green, blue) and a runner over the public calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RastroImage.h"

namespace rastro_test {

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int bpp = 8;
    int64_t sync = 0;
    std::vector<uint8_t> bytes;

    // White, rows padded by `pad` bytes.
    Bitmap(int32_t w, int32_t h, int bitsPerPixel, int pad = 0);

    // Gray value of a pixel (0 or 255 at 1 bit; the red sample at 24 bit).
    int get(int32_t x, int32_t y, int sample = 0) const;
    void set(int32_t x, int32_t y, int value);  // all samples
    void setRgb(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);
    std::string descriptor() const;
};

struct ImageDeleter {
    void operator()(RastroImage* img) const {
        if (img != nullptr) {
            img->release();
        }
    }
};
using ImagePtr = std::unique_ptr<RastroImage, ImageDeleter>;

// The result as a Bitmap, copied through the object's own geometry.
Bitmap copyOut(const RastroImage& img);

// Runs op on bitmap: rc into *rc and the result (null when refused).
ImagePtr process(Bitmap& bitmap, const std::string& op, int* rc = nullptr);

// Centroid of the pixels darker than 128.
struct Point {
    double x;
    double y;
};
Point darkCentroid(const Bitmap& b);

}  // namespace rastro_test
