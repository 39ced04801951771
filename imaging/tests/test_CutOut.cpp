/*
 * Runs CCutOut and CAutoSize on small pages and compares the result with the same cut worked out
 * independently. CCutOut copies a rectangle of the page onto a new output of a given size and
 * fills what the copy does not reach with the platen colour, or with 0; CAutoSize shrinks the page
 * to a rectangle clipped to it. Pages are built as PixelImage, turned into a CImg, passed with a
 * record to IPInterface and read back. Refused records and failed allocations are covered too: the
 * page then has to stay as it was.
 */
#include "pipeline/CutOut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/Shading.h"
#include "support/AllocFailure.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using namespace Vum::Rastro;
using Vum::Rastro::ZTQ417::CCutOut;
using Vum::Rastro::ZTQ417::CShading;
using Vum::Rastro::ZTQ417::kCutOutInfoSize;
using Vum::Rastro::ZTQ417::tagCUTOUTINFO;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// A shading step whose platen colour is the given level(s), from a one-pixel 8-bit reference.
void setPlaten(CShading& s, const std::vector<uint8_t>& level) {
    PixelImage ref =
        PixelImage::make(1, 1, int32_t(level.size()), 8, int32_t(level.size()), Vum::PIXEL_ORDER, 0);
    ref.px = level;
    CImg img = toCImg(ref);
    ASSERT_EQ(s.makeShadingData(img), RTN_OK);
}

// Every pixel of a page distinct from its neighbours: sample p of (x, y).
PixelImage numbered(int32_t w, int32_t h, int32_t spp) {
    PixelImage p = spp == 1 ? PixelImage::gray(w, h) : PixelImage::colour(w, h, Vum::PIXEL_ORDER);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t s = 0; s < spp; ++s) {
                // Steps of 37 a row and 3 a pixel keep neighbours apart even after the byte wraps:
                // (0,0) is 1, (1,0) is 4 and (0,1) is 38. A copy shifted by one row or column
                // therefore shows.
                p.at(x, y, s) = uint8_t(1 + y * 37 + x * 3 + s);
            }
        }
    }
    return p;
}

uint8_t sample(CImg& img, int32_t x, int32_t y, int32_t s = 0) {
    const Vum::tagIMAGEINFO& i = info(img);
    // Rows are lSync bytes apart, which may be more than width * spp, and the samples of a pixel
    // are taken to lie side by side, so this fits 8-bit images in pixel order.
    return i.lpImage[int64_t{y} * i.lSync + int64_t{x} * i.lSpp + s];
}

// The copy as plain arithmetic: output (dx + i, dy + j) takes page (sx + i, sy + j) for
// every i < w, j < h that lies inside both images; everything else keeps the fill.
PixelImage referenceCut(const PixelImage& page, const tagCUTOUTINFO& r, uint8_t fill) {
    PixelImage out = PixelImage::make(r.lOutWidth, r.lOutHeight, r.lOutWidth * page.spp, 8, page.spp,
                                      Vum::PIXEL_ORDER, fill);
    for (int32_t j = 0; j < r.lCopyHeight; ++j) {
        for (int32_t i = 0; i < r.lCopyWidth; ++i) {
            const int32_t ox = r.lDstXOffset + i, oy = r.lDstYOffset + j;
            const int32_t px = r.lSrcXOffset + i, py = r.lSrcYOffset + j;
            // A pixel outside either image is skipped, not moved, so the rest keeps its place.
            // With source x -6 and destination x 0, i = 6 is the first pixel taken and page column
            // 0 lands on output column 6.
            if (ox < 0 || oy < 0 || ox >= r.lOutWidth || oy >= r.lOutHeight || px < 0 || py < 0 ||
                px >= page.width || py >= page.height) {
                continue;
            }
            for (int32_t s = 0; s < page.spp; ++s) {
                out.at(ox, oy, s) = page.at(px, py, s);
            }
        }
    }
    return out;
}

