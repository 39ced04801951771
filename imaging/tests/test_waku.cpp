// Content extent: run lists of bit lines, small-run erasure, one-line extents, the page
// search of DetectWidth on 1-bit, gray and colour pages, and the sample-line forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VumIp/waku.h"
#include "support/PixelImage.h"

using ztq::test::PixelImage;

namespace {

// Packs a text line into bits, first character in the top bit, so "..###" becomes 0x38. One zero
// byte follows the data, so even an empty string yields a valid pointer.
std::vector<uint8_t> bitsOf(const std::string& s) {
    std::vector<uint8_t> v((s.size() + 7) / 8 + 1, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '#') {
            v[i / 8] |= uint8_t(0x80 >> (i % 8));
        }
    }
    return v;
}

// DetectWidthBin receives no buffer size, so the run list has to be sized by BWLenCapacity from
// the same bit count that is passed to the call.
tagDETWAKUINFO lineExtent(const std::string& s, int32_t t) {
    const auto v = bitsOf(s);
    std::vector<tagBWT> runs(BWLenCapacity(int64_t(s.size())));
    tagDETWAKUINFO info{};
    DetectWidthBin(runs.data(), v.data(), int32_t(s.size()), &info, t, t);
    return info;
}

// Zeros for the runs leave the choice of threshold to the detection code: 2000 micrometres, which
// is 7 pixels at 100 dpi.
tagDETWAKUINFO record(int32_t runX = 0, int32_t runY = 0, int32_t level = 0) {
    tagDETWAKUINFO r{};
    r.ulSize = kDetWakuInfoSize;
    r.lRunX = runX;
    r.lRunY = runY;
    r.lLevel = level;
    return r;
}

}  // namespace

