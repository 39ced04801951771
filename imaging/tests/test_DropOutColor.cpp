/*
 * Checks three pipeline steps, CDropOutColor, CEmphasisColor and CInverse, on tiny pages built in
 * memory. A PixelImage is turned into a CImg by toCImg, the step changes that CImg in place, and
 * bytes() reads it back for comparison with the expected bytes. The two colour steps take a record
 * holding a colour code, either in one IPInterface call or through setInfo followed by IP. A
 * refused record or page must leave the pixels as they were, and a refused record must also leave
 * the settings already held. CInverse runs without a record.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/DropOutColor.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using Vum::Rastro::CDropOutColor;
using Vum::Rastro::CEmphasisColor;
using Vum::Rastro::CImg;
using Vum::Rastro::CInverse;
using Vum::Rastro::kDropOutColorInfoSize;
using Vum::Rastro::RTN_NOTSUPPORTED;
using Vum::Rastro::RTN_OK;
using Vum::Rastro::RTN_PAR;
using Vum::Rastro::tagDROPOUTCOLORINFO;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

using Rgb = std::array<uint8_t, 3>;

// One column per entry of px, written to both rows, so a step that stopped after the first row
// would fail the comparison.
PixelImage pixels(const std::vector<Rgb>& px, uint32_t order = Vum::PIXEL_ORDER) {
    PixelImage img = PixelImage::colour(int32_t(px.size()), 2, order);
    for (int32_t y = 0; y < 2; ++y) {
        for (size_t x = 0; x < px.size(); ++x) {
            for (int c = 0; c < 3; ++c) {
                img.at(int32_t(x), y, c) = px[x][size_t(c)];
            }
        }
    }
    return img;
}

// Each pixel's three samples set to v.
PixelImage grays(const std::vector<uint8_t>& v) {
    std::vector<Rgb> px;
    for (const uint8_t g : v) {
        px.push_back({g, g, g});
    }
    return pixels(px);
}

// The code travels in lpColor, the second field, which is used as a plain number here.
tagDROPOUTCOLORINFO colorRecord(uint32_t code) {
    return {kDropOutColorInfoSize, code, 0, 0, 0, 0};
}

const std::vector<Rgb> kPixels = {{200, 40, 90}, {0, 255, 254}, {17, 18, 19}};

// The step on a copy of the colour pixels with `code`: its result and the pixels.
template <class Step>
std::pair<int32_t, std::vector<uint8_t>> run(uint32_t code, const PixelImage& src = pixels(kPixels)) {
    // A new step for each call, so no result can depend on a code held from an earlier one.
    Step step;
    CImg img = toCImg(src);
    tagDROPOUTCOLORINFO r = colorRecord(code);
    const int32_t result = step.IPInterface(img, &r);
    return {result, bytes(img)};
}

}  // namespace

// Codes 1 to 3 copy red, green or blue into all three samples: with code 2 the pixel (200, 40, 90)
// becomes (40, 40, 40). Code 4 passes the settings check but is answered with RTN_NOTSUPPORTED,
// while 5 is already a parameter error.
TEST(DropOutColor, EverySampleTakesTheChosenChannel) {
    const PixelImage src = pixels(kPixels);
    EXPECT_EQ(run<CDropOutColor>(0), std::make_pair(RTN_OK, src.px));
    EXPECT_EQ(run<CDropOutColor>(1), std::make_pair(RTN_OK, grays({200, 0, 17}).px));
    EXPECT_EQ(run<CDropOutColor>(2), std::make_pair(RTN_OK, grays({40, 255, 18}).px));
    EXPECT_EQ(run<CDropOutColor>(3), std::make_pair(RTN_OK, grays({90, 254, 19}).px));
    EXPECT_EQ(run<CDropOutColor>(4), std::make_pair(RTN_NOTSUPPORTED, src.px));
}

// The mean is truncated. For (0, 255, 254), code 1 gives (255 + 254) / 2 = 254 and code 2 gives (0
// + 254) / 2 = 127.
TEST(EmphasisColor, EverySampleTakesTheMeanOfTheOtherTwo) {
    const PixelImage src = pixels(kPixels);
    EXPECT_EQ(run<CEmphasisColor>(0), std::make_pair(RTN_OK, src.px));
    EXPECT_EQ(run<CEmphasisColor>(1), std::make_pair(RTN_OK, grays({65, 254, 18}).px));
    EXPECT_EQ(run<CEmphasisColor>(2), std::make_pair(RTN_OK, grays({145, 127, 18}).px));
    EXPECT_EQ(run<CEmphasisColor>(3), std::make_pair(RTN_OK, grays({120, 127, 17}).px));
    EXPECT_EQ(run<CEmphasisColor>(4), std::make_pair(RTN_NOTSUPPORTED, src.px));
}

TEST(DropOutAndEmphasis, RefuseCodesAboveFourBadRecordsAndOtherPages) {
    CDropOutColor dropOut;
    CEmphasisColor emphasis;
    EXPECT_STREQ(dropOut.getName(), "DropOutColor");
    EXPECT_STREQ(emphasis.getName(), "EmphasisColor");
    const PixelImage src = pixels(kPixels);
    CImg img = toCImg(src);
    // Both steps first accept code 2, so the later Info() checks can tell whether a refused record
    // overwrote the held one.
    tagDROPOUTCOLORINFO kept = colorRecord(2);
    ASSERT_EQ(dropOut.setInfo(img, &kept), RTN_OK);
    ASSERT_EQ(emphasis.setInfo(img, &kept), RTN_OK);
    tagDROPOUTCOLORINFO wrongSize = colorRecord(1);
    wrongSize.ulSize = 20;
    // The last record has a valid code and fails on its size alone.
    for (tagDROPOUTCOLORINFO r : {colorRecord(5), colorRecord(0xFFFFFFFF), wrongSize}) {
        EXPECT_EQ(dropOut.setInfo(img, &r), RTN_PAR) << r.lpColor;
        EXPECT_EQ(emphasis.setInfoFirst(img, &r), RTN_PAR) << r.lpColor;
    }
    EXPECT_EQ(dropOut.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(emphasis.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(dropOut.Info().lpColor, 2u);
    EXPECT_EQ(emphasis.Info().lpColor, 2u);
    EXPECT_EQ(run<CDropOutColor>(5), std::make_pair(RTN_PAR, src.px));
    EXPECT_EQ(run<CEmphasisColor>(7), std::make_pair(RTN_PAR, src.px));

    // Emphasis refuses a page that is not 8-bit colour already in setInfo.
    const PixelImage gray = PixelImage::gray(3, 2, 50);
    // A gray page is refused even though kept is a valid record and the step still holds code 2
    // from before.
    CImg g = toCImg(gray);
    EXPECT_EQ(emphasis.setInfo(g, &kept), RTN_PAR);
    EXPECT_EQ(emphasis.IP(g), RTN_PAR);
    EXPECT_EQ(run<CDropOutColor>(2, gray), std::make_pair(RTN_PAR, gray.px));

    // Line order is still 8-bit colour, so the answer is RTN_NOTSUPPORTED and not the parameter
    // error that gray pages get.
    const PixelImage lines = pixels(kPixels, Vum::LINE_ORDER);
    EXPECT_EQ(run<CDropOutColor>(2, lines), std::make_pair(RTN_NOTSUPPORTED, lines.px));
    EXPECT_EQ(run<CEmphasisColor>(2, lines), std::make_pair(RTN_NOTSUPPORTED, lines.px));
}

TEST(Inverse, InvertsEachRowOverItsWidth) {
    CInverse step;
    EXPECT_STREQ(step.getName(), "Inverse");
    // 1-bit, 10 pixels wide in 3-byte rows: two bytes a row, the padding bits of the
    // second byte too; the third byte is not part of the row's pixels.
    PixelImage bits = PixelImage::bits(10, 2, 0x00, 3);
    // Pixel 0 is the top bit of its byte, so row 0 starts with 0x80 and inverts to 0x7F; pixel 9
    // is bit 0x40 of the second byte, which inverts to 0xBF.
    bits.setBit(0, 0);
    bits.setBit(9, 1);
    CImg b = toCImg(bits);
    ASSERT_EQ(step.IPInterface(b, nullptr), RTN_OK);
    EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0x7F, 0xFF, 0x00, 0xFF, 0xBF, 0x00}));

    // 8-bit: lWidth bytes of every row, padding untouched.
    PixelImage gray = PixelImage::gray(3, 2, 0x10, 4);
    gray.at(1, 1) = 0xF0;
    CImg g = toCImg(gray);
    ASSERT_EQ(step.IPInterface(g, nullptr), RTN_OK);
    EXPECT_EQ(bytes(g), (std::vector<uint8_t>{0xEF, 0xEF, 0xEF, 0x10, 0xEF, 0x0F, 0xEF, 0x10}));

    // 16-bit gray: the whole row of two bytes a pixel.
    PixelImage deep = PixelImage::make(2, 1, 6, 16, 1, Vum::PIXEL_ORDER, 0x01);
    // Two pixels of two bytes make four inverted bytes; the last two of the 6-byte row are padding
    // and stay 0x01.
    CImg d = toCImg(deep);
    ASSERT_EQ(step.IP(d), RTN_OK);
    EXPECT_EQ(bytes(d), (std::vector<uint8_t>{0xFE, 0xFE, 0xFE, 0xFE, 0x01, 0x01}));

    // Colour pages are refused with their pixels unchanged.
    const PixelImage colour = PixelImage::colour(2, 2, Vum::PIXEL_ORDER, 7);
    CImg c = toCImg(colour);
    EXPECT_EQ(step.IPInterface(c, nullptr), RTN_PAR);
    EXPECT_EQ(bytes(c), colour.px);
}
