/*
 * Checks the quarter turns, the half turn and the top-to-bottom mirror of CRotate90x against a
 * per-pixel coordinate map. A test fills a page with noise, keeps a copy, turns the page in place
 * through turn() and hands both to mismatch(), which asks sourceOf() where each output pixel came
 * from and returns a text that is empty on success. Angles, formats and failed allocations that
 * must be refused are checked the other way round: the page has to hold the same bytes as before
 * the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/Rotate90x.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/PixelSample.h"

using namespace Vum::Rastro;
using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;
using ztq::test::sample;

namespace {

struct Kind {
    const char* name;
    int32_t bps;
    int32_t spp;
};
constexpr Kind kGray{"gray", 8, 1};
constexpr Kind kColour{"colour", 8, 3};
constexpr Kind kBits{"1-bit", 1, 1};

// A page of random bytes, padding included, at 300 x 600 dpi, placed at (5, 7).
CImg noisePage(const Kind& k, int32_t w, int32_t h, uint32_t order = PIXEL_ORDER) {
    CImg img;
    const int32_t sync = CImg::calcMinSync(w, k.bps, k.spp, order);
    EXPECT_TRUE(img.createImg(5, 7, w, h, sync, k.bps, k.spp, order, 300, 600));
    // The seed depends on size and depth alone, so equal arguments give the same page in each run
    // and a failure can be repeated.
    uint32_t seed = static_cast<uint32_t>(w * 977 + h * 13 + k.bps);
    for (uint32_t i = 0; i < info(img).tImageSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bits 23 to 30 are taken because the low bits of such a generator repeat after short
        // periods.
        info(img).lpImage[i] = static_cast<uint8_t>(seed >> 23);
    }
    return img;
}

// Where output pixel (x, y) comes from for a clockwise turn of the given angle.
void sourceOf(int angle, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy) {
    switch (angle) {
        // w and h are the size of the source, not of the output. For a 3 x 2 page turned by 90,
        // output (0, 0) comes from source (0, 1), the bottom of the first column.
        case 90:
            sx = y;
            sy = h - 1 - x;
            return;
        case 270:
            sx = w - 1 - y;
            sy = x;
            return;
        case 180:
            sx = w - 1 - x;
            sy = h - 1 - y;
            return;
        default:  // -180: top to bottom
            sx = x;
            sy = h - 1 - y;
    }
}

// Empty when out is in turned by angle pixel by pixel, with the shortest rows, the
// padding bits 0 and position and resolutions kept.
std::string mismatch(const Vum::tagIMAGEINFO& out, const Vum::tagIMAGEINFO& in, int angle) {
    // Only quarter turns swap width and height; 180 and -180 both keep them.
    const bool quarter = angle == 90 || angle == 270;
    const int32_t w = quarter ? in.lHeight : in.lWidth;
    const int32_t h = quarter ? in.lWidth : in.lHeight;
    if (out.lWidth != w || out.lHeight != h) {
        return "size " + std::to_string(out.lWidth) + "x" + std::to_string(out.lHeight);
    }
    // The row length has to be worked out again from the new width. One carried over from the
    // source would still show the right pixels but leave longer rows.
    if (out.lSync != CImg::calcMinSync(w, in.lBps, in.lSpp, in.ulRGBOrder) ||
        out.tImageSize != CImg::calcSize(out.lSync, h, in.lSpp, in.ulRGBOrder)) {
        return "row length " + std::to_string(out.lSync);
    }
    // 300, 600, 5 and 7 are the values noisePage() sets, so only pages made there can be compared
    // here. The resolutions are expected in the same order after a quarter turn too.
    if (out.lXResolution != 300 || out.lYResolution != 600 || out.lXpos != 5 || out.lYpos != 7 ||
        out.lBps != in.lBps || out.lSpp != in.lSpp || out.ulRGBOrder != in.ulRGBOrder) {
        return "header";
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t sx = 0;
            int32_t sy = 0;
            sourceOf(angle, x, y, in.lWidth, in.lHeight, sx, sy);
            for (int k = 0; k < in.lSpp; ++k) {
                if (sample(out, x, y, k) != sample(in, sx, sy, k)) {
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
        // For w 13 the last byte of a row is byte 1 and holds 5 pixels in its high bits, so the
        // mask 0xFF >> 5 = 0x07 picks the 3 padding bits. With w a multiple of 8 there are none,
        // and w / 8 would index past the row's pixels.
        if (in.lBps == 1 && w % 8 != 0) {
            const uint8_t last = out.lpImage[int64_t{y} * out.lSync + w / 8];
            if ((last & (0xFF >> (w % 8))) != 0) {
                return "padding bits of row " + std::to_string(y);
            }
        }
    }
    return {};
}

// Each call uses a step object of its own, so no angle or state carries over from an earlier turn.
// The page is changed in place and the status is handed back.
int32_t turn(CImg& img, int32_t degrees) {
    CRotate90x step;
    tagROTATE90XINFO record{kRotate90xInfoSize, degrees};
    return step.IPInterface(img, &record);
}

}  // namespace

// {90, 180, 270} x {gray, colour, 1-bit} x odd and even sizes against the reference.
TEST(Rotate90x, EveryTurnKindAndSizeMatchesTheReference) {
    for (const Kind& k : {kGray, kColour, kBits}) {
        // The widths end inside the first byte, exactly on a byte and inside a second or third
        // byte. The heights do the same once a quarter turn makes them widths.
        for (int32_t w : {1, 3, 8, 13, 17}) {
            for (int32_t h : {1, 2, 5, 9, 16}) {
                for (int angle : {90, 180, 270}) {
                    CImg original = noisePage(k, w, h);
                    CImg page = original;
                    ASSERT_EQ(turn(page, angle), RTN_OK) << k.name << " " << w << "x" << h << " by " << angle;
                    ASSERT_EQ(mismatch(info(page), info(original), angle), "")
                        << k.name << " " << w << "x" << h << " by " << angle;
                }
            }
        }
    }
}

TEST(Rotate90x, AnglesTakenModuloAFullTurn) {
    struct Case {
        int32_t degrees;
        int32_t result;
        int effective;  // 0: unchanged
    };
    // 450 leaves 90 and 630 leaves 270. The remainder keeps its sign, so -450 leaves -90 and is
    // refused instead of being taken as 270, while -180 selects the mirror and not the half turn.
    const Case cases[] = {{0, RTN_OK, 0},
                          {360, RTN_OK, 0},
                          {-360, RTN_OK, 0},
                          {720, RTN_OK, 0},
                          {450, RTN_OK, 90},
                          {-90, RTN_NOTSUPPORTED, 0},
                          {-270, RTN_NOTSUPPORTED, 0},
                          {-450, RTN_NOTSUPPORTED, 0},
                          {540, RTN_OK, 180},
                          {-180, RTN_OK, -180},
                          {630, RTN_OK, 270}};
    for (const Case& c : cases) {
        CImg original = noisePage(kGray, 5, 3);
        CImg page = original;
        ASSERT_EQ(turn(page, c.degrees), c.result) << c.degrees;
        // This covers whole turns, which succeed, and refused angles; both must leave size and
        // bytes alone.
        if (c.effective == 0) {
            EXPECT_EQ(info(page).lWidth, 5) << c.degrees;
            EXPECT_EQ(bytes(page), bytes(original)) << c.degrees;
        } else {
            EXPECT_EQ(mismatch(info(page), info(original), c.effective), "") << c.degrees;
        }
    }
}

TEST(Rotate90x, SmallPagesAsTheyShouldLook) {
    // 3 x 2 gray by 90: the first row is the old first column from the bottom up.
    CImg gray;
    ASSERT_TRUE(gray.createImg(3, 2, 8, 1, PIXEL_ORDER));
    const uint8_t px[] = {1, 2, 3, 4, 5, 6};
    // Copying six bytes in one go relies on rows of exactly 3 bytes.
    std::copy(px, px + 6, info(gray).lpImage);
    ASSERT_EQ(turn(gray, 90), RTN_OK);
    EXPECT_EQ(info(gray).lWidth, 2);
    EXPECT_EQ(info(gray).lHeight, 3);
    // The rows (1 2 3) and (4 5 6) become (4 1), (5 2) and (6 3).
    EXPECT_EQ(bytes(gray), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));

    // 200 x 100 colour at 300 x 600 dpi keeps its resolutions.
    CImg colour = noisePage(kColour, 200, 100);
    ASSERT_EQ(turn(colour, 90), RTN_OK);
    EXPECT_EQ(info(colour).lWidth, 100);
    EXPECT_EQ(info(colour).lHeight, 200);
    EXPECT_EQ(info(colour).lXResolution, 300);
    EXPECT_EQ(info(colour).lYResolution, 600);

    // 13 x 5 one-bit by 90: 5 x 13, one byte a row, no padding rows.
    CImg bits = noisePage(kBits, 13, 5);
    CImg before = bits;
    ASSERT_EQ(turn(bits, 90), RTN_OK);
    EXPECT_EQ(info(bits).lSync, 1);
    EXPECT_EQ(info(bits).tImageSize, 13u);
    EXPECT_EQ(mismatch(info(bits), info(before), 90), "");

    // Odd-height colour by 180: the middle row is reversed.
    CImg odd = noisePage(kColour, 4, 3);
    CImg oddBefore = odd;
    ASSERT_EQ(turn(odd, 180), RTN_OK);
    EXPECT_EQ(mismatch(info(odd), info(oddBefore), 180), "");
}

TEST(Rotate90x, BacksideMirrorsTopToBottom) {
    for (const Kind& k : {kGray, kColour}) {
        CImg original = noisePage(k, 7, 5);
        CImg page = original;
        ASSERT_EQ(turn(page, -180), RTN_OK) << k.name;
        EXPECT_EQ(mismatch(info(page), info(original), -180), "") << k.name;
    }
    // The mirror is refused for 1-bit pages and for colour stored in line order, although both can
    // be turned by 180.
    CImg bits = noisePage(kBits, 9, 3);
    EXPECT_EQ(turn(bits, -180), RTN_NOTSUPPORTED);
    CImg planes = noisePage(kColour, 4, 3, LINE_ORDER);
    EXPECT_EQ(turn(planes, -180), RTN_NOTSUPPORTED);
}

TEST(Rotate90x, LineOrderColourTurnsOnlyByHalf) {
    CImg original = noisePage(kColour, 5, 3, LINE_ORDER);
    CImg page = original;
    EXPECT_EQ(turn(page, 90), RTN_NOTSUPPORTED);
    EXPECT_EQ(turn(page, 270), RTN_NOTSUPPORTED);
    // One comparison after both refusals is enough, and it shows that the half turn below starts
    // from the original pixels.
    EXPECT_EQ(bytes(page), bytes(original));
    ASSERT_EQ(turn(page, 180), RTN_OK);
    EXPECT_EQ(mismatch(info(page), info(original), 180), "");
}

TEST(Rotate90x, BadRecordsAndFailuresLeaveThePage) {
    CRotate90x step;
    CImg page = noisePage(kGray, 4, 3);
    const std::vector<uint8_t> before = bytes(page);
    tagROTATE90XINFO wrongSize{12, 90};
    tagROTATE90XINFO oblique{kRotate90xInfoSize, 45};
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    EXPECT_EQ(step.setInfo(page, &wrongSize), RTN_PAR);
    EXPECT_EQ(step.setInfo(page, &oblique), RTN_PAR);
    // None of the three rejected records may leave its angle behind in the step.
    EXPECT_EQ(step.Info().lDegree, 0);
    tagROTATE90XINFO quarter{kRotate90xInfoSize, 90};
    // Band calls are refused even with a valid record. By the map in sourceOf(), the first output
    // row of a quarter turn already needs a pixel from each source row.
    EXPECT_EQ(step.IPFirstInterface(page, &quarter), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPMiddle(page), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.IPLast(page), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "Rotate90x");

    CImg deep;
    ASSERT_TRUE(deep.createImg(4, 3, 16, 1, PIXEL_ORDER));
    EXPECT_EQ(turn(deep, 90), RTN_NOTSUPPORTED);
    CImg jpeg;
    ASSERT_TRUE(jpeg.createJpg(4, 8, 3, 300, 300, 16));
    EXPECT_EQ(turn(jpeg, 180), RTN_NOTSUPPORTED);

    for (int angle : {90, 180, -180}) {
        // The guard lasts for one pass, so bytes() below, which needs memory for its vector, runs
        // with allocation working again.
        FailAllocationsAfter none(0);
        EXPECT_EQ(turn(page, angle), RTN_RES) << angle;
    }
    EXPECT_EQ(info(page).lWidth, 4);
    EXPECT_EQ(bytes(page), before);
}
