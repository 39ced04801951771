#include "VumIp/ColorGap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/AllocFailure.h"
#include "support/BandSplitter.h"
#include "support/FringePages.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"
#include "support/TextPage.h"

using ztq::test::PixelImage;

namespace {

using namespace ztq::test::fringe;

COLORGAPINFO Record(bool last = false) {
    COLORGAPINFO info{};
    info.dwSize = kColorGapInfoSize;
    info.bLast = last ? 1 : 0;
    return info;
}

// Text bars with red and blue fringes above and below them and a patch of noise.
PixelImage BusyPage(int32_t w, int32_t h) {
    ztq::test::TextPageOptions text;
    text.width = w;
    text.height = h;
    text.lineHeight = 9;
    text.lineGap = 7;
    text.margin = 5;
    PixelImage img = ztq::test::makeTextPage(text, ztq::test::TextLayout::ColorPixelOrder);
    PixelImage noise = img;
    noise.randomize(7);
    for (int32_t y = 1; y + 1 < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool ink = ztq::test::textInk(text, x, y);
            if (!ink && ztq::test::textInk(text, x, y + 1)) {
                Put(img, x, y, (x / 7) % 3 == 0 ? kBlueFringe : kRedFringe);
            } else if (ink && !ztq::test::textInk(text, x, y + 1)) {
                Put(img, x, y, (x / 5) % 2 == 0 ? Rgb{120, 40, 40} : Rgb{40, 120, 40});
            }
            if (y > h / 2 && y < h / 2 + 6 && x > w / 3) {
                Put(img, x, y, {noise.at(x, y, 0), noise.at(x, y, 1), noise.at(x, y, 2)});
            }
        }
    }
    return img;
}

// The page corrected in one last-band call into a separate destination.
PixelImage WholePage(const PixelImage& page, COLORGAPINFO info = Record(true)) {
    PixelImage src = page;
    PixelImage dst = PixelImage::colour(page.width, page.height, Vum::PIXEL_ORDER, 0);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    info.bLast = 1;
    EXPECT_EQ(ColorGapCorrect(&d, &s, &info), 0);
    EXPECT_EQ(info.hColorGap, nullptr);
    EXPECT_EQ(d.lHeight, page.height);
    return dst;
}

// The page corrected band by band; every destination has just the room it needs.
PixelImage Banded(const PixelImage& page, const std::vector<int32_t>& heights, COLORGAPINFO info = Record()) {
    PixelImage src = page;
    const tagVUMIMAGEINFO whole = src.record();
    const std::vector<tagVUMIMAGEINFO> bands = ztq::test::splitBands(whole, heights);
    PixelImage out = PixelImage::colour(page.width, 0, Vum::PIXEL_ORDER);
    int32_t taken = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        tagVUMIMAGEINFO band = bands[i];
        const bool last = i + 1 == bands.size();
        const int32_t before = taken;
        taken += band.lHeight;
        const int32_t room = std::max(0, taken - kColorGapDelay) - std::max(0, before - kColorGapDelay) +
                             (last ? std::min(taken, kColorGapDelay) : 0);
        // A buffer even for no lines: the destination's room is its lHeight.
        PixelImage dst = PixelImage::colour(page.width, std::max(room, 1), Vum::PIXEL_ORDER, 0);
        tagVUMIMAGEINFO d = dst.record(0, room);
        info.bLast = last ? 1 : 0;
        EXPECT_EQ(ColorGapCorrect(&d, &band, &info), 0) << "band " << i;
        EXPECT_EQ(d.lHeight, room) << "band " << i;
        out.px.insert(out.px.end(), dst.px.begin(), dst.px.begin() + std::ptrdiff_t(room * dst.lineStride()));
        out.height += room;
    }
    EXPECT_EQ(info.hColorGap, nullptr);
    return out;
}

}  // namespace

