/*
 * Paints sheared bars into a fresh image by asking textInk about each pixel. A test can call
 * textInk with the same options to learn what the image must hold.
 */
#include "support/TextPage.h"

namespace ztq::test {

namespace {

int32_t floorDiv(int32_t a, int32_t b) {
    // C++ division truncates toward zero, so 5 / -4 gives -1; the correction makes it -2, which
    // keeps the steps of an upward slope equally long.
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool textInk(const TextPageOptions& o, int32_t x, int32_t y) {
    if (x < o.margin || x >= o.width - o.margin || y < o.margin || y >= o.height - o.margin) {
        return false;
    }
    // The line through (x, y) started floor(x / slope) rows higher at the left edge.
    const int32_t row = o.slope == 0 ? y : y - floorDiv(x, o.slope);
    const int32_t period = o.lineHeight + o.lineGap;
    // Shear can make row negative: row -50 with period 42 gives -8, then 34, which is gap under a
    // 30-row bar.
    return ((row % period) + period) % period < o.lineHeight;
}

PixelImage makeTextPage(const TextPageOptions& o, TextLayout layout) {
    PixelImage img;
    switch (layout) {
        case TextLayout::Bits:
            // Here a clear bit is paper and ink sets it, whereas the other layouts start from 255.
            img = PixelImage::bits(o.width, o.height, 0);
            break;
        case TextLayout::Gray:
            img = PixelImage::gray(o.width, o.height, 255);
            break;
        case TextLayout::ColorPixelOrder:
            img = PixelImage::colour(o.width, o.height, Vum::PIXEL_ORDER, 255);
            break;
        case TextLayout::ColorLineOrder:
            img = PixelImage::colour(o.width, o.height, Vum::LINE_ORDER, 255);
            break;
    }
    for (int32_t y = 0; y < o.height; ++y) {
        for (int32_t x = 0; x < o.width; ++x) {
            if (!textInk(o, x, y)) {
                continue;
            }
            if (layout == TextLayout::Bits) {
                img.px[size_t(y) * size_t(img.sync) + size_t(x / 8)] |= bBitMask[x % 8];
            } else {
                for (int32_t p = 0; p < img.spp; ++p) {
                    img.at(x, y, p) = 10;
                }
            }
        }
    }
    return img;
}

}  // namespace ztq::test
