/*
 * Checks CEPubFilter, the pipeline step that filters 1-bit pages at a chosen level, using
 * BinFilter called directly as the reference. Settings are tested on the step itself, and
 * filtering mostly through a CIPController, which passes the record and the page on to the step.
 * In mode 4 the controller gathers bands and hands back the filtered page with the last one, so
 * any split must match the page filtered whole. In mode 0 the bands are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VumIp/BinFilter.h"
#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "pipeline/EPubFilter.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"

using Vum::Rastro::CEPubFilter;
using Vum::Rastro::CImg;
using Vum::Rastro::CIPController;
using Vum::Rastro::kEPubFilterInfoSize;
using Vum::Rastro::tagEPUBFILTERINFO;
using ztq::test::bytes;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

// Text-like strokes on paper with some noise, lines padded by a byte.
PixelImage page(int32_t width = 203, int32_t height = 150) {
    // The 203 pixels need 26 bytes with only three bits used in the last one, and the extra byte
    // makes sync 27, so both a partial byte and padding are present.
    PixelImage img = PixelImage::bits(width, height, 0, (width + 7) / 8 + 1);
    uint32_t seed = 11;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A fixed seed gives the same page on each call, which lets a test call page() again
            // to get the original for comparison.
            seed = seed * 1103515245u + 12345u;
            const bool stroke = (y % 17 < 2 + x % 3 && x % 50 < 40) || x % 29 < 1 + y % 4;
            // The noise flips a pixel when the top byte of seed is below 20, about 8 percent of
            // them, in strokes and background alike.
            if (stroke != ((seed >> 24) < 20)) {
                img.setBit(x, y);
            }
        }
    }
    return img;
}

// The page as BinFilter leaves it at CBinFilter2 `level`.
PixelImage expected(PixelImage img, uint32_t level) {
    tagVUMIMAGEINFO r = img.record();
    // The direct call needs BINFILTER_LEVELS added to the level, while the step takes the level
    // without it. Source and destination are the same record, so img is filtered in place.
    tagBINFILTERINFO info{kBinFilterInfoSize, level | BINFILTER_LEVELS, 0, nullptr, nullptr};
    EXPECT_EQ(BinFilter(&r, &r, &info), 0);
    return img;
}

// Mode 4 collects bands and returns the result with the last one; mode 0 passes them on as they
// come. m_bFirst marks the next band as the start of a page.
struct Controller {
    explicit Controller(int32_t mode) {
        ctl.m_pIP = new CEPubFilter;
        ctl.m_lMode = mode;
        ctl.m_bFirst = true;
    }
    CIPController<CEPubFilter> ctl;
};

}  // namespace

TEST(EPubFilter, TakesEightByteSettingsWithALevelThatHasATable) {
    CEPubFilter step;
    CImg img = toCImg(page(16, 4));
    EXPECT_STREQ(step.getName(), "EPubFilter");
    EXPECT_EQ(step.Info().ulSize, kEPubFilterInfoSize);
    // Level 0 is the starting value and is also refused by setInfo, so a step without settings
    // holds no level it could filter with.
    EXPECT_EQ(step.Info().ulLevel, 0u);

    struct Case {
        uint32_t size;
        uint32_t level;
        int32_t result;
        uint32_t kept;  // the level held afterwards
    };
    // The rows run in order on one step: the refused ones after the first must still show level 3,
    // and the level changes again only when SET_PIXELS | 6 is accepted.
    const Case cases[] = {
        {8, 3, Vum::Rastro::RTN_OK, 3},
        {12, 5, Vum::Rastro::RTN_PAR, 3},
        {4, 5, Vum::Rastro::RTN_PAR, 3},
        {8, 0, Vum::Rastro::RTN_PAR, 3},  // capability value 1: no table
        {8, 7, Vum::Rastro::RTN_PAR, 3},
        {8, 8, Vum::Rastro::RTN_PAR, 3},
        {8, BINFILTER_SET_PIXELS | 7, Vum::Rastro::RTN_PAR, 3},
        {8, BINFILTER_SET_PIXELS | 6, Vum::Rastro::RTN_OK, BINFILTER_SET_PIXELS | 6},
        {8, 1, Vum::Rastro::RTN_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.level));
        tagEPUBFILTERINFO info{c.size, c.level};
        EXPECT_EQ(step.setInfo(img, &info), c.result);
        EXPECT_EQ(step.Info().ulLevel, c.kept);
        // A second record, so nothing the first call may have written to info reaches
        // setInfoFirst.
        tagEPUBFILTERINFO again{c.size, c.level};
        EXPECT_EQ(step.setInfoFirst(img, &again), c.result);
    }
    EXPECT_EQ(step.setInfo(img, nullptr), Vum::Rastro::RTN_PAR);
    // Only the calls that start a page need a record; the middle and last calls accept null.
    EXPECT_EQ(step.setInfoMiddle(img, nullptr), Vum::Rastro::RTN_OK);
    EXPECT_EQ(step.setInfoLast(img, nullptr), Vum::Rastro::RTN_OK);
}

TEST(EPubFilter, FiltersWholeOneBitPagesAtTheLevel) {
    const PixelImage src = page();
    for (const uint32_t level : {1u, 3u, 6u, BINFILTER_SET_PIXELS | 2u, BINFILTER_SET_PIXELS | 5u}) {
        SCOPED_TRACE(level);
        Controller t(4);
        CImg img = toCImg(src);
        tagEPUBFILTERINFO info{kEPubFilterInfoSize, level};
        ASSERT_EQ(t.ctl.IPComplete(img, &info), Vum::Rastro::RTN_OK);
        EXPECT_EQ(bytes(img), expected(src, level).px);
        // Without this check, a level that changed nothing in either path would pass unnoticed.
        EXPECT_NE(bytes(img), src.px);
    }
}

TEST(EPubFilter, LeavesPagesItCannotFilter) {
    {  // 8 bits per sample
        PixelImage gray = PixelImage::gray(20, 10, 0);
        gray.randomize(3);
        CImg img = toCImg(gray);
        Controller t(4);
        tagEPUBFILTERINFO info{kEPubFilterInfoSize, 4};
        EXPECT_EQ(t.ctl.IPComplete(img, &info), Vum::Rastro::RTN_PAR);
        EXPECT_EQ(bytes(img), gray.px);
    }
    {  // a level a client can set that has no table
        const PixelImage src = page(40, 20);
        CImg img = toCImg(src);
        Controller t(4);
        tagEPUBFILTERINFO info{kEPubFilterInfoSize, 7};
        EXPECT_EQ(t.ctl.IPComplete(img, &info), Vum::Rastro::RTN_PAR);
        EXPECT_EQ(bytes(img), src.px);
        // Nor does a step that never took settings filter.
        CEPubFilter fresh;
        EXPECT_EQ(fresh.IP(img), Vum::Rastro::RTN_PAR);
        EXPECT_EQ(bytes(img), src.px);
    }
    {  // a page without pixels has nothing to filter
        // This step never took settings either, yet it returns RTN_OK: an empty page is answered
        // before the missing level matters.
        CImg empty;
        CEPubFilter step;
        EXPECT_EQ(step.IP(empty), Vum::Rastro::RTN_OK);
    }
}

// Collected bands come out as the page filtered whole; streamed bands are refused.
TEST(EPubFilter, BandsGiveTheWholePageResult) {
    const PixelImage src = page();
    const uint32_t level = BINFILTER_SET_PIXELS | 4;
    const PixelImage whole = expected(src, level);
    // The last height repeats until the page is used up: {64} gives 64, 64 and 22 lines, {2, 3,
    // 100} gives 2, 3, 100 and 45.
    const std::vector<int32_t> splits[] = {{150}, {1}, {64}, {2, 3, 100}, {149, 1}};
    for (const auto& heights : splits) {
        SCOPED_TRACE(::testing::PrintToString(heights));
        Controller t(4);
        tagEPUBFILTERINFO info{kEPubFilterInfoSize, level};
        CImg last;
        for (int32_t first = 0, k = 0; first < src.height; ++k) {
            const int32_t lines =
                std::min(heights[std::min(size_t(k), heights.size() - 1)], src.height - first);
            PixelImage part = PixelImage::bits(src.width, lines, 0, src.sync);
            // Rows are contiguous and part has the same sync as src, so one copy from first * sync
            // takes the whole band, padding included.
            std::memcpy(part.px.data(), src.px.data() + size_t(first) * size_t(src.sync), part.px.size());
            CImg band = toCImg(part);
            first += lines;
            if (k == 0) {
                t.ctl.m_bFirst = true;
            }
            // A band that reaches the end of the page goes to IPLast. With {150} that is the only
            // call, so it both starts and ends the page.
            if (first < src.height) {
                ASSERT_EQ(t.ctl.IPMiddle(band, &info), Vum::Rastro::RTN_OK);
            } else {
                ASSERT_EQ(t.ctl.IPLast(band, &info), Vum::Rastro::RTN_OK);
                // After IPLast, band holds the complete page, not just its own lines; last takes
                // it over because band ends with this iteration.
                last.attachImg(band);
            }
        }
        EXPECT_EQ(bytes(last), whole.px);
    }

    Controller streamed(0);
    tagEPUBFILTERINFO info{kEPubFilterInfoSize, level};
    CImg first = toCImg(page(40, 10));
    CImg next = toCImg(page(40, 10));
    EXPECT_EQ(streamed.ctl.IPMiddle(first, &info), Vum::Rastro::RTN_NOTSUPPORTED);
    EXPECT_EQ(streamed.ctl.IPLast(next, &info), Vum::Rastro::RTN_NOTSUPPORTED);
    EXPECT_EQ(bytes(next), page(40, 10).px);
}