tagCUTOUTINFO cut(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy, int32_t outW,
                  int32_t outH) {
    return {kCutOutInfoSize, sx, sy, w, h, dx, dy, outW, outH, nullptr};
}

}  // namespace

TEST(CutOut, CopiesTheClippedRectangle) {
    struct Case {
        const char* name;
        tagCUTOUTINFO record;
    };
    // When both offsets are negative the two clippings combine. For cut(-2, -2, 12, 12, -3, -1,
    // 10, 10) output column 0 takes i = 3, which is page column 1, while output row 0 would need
    // page row -1 and stays at the fill.
    const Case cases[] = {
        {"inside both", cut(3, 2, 10, 4, 1, 1, 20, 8)},
        {"output larger than the page", cut(0, 0, 40, 12, 5, 3, 50, 20)},
        // The first 10 columns of the rectangle fall away: output column 0 is page column 14.
        {"destination 10 columns left", cut(4, 1, 20, 5, -10, 0, 20, 8)},
        {"destination rows above", cut(0, 2, 8, 6, 2, -4, 12, 10)},
        {"past the page's right and bottom edges", cut(30, 8, 20, 10, 0, 0, 25, 12)},
        {"past the output's right edge", cut(0, 0, 30, 4, 12, 0, 20, 6)},
        // Source offsets below 0: the rectangle's part before the page falls away and
        // the rest keeps its place on the output.
        {"source columns before the page", cut(-6, 0, 16, 4, 0, 0, 20, 6)},
        {"source rows before the page", cut(2, -3, 8, 8, 1, 2, 12, 12)},
        {"both before the page and a negative destination", cut(-2, -2, 12, 12, -3, -1, 10, 10)},
        {"rectangle beside the page", cut(45, 0, 5, 5, 0, 0, 8, 8)},
        {"copy outside the output", cut(0, 0, 5, 5, 30, 0, 8, 8)},
    };
    for (const int32_t spp : {1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (spp == 1 ? ", gray" : ", colour"));
            const PixelImage src = numbered(40, 12, spp);
            CImg img = toCImg(src);
            tagCUTOUTINFO r = c.record;
            CCutOut step;
            ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
            const PixelImage want = referenceCut(src, r, 0);
            ASSERT_EQ(info(img).lWidth, r.lOutWidth);
            ASSERT_EQ(info(img).lHeight, r.lOutHeight);
            EXPECT_EQ(info(img).lSpp, spp);
            EXPECT_EQ(info(img).lXResolution, 300);
            EXPECT_EQ(bytes(img), want.px);
        }
    }
}

