/*
 * Checks the gray decision at two depths: whole calls to IsGrayImage, and the setters, band
 * fitting, histogram, Gaussian filter and bit morphology beneath it. The whole-page tests paint a
 * page, take a result record from grayTestRecord and go through classify, which stamps a
 * resolution on the image record. Status 0 comes back for gray and non-gray pages alike; the
 * answer itself is in ulGray and ulGrayCount. Calls write into the record, so tests remake it
 * where an old value could mislead. Expected numbers depend on the resolution, because the block
 * threshold grows with its square.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VumIp/DetectGray.h"
#include "core/StatusCodes.h"
#include "support/GrayTestRecord.h"
#include "support/PixelImage.h"
#include "support/TextPage.h"

namespace {

using ztq::test::grayTestRecord;
using ztq::test::PixelImage;
namespace fs = DetectGray_FunctionSpace;

// A page of paper (250) with a photo: a horizontal gradient over [x0, x1) x [y0, y1).
PixelImage photoPage(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    PixelImage p = PixelImage::gray(w, h, 250);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // Dividing by the photo's width keeps the ramp below 220, so it fits a byte: a photo
            // 200 wide rises one level per column, from 20 to 219.
            p.at(x, y) = uint8_t(20 + 200 * (x - x0) / (x1 - x0));
        }
    }
    return p;
}

// Both axes get the same dpi, since the resolution drives the threshold scaling and the 5 mm taken
// off a band. The image record is local, so one page can be classified at several resolutions.
uint32_t classify(PixelImage& page, tagDETECT_GRAY_INFO& r, int32_t dpi = 300) {
    tagVUMIMAGEINFO img = page.record();
    img.lXResolution = img.lYResolution = dpi;
    return IsGrayImage(&img, &r);
}

}  // namespace

TEST(IsGrayImage, RefusesWhatItCannotRead) {
    PixelImage page = PixelImage::gray(64, 64);
    tagVUMIMAGEINFO img = page.record();
    tagDETECT_GRAY_INFO r = grayTestRecord();
    EXPECT_EQ(IsGrayImage(nullptr, &r), kStatusBadParameter);
    EXPECT_EQ(IsGrayImage(&img, nullptr), kStatusBadParameter);
    // One byte under the smallest accepted size. The record is remade afterwards, so that the
    // later refusals can only come from the image.
    r.ulSize = kDetectGrayInfoMinSize - 1;
    EXPECT_EQ(IsGrayImage(&img, &r), kStatusBadParameter);
    r = grayTestRecord();

    // Each case spoils one field of a fresh copy of a good record, which ties a refusal to that
    // field. The short buffer, for example, claims 100 bytes where 64 x 64 samples need 4096.
    struct Case {
        const char* what;
        void (*spoil)(tagVUMIMAGEINFO&);
    } cases[] = {
        {"no pixels", [](tagVUMIMAGEINFO& i) { i.lpImage = nullptr; }},
        {"no lines", [](tagVUMIMAGEINFO& i) { i.lHeight = 0; }},
        {"16-bit", [](tagVUMIMAGEINFO& i) { i.lBps = 16; }},
        {"short buffer", [](tagVUMIMAGEINFO& i) { i.tImageSize = 100; }},
        {"no resolution", [](tagVUMIMAGEINFO& i) { i.lXResolution = 0; }},
        {"negative resolution", [](tagVUMIMAGEINFO& i) { i.lYResolution = -300; }},
    };
    for (const Case& c : cases) {
        tagVUMIMAGEINFO bad = img;
        c.spoil(bad);
        EXPECT_EQ(IsGrayImage(&bad, &r), kStatusBadParameter) << c.what;
        // A refused call must leave the count from grayTestRecord, 12345, as it was.
        EXPECT_EQ(r.ulGrayCount, 12345u) << c.what;
    }
    PixelImage lines = PixelImage::colour(16, 16, Vum::LINE_ORDER, 128);
    tagVUMIMAGEINFO lineOrder = lines.record();
    EXPECT_EQ(IsGrayImage(&lineOrder, &r), kStatusBadParameter);
}

TEST(IsGrayImage, TwoLevelPageIsNeverGray) {
    PixelImage page = PixelImage::bits(64, 8, 0x5A);
    tagDETECT_GRAY_INFO r = grayTestRecord();
    // 7 is neither answer, so the 0 expected below must have been written by the call. The count
    // keeps its 12345, as a two-level page is settled without storing one.
    r.ulGray = 7;
    EXPECT_EQ(classify(page, r), 0u);
    EXPECT_EQ(r.ulGray, 0u);
    EXPECT_EQ(r.ulGrayCount, 12345u);
}

TEST(IsGrayImage, WhitePages) {
    // Among these cases a page counts as white if its values span at most ten levels on one side
    // of the limits. An eleventh level, or a span crossing the lower limit, ends that.
    struct Case {
        const char* what;
        uint8_t low, high;  // samples spread over [low, high]
        bool white;
    } cases[] = {
        {"nothing below the white threshold", 240, 255, true},
        {"ten values below the lower limit", 40, 49, true},
        {"ten values above the upper limit", 225, 234, true},
        {"eleven values below the lower limit", 40, 50, false},
        {"ten values across the lower limit", 95, 104, false},
    };
    for (const Case& c : cases) {
        PixelImage page = PixelImage::gray(200, 200);
        for (size_t i = 0; i < page.px.size(); ++i) {
            // 7 shares no factor with the span sizes 16, 10 and 11, so each value from low to high
            // turns up about equally often: 40 to 49 get 4000 of the 40000 samples each. The + 1u
            // makes high itself reachable.
            page.px[i] = uint8_t(c.low + (i * 7) % (c.high - c.low + 1u));
        }
        tagDETECT_GRAY_INFO r = grayTestRecord();
        ASSERT_EQ(classify(page, r), 0u) << c.what;
        // Comparing two truth values also catches a page that is marked white when it should not
        // be.
        EXPECT_EQ(r.ulGrayCount == kGrayCountWhite, c.white) << c.what;
        if (c.white) {
            EXPECT_EQ(r.ulGray, 0u) << c.what;
        }
    }
}

// The white test compares the dark-sample total with the low eight bits of the
// resolution-scaled block threshold only: level 1 is 1152 (low byte 128) at 200 dpi,
// 4608 (low byte 0) at 300 dpi.
TEST(IsGrayImage, WhiteTestUsesTheThresholdsLowByte) {
    PixelImage page = PixelImage::gray(300, 300, 250);
    for (int32_t i = 0; i < 100; ++i) {
        // The last sample lands at x = 297, still inside the line. Half of the samples are 10 and
        // half are 120, a span far too wide for the ten-level rule to call the page white.
        page.at(3 * i, 10) = uint8_t(i % 2 == 0 ? 10 : 120);  // a wide span, 100 samples
    }
    tagDETECT_GRAY_INFO r = grayTestRecord(1);
    // The total of 100 is below 128 here, so the page is white. At 300 dpi the low byte is 0, no
    // total is below it, and the same page is not white.
    ASSERT_EQ(classify(page, r, 200), 0u);
    EXPECT_EQ(r.ulGrayCount, kGrayCountWhite);
    r = grayTestRecord(1);
    ASSERT_EQ(classify(page, r, 300), 0u);
    EXPECT_NE(r.ulGrayCount, kGrayCountWhite);
}

TEST(IsGrayImage, InkOnPaperIsNotGrayAndPhotosAre) {
    ztq::test::TextPageOptions text;
    text.width = 600;
    text.height = 500;
    PixelImage ink = ztq::test::makeTextPage(text, ztq::test::TextLayout::Gray);
    // Paper noise and ink noise stay inside their peaks.
    for (size_t i = 0; i < ink.px.size(); ++i) {
        // Ink ends up at 15 to 23 and paper at 238 to 246, nine neighbouring values each.
        ink.px[i] = uint8_t(ink.px[i] < 128 ? 15 + i % 9 : 238 + i % 9);
    }
    tagDETECT_GRAY_INFO r = grayTestRecord();
    ASSERT_EQ(classify(ink, r), 0u);
    EXPECT_EQ(r.ulGray, 0u);
    // 2304 is the level 2 block threshold before it is scaled by resolution, so ink on paper has
    // to stay below even the unscaled figure.
    EXPECT_LT(r.ulGrayCount, 2304u);

    PixelImage photo = photoPage(600, 500, 100, 100, 300, 300);
    r = grayTestRecord();
    ASSERT_EQ(classify(photo, r), 0u);
    EXPECT_EQ(r.ulGray, 1u);
}

TEST(IsGrayImage, CountsGraySpotsThatSurviveTheOpening) {
    // Ink 20 and paper 245 make the two peaks; a gray spot too small to be a peak of
    // its own is counted pixel by pixel, unless the opening removes it.
    ztq::test::TextPageOptions text;
    text.width = 600;
    text.height = 500;
    // The sizes sit around the 5 x 5 window of the opening: no spot, one just too small, one that
    // just fits and one well above.
    for (int32_t spot : {0, 4, 5, 8}) {
        PixelImage page = ztq::test::makeTextPage(text, ztq::test::TextLayout::Gray);
        for (uint8_t& v : page.px) {
            // Flattening the page to two exact tones leaves the spot as the only source of middle
            // values.
            v = v < 128 ? 20 : 245;
        }
        for (int32_t y = 10; y < 10 + spot; ++y) {
            for (int32_t x = 10; x < 10 + spot; ++x) {
                page.at(x, y) = 180;
            }
        }
        tagDETECT_GRAY_INFO r = grayTestRecord();
        ASSERT_EQ(classify(page, r), 0u);
        // A surviving spot comes back at its full size, 25 pixels for 5 x 5 and 64 for 8 x 8.
        // Neither is nearly enough to make the page gray.
        EXPECT_EQ(r.ulGrayCount, spot < 5 ? 0u : uint32_t(spot * spot)) << spot;
        EXPECT_EQ(r.ulGray, 0u) << spot;
    }
}

TEST(IsGrayImage, SeveralDarkPeaksMeanNoStructure) {
    // Three equal dark tones below the binarisation threshold, at every level.
    PixelImage page = PixelImage::gray(300, 300);
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
            // Each tone fills 100 columns of 300 lines, 30000 pixels, so no peak stands out as the
            // ink.
            page.at(x, y) = x < 100 ? 20 : x < 200 ? 70 : 120;
        }
    }
    // At level 7 the threshold scaled for 300 dpi is 73728 x 4 = 294912, more than the 90000
    // pixels of the page, and the answer is still gray with every pixel counted.
    for (int32_t level : {1, 4, 7}) {
        tagDETECT_GRAY_INFO r = grayTestRecord(level);
        ASSERT_EQ(classify(page, r), 0u);
        EXPECT_EQ(r.ulGray, 1u) << level;
        EXPECT_EQ(r.ulGrayCount, 300u * 300u) << level;
    }
}

TEST(IsGrayImage, BandAndMarginsLimitWhatIsExamined) {
    // A photo strip in lines 100-149: inside the page, but outside the band 100-400
    // once it loses 5 mm (59 lines at 300 dpi) at each end.
    PixelImage page = photoPage(400, 500, 50, 100, 350, 150);
    // The size tells which fields of the record are read: the first two cases hold the same band
    // and differ only in size, and just the second one obeys it. A left margin of 360 hides the
    // photo, which ends at column 349, but 360 + 40 takes the full width of 400 and such margins
    // are ignored.
    struct Case {
        const char* what;
        uint32_t size;
        int32_t start, length, left, right;
        uint32_t gray;
    } cases[] = {
        {"whole page", kDetectGrayInfoMinSize, 100, 300, 0, 0, 1},
        {"band less 5 mm", kDetectGrayInfoBandSize, 100, 300, 0, 0, 0},
        {"band of 10 mm keeps its ends", kDetectGrayInfoBandSize, 100, 118, 0, 0, 1},
        {"margins beside the photo", kDetectGrayInfoMarginSize, 0, 0, 0, 0, 1},
        {"margins beyond the photo", kDetectGrayInfoMarginSize, 0, 0, 360, 0, 0},
        {"margins as wide as the page", kDetectGrayInfoMarginSize, 0, 0, 360, 40, 1},
    };
    for (const Case& c : cases) {
        tagDETECT_GRAY_INFO r = grayTestRecord(2, c.size);
        r.lBandStart = c.start;
        r.lBandLength = c.length;
        r.lLeftMargin = c.left;
        r.lRightMargin = c.right;
        ASSERT_EQ(classify(page, r), 0u) << c.what;
        EXPECT_EQ(r.ulGray, c.gray) << c.what << " count " << r.ulGrayCount;
    }
}

TEST(CDetectGray, SettersAndLevels) {
    CDetectGray g;
    // Both limits start at the binarisation threshold. SetGrayThreshold then moves one of them,
    // the lower for a value up to that threshold and the upper for a value above it, so the
    // binarisation threshold has to be set first.
    g.SetBinarizeThreshold(150);
    EXPECT_EQ(g.GrayLow(), 150);
    EXPECT_EQ(g.GrayHigh(), 150);
    g.SetGrayThreshold(150);  // at Tb: the lower limit
    g.SetGrayThreshold(90);
    g.SetGrayThreshold(210);
    EXPECT_EQ(g.GrayLow(), 90);
    EXPECT_EQ(g.GrayHigh(), 210);

    // The threshold doubles with each level from 1152 while the noise divisor falls. A level
    // outside 1 to 7 acts as level 2 with its threshold of 2304, but takes the divisor 65536 of
    // level 1 instead of 42000.
    struct Case {
        int32_t level;
        uint32_t threshold, divisor;
        int32_t effective;
    } cases[] = {{1, 1152, 65536, 1},  {2, 2304, 42000, 2}, {3, 4608, 32768, 3}, {4, 9216, 24576, 4},
                 {5, 18432, 16384, 5}, {6, 36864, 8192, 6}, {7, 73728, 4096, 7}, {0, 2304, 65536, 2},
                 {8, 2304, 65536, 2},  {-1, 2304, 65536, 2}};
    for (const Case& c : cases) {
        g.SetBlockThreshold(c.level);
        EXPECT_EQ(g.BlockThreshold(), c.threshold) << c.level;
        EXPECT_EQ(g.NoiseDivisor(), c.divisor) << c.level;
        EXPECT_EQ(g.Level(), c.effective) << c.level;
    }
}

TEST(CDetectGray, InitFromImageFitsBandAndScalesThreshold) {
    PixelImage page = PixelImage::gray(100, 1000);
    // The scale is dpi x dpi / 22500 in whole numbers: 90000 / 22500 = 4 and 360000 / 22500 = 16.
    // The band is trimmed before it is cut to the page: 900 to 2000 becomes 959 to 1941, then 959
    // to 1000. Cut first, it would be 100 lines long and keep its ends.
    struct Case {
        int32_t dpi, top, bottom;
        int32_t wantTop, wantBottom;
        uint32_t threshold;  // level 2 scaled
    } cases[] = {
        {300, 100, 400, 159, 341, 2304 * 4},  // 5 mm = 59 lines off each end
        {300, 100, 218, 100, 218, 2304 * 4},  // not longer than 10 mm
        {300, 900, 2000, 959, 1000, 2304 * 4},
        {300, 0, 0, 0, 1000, 2304 * 4},  // no band: the whole page
        {600, 100, 400, 218, 282, 2304 * 16},
        {200, 0, 0, 0, 1000, 2304},  // 40000 / 22500 = 1
        {100, 0, 0, 0, 1000, 2304},  // below 2: 1
    };
    for (const Case& c : cases) {
        CDetectGray g;
        // Level and border go in before InitFromImage, which scales and fits what it finds. A new
        // object for each case keeps an already scaled threshold out of the next one.
        g.SetBlockThreshold(2);
        g.SetImageBorder(c.top, c.bottom);
        tagVUMIMAGEINFO img = page.record();
        img.lXResolution = img.lYResolution = c.dpi;
        ASSERT_EQ(g.InitFromImage(&img), 1);
        EXPECT_EQ(g.Top(), c.wantTop) << c.dpi << " " << c.top;
        EXPECT_EQ(g.Bottom(), c.wantBottom) << c.dpi << " " << c.top;
        EXPECT_EQ(g.BlockThreshold(), c.threshold) << c.dpi;
    }
}

TEST(CDetectGray, HistogramUsesLuminance) {
    PixelImage page = PixelImage::colour(4, 1, Vum::PIXEL_ORDER, 0);
    // Bytes run red, green, blue. The weights 307, 604 and 113 add up to 1024, so white comes out
    // at exactly 255 after the shift by 10.
    const uint8_t px[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::memcpy(page.px.data(), px, sizeof px);
    CDetectGray g;
    tagVUMIMAGEINFO img = page.record();
    ASSERT_EQ(g.InitFromImage(&img), 1);
    uint32_t hist[256] = {};
    g.GetHistgram(&img, hist);
    EXPECT_EQ(hist[76], 1u);   // 307 x 255 >> 10
    EXPECT_EQ(hist[150], 1u);  // 604 x 255 >> 10
    EXPECT_EQ(hist[28], 1u);   // 113 x 255 >> 10
    EXPECT_EQ(hist[255], 1u);
}

TEST(DetectGrayFunctions, GaussianKernels) {
    // Taps are the normal density times 2048, cut down to whole numbers, with k[0] in the centre:
    // for variance 1.0, 0.3989 x 2048 gives 817 and 0.2420 x 2048 gives 495.
    struct Case {
        double variance;
        uint64_t k[5];
    } cases[] = {
        {0.6, {1054, 458, 37, 0, 0}}, {0.7, {976, 478, 56, 1, 0}},    {0.9, {861, 494, 93, 5, 0}},
        {1.0, {817, 495, 110, 9, 0}}, {1.15, {761, 493, 133, 15, 0}}, {1.3, {716, 487, 153, 22, 1}},
    };
    for (const Case& c : cases) {
        uint64_t k[8];
        fs::GaussianKernel(c.variance, k);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(k[i], c.k[i]) << c.variance << " tap " << i;
        }
    }
    // A single spike spreads symmetrically; the ends lose what falls off.
    uint32_t counts[16] = {};
    // A spike of 2048 equals the kernel's scale, so the filtered counts show the taps themselves.
    // The spikes are eight apart and the fifth tap is 0 at this variance, so they do not mix.
    counts[0] = 2048;
    counts[8] = 2048;
    fs::GaussianFilter(counts, 16, 1.0);
    EXPECT_EQ(counts[8], 817u);
    EXPECT_EQ(counts[7], 495u);
    EXPECT_EQ(counts[9], 495u);
    EXPECT_EQ(counts[0], 817u);
    EXPECT_EQ(counts[1], 495u);
    uint32_t same[3] = {5, 6, 7};
    // Variance 0 has no kernel and leaves the counts as they were.
    fs::GaussianFilter(same, 3, 0);
    EXPECT_EQ(same[1], 6u);
}

TEST(DetectGrayFunctions, OpeningRemovesSpotsBelowFiveByFive) {
    for (int32_t size : {4, 5, 7}) {
        PixelImage flags = PixelImage::bits(40, 20);
        for (int32_t y = 6; y < 6 + size; ++y) {
            // Starting at column 13 makes every size cross the byte border at column 16, so bits
            // must be carried between bytes.
            for (int32_t x = 13; x < 13 + size; ++x) {
                flags.setBit(x, y);
            }
        }
        // Erosion has to run before dilation. A 4 x 4 spot erodes to nothing and cannot come back,
        // a 5 x 5 spot shrinks to one pixel and grows back to 25, and a 7 x 7 spot goes through 3
        // x 3 to 49.
        ASSERT_EQ(fs::CompressWnd(flags.px.data(), flags.sync, 20, 2, 2), 0u);
        ASSERT_EQ(fs::ExtendWnd(flags.px.data(), flags.sync, 20, 2, 2), 0u);
        int32_t set = 0;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                set += flags.bit(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(set, size < 5 ? 0 : size * size) << size;
    }
    uint8_t buf[4] = {};
    EXPECT_EQ(fs::CompressWnd(buf, 2, 2, 8, 0), kStatusBadParameter);
    EXPECT_EQ(fs::ExtendWnd(buf, 2, 2, 8, 0), kStatusBadParameter);
}

TEST(DetectGrayFunctions, MorphologyWrapsAcrossLineEndsAndPageEnds) {
    // A pixel at the start of a line reaches the end of the same line, and a pixel on
    // the first line reaches the last lines.
    PixelImage flags = PixelImage::bits(16, 8);
    flags.setBit(0, 0);
    ASSERT_EQ(fs::ExtendWnd(flags.px.data(), flags.sync, 8, 1, 1), 0u);
    EXPECT_TRUE(flags.bit(15, 0));
    EXPECT_TRUE(flags.bit(1, 0));
    EXPECT_TRUE(flags.bit(0, 7));
    EXPECT_TRUE(flags.bit(0, 1));
    // The wrap reaches just as far as the window, one pixel here, and no further.
    EXPECT_FALSE(flags.bit(14, 0));
    EXPECT_FALSE(flags.bit(0, 6));
    // Erosion treats what lies left of a line's first byte as clear.
    PixelImage full = PixelImage::bits(16, 4, 0xFF);
    ASSERT_EQ(fs::CompressWnd(full.px.data(), full.sync, 4, 1, 1), 0u);
    EXPECT_FALSE(full.bit(0, 2));
    EXPECT_TRUE(full.bit(1, 2));
    EXPECT_TRUE(full.bit(15, 2));
}

TEST(CDetectGray, FieldCountCoversEveryLinesLastByte) {
    // 20 pixels: three bytes a line, the last one partly padding.
    PixelImage flags = PixelImage::bits(20, 4);
    flags.setBit(19, 1);
    flags.setBit(16, 2);
    flags.setBit(3, 3);
    flags.px[size_t(1) * 3 + 2] |= 0x0F;  // padding bits
    CDetectGray g;
    PixelImage gray = PixelImage::gray(20, 4);
    tagVUMIMAGEINFO page = gray.record();
    // The object takes its size from a page, so a gray page as large as the flags is set up before
    // counting.
    ASSERT_EQ(g.InitFromImage(&page), 1);
    tagVUMIMAGEINFO rec = flags.record();
    EXPECT_EQ(g.GetGrayFieldCount(&rec), 3u);
}

TEST(DetectGrayFunctions, HistgramToWhite) {
    uint32_t counts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fs::HistgramToWhite(counts, 8, 8), 0);
    EXPECT_EQ(fs::HistgramToWhite(nullptr, 8, 2), 0);
    // Everything from index 5 up is gathered there, 6 + 7 + 8 = 21, and the entries above are
    // cleared. The two calls before it were refused, for an index past the end and for a null
    // array, and changed nothing.
    EXPECT_EQ(fs::HistgramToWhite(counts, 8, 5), 1);
    EXPECT_EQ(counts[5], 21u);
    EXPECT_EQ(counts[6], 0u);
    EXPECT_EQ(counts[4], 5u);
}
