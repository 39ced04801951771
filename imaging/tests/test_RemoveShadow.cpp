#include "VumIp/RemoveShadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/AllocFailure.h"
#include "support/PixelImage.h"

using ztq::test::PixelImage;
using namespace RemoveShadowSpace;

namespace {

constexpr int32_t kWidth = 80;
constexpr int32_t kHeight = 120;

// Background rows alternate 224 / 226, so that a copied row shows where it came from.
uint8_t Background(int32_t y) {
    return y % 2 == 0 ? 224 : 226;
}

// A page with its shadow along the top: background, `shadow` rows from `first`
// on, then paper (245) to the bottom. spp 1 or 3 (neutral samples).
PixelImage TopShadowPage(const std::vector<uint8_t>& shadow, int32_t first, int32_t height = kHeight,
                         int32_t spp = 1, int32_t width = kWidth) {
    PixelImage img =
        spp == 1 ? PixelImage::gray(width, height) : PixelImage::colour(width, height, Vum::PIXEL_ORDER);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t v = y < first ? Background(y) : 245;
        if (y >= first && y < first + int32_t(shadow.size())) {
            v = shadow[size_t(y - first)];
        }
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < spp; ++c) {
                img.at(x, y, c) = v;
            }
        }
    }
    return img;
}

PixelImage Flipped(const PixelImage& img) {
    PixelImage out = img;
    const size_t stride = size_t(img.lineStride());
    for (int32_t y = 0; y < img.height; ++y) {
        std::copy_n(img.px.begin() + std::ptrdiff_t(size_t(y) * stride), stride,
                    out.px.begin() + std::ptrdiff_t(size_t(img.height - 1 - y) * stride));
    }
    return out;
}

tagREMOVE_SHADOW_INFO Record(bool front, int32_t edge) {
    tagREMOVE_SHADOW_INFO info{};
    info.ulSize = kRemoveShadowInfoSize;
    info.lFront = front ? 1 : 0;
    info.lEdgeLine = edge;
    return info;
}

// Lines from .. to (inclusive) of every column copied, in increasing order, from the
// line h above each: the band just above `from` repeats downward.
void RepeatBand(PixelImage& img, int32_t from, int32_t to, int32_t h) {
    for (int32_t y = from; y <= to; ++y) {
        for (int32_t x = 0; x < img.width; ++x) {
            for (int32_t c = 0; c < img.spp; ++c) {
                img.at(x, y, c) = img.at(x, y - h, c);
            }
        }
    }
}

// Six shadow rows at 53..58 over the alternating background, paper from 59.
const std::vector<uint8_t> kFlatShadow(6, 60);

}  // namespace

TEST(RemoveShadow, CopiesTheBackgroundOverTheShadowOnEitherSide) {
    // At 300 dpi: d = 4, a = 10, b = 5, k = 2, h = 23. The shadow starts at 49 (seen
    // 4 lines ahead), ends at min(49 + 13, 53 + 3) = 56, and the paper seen from line
    // 55 puts the document at 55 + 4 + 2 = 61. Lines 26 .. 61 repeat the band of the
    // 23 lines above them; the back side is the mirror image.
    for (const int32_t spp : {1, 3}) {
        const PixelImage page = TopShadowPage(kFlatShadow, 53, kHeight, spp);
        PixelImage expected = page;
        RepeatBand(expected, 26, 61, 23);
        for (const bool front : {true, false}) {
            SCOPED_TRACE(testing::Message() << "spp " << spp << (front ? " front" : " back"));
            PixelImage img = front ? page : Flipped(page);
            tagVUMIMAGEINFO rec = img.record();
            tagREMOVE_SHADOW_INFO info = Record(front, front ? 59 : kHeight - 1 - 59);
            EXPECT_EQ(RemoveShadow(&rec, &info), 0u);
            EXPECT_EQ(img.px, (front ? expected : Flipped(expected)).px);
        }
    }
}

