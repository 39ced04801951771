/*
 * Measures how far a page's resolution can be lowered, using synthetic strokes whose width fixes
 * the expected answer. DetectResolution is steered by lPhase in the record: phase 0 makes an
 * object and keeps it in hDetect, phase 1 feeds it a band, phase 2 works out the result and phase
 * 3 releases the object. The all-in-one phase does the whole job in one call and leaves no object
 * behind. The tests compare both ways, look into the cell grid and go through the inputs that are
 * refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VumIp/DetectResolution.h"
#include "support/PixelImage.h"

namespace {

// An 8-bit white page with black vertical strokes of `stroke` pixels every `period`.
struct Page {
    // The order of the members matters: pixels refers to the vector inside p, so p has to be built
    // first. A Page should not be copied, since the reference and the image pointer of the copy
    // would still lead to the first page.
    ztq::test::PixelImage p;
    std::vector<uint8_t>& pixels;
    tagVUMIMAGEINFO img;
    Page(int32_t w, int32_t h, int32_t stroke, int32_t period, int32_t spp = 1, int32_t dpi = 300)
        : p(spp == 3 ? ztq::test::PixelImage::colour(w, h, Vum::PIXEL_ORDER)
                     : ztq::test::PixelImage::gray(w, h)),
          pixels(p.px) {
        for (int32_t y = 0; y < h; ++y) {
            // A stroke of 0 ends the loop at once and leaves the page white.
            for (int32_t x = 0; stroke > 0 && x < w; ++x) {
                for (int32_t s = 0; s < spp && x % period < stroke; ++s) {
                    pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(spp) + size_t(s)] = 0;
                }
            }
        }
        // Taken after painting, and valid as long as the vector is not resized.
        img = p.record();
        img.lXResolution = img.lYResolution = dpi;
    }
};

tagDETECT_RESOLUTION_INFO record(const tagVUMIMAGEINFO& img, int32_t phase) {
    // Value initialisation clears the margins and the results, and leaves hDetect null, which
    // phase 0 needs in order to make an object.
    tagDETECT_RESOLUTION_INFO r{};
    r.ulSize = kDetectResolutionInfoSize;
    r.lPhase = phase;
    r.lWidth = img.lWidth;
    r.lHeight = img.lHeight;
    r.lXResolution = img.lXResolution;
    r.lYResolution = img.lYResolution;
    r.lEdgeThreshold = r.lRatio = r.lCellSize = -1;
    return r;
}

}  // namespace

TEST(DetectResolution, NeededResolutionFollowsTheFinestFeature) {
    struct Case {
        int32_t stroke, period, spp, dpi, expected;
    } cases[] = {
        {0, 1, 1, 300, 150},   // blank
        {1, 4, 1, 300, 300},   // one-pixel lines
        {2, 6, 1, 300, 200},   // two-pixel lines: 2r/3
        {6, 12, 1, 300, 150},  // coarse strokes: r/2, at least 150
        {1, 4, 3, 300, 300},   // colour goes through luminance
        {1, 4, 1, 600, 600},  {6, 12, 1, 600, 300},
    };
    for (const Case& c : cases) {
        Page page(400, 300, c.stroke, c.period, c.spp, c.dpi);
        tagDETECT_RESOLUTION_INFO r = record(page.img, kDetectResolutionAllInOne);
        EXPECT_EQ(DetectResolution(&page.img, &r), 0u);
        EXPECT_EQ(r.lResolution, c.expected) << c.stroke << "/" << c.period << " at " << c.dpi;
        EXPECT_EQ(r.hDetect, nullptr);
    }
}

TEST(DetectResolution, CellGridAt300Dpi) {
    Page page(2480, 10, 0, 1);
    tagDETECT_RESOLUTION_INFO r = record(page.img, 0);
    // Phases 0, 2 and 3 get by without an image; the size comes from the record.
    ASSERT_EQ(DetectResolution(nullptr, &r), 0u);
    auto* obj = static_cast<CDetectResolution*>(r.hDetect);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->CellsAcross(), 3);
    // Three cells of 826 pixels cover 2478 of the 2480 columns.
    EXPECT_EQ(obj->PixelsPerCell(), 826);
    // Shorter than a cell: one row, a cell tall.
    EXPECT_EQ(obj->CellsDown(), 1);
    EXPECT_EQ(obj->LinesPerCell(), 708);
    r.lPhase = 3;
    EXPECT_EQ(DetectResolution(nullptr, &r), 0u);
    // Phase 3 also clears the handle, so obj must not be used from here on.
    EXPECT_EQ(r.hDetect, nullptr);
}

TEST(DetectResolution, BandsGiveTheOneShotAnswer) {
    Page page(300, 250, 2, 6);
    // Dots of one pixel in the lower half, so the between-lines state must carry over.
    for (int32_t y = 150; y < 250; y += 4) {
        for (int32_t x = 1; x < 300; x += 4) {
            page.pixels[size_t(y) * 300 + size_t(x)] = 0;
        }
    }
    tagDETECT_RESOLUTION_INFO whole = record(page.img, kDetectResolutionAllInOne);
    whole.lTopMargin = 7;
    whole.lLeftMargin = 3;
    ASSERT_EQ(DetectResolution(&page.img, &whole), 0u);

    // The copy keeps the margins and the height of the full page, which apply to the page as a
    // whole and not to each band.
    tagDETECT_RESOLUTION_INFO banded = whole;
    banded.lPhase = 0;
    ASSERT_EQ(DetectResolution(nullptr, &banded), 0u);
    banded.lPhase = 2;
    EXPECT_EQ(DetectResolution(nullptr, &banded), kDetectResolutionBadParam);  // nothing seen yet
    banded.lPhase = 1;
    for (int32_t top = 0; top < 250; top += 37) {
        tagVUMIMAGEINFO band = page.img;
        band.lpImage = page.pixels.data() + size_t(top) * 300;
        band.lHeight = std::min(37, 250 - top);
        band.tImageSize = static_cast<uint32_t>(band.lHeight * 300);
        ASSERT_EQ(DetectResolution(&band, &banded), 0u);
    }
    banded.lPhase = 2;
    ASSERT_EQ(DetectResolution(nullptr, &banded), 0u);
    EXPECT_EQ(banded.lResolution, whole.lResolution);
    EXPECT_EQ(banded.lEdgesAlong, whole.lEdgesAlong);
    EXPECT_EQ(banded.lEdgesBetween, whole.lEdgesBetween);
    EXPECT_GT(whole.lEdgesBetween, 0);
    // The refused phase 0 leaves the existing object in place, and phase 3 can still release it.
    banded.lPhase = 0;
    EXPECT_EQ(DetectResolution(nullptr, &banded), kDetectResolutionBadParam);  // already made
    banded.lPhase = 3;
    EXPECT_EQ(DetectResolution(nullptr, &banded), 0u);
}

TEST(DetectResolution, RefusesWhatItCannotRead) {
    Page page(64, 64, 1, 4);
    tagDETECT_RESOLUTION_INFO r = record(page.img, kDetectResolutionAllInOne);
    EXPECT_EQ(DetectResolution(&page.img, nullptr), kDetectResolutionBadParam);
    EXPECT_EQ(DetectResolution(nullptr, &r), kDetectResolutionBadParam);

    tagVUMIMAGEINFO bits = page.img;  // 1-bit pages are refused
    bits.lBps = 1;
    bits.lSync = 8;
    EXPECT_EQ(DetectResolution(&bits, &r), kDetectResolutionBadParam);

    tagDETECT_RESOLUTION_INFO margins = r;  // no width left
    // 40 + 24 is the full width of 64, so not one column is left to examine.
    margins.lLeftMargin = 40;
    margins.lRightMargin = 24;
    EXPECT_EQ(DetectResolution(&page.img, &margins), kDetectResolutionBadParam);

    tagDETECT_RESOLUTION_INFO noRes = r;
    noRes.lYResolution = 0;
    EXPECT_EQ(DetectResolution(&page.img, &noRes), kDetectResolutionBadParam);

    // A record wider than the band never makes the banded form read past its lines.
    tagDETECT_RESOLUTION_INFO wide = r;
    wide.lPhase = 0;
    wide.lWidth = 4096;
    // Phase 0 sees no image and has to accept the width of 4096. The mismatch shows only when
    // phase 1 brings a band 64 wide.
    ASSERT_EQ(DetectResolution(nullptr, &wide), 0u);
    wide.lPhase = 1;
    EXPECT_EQ(DetectResolution(&page.img, &wide), kDetectResolutionBadParam);
    // The refused band does not release the object, so phase 3 is still needed.
    wide.lPhase = 3;
    DetectResolution(nullptr, &wide);

    tagDETECT_RESOLUTION_INFO later = r;  // phases beyond 4 do nothing
    later.lPhase = 7;
    EXPECT_EQ(DetectResolution(&page.img, &later), 0u);
    EXPECT_EQ(later.lResolution, 0);
}

TEST(DetectResolution, CompareEdgeCount) {
    // The difference has to be strictly below the limit; reaching it is already too much.
    EXPECT_TRUE(CDetectResolution::CompareEdgeCount(10, 39, 1536));   // 29 < 30
    EXPECT_FALSE(CDetectResolution::CompareEdgeCount(10, 40, 1536));  // 30
}
