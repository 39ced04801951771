/*
 * Checks the removal of small isolated specks from 1-bit pages, given as a whole or in bands.
 * Pages are drawn as text, with # for a set bit, or generated as specks and strokes from a seed.
 * The one-shot call is checked first against drawn results and then serves as the reference for
 * the band calls. Those share a work object held in the caller's record: it is made by the start
 * call or by the create call, carries lines from band to band, and is gone after the end call or a
 * failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VumIp/EraseDot.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"

using ztq::test::PixelImage;

namespace {

using Art = std::vector<std::string>;

// The page after EraseDot in place with the given polarity.
Art erased(const Art& page, int32_t zeroIsWhite = 1) {
    // The same record is passed as target and source, so the result is read back from the image
    // that held the input. The one-shot call returns 1 on success, not a line count, and leaves no
    // work object in the record.
    PixelImage img = PixelImage::bitsArt(page);
    tagVUMIMAGEINFO r = img.record();
    tagERASEDOTINFO info{kEraseDotInfoSize, zeroIsWhite, nullptr};
    EXPECT_EQ(EraseDot(&r, &r, &info), 1);
    EXPECT_EQ(info.hEraseDot, nullptr);
    return img.art();
}

// Flips whole bytes, so the padding bits at the end of each line change along with the pixels.
PixelImage inverted(PixelImage img) {
    for (uint8_t& b : img.px) {
        b = uint8_t(~b);
    }
    return img;
}

// A sparse page of specks, small clusters and strokes, in a line with padding.
PixelImage specklePage(int32_t width, int32_t height, uint32_t seed) {
    // One byte more per line than the pixels need, so code that takes the line length from the
    // width alone goes wrong from the second line on.
    PixelImage img = PixelImage::bits(width, height, 0, (width + 7) / 8 + 1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The product wraps at 32 bits, which makes the sequence the same on each run. Only
            // the top byte is used: below 40 of 256 sets about one pixel in six. Strokes are 30
            // pixels long across and 20 down, too long to count as specks.
            seed = seed * 1103515245u + 12345u;
            const bool stroke = (y % 23 == 7 && x % 41 < 30) || (x % 37 == 5 && y % 29 < 20);
            if (stroke || (seed >> 24) < 40) {
                img.setBit(x, y);
            }
        }
    }
    return img;
}

struct ShapeCase {
    const char* name;
    Art page;
    Art expected;
};

const ShapeCase kShapes[] = {
    {"single pixel",
     {".........", ".........", ".........", "....#....", ".........", ".........", "........."},
     {".........", ".........", ".........", ".........", ".........", ".........", "........."}},
    {"3x3 block",
     {".........", ".........", "..###....", "..###....", "..###....", ".........", "........."},
     {".........", ".........", ".........", ".........", ".........", ".........", "........."}},
    {"L of three and a diagonal pair",
     {"............", "............", "..#.....#...", "..##.....#..", "............", "............",
      "............"},
     {"............", "............", "............", "............", "............", "............",
      "............"}},
    {"3x4 block stays",
     {".........", "..###....", "..###....", "..###....", "..###....", ".........", "........."},
     {".........", "..###....", "..###....", "..###....", "..###....", ".........", "........."}},
    {"speck on a line stays",
     {".........", ".........", ".........", ".........", "....#....", "#########", "........."},
     {".........", ".........", ".........", ".........", "....#....", "#########", "........."}},
    {"diagonal contact does not save a speck",
     {".........", ".........", ".........", ".........", "....#....", "####.####", "........."},
     {".........", ".........", ".........", ".........", ".........", "####.####", "........."}},
    {"near the top and left edges",
     {"........", ".#......", "........", "........", "#.......", "........", "....#..."},
     {"........", "........", "........", "........", "#.......", "........", "....#..."}},
    {"outermost lines and columns are never erased",
     {"...#....", "........", "#.......", "........", ".......#", "........", "..#....."},
     {"...#....", "........", "#.......", "........", ".......#", "........", "..#....."}},
};

}  // namespace

TEST(EraseDot, ErasesSpecksThatFitTheCentreAndKeepsTheRest) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(erased(c.page), c.expected);
    }
}

// With the polarity value 0 a clear bit counts as ink, so the single hole in the black page is a
// speck and gets filled. With 1 the same page has nothing to erase.
TEST(EraseDot, FillsWhiteHolesWithClearBitsAsInk) {
    const Art page = {"#########", "#########", "#########", "####.####", "#########", "#########"};
    const Art full(6, "#########");
    EXPECT_EQ(erased(page, 0), full);
    EXPECT_EQ(erased(page, 1), page);  // a black page has no black specks
    // The two polarities are one walk on inverted pixels.
    const PixelImage src = specklePage(83, 40, 3);
    PixelImage black = src;
    PixelImage white = inverted(src);
    tagVUMIMAGEINFO b = black.record();
    tagVUMIMAGEINFO w = white.record();
    tagERASEDOTINFO ink{kEraseDotInfoSize, 1, nullptr};
    tagERASEDOTINFO holes{kEraseDotInfoSize, 0, nullptr};
    ASSERT_EQ(EraseDot(&b, &b, &ink), 1);
    ASSERT_EQ(EraseDot(&w, &w, &holes), 1);
    // Guards the comparison below: had neither call erased anything, the two pages would match
    // without proving anything.
    EXPECT_NE(black.px, src.px);
    EXPECT_EQ(inverted(white).art(), black.art());
}

TEST(EraseDot, CopiesTheSourceIntoAnotherTarget) {
    PixelImage src = specklePage(50, 30, 9);
    const PixelImage original = src;
    PixelImage inPlace = src;
    // The 0xA5 fill leaves a pattern in each pixel the call fails to write, which would then
    // differ from the in-place result.
    PixelImage dst = PixelImage::bits(50, 30, 0xA5, src.sync);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    tagVUMIMAGEINFO p = inPlace.record();
    tagERASEDOTINFO info{kEraseDotInfoSize, 1, nullptr};
    ASSERT_EQ(EraseDot(&d, &s, &info), 1);
    ASSERT_EQ(EraseDot(&p, &p, &info), 1);
    EXPECT_EQ(src.px, original.px);
    EXPECT_EQ(dst.art(), inPlace.art());
    EXPECT_NE(dst.art(), original.art());
}

// One page is four pixels wide and the other four lines high. Each holds a lone pixel away from
// the edges that would go on a larger page, but neither has room for five by five, so the call
// succeeds and just copies.
TEST(EraseDot, PagesWithoutAWindowAreCopiedUnchanged) {
    for (const Art& page :
         {Art{"....", ".#..", "....", "....", "...."}, Art{"......", "..#...", "......", "......"}}) {
        PixelImage src = PixelImage::bitsArt(page);
        PixelImage dst = PixelImage::bits(src.width, src.height);
        tagVUMIMAGEINFO s = src.record();
        tagVUMIMAGEINFO d = dst.record();
        tagERASEDOTINFO info{kEraseDotInfoSize, 1, nullptr};
        EXPECT_EQ(EraseDot(&d, &s, &info), 1);
        EXPECT_EQ(dst.art(), page);
    }
}

// Refused records and a failed allocation both return -1 before the target is written, so its five
// bytes of 0xFF must still be there after each group of calls.
TEST(EraseDot, RefusesAShortRecordAndReportsMemory) {
    PixelImage src = PixelImage::bitsArt({".....", ".....", "..#..", ".....", "....."});
    PixelImage dst = PixelImage::bits(5, 5, 0xFF);
    tagVUMIMAGEINFO s = src.record();
    tagVUMIMAGEINFO d = dst.record();
    tagERASEDOTINFO shortInfo{8, 1, nullptr};
    EXPECT_EQ(EraseDot(&d, &s, &shortInfo), -1);
    EXPECT_EQ(EraseDot(&d, &s, nullptr), -1);
    EXPECT_EQ(dst.px, std::vector<uint8_t>(5, 0xFF));

    ztq::test::FailAllocationsAfter fail(0);
    tagERASEDOTINFO info{kEraseDotInfoSize, 1, nullptr};
    EXPECT_EQ(EraseDot(&d, &s, &info), -1);
    EXPECT_EQ(IpGetLastError(), uint32_t(kErrNotEnoughMemory));
    EXPECT_EQ(dst.px, std::vector<uint8_t>(5, 0xFF));
}

// The band form delivers the one-shot result, four lines behind while bands come.
TEST(EraseDot, BandsDeliverTheWholePageResult) {
    const PixelImage page = specklePage(61, 250, 17);
    PixelImage whole = page;
    tagVUMIMAGEINFO w = whole.record();
    tagERASEDOTINFO once{kEraseDotInfoSize, 1, nullptr};
    ASSERT_EQ(EraseDot(&w, &w, &once), 1);

    struct Split {
        std::vector<int32_t> bands;
        std::vector<int> delivered;
    };
    // Until the last band, the lines delivered so far are those received less four, and never
    // below zero. In the second split 3 and then 4 lines give nothing, 6 give 2, and 13 give 7
    // more. The last band brings out the rest: 100 new lines and the 4 held make 104.
    const Split splits[] = {
        {{100, 100, 50}, {96, 100, 54}},
        {{3, 1, 2, 7, 137, 100}, {0, 0, 2, 7, 137, 104}},
        {{250}, {250}},
        {{1, 249}, {0, 250}},
    };
    for (const Split& split : splits) {
        SCOPED_TRACE(::testing::PrintToString(split.bands));
        PixelImage src = page;
        PixelImage out = PixelImage::bits(page.width, page.height, 0, page.sync);
        tagERASEDOTINFO info{kEraseDotInfoSize, 1, nullptr};
        int32_t first = 0;
        int32_t written = 0;
        std::vector<int> delivered;
        for (size_t k = 0; k < split.bands.size(); ++k) {
            tagVUMIMAGEINFO band = src.record(first, split.bands[k]);
            first += split.bands[k];
            const bool last = k + 1 == split.bands.size();
            // The end call takes the last band even when it is also the first. It needs a work
            // object, and no start call has made one in that case, so the create call has to come
            // before it.
            auto call = k == 0 ? (last ? EraseDotEnd : EraseDotStart) : (last ? EraseDotEnd : EraseDotCont);
            if (k == 0 && last) {
                ASSERT_NE(CreateEraseDotHandle(&info), nullptr);
            }
            // A null target asks how many lines this band will deliver. The target can then be
            // sized and the same call repeated with the same band.
            const int lines = call(nullptr, &band, &info);  // the count alone consumes nothing
            ASSERT_GE(lines, 0);
            tagVUMIMAGEINFO target = out.record(written, lines);
            ASSERT_EQ(call(&target, &band, &info), lines);
            written += lines;
            delivered.push_back(lines);
        }
        EXPECT_EQ(delivered, split.delivered);
        EXPECT_EQ(info.hEraseDot, nullptr);
        EXPECT_EQ(out.art(), whole.art());
    }
}

// Continue and end calls are refused while the record holds no work object, and a record one byte
// too short is refused by both calls that would make one.
TEST(EraseDot, BandFormNeedsARecordWithAWorkObject) {
    PixelImage src = specklePage(16, 10, 1);
    tagVUMIMAGEINFO band = src.record();
    tagERASEDOTINFO info{kEraseDotInfoSize, 1, nullptr};
    EXPECT_EQ(EraseDotCont(nullptr, &band, &info), -1);
    EXPECT_EQ(EraseDotEnd(nullptr, &band, &info), -1);
    tagERASEDOTINFO shortInfo{11, 1, nullptr};
    EXPECT_EQ(EraseDotStart(nullptr, &band, &shortInfo), -1);
    EXPECT_EQ(CreateEraseDotHandle(&shortInfo), nullptr);

    // Lines kept when memory runs out are given up with the work object.
    PixelImage out = PixelImage::bits(16, 10, 0, src.sync);
    tagVUMIMAGEINFO target = out.record(0, 6);
    // Ten lines come in and six go out, so four stay in the work object for the next band.
    ASSERT_EQ(EraseDotStart(&target, &band, &info), 6);
    {
        ztq::test::FailAllocationsAfter fail(0);
        tagVUMIMAGEINFO more = src.record(0, 5);
        // The count is still answered with allocations failing: 4 held and 5 new lines, less the 4
        // to hold back, make 5. The call that has to process the band fails and releases the work
        // object, so this page cannot be continued.
        EXPECT_EQ(EraseDotCont(nullptr, &more, &info), 5);
        tagVUMIMAGEINFO target2 = out.record(0, 5);
        EXPECT_EQ(EraseDotCont(&target2, &more, &info), -1);
        EXPECT_EQ(IpGetLastError(), uint32_t(kErrNotEnoughMemory));
    }
    EXPECT_EQ(info.hEraseDot, nullptr);
}
