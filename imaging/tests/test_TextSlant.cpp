/*
 * Measures made-up text pages whose lines are sheared by a known slope, where slope n means one
 * pixel of height in n pixels of width, so the expected angle is atan(1 / n) in radians. The first
 * tests go through DetectTextSlant, which turns colour into gray and then into one bit, and may
 * halve the resolution before it measures. Others take the row counting, scoring, halving and gray
 * conversion one at a time with small images worked out by hand. RotateImage is tested as a second
 * way into the same measurement, with its own error codes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VumIp/RotateImage.h"
#include "VumIp/TextSlant.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

using ztq::test::PixelImage;
using ztq::test::TextLayout;
using ztq::test::TextPageOptions;

namespace {

// The functor handle starts as null, so a test can tell afterwards whether the detection has
// released what it put there.
tagBINFUNCINFO thresholdMethod(int32_t slice = 128) {
    return tagBINFUNCINFO{kBinFuncInfoSize, 0, slice, slice, 0, nullptr};
}

// The record keeps only a pointer to the method, which must outlive it. The 99.0 is no real
// result: it stays when a record is refused untouched, while a failure after the start leaves 0.0.
tagDETECTTEXTSLANTINFO slantRecord(tagBINFUNCINFO* method, int32_t resolution = 0) {
    return tagDETECTTEXTSLANTINFO{kDetectTextSlantInfoMinSize, method, resolution, 0, 99.0};
}

struct SlantCase {
    std::string name;
    TextLayout layout;
    int32_t slope;
    double angle;
};

// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the structure.
void PrintTo(const SlantCase& c, std::ostream* os) {
    *os << c.name;
}

class TextSlantPage : public testing::TestWithParam<SlantCase> {};

TEST_P(TextSlantPage, FindsTheSlopeOfShearedTextLines) {
    const SlantCase& c = GetParam();
    PixelImage page = ztq::test::makeTextPage(TextPageOptions{.slope = c.slope}, c.layout);
    tagVUMIMAGEINFO img = page.record();
    tagBINFUNCINFO method = thresholdMethod();
    tagDETECTTEXTSLANTINFO info = slantRecord(&method);

    ASSERT_EQ(DetectTextSlant(&img, &info), 0);
    // The comparison can be this strict because the detection answers with the angle of a
    // whole-number slope. For slope 281 that is atan(1 / 281), about 0.00356 radians.
    EXPECT_DOUBLE_EQ(info.dAngle, c.angle);
    EXPECT_EQ(method.hBinFunc, nullptr);  // the functor is released after use
}

// GoogleTest accepts only letters, digits and underscores in these names and they must be unique,
// hence "minus64" instead of a sign.
INSTANTIATE_TEST_SUITE_P(Layouts, TextSlantPage,
                         testing::Values(SlantCase{"bits_281", TextLayout::Bits, 281, std::atan(1.0 / 281)},
                                         SlantCase{"bits_minus64", TextLayout::Bits, -64,
                                                   -std::atan(1.0 / 64)},
                                         SlantCase{"bits_straight", TextLayout::Bits, 0, 0.0},
                                         SlantCase{"gray_281", TextLayout::Gray, 281, std::atan(1.0 / 281)},
                                         SlantCase{"colour_pixel_order_144", TextLayout::ColorPixelOrder, 144,
                                                   std::atan(1.0 / 144)},
                                         SlantCase{"colour_line_order_minus281", TextLayout::ColorLineOrder,
                                                   -281, -std::atan(1.0 / 281)}),
                         [](const testing::TestParamInfo<SlantCase>& p) { return p.param.name; });

// A 1-bit image with every pixel doubled in both directions.
PixelImage doubled(const PixelImage& src) {
    PixelImage out = PixelImage::bits(2 * src.width, 2 * src.height, 0);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            // Halving the target coordinates gives each source pixel a 2 x 2 block: targets (4,6),
            // (5,6), (4,7) and (5,7) all read source (2,3).
            if (src.bit(x / 2, y / 2)) {
                out.px[size_t(y) * size_t(out.sync) + size_t(x / 8)] |= bBitMask[x % 8];
            }
        }
    }
    return out;
}

// Works on one-bit pages only, since the record carries no threshold method. The resolution is
// written into the image record alone, so the same pixels can be measured under several
// resolutions.
double measure(PixelImage& page, int32_t xdpi, int32_t limit) {
    tagVUMIMAGEINFO img = page.record();
    img.lXResolution = img.lYResolution = xdpi;
    tagDETECTTEXTSLANTINFO info = slantRecord(nullptr, limit);
    EXPECT_EQ(DetectTextSlant(&img, &info), 0);
    return info.dAngle;
}

TEST(TextSlant, HalvesOnceFromTwiceTheResolutionLimit) {
    // One-pixel lines one pixel apart: a page that halving destroys.
    PixelImage fine = ztq::test::makeTextPage(TextPageOptions{.slope = 281, .lineHeight = 1, .lineGap = 1},
                                              TextLayout::Bits);
    EXPECT_DOUBLE_EQ(measure(fine, 299, 150), std::atan(1.0 / 281));
    // 300 is exactly twice the limit of 150, so the page is halved, while 299 above is not.
    // Halving keeps every second row, which wipes out the alternation of one-pixel lines and gaps,
    // and nothing is left to measure.
    EXPECT_EQ(measure(fine, 300, 150), 0.0);

    // At 600 dpi the same page in 2 x 2 blocks: halved once it is the fine page again.
    PixelImage coarse = doubled(fine);
    // After one halving the page has 300 dpi, still twice the limit. A second halving would
    // destroy the lines as above, so the right angle proves that it is done once and not repeated.
    EXPECT_DOUBLE_EQ(measure(coarse, 600, 150), std::atan(1.0 / 281));
}

TEST(TextSlant, RefusesRecordsAndImagesItCannotMeasure) {
    PixelImage gray = ztq::test::makeTextPage(TextPageOptions{.slope = 281}, TextLayout::Gray);
    PixelImage colour = ztq::test::makeTextPage(TextPageOptions{.slope = 281}, TextLayout::ColorPixelOrder);
    tagVUMIMAGEINFO grayImg = gray.record();
    tagVUMIMAGEINFO colourImg = colour.record();
    tagBINFUNCINFO method = thresholdMethod();

    EXPECT_EQ(DetectTextSlant(&grayImg, nullptr), 87);
    tagDETECTTEXTSLANTINFO shortRecord = slantRecord(&method);
    // The size is checked before anything is written, because a shorter record might not have room
    // for the angle.
    shortRecord.ulSize = 20;
    EXPECT_EQ(DetectTextSlant(&grayImg, &shortRecord), 87);
    EXPECT_EQ(shortRecord.dAngle, 99.0);  // a short record is not written

    tagDETECTTEXTSLANTINFO noMethod = slantRecord(nullptr);
    // A colour page cannot be measured without a threshold method; one-bit pages can, as the
    // halving test does.
    EXPECT_EQ(DetectTextSlant(&colourImg, &noMethod), 87);

    tagVUMIMAGEINFO noPixels = grayImg;
    noPixels.lpImage = nullptr;
    tagDETECTTEXTSLANTINFO info = slantRecord(&method);
    EXPECT_EQ(DetectTextSlant(&noPixels, &info), 87);
}

TEST(TextSlant, ReportsAFailedBinarisation) {
    // Without the check the blank 1-bit copy would measure as a straight page.
    PixelImage page = ztq::test::makeTextPage(TextPageOptions{.slope = 281}, TextLayout::Gray);
    tagVUMIMAGEINFO img = page.record();
    tagBINFUNCINFO noSuchMethod = thresholdMethod();
    // Mode 7 makes the binarisation fail, and its error 87 has to reach the caller. The angle is
    // 0.0 and not 99.0, since the record itself was valid and was cleared first.
    noSuchMethod.lMode = 7;
    tagDETECTTEXTSLANTINFO info = slantRecord(&noSuchMethod);

    EXPECT_EQ(DetectTextSlant(&img, &info), 87);
    EXPECT_EQ(info.dAngle, 0.0);
}

TEST(TextSlant, ReportsMemoryForTheWorkingImage) {
    PixelImage page = ztq::test::makeTextPage(TextPageOptions{.slope = 281}, TextLayout::ColorPixelOrder);
    tagVUMIMAGEINFO img = page.record();
    tagBINFUNCINFO method = thresholdMethod();
    for (int ok : {0, 1}) {  // the gray copy, then the 1-bit copy
        tagDETECTTEXTSLANTINFO info = slantRecord(&method);
        // Declared after the page and the records, so that their own allocations are not counted.
        // With 0 the gray copy fails, with 1 the gray copy succeeds and the one-bit copy fails;
        // both must give 8, the code for lack of memory.
        ztq::test::FailAllocationsAfter fail(ok);
        EXPECT_EQ(DetectTextSlant(&img, &info), 8) << ok;
        EXPECT_EQ(info.dAngle, 0.0);
    }
}

TEST(TextSlant, BlankPageAndShortImagesScoreNothing) {
    PixelImage blank = PixelImage::bits(256, 64, 0);
    tagVUMIMAGEINFO img = blank.record();
    ACCURACYINFO best{0.0, 0};
    // The search reports success even when no slope scores, so a caller has to look at the
    // accuracy to tell a blank page. DetectTextSlant likewise treats it as straight.
    EXPECT_EQ(GetMaxAccuracy(img, &best), 1);
    EXPECT_EQ(best.dAccuracy, 0.0);
    tagDETECTTEXTSLANTINFO info = slantRecord(nullptr);
    ASSERT_EQ(DetectTextSlant(&img, &info), 0);
    EXPECT_EQ(info.dAngle, 0.0);

    // Two lines of stripes, 1130 pixels wide: slope 565 has no start row left.
    PixelImage stripes = PixelImage::bits(1130, 2, 0);
    // Only the first row is filled. The two rows then differ, which gives the unsheared score
    // something above zero to find.
    for (int32_t x = 0; x < stripes.sync; ++x) {
        stripes.px[size_t(x)] = 0xFF;
    }
    tagVUMIMAGEINFO s = stripes.record();
    EXPECT_GT(GetAccuracy(1, s, kNoShear), 0.0);
    // Over 1130 pixels a slope of 565 spans 1130 / 565 = 2 rows, as many as the image has. Both
    // directions must give 0 rather than read outside the image.
    EXPECT_EQ(GetAccuracy(1, s, 565), 0.0);
    EXPECT_EQ(GetAccuracy(-1, s, 565), 0.0);
}

TEST(TextSlant, ScoreIsTheMeanOfTheChangesAtOrAboveTheirMean) {
    // Rows with 0, 8, 8, 24, 24 black pixels: changes 8, 0, 16, 0, mean 24 / 5;
    // the changes at or above it are 8 and 16.
    PixelImage img = PixelImage::bits(32, 5, 0);
    // Each value is a number of 0xFF bytes, so 3 stands for 24 black pixels. A row has 32 / 8 = 4
    // bytes, and the last one stays white.
    const int blackBytes[] = {0, 1, 1, 3, 3};
    for (int32_t y = 0; y < 5; ++y) {
        for (int b = 0; b < blackBytes[y]; ++b) {
            img.px[size_t(y) * 4 + size_t(b)] = 0xFF;
        }
    }
    tagVUMIMAGEINFO r = img.record();
    EXPECT_DOUBLE_EQ(GetAccuracy(1, r, kNoShear), 12.0);

    // Sheared by 16 pixels per row: the line from row 0 takes its last two bytes from row 1.
    EXPECT_EQ(CountBlackPixels(1, r, 0, 16), 0u);
    // Row 2 gives its first two bytes, 8 black pixels, and row 3 gives bytes 2 and 3, of which
    // only byte 2 is black, 8 more.
    EXPECT_EQ(CountBlackPixels(1, r, 2, 16), 8u + 8u);
    // Direction -1 steps upwards: row 4 gives 16 from its first two bytes, then row 3 gives 8 from
    // its last two.
    EXPECT_EQ(CountBlackPixels(-1, r, 4, 16), 16u + 8u);
}

TEST(TextSlant, CountsOnlyWholeBytes) {
    PixelImage img = PixelImage::bits(12, 1, 0xFF);
    tagVUMIMAGEINFO r = img.record();
    // All 12 pixels are set, but the last 4 do not fill a byte and are left out of the count.
    EXPECT_EQ(CountBlackPixels(1, r, 0, kNoShear), 8u);
}

// A rotation record that measures the text of the whole colour page first.
tagROTATEINFO measuringRotation(const PixelImage& page, tagDETECTTEXTSLANTINFO* slant) {
    // The record starts as zeros, so fields not set here are 0. The corners span the whole page,
    // with right and bottom at the width and height themselves, and the page is passed as a single
    // last band. The slant record belongs to the caller.
    tagROTATEINFO r{};
    r.ulSize = kRotateInfoSize;
    r.ptLeftTop = {0, 0};
    r.ptRightTop = {page.width, 0};
    r.ptLeftBottom = {0, page.height};
    r.ptRightBottom = {page.width, page.height};
    r.lBitsPerPixel = 24;
    r.lSrcWidth = page.width;
    r.bLastBand = 1;
    r.bInterpolate = 1;
    r.dwFlag = ROTATE_FLAG_DETECT_TEXT_SLANT;
    r.pTextSlant = slant;
    return r;
}

TEST(TextSlant, RotationMeasuresTheTextOfTheCutOutPage) {
    PixelImage page = ztq::test::makeTextPage(TextPageOptions{.slope = -144}, TextLayout::ColorPixelOrder);
    tagVUMIMAGEINFO img = page.record();
    tagBINFUNCINFO method = thresholdMethod();
    tagDETECTTEXTSLANTINFO slant = slantRecord(&method, 150);  // measured at 150 dpi
    tagROTATEINFO r = measuringRotation(page, &slant);

    // Without a destination only the measurement runs.
    ASSERT_EQ(RotateImage(&img, nullptr, &r), ROTATE_OK);
    EXPECT_DOUBLE_EQ(slant.dAngle, -std::atan(1.0 / 144));
    EXPECT_EQ(r.ptRightTop.x, page.width);  // the caller's corners stay

    // The flag still asks for a measurement, so a missing slant record is an error and not a
    // request to skip it.
    r.pTextSlant = nullptr;
    EXPECT_EQ(RotateImage(&img, nullptr, &r), ROTATE_ERR_PARAM);
    r.pTextSlant = &slant;
    tagBINFUNCINFO noSuchMethod = thresholdMethod();
    // A failed measurement has to stop the rotation too; otherwise the page would be handled as if
    // its text were straight.
    noSuchMethod.lMode = 7;
    slant.pBinFuncInfo = &noSuchMethod;
    EXPECT_EQ(RotateImage(&img, nullptr, &r), ROTATE_ERR_PARAM);
}

TEST(TextSlant, TakesResolutionsUpTo9600Dpi) {
    PixelImage page = ztq::test::makeTextPage(TextPageOptions{.slope = 281}, TextLayout::ColorPixelOrder);
    tagBINFUNCINFO method = thresholdMethod();
    struct Case {
        int32_t x, y;
        bool taken;
    };
    // The limit is inclusive and holds for each axis alone, so one good axis does not excuse the
    // other. The INT32_MAX rows take the check to the end of the integer range.
    const Case cases[] = {{9600, 9600, true},      {9601, 300, false},      {300, 9601, false},
                          {INT32_MAX, 300, false}, {300, INT32_MAX, false}, {INT32_MAX, INT32_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " dpi");
        tagVUMIMAGEINFO img = page.record();
        img.lXResolution = c.x;
        img.lYResolution = c.y;
        tagDETECTTEXTSLANTINFO direct = slantRecord(&method, 150);
        // Both entry points must agree on the limit, though the same refusal is 87 here and
        // ROTATE_ERR_PARAM from RotateImage.
        EXPECT_EQ(DetectTextSlant(&img, &direct), c.taken ? 0 : 87);
        tagDETECTTEXTSLANTINFO slant = slantRecord(&method, 150);
        tagROTATEINFO r = measuringRotation(page, &slant);
        EXPECT_EQ(RotateImage(&img, nullptr, &r), c.taken ? ROTATE_OK : ROTATE_ERR_PARAM);
    }
}

// Pixel x of a 1-bit row.
bool bitAt(const uint8_t* row, int32_t x) {
    return (row[x / 8] & bBitMask[x % 8]) != 0;
}

TEST(HalveResolution, KeepsTheFirstPixelOfEveryPairOnEverySecondLine) {
    for (int32_t dstWidth = 1; dstWidth <= 20; ++dstWidth) {
        // The last pixel needed is 2 * dstWidth - 2, so 2 * dstWidth - 1 is the narrowest source
        // that will do. A width of 4 gets that minimum, 7, and a width of 3 gets the full 6.
        const int32_t srcWidth = 2 * dstWidth - 1 + dstWidth % 2;  // odd and even sources
        PixelImage src = PixelImage::bits(srcWidth, 7, 0);
        src.randomize(uint32_t(dstWidth));
        // The 7 source rows give rows 0, 2, 4 and 6, hence a height of 4. The 0xA5 filling makes
        // stale bits visible if the function leaves any behind.
        PixelImage dst = PixelImage::bits(dstWidth, 4, 0xA5);
        tagVUMIMAGEINFO s = src.record();
        tagVUMIMAGEINFO d = dst.record();
        ASSERT_EQ(HalveResolution(&d, &s), 0);
        for (int32_t y = 0; y < 4; ++y) {
            const uint8_t* out = dst.px.data() + size_t(y) * size_t(dst.sync);
            for (int32_t x = 0; x < dstWidth; ++x) {
                ASSERT_EQ(bitAt(out, x), src.bit(2 * x, 2 * y)) << dstWidth << " " << x << "," << y;
            }
            // The bits between the width and the end of the row must come out as zero and not keep
            // the old filling.
            for (int32_t x = dstWidth; x < dst.sync * 8; ++x) {
                ASSERT_FALSE(bitAt(out, x)) << "unused bit " << x << " of width " << dstWidth;
            }
        }
    }
}

TEST(HalveResolution, RefusesOtherDepthsAndTooSmallSources) {
    PixelImage gray = PixelImage::gray(8, 8);
    PixelImage bits = PixelImage::bits(8, 8);
    PixelImage half = PixelImage::bits(4, 4);
    tagVUMIMAGEINFO g = gray.record();
    tagVUMIMAGEINFO b = bits.record();
    tagVUMIMAGEINFO h = half.record();
    EXPECT_EQ(HalveResolution(&h, &g), -1);
    EXPECT_EQ(HalveResolution(&g, &b), -1);
    // Target pixel 3 comes from source pixel 2 * 3 = 6, but a row of 6 pixels ends at pixel 5.
    PixelImage small = PixelImage::bits(6, 8);
    tagVUMIMAGEINFO s = small.record();
    EXPECT_EQ(HalveResolution(&h, &s), -1);  // pixel 6 is needed
    EXPECT_EQ(HalveResolution(&h, &b), 0);
}

TEST(ToGrayRect, ConvertsEveryDepthWithTheTextSlantWeights) {
    struct Case {
        const char* name;
        PixelImage src;
        std::vector<uint8_t> expected;
    };
    PixelImage pixelOrder = PixelImage::colour(3, 2, Vum::PIXEL_ORDER, 255);
    // Pixel (1,0) becomes pure red and pixel (2,1) a dark blue on a white page, so channels read
    // in the wrong order would change the expected values.
    pixelOrder.at(1, 0, 0) = 255, pixelOrder.at(1, 0, 1) = 0, pixelOrder.at(1, 0, 2) = 0;
    pixelOrder.at(2, 1, 0) = 0, pixelOrder.at(2, 1, 1) = 0, pixelOrder.at(2, 1, 2) = 50;
    PixelImage lineOrder = PixelImage::colour(3, 2, Vum::LINE_ORDER, 255);
    lineOrder.at(1, 0, 0) = 255, lineOrder.at(1, 0, 1) = 0, lineOrder.at(1, 0, 2) = 0;
    lineOrder.at(2, 1, 0) = 0, lineOrder.at(2, 1, 1) = 0, lineOrder.at(2, 1, 2) = 50;
    PixelImage bits = PixelImage::bits(3, 2, 0);
    // The highest bit is the leftmost pixel and a set bit is black. 0x40 blackens pixel 1 of the
    // first row, and 0xA0 blackens pixels 0 and 2 of the second, which gives 255, 0, 255 and 0,
    // 255, 0.
    bits.px[0] = 0x40;
    bits.px[1] = 0xA0;
    PixelImage gray = PixelImage::gray(3, 2, 7, 4);
    std::vector<Case> cases = {
        // White is 74 + 150 + 29 = 253; pure red 74; blue 50 gives 5.7, rounded up to 6.
        {"pixel order", pixelOrder, {253, 74, 253, 253, 253, 6}},
        {"line order", lineOrder, {253, 74, 253, 253, 253, 6}},
        {"one bit", bits, {255, 0, 255, 0, 255, 0}},
        {"gray", gray, {7, 7, 7, 7, 7, 7}},
    };
    for (Case& c : cases) {
        PixelImage dst = PixelImage::gray(3, 2, 1);
        tagVUMIMAGEINFO d = dst.record();
        tagVUMIMAGEINFO s = c.src.record();
        // The line counter is added to, not set: it starts at 5 and the two converted rows bring
        // it to 7.
        tagTOGRAYFUNCINFO info{kToGrayFuncInfoSize, 5};
        EXPECT_EQ(ToGrayRect(&d, &s, &info), 0);
        EXPECT_EQ(dst.px, c.expected) << c.name;
        EXPECT_EQ(info.lLine, 7) << c.name;
        EXPECT_EQ(IpGetLastError(), 0u);
    }
}

// The function returns 0 in both refusals here, exactly as it does on success. A caller can only
// tell from an unchanged line counter and, for the image that does not fit, from IpGetLastError.
TEST(ToGrayRect, LeavesTheDestinationForShortRecordsAndUnsafeImages) {
    PixelImage src = PixelImage::colour(4, 2, Vum::PIXEL_ORDER, 255);
    PixelImage dst = PixelImage::gray(4, 2, 1);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    tagTOGRAYFUNCINFO shortInfo{4, 0};
    EXPECT_EQ(ToGrayRect(&d, &s, &shortInfo), 0);
    EXPECT_EQ(shortInfo.lLine, 0);

    // A destination of 3 pixels cannot take rows of 4. The call is refused before any pixel is
    // written, so the filling of 1 must survive everywhere.
    PixelImage narrow = PixelImage::gray(3, 2, 1);
    tagVUMIMAGEINFO n = narrow.record();
    tagTOGRAYFUNCINFO info{kToGrayFuncInfoSize, 0};
    EXPECT_EQ(ToGrayRect(&n, &s, &info), 0);
    EXPECT_EQ(IpGetLastError(), 87u);
    EXPECT_EQ(info.lLine, 0);
    EXPECT_EQ(narrow.px, std::vector<uint8_t>(6, 1));
    EXPECT_EQ(dst.px, std::vector<uint8_t>(8, 1));
}

}  // namespace
