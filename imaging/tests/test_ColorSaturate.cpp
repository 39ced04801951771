#include "pipeline/ColorSaturate.h"

#include <gtest/gtest.h>

#include "core/ResultCodes.h"
#include "support/CImgPage.h"
#include "support/PixelImage.h"

using Vum::Rastro::CImg;
using Vum::Rastro::ZTQ417::CColorSaturate;
using ztq::test::PixelImage;
using ztq::test::toCImg;

TEST(ColorSaturate, FlattensTheWholePageBackground) {
    PixelImage src = PixelImage::gray(30, 20, 235);
    src.at(7, 5) = 240;  // a faint speck on the paper
    for (int32_t y = 10; y < 16; ++y) {
        for (int32_t x = 10; x < 20; ++x)
            src.at(x, y) = 20;
    }
    CImg img = toCImg(src);
    CColorSaturate step;
    EXPECT_STREQ(step.getName(), "ColorSaturate");
    EXPECT_EQ(step.setInfo(img, nullptr), Vum::Rastro::RTN_OK);
    ASSERT_EQ(step.IP(img), Vum::Rastro::RTN_OK);
    const Vum::tagIMAGEINFO* out = img;
    EXPECT_EQ(out->lpImage[5 * 30 + 7], 235);
    EXPECT_EQ(out->lpImage[10 * 30 + 10], 20);  // the block's border is an edge
}

TEST(ColorSaturate, Refusals) {
    CColorSaturate step;
    CImg wide = toCImg(PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0));
    EXPECT_EQ(step.IP(wide), Vum::Rastro::RTN_PAR);
    CImg band = toCImg(PixelImage::gray(8, 8));
    EXPECT_EQ(step.IPMiddle(band), Vum::Rastro::RTN_NOTSUPPORTED);
    // A create phase's work object does not outlive the call (no leak under ASan).
    EXPECT_EQ(step.ColorSaturate(band, 0), Vum::Rastro::RTN_OK);
}
