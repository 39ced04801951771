/*
 * Tests colour detection on pages painted in memory: the per-pixel thresholds, the counting of
 * colour lines and groups, the reduction to a lower resolution, the fringe and halftone filters,
 * and the choice between colour, gray and binary. Most tests build a PixelImage, describe it in a
 * colour record and let ColourRun take it through IsColorImage, then check the group count, the
 * verdict or the reduced image. The work object lives in the record's hDetect from the create
 * phase until release or an error, so the reduced image must be read before release. Faster code
 * paths are checked byte for byte against the plain ones, and banded input against the whole page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "VumIp/DetectColor.h"
#include "VumIp/DetectGray.h"
#include "VumIp/ReduceMoire.h"
#include "core/StatusCodes.h"
#include "support/BandSplitter.h"
#include "support/ClassificationPage.h"
#include "support/GrayTestRecord.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"
#include "support/TextPage.h"

namespace {

using ztq::test::PixelImage;

struct Rgb {
    uint8_t r, g, b;
};
// Paper has three equal samples, so its spread is 0 and it cannot count as coloured. Red has a
// spread of 160, far above the largest table entry checked below (78).
constexpr Rgb kPaper{240, 240, 240};
constexpr Rgb kRed{200, 40, 40};
constexpr Rgb kBlack{0, 0, 0};

PixelImage page(int32_t w, int32_t h, Rgb fill = kPaper) {
    PixelImage p = PixelImage::colour(w, h, Vum::PIXEL_ORDER);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            p.at(x, y, 0) = fill.r;
            p.at(x, y, 1) = fill.g;
            p.at(x, y, 2) = fill.b;
        }
    }
    return p;
}

// The ranges are half open, so x1 and y1 are not painted and equal bounds paint nothing. Nothing
// is clipped here: callers must stay inside the page.
void paint(PixelImage& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb c) {
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            p.at(x, y, 0) = c.r;
            p.at(x, y, 1) = c.g;
            p.at(x, y, 2) = c.b;
        }
    }
}

Rgb pixelOf(const tagVUMIMAGEINFO& img, int32_t x, int32_t y) {
    // Lines are lSync bytes apart, which may be more than three times the width, so the offset
    // must not be computed from the width. The raw byte order is the same as the sample index used
    // by PixelImage::at.
    const uint8_t* p = img.lpImage + size_t(y) * size_t(img.lSync) + 3 * size_t(x);
    return {p[0], p[1], p[2]};
}

bool operator==(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The record refers to the pixels of p rather than holding its own, so p must outlive every use of
// it, and whatever is written through the record shows up in p.
tagVUMIMAGEINFO recordAt(PixelImage& p, int32_t dpi) {
    tagVUMIMAGEINFO img = p.record();
    img.lXResolution = img.lYResolution = dpi;
    return img;
}

// Everything not set here stays zero: the phase is then the create phase, hDetect is null, and the
// tuning fields ask for the built-in values. The size tells the library which form of the record
// it has been given.
tagDETECT_COLOR_INFO colourRecord(const PixelImage& p, int32_t dpi, uint32_t size = kDetectColorInfoBand) {
    tagDETECT_COLOR_INFO r{};
    r.ulSize = size;
    r.lWidth = p.width;
    r.lHeight = p.height;
    r.lXResolution = r.lYResolution = dpi;
    return r;
}

// Runs phases 0 and 5 on the page and keeps the work object for a look at the
// reduced image; releases it at the end.
struct ColourRun {
    // A copy of the caller's record, so the handle and the answers land here and the caller's
    // record can be used again for another run. A ColourRun must not be copied itself, since both
    // copies would release the same hDetect.
    tagDETECT_COLOR_INFO r;
    uint32_t code = 0;
    ColourRun(PixelImage& p, int32_t dpi, const tagDETECT_COLOR_INFO& rec) : r(rec) {
        tagVUMIMAGEINFO img = recordAt(p, dpi);
        r.ulPhase = kDetectColorCreate;
        code = IsColorImage(&img, &r);
        // A failed create leaves no work object, so the page phase is skipped and code keeps the
        // first error.
        if (code == 0) {
            r.ulPhase = kDetectColorPage;
            code = IsColorImage(&img, &r);
        }
    }
    ColourRun(PixelImage& p, int32_t dpi) : ColourRun(p, dpi, colourRecord(p, dpi)) {}
    // Runs after failures too. That works because an error leaves hDetect null and releasing a
    // null handle is answered with 0.
    ~ColourRun() {
        r.ulPhase = kDetectColorRelease;
        IsColorImage(nullptr, &r);
    }
    // Use obj() and reduced() only after checking that code is 0, since hDetect is null otherwise.
    // The image that reduced() returns dies with this object.
    CDetectColor* obj() const { return static_cast<CDetectColor*>(r.hDetect); }
    const tagVUMIMAGEINFO& reduced() const { return obj()->Reduced(); }
};

}  // namespace

TEST(ColourThresholdTables, PresetValuesAndDarkPixels) {
    // The entries sit on both sides of each place where a table changes course. In table 1, for
    // example, the value falls from 60 to 55 between index 60 and 61, and starts to rise again
    // between 152 and 153.
    struct Entry {
        const std::array<uint8_t, 256>* table;
        int index;
        uint8_t value;
    } entries[] = {
        {&g_threshold_table1, 60, 60},  {&g_threshold_table1, 61, 55},  {&g_threshold_table1, 72, 26},
        {&g_threshold_table1, 96, 18},  {&g_threshold_table1, 152, 18}, {&g_threshold_table1, 153, 19},
        {&g_threshold_table1, 255, 24}, {&g_threshold_table2, 60, 60},  {&g_threshold_table2, 61, 60},
        {&g_threshold_table2, 62, 54},  {&g_threshold_table2, 254, 44}, {&g_threshold_table2, 255, 45},
        {&g_threshold_table3, 62, 62},  {&g_threshold_table3, 63, 57},  {&g_threshold_table3, 253, 77},
        {&g_threshold_table3, 254, 78}, {&g_threshold_table3, 255, 78},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ((*e.table)[size_t(e.index)], e.value) << e.index;
    }
    // The tables are indexed by the largest sample. For a pixel (mx, 0, 0) the spread equals mx,
    // the most it can be, so if this one is not coloured, no pixel with that maximum is. At 60 the
    // entry is 60 and a spread of 60 does not exceed it.
    for (const auto* table : {&g_threshold_table1, &g_threshold_table2, &g_threshold_table3}) {
        for (int mx = 0; mx <= 60; ++mx) {
            const uint8_t px[3] = {uint8_t(mx), 0, 0};
            EXPECT_FALSE(IsColorPixel(table->data(), px)) << mx;
        }
    }
    // One step brighter the entry drops to 55, and a spread of 61 is above it.
    const uint8_t reddish[3] = {61, 0, 0};
    EXPECT_TRUE(IsColorPixel(g_threshold_table1.data(), reddish));
}

TEST(IsColorImage, GroupsOfConfirmedColourLines) {
    // At 75 dpi the page is its own reduction. A stripe of n coloured lines gives n - 1
    // confirmed colour lines (its first has nothing coloured above it).
    struct Case {
        const char* what;
        int32_t lines;   // of the stripe
        int32_t second;  // lines of a second stripe further down, 0 for none
        uint32_t groups, colour;
    } cases[] = {
        {"five colour lines", 6, 0, 1, 0}, {"nine", 10, 0, 1, 0},           {"ten", 11, 0, 2, 1},
        {"two short stripes", 6, 6, 2, 1}, {"four lines each", 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        PixelImage p = page(40, 60);
        paint(p, 0, 5, 40, 5 + c.lines, kRed);
        paint(p, 0, 30, 40, 30 + c.second, kRed);
        ColourRun run(p, 75);
        ASSERT_EQ(run.code, 0u) << c.what;
        EXPECT_EQ(run.r.ulGroupCount, c.groups) << c.what;
        EXPECT_EQ(run.r.ulColor, c.colour) << c.what;
    }
}

TEST(IsColorImage, ColourNeedsColourAboveAndRunsOfTwo) {
    PixelImage diagonal = page(40, 60);  // coloured where x + y is even: never stacked
    // These columns do have colour above each coloured pixel, so it is the run length of one that
    // keeps their lines from counting.
    PixelImage sparse = page(40, 60);    // coloured columns one pixel wide, two apart
    for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if ((x + y) % 2 == 0) {
                paint(diagonal, x, y, x + 1, y + 1, kRed);
            }
            if (x % 2 == 0) {
                paint(sparse, x, y, x + 1, y + 1, kRed);
            }
        }
    }
    for (PixelImage* p : {&diagonal, &sparse}) {
        ColourRun run(*p, 75);
        ASSERT_EQ(run.code, 0u);
        EXPECT_EQ(run.r.ulGroupCount, 0u);
        EXPECT_EQ(run.r.ulColor, 0u);
    }
}

TEST(IsColorImage, PaintedMarksCountAgain) {
    // Line 1 is a colour line; line 2's only coloured pixel (x = 4) has nothing coloured
    // above it until line 1 is marked red at every fourth pixel.
    PixelImage p = page(40, 8);
    paint(p, 1, 0, 2, 2, kRed);
    paint(p, 4, 2, 5, 3, kRed);
    tagDETECT_COLOR_INFO rec = colourRecord(p, 75);
    // Mode 1 takes the limits and the table from the record. With all three limits at 1, a single
    // confirmed pixel makes a colour line and each colour line makes a group, so the group count
    // is simply the number of colour lines.
    rec.lParamMode = 1;
    rec.ulLinesPerGroup = rec.ulPixelsPerRun = rec.ulRunsPerLine = 1;
    std::memcpy(rec.bThreshold, g_threshold_table2.data(), 256);
    ColourRun run(p, 75, rec);
    ASSERT_EQ(run.code, 0u);
    EXPECT_EQ(run.r.ulGroupCount, 2u);
    EXPECT_EQ(run.r.ulColor, 1u);
    EXPECT_TRUE(pixelOf(run.reduced(), 8, 1) == (Rgb{255, 0, 0}));
    EXPECT_TRUE(pixelOf(run.reduced(), 9, 1) == kPaper);
    EXPECT_TRUE(pixelOf(run.reduced(), 8, 3) == kPaper);
}

TEST(IsColorImage, BandCountsItsLinesLessFiveMillimetres) {
    // 75 dpi, band of source lines 100-199: 5 mm is 14 lines, so lines 114-185 count.
    struct Case {
        int32_t stripe;  // first line of a 20-line stripe
        bool band;
        uint32_t groups;
    } cases[] = {{20, true, 0},  {120, true, 3}, {20, false, 3},
                 {105, true, 2}, {170, true, 3}, {175, true, 2}};
    for (const Case& c : cases) {
        PixelImage p = page(40, 220);
        paint(p, 0, c.stripe, 40, c.stripe + 20, kRed);
        tagDETECT_COLOR_INFO rec = colourRecord(p, 75);
        // The band limits are filled in for every case, so the cases without the flag also show
        // that the limits are ignored when it is not set.
        rec.ulFlags = c.band ? kDetectColorUseBand : 0;
        rec.lBandStart = 100;
        rec.lBandLength = 100;
        ColourRun run(p, 75, rec);
        ASSERT_EQ(run.code, 0u);
        EXPECT_EQ(run.r.ulGroupCount, c.groups) << c.stripe << (c.band ? " band" : "");
    }
}

TEST(CDetectColor, ParametersFromTheRecord) {
    PixelImage p = page(300, 300);
    struct Case {
        const char* what;
        uint32_t size, flags;
        int32_t dpi, mode, preset, level, targetY;
        uint32_t linesPerGroup, threshold;
        const uint8_t* table;
        int32_t wroteTargetY;
    } cases[] = {
        {"built-in", kDetectColorInfoBase, 0, 300, 0, 0, 0, 0, 5, 2, g_threshold_table2.data(), 0},
        {"default target written back", kDetectColorInfoExtended, 0, 300, 0, 0, 0, 0, 5, 2,
         g_threshold_table2.data(), 75},
        {"target 50: groups of 4", kDetectColorInfoExtended, 0, 300, 0, 0, 0, 50, 4, 2,
         g_threshold_table2.data(), 50},
        {"target from 200 dpi", kDetectColorInfoExtended, kDetectColorTargetFromSource, 200, 0, 0, 0, 0, 4, 2,
         g_threshold_table2.data(), 50},
        {"target from 600 dpi capped", kDetectColorInfoExtended, kDetectColorTargetFromSource, 600, 0, 0, 0,
         0, 5, 2, g_threshold_table2.data(), 75},
        {"preset 1, level 1", kDetectColorInfoBase, 0, 300, 2, 1, 1, 0, 5, 2, g_threshold_table1.data(), 0},
        {"preset 3, level 3", kDetectColorInfoBase, 0, 300, 2, 3, 3, 0, 5, 16, g_threshold_table3.data(), 0},
        {"preset 2, level 2", kDetectColorInfoBase, 0, 300, 2, 2, 2, 0, 5, 8, g_threshold_table2.data(), 0},
        {"own table, level 5", kDetectColorInfoBase, 0, 300, 3, 0, 5, 0, 5, 12, g_threshold_table1.data(), 0},
        {"own table, level 7", kDetectColorInfoBase, 0, 300, 3, 0, 7, 0, 5, 24, g_threshold_table1.data(), 0},
        {"own table, level 2", kDetectColorInfoBase, 0, 300, 3, 0, 2, 0, 5, 2, g_threshold_table1.data(), 0},
    };
    for (const Case& c : cases) {
        tagDETECT_COLOR_INFO rec = colourRecord(p, c.dpi, c.size);
        rec.ulFlags = c.flags;
        rec.lParamMode = c.mode;
        rec.lPresetTable = c.preset;
        rec.lLevel = c.level;
        rec.lTargetYResolution = c.targetY;
        // The record carries table 1 in every case. Cases that expect table 2 or 3 therefore show
        // that the record's table is left alone unless the mode asks for it.
        std::memcpy(rec.bThreshold, g_threshold_table1.data(), 256);
        // Creating needs no image: the sizes and resolutions come from the record alone.
        ASSERT_EQ(IsColorImage(nullptr, &rec), 0u) << c.what;
        const auto* obj = static_cast<CDetectColor*>(rec.hDetect);
        EXPECT_EQ(obj->LinesPerGroup(), c.linesPerGroup) << c.what;
        EXPECT_EQ(obj->Threshold(), c.threshold) << c.what;
        EXPECT_EQ(std::memcmp(obj->Table(), c.table, 256), 0) << c.what;
        EXPECT_EQ(rec.lTargetYResolution, c.wroteTargetY) << c.what;
        rec.ulPhase = kDetectColorRelease;
        // Release must also clear the handle, so that a record used again does not point at a
        // destroyed object.
        EXPECT_EQ(IsColorImage(nullptr, &rec), 0u);
        EXPECT_EQ(rec.hDetect, nullptr);
    }
}

TEST(IsColorImage, PhaseAndRecordFaults) {
    PixelImage p = page(40, 40);
    tagVUMIMAGEINFO img = recordAt(p, 75);
    EXPECT_EQ(IsColorImage(&img, nullptr), uint32_t(kColorBadArgument));

    tagDETECT_COLOR_INFO rec = colourRecord(p, 75);
    // The size is checked before anything is created, and so is the resolution below. Neither
    // fault may leave a handle behind.
    rec.ulSize = 100;
    EXPECT_EQ(IsColorImage(&img, &rec), uint32_t(kColorBadRecord));
    rec = colourRecord(p, 75);
    rec.lXResolution = 0;
    EXPECT_EQ(IsColorImage(&img, &rec), uint32_t(kColorBadRecord));
    EXPECT_EQ(rec.hDetect, nullptr);

    // Each sequence: phases after a phase 0, the last one's answer.
    struct Case {
        const char* what;
        std::vector<uint32_t> phases;
        bool withImage;
        int32_t width;
        uint32_t code;
    } cases[] = {
        {"band after the last band", {1, 3, 2}, true, 40, uint32_t(kColorSequence)},
        {"page after the page", {5, 5}, true, 40, uint32_t(kColorSequence)},
        {"band without image", {2}, false, 40, uint32_t(kColorBadRecord)},
        {"page without image", {5}, false, 40, uint32_t(kColorBadRecord)},
        {"band of another width", {1}, true, 39, uint32_t(kColorBadRecord)},
        {"phase 6", {6}, true, 40, uint32_t(kColorBadRecord)},
        {"last band without image", {1, 3}, false, 40, 0u},
    };
    for (const Case& c : cases) {
        // A fresh record also resets the phase to 0 and the handle to null, so no case inherits
        // the state of the one before.
        rec = colourRecord(p, 75);
        ASSERT_EQ(IsColorImage(nullptr, &rec), 0u);
        tagVUMIMAGEINFO band = img;
        // Only the width in the record changes; the pixels stay the same. The fault is the
        // disagreement with the width given at creation.
        band.lWidth = c.width;
        uint32_t code = 0;
        for (uint32_t phase : c.phases) {
            rec.ulPhase = phase;
            // Phase 1 gets the image even in the cases without one, so that those sequences reach
            // the phase under test. Only the answer of the last phase is kept.
            code = IsColorImage(c.withImage || phase == 1 ? &band : nullptr, &rec);
        }
        EXPECT_EQ(code, c.code) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(rec.hDetect, nullptr) << c.what;  // destroyed (the leak check sees it)
        }
        // Releases the object that a successful case still holds. After a fault the handle is
        // already null and the call must still answer 0.
        rec.ulPhase = kDetectColorRelease;
        EXPECT_EQ(IsColorImage(nullptr, &rec), 0u);
    }
}

TEST(CVumResCon, BoxAveragesFollowTheSpreadTables) {
    PixelImage p = PixelImage::colour(256, 160, Vum::PIXEL_ORDER);
    // Averages of 64 random samples come out close to gray. The comparison below needs that, since
    // a line taken for a colour line would have marks painted over its averages.
    p.randomize(7);
    ColourRun run(p, 600);  // to 75 dpi: boxes of 8
    ASSERT_EQ(run.code, 0u);
    const tagVUMIMAGEINFO& out = run.reduced();
    ASSERT_EQ(out.lWidth, 32);
    ASSERT_EQ(out.lHeight, 20);
    EXPECT_EQ(out.lXResolution, 75);
    std::vector<uint16_t> xt, yt;
    // A nonzero entry marks the source position that completes an output pixel. A box therefore
    // runs from just after the previous nonzero entry up to and including this one, which is what
    // x0, y0 and the skipped zeros below follow.
    MakeSpreadCountTable(xt, 32, 256);
    MakeSpreadCountTable(yt, 20, 160);
    int32_t oy = 0, y0 = 0;
    for (int32_t y = 0; y < 160; ++y) {
        if (yt[size_t(y)] == 0) {
            continue;
        }
        int32_t ox = 0, x0 = 0;
        for (int32_t x = 0; x < 256; ++x) {
            if (xt[size_t(x)] == 0) {
                continue;
            }
            for (int32_t s = 0; s < 3; ++s) {
                uint32_t sum = 0;
                for (int32_t yy = y0; yy <= y; ++yy) {
                    for (int32_t xx = x0; xx <= x; ++xx) {
                        sum += p.at(xx, yy, s);
                    }
                }
                const uint32_t n = uint32_t((y - y0 + 1) * (x - x0 + 1));
                // The average is rounded down: a sum of 8191 over 64 pixels gives 127, not 128.
                ASSERT_EQ(out.lpImage[size_t(oy) * size_t(out.lSync) + 3 * size_t(ox) + size_t(s)], sum / n)
                    << ox << "," << oy;
            }
            ++ox;
            x0 = x + 1;
        }
        ++oy;
        y0 = y + 1;
    }
    // Shows that the table closed exactly 20 boxes, so every output line was compared.
    EXPECT_EQ(oy, 20);
}

TEST(CVumResCon, LargeBoxesAndEnlargement) {
    // 600 to 4 dpi: boxes of 150 x 150 pixels, whose sums overflow 16 bits.
    PixelImage flat = page(1200, 1200, Rgb{230, 230, 229});
    tagDETECT_COLOR_INFO rec = colourRecord(flat, 600, kDetectColorInfoExtended);
    rec.lTargetXResolution = rec.lTargetYResolution = 4;
    ColourRun big(flat, 600, rec);
    ASSERT_EQ(big.code, 0u);
    ASSERT_EQ(big.reduced().lWidth, 8);
    ASSERT_EQ(big.reduced().lHeight, 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            ASSERT_TRUE(pixelOf(big.reduced(), x, y) == (Rgb{230, 230, 229})) << x << "," << y;
        }
    }

    // 75 to 150 dpi: every source pixel makes one output pixel; the rest stays 0.
    PixelImage small = PixelImage::colour(10, 6, Vum::PIXEL_ORDER);
    small.randomize(3);
    rec = colourRecord(small, 75, kDetectColorInfoExtended);
    rec.lTargetXResolution = rec.lTargetYResolution = 150;
    rec.lParamMode = 1;  // no line can be a colour line, so none is marked
    rec.ulRunsPerLine = 1000;
    ColourRun up(small, 75, rec);
    ASSERT_EQ(up.code, 0u);
    ASSERT_EQ(up.reduced().lWidth, 20);
    ASSERT_EQ(up.reduced().lHeight, 12);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const Rgb want =
                x < 10 && y < 6 ? Rgb{small.at(x, y, 0), small.at(x, y, 1), small.at(x, y, 2)} : kBlack;
            ASSERT_TRUE(pixelOf(up.reduced(), x, y) == want) << x << "," << y;
        }
    }

    // A target of no pixels.
    rec = colourRecord(small, 75, kDetectColorInfoExtended);
    // 10 pixels * 5 / 75 is less than one, so the reduced width is 0. The create phase reports
    // this itself and leaves no handle.
    rec.lTargetXResolution = 5;
    tagVUMIMAGEINFO img = recordAt(small, 75);
    EXPECT_EQ(IsColorImage(&img, &rec), uint32_t(kColorNoMemory));
    EXPECT_EQ(rec.hDetect, nullptr);
}

TEST(CStoreLine, FringeFilterFillsColourNextToDarkStrokes) {
    PixelImage p = page(10, 12);
    paint(p, 0, 0, 10, 1, kBlack);  // line 0 dark: the padded top reaches line 1
    paint(p, 2, 1, 3, 2, kRed);
    paint(p, 5, 6, 6, 7, kRed);  // dark two lines below
    paint(p, 5, 8, 6, 9, kBlack);
    paint(p, 7, 6, 8, 7, kRed);  // dark only one line below: kept
    paint(p, 7, 7, 8, 8, kBlack);
    paint(p, 3, 4, 4, 5, Rgb{20, 20, 200});  // dark two lines above, but one sample is not dark
    // The sample of 60 is what keeps this pixel from being dark: all three samples have to be
    // below the limit, not just their average.
    paint(p, 3, 2, 4, 3, Rgb{40, 40, 60});
    tagDETECT_COLOR_INFO rec = colourRecord(p, 75, kDetectColorInfoExtended);
    rec.ulFlags = kDetectColorFringeFilter;
    // The lowest byte of the fill colour goes to the first sample, so 0x00C0B0A0 is written as A0,
    // B0, C0.
    rec.ulFillColor = 0x00C0B0A0;
    ColourRun run(p, 75, rec);
    ASSERT_EQ(run.code, 0u);
    const Rgb fill{0xA0, 0xB0, 0xC0};
    const tagVUMIMAGEINFO& out = run.reduced();
    EXPECT_TRUE(pixelOf(out, 2, 1) == fill);
    EXPECT_TRUE(pixelOf(out, 5, 6) == fill);
    EXPECT_TRUE(pixelOf(out, 7, 6) == kRed);
    EXPECT_TRUE(pixelOf(out, 3, 4) == (Rgb{20, 20, 200}));
    EXPECT_TRUE(pixelOf(out, 0, 0) == kBlack);
    // The last k = 2 lines never leave the window.
    EXPECT_TRUE(pixelOf(out, 4, 9) == kPaper);
    EXPECT_TRUE(pixelOf(out, 4, 10) == kBlack);
    EXPECT_TRUE(pixelOf(out, 4, 11) == kBlack);
}

// The reduced image of a run on the vector paths and on the plain paths.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> vectorAndPlain(PixelImage& p, int32_t dpi,
                                                                     const tagDETECT_COLOR_INFO& rec) {
    // The bytes are copied out because the reduced image is released with run when the lambda
    // returns. Whole lines of lSync bytes are taken, so any padding is compared as well.
    auto reduce = [&] {
        ColourRun run(p, dpi, rec);
        EXPECT_EQ(run.code, 0u);
        const tagVUMIMAGEINFO& out = run.reduced();
        return std::vector<uint8_t>(out.lpImage, out.lpImage + size_t(out.lSync) * size_t(out.lHeight));
    };
    // This run has to come before force exists. The second one, in the return statement, is made
    // while force is still in scope, and the paths go back to normal when the function ends.
    std::vector<uint8_t> vector = reduce();
    ztq::test::ForcePlainPaths force;
    return {vector, reduce()};
}

TEST(CStoreLine, VectorFringeFilterGivesThePlainBytes) {
    // Widths around the 32-pixel groups and their tail; random samples meet every
    // dark threshold, and with 255 nearly every pixel is tested for colour.
    for (const int32_t w : {15, 31, 32, 33, 64, 97}) {
        for (const uint8_t dark : {1, 128, 255}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " dark " << int(dark));
            PixelImage p = PixelImage::colour(w, 23, Vum::PIXEL_ORDER);
            p.randomize(uint32_t(w) * 31u + dark);
            tagDETECT_COLOR_INFO rec = colourRecord(p, 75, kDetectColorInfoExtended);
            rec.ulFlags = kDetectColorFringeFilter;
            rec.bDarkThreshold = dark;
            rec.ulFillColor = 0x00010203;
            const auto [vector, plain] = vectorAndPlain(p, 75, rec);
            EXPECT_EQ(vector, plain);
        }
    }
}

TEST(CVumResCon, VectorBoxSumsGiveThePlainBytes) {
    // Boxes of 1 to 8 pixels across, uneven where the width does not divide, and
    // boxes too tall for 32-bit vector sums (600 to 4 dpi) on the plain path either way.
    struct Case {
        int32_t w, h, dpi, target;
    } cases[] = {
        {97, 40, 300, 75}, {256, 64, 600, 75}, {301, 33, 150, 75}, {203, 21, 300, 100}, {300, 300, 600, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.dpi << " to " << c.target);
        PixelImage p = PixelImage::colour(c.w, c.h, Vum::PIXEL_ORDER);
        p.randomize(uint32_t(c.w + c.h));
        tagDETECT_COLOR_INFO rec = colourRecord(p, c.dpi, kDetectColorInfoExtended);
        rec.lTargetXResolution = rec.lTargetYResolution = c.target;
        const auto [vector, plain] = vectorAndPlain(p, c.dpi, rec);
        EXPECT_EQ(vector, plain);
    }
}

TEST(IsColorImage, BandsGiveTheWholePageAnswer) {
    PixelImage p = PixelImage::colour(203, 301, Vum::PIXEL_ORDER);
    p.randomize(11);
    paint(p, 20, 40, 180, 200, kRed);
    for (int32_t y = 50; y < 190; y += 9) {
        paint(p, 30, y, 170, y + 2, kBlack);  // strokes for the fringe filter
    }
    struct Config {
        uint32_t flags;
        int32_t k;
    } configs[] = {
        {0, 0}, {kDetectColorFringeFilter, 2}, {kDetectColorFringeFilter | kDetectColorHalftone, 3}};
    for (const Config& cfg : configs) {
        tagDETECT_COLOR_INFO rec = colourRecord(p, 300);
        rec.ulFlags = cfg.flags;
        rec.lFringeHalfWindow = cfg.k;
        ColourRun whole(p, 300, rec);
        ASSERT_EQ(whole.code, 0u);
        const tagVUMIMAGEINFO& want = whole.reduced();
        // At 300 dpi about four source lines make one output line, so most of these band limits
        // fall inside a box. Partial sums, the filter's window and the colour counts all have to
        // carry over from one call to the next.
        for (const std::vector<int32_t>& heights : {std::vector<int32_t>{1}, {3, 5, 7}, {64}, {2, 299}}) {
            // rec never received a handle, as ColourRun works on its own copy. The banded run thus
            // starts clean while whole stays alive and keeps want valid.
            tagDETECT_COLOR_INFO banded = rec;
            banded.ulPhase = kDetectColorCreate;
            ASSERT_EQ(IsColorImage(nullptr, &banded), 0u);
            tagVUMIMAGEINFO page300 = recordAt(p, 300);
            std::vector<ztq::test::OwnedBand> bands = ztq::test::copyBands(page300, heights);
            for (size_t i = 0; i < bands.size(); ++i) {
                // Exactly the final band is announced as the last one, which finishes the page.
                // Only after that are the counts and the reduced image complete.
                banded.ulPhase = i + 1 == bands.size() ? kDetectColorLastBand : kDetectColorNextBand;
                ASSERT_EQ(IsColorImage(bands[i].info(), &banded), 0u);
                bands[i].scribble(0x77);  // the store must not keep pointers into it
            }
            const tagVUMIMAGEINFO& got = static_cast<CDetectColor*>(banded.hDetect)->Reduced();
            ASSERT_EQ(got.tImageSize, want.tImageSize);
            EXPECT_EQ(std::memcmp(got.lpImage, want.lpImage, want.tImageSize), 0)
                << "flags " << cfg.flags << " bands " << heights[0];
            EXPECT_EQ(banded.ulGroupCount, whole.r.ulGroupCount);
            EXPECT_EQ(banded.ulColor, whole.r.ulColor);
            banded.ulPhase = kDetectColorRelease;
            IsColorImage(nullptr, &banded);
        }
    }
}

TEST(CHalftoneColorGapFilter, BlacksOutHueRunsThatTurnAFullCircle) {
    // Hue steps of 24 (of 256 a turn): after eleven steps the run has turned more than
    // a circle and is blacked out, and every later pixel with it.
    const auto hue = [](int32_t step) {
        const double a = step * 24 * std::numbers::pi / 128;
        return Rgb{uint8_t(std::lround(128 + 100 * std::cos(a))),
                   uint8_t(std::lround(128 + 100 * std::cos(a - 2 * std::numbers::pi / 3))),
                   uint8_t(std::lround(128 + 100 * std::cos(a + 2 * std::numbers::pi / 3)))};
    };
    // One pixel high and one pixel wide, so each image can only be caught by the search in its own
    // direction.
    PixelImage row = page(20, 1);
    PixelImage column = page(1, 20);
    for (int32_t i = 0; i < 20; ++i) {
        paint(row, i, 0, i + 1, 1, hue(i));
        paint(column, 0, i, 1, i + 1, hue(i));
    }
    PixelImage flat = page(20, 20, Rgb{180, 60, 90});
    CHalftoneColorGapFilter filter;
    // One filter object handles all three images in turn, in place. The flat page comes last and
    // has no hue change, so it must stay as it was even right after two pages that were blacked
    // out.
    for (PixelImage* p : {&row, &column, &flat}) {
        tagVUMIMAGEINFO img = p->record();
        ASSERT_EQ(filter.FilterProcess(&img), 1);
    }
    // The first pixel of a run keeps its colour; blacking out starts with the second.
    EXPECT_TRUE(pixelOf(row.record(), 0, 0) == hue(0));
    EXPECT_TRUE(pixelOf(column.record(), 0, 0) == hue(0));
    for (int32_t i = 1; i < 20; ++i) {
        EXPECT_TRUE(pixelOf(row.record(), i, 0) == kBlack) << i;
        EXPECT_TRUE(pixelOf(column.record(), 0, i) == kBlack) << i;
    }
    for (size_t i = 0; i < flat.px.size(); i += 3) {
        ASSERT_EQ(flat.px[i], 180);
    }
    PixelImage gray = PixelImage::gray(8, 8);
    tagVUMIMAGEINFO img = gray.record();
    // An 8-bit image or a null pointer is answered with 0, where a filtered image gives 1.
    EXPECT_EQ(filter.FilterProcess(&img), 0);
    EXPECT_EQ(filter.FilterProcess(nullptr), 0);
}

namespace {

// Uses the library's own luminance function, so the gray page carries the values that the library
// itself derives from these colours.
PixelImage toGray(const PixelImage& colour) {
    PixelImage g = PixelImage::gray(colour.width, colour.height);
    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            g.at(x, y) = GrayLuminance(colour.at(x, y, 0), colour.at(x, y, 1), colour.at(x, y, 2));
        }
    }
    return g;
}

}  // namespace

TEST(DetectColorMode, ClassifiesColourGrayAndBinaryPages) {
    PixelImage colour = ztq::test::classificationPage(ztq::test::Photo::Colour);
    PixelImage neutral = ztq::test::classificationPage(ztq::test::Photo::Neutral);
    PixelImage text = ztq::test::classificationPage(ztq::test::Photo::None);
    PixelImage grayPhoto = toGray(neutral);
    PixelImage grayText = toGray(text);
    struct Case {
        const char* what;
        PixelImage* page;
        uint32_t mask, want;
    } cases[] = {
        {"colour photo", &colour, 0x800081, kColorModeColor},
        {"neutral photo in colour", &neutral, 0x800081, kColorModeGray},
        {"text in colour", &text, 0x800081, kColorModeBinary},
        {"gray photo", &grayPhoto, 0x81, kColorModeGray},
        {"gray text", &grayText, 0x81, kColorModeBinary},
        {"colour photo, colour or binary", &colour, 0x800001, kColorModeColor},
        {"neutral photo, colour or binary", &neutral, 0x800001, kColorModeBinary},
    };
    for (const Case& c : cases) {
        tagDETECT_COLOR_INFO colourInfo = colourRecord(*c.page, 300);
        tagDETECT_GRAY_INFO grayInfo = ztq::test::grayTestRecord();
        tagDETECT_COLOR_MODE_INFO mode{kDetectColorModeInfoSize, c.mask, 0, &colourInfo, &grayInfo};
        tagVUMIMAGEINFO img = recordAt(*c.page, 300);
        ASSERT_EQ(DetectColorMode(&img, &mode), 0u) << c.what;
        EXPECT_EQ(mode.ulResult, c.want) << c.what;
        // The work object of the colour test must not reach the caller's record, where nobody
        // would release it.
        EXPECT_EQ(colourInfo.hDetect, nullptr) << c.what;
    }
}

TEST(DetectColorMode, MaskLogic) {
    PixelImage plain = page(120, 120);  // 300 dpi, nothing coloured
    PixelImage gray8 = PixelImage::gray(120, 120, 250);
    struct Case {
        const char* what;
        PixelImage* page;
        uint32_t mask;
        bool colourRecord, grayRecord;
        uint32_t colourSize;
        uint32_t code, result;
    } cases[] = {
        {"colour alone needs no test", &plain, 0x800000, false, false, 0, 0, 0x800000},
        {"gray alone", &gray8, 0x80, false, false, 0, 0, 0x80},
        {"empty mask", &plain, 0, true, true, 356, kStatusBadParameter, 0},
        {"colour candidate on 8 bits", &gray8, 0x800081, true, true, 356, kStatusBadParameter, 0x800081},
        {"no colour: gray without the gray test", &plain, 0x800080, true, false, 356, 0, 0x80},
        {"no colour: binary without the gray test", &plain, 0x800001, true, false, 356, 0, 0x1},
        {"gray test needs its record", &plain, 0x800081, true, false, 356, kStatusBadParameter, 0x81},
        {"gray test runs: white paper", &plain, 0x800081, true, true, 356, 0, 0x1},
        {"colour test needs its record", &plain, 0x800081, false, true, 0, kStatusBadParameter, 0x800081},
        {"colour record of 100 bytes", &plain, 0x800081, true, true, 100, uint32_t(kColorBadRecord), 0},
        {"colour record of 4 bytes: the base form", &plain, 0x800001, true, false, 4, 0, 0x1},
        {"other bits", &plain, 0x800002, true, true, 356, kStatusBadParameter, 0x12345},
    };
    for (const Case& c : cases) {
        tagDETECT_COLOR_INFO colourInfo = colourRecord(*c.page, 300, c.colourSize);
        tagDETECT_GRAY_INFO grayInfo = ztq::test::grayTestRecord();
        // The start value is no valid answer, so a result that was never written can be told from
        // a written one.
        tagDETECT_COLOR_MODE_INFO mode{kDetectColorModeInfoSize, c.mask, 0x12345,
                                       c.colourRecord ? &colourInfo : nullptr,
                                       c.grayRecord ? &grayInfo : nullptr};
        tagVUMIMAGEINFO img = recordAt(*c.page, 300);
        EXPECT_EQ(DetectColorMode(&img, &mode), c.code) << c.what;
        EXPECT_EQ(mode.ulResult, c.result) << c.what;
    }
    // One byte short: the record is refused before its result field is touched, so the 7 stays.
    tagDETECT_COLOR_MODE_INFO shortRecord{kDetectColorModeInfoSize - 1, 0x800000, 7, nullptr, nullptr};
    tagVUMIMAGEINFO img = recordAt(plain, 300);
    EXPECT_EQ(DetectColorMode(&img, &shortRecord), kStatusBadParameter);
    EXPECT_EQ(shortRecord.ulResult, 7u);
    EXPECT_EQ(DetectColorMode(nullptr, &shortRecord), kStatusBadParameter);

    // The colour record gets the two answers only.
    PixelImage red = page(120, 120, kRed);
    tagDETECT_COLOR_INFO colourInfo = colourRecord(red, 300, kDetectColorInfoExtended);
    tagDETECT_COLOR_MODE_INFO mode{kDetectColorModeInfoSize, 0x800001, 0, &colourInfo, nullptr};
    img = recordAt(red, 300);
    ASSERT_EQ(DetectColorMode(&img, &mode), 0u);
    EXPECT_EQ(mode.ulResult, kColorModeColor);
    EXPECT_EQ(colourInfo.ulColor, 1u);
    // Two groups are what the built-in threshold asks for. At 75 dpi the 120 lines become 30,
    // which is enough for more, so only the lower limit is checked.
    EXPECT_GE(colourInfo.ulGroupCount, 2u);
    // A direct create writes the target resolution it used back into an extended record. Here the
    // field must still be 0, as the mode call keeps such working values to itself.
    EXPECT_EQ(colourInfo.lTargetXResolution, 0);
    EXPECT_EQ(colourInfo.hDetect, nullptr);
}
