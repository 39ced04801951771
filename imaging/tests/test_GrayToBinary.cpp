// This model's brightness-to-slice tables and the binarisation step over the
// library's methods.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/BinarizeTableBuilder.h"
#include "pipeline/GrayToBinary.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// Expected slice level for each brightness byte, indexed by that byte. The levels fall as
// brightness rises, from 232 at 0 through 155 at 128 to 46 at 255, so a brighter setting leaves
// fewer samples below the level and prints fewer black pixels.
constexpr std::array<int, 256> kPlainGolden = {
    232, 232, 231, 230, 230, 229, 228, 228, 227, 227, 226, 225, 225, 224, 224, 223, 222, 222, 221, 221,
    220, 219, 219, 218, 218, 217, 216, 216, 215, 215, 214, 213, 213, 212, 211, 211, 210, 210, 209, 208,
    208, 207, 207, 206, 205, 205, 204, 204, 203, 202, 202, 201, 201, 200, 199, 199, 198, 198, 197, 196,
    196, 195, 195, 194, 193, 193, 192, 191, 191, 190, 190, 189, 188, 188, 187, 187, 186, 185, 185, 184,
    184, 183, 182, 182, 181, 181, 180, 179, 179, 178, 178, 177, 176, 176, 175, 175, 174, 173, 173, 172,
    171, 171, 170, 170, 169, 168, 168, 167, 167, 166, 165, 165, 164, 164, 163, 162, 162, 161, 161, 160,
    159, 159, 158, 158, 157, 156, 156, 155, 155, 154, 153, 152, 151, 150, 149, 148, 148, 147, 146, 145,
    144, 143, 142, 142, 141, 140, 139, 138, 137, 136, 136, 135, 134, 133, 132, 131, 130, 130, 129, 128,
    127, 126, 125, 124, 124, 123, 122, 121, 120, 119, 118, 118, 117, 116, 115, 114, 113, 112, 112, 111,
    110, 109, 108, 107, 106, 106, 105, 104, 103, 102, 101, 100, 100, 99,  98,  97,  96,  95,  94,  94,
    93,  92,  91,  90,  89,  88,  88,  87,  86,  85,  84,  83,  82,  82,  81,  80,  79,  78,  77,  76,
    76,  75,  74,  73,  72,  71,  70,  70,  69,  68,  67,  66,  65,  64,  64,  63,  62,  61,  60,  59,
    58,  58,  57,  56,  55,  54,  53,  52,  52,  51,  50,  49,  48,  47,  46,  46,
};

// Same indexing, but for the builder's second table. It also falls, from 230 to 40, yet along a
// different curve: brightness 128 gives 143 here and 155 above, so mixing up the two tables cannot
// pass unnoticed.
constexpr std::array<int, 256> kTextEnhancementGolden = {
    230, 229, 229, 228, 227, 227, 226, 225, 225, 224, 223, 223, 222, 221, 221, 220, 219, 218, 218, 217,
    216, 216, 215, 214, 214, 213, 212, 212, 211, 210, 210, 209, 208, 208, 207, 206, 206, 205, 204, 204,
    203, 202, 202, 201, 200, 200, 199, 198, 197, 197, 196, 195, 195, 194, 193, 193, 192, 191, 191, 190,
    189, 189, 188, 187, 187, 186, 185, 185, 184, 183, 183, 182, 181, 181, 180, 179, 179, 178, 177, 177,
    176, 175, 174, 174, 173, 172, 172, 171, 170, 170, 169, 168, 168, 167, 166, 166, 165, 164, 164, 163,
    162, 162, 161, 160, 160, 159, 158, 158, 157, 156, 156, 155, 154, 153, 153, 152, 151, 151, 150, 149,
    149, 148, 147, 147, 146, 145, 145, 144, 143, 142, 142, 141, 140, 139, 138, 137, 137, 136, 135, 134,
    133, 133, 132, 131, 130, 129, 128, 128, 127, 126, 125, 124, 124, 123, 122, 121, 120, 119, 119, 118,
    117, 116, 115, 115, 114, 113, 112, 111, 110, 110, 109, 108, 107, 106, 106, 105, 104, 103, 102, 101,
    101, 100, 99,  98,  97,  97,  96,  95,  94,  93,  92,  92,  91,  90,  89,  88,  87,  87,  86,  85,
    84,  83,  83,  82,  81,  80,  79,  78,  78,  77,  76,  75,  74,  74,  73,  72,  71,  70,  69,  69,
    68,  67,  66,  65,  65,  64,  63,  62,  61,  60,  60,  59,  58,  57,  56,  56,  55,  54,  53,  52,
    51,  51,  50,  49,  48,  47,  47,  46,  45,  44,  43,  42,  42,  41,  40,  40,
};

