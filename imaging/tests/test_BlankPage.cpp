// Blank-page measures: ratios, IsBlankPageEx2's bit, edge and histogram tests, and
// CountEdge on binary, gray and colour pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VumIp/Binalize.h"
#include "VumIp/BlankPage.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

using ztq::test::PixelImage;

namespace {

tagISBLANKINFO blankInfo(uint32_t mode, uint32_t threshold, uint32_t inkIsOne) {
    tagISBLANKINFO info{};
    info.ulSize = kIsBlankInfoMaxSize;
    info.ulMode = mode;
    info.ulThreshold = threshold;
    info.bInkIsOne = inkIsOne;
    return info;
}

tagCOUNT_EDGE_INFO edgeInfo(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t method = 10) {
    tagCOUNT_EDGE_INFO info{};
    info.ulSize = kCountEdgeInfoSize;
    info.ulMethod = method;
    info.ulParam1 = 128;
    info.ulParam2 = 128;
    info.lLeft = left;
    info.lTop = top;
    info.lRight = right;
    info.lBottom = bottom;
    info.ulEdgeX = 0xDEAD;
    info.ulEdgeY = 0xBEEF;
    return info;
}

tagVUMIMAGEINFO atDpi(PixelImage& img, int32_t dpi) {
    tagVUMIMAGEINFO r = img.record();
    r.lXResolution = dpi;
    r.lYResolution = dpi;
    return r;
}

// Pixels of the area differing from their right neighbour (x) and from the pixel
// below (y), pixel by pixel.
void naiveEdges(const PixelImage& img, const Vum::tagRECT& a, uint64_t* x, uint64_t* y) {
    *x = *y = 0;
    for (int32_t j = a.top; j < a.bottom; ++j) {
        for (int32_t i = a.left; i < a.right; ++i) {
            if (i + 1 < img.width && img.bit(i, j) != img.bit(i + 1, j)) {
                ++*x;
            }
            if (j + 1 < img.height && img.bit(i, j) != img.bit(i, j + 1)) {
                ++*y;
            }
        }
    }
}

TEST(Ratio, ShortRatiosHalveAndPack) {
    const tagSHORTRAT s = ToSHORTRAT(tagLONGRAT{70000, 140000});
    EXPECT_EQ(s.sNumerator, 8750);
    EXPECT_EQ(s.sDenominator, 17500);
    const tagSHORTRAT t = UnpackSHORTRAT(0x75300005);
    EXPECT_EQ(t.sNumerator, 5);
    EXPECT_EQ(t.sDenominator, 30000);
    EXPECT_EQ(PackSHORTRAT(t), 0x75300005u);
    const tagLONGRAT l = ToLONGRAT(tagSHORTRAT{-3, 7});
    EXPECT_EQ(l.lNumerator, -3);
    EXPECT_EQ(l.lDenominator, 7);
    // Counts of 2^31 and more end (as unsigned) instead of halving forever.
    const tagSHORTRAT big = ToSHORTRAT(uint64_t{3000000000u}, uint64_t{4000000000u});
    EXPECT_EQ(big.sNumerator, int16_t(3000000000u >> 17));
    EXPECT_EQ(big.sDenominator, int16_t(4000000000u >> 17));
    const tagSHORTRAT neg = ToSHORTRAT(tagLONGRAT{-100000, 5});
    EXPECT_EQ(neg.sNumerator, -100000 >> 2);
}

TEST(Ratio, ComparisonsCrossMultiplyAcrossKinds) {
    const tagLONGRAT half{1, 2};
    const tagLONGRAT big{2000000000, 2000000001};  // products need 64 bits
    const tagSHORTRAT third{1, 3};
    const tagSHORTRAT twoQuarters{2, 4};
    EXPECT_TRUE(half == twoQuarters);
    EXPECT_TRUE(twoQuarters == half);
    EXPECT_TRUE(half > third && third < half && third <= half && half >= third);
    EXPECT_TRUE(big > half && big != half && !(big <= half));
    EXPECT_TRUE(third < twoQuarters && twoQuarters >= twoQuarters);
    EXPECT_FALSE(half != twoQuarters);
}

TEST(IsBlankPage, ResultForms) {
    // A 10 x 10 page with 30 set bits, bit method over the whole page.
    PixelImage page = PixelImage::bits(10, 10);
    for (int32_t i = 0; i < 30; ++i) {
        page.setBit(i % 10, i / 10);
    }
    struct Case {
        uint32_t threshold;
        uint32_t inkIsOne;
        uint32_t ratio;
        uint32_t result;
    };
    const Case cases[] = {
        {29, 0, 30, 1},                  // 30 % of paper > 29
        {30, 0, 30, 0},                  //
        {69, 1, 30, 1},                  // 100 - 30 > 69: little ink
        {70, 1, 30, 0},                  //
        {100, 0, 30, 0},                 // still a percentage
        {0x00640014, 0, 0x0064001E, 1},  // 30/100 > 20/100
        {0x00640014, 1, 0x0064001E, 0},  // 30/100 < 20/100 fails
        {0x0064001F, 1, 0x0064001E, 1},
    };
    for (const Case& c : cases) {
        tagISBLANKINFO info = blankInfo(0, c.threshold, c.inkIsOne);
        tagVUMIMAGEINFO r = page.record();
        EXPECT_EQ(IsBlankPageEx2(&r, &info), c.result) << std::hex << c.threshold;
        EXPECT_EQ(IpGetLastError(), 0u);
        EXPECT_EQ(info.ulCount, 30u);
        EXPECT_EQ(info.ulArea, 100u);
        EXPECT_EQ(info.ulRatio, c.ratio & 0xFFFFFFFFu);
    }

    // A second call adds to the counts.
    tagISBLANKINFO twice = blankInfo(0, 50, 0);
    tagVUMIMAGEINFO r = page.record();
    IsBlankPageEx2(&r, &twice);
    IsBlankPageEx2(&r, &twice);
    EXPECT_EQ(twice.ulCount, 60u);
    EXPECT_EQ(twice.ulArea, 200u);

    // An empty page has area 0 and ratio 0.
    PixelImage empty = PixelImage::bits(0, 1);
    empty.px.resize(4);
    tagISBLANKINFO none = blankInfo(0, 50, 0);
    none.ulRatio = 77;
    tagVUMIMAGEINFO e = empty.record();
    EXPECT_EQ(IsBlankPageEx2(&e, &none), 0u);
    EXPECT_EQ(none.ulRatio, 0u);
}

TEST(IsBlankPage, PercentageOfALargePageDoesNotOverflow) {
    // 600 dpi A3: 69.6 million paper bits; count x 100 needs more than 32 bits.
    PixelImage page = PixelImage::bits(7016, 9921, 0xFF);
    tagISBLANKINFO info = blankInfo(0, 99, 0);
    tagVUMIMAGEINFO r = atDpi(page, 600);
    EXPECT_EQ(IsBlankPageEx2(&r, &info), 1u);
    EXPECT_EQ(info.ulCount, 7016u * 9921u);
    EXPECT_EQ(info.ulRatio, 100u);

    // Counts of 2^31 and more in the packed form end and compare right.
    PixelImage tiny = PixelImage::bits(8, 1);
    tagISBLANKINFO packed = blankInfo(0, 0x75300005, 0);
    packed.ulCount = 3000000000u;
    packed.ulArea = 4000000000u;
    tagVUMIMAGEINFO t = tiny.record();
    EXPECT_EQ(IsBlankPageEx2(&t, &packed), 1u);
}

TEST(IsBlankPage, EdgeMethodKeepsFiveMillimetresOff) {
    // 300 dpi: 59 pixels. A dot at 58 lies in the margin, one at 59 inside.
    for (const auto& [pos, edges] : {std::pair{58, 0u}, std::pair{59, 2u}}) {
        PixelImage page = PixelImage::bits(400, 400);
        page.setBit(pos, 200);
        tagISBLANKINFO info = blankInfo(kBlankEdgeMethod, 0, 1);
        tagVUMIMAGEINFO r = atDpi(page, 300);
        IsBlankPageEx2(&r, &info);
        EXPECT_EQ(info.ulEdgeH + info.ulEdgeV, edges) << pos;
        EXPECT_EQ(info.ulArea, 2u * 282u * 282u);
    }
    // A short wide strip: its height keeps top and bottom, its width moves in.
    PixelImage strip = PixelImage::bits(1000, 100);
    tagISBLANKINFO info = blankInfo(kBlankEdgeMethod, 0, 1);
    tagVUMIMAGEINFO r = atDpi(strip, 300);
    IsBlankPageEx2(&r, &info);
    EXPECT_EQ(info.ulArea, 2u * (1000u - 118u) * 100u);
}

TEST(IsBlankPage, BorderExclusionDropsInkTouchingTheEdges) {
    // A dark frame two pixels wide round a blank page, and one dot inside.
    PixelImage page = PixelImage::bits(40, 30);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if (x < 2 || x >= 38 || y < 2 || y >= 28) {
                page.setBit(x, y);
            }
        }
    }
    page.setBit(20, 15);
    tagISBLANKINFO info = blankInfo(0x100 | kBlankEdgeMethod, 0, 1);
    tagVUMIMAGEINFO r = atDpi(page, 0);  // no inset
    IsBlankPageEx2(&r, &info);
    EXPECT_EQ(info.ulEdgeH, 1u);
    EXPECT_EQ(info.ulEdgeV, 1u);
    EXPECT_EQ(info.ulCount, 2u);
    // The frame's runs: 2 x 30 + 2 x 30 in the lines' full rows... counted exactly:
    // line frame bits = full lines 4 x 40 + 26 x 4; column frame = 2 x 2 x 30... see below.
    uint64_t lineFrame = 4 * 40 + 26 * 4;
    uint64_t columnFrame = 0;
    for (int32_t x = 0; x < 40; ++x) {
        columnFrame += (x < 2 || x >= 38) ? 30 : 4;
    }
    EXPECT_EQ(info.ulArea, 2u * 40u * 30u - lineFrame - columnFrame);

    // Bit method: the frame neither counts nor adds area.
    tagISBLANKINFO bits = blankInfo(0x100, 0, 1);
    IsBlankPageEx2(&r, &bits);
    EXPECT_EQ(bits.ulCount, 1u);
    EXPECT_EQ(bits.ulArea, 40u * 30u - 4u * 40u - 26u * 4u);
}