// Lengths alternate black and white from the top bit. A zero opens the list when the byte starts
// clear and closes it when the byte ends set, which keeps the lengths in pairs: 0x01 gives 0
// black, 7 white, 1 black, 0 white.
TEST(BWLenTable, FollowsTheRunRule) {
    const auto runs = [](unsigned v) {
        const tagBWLENENTRY& e = BWLenTable[v];
        return std::vector<uint16_t>(e.wLen, e.wLen + e.ulCount);
    };
    EXPECT_EQ(runs(0x00), (std::vector<uint16_t>{0, 8}));
    EXPECT_EQ(runs(0x80), (std::vector<uint16_t>{1, 7}));
    EXPECT_EQ(runs(0x01), (std::vector<uint16_t>{0, 7, 1, 0}));
    EXPECT_EQ(runs(0x55), (std::vector<uint16_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(runs(0xFF), (std::vector<uint16_t>{8, 0}));
    for (unsigned v = 0; v < 256; ++v) {
        unsigned sum = 0;
        for (uint32_t k = 0; k < BWLenTable[v].ulCount; ++k) {
            sum += BWLenTable[v].wLen[k];
        }
        EXPECT_EQ(sum, 8u) << v;
    }
}

// The full byte 0xFF adds one pair and the partial byte five, so 6 are counted before merging.
// CheckBWLenData then folds the list in place: 8 + 4 black pixels become one pair of 12, and the
// pairs without length disappear.
TEST(MakeBWLenData, PartialByteGivesFivePairsAndMergesAway) {
    const uint8_t line[2] = {0xFF, 0xF0};
    std::vector<tagBWT> runs(BWLenCapacity(12));
    const int32_t n = MakeBWLenData(runs.data(), line, 12);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(runs[0].wBlack, 8u);
    EXPECT_EQ(runs[1].wBlack, 4u);
    EXPECT_EQ(runs[1].wWhite, 0u);
    ASSERT_EQ(CheckBWLenData(runs.data(), n), 1);
    EXPECT_EQ(runs[0].wBlack, 12u);
    EXPECT_EQ(runs[0].wWhite, 0u);
}

// 70000 does not fit in 16 bits and would wrap to 4464. The table's own lengths are 16-bit, so the
// merged total has to build up in the wider fields of tagBWT.
TEST(MakeBWLenData, RunsLongerThan16BitsKeepTheirLength) {
    const int32_t bits = 70000;
    std::vector<uint8_t> line(size_t(bits + 7) / 8, 0);
    std::vector<tagBWT> runs(BWLenCapacity(bits));
    const int32_t n = CheckBWLenData(runs.data(), MakeBWLenData(runs.data(), line.data(), bits));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(runs[0].wWhite, uint32_t(bits));
}

TEST(DetectWidthBin, ExtentRules) {
    struct Case {
        std::string line;
        int32_t t;
        int32_t x;
        int32_t width;
    };
    const std::vector<Case> cases = {
        {std::string(40, '#'), 7, 0, 0},   // all border
        {std::string(40, '.'), 7, 0, 40},  // all content
        {"##########" + std::string(20, '.') + "##########", 7, 10, 20},
        // a 6-pixel gap inside the left border joins the border
        {"####......##########" + std::string(20, '.') + "#####", 7, 20, 20},
        // a 6-pixel speck inside the content does not end it
        {"#####" + std::string(10, '.') + "######" + std::string(10, '.') + "#####", 7, 5, 26},
        // the same speck with threshold 6 stays in the content as well
        {"#####" + std::string(10, '.') + "######" + std::string(10, '.') + "#####", 6, 5, 26},
    };
    for (const Case& c : cases) {
        const tagDETWAKUINFO r = lineExtent(c.line, c.t);
        EXPECT_EQ(r.lX, c.x) << c.line;
        EXPECT_EQ(r.lWidth, c.width) << c.line;
    }
}

TEST(DetectWidth, FindsContentInsideAFrame1Bit) {
    // 100 dpi, runs of 2000 um: thresholds max(7, 7) = 7 pixels.
    PixelImage img = PixelImage::bits(64, 48, 0xFF);
    for (int32_t y = 10; y < 40; ++y) {
        for (int32_t x = 12; x < 50; ++x) {
            img.setBit(x, y, false);
        }
    }
    // specks in the frame and a dark mark on the paper
    img.setBit(3, 3, false);
    img.setBit(60, 44, false);
    // The mark is 4 pixels long, below the 7-pixel threshold, so it must not split the paper;
    // columns 12 to 49 and rows 10 to 39 still give 38 by 30.
    for (int32_t x = 20; x < 24; ++x) {
        img.setBit(x, 20);
    }
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = 100;
    page.lYResolution = 100;
    tagDETWAKUINFO info = record();
    int32_t* r = DetectWidth(&page, &info);
    ASSERT_EQ(r, &info.lX);
    EXPECT_EQ(info.lX, 12);
    EXPECT_EQ(info.lWidth, 38);
    EXPECT_EQ(info.lY, 10);
    EXPECT_EQ(info.lHeight, 30);
}

TEST(DetectWidth, AllBorderPageIsEmpty) {
    PixelImage img = PixelImage::bits(30, 20, 0xFF);
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = page.lYResolution = 100;
    tagDETWAKUINFO info = record();
    // Seeding with 99 shows that the call itself writes the zeros. An empty page still returns the
    // record here, whereas DetectWaku returns null for one, so callers must look at the width or
    // height.
    info.lX = info.lY = info.lWidth = info.lHeight = 99;
    ASSERT_NE(DetectWidth(&page, &info), nullptr);
    EXPECT_EQ(info.lX, 0);
    EXPECT_EQ(info.lWidth, 0);
    EXPECT_EQ(info.lY, 0);
    EXPECT_EQ(info.lHeight, 0);
}

TEST(DetectWidth, GrayAndColourPagesAreBinarisedAtTheLevel) {
    PixelImage gray = PixelImage::gray(40, 40, 20);
    for (int32_t y = 8; y < 32; ++y) {
        for (int32_t x = 9; x < 30; ++x) {
            gray.at(x, y) = 200;
        }
    }
    tagVUMIMAGEINFO page = gray.record();
    page.lXResolution = page.lYResolution = 100;
    tagDETWAKUINFO info = record(0, 0, 128);
    ASSERT_NE(DetectWidth(&page, &info), nullptr);
    EXPECT_EQ((std::vector<int32_t>{info.lX, info.lY, info.lWidth, info.lHeight}),
              (std::vector<int32_t>{9, 8, 21, 24}));

    PixelImage colour = PixelImage::colour(40, 40, Vum::PIXEL_ORDER, 20);
    for (int32_t y = 8; y < 32; ++y) {
        for (int32_t x = 9; x < 30; ++x) {
            for (int c = 0; c < 3; ++c) {
                colour.at(x, y, c) = 200;
            }
        }
    }
    page = colour.record();
    page.lXResolution = page.lYResolution = 100;
    info = record(0, 0, 128);
    ASSERT_NE(DetectWidth(&page, &info), nullptr);
    EXPECT_EQ((std::vector<int32_t>{info.lX, info.lY, info.lWidth, info.lHeight}),
              (std::vector<int32_t>{9, 8, 21, 24}));
}

// The last error reads 0 although the result is null, so a caller has to test the pointer and
// cannot rely on IpGetLastError to notice such a depth.
TEST(DetectWidth, OtherDepthsGiveNullWithoutError) {
    PixelImage img = PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0);
    tagVUMIMAGEINFO page = img.record();
    tagDETWAKUINFO info = record();
    EXPECT_EQ(DetectWidth(&page, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 0u);
}

TEST(DetectWidth, ZeroRunIs2000MicrometresAt300Dpi) {
    // px = 2000 * 300 / 25400 = 23: a 22-pixel clear gap at the left joins the border.
    PixelImage img = PixelImage::bits(200, 100, 0xFF);
    // Both clear stretches run the full height, so the columns decide. Columns 5 to 26 are 22
    // pixels, one below the threshold; counted as content they would put lX at 5 instead of 40.
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 5; x < 27; ++x) {
            img.setBit(x, y, false);
        }
        for (int32_t x = 40; x < 160; ++x) {
            img.setBit(x, y, false);
        }
    }
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = page.lYResolution = 300;
    tagDETWAKUINFO info = record();
    ASSERT_NE(DetectWidth(&page, &info), nullptr);
    EXPECT_EQ(info.lX, 40);
    EXPECT_EQ(info.lWidth, 120);
}