TEST(CutOut, TheUncoveredOutputHasThePlatenColour) {
    for (const int32_t spp : {1, 3}) {
        SCOPED_TRACE(spp);
        const std::vector<uint8_t> platen =
            spp == 1 ? std::vector<uint8_t>{77} : std::vector<uint8_t>{10, 20, 30};
        CShading shading;
        setPlaten(shading, platen);
        const PixelImage src = numbered(6, 4, spp);
        CImg img = toCImg(src);
        tagCUTOUTINFO r = cut(0, 0, 6, 4, 2, 3, 10, 8);
        // The record holds a pointer, so the shading has to outlive the call.
        r.pShading = &shading;
        CCutOut step;
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                // The 6 x 4 page lands at (2, 3): columns 2 to 7 and rows 3 to 6 are copied, and
                // the border on the four sides has the platen level of its own channel.
                const bool copied = x >= 2 && x < 8 && y >= 3 && y < 7;
                for (int32_t s = 0; s < spp; ++s) {
                    const uint8_t want = copied ? src.at(x - 2, y - 3, s) : platen[size_t(s)];
                    ASSERT_EQ(sample(img, x, y, s), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(CutOut, RefusalsLeaveThePage) {
    struct Case {
        const char* name;
        PixelImage page;
        tagCUTOUTINFO record;
        int32_t result;
    };
    // An output height of 0 switches the step off and counts as success; the other records are
    // refused with RTN_PAR. Both outcomes must leave the page alone.
    const Case cases[] = {
        {"switched off", PixelImage::gray(8, 8), cut(0, 0, 4, 4, 0, 0, 4, 0), RTN_OK},
        {"16 bits", PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0), cut(0, 0, 4, 4, 0, 0, 4, 4),
         RTN_PAR},
        {"line order", PixelImage::colour(8, 8, Vum::LINE_ORDER), cut(0, 0, 4, 4, 0, 0, 4, 4), RTN_PAR},
        {"negative output width", PixelImage::gray(8, 8), cut(0, 0, 4, 4, 0, 0, -4, 4), RTN_PAR},
        {"negative output height", PixelImage::gray(8, 8), cut(0, 0, 4, 4, 0, 0, 4, -4), RTN_PAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage src = c.page;
        src.randomize(5);
        CImg img = toCImg(src);
        // A copy, not a reference: the pixel pointer compared below has to be the one from before
        // the call, which also shows that the page was not reallocated.
        const Vum::tagIMAGEINFO before = info(img);
        tagCUTOUTINFO r = c.record;
        CCutOut step;
        EXPECT_EQ(step.IPInterface(img, &r), c.result);
        EXPECT_EQ(info(img).lpImage, before.lpImage);
        EXPECT_EQ(info(img).lWidth, before.lWidth);
        EXPECT_EQ(bytes(img), src.px);
    }

    CCutOut step;
    CImg img = toCImg(PixelImage::gray(8, 8));
    tagCUTOUTINFO wrongSize = cut(0, 0, 4, 4, 0, 0, 4, 4);
    wrongSize.ulSize = 36;
    EXPECT_EQ(step.setInfo(img, nullptr), RTN_PAR);
    EXPECT_EQ(step.setInfo(img, &wrongSize), RTN_PAR);
    EXPECT_EQ(step.IPMiddle(img), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "CutOut");
    tagCUTOUTINFO r = cut(0, 0, 4, 4, 0, 0, 4, 4);
    {
        // The step needs memory for the output, so failing from the first allocation on gives
        // RTN_RES. The page still being 8 wide afterwards, not 4, shows that it is not given up
        // before the new image exists.
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_EQ(step.IPInterface(img, &r), RTN_RES);
    }
    EXPECT_EQ(info(img).lWidth, 8);
}

TEST(AutoSize, CutsThePageToTheRectangle) {
    struct Case {
        const char* name;
        int32_t left, top, width, height;
        int32_t x, y, w, h;  // the part of the page kept
    };
    // The extent is clipped at the far edge: from column 4 of 12, a width of 100 leaves 8. At the
    // near edge it is not: left -3 with width 4 keeps columns 0 to 3, not just column 0.
    const Case cases[] = {
        {"inside", 2, 1, 5, 3, 2, 1, 5, 3},
        {"wider than the page", 4, 0, 100, 6, 4, 0, 8, 6},
        {"taller than the page", 0, 3, 5, 100, 0, 3, 5, 5},
        // A start below 0 counts from 0 and keeps the rectangle's extent.
        {"left before the page", -3, 0, 4, 6, 0, 0, 4, 6},
        {"top before the page", 1, -2, 3, 4, 1, 0, 3, 4},
        {"the whole page", 0, 0, 12, 8, 0, 0, 12, 8},
    };
    struct Layout {
        const char* name;
        PixelImage page;
    };
    const Layout layouts[] = {
        {"gray", PixelImage::gray(12, 8)},
        {"colour", PixelImage::colour(12, 8, Vum::PIXEL_ORDER)},
        {"line order", PixelImage::colour(12, 8, Vum::LINE_ORDER)},
        {"16 bits", PixelImage::make(12, 8, 24, 16, 1, Vum::PIXEL_ORDER, 0)},
    };
    for (const Layout& l : layouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.name) + ", " + c.name);
            PixelImage src = l.page;
            src.randomize(11);
            CImg img = toCImg(src);
            tagAUTOSIZEINFO r{kAutoSizeInfoSize, c.left, c.top, c.width, c.height};
            CAutoSize step;
            ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
            const Vum::tagIMAGEINFO& out = info(img);
            ASSERT_EQ(out.lWidth, c.w);
            ASSERT_EQ(out.lHeight, c.h);
            EXPECT_EQ(out.ulRGBOrder, src.order);
            EXPECT_EQ(out.lYResolution, 300);
            const int32_t bytesPerSample = src.bps / 8;
            // In line order a row holds one plane, so a pixel takes one sample of it; in pixel
            // order the row holds the samples of all channels.
            const int32_t rowSamples = src.order == Vum::LINE_ORDER ? 1 : src.spp;
            for (int32_t y = 0; y < c.h; ++y) {
                for (int32_t p = 0; p < (src.order == Vum::LINE_ORDER ? src.spp : 1); ++p) {
                    const uint8_t* got =
                        out.lpImage + (int64_t{y} * (src.lineStride() / src.sync) + p) * out.lSync;
                    const uint8_t* want = src.px.data() + int64_t(c.y + y) * src.lineStride() + p * src.sync +
                                          c.x * rowSamples * bytesPerSample;
                    // Just the pixel bytes are compared, 5 * 3 = 15 for a colour row 5 wide; row
                    // padding is left out.
                    ASSERT_EQ(std::vector<uint8_t>(got, got + c.w * rowSamples * bytesPerSample),
                              std::vector<uint8_t>(want, want + c.w * rowSamples * bytesPerSample))
                        << "row " << y << " plane " << p;
                }
            }
        }
    }
}

TEST(AutoSize, RefusalsAndTheKeptRectangle) {
    struct Case {
        const char* name;
        int32_t left, top, width, height;
    };
    // Columns run from 0 to 11, so left = 12 already has nothing to keep. A start beyond the page
    // is refused, unlike a start below 0, which is moved to 0.
    const Case refused[] = {
        {"left beyond the page", 13, 0, 4, 4},
        {"top beyond the page", 0, 9, 4, 4},
        {"left on the page's edge", 12, 0, 4, 4},
        {"no width", 2, 2, 0, 4},
        {"no height", 2, 2, 4, -1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        PixelImage src = PixelImage::gray(12, 8);
        src.randomize(2);
        CImg img = toCImg(src);
        tagAUTOSIZEINFO r{kAutoSizeInfoSize, c.left, c.top, c.width, c.height};
        CAutoSize step;
        EXPECT_EQ(step.IPInterface(img, &r), RTN_PAR);
        EXPECT_EQ(info(img).lWidth, 12);
        EXPECT_EQ(bytes(img), src.px);
    }

    // A page without a record of its own keeps the previous page's rectangle.
    CAutoSize step;
    CImg first = toCImg(PixelImage::gray(12, 8));
    tagAUTOSIZEINFO r{kAutoSizeInfoSize, 1, 2, 5, 4};
    ASSERT_EQ(step.IPInterface(first, &r), RTN_OK);
    CImg second = toCImg(PixelImage::gray(12, 8));
    ASSERT_EQ(step.IPInterface(second, nullptr), RTN_OK);
    EXPECT_EQ(info(second).lWidth, 5);
    EXPECT_EQ(info(second).lHeight, 4);

    // One-bit pages are not cut.
    CImg bits = toCImg(PixelImage::bits(16, 8));
    // With a record the depth is checked in setInfo. Without one setInfo keeps the old rectangle
    // and succeeds, so IPFirst has to refuse the one-bit page itself.
    EXPECT_EQ(step.setInfo(bits, &r), RTN_NOTSUPPORTED);
    EXPECT_EQ(step.setInfo(bits, nullptr), RTN_OK);
    EXPECT_EQ(step.IPFirst(bits), RTN_NOTSUPPORTED);
    EXPECT_STREQ(step.getName(), "AutoSize");
    CImg page = toCImg(PixelImage::gray(12, 8));
    {
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_EQ(step.IPInterface(page, &r), RTN_RES);
    }
    EXPECT_EQ(info(page).lWidth, 12);
}