// Fills the size field with the value setInfo accepts, so a test that wants a refusal has to
// overwrite ulSize afterwards.
tagGRAYTOBINARYINFO settings(uint32_t method, uint32_t brightness) {
    return {kGrayToBinaryInfoSize, method, brightness, 0};
}

}  // namespace

TEST(BinarizeTableBuilder, TablesAreTheModelsOwn) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end; the casts below narrow it only for the call.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(ZTQ417::BinarizeTableBuilder::getThresholdTable(uint8_t(b)), kPlainGolden[size_t(b)]);
        EXPECT_EQ(ZTQ417::BinarizeTableBuilder::getThresholdTableKVBII(uint8_t(b)),
                  kTextEnhancementGolden[size_t(b)]);
    }
}

TEST(GrayToBinary, SliceLevelByMethodAndBrightnessByte) {
    struct Case {
        uint32_t method;
        uint32_t brightness;
        int32_t slice;
    };
    // Methods 0, 1 and 13 share the plain table's 155 at brightness 128. Method 8 runs the other
    // way, rising from 25 at 0 to 215 at 255. Only the low byte of the brightness counts: 384 is
    // 256 + 128, so it gives the same 155 as 128.
    const Case cases[] = {
        {0, 128, 155}, {1, 128, 155}, {13, 128, 155}, {8, 128, 112},
        {8, 0, 25},    {0, 384, 155}, {8, 255, 215},  {0, 255, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << "/" << c.brightness);
        EXPECT_EQ(CGrayToBinary::sliceLevel(c.method, c.brightness), c.slice);
    }
}

// The band's samples below the slice level come out black in a new 1-bit band of
// the band's width; a line 13 pixels wide takes 2 bytes.
TEST(GrayToBinary, PlainMethodSlicesAtTheTableLevel) {
    PixelImage gray = PixelImage::gray(13, 3, 255);
    for (int32_t x = 0; x < 13; ++x) {
        // Straddles the slice level of 155 for method 0 at brightness 128. The comparison is
        // strict: 154 turns black while 155, equal to the level, stays white.
        gray.at(x, 1) = x % 2 == 0 ? 154 : 155;
    }
    CImg img = toCImg(gray);
    CGrayToBinary step;
    tagGRAYTOBINARYINFO s = settings(0, 128);
    ASSERT_EQ(step.IPInterface(img, &s), RTN_OK);
    const Vum::tagIMAGEINFO& out = info(img);
    EXPECT_EQ(out.lWidth, 13);
    EXPECT_EQ(out.lHeight, 3);
    EXPECT_EQ(out.lSync, 2);
    EXPECT_EQ(out.lBps, 1);
    EXPECT_EQ(out.lSpp, 1);
    EXPECT_EQ(out.lXResolution, 300);
    EXPECT_EQ(out.lYResolution, 300);
    // Rows start at bytes 0, 2 and 4 because lSync is 2, and a set bit is black with the leftmost
    // pixel in the high bit. Row 1 is black at even x, so its first eight pixels give 10101010, or
    // 0xAA, and the remaining five give 10101.
    const std::vector<uint8_t> px = bytes(img);
    EXPECT_EQ(px[0], 0x00);
    EXPECT_EQ(px[2], 0xAA);
    // Only the top five bits belong to pixels 8 to 12; the mask drops the three padding bits,
    // whose value is not part of the expectation.
    EXPECT_EQ(px[3] & 0xF8, 0xA8);
    EXPECT_EQ(px[4], 0x00);
    EXPECT_EQ(step.binFuncInfo().hBinFunc, nullptr);  // a whole page releases its method
}

