/*
 * Checks the step that undoes a half turn or a mirrored scan, on the pixels and on the records
 * that describe the page. One call takes the image and a direction record, whose optional pointers
 * lead to the detected corners and the shadow margins; the step updates those in place. A half
 * turn may first cut the page to its length plus margins, while a mirror keeps the height. Refused
 * codes leave the geometry alone, though some of them still shorten the page.
 */
#include "pipeline/CorrectUnusualScanningDirection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ResultCodes.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using Vum::tagPOINT;
using Vum::Rastro::ZTQ417::CCorrectUnusualScanningDirection;
using Vum::Rastro::ZTQ417::kDetect4PointsInfoSize;
using Vum::Rastro::ZTQ417::kRemoveShadowInfoSize;
using Vum::Rastro::ZTQ417::tagDETECT4POINTSINFO;
using Vum::Rastro::ZTQ417::tagREMOVESHADOWINFO;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;
using Direction = CCorrectUnusualScanningDirection::tagCORRECTUNUSUALSCANNINGDIRECTIONINFO;

namespace {

// Being in the unnamed namespace, this is not found by argument-dependent lookup from inside
// EXPECT_EQ, so the tests compare points with EXPECT_TRUE.
bool operator==(const tagPOINT& a, const tagPOINT& b) {
    return a.x == b.x && a.y == b.y;
}

// The four margins all differ, so a swap of the wrong pair shows up. The rectangle is the bounding
// box of the corners: the smallest x and y are 100 and 80, the largest 2310 and 3310.
tagDETECT4POINTSINFO corners() {
    tagDETECT4POINTSINFO c{};
    c.ulSize = kDetect4PointsInfoSize;
    c.LeftTop = {100, 80};
    c.RightTop = {2300, 90};
    c.LeftBottom = {110, 3300};
    c.RightBottom = {2310, 3310};
    c.rectDoc = {100, 80, 2310, 3310};
    c.vectorSlant = {1024, 5};
    c.Size = {2480, 3508};
    c.lTopMargin = 11;
    c.lBottomMargin = 22;
    c.lLeftMargin = 33;
    c.lRightMargin = 44;
    c.lTopTrim = 7;
    return c;
}

int32_t run(CCorrectUnusualScanningDirection& step, CImg& img, Direction& d) {
    return step.IPInterface(img, &d);
}

}  // namespace

TEST(CorrectUnusualScanningDirection, AHalfTurnFirstEndsThePageAfterItsLength) {
    struct Case {
        int32_t lines;
        int32_t kept;
    };
    // The limit is length plus both margins, 3300 + 50 + 70 = 3420 lines. A longer page is cut to
    // it, an equal one stays whole, and a shorter one is not padded.
    for (const Case c : {Case{3600, 3420}, Case{3420, 3420}, Case{3000, 3000}}) {
        SCOPED_TRACE(c.lines);
        PixelImage src = PixelImage::gray(3, c.lines);
        for (int32_t y = 0; y < c.lines; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                // The byte pattern repeats only after 256 lines. The longest page loses 180 lines,
                // so turning the wrong end of it would give different values.
                src.at(x, y) = uint8_t(y * 3 + x);
            }
        }
        CImg img = toCImg(src);
        Direction d{CCorrectUnusualScanningDirection::kTurned180, 3300, 50, 70, nullptr, nullptr, 1};
        CCorrectUnusualScanningDirection step;
        ASSERT_EQ(run(step, img, d), RTN_OK);
        const Vum::tagIMAGEINFO& out = info(img);
        ASSERT_EQ(out.lHeight, c.kept);
        EXPECT_EQ(out.tImageSize, uint32_t(3 * c.kept));
        // Turned: the last kept line comes first, read right to left.
        for (const int32_t y : {0, 1, c.kept - 1}) {
            for (int32_t x = 0; x < 3; ++x) {
                ASSERT_EQ(out.lpImage[y * 3 + x], src.at(2 - x, c.kept - 1 - y)) << x << "," << y;
            }
        }
    }
}

