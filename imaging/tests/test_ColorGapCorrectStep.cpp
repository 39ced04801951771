// The colour-gap correction step over the library's correction: settings, the gap
// parameters by resolution, whole pages, and bands with the lines held back.
#include <gtest/gtest.h>

#include <vector>

#include "VumIp/ColorGap.h"
#include "core/ResultCodes.h"
#include "pipeline/ColorGapCorrect.h"
#include "support/AllocFailure.h"
#include "support/CImgPage.h"
#include "support/FringePages.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using Image = Vum::Rastro::CImg;  // ::CImg is the detector image of VumIp/ColorGap.h
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// Fringe lines for the correction near the top and near the bottom, and runs of
// fringe and neutral colours in the columns between.
PixelImage busy(int32_t h = 40) {
    PixelImage p = ztq::test::fringe::FringePage(31, h, h - 6);
    const PixelImage mixed = ztq::test::fringe::MixedPage(31, h);
    const PixelImage top = ztq::test::fringe::FringePage(31, h, 4);
    for (int32_t y = 0; y < h - 8; ++y) {
        for (int32_t x = 0; x < 31; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                p.at(x, y, c) = x < 10 ? top.at(x, y, c) : mixed.at(x, y, c);
            }
        }
    }
    return p;
}

Image image(const PixelImage& p, int32_t dpi) {
    Image img = toCImg(p);
    info(img).lXResolution = dpi;
    info(img).lYResolution = dpi;
    return img;
}

// The library's correction of the whole page in place.
std::vector<uint8_t> corrected(const PixelImage& page, int32_t dpi, const tagGAPPARAM* param,
                               uint32_t lightOrder = 0) {
    PixelImage p = page;
    tagVUMIMAGEINFO r = p.record();
    r.lYResolution = dpi;
    r.lXResolution = dpi;
    COLORGAPINFO record{};
    record.dwSize = kColorGapInfoSize;
    record.bLast = 1;
    record.pGapParam = param;
    record.dwLightOrder = lightOrder;
    EXPECT_EQ(ColorGapCorrect(&r, &r, &record), 0);
    return p.px;
}

CColorGapCorrect::tagCOLORGAPSTEPINFO settings(uint32_t reverse = 0) {
    return {CColorGapCorrect::kInfoSize, reverse};
}

}  // namespace

TEST(ColorGapCorrectStep, GapParametersByVerticalResolution) {
    using Row = std::vector<uint32_t>;
    const Row r150{56, 104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96};
    const Row r200{56, 96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96};
    const Row r300{56, 84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92};
    const Row r600{56, 84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92};
    const std::pair<int32_t, Row> rows[] = {{150, r150}, {400, r150}, {200, r200}, {300, r300}, {600, r600}};
    for (const auto& [dpi, row] : rows) {
        const tagGAPPARAM* p = CColorGapCorrect::gapParameters(dpi);
        ASSERT_NE(p, nullptr) << dpi;
        Row got{p->dwGapParamSize};
        got.insert(got.end(), std::begin(p->dwParam), std::end(p->dwParam));
        EXPECT_EQ(got, row) << dpi;
    }
    EXPECT_EQ(CColorGapCorrect::gapParameters(250), nullptr);
    EXPECT_EQ(CColorGapCorrect::gapParameters(0), nullptr);
}

// A whole page is corrected in place with its resolution's parameters; without a
// row (250 dpi) the library's own; the reverse-feed flag is the library's light order.
TEST(ColorGapCorrectStep, WholePageTakesTheParametersOfItsResolution) {
    const PixelImage page = busy();
    struct Case {
        int32_t dpi;
        uint32_t reverse;
    };
    for (const Case c : {Case{300, 0}, Case{250, 0}, Case{200, 1}}) {
        SCOPED_TRACE(c.dpi);
        CColorGapCorrect step;
        auto s = settings(c.reverse);
        Image img = image(page, c.dpi);
        ASSERT_EQ(step.IPInterface(img, &s), RTN_OK);
        EXPECT_EQ(bytes(img), corrected(page, c.dpi, CColorGapCorrect::gapParameters(c.dpi), c.reverse));
        EXPECT_EQ(step.handle(), nullptr);
    }
    // The page tells the choices apart.
    EXPECT_NE(corrected(page, 300, nullptr), page.px);
    EXPECT_NE(corrected(page, 200, CColorGapCorrect::gapParameters(200), 1),
              corrected(page, 200, CColorGapCorrect::gapParameters(200), 0));
}

