// Blank-skip thresholds and the blank-page step over the library's edge counter.
#include <gtest/gtest.h>

#include <cstring>

#include "VumIp/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/IsBlankPage.h"
#include "support/AllocFailure.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

using namespace Vum::Rastro;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

struct Settings {
    uint8_t blank = 0xEE;
    CIsBlankPage::tagISBLANKPAGEINFO record;
    explicit Settings(int32_t slice)
        : record{CIsBlankPage::kInfoSize, 0, slice, 0, &blank, 128, 128, {0, 0}} {}
};

CImg grayPaper(int32_t w, int32_t h, int32_t dpi) {
    CImg img;
    EXPECT_TRUE(img.createImg(w, h, 8, 1, Vum::PIXEL_ORDER, dpi, dpi));
    std::memset(info(img).lpImage, 235, info(img).tImageSize);
    return img;
}

}  // namespace

TEST(BlankSkipThresh, PiecewiseLinearInTheSliceByDepthAndResolution) {
    struct Case {
        int32_t slice, bpp, dpi, threshold;
    };
    const Case cases[] = {
        {15, 8, 200, 791},    // between (10, 571) and (20, 1011)
        {10, 24, 600, 3623},  // the 600 dpi row as it stands
        {10, 24, 250, 1509},  // 3623 x 250 / 600
        {10, 1, 450, 2452},   // 3270 x 450 / 600
        {50, 1, 300, 7823},    {100, 1, 150, 100000}, {0, 8, 400, 0},
        {11, 24, 200, 604},     // 11 takes the second segment: 557 + 47.7
        {30, 8, 300, 3254},     // between (20, 2083) and (50, 5597)
        {75, 1, 150, 51843},    // between (50, 3686) and (100, 100000)
        {150, 1, 150, 196314},  // not clamped: the end segments extend
        {-5, 8, 300, -563},    {50, 16, 300, 0},      {50, 4, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slice << "/" << c.bpp << "/" << c.dpi);
        EXPECT_EQ(BlankSkipThresh::GetThresh(c.slice, c.bpp, c.dpi), c.threshold);
    }
    EXPECT_EQ(BlankSkipThresh::GetThreshFrom2Point(50, 3686, 100, 100000, 2000000000), INT32_MAX);
}

TEST(IsBlankPageStep, CountingAreaKeepsAFiveMillimetreBorder) {
    CImg page = grayPaper(2480, 3508, 300);
    const Vum::tagRECT area = CIsBlankPage::countingArea(info(page));
    EXPECT_EQ(area.left, 59);
    EXPECT_EQ(area.top, 59);
    EXPECT_EQ(area.right, 2480 - 59);
    EXPECT_EQ(area.bottom, 3508 - 59);
    // 118 pixels at 300 dpi leave nothing inside the border: the whole page counts.
    CImg narrow = grayPaper(118, 400, 300);
    const Vum::tagRECT whole = CIsBlankPage::countingArea(info(narrow));
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.right, 118);
    EXPECT_EQ(whole.bottom, 400);
}

TEST(IsBlankPageStep, PaperIsBlankAndTextIsNot) {
    CIsBlankPage step;
    Settings s(50);
    CImg paper = grayPaper(400, 500, 300);
    ASSERT_EQ(step.IPInterface(paper, &s.record), RTN_OK);
    EXPECT_EQ(s.blank, 1);

    s.record.lBlankSkipSlice = 10;
    ztq::test::TextPageOptions text;
    text.width = 400;
    text.height = 500;
    for (auto layout :
         {ztq::test::TextLayout::Bits, ztq::test::TextLayout::Gray, ztq::test::TextLayout::ColorPixelOrder}) {
        CImg page = toCImg(ztq::test::makeTextPage(text, layout));
        ASSERT_EQ(step.IPInterface(page, &s.record), RTN_OK);
        EXPECT_EQ(s.blank, 0) << int(layout);
    }
    // A depth the counter does not count has threshold 0: blank, since no edge is found.
    CImg deep;
    ASSERT_TRUE(deep.createImg(64, 64, 16, 1, Vum::PIXEL_ORDER, 300, 300));
    ASSERT_EQ(step.IPInterface(deep, &s.record), RTN_OK);
    EXPECT_EQ(s.blank, 1);
}

TEST(IsBlankPageStep, SliceZeroNeverCounts) {
    CIsBlankPage step;
    Settings s(0);
    CImg paper = toCImg(PixelImage::colour(100, 100, Vum::PIXEL_ORDER, 200));
    FailAllocationsAfter fail(0);  // counting would run out of memory
    EXPECT_EQ(step.IPInterface(paper, &s.record), RTN_OK);
    EXPECT_EQ(s.blank, 0);
}

// The counter answers -1 for every failure; memory (its last error 8) gives 3, any
// other reason 2, and the page is never called blank.
TEST(IsBlankPageStep, CounterFailuresLeaveThePageNotBlank) {
    CIsBlankPage step;
    Settings s(50);
    CImg gray = grayPaper(100, 100, 300);
    CImg colour = toCImg(PixelImage::colour(100, 100, Vum::PIXEL_ORDER, 200));
    {
        FailAllocationsAfter fail(0);
        EXPECT_EQ(step.IPInterface(colour, &s.record), RTN_RES);
    }
    EXPECT_EQ(s.blank, 0);
    s.blank = 0xEE;
    // Lines shorter than the width: the counter refuses the page (last error -1).
    CImg bits = toCImg(PixelImage::bits(100, 100));
    info(bits).lSync = 2;
    EXPECT_EQ(step.IPInterface(bits, &s.record), RTN_PAR);
    EXPECT_EQ(s.blank, 0);

    CImg empty;
    EXPECT_EQ(step.IP(empty), RTN_PAR);
    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    s.record.ulSize = 12;
    EXPECT_EQ(step.setInfo(gray, &s.record), RTN_PAR);
    EXPECT_EQ(step.IPFirst(gray), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "IsBlankPage");
}