TEST(DetectWidth, TinyPagesStayInsideTheirBuffers) {
    for (int32_t n : {1, 2, 3, 4, 9, 17}) {
        for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
            PixelImage img = PixelImage::bits(n, n, fill);
            tagVUMIMAGEINFO page = img.record();
            page.lXResolution = page.lYResolution = 300;
            tagDETWAKUINFO info = record();
            EXPECT_NE(DetectWidth(&page, &info), nullptr) << n;
            PixelImage g = PixelImage::gray(n, n, fill);
            page = g.record();
            page.lXResolution = page.lYResolution = 300;
            EXPECT_NE(DetectWidth(&page, &info), nullptr) << n;
        }
    }
}

TEST(DetectLinesWidth, SampleLinesAndFullWidth) {
    PixelImage img = PixelImage::gray(60, 12, 255);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            img.at(x, y) = 0;
        }
    }
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = page.lYResolution = 100;
    tagDETWAKUINFO info = record();
    ASSERT_NE(DetectLinesWidth(&page, &info), nullptr);
    EXPECT_EQ(info.lX, 10);
    EXPECT_EQ(info.lWidth, 50);  // reaches the right side: the whole rest of the width

    info = record();
    // The one-line form reports 59, the index of the last of 60 columns, where the call above
    // reports 50, the number of columns from lX on. The two lWidth values are not interchangeable.
    ASSERT_NE(DetectLineWidth(&page, &info), nullptr);
    EXPECT_EQ(info.lX, 10);
    EXPECT_EQ(info.lWidth, 59);  // the last column
}

TEST(BitCounters, RowSpanAndColumn) {
    const auto v = bitsOf("..###.#.##########.#");
    EXPECT_EQ(GetBitNumBit(v.data(), 0, 20), 15u);
    // The arguments are start and count, not start and end: nine bits from bit 3 reach bit 11, and
    // with 5 and 7 clear, 7 remain.
    EXPECT_EQ(GetBitNumBit(v.data(), 3, 9), 7u);
    const uint8_t col[6] = {0x80, 0x00, 0x80, 0x80, 0x00, 0x80};  // sync 2, column 0
    // The four-argument form walks down a column in steps of the row size. It reads bytes 0, 2 and
    // 4, whose top bits are 1, 1 and 0.
    EXPECT_EQ(GetBitNumBit(col, 0, 3, 2), 2u);
    EXPECT_EQ(ReductionSize(250), -1);
    EXPECT_EQ(ReductionSize(300), 48);
    EXPECT_EQ(ReductionSize(1200), 192);
}

