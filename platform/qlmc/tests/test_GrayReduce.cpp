/*
 * Tests how a page is reduced to a smaller gray image before detection: which factor a resolution
 * gets, how pixels of the three kinds become gray means, and which page records are refused. The
 * records are built on small arrays whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "orientation/GrayReduce.h"

namespace {

// The record only points into px, so the vector has to outlive it.
QLMCPAGE pageOf(const std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t sync, int32_t kind,
                int32_t res) {
    return QLMCPAGE{px.data(), sync, w, h, res, res, kind, 0, 0};
}

TEST(GrayReduce, FactorsKeepAboutDetectionResolution) {
    // These factors are ppi / 150 rounded down, but at least 1: 299 stays 1, 450 gives 3, and a
    // zero or negative resolution leaves the page unreduced.
    const struct {
        int32_t ppi, factor;
    } cases[] = {{0, 1}, {-300, 1}, {150, 1}, {299, 1}, {300, 2}, {450, 3}, {600, 4}, {1200, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(qlmc::reduceFactor(c.ppi), c.factor) << c.ppi;
    }
}

TEST(GrayReduce, AveragesBlocksOfEveryKindWithShortTailBlocks) {
    // Gray 5 x 3 at 300 dpi: blocks of 2 x 2, the last column and row shorter.
    const std::vector<uint8_t> gray = {0, 100, 200, 0, 50, /**/ 100, 200, 0, 0, 70, 10, 30, 250, 250, 90};
    qlmc::ReducedPage r = qlmc::reducePage(pageOf(gray, 5, 3, 5, QLMC_KIND_GRAY8, 300));
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.ppi, 150);
    // First block: (0 + 100 + 100 + 200) / 4 = 100. The tail column has two pixels, (50 + 70) / 2
    // = 60, and the corner is the single 90; dividing by a full four would darken the edges.
    EXPECT_EQ(r.px, (std::vector<uint8_t>{100, 50, 60, 20, 250, 90}));

    // One bit, set is black: a row of 16 pixels, the first 4 set, at 200 dpi (kept).
    const std::vector<uint8_t> bits = {0xF0, 0x01};
    r = qlmc::reducePage(pageOf(bits, 16, 1, 2, QLMC_KIND_BINARY1, 200));
    ASSERT_EQ(r.px.size(), 16u);
    EXPECT_EQ(r.px[3], 0);
    EXPECT_EQ(r.px[4], 255);
    EXPECT_EQ(r.px[15], 0);

    // Colour: luminance weights, pure red, green, blue and white.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    r = qlmc::reducePage(pageOf(rgb, 4, 1, 12, QLMC_KIND_COLOR24, 150));
    // The three pure colours add up to 253 while white must be 255, so the weighted channels have
    // to be summed before the fraction is cut off.
    EXPECT_EQ(r.px, (std::vector<uint8_t>{76, 149, 28, 255}));
}

TEST(GrayReduce, RefusesUnsoundRecords) {
    const std::vector<uint8_t> px(64);
    EXPECT_TRUE(qlmc::checkPage(pageOf(px, 8, 8, 8, QLMC_KIND_GRAY8, 300)));
    EXPECT_TRUE(qlmc::checkPage(pageOf(px, 8, 8, 1, QLMC_KIND_BINARY1, 300)));
    // The smallest pitch for 8 pixels is 8 bytes in gray, 1 in one-bit and 24 in colour, so 7 here
    // and 23 below are each one byte short.
    EXPECT_FALSE(qlmc::checkPage(pageOf(px, 8, 8, 7, QLMC_KIND_GRAY8, 300)));     // short rows
    EXPECT_FALSE(qlmc::checkPage(pageOf(px, 8, 2, 23, QLMC_KIND_COLOR24, 300)));  // short rows
    EXPECT_FALSE(qlmc::checkPage(pageOf(px, 0, 8, 8, QLMC_KIND_GRAY8, 300)));
    EXPECT_FALSE(qlmc::checkPage(pageOf(px, 8, -1, 8, QLMC_KIND_GRAY8, 300)));
    EXPECT_FALSE(qlmc::checkPage(pageOf(px, 8, 8, 8, 16, 300)));  // unknown kind
    QLMCPAGE none = pageOf(px, 8, 8, 8, QLMC_KIND_GRAY8, 300);
    none.lpImage = nullptr;
    EXPECT_FALSE(qlmc::checkPage(none));
}

}  // namespace
