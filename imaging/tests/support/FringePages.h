// Colour pages for the colour-gap tests: the fringe and neutral colours the
// correction classes at 300 dpi, a page with one fringe line and a page of random
// runs of them.
#pragma once

#include <array>
#include <cstdint>

#include "support/PixelImage.h"

namespace ztq::test::fringe {

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kRedFringe = {80, 30, 30};     // class 0 at 300 dpi, gray 42
constexpr Rgb kBlueFringe = {0, 0, 40};      // class 1, gray 10
constexpr Rgb kPinkPaper = {255, 230, 230};  // neutral 24, gray 236

inline void Put(PixelImage& img, int32_t x, int32_t y, const Rgb& c) {
    for (int32_t i = 0; i < 3; ++i) {
        img.at(x, y, i) = c[size_t(i)];
    }
}

inline void Row(PixelImage& img, int32_t y, const Rgb& c, int32_t from = 0, int32_t to = -1) {
    for (int32_t x = from; x < (to < 0 ? img.width : to); ++x) {
        Put(img, x, y, c);
    }
}

// White above line L, a red fringe on L, black below, with a pinkish line at L - 2
// and a dark blue one at L + 2 in columns [from, to).
inline PixelImage FringePage(int32_t w, int32_t h, int32_t L, int32_t from = 0, int32_t to = -1) {
    PixelImage img = PixelImage::colour(w, h, Vum::PIXEL_ORDER, 255);
    for (int32_t y = L + 1; y < h; ++y) {
        Row(img, y, kBlack);
    }
    Row(img, L - 2, kPinkPaper, from, to);
    Row(img, L, kRedFringe, from, to);
    Row(img, L + 2, kBlueFringe, from, to);
    return img;
}

// Runs of white, black, fringe colours and pale tints in every column, switching at
// random: runs start, end and reach their 13-line limit everywhere, and the side
// checks meet gaps and isolated marks.
inline PixelImage MixedPage(int32_t w, int32_t h) {
    const Rgb colours[] = {kWhite, kBlack, kRedFringe, kBlueFringe, kPinkPaper, {40, 120, 40}, {120, 40, 40}};
    PixelImage img = PixelImage::colour(w, h, Vum::PIXEL_ORDER);
    for (int32_t x = 0; x < w; ++x) {
        // Groups of five columns share their runs; every fifth column differs.
        uint32_t seed = x % 5 == 4 ? uint32_t(x) : uint32_t(x / 5 + 1000);
        size_t c = 0;
        for (int32_t y = 0; y < h; ++y) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0) {
                c = (seed >> 20) % 7;
            }
            Put(img, x, y, colours[c]);
        }
    }
    return img;
}

}  // namespace ztq::test::fringe