TEST(IsBlankPage, GrayPagesBinariseOrUseTheHistogram) {
    PixelImage page = PixelImage::gray(100, 80, 250);
    for (int32_t y = 30; y < 40; ++y) {
        for (int32_t x = 30; x < 50; ++x) {
            page.at(x, y) = 10;
        }
    }
    tagVUMIMAGEINFO r = atDpi(page, 0);
    // Edge method on the binarised page: the box's outline.
    tagISBLANKINFO edges = blankInfo(kBlankEdgeMethod, 0, 1);
    IsBlankPageEx2(&r, &edges);
    EXPECT_EQ(edges.ulEdgeH, 10u);
    EXPECT_EQ(edges.ulEdgeV, 20u);

    // A line-order colour page binarises as well.
    PixelImage colour = PixelImage::colour(100, 80, Vum::LINE_ORDER, 250);
    for (int32_t y = 30; y < 40; ++y) {
        for (int32_t x = 30; x < 50; ++x) {
            for (int32_t k = 0; k < 3; ++k) {
                colour.at(x, y, k) = 10;
            }
        }
    }
    tagVUMIMAGEINFO c = atDpi(colour, 0);
    tagISBLANKINFO colourEdges = blankInfo(kBlankEdgeMethod, 0, 1);
    IsBlankPageEx2(&c, &colourEdges);
    EXPECT_EQ(IpGetLastError(), 0u);
    EXPECT_EQ(colourEdges.ulEdgeH, 10u);
    EXPECT_EQ(colourEdges.ulEdgeV, 20u);

    // Histogram method: the darkest 11 levels are ink.
    tagISBLANKINFO hist = blankInfo(0, 5, 1);
    hist.ulLevel = 11;
    EXPECT_EQ(IsBlankPageEx2(&r, &hist), 1u);  // 100 - 3 > 5
    EXPECT_EQ(hist.ulCount, 200u);
    EXPECT_EQ(hist.ulArea, 8000u);

    // All 256 bins is the whole page; more is refused.
    tagISBLANKINFO all = blankInfo(0, 5, 1);
    all.ulLevel = 256;
    IsBlankPageEx2(&r, &all);
    EXPECT_EQ(all.ulCount, 8000u);
    tagISBLANKINFO past = blankInfo(0, 5, 1);
    past.ulLevel = 257;
    EXPECT_EQ(IsBlankPageEx2(&r, &past), 0u);
    EXPECT_EQ(IpGetLastError(), 87u);
    EXPECT_EQ(past.ulCount, 0u);
}