TEST(RemoveShadow, WithoutResolutionFillsWithTheColourBesideTheShadow) {
    // lYResolution 0: lengths at 300 dpi, but d = 1, o = 1 and h = 0. A ramp keeps every
    // one-line step above the threshold: S = 49, E = 55, D = 55 + 1 + 2 = 58; lines
    // 49 .. 58 take the colour of line 48.
    const PixelImage page = TopShadowPage({200, 170, 140, 110, 80, 50}, 50);
    PixelImage expected = page;
    for (int32_t y = 49; y <= 58; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            expected.at(x, y) = Background(48);
        }
    }
    PixelImage img = page;
    tagVUMIMAGEINFO rec = img.record();
    rec.lYResolution = 0;
    tagREMOVE_SHADOW_INFO info = Record(true, 56);
    EXPECT_EQ(RemoveShadow(&rec, &info), 0u);
    EXPECT_EQ(img.px, expected.px);
}

TEST(RemoveShadow, NarrowPagesSkipTheCorrectionsButArePainted) {
    PixelImage img = TopShadowPage(kFlatShadow, 53, kHeight, 1, 40);
    PixelImage expected = img;
    RepeatBand(expected, 26, 61, 23);
    tagVUMIMAGEINFO rec = img.record();
    tagREMOVE_SHADOW_INFO info = Record(true, 59);
    EXPECT_EQ(RemoveShadow(&rec, &info), 0u);
    EXPECT_EQ(img.px, expected.px);
}

TEST(RemoveShadow, ShadowAtTheFarBorderStaysInsideTheImage) {
    // The paper is only the last line: the document line 65 + 4 + 2 lies past the
    // image and is held to its last line; on the back it would fall on the marks.
    // The buffers end exactly at the last line, so a stray write shows under ASan.
    const int32_t height = 70;
    // S = 58, E = 65; lines 35 .. 69 repeat the band above them.
    const PixelImage page = TopShadowPage(std::vector<uint8_t>(7, 60), 62, height);
    PixelImage expected = page;
    RepeatBand(expected, 35, height - 1, 23);
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "back");
        PixelImage img = front ? page : Flipped(page);
        img.px.shrink_to_fit();
        tagVUMIMAGEINFO rec = img.record();
        tagREMOVE_SHADOW_INFO info = Record(front, front ? 64 : height - 1 - 64);
        EXPECT_EQ(RemoveShadow(&rec, &info), 0u);
        EXPECT_EQ(img.px, (front ? expected : Flipped(expected)).px);
    }
}

