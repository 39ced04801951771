// Methods 8 (adaptive region) and 10 (edge extracting) through BinalizeRectEx: the
// record, thresholds and polarity, text on an uneven background, the edge cells,
// small bands, bands standing alone, plain against SSE2 paths, allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "VumIp/ComplementEdge.h"
#include "VumIp/EdgeCorrection.h"
#include "VumIp/cbfunc_adaptregion.h"
#include "VumIp/cbfunc_extractedge.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using ztq::test::FailAllocationsAfter;
using ztq::test::ForcePlainPaths;
using ztq::test::PixelImage;

namespace {

constexpr int32_t kAdaptRegion = 8;
constexpr int32_t kExtractEdge = 10;

struct Outcome {
    int rc;
    uint32_t error;
    tagBINFUNCINFO info;
    PixelImage out;
};

Outcome run(int32_t mode, PixelImage src, uint8_t fill = 0, int32_t slice1 = 128, int32_t slice2 = 128,
            int32_t dstSync = 0) {
    PixelImage dst = PixelImage::bits(src.width, src.height, fill, dstSync);
    tagBINFUNCINFO info{kBinFuncInfoSize, mode, slice1, slice2, 0, nullptr};
    auto s = src.record();
    auto d = dst.record();
    const int rc = BinalizeRectEx(&d, &s, &info);
    const uint32_t error = IpGetLastError();
    ReleaseBinalizeHandle(&info);
    return {rc, error, info, dst};
}

// Light paper darkening from 230 at the left to 110 at the right, with dark strokes:
// horizontal bars and vertical bars 3 pixels wide.
PixelImage textPage(int32_t w = 200, int32_t h = 160) {
    PixelImage img = PixelImage::gray(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            img.at(x, y) = uint8_t(230 - 120 * x / (w - 1));
            const bool bar = y % 40 >= 18 && y % 40 < 21 && x >= 10 && x < w - 10;
            const bool stem = x % 30 >= 15 && x % 30 < 18 && y % 40 >= 8 && y % 40 < 32;
            if (bar || stem) {
                img.at(x, y) = 20;
            }
        }
    }
    return img;
}

// Black columns 0 .. step - 1, white from there.
PixelImage stepPage(int32_t w, int32_t h, int32_t step) {
    PixelImage img = PixelImage::gray(w, h, 255);
    for (int32_t y = 0; y < h; ++y) {
        std::fill_n(&img.at(0, y), step, uint8_t(0));
    }
    return img;
}

bool isStroke(int32_t x, int32_t y, int32_t w) {
    return (y % 40 >= 18 && y % 40 < 21 && x >= 10 && x < w - 10) ||
           (x % 30 >= 15 && x % 30 < 18 && y % 40 >= 8 && y % 40 < 32);
}

}  // namespace

TEST(AdaptRegion, OneBlockThresholdPolarityAndPadding) {
    // 10 x 8: one block; a flat block's threshold is 80 at slice 128.
    for (auto [value, black] : {std::pair{80, false}, {79, true}}) {
        const Outcome o = run(kAdaptRegion, PixelImage::gray(10, 8, uint8_t(value)), 0x5A);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.error, 0u);
        for (int32_t y = 0; y < 8; ++y) {
            // Bits past the width come out as 1.
            EXPECT_EQ(o.out.px[size_t(y) * 2], black ? 0xFF : 0x00);
            EXPECT_EQ(o.out.px[size_t(y) * 2 + 1], black ? 0xFF : 0x3F);
        }
        EXPECT_EQ(o.info.lLine, 0);
        EXPECT_EQ(o.info.lSlice2, 128);
    }
    // Padding bytes too; the line count stays, lSlice2 takes lSlice1 at a page start.
    PixelImage dst = PixelImage::bits(10, 8, 0, 4);
    PixelImage src = PixelImage::gray(10, 8, 200);
    tagBINFUNCINFO info{kBinFuncInfoSize, kAdaptRegion, 100, 150, 0, nullptr};
    auto s = src.record();
    auto d = dst.record();
    EXPECT_EQ(BinalizeRectEx(&d, &s, &info), 0);
    ReleaseBinalizeHandle(&info);
    EXPECT_EQ(info.lSlice2, 100);
    EXPECT_EQ(info.lLine, 0);
    for (int32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(dst.px[size_t(y) * 4 + 1], 0x3F);
        EXPECT_EQ(dst.px[size_t(y) * 4 + 2], 0xFF);
        EXPECT_EQ(dst.px[size_t(y) * 4 + 3], 0xFF);
    }
}