TEST(BlankDepths, UnsupportedDepthsCountNothing) {
    for (int32_t bps : {4, 16}) {
        PixelImage page = PixelImage::make(8, 4, 8, bps, 1, Vum::PIXEL_ORDER, 0x55);
        tagVUMIMAGEINFO r = page.record();
        tagISBLANKINFO info = blankInfo(0, 50, 0);
        EXPECT_EQ(IsBlankPageEx2(&r, &info), 0u);
        EXPECT_EQ(IpGetLastError(), 0u);
        EXPECT_EQ(info.ulCount, 0u);
        tagCOUNT_EDGE_INFO e = edgeInfo(0, 0, 8, 4);
        EXPECT_EQ(CountEdge(&r, &e), 0);
        EXPECT_EQ(e.ulEdgeX, 0xDEADu);
        EXPECT_EQ(e.ulEdgeY, 0xBEEFu);
    }
}

TEST(CountEdge, BadRecordsAndImages) {
    PixelImage page = PixelImage::bits(16, 4);
    tagVUMIMAGEINFO r = page.record();
    tagCOUNT_EDGE_INFO e = edgeInfo(0, 0, 16, 4);
    e.ulSize = 36;
    EXPECT_EQ(CountEdge(&r, &e), -1);
    EXPECT_EQ(IpGetLastError(), uint32_t(-1));
    e.ulSize = kCountEdgeInfoSize;
    r.lpImage = nullptr;
    EXPECT_EQ(CountEdge(&r, &e), -1);
    EXPECT_EQ(IpGetLastError(), uint32_t(-1));
    EXPECT_EQ(e.ulEdgeX, 0xDEADu);
}

