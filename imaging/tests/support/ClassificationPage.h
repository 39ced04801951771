// Pages for the colour, gray and black-and-white classification: text on paper at
// 300 dpi with a photo block in colour, in neutral colour, or none.
#pragma once

#include <cstdint>

#include "support/PixelImage.h"
#include "support/TextPage.h"

namespace ztq::test {

enum class Photo { Colour, Neutral, None };

// 600 x 700, 24-bit pixel order; the photo fills [100, 400) x [100, 400).
inline PixelImage classificationPage(Photo photo) {
    TextPageOptions text;
    text.width = 600;
    text.height = 700;
    PixelImage p = makeTextPage(text, TextLayout::ColorPixelOrder);
    uint32_t seed = 5;
    for (int32_t y = 100; y < 400 && photo != Photo::None; ++y) {
        for (int32_t x = 100; x < 400; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t v = 30 + (x - 100) * 190 / 300;
            const int32_t noise = int32_t(seed >> 29) - 3;
            const bool colour = photo == Photo::Colour;
            p.at(x, y, 0) = uint8_t(colour ? v : v + noise);
            p.at(x, y, 1) = uint8_t(colour ? 255 - v : v);
            p.at(x, y, 2) = uint8_t(colour ? 60 + (y - 100) / 2 : v - noise);
        }
    }
    return p;
}

}  // namespace ztq::test