TEST(AdaptRegion, TextOnUnevenPaper) {
    PixelImage page = textPage();
    const Outcome o = run(kAdaptRegion, page);
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.error, 0u);
    int32_t wrong = 0;
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            // Paper at least 2 pixels from a stroke is white; stroke pixels black.
            bool nearStroke = false;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    nearStroke = nearStroke || isStroke(x + dx, y + dy, page.width);
                }
            }
            if (isStroke(x, y, page.width)) {
                wrong += !o.out.bit(x, y);
            } else if (!nearStroke) {
                wrong += o.out.bit(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // A fixed threshold of 128 would blacken the darker right third of the paper.
    EXPECT_LT(page.at(190, 5), 128);
    EXPECT_FALSE(o.out.bit(190, 5));
}

TEST(AdaptRegion, DarkFlatAreasFollowTheFlatSlice) {
    // A uniform band has no edges: every pixel is compared with ulFlatSlice.
    for (auto [slice, value, black] :
         {std::tuple{128, 90, false}, {128, 70, true}, {64, 160, true}, {64, 170, false}}) {
        const Outcome o = run(kAdaptRegion, PixelImage::gray(40, 24, uint8_t(value)), 0, slice, slice);
        EXPECT_EQ(o.out.bit(20, 12), black) << slice << " " << value;
        EXPECT_EQ(o.out.bit(39, 23), black) << slice << " " << value;
    }
}

TEST(AdaptRegion, SmallBandsAreThresholdedAt128) {
    // Fewer than 8 columns or lines: black below 128 in the caller's destination.
    for (auto [w, h] : {std::pair{7, 12}, {20, 7}, {1, 1}}) {
        PixelImage src = PixelImage::gray(w, h);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                src.at(x, y) = uint8_t(x % 3 == 0 ? 127 : (x % 3 == 1 ? 128 : 20));
            }
        }
        const Outcome o = run(kAdaptRegion, src, 0xA5);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.error, 0u);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                EXPECT_EQ(o.out.bit(x, y), x % 3 != 1) << w << "x" << h << " at " << x << "," << y;
            }
        }
    }
}

TEST(ExtractEdge, CellsOfStrongEdges) {
    // 20 x 16: columns 0..15 black, the rest white. Only block 3 (columns 12..19)
    // spans the step; its cells are columns 12..15 of lines 0..11.
    PixelImage src = stepPage(20, 16, 16);
    const Outcome o = run(kExtractEdge, src);
    EXPECT_EQ(o.rc, 0);
    std::vector<std::string> want(16, std::string(20, '.'));
    for (int32_t y = 0; y < 12; ++y) {
        want[size_t(y)].replace(12, 4, "####");
    }
    EXPECT_EQ(o.out.art(), want);
    EXPECT_EQ(o.info.lLine, 0);

    // lSlice1 plays no part.
    EXPECT_EQ(run(kExtractEdge, src, 0, 0, 128).out.px, o.out.px);
    // A uniform band marks nothing and keeps the destination's bits.
    EXPECT_EQ(run(kExtractEdge, PixelImage::gray(20, 16, 90), 0x24).out.px, std::vector<uint8_t>(48, 0x24));
    // Existing bits stay where no cell is marked.
    EXPECT_TRUE(run(kExtractEdge, src, 0x01).out.bit(7, 0));
}

