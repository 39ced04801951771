/*
 * Checks the step that lightens bright pixels of an RGB page by an amount taken from the product
 * of their three samples. A table of pixels and settings sends one chosen pixel at a time through
 * the step, in both sample orders, and whole pages are compared. The second test keeps one step
 * object through refused records and refused page kinds, so its order counts: the accepted record
 * has to be set first for the later checks to find it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/ResultCodes.h"
#include "pipeline/EraseBackPage.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using Vum::Rastro::CEraseBackPage;
using Vum::Rastro::CImg;
using Vum::Rastro::kEraseBackPageInfoSize;
using Vum::Rastro::RTN_OK;
using Vum::Rastro::RTN_PAR;
using Vum::Rastro::tagERASEBACKPAGEINFO;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

using Rgb = std::array<uint8_t, 3>;

// One pixel before and after the step, with the two settings used. Some rows sit on either side of
// the limit: 200,200,200 at coefficient 1 gives E 30, so threshold 30 lifts it and 31 does not.
struct LiftCase {
    Rgb in;
    uint32_t coefficient;
    uint32_t threshold;
    Rgb out;
};

// E = ((R G B >> 12) x 2^(c + 5)) >> 12, added when the threshold is not above it.
const LiftCase kLiftCases[] = {
    {{255, 255, 255}, 7, 4048, {255, 255, 255}},  // E 4048
    {{255, 255, 255}, 1, 63, {255, 255, 255}},    // E 63
    {{0, 0, 0}, 1, 0, {0, 0, 0}},                 // E 0 added
    {{0, 0, 0}, 7, 1, {0, 0, 0}},                 // left alone
    {{200, 200, 200}, 1, 30, {230, 230, 230}},    // P 1953, E 30
    {{200, 200, 200}, 1, 31, {200, 200, 200}},
    {{200, 200, 200}, 3, 0, {255, 255, 255}},   // E 122, limited
    {{100, 150, 200}, 2, 22, {122, 172, 222}},  // P 732, E 22
    {{100, 150, 200}, 2, 23, {100, 150, 200}},
    {{30, 240, 250}, 4, 54, {84, 255, 255}},  // P 439, E 54, limited per sample
};

}  // namespace

TEST(EraseBackPage, LiftsLightPixelsInPixelAndLineOrder) {
    for (const uint32_t order : {Vum::PIXEL_ORDER, Vum::LINE_ORDER}) {
        for (const LiftCase& c : kLiftCases) {
            SCOPED_TRACE(std::to_string(order) + ": " + std::to_string(c.in[0]) + "," +
                         std::to_string(c.in[1]) + "," + std::to_string(c.in[2]) + " c" +
                         std::to_string(c.coefficient) + " t" + std::to_string(c.threshold));
            // Both pages start alike and are set only at pixel (1, 1), so a change to one of the
            // other five pixels fails the comparison too.
            PixelImage src = PixelImage::colour(3, 2, order);
            PixelImage want = src;
            for (int ch = 0; ch < 3; ++ch) {
                src.at(1, 1, ch) = c.in[size_t(ch)];
                want.at(1, 1, ch) = c.out[size_t(ch)];
            }
            CEraseBackPage step;
            CImg img = toCImg(src);
            tagERASEBACKPAGEINFO r{kEraseBackPageInfoSize, c.coefficient, c.threshold};
            ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
            EXPECT_EQ(bytes(img), want.px);
        }
    }
}

TEST(EraseBackPage, RefusesBadRecordsAndOtherPages) {
    CEraseBackPage step;
    EXPECT_STREQ(step.getName(), "EraseBackPage");
    CImg none;
    tagERASEBACKPAGEINFO good{kEraseBackPageInfoSize, 5, 100};
    ASSERT_EQ(step.setInfo(none, &good), RTN_OK);
    // Coefficients 0 and 8 fall just outside 1 to 7; the last record is refused for its size.
    const tagERASEBACKPAGEINFO bad[] = {
        {kEraseBackPageInfoSize, 0, 1}, {kEraseBackPageInfoSize, 8, 1}, {8, 3, 1}};
    for (const tagERASEBACKPAGEINFO& b : bad) {
        tagERASEBACKPAGEINFO r = b;
        EXPECT_EQ(step.setInfo(none, &r), RTN_PAR) << r.ulSize << "/" << r.ulCoefficient;
        EXPECT_EQ(step.setInfoFirst(none, &r), RTN_PAR);
    }
    EXPECT_EQ(step.setInfo(none, nullptr), RTN_PAR);
    EXPECT_EQ(step.Info().ulCoefficient, 5u);
    EXPECT_EQ(step.Info().ulThreshold, 100u);

    // Gray and 16-bit colour are refused. Samples of 250 at the kept coefficient 5 would give E
    // 953, far above threshold 100, so a lift would show.
    const PixelImage pages[] = {PixelImage::gray(6, 2, 250), PixelImage::make(2, 2, 12, 16, 3, 0, 250)};
    for (const PixelImage& p : pages) {
        CImg img = toCImg(p);
        EXPECT_EQ(step.IP(img), RTN_PAR);
        EXPECT_EQ(bytes(img), p.px);
    }
}