TEST(RemoveShadow, LeavesThePageAloneWhenThereIsNothingToDo) {
    struct Case {
        const char* what;
        bool flat;
        uint32_t size;
        int32_t edge;
    };
    const Case cases[] = {
        {"edge line inside the top margin of 5", false, 32, 4},
        {"edge line inside the bottom margin", false, 32, kHeight - 4},
        {"edge line more than P below the document", false, 32, 61 + 23 + 1},
        {"edge line more than P above the shadow", false, 32, 49 - 23 - 1},
        {"no column darkens", true, 32, 59},
        {"a record without the edge line", false, 24, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelImage img = c.flat ? PixelImage::gray(kWidth, kHeight, 225) : TopShadowPage(kFlatShadow, 53);
        const PixelImage before = img;
        tagVUMIMAGEINFO rec = img.record();
        tagREMOVE_SHADOW_INFO info = Record(true, c.edge);
        info.ulSize = c.size;
        EXPECT_EQ(RemoveShadow(&rec, &info), 0u);
        EXPECT_EQ(img.px, before.px);
    }
}

TEST(RemoveShadow, ShortRecordsTakeTheDefaultsOfAbsentFields) {
    // 28 bytes: the paint reach is absent and 2000 micrometres, as when it is 0.
    PixelImage a = TopShadowPage(kFlatShadow, 53);
    PixelImage b = a;
    tagVUMIMAGEINFO ra = a.record();
    tagVUMIMAGEINFO rb = b.record();
    tagREMOVE_SHADOW_INFO full = Record(true, 59);
    tagREMOVE_SHADOW_INFO shorter = Record(true, 59);
    shorter.ulSize = 28;
    shorter.lPaintReach = 1;  // not read: an edge 26 lines off would fail with P = 0
    shorter.lEdgeLine = 49 - 23;
    full.lEdgeLine = 49 - 23;
    EXPECT_EQ(RemoveShadow(&ra, &full), 0u);
    EXPECT_EQ(RemoveShadow(&rb, &shorter), 0u);
    EXPECT_EQ(a.px, b.px);
    EXPECT_NE(a.px, TopShadowPage(kFlatShadow, 53).px);
}

TEST(RemoveShadow, RefusesBadRecordsAndImages) {
    struct Case {
        const char* what;
        uint32_t size;
        int32_t bps;
        int32_t spp;
        uint32_t order;
        bool noPixels;
    };
    const Case cases[] = {
        {"record of 3 bytes", 3, 8, 1, Vum::PIXEL_ORDER, false},
        {"16-bit samples", 32, 16, 1, Vum::PIXEL_ORDER, false},
        {"1-bit page", 32, 1, 1, Vum::PIXEL_ORDER, false},
        {"colour in line order", 32, 8, 3, Vum::LINE_ORDER, false},
        {"no pixels", 32, 8, 1, Vum::PIXEL_ORDER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelImage img = TopShadowPage(kFlatShadow, 53, kHeight, 3);
        const PixelImage before = img;
        tagVUMIMAGEINFO rec = img.record();
        rec.lBps = c.bps;
        rec.lSpp = c.spp;
        rec.ulRGBOrder = c.order;
        if (c.noPixels) {
            rec.lpImage = nullptr;
        }
        tagREMOVE_SHADOW_INFO info = Record(true, 59);
        info.ulSize = c.size;
        EXPECT_EQ(RemoveShadow(&rec, &info), kRemoveShadowBadParam);
        EXPECT_EQ(img.px, before.px);
    }
    EXPECT_EQ(RemoveShadow(nullptr, nullptr), kRemoveShadowBadParam);
}

TEST(RemoveShadow, OutOfMemoryLeavesThePageUnchanged) {
    // The three lines, then the median's window and copy.
    for (const int ok : {0, 2, 3, 4}) {
        SCOPED_TRACE(ok);
        PixelImage img = TopShadowPage(kFlatShadow, 53);
        const PixelImage before = img;
        tagVUMIMAGEINFO rec = img.record();
        tagREMOVE_SHADOW_INFO info = Record(true, 59);
        ztq::test::FailAllocationsAfter fail(ok);
        EXPECT_EQ(RemoveShadow(&rec, &info), kRemoveShadowNoMemory);
        EXPECT_EQ(img.px, before.px);
    }
}

// Columns are searched apart: the edges found on a wide page, where runs of quiet
// columns are passed over together, match those found column by column. The columns
// mix shadows starting on different lines, brightening, colour, and differences just
// over and under the threshold that cancel out in the sum.
TEST(RemoveShadowSteps, WidePageEdgesMatchTheColumnsSearchedAlone) {
    constexpr int32_t width = 101;
    constexpr int32_t height = 90;
    for (const int32_t spp : {1, 3}) {
        for (const bool front : {true, false}) {
            SCOPED_TRACE(testing::Message() << "spp " << spp << (front ? " front" : " back"));
            PixelImage page = spp == 1 ? PixelImage::gray(width, height)
                                       : PixelImage::colour(width, height, Vum::PIXEL_ORDER);
            for (int32_t x = 0; x < width; ++x) {
                for (int32_t y = 0; y < height; ++y) {
                    const int32_t r = front ? y : height - 1 - y;  // rows from the searched border
                    int32_t v = Background(y);
                    if (x % 7 == 3 && r >= 30 + x % 11 && r < 36 + x % 11) {
                        v = 60;  // a shadow
                    } else if (x % 13 == 5 && r == 20) {
                        v = 252;  // brighter inward
                    } else if (x % 17 == 9 && r >= 50) {
                        v = 245;  // paper without a shadow
                    }
                    for (int32_t c = 0; c < spp; ++c) {
                        int32_t w = v;
                        if (x % 5 == 1 && r % 9 == 4) {
                            w += c == 0 ? 16 : c == 1 ? -16 : 0;  // over t per sample, cancels
                        } else if (x % 3 == 2) {
                            w += (x + y + c) % 15;  // under t
                        }
                        if (spp == 3 && x % 19 == 7 && r >= 60 && c == 1) {
                            w = 20;  // a coloured stretch
                        }
                        page.at(x, y, c) = uint8_t(std::clamp(w, 0, 255));
                    }
                }
            }
            tagREMOVE_SHADOW_INFO info = Record(front, 45);
            tagVUMIMAGEINFO rec = page.record();
            REMOVE_SHADOW_PROCESS_INFO wide{};
            ASSERT_EQ(InitRemoveShadowInfo(&rec, &info, &wide), 0u);
            GetShadowEdge(&wide);
            for (int32_t x = 0; x < width; ++x) {
                PixelImage column =
                    spp == 1 ? PixelImage::gray(1, height) : PixelImage::colour(1, height, Vum::PIXEL_ORDER);
                for (int32_t y = 0; y < height; ++y) {
                    for (int32_t c = 0; c < spp; ++c) {
                        column.at(0, y, c) = page.at(x, y, c);
                    }
                }
                tagVUMIMAGEINFO one = column.record();
                REMOVE_SHADOW_PROCESS_INFO alone{};
                ASSERT_EQ(InitRemoveShadowInfo(&one, &info, &alone), 0u);
                GetShadowEdge(&alone);
                EXPECT_EQ(wide.S[x], alone.S[0]) << "S of column " << x;
                EXPECT_EQ(wide.E[x], alone.E[0]) << "E of column " << x;
                EXPECT_EQ(wide.D[x], alone.D[0]) << "D of column " << x;
                UnInitRemoveShadowInfo(&alone);
            }
            UnInitRemoveShadowInfo(&wide);
        }
    }
}

TEST(RemoveShadowSteps, MedianFiltersOnlySpansOfAtLeastTheWindow) {
    constexpr int32_t N = 5;
    std::vector<int32_t> work(N);
    // Valid entries 2 .. 8: l - f = 6 >= 5; one window, from 2 (j < 8 - 5), sets entry 4.
    const std::vector<int32_t> line = {-1, -1, 10, 10, 40, 10, 10, 10, 10, -1};
    std::vector<int32_t> out = line;
    MedeianFilterCore(line.data(), out.data(), int32_t(line.size()), work.data(), N);
    EXPECT_EQ(out, (std::vector<int32_t>{-1, -1, 10, 10, 10, 10, 10, 10, 10, -1}));
    // Entries 2 .. 6 are only 4 apart: left alone.
    const std::vector<int32_t> shorter = {-1, -1, 10, 10, 40, 10, 10, -1, -1, -1};
    out = shorter;
    MedeianFilterCore(shorter.data(), out.data(), int32_t(shorter.size()), work.data(), N);
    EXPECT_EQ(out, shorter);
}

TEST(RemoveShadowSteps, LineTopSkipsTheFirstStretchAndPrefersTheForwardPeak) {
    // n = 32 at 300 dpi: skip = min(59, 2). The dip to 5 right after the first entry
    // lies in the skipped stretch; of two equal peaks the first is taken.
    std::vector<int32_t> line(32, 50);
    line[1] = 5;
    line[10] = 20;
    line[20] = 20;
    int32_t value = 0;
    int32_t index = 0;
    ASSERT_EQ(GetLineTop_Front(line.data(), 32, 100, 300, &value, &index), 1u);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(index, 10);
    line[1] = 95;
    line[10] = 90;
    line[20] = 90;
    ASSERT_EQ(GetLineTop_Back(line.data(), 32, 100, 300, &value, &index), 1u);
    EXPECT_EQ(value, 90);
    EXPECT_EQ(index, 10);
    // Nothing inside the image: no peak.
    std::vector<int32_t> none(32, -1);
    EXPECT_EQ(GetLineTop_Front(none.data(), 32, 100, 300, &value, &index), 0u);
    std::vector<int32_t> beyond(32, 100);
    EXPECT_EQ(GetLineTop_Back(beyond.data(), 32, 100, 300, &value, &index), 0u);
}

TEST(RemoveShadowSteps, CorrectLineBridgesFarEdgesWithinTheLimit) {
    // A far-edge gap between 20 and 30 is bridged by the straight line; held to at
    // most reference + limit (the line lies below its reference).
    std::vector<int32_t> line = {20, -3, -3, -3, 30, 30};
    const std::vector<int32_t> reference(6, 10);
    CorrectLine(line.data(), reference.data(), 6, 0, 100, 100);
    EXPECT_EQ(line, (std::vector<int32_t>{20, 22, 25, 27, 30, 30}));
    line = {20, -3, -3, -3, 30, 30};
    CorrectLine(line.data(), reference.data(), 6, 0, 100, 14);
    EXPECT_EQ(line, (std::vector<int32_t>{20, 22, 24, 24, 24, 30}));
    // Steps beyond the threshold are cut to it; a mark ends the line.
    line = {20, 28, 29, -1, 25};
    CorrectLine(line.data(), reference.data(), 5, 0, 2, 100);
    EXPECT_EQ(line, (std::vector<int32_t>{20, 22, 24, -1, -1}));
}

TEST(RemoveShadowSteps, DecideLineCutsLastingJumps) {
    // From 10, a jump of 30 (J 30 > 4 x 2) cuts the line there and beyond.
    std::vector<int32_t> line = {10, 11, 10, 40, 41, 10};
    DecideLine(line.data(), 6, 0, 2);
    EXPECT_EQ(line, (std::vector<int32_t>{10, 11, 10, -1, -1, -1}));
    // A small jump within 4 x the threshold stays.
    line = {10, 13, 14};
    DecideLine(line.data(), 3, 0, 2);
    EXPECT_EQ(line, (std::vector<int32_t>{10, 13, 14}));
}

TEST(RemoveShadowSteps, ExtendDocumentLineInterpolatesBothEnds) {
    // xres 0: no spreading to the borders (e = 0). D is known on columns 5 .. 9, E on
    // 2 .. 13; both ends of D run straight toward the outermost shadow ends.
    constexpr int32_t W = 16;
    PixelImage img = PixelImage::gray(W, 200);
    tagVUMIMAGEINFO rec = img.record();
    rec.lXResolution = 0;
    std::vector<int32_t> D(W, -1);
    std::vector<int32_t> E(W, -1);
    std::vector<int32_t> S(W, 50);
    for (int32_t x = 5; x <= 9; ++x) {
        D[size_t(x)] = 80;
    }
    for (int32_t x = 2; x <= 13; ++x) {
        E[size_t(x)] = 60;
    }
    REMOVE_SHADOW_PROCESS_INFO w{};
    w.side = true;
    w.D = D.data();
    w.E = E.data();
    w.S = S.data();
    w.a = 10;
    w.b = 50;
    w.k = 2;
    w.image = &rec;
    EXPECT_EQ(ExtendDocumentLine(&w), 0u);
    // Left: v = 60 - (60 - 80) x (j - 2) / 3; right: v = 60 - (60 - 80) x (13 - j) / 4.
    EXPECT_EQ(D, (std::vector<int32_t>{-1, -1, -1, 66, 73, 80, 80, 80, 80, 80, 75, 70, 65, -1, -1, -1}));
    std::vector<int32_t> none(W, -1);
    w.D = none.data();
    w.E = E.data();
    w.S = S.data();
    EXPECT_EQ(ExtendDocumentLine(&w), kRemoveShadowNotFound);
}
