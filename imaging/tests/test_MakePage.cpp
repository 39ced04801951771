/*
 * Checks the step that rearranges a whole 8-bit page between line order, where each row is three
 * planes, and pixel order, where the three samples of a pixel lie together. Pages of repeatable
 * noise go through convert(), which runs a new CMakePage on them, and the result is compared with
 * an index formula, with the plain loop or with the bytes saved beforehand. Refused calls must
 * leave order and content as they were. The last test sends two bands through the controller,
 * which has to join them before the step runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/MakePage.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/PlainPaths.h"

using namespace Vum::Rastro;
using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;

namespace {

// Every byte distinct enough to show a misplaced sample.
CImg noisePage(int32_t w, int32_t h, int32_t spp, uint32_t order, int32_t sync = 0) {
    CImg img;
    // Without a given line length createImg chooses it; otherwise the caller can ask for padded
    // lines.
    if (sync == 0) {
        EXPECT_TRUE(img.createImg(w, h, 8, spp, order, 300, 600));
    } else {
        EXPECT_TRUE(img.createImg(w, h, sync, 8, spp, order, 300, 600));
    }
    // The seed depends only on the size, so a failing page can be reproduced. Padding bytes are
    // filled too, as the loop covers the whole buffer.
    uint32_t seed = static_cast<uint32_t>(w * 131 + h);
    for (uint32_t k = 0; k < info(img).tImageSize; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Bits 23 to 30 are taken because the low bits of such a generator repeat after a few
        // steps.
        info(img).lpImage[k] = static_cast<uint8_t>(seed >> 23);
    }
    return img;
}

int32_t convert(CImg& img, int32_t target) {
    CMakePage step;
    return step.IPInterface(img, &target);
}

}  // namespace

// Line order to pixel order and back, over odd sizes: every sample lands where the
// other order says and the round trip gives the buffer back byte for byte.
TEST(MakePage, ColourRoundTripsBetweenTheOrders) {
    for (int32_t w : {1, 2, 5, 17}) {
        for (int32_t h : {1, 3, 8}) {
            CImg page = noisePage(w, h, 3, LINE_ORDER);
            const std::vector<uint8_t> before = bytes(page);
            const uint32_t size = info(page).tImageSize;
            ASSERT_EQ(convert(page, 0), RTN_OK);
            const Vum::tagIMAGEINFO& p = info(page);
            EXPECT_EQ(p.ulRGBOrder, PIXEL_ORDER);
            // One line now holds all three samples of each pixel. In line order lSync is the
            // length of one plane, a third of the row, so the total size stays the same.
            EXPECT_EQ(p.lSync, 3 * w);
            EXPECT_EQ(p.tImageSize, size);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    for (int32_t k = 0; k < 3; ++k) {
                        // Plane k of row y starts at (3y + k) x w. For w = 5, the sample x = 3, y
                        // = 1, k = 2 moves from byte 5 x 5 + 3 = 28 to byte 15 + 9 + 2 = 26.
                        ASSERT_EQ(p.lpImage[y * 3 * w + 3 * x + k], before[size_t((3 * y + k) * w + x)])
                            << w << "x" << h << " at " << x << "," << y;
                    }
                }
            }
            ASSERT_EQ(convert(page, 1), RTN_OK);
            EXPECT_EQ(info(page).ulRGBOrder, LINE_ORDER);
            EXPECT_EQ(info(page).lSync, w);
            EXPECT_EQ(bytes(page), before) << w << "x" << h;
        }
    }
}

// The shuffling path gives the plain loop's bytes, for whole groups of sixteen
// pixels, a tail after them, and widths below a group.
TEST(MakePage, ShufflesGiveThePlainBytes) {
    // 1 and 15 stay below a group, 16 and 48 are whole groups, and 17, 31 and 100 leave tails of
    // 1, 15 and 4 pixels.
    for (const int32_t w : {1, 15, 16, 17, 31, 48, 100}) {
        for (const int32_t sync : {0, w + 5}) {
            CImg fast = noisePage(w, 3, 3, LINE_ORDER, sync);
            // Copied before the conversion, so both paths start from the same bytes.
            CImg plain = fast;
            ASSERT_EQ(convert(fast, PIXEL_ORDER), RTN_OK);
            {
                // Holds only to the end of this block, so the next round's fast page takes the
                // shuffling path again.
                ztq::test::ForcePlainPaths force;
                ASSERT_EQ(convert(plain, PIXEL_ORDER), RTN_OK);
            }
            EXPECT_EQ(bytes(fast), bytes(plain)) << w << " wide, lines of " << sync;
        }
    }
}

TEST(MakePage, GrayAndAlreadyOrderedPagesKeepTheirBuffer) {
    for (uint32_t from : {PIXEL_ORDER, LINE_ORDER}) {
        for (int32_t target : {0, 1}) {
            CImg gray = noisePage(7, 3, 1, from);
            const std::vector<uint8_t> before = bytes(gray);
            ASSERT_EQ(convert(gray, target), RTN_OK);
            // With one sample per pixel both orders have the same layout, so only the order field
            // changes.
            EXPECT_EQ(info(gray).ulRGBOrder, static_cast<uint32_t>(target));
            EXPECT_EQ(info(gray).lSync, 7);
            EXPECT_EQ(bytes(gray), before);
        }
        CImg colour = noisePage(5, 2, 3, from);
        const std::vector<uint8_t> before = bytes(colour);
        const int32_t sync = info(colour).lSync;
        // The target is the order the page already has, so there is nothing to move.
        ASSERT_EQ(convert(colour, static_cast<int32_t>(from)), RTN_OK);
        EXPECT_EQ(info(colour).lSync, sync);
        EXPECT_EQ(bytes(colour), before);
    }
}

TEST(MakePage, JpegStreamsAndUnknownTargets) {
    CImg jpeg;
    ASSERT_TRUE(jpeg.createJpg(100, 8, 3, 300, 300, 64));
    // Targets 3 and 4 are accepted for a stream and leave it a stream. 0 and 1 would need decoded
    // samples, which this step does not produce.
    EXPECT_EQ(convert(jpeg, 3), RTN_OK);
    EXPECT_EQ(convert(jpeg, 4), RTN_OK);
    EXPECT_EQ(convert(jpeg, 0), RTN_NOTSUPPORTED);
    EXPECT_EQ(convert(jpeg, 1), RTN_NOTSUPPORTED);
    EXPECT_EQ(info(jpeg).ulRGBOrder, Vum::STREAM_ORDER);

    // 3 is accepted for a stream but refused here, because this page holds raw samples.
    for (int32_t target : {2, -1, 3}) {
        CImg page = noisePage(4, 2, 3, LINE_ORDER);
        const std::vector<uint8_t> before = bytes(page);
        EXPECT_EQ(convert(page, target), RTN_NOTSUPPORTED) << target;
        EXPECT_EQ(info(page).ulRGBOrder, LINE_ORDER);
        EXPECT_EQ(bytes(page), before);
    }
}

TEST(MakePage, RefusesWhatItCannotConvertAndLeavesThePage) {
    CMakePage step;
    CImg page = noisePage(4, 2, 3, LINE_ORDER);
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    int32_t target = 0;
    // Bands never reach a whole-page step: its controller collects them.
    EXPECT_EQ(step.IPFirstInterface(page, &target), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPLastInterface(page, &target), RTN_NOTSUPPORTED);

    // A pixel row that does not split into three planes.
    CImg odd = noisePage(4, 2, 3, PIXEL_ORDER, 13);
    // Four pixels need 12 bytes and the line has 13, which is no multiple of 3.
    EXPECT_EQ(convert(odd, 1), RTN_PAR);
    EXPECT_EQ(info(odd).ulRGBOrder, PIXEL_ORDER);

    CImg deep;
    ASSERT_TRUE(deep.createImg(4, 2, 16, 3, LINE_ORDER));
    EXPECT_EQ(convert(deep, 0), RTN_NOTSUPPORTED);

    // Taken before allocations are made to fail, since the copy itself needs memory. The inner
    // block ends the failure before the bytes are read again for the comparison.
    const std::vector<uint8_t> before = bytes(page);
    {
        FailAllocationsAfter none(0);
        EXPECT_EQ(convert(page, 0), RTN_RES);
    }
    EXPECT_EQ(info(page).ulRGBOrder, LINE_ORDER);
    EXPECT_EQ(bytes(page), before);
}

TEST(MakePage, RunsOnceOnTheCollectedPage) {
    CIPController<CMakePage> controller;
    controller.m_pIP = new CMakePage;
    controller.m_lMode = 4;
    CImg page = noisePage(3, 4, 3, LINE_ORDER);
    CImg top;
    ASSERT_TRUE(top.createImg(3, 2, 8, 3, LINE_ORDER, 300, 600));
    CImg bottom;
    ASSERT_TRUE(bottom.createImg(3, 2, 8, 3, LINE_ORDER, 300, 600));
    // Each band has 2 rows of 3 planes of 3 bytes, 18 in all, so the two bands are the halves of
    // the 36-byte page.
    std::memcpy(info(top).lpImage, info(page).lpImage, 18);
    std::memcpy(info(bottom).lpImage, info(page).lpImage + 18, 18);
    int32_t target = 0;
    ASSERT_EQ(controller.IPMiddle(top, &target), RTN_OK);
    // The last band's image receives the whole converted page, which is why its height grows from
    // 2 to 4.
    ASSERT_EQ(controller.IPLast(bottom, &target), RTN_OK);
    // Converting the same page directly gives the bytes expected from the banded run.
    ASSERT_EQ(convert(page, 0), RTN_OK);
    EXPECT_EQ(info(bottom).lHeight, 4);
    EXPECT_EQ(bytes(bottom), bytes(page));
    EXPECT_STREQ(controller.m_pIP->getName(), "MakePage");
}
