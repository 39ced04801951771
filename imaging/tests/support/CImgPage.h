// Owned library images (Vum::Rastro::CImg) holding copies of test images, and back.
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

// A copy of img's pixels as a test image (empty for an image without pixels).
inline PixelImage fromCImg(Vum::Rastro::CImg& img) {
    if (img.isNull()) {
        return {};
    }
    const Vum::tagIMAGEINFO& h = *static_cast<Vum::tagIMAGEINFO*>(img);
    PixelImage p = PixelImage::make(h.lWidth, h.lHeight, h.lSync, h.lBps, h.lSpp, h.ulRGBOrder, 0);
    std::memcpy(p.px.data(), h.lpImage, p.px.size());
    return p;
}

}  // namespace ztq::test