TEST(ExtractEdge, OddBlockCountsAndShortBands) {
    // W = 16: three blocks; a step at column 12 marks block 2 (columns 8..15), the
    // high nibble of byte 1.
    const Outcome o = run(kExtractEdge, stepPage(16, 9, 12));
    for (int32_t y = 0; y < 9; ++y) {
        // A 9-line band has one block line: lines 4..8 are never marked.
        EXPECT_EQ(o.out.px[size_t(y) * 2], 0x00) << y;
        EXPECT_EQ(o.out.px[size_t(y) * 2 + 1], y < 4 ? 0xF0 : 0x00) << y;
    }
    // A band too small for a block is left alone.
    const Outcome small = run(kExtractEdge, PixelImage::gray(7, 20, 0), 0x66);
    EXPECT_EQ(small.rc, 0);
    EXPECT_EQ(small.out.px, std::vector<uint8_t>(20, 0x66));
}

TEST(ExtractEdge, BusyContrastedBlocks) {
    // Fine stripes: quadrant contrast 0, gradient sum far above 800 -> not marked;
    // stripes in one half only add contrast above 480 -> marked at slice 128.
    PixelImage stripes = PixelImage::gray(12, 12, 255);
    PixelImage half = PixelImage::gray(12, 12, 255);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            stripes.at(x, y) = x % 2 == 0 ? 0 : 255;
            half.at(x, y) = x < 6 && x % 2 == 0 ? 160 : 255;
        }
    }
    EXPECT_FALSE(run(kExtractEdge, stripes).out.bit(0, 0));
    const Outcome o = run(kExtractEdge, half);
    uint32_t c, g, m;
    IntegralGetBlockInfo(&half.at(0, 0), 12, c, g, m);
    ASSERT_GT(c, 480u);
    ASSERT_LE(c, 960u);
    ASSERT_GT(g, 800u);
    EXPECT_TRUE(o.out.bit(0, 0));
}

TEST(RegionMethods, BandsStandAloneWhateverCameBefore) {
    // One handle fed a page band by band (bands placed by lYpos) gives each band what
    // a fresh handle gives that band as a page of its own: nothing is carried from
    // call to call, and a band's place in the page plays no part.
    PixelImage page = textPage(96, 100);
    for (int32_t mode : {kAdaptRegion, kExtractEdge}) {
        PixelImage banded = PixelImage::bits(96, 100);
        tagBINFUNCINFO info{kBinFuncInfoSize, mode, 150, 150, 0, nullptr};
        int32_t y = 0;
        for (int32_t lines : {33, 7, 40, 20}) {
            // The band by its position in the page's records.
            auto s = page.record();
            auto d = banded.record();
            s.lYpos = d.lYpos = y;
            s.lHeight = d.lHeight = lines;
            ASSERT_EQ(BinalizeRectEx(&d, &s, &info), 0);
            y += lines;
        }
        ReleaseBinalizeHandle(&info);
        y = 0;
        for (int32_t lines : {33, 7, 40, 20}) {
            PixelImage band = PixelImage::gray(96, lines);
            for (int32_t r = 0; r < lines; ++r) {
                std::copy_n(&page.at(0, y + r), 96, &band.at(0, r));
            }
            const Outcome alone = run(mode, band, 0, 150, 150);
            for (int32_t r = 0; r < lines; ++r) {
                ASSERT_TRUE(std::equal(alone.out.px.begin() + r * 12, alone.out.px.begin() + (r + 1) * 12,
                                       banded.px.begin() + (y + r) * 12))
                    << "mode " << mode << " line " << y + r;
            }
            y += lines;
        }
    }
}

TEST(RegionMethods, PlainPathsGiveTheSameBits) {
    PixelImage page = textPage(133, 61);
    PixelImage noisy = PixelImage::gray(77, 45);
    noisy.randomize(5);
    for (PixelImage* src : {&page, &noisy}) {
        for (int32_t mode : {kAdaptRegion, kExtractEdge}) {
            for (int32_t slice : {40, 128, 220}) {
                const Outcome fast = run(mode, *src, 0, slice, slice);
                ForcePlainPaths plain;
                const Outcome reference = run(mode, *src, 0, slice, slice);
                ASSERT_EQ(fast.out.px, reference.out.px) << mode << " " << slice;
            }
        }
    }
}

