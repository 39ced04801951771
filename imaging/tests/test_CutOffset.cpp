/*
 * Checks how CCutOffset drops lines at the top or bottom of a page, fed in bands or whole, and how
 * CFeedOffset turns a feed offset into lines. The helper band() writes page line numbers into the
 * pixels and kept() reads the first and last of them back, so tests compare ranges such as "30-39"
 * instead of pixel data. The sign of the offset and the side together choose the end that is cut.
 * Line counters run on from band to band, so a page has to go in from top to bottom.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/CutOffset.h"
#include "support/ImgBytes.h"

using namespace Vum::Rastro;
using namespace Vum::Rastro::ZTQ417;
using ztq::test::info;

namespace {

// A band of `h` lines whose every byte is its line number on the page, so that the
// kept lines show which they were.
CImg band(int32_t firstLine, int32_t h, int32_t spp = 1, uint32_t order = Vum::LINE_ORDER) {
    CImg img;
    EXPECT_TRUE(img.createImg(4, h, 8, spp, order, 300, 300));
    const int32_t lineBytes = int32_t(info(img).tImageSize) / h;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t k = 0; k < lineBytes; ++k) {
            // The number is cut to a byte, so a page in these tests must stay within 256 lines;
            // the longest here has 160.
            info(img).lpImage[y * lineBytes + k] = uint8_t(firstLine + y);
        }
    }
    return img;
}

// "empty", or the page lines a band holds as "first-last".
std::string kept(CImg& img) {
    if (img.isNull()) {
        return "empty";
    }
    const Vum::tagIMAGEINFO& i = info(img);
    const uint32_t lineBytes = i.tImageSize / uint32_t(i.lHeight);
    EXPECT_EQ(i.tImageSize, lineBytes * uint32_t(i.lHeight));
    return std::to_string(i.lpImage[0]) + "-" + std::to_string(i.lpImage[i.tImageSize - 1]);
}

}  // namespace

// A page fed in equal bands through the chain's streaming controller.
TEST(CutOffset, BandSequences) {
    struct Case {
        int32_t offset, side, length, bandHeight, bands;
        std::vector<std::string> want;
    };
    // Side 1 with a positive offset, or side 0 with a negative one, drops |offset| lines at the
    // top and ignores the length: 30 lines against bands of 20 empty the first and take 10 off the
    // second. The opposite pairs keep `length` lines from the top: 100 lines in bands of 40 leave
    // 80-99 of the third and nothing of the fourth.
    const Case cases[] = {
        {30, 1, 100, 20, 4, {"empty", "30-39", "40-59", "60-79"}},
        {30, 0, 100, 40, 4, {"0-39", "40-79", "80-99", "empty"}},
        {-30, 0, 100, 20, 3, {"empty", "30-39", "40-59"}},
        {-30, 1, 50, 40, 3, {"0-39", "40-49", "empty"}},
        {0, 1, 10, 20, 2, {"0-19", "20-39"}},
        {30, 1, 100, 30, 2, {"empty", "30-59"}},  // the cut falls on a band's end
        {5, 0, 40, 40, 2, {"0-39", "empty"}},
    };
    for (const Case& c : cases) {
        CIPController<CCutOffset> controller;
        controller.m_pIP = new CCutOffset;
        tagCUTOFFSETINFO s{kCutOffsetInfoSize, c.offset, c.side, c.length};
        std::vector<std::string> got;
        for (int32_t b = 0; b < c.bands; ++b) {
            CImg img = band(b * c.bandHeight, c.bandHeight);
            const bool last = b + 1 == c.bands;
            ASSERT_EQ(last ? controller.IPLast(img, &s) : controller.IPMiddle(img, &s), RTN_OK);
            got.push_back(kept(img));
        }
        EXPECT_EQ(got, c.want) << "offset " << c.offset << " side " << c.side;
    }
}

// A new setInfo starts a new page with both counters at 0.
TEST(CutOffset, NewPageRestartsTheCounters) {
    CCutOffset step;
    tagCUTOFFSETINFO top{kCutOffsetInfoSize, 30, 1, 0};
    for (int page = 0; page < 2; ++page) {
        CImg first = band(0, 20);
        ASSERT_EQ(step.IPFirstInterface(first, &top), RTN_OK);
        EXPECT_EQ(kept(first), "empty");
        CImg second = band(20, 20);
        ASSERT_EQ(step.IPMiddleInterface(second, &top), RTN_OK);
        EXPECT_EQ(kept(second), "30-39");
    }
    // The bottom cut keeps 25 of 40 lines. A counter carried over from the first page would leave
    // nothing of the second.
    tagCUTOFFSETINFO bottom{kCutOffsetInfoSize, 30, 0, 25};
    for (int page = 0; page < 2; ++page) {
        CImg whole = band(0, 40);
        ASSERT_EQ(step.IPInterface(whole, &bottom), RTN_OK);
        EXPECT_EQ(kept(whole), "0-24");
    }
}

// Line-order colour lines move with all three planes.
TEST(CutOffset, LineOrderColourKeepsWholeLines) {
    CCutOffset step;
    tagCUTOFFSETINFO s{kCutOffsetInfoSize, -3, 0, 0};
    CImg img = band(0, 8, 3, Vum::LINE_ORDER);
    ASSERT_EQ(step.IPInterface(img, &s), RTN_OK);
    EXPECT_EQ(info(img).lHeight, 5);
    EXPECT_EQ(info(img).tImageSize, 5u * 4 * 3);
    EXPECT_EQ(kept(img), "3-7");
    EXPECT_EQ(info(img).lpImage[4 * 3], 4);  // the second line, first plane
}

TEST(CutOffset, Settings) {
    CCutOffset step;
    CImg img = band(0, 4);
    tagCUTOFFSETINFO s{15, 10, 1, 0};
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(step.setInfo(img, &s), RTN_PAR);
    EXPECT_EQ(step.setInfoFirst(img, &s), RTN_PAR);
    // Middle and last bands may come without a record, unlike the first one, which sets up the
    // page.
    EXPECT_EQ(step.setInfoMiddle(img, nullptr), RTN_OK);
    EXPECT_EQ(step.setInfoLast(img, nullptr), RTN_OK);
    EXPECT_STREQ(step.getName(), "CutOffset");
    EXPECT_EQ(CCutOffset::CutOutHorizontal(img, 3, 2), RTN_PAR);
    EXPECT_EQ(kept(img), "0-3");
}

TEST(CutOffset, FeedOffsetInLines) {
    CFeedOffset offset;
    EXPECT_EQ(offset.offset(), 8670);
    // Lines are offset * dpi / 25400, truncated toward zero: 8670 * 600 / 25400 = 204.8 gives 204,
    // and -1 dpi gives -0.34, which becomes 0.
    const std::pair<int32_t, int32_t> cases[] = {{600, 204}, {300, 102}, {-600, -204}, {-1, 0}, {0, 0}};
    for (const auto& [dpi, lines] : cases) {
        EXPECT_EQ(offset.getOffset(dpi), lines) << dpi;
    }
    offset.setOffset(-2540);
    EXPECT_EQ(offset.getOffset(300), -30);
    offset.setOffset(0);
    EXPECT_EQ(offset.getOffset(600), 0);
    // a product beyond 32 bits does not wrap; a count beyond 32 bits is held
    EXPECT_EQ(CFeedOffset::toLines(2000000000, 9600), 755905511);
    // The product 4 * 10^18 still fits 64 bits, but the quotient of about 1.57 * 10^14 does not
    // fit int32_t and is held at its limit.
    EXPECT_EQ(CFeedOffset::toLines(2000000000, 2000000000), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(CFeedOffset::toLines(-2000000000, 2000000000), std::numeric_limits<int32_t>::min());
}
