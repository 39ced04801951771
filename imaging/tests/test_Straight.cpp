/*
 * Draws bright sheets on dark grounds and checks that their corners are recovered from the lines
 * along their edges. Pixels go in as an image record for the corner search, or wrapped in a ::CImg
 * where the four edge lines themselves are inspected. Straight sheets must give exact corners and
 * a turned one corners within three pixels. The line arithmetic underneath, from two points to a
 * line and from two lines to a crossing, is tested with hand-computed values. The result record
 * needs its size set before the call, or the search refuses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "VumIp/Straight.h"
#include "support/PixelImage.h"
#include "support/SynthPage.h"

namespace {

using ztq::test::PixelImage;

// A bright rectangle [x0, x1) x [y0, y1) on a dark ground.
PixelImage sheet(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The right and bottom bounds are exclusive, so a sheet drawn up to 170 has its last bright
    // column at 169, the value the tests expect.
    PixelImage img = PixelImage::gray(w, h, 20);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            img.at(x, y) = 200;
        }
    }
    return img;
}

tagSLANTSIZEINFO2 makeInfo() {
    tagSLANTSIZEINFO2 info{};
    // The size identifies the record; a different value is refused with kDetectTooLittle.
    info.size = kSlantSizeInfo2Size;
    return info;
}

void expectPoint(const Vum::tagPOINT& p, int32_t x, int32_t y) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

TEST(Straight, StraightPageGivesAxisLinesAndTheirCrossings) {
    // The second case touches the image's left and top border: lines x = 0 and y = 0.
    for (const auto& [x0, y0] : {std::pair{30, 20}, std::pair{0, 0}}) {
        SCOPED_TRACE(x0);
        PixelImage img = sheet(200, 160, x0, y0, 170, 140);
        tagVUMIMAGEINFO rec = img.record();
        tagSLANTSIZEINFO2 info = makeInfo();
        ASSERT_EQ(DetectSlantAndSize3(&rec, &info), 0);
        expectPoint(info.leftTop, x0, y0);
        expectPoint(info.rightTop, 169, y0);
        expectPoint(info.leftBottom, x0, 139);
        expectPoint(info.rightBottom, 169, 139);

        ::CImg::tagIMGSET set{img.px.data(), 200, 160, 200, 300, 300, 8, 0};
        // The unique_ptr takes over the wrapper that Set returns, while the pixels stay in `img`,
        // which must outlive it.
        std::unique_ptr<::CImg> wrapped(::CImg::Set(set));
        tagSTRAIGHT top, bottom, left, right;
        ASSERT_EQ(GetPaperLine(top, bottom, left, right, wrapped.get()), 0);
        // Axis-parallel edges get kinds of their own; a vertical line could not be written as y =
        // ax + b.
        EXPECT_EQ(top.kind, tagSTRAIGHT::kHorizontal);
        EXPECT_EQ(bottom.kind, tagSTRAIGHT::kHorizontal);
        EXPECT_EQ(left.kind, tagSTRAIGHT::kVertical);
        EXPECT_EQ(right.kind, tagSTRAIGHT::kVertical);
    }
}

TEST(Straight, EdgePointsFoundAtALaterOffset) {
    PixelImage img = sheet(200, 160, 30, 20, 170, 140);
    // The columns of offsets 0 to 2 on the left (W/2 - W/8 - k = 75 - k) are dark.
    for (int32_t x = 73; x <= 75; ++x) {
        for (int32_t y = 0; y < 160; ++y) {
            // The columns are dark over the full height and so hold no edge point. They lie inside
            // the sheet, whose outer corners stay the same.
            img.at(x, y) = 20;
        }
    }
    tagVUMIMAGEINFO rec = img.record();
    tagSLANTSIZEINFO2 info = makeInfo();
    ASSERT_EQ(DetectSlantAndSize3(&rec, &info), 0);
    // Two opposite corners are enough, as between them they depend on all four edge lines.
    expectPoint(info.leftTop, 30, 20);
    expectPoint(info.rightBottom, 169, 139);
}

TEST(Straight, TurnedPageOnABlackBacking) {
    ztq::test::SynthPageOptions o;
    o.width = 1000;
    o.height = 1250;
    // A turn of 2 degrees moves the top edge by about 25 pixels over its width, far beyond the
    // tolerance, so an upright box would fail.
    o.paper = {10, 12, 60, 80, 2};
    o.backing = ztq::test::Backing::Black;
    ztq::test::SynthPage page = ztq::test::makeSynthPage(o);
    tagVUMIMAGEINFO rec = page.front.info();
    tagSLANTSIZEINFO2 info = makeInfo();
    ASSERT_EQ(DetectSlantAndSize3(&rec, &info), 0);
    auto err = [](Vum::tagPOINT p, ztq::test::PointD t) {
        // The larger of the two axis errors; found corners are whole pixels, true ones are
        // fractional.
        return std::max(std::abs(p.x - t.x), std::abs(p.y - t.y));
    };
    EXPECT_LT(err(info.leftTop, page.paper.leftTop), 3);
    EXPECT_LT(err(info.rightTop, page.paper.rightTop), 3);
    EXPECT_LT(err(info.leftBottom, page.paper.leftBottom), 3);
    EXPECT_LT(err(info.rightBottom, page.paper.rightBottom), 3);
}

TEST(Straight, FailureStatuses) {
    PixelImage bits = PixelImage::bits(64, 16);
    tagVUMIMAGEINFO bitRec = bits.record();
    tagSLANTSIZEINFO2 info = makeInfo();
    EXPECT_EQ(DetectSlantAndSize3(&bitRec, &info), kDetectNoMemory);  // no gray form
    // The same image gave kDetectNoMemory with a good record, so the result record is checked
    // before the image.
    EXPECT_EQ(DetectSlantAndSize3(&bitRec, nullptr), kDetectTooLittle);
    info.size = 108;
    EXPECT_EQ(DetectSlantAndSize3(&bitRec, &info), kDetectTooLittle);
    // Restored, because the wrong size would otherwise mask the statuses that follow.
    info.size = kSlantSizeInfo2Size;
    EXPECT_EQ(DetectSlantAndSize3(nullptr, &info), kDetectNoMemory);
    PixelImage dark = PixelImage::gray(50, 40, 20);
    tagVUMIMAGEINFO darkRec = dark.record();
    EXPECT_EQ(DetectSlantAndSize3(&darkRec, &info), 1);  // no edge point at any offset
}

TEST(Straight, LinesAndCrossings) {
    tagSTRAIGHT s;
    // Two equal points define no line.
    EXPECT_EQ(CalcStraight(s, {3, 4}, {3, 4}), 5);
    // Slope (10 - 2) / (4 - 0) = 2 and intercept 2, so x = 3 gives y = 8.
    ASSERT_EQ(CalcStraight(s, {0, 2}, {4, 10}), 0);
    EXPECT_EQ(s.kind, tagSTRAIGHT::kSloped);
    EXPECT_DOUBLE_EQ(s.a, 2);
    EXPECT_DOUBLE_EQ(s.b, 2);
    EXPECT_EQ(SetXGetY(s, 3), 8);

    tagSTRAIGHT parallel;
    ASSERT_EQ(CalcStraight(parallel, {0, 5}, {1, 7}), 0);
    tagSTRAIGHT vertical;
    ASSERT_EQ(CalcStraight(vertical, {0, 1}, {0, 9}), 0);
    tagSTRAIGHT horizontal;
    ASSERT_EQ(CalcStraight(horizontal, {1, 0}, {9, 0}), 0);
    tagSTRAIGHT steep;
    ASSERT_EQ(CalcStraight(steep, {0, 0}, {1, -1}), 0);

    struct Case {
        // The references also hold the unset line written in the table: bound in a braced
        // initialiser, it lives as long as the array.
        const tagSTRAIGHT& s1;
        const tagSTRAIGHT& s2;
        int32_t status;
        Vum::tagPOINT p;
    };
    // Mixed kinds are tried in both orders. Equal slopes give 4; two verticals, two horizontals or
    // an unset line give 3.
    const Case cases[] = {
        {vertical, horizontal, 0, {0, 0}},
        {horizontal, vertical, 0, {0, 0}},
        {vertical, s, 0, {0, 2}},
        {horizontal, s, 0, {-1, 0}},
        {s, vertical, 0, {0, 2}},
        {s, horizontal, 0, {-1, 0}},
        {s, steep, 0, {0, 0}},
        {s, parallel, 4, {}},
        {vertical, vertical, 3, {}},
        {horizontal, horizontal, 3, {}},
        {tagSTRAIGHT{}, s, 3, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starts at 99 so that a success which leaves the point unwritten is noticed.
        Vum::tagPOINT p{99, 99};
        EXPECT_EQ(CalcPointFrom2Straights(cases[i].s1, cases[i].s2, p), cases[i].status) << i;
        if (cases[i].status == 0) {
            expectPoint(p, cases[i].p.x, cases[i].p.y);
        }
    }
    // y = 2x + 2 meets y = -x at x = -2/3: truncated toward zero.
    Vum::tagPOINT p{};
    ASSERT_EQ(CalcPointFrom2Straights(s, steep, p), 0);
    // Rounding to nearest would give (-1, 1), so this tells the two apart.
    expectPoint(p, 0, 0);
}

TEST(Straight, DebugDrawMarksTheLine) {
    PixelImage img = PixelImage::gray(8, 6, 0);
    ::CImg::tagIMGSET set{img.px.data(), 8, 6, 8, 300, 300, 8, 0};
    std::unique_ptr<::CImg> wrapped(::CImg::Set(set));
    tagSTRAIGHT h;
    ASSERT_EQ(CalcStraight(h, {0, 2}, {5, 2}), 0);
    // Drawing through the wrapper changes `img.px`, since both use the same pixels.
    DebugDrawStraight(wrapped.get(), h);
    // The points end at x = 5, but the line is drawn across all 8 columns and nowhere else.
    EXPECT_EQ(std::count(img.px.begin(), img.px.end(), 255), 8);
    EXPECT_EQ(img.at(7, 2), 255);
}

}  // namespace