// Method 8 stage by stage as its parts describe them, one image after another: the
// classification, the correction, the smoothed copy, the completion, the mixing by
// the block codes, then every row against its interpolated thresholds, inverted.
PixelImage stagedAdaptRegion(PixelImage page, int32_t slice1, int32_t slice2) {
    tagVUMIMAGEINFO rec = page.record();
    CImageInfoPtr src;
    src.SetExternalImage(rec);
    const tagREGIONLEVELS lv = RegionLevels(slice1, slice2);
    CImageInfoPtr edge, edgeSlice, mix, mixSlice;
    EXPECT_EQ(
        AdaptRegionBin::IpDetectEdgeInfoAndSlice(edge, edgeSlice, src, lv.ulStrongEdgeLevel,
                                                 lv.ulWeakEdgeLevel, lv.ulBusyContrastLevel, lv.ulBusyLevel),
        1);
    AdaptRegionBin::IpEdgeCorrection(edge);
    EXPECT_EQ(AdaptRegionBin::IpDetectAveAndSlice(mix, mixSlice, src), 1);
    ComplementEdge::CompEdgeInfo(edge, edgeSlice, mixSlice);
    const int32_t w = page.width;
    const int32_t h = page.height;
    const int32_t bw = BlockCount(w);
    const int32_t bh = BlockCount(h);
    for (int32_t r = 0; r < bh; ++r) {
        for (int32_t i = 0; i < bw; ++i) {
            uint8_t& t = mixSlice.GetPtr()[r * mixSlice.Sync() + i];
            const uint8_t code = GetCode(edge.GetPtr() + r * edge.Sync(), i);
            bool copy = false;
            if (code == 0) {
                t = uint8_t(lv.ulFlatSlice);
                copy = true;
            } else if (code == 14) {
                t = uint8_t(lv.ulBusySlice);
            } else if (code == 7 || code == 9 || code == 15) {
                t = edgeSlice.GetPtr()[r * edgeSlice.Sync() + i];
                copy = true;
            }
            for (int32_t y = 4 * r; copy && y < 4 * r + 4; ++y) {
                std::copy_n(&page.at(4 * i, y), 4, mix.GetPtr() + y * mix.Sync() + 4 * i);
            }
        }
    }
    PixelImage out = PixelImage::bits(w, h, 0, (w + 7) / 8 + 2);
    auto thresholds = [&](int32_t k) {
        std::vector<uint8_t> line(static_cast<size_t>(w));
        Hokan::IntegrityHokan(line.data(), w, mixSlice.GetPtr() + std::min(k, bh - 1) * mixSlice.Sync(), 4,
                              bw);
        return line;
    };
    for (int32_t y = 0; y < h; ++y) {
        const std::vector<uint8_t> upper = thresholds(y < 4 ? 0 : y / 4 - 1);
        const std::vector<uint8_t> lower = thresholds(y < 4 ? 0 : y / 4);
        Hokan::IntegrityBinalise(out.px.data() + y * out.sync, mix.GetPtr() + y * mix.Sync(), upper.data(),
                                 lower.data(), w, y < 4 ? 0 : y % 4);
    }
    for (uint8_t& b : out.px) {
        b = uint8_t(~b);
    }
    return out;
}

