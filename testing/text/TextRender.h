// Pages of real printed text for tests and benchmarks: English prose set in a
// system font (DejaVu Serif, from fonts-dejavu-core) by FreeType, black on white,
// as 8-bit gray rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztq::test {

struct GrayPage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> px;  // width bytes a row, 255 white

    uint8_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

struct TextPageSpec {
    int32_t width = 1240;  // A4 at 150 dpi
    int32_t height = 1754;
    int32_t dpi = 150;
    int32_t points = 11;  // type size
    int32_t margin = 90;  // blank paper at every edge, pixels
    int32_t lines = 0;    // text lines to set; 0: as many as fit
};

// The font file the pages are set in; empty when it is not installed.
std::string textFontPath();

// A page of text lines as the spec says. Throws std::runtime_error when the font is
// missing or FreeType cannot set it.
GrayPage renderTextPage(const TextPageSpec& spec);

// A word drawn on a line page, with its ink's box in pixels (right and bottom one past).
struct DrawnWord {
    std::string text;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A white page of `width` x `height` pixels with one line of text set in DejaVu Sans at
// `points` and `dpi`, starting at (`left`, `baseline`); `words` gets each word's ink box.
// Throws std::runtime_error as renderTextPage.
GrayPage renderTextLine(const std::string& text, int32_t width, int32_t height, int32_t dpi, int32_t points,
                        int32_t left, int32_t baseline, std::vector<DrawnWord>* words = nullptr);

// The page turned clockwise by 0, 90, 180 or 270 degrees.
GrayPage turnClockwise(const GrayPage& page, int degrees);

}  // namespace ztq::test