TEST(ColorGap, NeutralPageIsLeftUnchanged) {
    const PixelImage page = ztq::test::makeTextPage({}, ztq::test::TextLayout::ColorPixelOrder);
    EXPECT_EQ(WholePage(page).px, page.px);
    EXPECT_EQ(Banded(page, {64}).px, page.px);
}

TEST(ColorGap, FringeTurnsGrayWithTheLinesNextToItsMarks) {
    // The run starts on the white line L - 1 and ends on the black line L + 1: marks on
    // L - 1 .. L + 1 gray lines L - 2 .. L + 2; white and black stay as they are.
    const int32_t L = 20;
    const PixelImage page = FringePage(32, 40, L);
    PixelImage expected = page;
    Row(expected, L - 2, {236, 236, 236});
    Row(expected, L, {42, 42, 42});
    Row(expected, L + 2, {10, 10, 10});
    EXPECT_EQ(WholePage(page).px, expected.px);
}

TEST(ColorGap, SideCheckDropsIsolatedColumnsAndKeepsPairs) {
    const int32_t L = 20;
    const PixelImage single = FringePage(32, 40, L, 10, 11);
    EXPECT_EQ(WholePage(single).px, single.px);
    const PixelImage pair = FringePage(32, 40, L, 10, 12);
    const PixelImage out = WholePage(pair);
    for (const int32_t x : {10, 11}) {
        EXPECT_EQ(out.at(x, L, 0), 42);
        EXPECT_EQ(out.at(x, L + 2, 2), 10);
    }
    EXPECT_EQ(out.at(9, L, 0), 255);
}

namespace {

// The side check entry by entry: fills one-entry gaps in runs, drops lone marks.
void SideCheckByEntry(std::vector<uint8_t>& e) {
    const int32_t width = int32_t(e.size());
    bool s = e[0] != 0;
    for (int32_t i = 1; i < width - 1; ++i) {
        if (s && e[i] == 0) {
            s = e[i + 1] != 0;
            if (s) {
                e[i] = 1;
            }
            ++i;
        } else if (!s && e[i] != 0) {
            if (e[i + 1] != 0) {
                s = true;
                ++i;
                continue;
            }
            if (i >= width - 2) {
                e[i] = 0;
                break;
            }
            if (e[i + 2] == 0) {
                e[i] = 0;
            } else {
                e[i + 1] = 1;
                s = true;
            }
            i += 2;
        }
    }
    if (!s) {
        e[size_t(width) - 1] = 0;
    }
}

}  // namespace

TEST(ColorGap, SideCheckOfLongRunsAndGapsMatchesEntryByEntry) {
    // Runs and gaps of 0 to 19 entries, so that whole words of either pass at once
    // and every word boundary is met.
    uint32_t seed = 5;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % n;
    };
    for (const int32_t w : {3, 9, 10, 17, 40, 203}) {
        for (int trial = 0; trial < 20; ++trial) {
            PixelImage src = PixelImage::colour(w, 1, Vum::PIXEL_ORDER, 255);
            tagVUMIMAGEINFO s = src.record();
            COLORGAPINFO info = Record();
            CVumColorGap gap;
            ASSERT_TRUE(gap.Initialize(&s, &info));
            std::vector<uint8_t> want(static_cast<size_t>(w), 0);
            for (int32_t x = 0; x < w;) {
                const int32_t run = int32_t(next(20));
                const bool mark = next(2) != 0;
                for (int32_t i = x; i < std::min(w, x + run); ++i) {
                    if (mark) {
                        const bool strong = next(2) != 0;
                        gap.CheckDoubt(i, 3, 3, strong);
                        want[size_t(i)] = strong ? 2 : 1;
                    }
                }
                x += std::max(run, 1);
            }
            SideCheckByEntry(want);
            gap.SideCheck(3);
            std::vector<uint8_t> got(static_cast<size_t>(w));
            for (int32_t x = 0; x < w; ++x) {
                got[size_t(x)] = gap.Mark(x, 3);
            }
            ASSERT_EQ(got, want) << "width " << w << " trial " << trial;
        }
    }
}

