// One-line (or short) images of 16-bit host-order samples, for the calibration and
// shading tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Img.h"
#include "support/ImgBytes.h"

namespace ztq::test {

// An image of `height` lines; samples[i] is sample i of the buffer's sample
// sequence (planes one after another for line order), repeated for every line.
inline Vum::Rastro::CImg image16(int32_t width, int32_t spp, uint32_t order,
                                 const std::vector<uint16_t>& samples, int32_t height = 1,
                                 int32_t xres = 300) {
    Vum::Rastro::CImg img;
    img.createImg(width, height, 16, spp, order, xres, xres);
    auto* p = reinterpret_cast<uint16_t*>(info(img).lpImage);
    const size_t perLine = size_t(width) * size_t(spp);
    for (int32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < perLine && i < samples.size(); ++i) {
            p[size_t(y) * perLine + i] = samples[i];
        }
    }
    return img;
}

// The samples of an image's buffer.
inline std::vector<uint16_t> samples16(Vum::Rastro::CImg& img) {
    const Vum::tagIMAGEINFO& i = info(img);
    const auto* p = reinterpret_cast<const uint16_t*>(i.lpImage);
    return {p, p + i.tImageSize / 2};
}

}  // namespace ztq::test
