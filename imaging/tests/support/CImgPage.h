// Owned library images (Vum::Rastro::CImg) holding copies of test images; their
// bytes come back through support/ImgBytes.h.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/Img.h"
#include "support/PixelImage.h"

namespace ztq::test {

// A CImg holding a copy of p (300 dpi).
inline Vum::Rastro::CImg toCImg(const PixelImage& p) {
    Vum::Rastro::CImg img;
    EXPECT_TRUE(img.createImg(p.width, p.height, p.sync, p.bps, p.spp, p.order, 300, 300));
    std::memcpy(static_cast<Vum::tagIMAGEINFO*>(img)->lpImage, p.px.data(), p.px.size());
    return img;
}

// Rows [first, first + lines) of p as an image of their own.
inline Vum::Rastro::CImg toCImgRows(const PixelImage& p, int32_t first, int32_t lines) {
    PixelImage b = p;
    b.height = lines;
    b.px.assign(p.px.begin() + first * p.lineStride(), p.px.begin() + (first + lines) * p.lineStride());
    return toCImg(b);
}

}  // namespace ztq::test