TEST(ColorGap, BandsGiveTheWholePageBytes) {
    const PixelImage pages[] = {BusyPage(96, 70), MixedPage(96, 70), FringePage(40, 30, 14)};
    const std::vector<std::vector<int32_t>> splits = {{1}, {7}, {13}, {14}, {16}, {20}, {3, 5, 11}, {64}};
    for (const PixelImage& page : pages) {
        const PixelImage whole = WholePage(page);
        EXPECT_NE(whole.px, page.px);
        for (const auto& heights : splits) {
            SCOPED_TRACE(testing::Message() << "first band " << heights.front());
            EXPECT_EQ(Banded(page, heights).px, whole.px);
        }
    }
}

TEST(ColorGap, SimdSearchGivesThePlainBytes) {
    // Widths around the eight- and 32-column groups and their tail; noise reaches
    // every class.
    for (const int32_t w : {9, 10, 11, 17, 31, 32, 33, 65, 101}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        PixelImage noise = PixelImage::colour(w, 41, Vum::PIXEL_ORDER);
        noise.randomize(uint32_t(w));
        for (const PixelImage& page : {BusyPage(w, 57), MixedPage(w, 45), noise}) {
            PixelImage plainWhole, plainBands;
            {
                ztq::test::ForcePlainPaths plain;
                plainWhole = WholePage(page);
                plainBands = Banded(page, {5, 19});
            }
            EXPECT_EQ(WholePage(page).px, plainWhole.px);
            EXPECT_EQ(Banded(page, {5, 19}).px, plainBands.px);
        }
    }
}

TEST(ColorGap, InPlaceGivesTheSameBytes) {
    const PixelImage page = BusyPage(96, 70);
    const PixelImage expected = WholePage(page);
    PixelImage img = page;
    tagVUMIMAGEINFO rec = img.record();
    COLORGAPINFO info = Record(true);
    EXPECT_EQ(ColorGapCorrect(&rec, &rec, &info), 0);
    EXPECT_EQ(img.px, expected.px);
}

TEST(ColorGap, FirstBandHoldsBackThirteenLines) {
    // 20 lines as a first band: lines 0 .. 6 come out; a last band of 10 returns its
    // own 10 and the 13 held back.
    const PixelImage page = BusyPage(64, 30);
    const PixelImage whole = WholePage(page);
    PixelImage src = page;
    tagVUMIMAGEINFO first = src.record(0, 20);
    tagVUMIMAGEINFO rest = src.record(20, 10);
    PixelImage out = PixelImage::colour(64, 30, Vum::PIXEL_ORDER, 0);
    tagVUMIMAGEINFO d1 = out.record(0, 20);
    COLORGAPINFO info = Record();
    ASSERT_EQ(ColorGapCorrect(&d1, &first, &info), 0);
    EXPECT_EQ(d1.lHeight, 7);
    EXPECT_EQ(info.dwDelay, 13u);
    ASSERT_NE(info.hColorGap, nullptr);
    tagVUMIMAGEINFO d2 = out.record(7, 23);
    info.bLast = 1;
    ASSERT_EQ(ColorGapCorrect(&d2, &rest, &info), 0);
    EXPECT_EQ(d2.lHeight, 23);
    EXPECT_EQ(info.hColorGap, nullptr);
    EXPECT_EQ(out.px, whole.px);
}