TEST(CorrectUnusualScanningDirection, TheGeometryTurnsWithThePage) {
    CImg img = toCImg(PixelImage::gray(2500, 3500, 200));
    tagDETECT4POINTSINFO c = corners();
    const tagDETECT4POINTSINFO old = c;
    tagREMOVESHADOWINFO shadow{kRemoveShadowInfoSize, 3300, 100, 300};
    // 3300 + 100 + 100 equals the page height of 3500, so nothing is cut and the corners turn
    // about the full page.
    Direction d{CCorrectUnusualScanningDirection::kTurned180, 3300, 100, 100, &c, &shadow, 0};
    CCorrectUnusualScanningDirection step;
    ASSERT_EQ(run(step, img, d), RTN_OK);
    ASSERT_EQ(info(img).lWidth, 2500);
    ASSERT_EQ(info(img).lHeight, 3500);
    // Each corner lands on the opposite one: (100, 80) becomes the new right bottom.
    EXPECT_TRUE(c.RightBottom == (tagPOINT{2400, 3420}));
    // Points map to (2500 - x, 3500 - y), without a further minus one: the old right top (2300,
    // 90) becomes (200, 3410).
    EXPECT_TRUE(c.LeftBottom == (tagPOINT{200, 3410}));
    EXPECT_TRUE(c.RightTop == (tagPOINT{2390, 200}));
    EXPECT_TRUE(c.LeftTop == (tagPOINT{190, 190}));
    // The edges trade places too: the new left is 2500 - 2310 = 190 and the new top 3500 - 3310 =
    // 190, so left stays below right and top below bottom.
    EXPECT_EQ(c.rectDoc.left, 190);
    EXPECT_EQ(c.rectDoc.top, 190);
    EXPECT_EQ(c.rectDoc.right, 2400);
    EXPECT_EQ(c.rectDoc.bottom, 3420);
    EXPECT_EQ(c.lTopMargin, old.lBottomMargin);
    EXPECT_EQ(c.lBottomMargin, old.lTopMargin);
    EXPECT_EQ(c.lLeftMargin, old.lRightMargin);
    EXPECT_EQ(c.lRightMargin, old.lLeftMargin);
    EXPECT_TRUE(c.vectorSlant == old.vectorSlant);
    // The stored size is 2480 by 3508, unlike the 2500 by 3500 image, so it is plainly carried
    // over and not recomputed from the page.
    EXPECT_EQ(c.Size.cx, old.Size.cx);
    EXPECT_EQ(c.Size.cy, old.Size.cy);
    EXPECT_EQ(c.lTopTrim, old.lTopTrim);
    // The caller's shadow margins swap with the page.
    EXPECT_EQ(shadow.lScannerTopMargin, 300);
    EXPECT_EQ(shadow.lScannerBottomMargin, 100);
    EXPECT_EQ(shadow.lLength, 3300);
}

TEST(CorrectUnusualScanningDirection, AMirrorSwapsColumnsAndKeepsTheMiddleOne) {
    for (const int32_t spp : {1, 3}) {
        SCOPED_TRACE(spp);
        PixelImage src = spp == 1 ? PixelImage::gray(5, 3) : PixelImage::colour(5, 3, Vum::PIXEL_ORDER);
        src.randomize(3);
        CImg img = toCImg(src);
        tagDETECT4POINTSINFO c = corners();
        const tagDETECT4POINTSINFO old = c;
        tagREMOVESHADOWINFO shadow{kRemoveShadowInfoSize, 3300, 100, 300};
        // The length would cut the page: a mirror does not.
        Direction d{CCorrectUnusualScanningDirection::kMirrored, 1, 0, 0, &c, &shadow, 0};
        CCorrectUnusualScanningDirection step;
        ASSERT_EQ(run(step, img, d), RTN_OK);
        ASSERT_EQ(info(img).lHeight, 3);
        const Vum::tagIMAGEINFO& out = info(img);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                for (int32_t p = 0; p < spp; ++p) {
                    // Pixels change places but the samples within one keep their order, hence the
                    // same p on both sides. Column 2 of 5 maps to itself.
                    ASSERT_EQ(out.lpImage[y * out.lSync + x * spp + p], src.at(4 - x, y, p)) << x << "," << y;
                }
            }
        }
        const int32_t w = 5;
        // The corners lie far outside this 5-pixel page, so the results go negative, for example 5
        // - 2300 = -2295; the mapping must not clamp them. Each y moves along with its corner.
        EXPECT_TRUE(c.LeftTop == (tagPOINT{w - old.RightTop.x, old.RightTop.y}));
        EXPECT_TRUE(c.RightTop == (tagPOINT{w - old.LeftTop.x, old.LeftTop.y}));
        EXPECT_TRUE(c.LeftBottom == (tagPOINT{w - old.RightBottom.x, old.RightBottom.y}));
        EXPECT_TRUE(c.RightBottom == (tagPOINT{w - old.LeftBottom.x, old.LeftBottom.y}));
        EXPECT_EQ(c.rectDoc.left, w - old.rectDoc.right);
        EXPECT_EQ(c.rectDoc.right, w - old.rectDoc.left);
        EXPECT_EQ(c.rectDoc.top, old.rectDoc.top);
        EXPECT_EQ(c.rectDoc.bottom, old.rectDoc.bottom);
        EXPECT_EQ(c.lLeftMargin, old.lRightMargin);
        EXPECT_EQ(c.lRightMargin, old.lLeftMargin);
        EXPECT_EQ(c.lTopMargin, old.lTopMargin);
        // Top and bottom do not trade places in a mirror, so the shadow margins, which exist only
        // for those two sides, stay put.
        EXPECT_EQ(shadow.lScannerTopMargin, 100) << "a mirror leaves the shadow margins";
    }
}

