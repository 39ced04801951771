/*
 * Checks the one-bit page filter, which flips pixels according to their neighbourhood, either by
 * the pattern bits of the mode or by the index table of a level. Small drawn pages fix what each
 * pattern does, while generated stroke pages are compared with a slow pixel-by-pixel reference and
 * with the plain byte paths. The same pages then go through the start, continue and end calls in
 * bands, where the line count in the info record tells how much output has been delivered so far.
 * The last tests cover modes without patterns, refused input and failing allocations, where the
 * target pixels must stay as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VumIp/BinFilter.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using ztq::test::PixelImage;

namespace {

using Art = std::vector<std::string>;

// Source and target are the same record, so the filter must not judge a line by neighbours it has
// already changed. Both handles have to be null again afterwards, and as the failure tests also
// come through here, that holds for failed calls as well.
int filterInPlace(PixelImage& img, uint32_t mode) {
    tagVUMIMAGEINFO r = img.record();
    tagBINFILTERINFO info{kBinFilterInfoSize, mode, 0, nullptr, nullptr};
    const int result = BinFilter(&r, &r, &info);
    EXPECT_EQ(info.hFilter, nullptr);
    EXPECT_EQ(info.hFilter2, nullptr);
    return result;
}

Art filtered(const Art& page, uint32_t mode) {
    PixelImage img = PixelImage::bitsArt(page);
    EXPECT_EQ(filterInPlace(img, mode), 0);
    return img.art();
}

// Mostly paper, with strokes of several weights and noise, lines padded.
PixelImage strokePage(int32_t width, int32_t height, uint32_t seed, int32_t padding = 1) {
    PixelImage img = PixelImage::bits(width, height, 0, (width + 7) / 8 + padding);
    img.randomize(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Horizontal strokes start every 19 lines and are 1 to 4 lines thick depending on the
            // column; vertical ones start every 23 columns and are 1 to 3 pixels wide depending on
            // the line. The ragged edges supply bumps and notches.
            const bool stroke = (y % 19) < 1 + x % 4 || (x % 23) < 1 + y % 3;
            // Reads the random bit before the pixel is overwritten below, and lets it count only
            // on every fifth position of a line.
            const bool noise = img.bit(x, y) && (x * 7 + y * 13) % 5 == 0;
            // Noise inverts whatever is there: a dot on paper, a hole inside a stroke.
            img.setBit(x, y, stroke != noise);
        }
    }
    return img;
}

// The binary search needs the table in ascending order. An index has nine bits, one for each pixel
// of the 3x3 neighbourhood.
bool inTable(uint32_t level, uint32_t index) {
    const auto table = ConditionTable(level);
    return std::binary_search(table.begin(), table.end(), index);
}

// CBinFilter2 pixel by pixel: each line judged on the unfiltered page, pixels left of
// a line taken as set with BINFILTER_SET_PIXELS, the first and last line and the
// last pixel of each line left alone.
PixelImage referenceLevels(const PixelImage& src, uint32_t mode) {
    const bool setPixels = (mode & BINFILTER_SET_PIXELS) != 0;
    // Only the left side needs a rule for missing pixels: the loops below skip the first and last
    // line and the last column, so no other read leaves the page. At width 1 no pixel is judged at
    // all.
    const auto pixel = [&](int32_t x, int32_t y) { return x < 0 ? setPixels : src.bit(x, y); };
    PixelImage out = src;
    for (int32_t y = 1; y + 1 < src.height; ++y) {
        for (int32_t x = 0; x + 1 < src.width; ++x) {
            uint32_t index = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    // The top left pixel ends up in bit 8, the centre in bit 4 and the bottom
                    // right in bit 0, so a lone set pixel gives 16.
                    index = index << 1 | (pixel(x + dx, y + dy) ? 1u : 0u);
                }
            }
            // The tables are written for set pixels; for clear ones the nine bits are inverted. A
            // lone clear pixel in ink has index 495, which inverts to 16, the same entry as a lone
            // set one. Pixels left of the line, read as clear in this polarity, also invert to 1.
            const uint32_t entry = setPixels ? index : ~index & 0x1FF;
            if (inTable(mode & BINFILTER_LEVEL_MASK, entry)) {
                // The flip goes to the copy, so later neighbourhoods still see the unfiltered
                // page.
                out.flipBit(x, y);
            }
        }
    }
    return out;
}

// Runs the page through the stages in bands of the given heights into a new target.
PixelImage filterInBands(const PixelImage& page, uint32_t mode, const std::vector<int32_t>& heights) {
    PixelImage src = page;
    // Filled with a pattern rather than zeros, so that a line the filter never delivers shows up
    // in the comparison.
    PixelImage out = PixelImage::bits(page.width, page.height, 0x5A, page.sync);
    tagBINFILTERINFO info{kBinFilterInfoSize, mode, 0, nullptr, nullptr};
    int32_t first = 0;
    for (size_t k = 0; first < page.height; ++k) {
        // The last height repeats until the page is used up, and the final band is cut to what is
        // left. For 97 lines, {2, 1, 5} gives 2, 1, eighteen bands of 5 and one of 4.
        const int32_t lines = std::min(heights[std::min(k, heights.size() - 1)], page.height - first);
        tagVUMIMAGEINFO band = src.record(first, lines);
        // Output goes to the line after those already delivered, not to the line the band starts
        // at, because the filter may hold lines until it has seen the next ones.
        tagVUMIMAGEINFO target = out.record(int32_t(info.ulLines));
        (k == 0 ? BinFilterStart : BinFilterCont)(&target, &band, &info);
        // The results of start and continue are not kept, so errors are caught through the
        // last-error value.
        EXPECT_EQ(IpGetLastError(), 0u);
        first += lines;
    }
    // The end call has no source; it delivers the lines still held and releases the filter. Only
    // then must the count equal the page height.
    tagVUMIMAGEINFO rest = out.record(int32_t(info.ulLines));
    BinFilterEnd(&rest, nullptr, &info);
    EXPECT_EQ(info.ulLines, uint32_t(page.height));
    EXPECT_EQ(info.hFilter, nullptr);
    return out;
}

struct ShapeCase {
    const char* name;
    uint32_t mode;
    Art page;
    Art expected;
};

const ShapeCase kShapes[] = {
    {"0x8 removes a lone dot",
     BINFILTER_REMOVE_DOT,
     {".....", "..#..", "....."},
     {".....", ".....", "....."}},
    {"0x4 fills a lone hole", BINFILTER_FILL_HOLE, {"#####", "##.##", "#####"}, {"#####", "#####", "#####"}},
    {"mode 3 removes a bump and fills a notch on an edge",
     BINFILTER_FILL_NOTCH | BINFILTER_REMOVE_BUMP,
     {"..........", "..........", "...#......", "######.###", "##########", "##########"},
     {"..........", "..........", "..........", "##########", "##########", "##########"}},
    {"0x1 fills notches of all four sides",
     BINFILTER_FILL_NOTCH,
     {"...........", ".####.####.", ".#########.", "..#######..", ".#########.", ".####.####.",
      "..........."},
     {"...........", ".#########.", ".#########.", ".#########.", ".#########.", ".#########.",
      "..........."}},
    {"0x100 opens a thin clear line",
     BINFILTER_JOIN_CLEAR,
     {"#########", "#########", "#...#...#", "#########", "#########"},
     {"#########", "#########", "#.......#", "#########", "#########"}},
    {"0x200 closes a thin set line",
     BINFILTER_JOIN_SET,
     {".........", "....#....", "....#....", ".........", "....#....", "....#....", "........."},
     {".........", "....#....", "....#....", "....#....", "....#....", "....#....", "........."}},
    {"the first and last lines never change",
     BINFILTER_REMOVE_DOT | BINFILTER_FILL_HOLE,
     {"..#..", ".....", "#.###"},
     {"..#..", ".....", "#.###"}},
    {"no pattern bit leaves the page", 0x4000, {".....", "..#..", "....."}, {".....", "..#..", "....."}},
};

}  // namespace

TEST(BinFilter, FlipsThePatternsOfTheModeBits) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filtered(c.page, c.mode), c.expected);
    }
}

TEST(BinFilter, TwoStagesJoinLinesBeforeSmoothing) {
    const PixelImage page = strokePage(77, 60, 4);
    PixelImage twoPasses = page;
    ASSERT_EQ(filterInPlace(twoPasses, BINFILTER_JOINING), 0);
    ASSERT_EQ(filterInPlace(twoPasses, BINFILTER_SMOOTHING), 0);
    PixelImage once = page;
    ASSERT_EQ(filterInPlace(once, BINFILTER_JOINING | BINFILTER_SMOOTHING), 0);
    // Makes sure the page really offers something to filter; otherwise the comparison below would
    // hold for a filter that does nothing.
    EXPECT_NE(once.art(), page.art());
    EXPECT_EQ(once.art(), twoPasses.art());
}

// Each level adds neighbourhoods to the one below: the first index each level adds
// is flipped from that level on, in both polarities.
TEST(BinFilter, EachLevelFlipsWhatItsTableAdds) {
    // Entry n - 1 is the first index that level n adds. All six have the centre pixel set: 16 is a
    // lone pixel, 23 a pixel standing on a full row of three.
    const uint32_t firstAdded[] = {16, 23, 59, 381, 127, 191};
    for (uint32_t level = 1; level <= 6; ++level) {
        for (uint32_t added = 1; added <= 6; ++added) {
            for (const bool setPixels : {true, false}) {
                // The clear polarity draws the inverted neighbourhood: 16 becomes 495, a ring of
                // ink around a clear centre.
                const uint32_t index = setPixels ? firstAdded[added - 1] : ~firstAdded[added - 1] & 0x1FF;
                Art page(3, "....");
                for (int bit = 0; bit < 9; ++bit) {
                    // Walks from the top left, so the highest bit comes first. Index 23 draws
                    // "....", ".#.." and "###.".
                    if ((index >> (8 - bit)) & 1) {
                        page[size_t(bit / 3)][size_t(bit % 3)] = '#';
                    }
                }
                SCOPED_TRACE("level " + std::to_string(level) + ", index " + std::to_string(index));
                const Art out =
                    filtered(page, BINFILTER_LEVELS | level | (setPixels ? BINFILTER_SET_PIXELS : 0));
                // Only the centre is looked at, since its neighbours in the middle line are judged
                // too and may flip for reasons of their own.
                const bool flipped = out[1][1] != page[1][1];
                // Tables are cumulative: the pixel drawn from entry 3 stays at levels 1 and 2 and
                // flips at levels 3 to 6.
                EXPECT_EQ(flipped, added <= level);
            }
        }
    }
}

TEST(BinFilter, LevelsMatchTheirTablesPixelByPixel) {
    // Widths run from a line with nothing to judge (1) over both sides of a byte border (7, 8, 9)
    // to lines of one and more 64-pixel words.
    for (const int32_t width : {1, 2, 7, 8, 9, 64, 131}) {
        const PixelImage page = strokePage(width, 41, uint32_t(width));
        for (uint32_t level = 1; level <= 6; ++level) {
            for (const uint32_t polarity : {0u, BINFILTER_SET_PIXELS}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", level " + std::to_string(level) +
                             (polarity != 0 ? ", set pixels" : ""));
                const uint32_t mode = BINFILTER_LEVELS | polarity | level;
                PixelImage out = page;
                ASSERT_EQ(filterInPlace(out, mode), 0);
                EXPECT_EQ(out.px, referenceLevels(page, mode).px);  // padding untouched too
            }
        }
    }
}

// The 64-pixel form against the byte form (the plain paths) for every mode bit, their
// combinations and every level, on stroke pages and on noise, widths around words.
TEST(BinFilter, WordFormEqualsTheByteForm) {
    std::vector<uint32_t> modes = {
        BINFILTER_FILL_NOTCH, BINFILTER_REMOVE_BUMP, BINFILTER_FILL_HOLE,
        BINFILTER_REMOVE_DOT, BINFILTER_JOIN_CLEAR,  BINFILTER_JOIN_SET,
        BINFILTER_SMOOTHING,  BINFILTER_JOINING,     BINFILTER_SMOOTHING | BINFILTER_JOINING};
    // With the nine pattern modes above, the two polarities of six levels bring the list to 21
    // modes.
    for (uint32_t level = 1; level <= 6; ++level) {
        modes.push_back(BINFILTER_LEVELS | level);
        modes.push_back(BINFILTER_LEVELS | BINFILTER_SET_PIXELS | level);
    }
    // 63, 64 and 65 lie around one word, and 71 leaves a single byte after it. Without padding,
    // the next line follows directly, so reading or writing past the end of a line would touch
    // real pixels.
    for (const int32_t width : {3, 63, 64, 65, 71, 129, 200}) {
        for (const int32_t padding : {0, 3}) {
            PixelImage noise = PixelImage::bits(width, 23, 0, (width + 7) / 8 + padding);
            noise.randomize(uint32_t(width * 5 + padding));
            for (const PixelImage& page : {strokePage(width, 23, uint32_t(width), padding), noise}) {
                for (const uint32_t mode : modes) {
                    PixelImage fast = page;
                    PixelImage plain = page;
                    ASSERT_EQ(filterInPlace(fast, mode), 0);
                    {
                        // The plain paths are forced only while this object lives, so the pass
                        // before it and the first pass of the next mode run unforced.
                        ztq::test::ForcePlainPaths force;
                        ASSERT_EQ(filterInPlace(plain, mode), 0);
                    }
                    ASSERT_EQ(fast.px, plain.px)
                        << "width " << width << " padding " << padding << " mode 0x" << std::hex << mode;
                }
            }
        }
    }
}

// Long runs of paper and solid ink, with a lone dot or hole moved along them.
TEST(BinFilter, PaperAndSolidInkAreJudgedUpToTheirEdges) {
    for (const int32_t padding : {0, 1}) {
        PixelImage base = PixelImage::bits(200, 12, 0, 25 + padding);
        for (int32_t y = 3; y < 9; ++y) {  // ink over columns 50 .. 149
            for (int32_t x = 50; x < 150; ++x) {
                base.flipBit(x, y);
            }
        }
        for (int32_t x = 0; x < base.width; ++x) {
            SCOPED_TRACE("padding " + std::to_string(padding) + ", column " + std::to_string(x));
            PixelImage page = base;
            page.flipBit(x, 1);  // dots on paper
            page.flipBit(x, 10);
            // At columns 50 and 149 the missing pixel would touch paper and be a notch in the
            // edge, not a lone hole, so the filter would not have to fill it.
            if (x > 50 && x < 149) {
                page.flipBit(x, 5);  // a hole in the ink
            }
            PixelImage out = page;
            ASSERT_EQ(filterInPlace(out, BINFILTER_REMOVE_DOT | BINFILTER_FILL_HOLE), 0);
            // Patterns are judged in the first and last column as well: dots at columns 0 and 199
            // must also go.
            ASSERT_EQ(out.px, base.px);
            for (const uint32_t polarity : {0u, BINFILTER_SET_PIXELS}) {
                const uint32_t mode = BINFILTER_LEVELS | polarity | 6;
                PixelImage thinned = page;
                ASSERT_EQ(filterInPlace(thinned, mode), 0);
                // Levels leave the last column alone and level 6 also wears down the ink block, so
                // the plain base page is not the expected result here.
                ASSERT_EQ(thinned.px, referenceLevels(page, mode).px);
            }
        }
    }
}

TEST(BinFilter, LevelSixThinsSetStrokesByAFullErosion) {
    const PixelImage page = strokePage(90, 50, 8);
    PixelImage out = page;
    ASSERT_EQ(filterInPlace(out, BINFILTER_LEVELS | BINFILTER_SET_PIXELS | 6), 0);
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            bool keep = page.bit(x, y);
            // On the lines and the column that are not judged, the pixel keeps its value.
            // Elsewhere it stays set only if its whole neighbourhood is set.
            if (y > 0 && y + 1 < page.height && x + 1 < page.width) {
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        // Pixels left of the page count as set, so ink is not worn away from that
                        // side: a stroke on columns 0 to 2 keeps 0 and 1, while one on columns 23
                        // to 25 keeps only 24.
                        keep = keep && (x + dx < 0 || page.bit(x + dx, y + dy));
                    }
                }
            }
            ASSERT_EQ(out.bit(x, y), keep) << x << "," << y;
        }
    }
}

TEST(BinFilter, BandsAndSeparateTargetsGiveTheWholePageResult) {
    const PixelImage page = strokePage(75, 97, 21, 2);
    // 0x30F holds both joining bits and all four smoothing bits, so it runs two stages, each of
    // which has to carry its lines over the band borders.
    const uint32_t modes[] = {BINFILTER_FILL_NOTCH | BINFILTER_REMOVE_BUMP, 0x30F, BINFILTER_LEVELS | 3,
                              BINFILTER_LEVELS | BINFILTER_SET_PIXELS | 5};
    // From the whole page in one start call to 97 bands of one line, where no band contains a full
    // neighbourhood. {3, 64} ends with a band of 30.
    const std::vector<int32_t> splits[] = {{97}, {1}, {2, 1, 5}, {3, 64}, {50, 47}};
    for (const uint32_t mode : modes) {
        PixelImage whole = page;
        ASSERT_EQ(filterInPlace(whole, mode), 0);
        PixelImage src = page;
        // Lines three bytes longer than the source's, so the filter must step through source and
        // target separately. This is also why drawings are compared and not raw bytes.
        PixelImage dst = PixelImage::bits(page.width, page.height, 0xFF, page.sync + 3);
        tagVUMIMAGEINFO s = src.record();
        tagVUMIMAGEINFO d = dst.record();
        // The height is a result, not an input: the filter has to set it to the number of lines
        // written.
        d.lHeight = 0;
        tagBINFILTERINFO info{kBinFilterInfoSize, mode, 0, nullptr, nullptr};
        ASSERT_EQ(BinFilter(&d, &s, &info), 0);
        EXPECT_EQ(d.lHeight, page.height);
        EXPECT_EQ(dst.art(), whole.art());
        EXPECT_EQ(src.px, page.px);
        for (const auto& heights : splits) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", bands " + ::testing::PrintToString(heights));
            EXPECT_EQ(filterInBands(page, mode, heights).art(), whole.art());
        }
    }
}

// With no pattern bit, nothing is copied to a separate target either. A caller must not take the 0
// returned, or the height raised from 2 to 9, as a sign that the target holds the page.
TEST(BinFilter, ModeWithoutPatternsWritesNothingButSetsTheHeight) {
    PixelImage src = strokePage(20, 9, 2);
    PixelImage dst = PixelImage::bits(20, 9, 0x33);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    d.lHeight = 2;
    tagBINFILTERINFO info{kBinFilterInfoSize, 0, 0, nullptr, nullptr};
    EXPECT_EQ(BinFilter(&d, &s, &info), 0);
    EXPECT_EQ(d.lHeight, 9);
    EXPECT_EQ(dst.px, std::vector<uint8_t>(dst.px.size(), 0x33));
}

TEST(BinFilter, RefusesLevelsWithoutATableAndUnusableImages) {
    const PixelImage page = strokePage(30, 12, 5);
    struct Case {
        const char* name;
        uint32_t mode;
        // Changes records that are otherwise valid, so each case is refused for the one reason in
        // its name. A line here has 5 bytes, enough for 40 pixels, so a width of 90 can't fit.
        void (*spoil)(tagVUMIMAGEINFO& src, tagVUMIMAGEINFO& dst);
    };
    const Case cases[] = {
        {"level 0", BINFILTER_LEVELS, [](tagVUMIMAGEINFO&, tagVUMIMAGEINFO&) {}},
        {"level 7", BINFILTER_LEVELS | BINFILTER_SET_PIXELS | 7, [](tagVUMIMAGEINFO&, tagVUMIMAGEINFO&) {}},
        {"8-bit source", 3, [](tagVUMIMAGEINFO& s, tagVUMIMAGEINFO&) { s.lBps = 8; }},
        {"three samples", 3, [](tagVUMIMAGEINFO& s, tagVUMIMAGEINFO& d) { s.lSpp = d.lSpp = 3; }},
        {"line shorter than the width", 3, [](tagVUMIMAGEINFO& s, tagVUMIMAGEINFO&) { s.lWidth = 90; }},
        {"target too small", 3, [](tagVUMIMAGEINFO&, tagVUMIMAGEINFO& d) { d.tImageSize -= 1; }},
        {"no pixels", 3, [](tagVUMIMAGEINFO& s, tagVUMIMAGEINFO&) { s.lpImage = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelImage src = page;
        PixelImage dst = PixelImage::bits(page.width, page.height, 0x77, page.sync);
        tagVUMIMAGEINFO s = src.record();
        tagVUMIMAGEINFO d = dst.record();
        c.spoil(s, d);
        tagBINFILTERINFO info{kBinFilterInfoSize, c.mode, 0, nullptr, nullptr};
        EXPECT_EQ(BinFilter(&d, &s, &info), kErrInvalidParameter);
        EXPECT_EQ(IpGetLastError(), uint32_t(kErrInvalidParameter));
        // Refusal has to come before the first write and leave no filter behind.
        EXPECT_EQ(dst.px, std::vector<uint8_t>(dst.px.size(), 0x77));
        EXPECT_EQ(info.hFilter, nullptr);
    }
    PixelImage img = page;
    tagVUMIMAGEINFO r = img.record();
    EXPECT_EQ(BinFilter(&r, &r, nullptr), kErrInvalidParameter);
    // Without an info record, the start call reports 1 where the one-call form returns the error
    // code.
    EXPECT_EQ(BinFilterStart(&r, &r, nullptr), 1);
}

TEST(BinFilter, ReportsMemoryThatRunsOut) {
    for (const int okCount : {0, 1, 2}) {  // the filter, its line buffer, the work band of two stages
        SCOPED_TRACE(okCount);
        PixelImage img = strokePage(40, 20, 6);
        const PixelImage original = img;
        // Created after both images, so their own buffers do not use up the allowed allocations.
        ztq::test::FailAllocationsAfter fail(okCount);
        // Only a mode with two stages asks for a third allocation, so the last round switches to
        // 0x30F.
        EXPECT_EQ(filterInPlace(img, okCount == 2 ? 0x30F : BINFILTER_LEVELS | 2), kErrNotEnoughMemory);
        EXPECT_EQ(IpGetLastError(), uint32_t(kErrNotEnoughMemory));
        // The page is filtered in place, so everything must be allocated before the first line is
        // changed; a later failure would leave it half filtered.
        EXPECT_EQ(img.px, original.px);
    }
}
