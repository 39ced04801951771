/*
 * Checks the page-flattening step on small pages built in memory. Near-background pixels must take
 * one background value while a dark block stays as it was. The step itself handles a whole page
 * and turns down a middle band, so split pages go through a controller, and the joined output must
 * match the bytes of a whole-page run.
 */
#include "pipeline/ColorSaturate.h"

#include <gtest/gtest.h>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "support/BandSplitter.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using Img = Vum::Rastro::CImg;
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
    Img img = toCImg(src);
    CColorSaturate step;
    EXPECT_STREQ(step.getName(), "ColorSaturate");
    EXPECT_EQ(step.setInfo(img, nullptr), Vum::Rastro::RTN_OK);
    ASSERT_EQ(step.IP(img), Vum::Rastro::RTN_OK);
    const Vum::tagIMAGEINFO* out = img;
    // With one byte per pixel and 30-byte lines, offset 157 is the speck at (7, 5); it drops from
    // 240 to the paper's 235.
    EXPECT_EQ(out->lpImage[5 * 30 + 7], 235);
    EXPECT_EQ(out->lpImage[10 * 30 + 10], 20);  // the block's border is an edge
}

// The controller collects the bands: any split gives the page flattened whole.
TEST(ColorSaturate, BandsGiveTheWholePageResult) {
    PixelImage src = PixelImage::colour(61, 47, Vum::PIXEL_ORDER);
    PixelImage noise = src;
    noise.randomize(5);
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < src.width; ++x) {
            const bool block = x >= 20 && x < 35 && y >= 12 && y < 30;
            for (int32_t c = 0; c < 3; ++c) {
                // The paper varies by up to 4 levels per channel, for example 200..204 in channel
                // 0 and 190..194 in channel 2, so flattening has something to level out.
                src.at(x, y, c) = block ? uint8_t(30 + c) : uint8_t(200 - 5 * c + noise.at(x, y, c) % 5);
            }
        }
    }
    Img page = toCImg(src);
    CColorSaturate whole;
    ASSERT_EQ(whole.IP(page), Vum::Rastro::RTN_OK);
    const std::vector<uint8_t> expected = ztq::test::bytes(page);
    // Guards the comparison below: if the step changed nothing, bands passed through untouched
    // would match as well.
    EXPECT_NE(expected, src.px);

    const std::vector<int32_t> splits[] = {{1}, {7}, {16, 3}, {46, 1}};
    for (const auto& heights : splits) {
        SCOPED_TRACE(testing::PrintToString(heights));
        Vum::Rastro::CIPController<CColorSaturate> ctl;
        ctl.m_pIP = new CColorSaturate;
        ctl.m_lMode = 4;
        ctl.m_bFirst = true;
        std::vector<ztq::test::OwnedBand> bands = ztq::test::copyBands(src.record(), heights);
        // Declared outside the loop because each band image ends with its pass; the result has to
        // be attached here before that.
        Img last;
        for (size_t i = 0; i < bands.size(); ++i) {
            PixelImage part = PixelImage::colour(src.width, bands[i].record.lHeight, Vum::PIXEL_ORDER);
            part.px = bands[i].pixels;
            Img band = toCImg(part);
            if (i + 1 < bands.size()) {
                ASSERT_EQ(ctl.IPMiddle(band, nullptr), Vum::Rastro::RTN_OK);
            } else {
                ASSERT_EQ(ctl.IPLast(band, nullptr), Vum::Rastro::RTN_OK);
                last.attachImg(band);
            }
        }
        EXPECT_EQ(ztq::test::bytes(last), expected);
    }
}

TEST(ColorSaturate, Refusals) {
    CColorSaturate step;
    Img wide = toCImg(PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0));
    EXPECT_EQ(step.IP(wide), Vum::Rastro::RTN_PAR);
    Img band = toCImg(PixelImage::gray(8, 8));
    EXPECT_EQ(step.IPMiddle(band), Vum::Rastro::RTN_NOTSUPPORTED);
    // A create phase's work object does not outlive the call (no leak under ASan).
    EXPECT_EQ(step.ColorSaturate(band, 0), Vum::Rastro::RTN_OK);
}