TEST(ColorGap, DestinationsWithoutRoomAreRefusedBeforeAnythingIsTaken) {
    const PixelImage page = BusyPage(64, 30);
    const PixelImage whole = WholePage(page);
    PixelImage src = page;
    PixelImage out = PixelImage::colour(64, 30, Vum::PIXEL_ORDER, 0);
    COLORGAPINFO info = Record();
    // A first band of 20 releases 7 lines: a destination of 6 is refused, no object.
    tagVUMIMAGEINFO first = src.record(0, 20);
    tagVUMIMAGEINFO small = out.record(0, 6);
    EXPECT_EQ(ColorGapCorrect(&small, &first, &info), kColorGapBadParam);
    EXPECT_EQ(info.hColorGap, nullptr);
    tagVUMIMAGEINFO d1 = out.record(0, 7);
    ASSERT_EQ(ColorGapCorrect(&d1, &first, &info), 0);
    // The last band needs its 10 lines plus 13: one line less is refused and the
    // object kept; the exact room then succeeds with the same bytes.
    tagVUMIMAGEINFO rest = src.record(20, 10);
    info.bLast = 1;
    tagVUMIMAGEINFO d2 = out.record(7, 22);
    EXPECT_EQ(ColorGapCorrect(&d2, &rest, &info), kColorGapBadParam);
    ASSERT_NE(info.hColorGap, nullptr);
    d2 = out.record(7, 23);
    ASSERT_EQ(ColorGapCorrect(&d2, &rest, &info), 0);
    EXPECT_EQ(out.px, whole.px);
}