TEST(GrayToBinary, DoublingMethodDoublesTheBand) {
    CImg img;
    // The band starts at 150 by 150 resolution. Doubling the pixels must double the resolution
    // too, to 300, so that the page keeps its physical size.
    ASSERT_TRUE(img.createImg(1000, 200, 8, 1, Vum::PIXEL_ORDER, 150, 150));
    std::memset(info(img).lpImage, 200, info(img).tImageSize);
    CGrayToBinary step;
    tagGRAYTOBINARYINFO s = settings(CGrayToBinary::kMethodDoubleCubic, 128);
    ASSERT_EQ(step.IPInterface(img, &s), RTN_OK);
    const Vum::tagIMAGEINFO& out = info(img);
    EXPECT_EQ(out.lWidth, 2000);
    EXPECT_EQ(out.lHeight, 400);
    EXPECT_EQ(out.lSync, 250);
    EXPECT_EQ(out.lBps, 1);
    EXPECT_EQ(out.lXResolution, 300);
    EXPECT_EQ(out.lYResolution, 300);
    // 2000 one-bit pixels take 250 bytes a line, and 400 lines make 100000 bytes, all of them zero
    // because a clear bit is white.
    EXPECT_EQ(bytes(img), std::vector<uint8_t>(250 * 400, 0));  // level 200 is paper
}

// The method's state lives from the first band to the last; the adaptive-region
// method binarises a whole text page.
TEST(GrayToBinary, MethodStateSpansThePagesBands) {
    PixelImage gray = PixelImage::gray(40, 20, 0);
    gray.randomize(5);
    CGrayToBinary step;
    tagGRAYTOBINARYINFO s = settings(CGrayToBinary::kMethodErrorDiffusion, 128);
    CImg first = toCImg(gray);
    // The first band creates the method's state and leaves it in the step, so the same step object
    // must also receive the last band, which releases it. The line count of 20 is this band's
    // height.
    ASSERT_EQ(step.IPFirstInterface(first, &s), RTN_OK);
    EXPECT_NE(step.binFuncInfo().hBinFunc, nullptr);
    EXPECT_EQ(step.binFuncInfo().lLine, 20);
    CImg last = toCImg(gray);
    ASSERT_EQ(step.IPLastInterface(last, &s), RTN_OK);
    EXPECT_EQ(step.binFuncInfo().hBinFunc, nullptr);
    EXPECT_EQ(info(last).lBps, 1);

    CGrayToBinary region;
    // Light paper at 240 with one dark bar at 20, covering x 8 to 55 and y 10 to 19.
    PixelImage text = PixelImage::gray(64, 48, 240);
    for (int32_t y = 10; y < 20; ++y) {
        for (int32_t x = 8; x < 56; ++x) {
            text.at(x, y) = 20;
        }
    }
    CImg page = toCImg(text);
    tagGRAYTOBINARYINFO r = settings(CGrayToBinary::kMethodAdaptiveRegion, 128);
    ASSERT_EQ(region.IPInterface(page, &r), RTN_OK);
    PixelImage bits = PixelImage::bits(64, 48);
    bits.px = bytes(page);
    // Rows of the result are spaced by the output band's own stride, so it has to be copied before
    // bit() can find the right byte.
    bits.sync = info(page).lSync;
    // The first probe lies inside the bar and must be black; the second lies 16 rows below the
    // bar's last row, on plain paper, and must be white.
    EXPECT_TRUE(bits.bit(30, 15));
    EXPECT_FALSE(bits.bit(30, 35));
}

TEST(GrayToBinary, RefusedSettingsAndMethods) {
    CGrayToBinary step;
    CImg gray = toCImg(PixelImage::gray(8, 2, 100));
    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    tagGRAYTOBINARYINFO s = settings(0, 128);
    // Any size other than the expected one is refused, which is why the settings are rebuilt
    // before the next check; otherwise the 1-bit band could be refused for the wrong reason.
    s.ulSize = 12;
    EXPECT_EQ(step.setInfo(gray, &s), RTN_PAR);
    CImg bits = toCImg(PixelImage::bits(8, 2));
    s = settings(0, 128);
    EXPECT_EQ(step.setInfo(bits, &s), RTN_PAR);
    EXPECT_STREQ(step.getName(), "GrayToBinary");

    // A method the library has none for fails; the band is the new 1-bit band.
    s = settings(7, 128);
    // setInfo does not reject an unknown method; the failure appears only in IP. By then the gray
    // band has already been replaced, so a caller cannot retry with the same band after this
    // error.
    ASSERT_EQ(step.setInfo(gray, &s), RTN_OK);
    EXPECT_EQ(step.IP(gray), RTN_PAR);
    EXPECT_EQ(info(gray).lBps, 1);
    EXPECT_EQ(info(gray).lHeight, 2);
}
