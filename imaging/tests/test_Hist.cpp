// Sample histograms, their peaks, GetHistogram and colour-element extraction.
#include <gtest/gtest.h>

#include <vector>

#include "VumIp/Hist.h"
#include "support/PixelImage.h"

using ztq::test::PixelImage;

namespace {

// The split is the mean plus one. The first peak is the fullest bin below it and the second the
// fullest from it upwards. With nothing in the upper part the second peak is the split itself,
// which can be 256, one past the last bin, so it must not index a table unchecked.
TEST(Hist, PeaksSplitAtTheMeanAndStayCached) {
    struct Case {
        std::vector<uint8_t> samples;
        int32_t first;
        int32_t second;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(10, 255), 255, 256},
        {std::vector<uint8_t>(10, 0), 0, 1},
        // mean 111, split at 112: 20 and 30 tie below (the lower wins), 240 above.
        {{20, 20, 20, 30, 30, 30, 240, 240, 240, 240}, 20, 240},
        {{}, 0, 1},
    };
    for (const Case& c : cases) {
        CHist h;
        EXPECT_EQ(h.Add(c.samples.data(), c.samples.size()), c.samples.size());
        int32_t p1 = -1;
        int32_t p2 = -1;
        h.GetPeek(&p1, &p2);
        EXPECT_EQ(p1, c.first);
        EXPECT_EQ(p2, c.second);
        const std::vector<uint8_t> more(50, 128);
        // Fifty samples at 128 would move the peaks if they were worked out again: ten samples of
        // 255 plus these have a mean of 149, making 128 the first peak. The earlier results must
        // still come back.
        h.Add(more.data(), more.size());
        EXPECT_EQ(h.Peek1(), c.first);
        EXPECT_EQ(h.Peek2(), c.second);
    }
}

TEST(Hist, BorrowedTableIsAddedToAndLinesSkipPadding) {
    uint32_t table[256] = {};
    table[7] = 3;
    {
        // The second argument is the total already in the table, so adding 3 x 2 pixels returns 3
        // + 6 = 9.
        CHist h(table, 3);
        PixelImage img = PixelImage::gray(3, 2, 7, /*sync=*/5);
        img.px[3] = 9;  // padding
        tagVUMIMAGEINFO r = img.record();
        EXPECT_EQ(h.Add(&r), 9u);
        EXPECT_EQ(h.GetColorNum(), 1u);
        h.Init();  // borrowed: left alone
    }
    // Checked after the histogram is destroyed, so neither Init nor the destructor may clear the
    // caller's table. A count in bin 9 would mean a padding byte was read.
    EXPECT_EQ(table[7], 9u);
    EXPECT_EQ(table[9], 0u);
}

TEST(Hist, GetHistogramAccumulatesAndCountsEveryColourSample) {
    // Zeroed first because GetHistogram adds to the counts it finds. The return value is the
    // running total, hence 12 and then 24 for the same 4 x 3 image.
    tagHISTOGRAM_INFO info{};
    info.ulSize = kHistogramInfoSize;
    PixelImage gray = PixelImage::gray(4, 3, 10, /*sync=*/8);
    tagVUMIMAGEINFO g = gray.record();
    EXPECT_EQ(GetHistogram(&g, &info), 12u);
    EXPECT_EQ(GetHistogram(&g, &info), 24u);
    EXPECT_EQ(info.ulCount[10], 24u);

    for (uint32_t order : {Vum::PIXEL_ORDER, Vum::LINE_ORDER}) {
        tagHISTOGRAM_INFO c{};
        c.ulSize = kHistogramInfoSize;
        PixelImage colour = PixelImage::colour(5, 2, order, 0);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                colour.at(x, y, 0) = 1;
                colour.at(x, y, 1) = 2;
                colour.at(x, y, 2) = 3;
            }
        }
        tagVUMIMAGEINFO r = colour.record();
        // Both layouts must give 5 x 2 pixels x 3 channels = 30 samples, pooled into one set of
        // bins.
        EXPECT_EQ(GetHistogram(&r, &c), 30u);
        EXPECT_EQ(c.ulCount[1], 10u);
        EXPECT_EQ(c.ulCount[2], 10u);
        EXPECT_EQ(c.ulCount[3], 10u);
    }

    // Two samples a pixel are not counted: the previous total comes back.
    PixelImage two = PixelImage::make(4, 2, 8, 8, 2, Vum::PIXEL_ORDER, 5);
    tagVUMIMAGEINFO t = two.record();
    EXPECT_EQ(GetHistogram(&t, &info), 24u);
}

TEST(Hist, ElementExtractionTakesTheAskedChannel) {
    for (uint32_t order : {Vum::PIXEL_ORDER, Vum::LINE_ORDER}) {
        PixelImage src = PixelImage::colour(3, 2, order, 0);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                for (int32_t k = 0; k < 3; ++k) {
                    // Each sample encodes its channel and position, so a wrong channel, row or
                    // column shows: channel 2 at x 1, y 1 holds 211. The largest value, 212, still
                    // fits a byte.
                    src.at(x, y, k) = uint8_t(100 * k + 10 * y + x);
                }
            }
        }
        tagVUMIMAGEINFO s = src.record();
        const struct {
            int channel;
            int base;  // expected sample = base + 10y + x; -1: unchanged
        } cases[] = {{0, 0}, {1, 100}, {2, 200}, {3, -1}, {-1, -1}};
        for (const auto& c : cases) {
            // The fill of 77 matches no source sample, so pixels left unwritten are recognisable,
            // as channels 3 and -1 require.
            PixelImage dst = PixelImage::gray(3, 2, 77, /*sync=*/4);
            tagVUMIMAGEINFO d = dst.record();
            CExtractRGBElementFromColor().Rect(&d, &s, c.channel);
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t x = 0; x < 3; ++x) {
                    EXPECT_EQ(dst.at(x, y), c.base < 0 ? 77 : c.base + 10 * y + x)
                        << "order " << order << " channel " << c.channel;
                }
            }
            EXPECT_EQ(dst.px[3], 77);  // padding untouched
        }
    }
}

}  // namespace