TEST(CountEdge, BinaryEdgesMatchAPixelWalk) {
    // Random pages of awkward widths and padding, random areas (some off the page,
    // clipped), against the pixel-by-pixel definition.
    uint32_t seed = 17;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    for (int round = 0; round < 40; ++round) {
        const int32_t w = 1 + next(200);
        const int32_t h = 1 + next(20);
        PixelImage page = PixelImage::bits(w, h, 0, (w + 7) / 8 + next(3));
        page.randomize(uint32_t(round) + 1);
        const std::vector<uint8_t> before = page.px;
        Vum::tagRECT a{next(w + 40) - 20, next(h + 8) - 4, next(w + 40) - 20, next(h + 8) - 4};
        tagCOUNT_EDGE_INFO e = edgeInfo(a.left, a.top, a.right, a.bottom);
        tagVUMIMAGEINFO r = page.record();
        ASSERT_EQ(CountEdge(&r, &e), 0);
        Vum::tagRECT c{std::clamp(a.left, 0, w), std::clamp(a.top, 0, h), 0, 0};
        c.right = std::clamp(a.right, c.left, w);
        c.bottom = std::clamp(a.bottom, c.top, h);
        uint64_t x = 0;
        uint64_t y = 0;
        // Padding bits are not image: clear them for the reference.
        PixelImage clean = page;
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = w; i < clean.sync * 8; ++i) {
                clean.setBit(i, j, false);
            }
        }
        naiveEdges(clean, c, &x, &y);
        EXPECT_EQ(e.ulEdgeX, x) << "round " << round;
        EXPECT_EQ(e.ulEdgeY, y) << "round " << round;
        EXPECT_EQ(page.px, before);
    }
}