TEST(ColorGap, RefusesBadArgumentsAndImages) {
    struct Case {
        const char* what;
        uint32_t size;
        int32_t srcSpp, srcBps;
        uint32_t srcOrder, dstOrder;
        int32_t dstWidth;
    };
    const Case cases[] = {
        {"record of 15 bytes", 15, 3, 8, Vum::PIXEL_ORDER, Vum::PIXEL_ORDER, 32},
        {"both in line order", 40, 3, 8, Vum::LINE_ORDER, Vum::LINE_ORDER, 32},
        {"source in line order", 40, 3, 8, Vum::LINE_ORDER, Vum::PIXEL_ORDER, 32},
        {"destination in line order", 40, 3, 8, Vum::PIXEL_ORDER, Vum::LINE_ORDER, 32},
        {"gray source", 40, 1, 8, Vum::PIXEL_ORDER, Vum::PIXEL_ORDER, 32},
        {"16-bit source", 40, 3, 16, Vum::PIXEL_ORDER, Vum::PIXEL_ORDER, 32},
        {"narrower destination", 40, 3, 8, Vum::PIXEL_ORDER, Vum::PIXEL_ORDER, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelImage src = FringePage(32, 40, 20);
        PixelImage dst = PixelImage::colour(32, 40, Vum::PIXEL_ORDER, 0);
        tagVUMIMAGEINFO s = src.record();
        tagVUMIMAGEINFO d = dst.record();
        s.lSpp = c.srcSpp;
        s.lBps = c.srcBps;
        s.ulRGBOrder = c.srcOrder;
        d.ulRGBOrder = c.dstOrder;
        d.lWidth = c.dstWidth;
        COLORGAPINFO info = Record(true);
        info.dwSize = c.size;
        EXPECT_EQ(ColorGapCorrect(&d, &s, &info), kColorGapBadParam);
        EXPECT_EQ(info.hColorGap, nullptr);
        EXPECT_TRUE(std::all_of(dst.px.begin(), dst.px.end(), [](uint8_t b) { return b == 0; }));
    }
    PixelImage img = FringePage(32, 40, 20);
    tagVUMIMAGEINFO rec = img.record();
    COLORGAPINFO info = Record();
    EXPECT_EQ(ColorGapCorrect(nullptr, &rec, &info), kColorGapBadParam);
    EXPECT_EQ(ColorGapCorrect(&rec, nullptr, &info), kColorGapBadParam);
    EXPECT_EQ(ColorGapCorrect(&rec, &rec, nullptr), kColorGapBadParam);
    // A later band of another width than the page's.
    tagVUMIMAGEINFO band = img.record(0, 20);
    tagVUMIMAGEINFO out = band;
    ASSERT_EQ(ColorGapCorrect(&out, &band, &info), 0);
    tagVUMIMAGEINFO narrow = img.record(20, 10);
    narrow.lWidth = 16;
    tagVUMIMAGEINFO narrowOut = narrow;
    EXPECT_EQ(ColorGapCorrect(&narrowOut, &narrow, &info), kColorGapBadParam);
    ReleaseColorGapHandle(&info);
    EXPECT_EQ(info.hColorGap, nullptr);
    ReleaseColorGapHandle(&info);
    ReleaseColorGapHandle(nullptr);
}

TEST(ColorGap, WholePageOfUnequalSizeAndOutOfMemoryAnswerEight) {
    PixelImage src = FringePage(32, 40, 20);
    PixelImage dst = PixelImage::colour(32, 41, Vum::PIXEL_ORDER, 0);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    COLORGAPINFO info = Record(true);
    EXPECT_EQ(ColorGapCorrect(&d, &s, &info), kColorGapNoMemory);
    EXPECT_EQ(info.hColorGap, nullptr);
    // The work object, its two tables, the ring and the map (object and pixels each),
    // the column records.
    for (const int ok : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(ok);
        tagVUMIMAGEINFO band = src.record(0, 20);
        tagVUMIMAGEINFO out = band;
        COLORGAPINFO banded = Record();
        ztq::test::FailAllocationsAfter fail(ok);
        EXPECT_EQ(ColorGapCorrect(&out, &band, &banded), kColorGapNoMemory);
        EXPECT_EQ(banded.hColorGap, nullptr);
    }
}

TEST(ColorGap, ClassTableAtThreeHundredDpi) {
    CBuildDefColorGapMap map;
    map.Init(300, nullptr);
    auto word = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
    struct Case {
        uint32_t colour;
        uint8_t cls;
    };
    const Case cases[] = {
        {word(0, 0, 0), 19},        // dark gray
        {word(255, 255, 255), 27},  // bright gray
        {word(255, 230, 230), 24},  // bright, reddish
        {word(100, 100, 100), 23},  // middle gray (mx 100 > w9 + 16, not above w10)
        {word(80, 30, 30), 0},      // strongest red
        {word(120, 40, 40), 4},     // red, B below w13
        {word(0, 0, 40), 1},        // strongest blue
        {word(40, 120, 40), 10},    // green with red the smallest
        {word(200, 40, 120), 31},   // red beyond the fringe limits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.IsDoubtColor(c.colour), c.cls) << std::hex << c.colour;
    }
    // Parameters given in full replace the table row; a wrong size keeps the row.
    tagGAPPARAM param{kGapParamSize, {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92}};
    param.dwParam[3] = 10;  // w4: red fringes only up to R 10
    CBuildDefColorGapMap custom;
    custom.Init(300, &param);
    EXPECT_EQ(custom.IsDoubtColor(word(80, 30, 30)), 4);
    param.dwGapParamSize = 52;
    custom.Init(300, &param);
    EXPECT_EQ(custom.IsDoubtColor(word(80, 30, 30)), 0);
    // No resolution: no table from the builder; the work object falls back to 300 dpi.
    CBuildDefColorGapMap none;
    none.Init(0, nullptr);
    std::vector<uint8_t> table(kColorMapSize);
    EXPECT_FALSE(none.OutputTable(table.data(), kColorMapSize));
    ASSERT_TRUE(map.OutputTable(table.data(), kColorMapSize));
    EXPECT_EQ(WordToColor(ColorToWord(std::array<uint8_t, 3>{80, 30, 30}.data())), word(80, 24, 24));
    EXPECT_EQ(WordToColor(kColorMapSize), kColorWordRefused);

    PixelImage page = FringePage(32, 20, 10);
    tagVUMIMAGEINFO rec = page.record(0, 5);
    rec.lYResolution = 0;
    tagVUMIMAGEINFO out = rec;
    COLORGAPINFO info = Record();
    ASSERT_EQ(ColorGapCorrect(&out, &rec, &info), 0);
    EXPECT_EQ(
        std::vector<uint8_t>(info.hColorGap->ClassTable(), info.hColorGap->ClassTable() + kColorMapSize),
        table);
    ReleaseColorGapHandle(&info);
}

TEST(ColorGap, LightOrderServesPermutedSamples) {
    // The sensor delivers the samples of (r, g, b) in another order; the permuted
    // table classes each delivered pixel as the default table classes (r, g, b).
    CBuildDefColorGapMap map;
    map.Init(300, nullptr);
    std::vector<uint8_t> base(kColorMapSize);
    ASSERT_TRUE(map.OutputTable(base.data(), kColorMapSize));
    using Deliver = Rgb (*)(const Rgb&);
    const Deliver orders[] = {
        nullptr,
        [](const Rgb& c) {
            return Rgb{c[2], c[1], c[0]};
        },
        [](const Rgb& c) {
            return Rgb{c[1], c[0], c[2]};
        },
        [](const Rgb& c) {
            return Rgb{c[2], c[0], c[1]};
        },
        [](const Rgb& c) {
            return Rgb{c[0], c[2], c[1]};
        },
        [](const Rgb& c) {
            return Rgb{c[1], c[2], c[0]};
        },
    };
    for (uint32_t order = 1; order <= 5; ++order) {
        std::vector<uint8_t> table = base;
        CVumColorGap::CorrectTableinLightOrder(table.data(), kColorMapSize, order);
        for (uint32_t i = 0; i < kColorMapSize; i += 37) {
            const uint32_t c = WordToColor(i);
            const Rgb rgb = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
            EXPECT_EQ(table[ColorToWord(orders[order](rgb).data())], base[i]) << order << " " << i;
        }
    }
    // Through the entry point: a page with red and blue swapped, corrected with light
    // order 1, turns the same pixels gray (the gray is the same for swapped samples).
    const PixelImage page = BusyPage(96, 70);
    PixelImage swapped = page;
    for (size_t i = 0; i < swapped.px.size(); i += 3) {
        std::swap(swapped.px[i], swapped.px[i + 2]);
    }
    COLORGAPINFO info = Record(true);
    info.dwLightOrder = 1;
    PixelImage out = WholePage(swapped, info);
    for (size_t i = 0; i < out.px.size(); i += 3) {
        std::swap(out.px[i], out.px[i + 2]);
    }
    EXPECT_EQ(out.px, WholePage(page).px);
    // Without the full record the light order is not read.
    const PixelImage ordered = WholePage(swapped, info);
    info.dwSize = 36;
    const PixelImage unordered = WholePage(swapped, info);
    EXPECT_EQ(unordered.px, WholePage(swapped).px);
    EXPECT_NE(unordered.px, ordered.px);
}

TEST(ColorGap, CallerTablesReplaceTheBuiltOnes) {
    // A class table that calls every colour neutral leaves the fringe alone; class
    // values beyond five bits are read as "no fringe colour".
    const PixelImage page = FringePage(32, 40, 20);
    std::vector<uint8_t> neutral(kColorMapSize, 27);
    COLORGAPINFO info = Record(true);
    info.pColorMap = neutral.data();
    info.dwColorMapSize = kColorMapSize;
    EXPECT_EQ(WholePage(page, info).px, page.px);
    std::vector<uint8_t> wild(kColorMapSize, 0xFF);
    info.pColorMap = wild.data();
    EXPECT_EQ(WholePage(page, info).px, page.px);
    // A judge table that continues nothing.
    std::vector<uint8_t> judge(kJudgeMapSize, 0);
    COLORGAPINFO judged = Record(true);
    judged.pJudgeMap = judge.data();
    judged.dwJudgeMapSize = kJudgeMapSize;
    EXPECT_EQ(WholePage(page, judged).px, page.px);
    // The wrong size: the built-in tables.
    judged.dwJudgeMapSize = 1000;
    EXPECT_NE(WholePage(page, judged).px, page.px);
}
