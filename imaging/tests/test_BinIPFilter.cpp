// The black-and-white clean-up step over the library's dot erasing and pattern filter.
#include <gtest/gtest.h>

#include <vector>

#include "VumIp/BinFilter.h"
#include "VumIp/EraseDot.h"
#include "core/ResultCodes.h"
#include "pipeline/BinIPFilter.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// Sparse ink: isolated dots, small holes in blobs and ragged runs.
PixelImage speckled() {
    PixelImage noise = PixelImage::bits(61, 40);
    noise.randomize(17);
    PixelImage page = PixelImage::bits(61, 40);
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const bool blob = (x / 12 + y / 10) % 2 == 0;
            // Blobs with 1 in 8 pixels cleared, paper with 1 in 8 set.
            page.setBit(x, y, blob != (noise.at(x / 8, y) % 8 == 0 && noise.bit(x, y)));
        }
    }
    return page;
}

void eraseDots(PixelImage& p, int32_t kind) {
    tagVUMIMAGEINFO r = p.record();
    tagERASEDOTINFO e{kEraseDotInfoSize, kind, nullptr};
    ASSERT_EQ(EraseDot(&r, &r, &e), 1);
}

void smooth(PixelImage& p) {
    tagVUMIMAGEINFO r = p.record();
    tagBINFILTERINFO f{kBinFilterInfoSize, 3, 0, nullptr, nullptr};
    ASSERT_EQ(BinFilter(&r, &r, &f), 0);
}

std::vector<uint8_t> filtered(const PixelImage& page, uint32_t type) {
    CBinIPFilter step;
    tagBINIPFILTERINFO s{kBinIPFilterInfoSize, type};
    CImg img = toCImg(page);
    EXPECT_EQ(step.IPInterface(img, &s), RTN_OK);
    return bytes(img);
}

}  // namespace

// Holes are filled (kind 0) before dots are erased (kind 1), then the page is
// smoothed: the step gives what those library passes give in that order.
TEST(BinIPFilter, PassesRunInOrderByTheTypeBits) {
    const PixelImage page = speckled();
    PixelImage holes = page;
    eraseDots(holes, 0);
    PixelImage both = holes;
    eraseDots(both, 1);
    PixelImage all = both;
    smooth(all);
    PixelImage smoothOnly = page;
    smooth(smoothOnly);

    EXPECT_EQ(filtered(page, 0), page.px);
    EXPECT_EQ(filtered(page, 1), both.px);
    EXPECT_EQ(filtered(page, 2), smoothOnly.px);
    EXPECT_EQ(filtered(page, 3), all.px);

    // The page tells the orders apart.
    PixelImage reversed = page;
    eraseDots(reversed, 1);
    eraseDots(reversed, 0);
    EXPECT_NE(reversed.px, both.px);
    EXPECT_NE(both.px, page.px);
}

TEST(BinIPFilter, RefusesGrayPagesAndBadSettings) {
    CBinIPFilter step;
    tagBINIPFILTERINFO s{kBinIPFilterInfoSize, 3};
    CImg gray = toCImg(PixelImage::gray(20, 20, 128));
    const std::vector<uint8_t> before = bytes(gray);
    EXPECT_EQ(step.IPInterface(gray, &s), RTN_PAR);
    EXPECT_EQ(bytes(gray), before);
    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    s.ulSize = 12;
    EXPECT_EQ(step.setInfo(gray, &s), RTN_PAR);
    EXPECT_EQ(step.IPMiddle(gray), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "BinIPFilter");
}