TEST(CountEdge, EdgeRules) {
    // One pixel wide: no X edges. The last line: no Y edges.
    PixelImage column = PixelImage::bitsArt({"#", ".", "#"});
    tagVUMIMAGEINFO c = column.record();
    tagCOUNT_EDGE_INFO e = edgeInfo(0, 0, 1, 3);
    ASSERT_EQ(CountEdge(&c, &e), 0);
    EXPECT_EQ(e.ulEdgeX, 0u);
    EXPECT_EQ(e.ulEdgeY, 2u);
    e = edgeInfo(0, 2, 1, 3);
    ASSERT_EQ(CountEdge(&c, &e), 0);
    EXPECT_EQ(e.ulEdgeY, 0u);

    // A neighbour outside the area still counts.
    PixelImage page = PixelImage::bitsArt({"..#.", "....", "..#."});
    tagVUMIMAGEINFO r = page.record();
    e = edgeInfo(0, 0, 2, 2);
    ASSERT_EQ(CountEdge(&r, &e), 0);
    EXPECT_EQ(e.ulEdgeX, 1u);  // (1,0) against (2,0)
    EXPECT_EQ(e.ulEdgeY, 0u);
}

TEST(CountEdge, PaddingSetByMethodEightIsNotInk) {
    PixelImage gray = PixelImage::gray(21, 20, 240);
    for (int32_t y = 5; y < 15; ++y) {
        for (int32_t x = 4; x < 9; ++x) {
            gray.at(x, y) = 20;
        }
    }
    PixelImage bits = PixelImage::bits(21, 20, 0, 4);
    tagVUMIMAGEINFO d = bits.record();
    tagVUMIMAGEINFO s = gray.record();
    tagBINFUNCINFO b{kBinFuncInfoSize, 8, 128, 128, 0, nullptr};
    ASSERT_EQ(BinalizeRectEx(&d, &s, &b), 0);
    ReleaseBinalizeHandle(&b);
    ASSERT_TRUE(bits.bit(21, 0));  // method 8 sets the padding
    PixelImage clean = bits;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 21; x < 32; ++x) {
            clean.setBit(x, y, false);
        }
    }
    tagCOUNT_EDGE_INFO e1 = edgeInfo(0, 0, 21, 20);
    tagCOUNT_EDGE_INFO e2 = edgeInfo(0, 0, 21, 20);
    tagVUMIMAGEINFO r1 = bits.record();
    tagVUMIMAGEINFO r2 = clean.record();
    ASSERT_EQ(CountEdge(&r1, &e1), 0);
    ASSERT_EQ(CountEdge(&r2, &e2), 0);
    EXPECT_EQ(e1.ulEdgeX, e2.ulEdgeX);
    EXPECT_EQ(e1.ulEdgeY, e2.ulEdgeY);
}

TEST(CountEdge, ColourAveragesItsThreeElements) {
    // Green only in one block: one element of three sees it.
    PixelImage colour = PixelImage::colour(64, 48, Vum::PIXEL_ORDER, 240);
    PixelImage gray = PixelImage::gray(64, 48, 240);
    for (int32_t y = 16; y < 32; ++y) {
        for (int32_t x = 16; x < 40; ++x) {
            colour.at(x, y, 1) = 10;
            gray.at(x, y) = 10;
        }
    }
    tagVUMIMAGEINFO c = colour.record();
    tagVUMIMAGEINFO g = gray.record();
    tagCOUNT_EDGE_INFO ec = edgeInfo(0, 0, 64, 48);
    tagCOUNT_EDGE_INFO eg = edgeInfo(0, 0, 64, 48);
    ASSERT_EQ(CountEdge(&c, &ec), 0);
    ASSERT_EQ(CountEdge(&g, &eg), 0);
    ASSERT_GT(eg.ulEdgeX, 0u);
    EXPECT_EQ(ec.ulEdgeX, eg.ulEdgeX / 3);
    EXPECT_EQ(ec.ulEdgeY, eg.ulEdgeY / 3);
}

TEST(CountEdge, MemoryFailureIsReportedInTheSlot) {
    PixelImage gray = PixelImage::gray(64, 48, 240);
    tagVUMIMAGEINFO g = gray.record();
    tagCOUNT_EDGE_INFO e = edgeInfo(0, 0, 64, 48);
    {
        ztq::test::FailAllocationsAfter fail(0);
        EXPECT_EQ(CountEdge(&g, &e), -1);
    }
    EXPECT_EQ(IpGetLastError(), 8u);
    EXPECT_EQ(e.ulEdgeX, 0xDEADu);

    // An unknown method leaves nothing binarised: a failure, never "blank".
    e = edgeInfo(0, 0, 64, 48, 99);
    EXPECT_EQ(CountEdge(&g, &e), -1);
    EXPECT_NE(IpGetLastError(), 0u);
}

