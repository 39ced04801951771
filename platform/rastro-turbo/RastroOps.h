// The operations behind Rastro_ImageProcess, on checked images. Arguments are
// already validated by the caller; each answers a RastroResult.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Img.h"

namespace rastro_turbo {

// A checked bitmap: 1, 8 or 24 bits per pixel, sync >= its row bytes.
struct View {
    int32_t width = 0;
    int32_t height = 0;
    int64_t sync = 0;
    int bpp = 0;
    const uint8_t* pixels = nullptr;

    const uint8_t* row(int32_t y) const { return pixels + static_cast<int64_t>(y) * sync; }
};

using Owned = std::unique_ptr<Vum::Rastro::CImg>;

int64_t rowBytes(int64_t width, int bpp);
// The largest bitmap taken: its bytes must fit the library's 32-bit sizes.
inline constexpr int64_t kMaxImageBytes = 0x7FFFFFFF;

View viewOf(const Vum::Rastro::CImg& img);

int brightness(const View& src, int b, int c, Owned& out);
int toGray(const View& src, Owned& out);
int binarize(const View& src, Owned& out);
int straighten(const View& src, double degree, int32_t top, int32_t bottom, int32_t left, int32_t right,
               Owned& out);
int rotate(const View& src, int quarter, Owned& out);
int resize(const View& src, int32_t width, int32_t height, Owned& out);

}  // namespace rastro_turbo