TEST(AdaptRegion, EqualsItsStagesOneAfterAnother) {
    // Edges, text, busy halftone and smooth areas, at sizes that leave partial blocks,
    // bytes and vector steps, on lines longer than the band.
    PixelImage mixed = PixelImage::gray(301, 203, 0, 307);
    uint32_t seed = 11;
    for (int32_t y = 0; y < mixed.height; ++y) {
        for (int32_t x = 0; x < mixed.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 27) - 16;
            int v = 200 + noise / 4;
            if (x > 150 && y < 100) {
                v = ((x / 3 + y / 3) % 2 == 0 ? 40 : 210) + noise;
            } else if (y >= 100 && (x / 7 + y / 11) % 5 < 2) {
                v = 30 + noise;
            } else if (x < 150 && y < 100) {
                v = (x + 2 * y) % 256;
            }
            mixed.at(x, y) = uint8_t(std::clamp(v, 0, 255));
        }
    }
    PixelImage noisy = PixelImage::gray(77, 45);
    noisy.randomize(5);
    for (PixelImage* page : {&mixed, &noisy}) {
        PixelImage text = textPage(133, 61);
        for (PixelImage* src : {page, &text}) {
            for (auto [slice1, slice2] : {std::pair{128, 128}, {40, 200}, {220, 90}}) {
                const PixelImage want = stagedAdaptRegion(*src, slice1, slice2);
                for (const bool plain : {false, true}) {
                    std::optional<ForcePlainPaths> force;
                    if (plain) {
                        force.emplace();
                    }
                    const Outcome o = run(kAdaptRegion, *src, 0x3C, slice1, slice2, want.sync);
                    ASSERT_EQ(o.out.px, want.px) << src->width << " " << slice1 << " plain " << plain;
                }
            }
        }
    }
}

TEST(RegionMethods, AllocationFailuresLeaveTheDestination) {
    // Every allocation failing in turn: a reported failure leaves the destination as
    // it was (the run-length stage skips itself silently); with none, the full result.
    PixelImage src = textPage(64, 48);
    for (int32_t mode : {kAdaptRegion, kExtractEdge}) {
        const Outcome good = run(mode, src, 0x77);
        int failures = 0;
        for (int ok = 0; ok <= 100; ++ok) {
            PixelImage dst = PixelImage::bits(64, 48, 0x77);
            tagBINFUNCINFO info{kBinFuncInfoSize, mode, 128, 128, 0, nullptr};
            ASSERT_NE(CreateBinalizeHandle(&info), nullptr);
            auto s = src.record();
            auto d = dst.record();
            int rc;
            uint32_t error;
            {
                FailAllocationsAfter fail(ok);
                rc = BinalizeRectEx(&d, &s, &info);
                error = IpGetLastError();
            }
            ReleaseBinalizeHandle(&info);
            EXPECT_EQ(rc, 0);
            if (error != 0) {
                ++failures;
                EXPECT_TRUE(error == uint32_t(kErrOutOfMemory) || error == uint32_t(kErrNotEnoughMemory))
                    << error;
                EXPECT_EQ(dst.px, std::vector<uint8_t>(dst.px.size(), 0x77)) << ok;
            } else if (ok == 100) {
                EXPECT_EQ(dst.px, good.out.px);
            }
        }
        EXPECT_GE(failures, 2) << mode;
    }
}

TEST(RegionMethods, RecordsThatDoNotFitAreRefused) {
    PixelImage src = PixelImage::gray(40, 20);
    PixelImage dst = PixelImage::bits(40, 20);
    tagBINFUNCINFO info{kBinFuncInfoSize, kAdaptRegion, 128, 128, 0, nullptr};
    auto s = src.record();
    auto d = dst.record();
    d.tImageSize -= 1;  // one byte short of the band
    EXPECT_EQ(BinalizeRectEx(&d, &s, &info), -1);
    d = dst.record();
    s.lSync = 39;
    EXPECT_EQ(BinalizeRectEx(&d, &s, &info), -1);
    ReleaseBinalizeHandle(&info);
    // Empty bands write nothing.
    for (int32_t mode : {kAdaptRegion, kExtractEdge}) {
        for (auto [w, h] : {std::pair{0, 5}, {5, 0}}) {
            PixelImage empty = PixelImage::gray(w, h, 0, 4);
            const Outcome o = run(mode, empty, 0x11, 128, 128, 1);
            EXPECT_EQ(o.rc, 0);
            EXPECT_EQ(o.error, 0u);
            EXPECT_EQ(o.out.px, std::vector<uint8_t>(size_t(h), 0x11));
        }
    }
    // Methods 8 and 10 have classes; the legacy record has no region method.
    tagBINFUNCINFO legacy{kBinFuncInfoLegacySize, kExtractEdge, 128, 128, 0, nullptr};
    s = src.record();
    EXPECT_EQ(BinalizeRectEx(&d, &s, &legacy), -1);
}