namespace {

// A CImageInfoDetect holding the rows of '#' (set) and '.'.
void fill(CImageInfoDetect& img, const std::vector<std::string>& rows) {
    // Bits are only ORed in, so the image must still be clear. The indexing is unchecked, so rows
    // needs at least lHeight strings of at least lWidth characters.
    tagVUMIMAGEINFO* r = img.Info();
    for (int32_t y = 0; y < r->lHeight; ++y) {
        for (int32_t x = 0; x < r->lWidth; ++x) {
            if (rows[size_t(y)][size_t(x)] == '#') {
                r->lpImage[y * r->lSync + x / 8] |= bBitMask[x % 8];
            }
        }
    }
}

std::vector<std::string> rowsOf(const CImageInfoDetect& img) {
    const tagVUMIMAGEINFO* r = img.Info();
    std::vector<std::string> rows;
    for (int32_t y = 0; y < r->lHeight; ++y) {
        std::string s;
        for (int32_t x = 0; x < r->lWidth; ++x) {
            s += (r->lpImage[y * r->lSync + x / 8] & bBitMask[x % 8]) != 0 ? '#' : '.';
        }
        rows.push_back(s);
    }
    return rows;
}

// A dark gray page at 100 dpi (factor 16) with light paper over [x0, x1) x [y0, y1).
PixelImage framedGray(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    PixelImage img = PixelImage::gray(320, 480, 20);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            img.at(x, y) = 220;
        }
    }
    return img;
}

// The reserved fields start at 5, so zeros in the returned vector show that DetectWaku cleared
// them.
std::vector<int32_t> wakuOf(PixelImage& img, int32_t dpi, int32_t** result = nullptr) {
    tagVUMIMAGEINFO page = img.record();
    page.lXResolution = page.lYResolution = dpi;
    tagDETWAKUINFO info = record(0, 0, 128);
    info.lReserved1 = info.lReserved2 = 5;
    int32_t* r = DetectWaku(&page, &info);
    // The stored pointer leads into the local info, which is gone once this function returns.
    // Tests may compare it with null but must not read through it.
    if (result != nullptr) {
        *result = r == nullptr ? nullptr : &info.lX;
    }
    return {info.lX, info.lY, info.lWidth, info.lHeight, info.lReserved1, info.lReserved2};
}

}  // namespace

// The factor is 16/100 of the resolution, as in 150 to 24, except that 240 takes 40 instead of
// 38.4. Resolution 0 counts like 300, while 250 and 301 give -1 rather than the nearest factor.
TEST(ReductionSize, FactorTable) {
    const std::vector<std::pair<int32_t, int32_t>> table = {{0, 48},   {75, 12},    {100, 16}, {150, 24},
                                                            {200, 32}, {240, 40},   {300, 48}, {400, 64},
                                                            {600, 96}, {1200, 192}, {250, -1}, {301, -1}};
    for (const auto& [dpi, f] : table) {
        EXPECT_EQ(ReductionSize(dpi), f) << dpi;
    }
}

// The level itself counts as light: 127 stays clear while 128 is set. Set bits mean light here,
// the reverse of the 1-bit pages given to DetectWidth, where they are the border.
TEST(Binalise, SetBitsAreTheLightPixels) {
    PixelImage gray = PixelImage::gray(4, 1, 0);
    gray.at(0, 0) = 127;
    gray.at(1, 0) = 128;
    gray.at(2, 0) = 255;
    PixelImage out = PixelImage::bits(4, 1);
    tagVUMIMAGEINFO src = gray.record();
    tagVUMIMAGEINFO dst = out.record();
    ASSERT_EQ(Binalise(&dst, &src, 0, 128), 0);
    EXPECT_EQ(out.art()[0], ".##.");

    // colour: dark only when every sample lies below the level
    PixelImage colour = PixelImage::colour(3, 1, Vum::PIXEL_ORDER, 50);
    colour.at(1, 0, 1) = 200;
    colour.at(2, 0, 0) = colour.at(2, 0, 1) = colour.at(2, 0, 2) = 200;
    out = PixelImage::bits(3, 1);
    src = colour.record();
    dst = out.record();
    ASSERT_EQ(Binalise(&dst, &src, 0, 128), 0);
    EXPECT_EQ(out.art()[0], ".##");

    // automatic level: the mean of the two peaks, (20 + 220) / 2
    PixelImage mixed = PixelImage::grayArt({"aaaabbbbcd"}, {{'a', 20}, {'b', 220}, {'c', 119}, {'d', 121}});
    out = PixelImage::bits(10, 1);
    src = mixed.record();
    dst = out.record();
    // With 1 as third argument the level passed as 0 is not used. Pixels 119 and 121 sit just
    // either side of the derived 120, so a shift of two would flip one of them.
    ASSERT_EQ(Binalise(&dst, &src, 1, 0), 0);
    EXPECT_EQ(out.art()[0], "....####.#");
}