// The first band keeps its last 13 lines back; a last band without lines brings them
// out in a new image, and the bands join to the whole page's correction.
TEST(ColorGapCorrectStep, EmptyLastBandDeliversTheHeldLines) {
    const PixelImage page = busy(40);
    CColorGapCorrect step;
    auto s = settings();
    Image first = image(page, 300);
    ASSERT_EQ(step.IPFirstInterface(first, &s), RTN_OK);
    EXPECT_EQ(info(first).lHeight, 40 - kColorGapDelay);
    EXPECT_NE(step.handle(), nullptr);
    Image last;
    ASSERT_EQ(step.IPLastInterface(last, &s), RTN_OK);
    EXPECT_EQ(info(last).lHeight, kColorGapDelay);
    EXPECT_EQ(info(last).lWidth, 31);
    EXPECT_EQ(info(last).lYResolution, 300);
    EXPECT_EQ(step.handle(), nullptr);
    EXPECT_NE(bytes(last),
              std::vector<uint8_t>(page.px.end() - kColorGapDelay * page.lineStride(), page.px.end()));
    std::vector<uint8_t> joined = bytes(first);
    const std::vector<uint8_t> tail = bytes(last);
    joined.insert(joined.end(), tail.begin(), tail.end());
    EXPECT_EQ(joined, corrected(page, 300, nullptr));
}

// A first band shorter than the lines held back comes out empty: its lines arrive
// with the later bands, not twice.
TEST(ColorGapCorrectStep, BandOfHeldLinesOnlyComesOutEmpty) {
    const PixelImage page = busy(20);
    CColorGapCorrect step;
    auto s = settings();
    PixelImage top = page;
    top.height = 8;
    top.px.resize(size_t(8 * top.lineStride()));
    PixelImage rest = page;
    rest.height = 12;
    rest.px.erase(rest.px.begin(), rest.px.begin() + 8 * rest.lineStride());
    Image first = image(top, 300);
    ASSERT_EQ(step.IPFirstInterface(first, &s), RTN_OK);
    EXPECT_TRUE(first.isNull());
    Image last = image(rest, 300);
    ASSERT_EQ(step.IPLastInterface(last, &s), RTN_OK);
    EXPECT_EQ(info(last).lHeight, 20);
    EXPECT_EQ(bytes(last), corrected(page, 300, nullptr));
}

TEST(ColorGapCorrectStep, RefusedBandsSettingsAndImages) {
    CColorGapCorrect step;
    auto s = settings();
    Image gray = toCImg(PixelImage::gray(31, 20, 90));
    const std::vector<uint8_t> before = bytes(gray);
    EXPECT_EQ(step.IPFirstInterface(gray, &s), RTN_NOTSUPPORTED);
    EXPECT_EQ(bytes(gray), before);
    Image lineOrder = toCImg(PixelImage::colour(31, 20, Vum::LINE_ORDER));
    EXPECT_EQ(step.IPInterface(lineOrder, &s), RTN_NOTSUPPORTED);
    Image empty;
    EXPECT_EQ(step.IPMiddle(empty), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IP(empty), RTN_OK);

    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    s.ulSize = 12;
    EXPECT_EQ(step.setInfo(gray, &s), RTN_PAR);
    EXPECT_STREQ(step.getName(), "ColorGapCorrect");

    // The last band's new image cannot get pixels: 3, the held lines stay held.
    s = settings();
    Image first = image(busy(30), 300);
    ASSERT_EQ(step.IPFirstInterface(first, &s), RTN_OK);
    Image last = image(busy(10), 300);
    {
        FailAllocationsAfter fail(0);
        EXPECT_EQ(step.IPLastInterface(last, &s), RTN_RES);
    }
    EXPECT_NE(step.handle(), nullptr);
    EXPECT_EQ(step.IPLastInterface(last, &s), RTN_OK);
    EXPECT_EQ(info(last).lHeight, 10 + kColorGapDelay);
}