// Blank and near-blank pages at the scanner's resolutions: paper with faint noise,
// and the same paper with one small dark speck, and a page of text.
TEST(BlankPages, SyntheticPagesAtEachResolution) {
    for (int32_t dpi : {200, 300, 600}) {
        const int32_t w = dpi * 2;  // 2 x 1.5 inches
        const int32_t h = dpi * 3 / 2;
        PixelImage blank = PixelImage::gray(w, h);
        uint32_t seed = uint32_t(dpi);
        for (uint8_t& p : blank.px) {
            seed = seed * 1103515245u + 12345u;
            p = uint8_t(236 + ((seed >> 24) & 7));
        }
        PixelImage speck = blank;
        const int32_t s = dpi / 100;  // about 0.25 mm
        for (int32_t y = h / 2; y < h / 2 + s; ++y) {
            for (int32_t x = w / 2; x < w / 2 + s; ++x) {
                speck.at(x, y) = 30;
            }
        }
        ztq::test::TextPageOptions text;
        text.width = w;
        text.height = h;
        PixelImage words = ztq::test::makeTextPage(text, ztq::test::TextLayout::Gray);

        // The pipeline's area: a margin on every side.
        const int32_t m = dpi / 10;
        auto edges = [&](PixelImage& img) {
            tagVUMIMAGEINFO r = atDpi(img, dpi);
            tagCOUNT_EDGE_INFO e = edgeInfo(m, m, w - m, h - m);
            EXPECT_EQ(CountEdge(&r, &e), 0);
            return uint64_t{e.ulEdgeX} + e.ulEdgeY;
        };
        const uint64_t eBlank = edges(blank);
        const uint64_t eSpeck = edges(speck);
        const uint64_t eText = edges(words);
        EXPECT_EQ(eBlank, 0u) << dpi;
        EXPECT_GT(eSpeck, 0u) << dpi;
        EXPECT_LT(eSpeck, 200u) << dpi;
        EXPECT_GT(eText, 50 * eSpeck) << dpi;

        // The 1-bit form: the edge test with border exclusion and a packed
        // threshold, as the pipeline calls it.
        for (auto [img, blankExpected] : {std::pair{&blank, 1u}, std::pair{&words, 0u}}) {
            tagVUMIMAGEINFO r = atDpi(*img, dpi);
            tagISBLANKINFO info = blankInfo(0x101, 0x75300005, 1);
            info.ulSize = kIsBlankInfoMaxSize;
            EXPECT_EQ(IsBlankPageEx2(&r, &info), blankExpected) << dpi;
        }
    }
}

}  // namespace

TEST(IsBlankPage, DetectedAreaIsTheContentInsideTheFrame) {
    // A dark frame around a 60 x 40 paper area at (20, 10) of a 100 x 60 page, 100 dpi.
    PixelImage img = PixelImage::bits(100, 60, 0xFF);
    for (int32_t y = 10; y < 50; ++y) {
        for (int32_t x = 20; x < 80; ++x) {
            img.setBit(x, y, false);
        }
    }
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = page.lYResolution = 100;
    struct Case {
        uint32_t mode;
        Vum::tagRECT area;
    };
    // second byte 0: shrunk by 10 % of the page on each side; 2: as found
    for (const Case& c : {Case{0x000, {30, 16, 70, 44}}, Case{0x200, {20, 10, 80, 50}}}) {
        tagISBLANKINFO info = blankInfo(c.mode, 50, 1);
        info.bDetectArea = 1;
        IsBlankPageEx2(&page, &info);
        EXPECT_EQ(IpGetLastError(), 0u);
        EXPECT_EQ(info.rcArea.left, c.area.left) << c.mode;
        EXPECT_EQ(info.rcArea.top, c.area.top) << c.mode;
        EXPECT_EQ(info.rcArea.right, c.area.right) << c.mode;
        EXPECT_EQ(info.rcArea.bottom, c.area.bottom) << c.mode;
        EXPECT_EQ(info.ulCount, 0u) << c.mode;  // no ink inside the paper area
    }
}