TEST(Reduct, BlockMeansClippedAtTheEdges) {
    PixelImage src = PixelImage::gray(5, 3, 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            src.at(x, y) = uint8_t(10 * x + 50 * y);
        }
    }
    PixelImage dst = PixelImage::gray(3, 2, 0);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    Reduct(&d, &s, 2);
    for (int32_t ty = 0; ty < 2; ++ty) {
        for (int32_t tx = 0; tx < 3; ++tx) {
            int sum = 0;
            int n = 0;
            for (int32_t y = 2 * ty; y < std::min(2 * ty + 2, 3); ++y) {
                for (int32_t x = 2 * tx; x < std::min(2 * tx + 2, 5); ++x) {
                    sum += src.at(x, y);
                    ++n;
                }
            }
            // Edge blocks are divided by the pixels they really hold. Block (2, 0) has only column
            // 4, so 40 + 90 over n = 2 gives 65, and the corner block is the single pixel 140.
            EXPECT_EQ(dst.at(tx, ty), (sum + n / 2) / n) << tx << "," << ty;
        }
    }
}

TEST(CImageInfoDetect, FilterClosesGapsAndOpensSpecks) {
    // Each pattern fills eight identical rows, so that the column passes keep it.
    struct Case {
        std::string row;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"...#........", "............"},  // lone pixel
        {"#...........", "............"},  // lone pixel at the edge: outside reads clear
        {"..##......##", "............"},  // two-pixel runs, also at the far edge
        {"..###.......", "..###......."},  // three pixels stay
        {"###.###.....", "#######....."},  // one-pixel gap
        {"###..###....", "########...."},  // two-pixel gap
        {"###...###...", "###...###..."},  // three-pixel gap stays
    };
    for (const Case& c : cases) {
        CImageInfoDetect img(int32_t(c.row.size()), 8, 1, 1);
        fill(img, std::vector<std::string>(8, c.row));
        img.Filter();
        EXPECT_EQ(rowsOf(img), std::vector<std::string>(8, c.want)) << c.row;
    }
    // Column passes: a two-line streak goes, a one-line gap closes.
    CImageInfoDetect img(6, 9, 1, 1);
    // The streak is six pixels wide, so the row passes keep it and only the column passes can
    // remove it. In the second image the clear row likewise gives the row passes nothing to
    // bridge.
    fill(img, {"......", "......", "######", "######", "......", "......", "......", "......", "......"});
    img.Filter();
    EXPECT_EQ(rowsOf(img), std::vector<std::string>(9, "......"));
    CImageInfoDetect gap(6, 9, 1, 1);
    fill(gap, {"######", "######", "######", "######", "......", "######", "######", "######", "######"});
    gap.Filter();
    EXPECT_EQ(rowsOf(gap), std::vector<std::string>(9, "######"));
}

TEST(CImageInfoDetect, MargeBlockListJoinsRunsNearTheLongest) {
    CBlockLen list[4];
    list[0].Set(10, 8);
    list[1].Set(0, 7);   // 7 > 6: joined
    list[2].Set(30, 6);  // 6 is not above 3/4 of 8
    // The longest entry covers 10 to 17 and the joined one 0 to 6. The result spans both and the
    // gap between them, so its length is 18 and not 8 + 7. The absorbed entry stays in the list
    // with length 0.
    CImageInfoDetect::MargeBlockList(list);
    EXPECT_EQ(list[0].lStart, 0);
    EXPECT_EQ(list[0].lLength, 18);
    EXPECT_EQ(list[1].lLength, 0);
    EXPECT_EQ(list[2].lStart, 30);
}

TEST(CImageInfoDetect, GetRectNarrowsToTheLargestBlock) {
    // A large block and a smaller one beside it: the columns of the large one win.
    CImageInfoDetect img(24, 16, 1, 1);
    std::vector<std::string> rows(16, std::string(24, '.'));
    for (int32_t y = 2; y < 14; ++y) {
        rows[size_t(y)].replace(1, 10, std::string(10, '#'));
    }
    for (int32_t y = 4; y < 10; ++y) {
        rows[size_t(y)].replace(15, 6, std::string(6, '#'));
    }
    fill(img, rows);
    // Here right and bottom hold width and height, not edges: the large block covers columns 1 to
    // 10 and rows 2 to 13, giving 10 and 12.
    const Vum::tagRECT r = img.GetRect();
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{1, 2, 10, 12}));
    EXPECT_EQ(img.nDepth, 0);
}