TEST(CorrectUnusualScanningDirection, CodesThatChangeNothingOrAreRefused) {
    struct Case {
        const char* name;
        int32_t code;
        PixelImage page;
        int32_t result;
        int32_t height;  // afterwards
    };
    const Case cases[] = {
        {"none", 0, PixelImage::gray(4, 40), RTN_OK, 40},
        {"none too", 4, PixelImage::gray(4, 40), RTN_OK, 40},
        {"back turned", 6, PixelImage::gray(4, 40), RTN_NOTSUPPORTED, 30},
        {"unknown code", 3, PixelImage::gray(4, 40), RTN_NOTSUPPORTED, 40},
        {"mirror of line order", 8, PixelImage::colour(4, 40, Vum::LINE_ORDER), RTN_NOTSUPPORTED, 40},
        {"mirror of 16 bits", 8, PixelImage::make(4, 40, 8, 16, 1, Vum::PIXEL_ORDER, 0), RTN_NOTSUPPORTED,
         40},
        {"turn of 16 bits", 2, PixelImage::make(4, 40, 8, 16, 1, Vum::PIXEL_ORDER, 0), RTN_NOTSUPPORTED, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage src = c.page;
        src.randomize(9);
        CImg img = toCImg(src);
        const std::vector<uint8_t> before = bytes(img);
        tagDETECT4POINTSINFO corners4 = corners();
        tagREMOVESHADOWINFO shadow{kRemoveShadowInfoSize, 3300, 100, 300};
        // The length limit is 20 + 5 + 5 = 30 of the 40 lines. The expected heights show which
        // codes cut: both refused turns end at 30 lines, because the cut comes before the refusal.
        Direction d{c.code, 20, 5, 5, &corners4, &shadow, 0};
        CCorrectUnusualScanningDirection step;
        ASSERT_EQ(run(step, img, d), c.result);
        EXPECT_EQ(info(img).lHeight, c.height);
        const std::vector<uint8_t> after = bytes(img);
        // Only as many bytes as remain are compared, so for a page cut to 30 lines this proves
        // that its first 30 lines survived in place.
        EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin())) << "pixels unchanged";
        EXPECT_TRUE(corners4.LeftTop == corners().LeftTop);
        EXPECT_EQ(corners4.lTopMargin, corners().lTopMargin);
        EXPECT_EQ(shadow.lScannerTopMargin, 100);
    }
}

TEST(CorrectUnusualScanningDirection, RecordsAndBands) {
    CCorrectUnusualScanningDirection step;
    CImg img = toCImg(PixelImage::gray(4, 4));
    EXPECT_STREQ(step.getName(), "CorrectUnusualScanningDirection");
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    // Single bands are turned down: the last line of a page has to come out first, which a band
    // cannot know.
    EXPECT_EQ(step.IPFirst(img), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPLast(img), RTN_NOTSUPPORTED);
    // A length that says nothing keeps every line.
    Direction d{CCorrectUnusualScanningDirection::kTurned180, 0, 0, 0, nullptr, nullptr, 0};
    // Length and margins add up to 0 here; taken as a limit, that would leave an empty page.
    ASSERT_EQ(run(step, img, d), RTN_OK);
    EXPECT_EQ(info(img).lHeight, 4);
}
