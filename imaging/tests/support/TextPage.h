// Synthetic text pages: bars as high as text lines, sheared by a known slope, as
// 1-bit, gray or colour images (black ink on white paper).
#pragma once

#include <cstdint>

#include "support/PixelImage.h"

namespace ztq::test {

enum class TextLayout { Bits, Gray, ColorPixelOrder, ColorLineOrder };

struct TextPageOptions {
    int32_t width = 1024;
    int32_t height = 600;
    // Pixels per one-line step of the text lines: positive runs down to the right,
    // negative up to the right, 0 straight.
    int32_t slope = 0;
    int32_t lineHeight = 30;  // about 2.5 mm at 300 dpi
    int32_t lineGap = 12;     // about 1 mm
    int32_t margin = 40;      // paper left blank at every edge
};

// True where the page has ink.
bool textInk(const TextPageOptions& options, int32_t x, int32_t y);

PixelImage makeTextPage(const TextPageOptions& options, TextLayout layout);

}  // namespace ztq::test