TEST(DetectWaku, FindsThePaperInsideTheFrame) {
    // Paper over reduced blocks 3..16 x 4..25: the result starts half a block in.
    const std::vector<int32_t> want{56, 72, 208, 336, 0, 0};
    // Half a block, 8 pixels, comes off each side: 3 * 16 + 8 = 56 and 4 * 16 + 8 = 72, while 14
    // blocks across and 22 down give 224 - 16 = 208 and 352 - 16 = 336.
    PixelImage page = framedGray(48, 64, 272, 416);
    int32_t* r = nullptr;
    EXPECT_EQ(wakuOf(page, 100, &r), want);
    EXPECT_NE(r, nullptr);

    // A dark gutter two blocks wide and a light speck in the frame are filtered away.
    for (int32_t y = 0; y < 480; ++y) {
        // Columns 96 to 127 are exactly blocks 6 and 7, the widest gap that Filter closes.
        for (int32_t x = 96; x < 128; ++x) {
            page.at(x, y) = 20;
        }
    }
    for (int32_t y = 0; y < 16; ++y) {
        // The speck straddles blocks 18 and 19, whose means are 77.5 and 192.5. Against level 128
        // only block 19 is light, a lone pixel in the reduced image.
        for (int32_t x = 300; x < 316; ++x) {
            page.at(x, y) = 250;
        }
    }
    EXPECT_EQ(wakuOf(page, 100, &r), want);
    EXPECT_NE(r, nullptr);
}

TEST(DetectWaku, FailuresAndEmptyPages) {
    PixelImage gray = framedGray(48, 64, 272, 416);
    int32_t* r = nullptr;
    wakuOf(gray, 250, &r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(IpGetLastError(), 2u);

    PixelImage bits = PixelImage::bits(64, 64, 0);
    tagVUMIMAGEINFO page = bits.record();
    tagDETWAKUINFO info = record();
    EXPECT_EQ(DetectWaku(&page, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), uint32_t(-1));

    EXPECT_EQ(DetectWaku(nullptr, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 87u);

    PixelImage dark = PixelImage::gray(320, 480, 20);
    // A page without paper also returns null, but with error 0, which separates it from the
    // failures above. The call before left 87, so the 0 also shows that the error is reset.
    EXPECT_EQ(wakuOf(dark, 100, &r), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(IpGetLastError(), 0u);
}

TEST(DetectWaku, TinyPagesStayInsideTheirBuffers) {
    // 49 and 97 are one past a multiple of 48, so at 300 dpi the last block is one pixel wide; at
    // 1200 dpi the factor 192 exceeds each size. Whether paper is found is left open.
    for (int32_t n : {1, 4, 9, 49, 97}) {
        for (uint8_t v : {uint8_t(0), uint8_t(255)}) {
            PixelImage img = PixelImage::gray(n, n, v);
            for (int32_t dpi : {75, 300, 1200}) {
                wakuOf(img, dpi);
                EXPECT_EQ(IpGetLastError(), 0u) << n;
            }
        }
    }
}

TEST(CBuffer, ResizeDeleteAndReverse) {
    CBuffer<Vum::tagPOINT> p(3);
    for (int32_t i = 0; i < 3; ++i) {
        p[i] = {i, 10 * i};
    }
    ASSERT_EQ(p.Resize(5), 1);  // grows: kept, then zeros
    EXPECT_EQ(p.GetSize(), 5);
    EXPECT_EQ(p[2].y, 20);
    EXPECT_EQ(p[4].x, 0);
    p[3] = {7, 70};
    // The size drops from 5 to 3, and {7, 70} moves from index 3 to 1, with the zero point from
    // index 4 behind it.
    p.Delete(1, 2);  // drops points 1 and 2, the later ones move down
    EXPECT_EQ(p.GetSize(), 3);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].y, 70);
    EXPECT_EQ(p[2].y, 0);
    ASSERT_EQ(p.Resize(1), 1);
    EXPECT_EQ(p.GetSize(), 1);

    CBuffer<uint8_t> b(3, 0x0F);
    // Reverse acts on the bits of each byte, not on the element order: swapping equal bytes would
    // leave 0x0F.
    b.Reverse();
    EXPECT_EQ(b[2], 0xF0);
}
