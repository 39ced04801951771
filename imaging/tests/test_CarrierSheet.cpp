/*
 * Tests the carrier sheet path of a page slant and size detector from the bottom up: integer
 * geometry on corner points first, then image resampling, cutting and filling, then the search for
 * the sheet's black belt, and at last whole detection runs on drawn pages. The whole runs go
 * through init, page or band, and result phases in that order on one set of linked records, which
 * carry the corners from phase to phase. A first pass finds the outline of the sheet; when a sheet
 * record matches, a second pass on prepared images finds the document inside it, and otherwise the
 * outline stays as the answer. Results are compared with the positions the page was drawn at,
 * within tolerances in pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "VumIp/CarrierSheet.h"
#include "VumIp/DetectEx.h"
#include "VumIp/OneRadiateEx.h"
#include "support/AllocFailure.h"
#include "support/SynthPage.h"

namespace {

using namespace ztq::test;
using Vum::tagPOINT;
using Vum::tagRECT;
using OneRadiate = CDetectSlantAndSize_OneRadiateEx;
using CarrierInfo = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;
using CarrierSheetEngineOption = CDetectSizeWithDuplex2::tagOPTION;

}  // namespace

namespace Vum {
// For the tables' comparisons.
bool operator==(const tagPOINT& a, const tagPOINT& b) {
    // The operator stands in Vum and not in the unnamed namespace because std::equal looks it up
    // from inside std, where it is found through the namespace of its arguments.
    return a.x == b.x && a.y == b.y;
}
}  // namespace Vum

namespace {

// Formats points for failure messages. p must point at n consecutive points; an n of zero gives an
// empty string.
std::string show(const tagPOINT* p, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "(" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + ")";
    }
    return s;
}

// --- Four-point geometry --------------------------------------------------------

TEST(CarrierSheetGeometry, CheckFourPointOrdersLeftTopLeftBottomRightTopRightBottom) {
    // The wanted order is left top, left bottom, right top, right bottom. The two points with the
    // smallest y form the top pair and the other two the bottom pair; within a pair the smaller x
    // is left. In "turned", (10,0) and (0,2) are the top pair, so (0,2) becomes left top and
    // (10,0) right top.
    struct Case {
        const char* name;
        tagPOINT in[4];
        tagPOINT want[4];
    };
    const Case cases[] = {
        {"already ordered", {{0, 0}, {0, 9}, {9, 0}, {9, 9}}, {{0, 0}, {0, 9}, {9, 0}, {9, 9}}},
        {"record order", {{0, 0}, {9, 0}, {0, 9}, {9, 9}}, {{0, 0}, {0, 9}, {9, 0}, {9, 9}}},
        {"turned", {{10, 0}, {0, 2}, {12, 20}, {2, 22}}, {{0, 2}, {2, 22}, {10, 0}, {12, 20}}},
        // Three points share the smallest y: the two earlier ones are the top pair.
        {"tie in y", {{5, 0}, {1, 0}, {3, 0}, {4, 7}}, {{1, 0}, {3, 0}, {5, 0}, {4, 7}}},
        // Equal x within a pair: the earlier point is left.
        {"tie in x", {{4, 0}, {4, 1}, {4, 8}, {4, 9}}, {{4, 0}, {4, 8}, {4, 1}, {4, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CheckFourPoint sorts in place and the table is const, so it works on a copy.
        tagPOINT p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        CheckFourPoint(p);
        EXPECT_TRUE(std::equal(p, p + 4, c.want)) << show(p, 4);
    }
}

// The first two points bound a segment, and the last two give a line that runs on past them. In
// the row from (0,0) to (10,10), the line through (0,10) and (1,9) meets it at (5,5), far outside
// its own two points, and still counts. The meeting point is cut to integers: at x = 3 the line to
// (10,3) has y = 0.9, which becomes 0.
TEST(CarrierSheetGeometry, IsCrossLine) {
    struct Case {
        const char* name;
        tagPOINT p, q, r, s;
        bool crosses;
        tagPOINT at;
    };
    const Case cases[] = {
        {"middle", {0, 0}, {10, 0}, {5, -5}, {5, 5}, true, {5, 0}},
        {"t = 0", {0, 0}, {10, 0}, {0, -5}, {0, 5}, true, {0, 0}},
        {"t = 1", {0, 0}, {10, 0}, {10, 5}, {10, -5}, true, {10, 0}},
        // A zero numerator counts as positive: with a negative denominator the
        // start point on the line is not a crossing.
        {"t = 0, negative denominator", {0, 0}, {10, 0}, {0, 5}, {0, -5}, false, {}},
        {"beyond the end", {0, 0}, {10, 0}, {11, -5}, {11, 5}, false, {}},
        {"before the start", {0, 0}, {10, 0}, {-1, -5}, {-1, 5}, false, {}},
        {"parallel", {0, 0}, {10, 0}, {0, 3}, {10, 3}, false, {}},
        {"the line, not the segment r-s", {0, 0}, {10, 10}, {0, 10}, {1, 9}, true, {5, 5}},
        {"truncating", {0, 0}, {10, 3}, {3, -5}, {3, 5}, true, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects -99, so a call that reports a crossing without writing the point fails
        // the comparison. For rows without a crossing the point is not looked at.
        tagPOINT at{-99, -99};
        EXPECT_EQ(is_cross_line(c.p, c.q, c.r, c.s, &at), c.crosses);
        if (c.crosses) {
            EXPECT_EQ(at.x, c.at.x);
            EXPECT_EQ(at.y, c.at.y);
        }
    }
}

// The slant vector gives the direction of an edge, and its length is divided out, so (4,3) turns
// by the 3-4-5 angle without scaling: (100,0) goes to (400/5, 300/5) = (80,60). A vector with a
// zero component leaves the points as they are. The result comes back in CheckFourPoint's order.
TEST(CarrierSheetGeometry, RotateFourPointTurnsBySlantAndReorders) {
    struct Case {
        const char* name;
        int32_t vx, vy;
        tagPOINT want[4];
    };
    const tagPOINT square[4] = {{0, 0}, {0, 100}, {100, 0}, {100, 100}};
    const Case cases[] = {
        {"vx 0: unchanged", 0, 5, {{0, 0}, {0, 100}, {100, 0}, {100, 100}}},
        {"vy 0: unchanged", 5, 0, {{0, 0}, {0, 100}, {100, 0}, {100, 100}}},
        // 3-4-5 along the top edge: (x, y) -> ((4x - 3y) / 5, (3x + 4y) / 5).
        {"top edge", 4, 3, {{0, 0}, {-60, 80}, {80, 60}, {20, 140}}},
        // Down the left edge (vx < vy): turned the other way, (a, b) = (4, -3).
        {"left edge", 3, 4, {{0, 0}, {60, 80}, {80, -60}, {140, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagPOINT p[4] = {square[0], square[1], square[2], square[3]};
        RotateFourPoint(p, c.vx, c.vy);
        tagPOINT want[4] = {c.want[0], c.want[1], c.want[2], c.want[3]};
        // The expected points go through the same ordering as the result, so a row has to say just
        // where the corners land.
        CheckFourPoint(want);
        EXPECT_TRUE(std::equal(p, p + 4, want)) << show(p, 4);
    }
    // The record form turns the record's corners.
    tagDETECTSLANTSIZEEXBASIC rec{};
    rec.leftTop = {0, 0};
    rec.rightTop = {100, 0};
    rec.leftBottom = {0, 100};
    rec.rightBottom = {100, 100};
    RotateFourPoint(rec, tagPOINT{4, 3});
    EXPECT_TRUE(rec.rightTop == (tagPOINT{80, 60}));
    EXPECT_TRUE(rec.leftBottom == (tagPOINT{-60, 80}));
    // A rectangle cannot hold a turned shape, so RotateRect gives the upright box around the four
    // turned corners: x runs from -60 to 80 and y from 0 to 140, the extremes of the points in the
    // "top edge" row.
    tagRECT box{0, 0, 100, 100};
    RotateRect(box, tagPOINT{4, 3});
    EXPECT_EQ(box.left, -60);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 80);
    EXPECT_EQ(box.bottom, 140);
}

// BuildSlant stretches a direction to a given length in micrometres. 25400 um is one inch, 300
// pixels at 300 dpi, so (4,3) with length 5 is multiplied by 60 to (240,180). A level vector and
// the zero vector both give (0,300), straight down the page. Without an x resolution there is
// nothing to convert with, and the vector comes back unchanged.
TEST(CarrierSheetGeometry, BuildSlant) {
    struct Case {
        const char* name;
        tagPOINT v;
        int32_t xres, yres, um;
        tagPOINT want;
    };
    const Case cases[] = {
        {"no resolution: unchanged", {7, 3}, 0, 300, 25400, {7, 3}},
        {"along x", {100, 0}, 300, 300, 25400, {0, 300}},
        {"3-4-5", {4, 3}, 300, 300, 25400, {240, 180}},
        {"level page", {0, 0}, 300, 300, 25400, {0, 300}},
        // At 600 x 300 the vector (8, 3) is (4, 3) at 300 dpi; x goes back to 600.
        {"unequal resolutions", {8, 3}, 600, 300, 25400, {480, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tagPOINT got = BuildSlant(c.v, c.xres, c.yres, c.um);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
    }
}

// The rectangle is cut down to the part it shares with the four points: the larger left and top
// win, and the smaller right and bottom. In "overlap", left is max(50, 0) = 50 and right is
// min(150, 100) = 100. The rows use the level slant (1,0), so turned shapes are not covered here.
TEST(CarrierSheetGeometry, CompareRectAndFourPoint) {
    struct Case {
        const char* name;
        tagRECT rect;
        tagPOINT slant;
        tagPOINT four[4];  // LT, LB, RT, RB
        tagRECT want;
    };
    const Case cases[] = {
        {"same square", {0, 0, 100, 100}, {1, 0}, {{0, 0}, {0, 100}, {100, 0}, {100, 100}}, {0, 0, 100, 100}},
        {"quadrilateral inside",
         {0, 0, 100, 100},
         {1, 0},
         {{10, 20}, {10, 80}, {90, 20}, {90, 80}},
         {10, 20, 90, 80}},
        {"rectangle inside",
         {30, 30, 60, 60},
         {1, 0},
         {{0, 0}, {0, 100}, {100, 0}, {100, 100}},
         {30, 30, 60, 60}},
        {"overlap", {50, 50, 150, 150}, {1, 0}, {{0, 0}, {0, 100}, {100, 0}, {100, 100}}, {50, 50, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagRECT r = c.rect;
        compare_rect_and_four_point(r, c.slant, c.four);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
    // The rectangle starts with non-zero sides, so the check passes only if a call with no points
    // really writes zeros.
    tagRECT empty{1, 2, 3, 4};
    get_rect_from_points(empty, nullptr, 0);
    EXPECT_EQ(empty.left + empty.top + empty.right + empty.bottom, 0);
}

TEST(CarrierSheetGeometry, ResolutionRescaling) {
    tagRECT r{10, 20, 30, 40};
    rescon_rect(r, 600, 300, 300, 300);  // y ratio 1: untouched
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.top, 20);
    // The arguments are a multiplier and divisor for x, then the same for y. The y ratio is still
    // applied when the x divisor is zero: 20 * 2 / 3 is 13.3, cut to 13.
    rescon_rect(r, 1, 0, 2, 3);  // x divisor 0: untouched
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 13);

    tagROTATEINFO rot{};
    rot.ptLeftTop = {300, 301};
    rot.ptSlant = {1, 1};
    rot.lSrcWidth = 1201;
    // x values are halved in integers: 300 becomes 150, the width 1201 becomes 600, and the
    // slant's x of 1 becomes 0. The slant keeps its y of 1 and so still has a direction.
    rot_info_rescon(rot, 1, 2, 1, 1);
    EXPECT_TRUE(rot.ptLeftTop == (tagPOINT{150, 301}));
    EXPECT_EQ(rot.lSrcWidth, 600);
    EXPECT_TRUE(rot.ptSlant == (tagPOINT{0, 1}));
    // Halving this slant gives (0,0), which has no direction to turn by. The function replaces it
    // with the level vector (1,0).
    rot.ptSlant = {1, 0};
    rot_info_rescon(rot, 1, 2, 1, 1);
    EXPECT_TRUE(rot.ptSlant == (tagPOINT{1, 0})) << "a vanished slant is made (1, 0)";

    tagDETECTSLANTSIZEEXBASIC rec{};
    rec.leftTop = {1, 2};
    rec.rightBottom = {3, 4};
    shift_four_point_result(rec, 10, -1);
    EXPECT_TRUE(rec.leftTop == (tagPOINT{11, 1}));
    EXPECT_TRUE(rec.rightBottom == (tagPOINT{13, 3}));
}

// --- Image operations --------------------------------------------------------------

struct Gray {
    // An 8-bit image with one sample per pixel, painted by a function of x and y. info points into
    // pixels, so it may be used only while this object lives, and a copy's info would still point
    // at the buffer of its source. With pad, a row is longer than the width and the extra bytes
    // stay zero, so code that takes the width for the row length reads wrong levels.
    std::vector<uint8_t> pixels;
    tagVUMIMAGEINFO info{};
    Gray(int32_t w, int32_t h, int32_t xdpi, int32_t ydpi, uint8_t (*value)(int32_t, int32_t),
         int32_t pad = 0)
        : pixels(static_cast<size_t>((w + pad) * h)) {
        info.ulSize = Vum::kImageInfoSize;
        info.lpImage = pixels.data();
        info.lWidth = w;
        info.lHeight = h;
        info.lSync = w + pad;
        info.tImageSize = static_cast<uint32_t>(pixels.size());
        info.lBps = 8;
        info.lSpp = 1;
        info.lXResolution = xdpi;
        info.lYResolution = ydpi;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                pixels[static_cast<size_t>(y * (w + pad) + x)] = value(x, y);
            }
        }
    }
};

uint8_t at(const tagVUMIMAGEINFO& img, int32_t x, int32_t y) {
    // Steps by lSync and not by lWidth, since rows may be padded. Right for one 8-bit sample per
    // pixel; the position is not checked.
    return img.lpImage[y * img.lSync + x];
}

TEST(CarrierSheetImages, ResamplingFrom600To300AveragesPairsAlongEitherAxis) {
    // Columns and rows alternate between two levels; every pair averages to 150.
    Gray stripes(
        8, 6, 600, 600, [](int32_t x, int32_t y) { return static_cast<uint8_t>(100 + 100 * ((x + y) % 2)); },
        3);
    tagVUMIMAGEINFO x{};
    // The last four arguments are the new and the old resolution along the axis, the first source
    // line to use, and the most output lines to make. The source has three padding bytes per row,
    // so a mistaken row length would spoil the average of 150.
    ASSERT_EQ(to_rescn_x_bitmap(stripes.info, x, 300, 600, 0, 1000), 0);
    EXPECT_EQ(x.lWidth, 4);
    EXPECT_EQ(x.lHeight, 6);
    EXPECT_EQ(x.lXResolution, 300);
    EXPECT_EQ(x.lYResolution, 600);
    tagVUMIMAGEINFO y{};
    ASSERT_EQ(to_rescn_y_bitmap(stripes.info, y, 300, 600, 0, 1000), 0);
    EXPECT_EQ(y.lWidth, 8);
    EXPECT_EQ(y.lHeight, 3);
    EXPECT_EQ(y.lYResolution, 300);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(at(x, c, r), 150);
            EXPECT_EQ(at(y, c, r), 150);
        }
    }
    // A uniform page keeps its level in both directions (the x form does not darken).
    Gray flat(9, 9, 600, 600, [](int32_t, int32_t) { return uint8_t{245}; });
    for (int32_t newRes : {300, 400, 200}) {
        SCOPED_TRACE(newRes);
        tagVUMIMAGEINFO a{};
        tagVUMIMAGEINFO b{};
        ASSERT_EQ(to_rescn_x_bitmap(flat.info, a, newRes, 600, 0, 1000), 0);
        ASSERT_EQ(to_rescn_y_bitmap(flat.info, b, newRes, 600, 0, 1000), 0);
        EXPECT_EQ(a.lWidth, 9 * newRes / 600);
        // One index serves both images because the page is square: the x form has 9 * newRes / 600
        // columns, and the y form as many rows. That is 4, 6 and 3 for the three resolutions. Only
        // 400 dpi is not a whole division of 600, so there the output pixels do not cover whole
        // source pixels.
        for (int32_t i = 0; i < a.lWidth; ++i) {
            EXPECT_EQ(at(a, i, 4), 245);
            EXPECT_EQ(at(b, 4, i), 245);
        }
        release_image(a);
        release_image(b);
    }
    // Offset and maximum, and the refusals.
    tagVUMIMAGEINFO c{};
    ASSERT_EQ(to_rescn_x_bitmap(stripes.info, c, 300, 600, 2, 2), 0);
    EXPECT_EQ(c.lWidth, 2);
    // With equal resolutions the lines are passed through, so the offset shows by itself: skipping
    // one of six rows leaves five, and row 0 of the result is row 1 of the source.
    tagVUMIMAGEINFO same{};
    ASSERT_EQ(to_rescn_y_bitmap(stripes.info, same, 600, 600, 1, 1000), 0);
    EXPECT_EQ(same.lHeight, 5);
    EXPECT_EQ(at(same, 0, 0), at(stripes.info, 0, 1));
    // Both refusals return 87: the target 1200 is finer than the source's 600, since this step can
    // only reduce, and an old resolution of 0 gives no ratio.
    tagVUMIMAGEINFO bad{};
    EXPECT_EQ(to_rescn_x_bitmap(stripes.info, bad, 1200, 600, 0, 1000), 87);
    EXPECT_EQ(to_rescn_y_bitmap(stripes.info, bad, 300, 0, 0, 1000), 87);
    for (tagVUMIMAGEINFO* i : {&x, &y, &c, &same}) {
        release_image(*i);
    }
}

TEST(CarrierSheetImages, GrayCutOutAllocationAndFill) {
    // Pixel-order colour: the green sample becomes the gray level.
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    tagVUMIMAGEINFO colour{};
    colour.ulSize = Vum::kImageInfoSize;
    colour.lpImage = rgb.data();
    colour.lWidth = 2;
    colour.lHeight = 2;
    colour.lSync = 6;
    colour.lBps = 8;
    colour.lSpp = 3;
    colour.lXResolution = colour.lYResolution = 300;
    // The functions under test allocate the pixels of the destination, so it starts zeroed. A
    // destination that already has pixels is refused with -1, and so is a source that already has
    // one sample.
    tagVUMIMAGEINFO gray{};
    ASSERT_EQ(to_gray_image(gray, colour), 0);
    EXPECT_EQ(at(gray, 0, 0), 2);
    EXPECT_EQ(at(gray, 1, 1), 11);
    EXPECT_EQ(to_gray_image(gray, colour), -1) << "the destination already has pixels";
    tagVUMIMAGEINFO again{};
    EXPECT_EQ(to_gray_image(again, gray), -1) << "already one sample";
    // Line order: the second plane line.
    colour.dwRGBOrder = Vum::LINE_ORDER;
    // In line order lSync is the length of one plane line, here 2 bytes, and a row takes three
    // such lines. Row 0 is then 1,2 / 3,4 / 5,6 and row 1 is 7,8 / 9,10 / 11,12. The green levels
    // are 3 at (0,0) and 10 at (1,1), and in pixel order the first row becomes 1,3,5,2,4,6.
    colour.lSync = 2;
    tagVUMIMAGEINFO planes{};
    ASSERT_EQ(to_gray_image(planes, colour), 0);
    EXPECT_EQ(at(planes, 0, 0), 3);
    EXPECT_EQ(at(planes, 1, 1), 10);
    tagVUMIMAGEINFO pixelOrder{};
    ASSERT_EQ(to_lineorder_color_bitmap(pixelOrder, colour), 0);
    EXPECT_EQ(pixelOrder.lpImage[1], 3);
    EXPECT_EQ(pixelOrder.lpImage[3], 2);

    Gray page(10, 10, 300, 300, [](int32_t x, int32_t y) { return static_cast<uint8_t>(10 * y + x); });
    tagVUMIMAGEINFO cut{};
    // The cut starts at (7,8) and asks for 10 x 10, but only 3 columns and 2 rows are left in the
    // image, so it is clipped. The first pixel is 10 * 8 + 7 = 87. A width of zero is refused
    // instead of giving an empty image.
    ASSERT_EQ(cutout_bitmap(page.info, cut, 7, 8, 10, 10), 0);
    EXPECT_EQ(cut.lWidth, 3);
    EXPECT_EQ(cut.lHeight, 2);
    EXPECT_EQ(at(cut, 0, 0), 87);
    tagVUMIMAGEINFO none{};
    EXPECT_EQ(cutout_bitmap(page.info, none, 0, 0, 0, 5), 87);
    EXPECT_EQ(cutout_bitmap(gray, none, 0, 0, 12, 5), 0) << "gray from colour is 8-bit";
    release_image(none);

    tagVUMIMAGEINFO blank{};
    blank.lWidth = 9;
    blank.lHeight = 3;
    blank.lBps = 1;
    blank.lSpp = 1;
    // The caller fills in size and depth, and alloc_image works out the row length: nine 1-bit
    // pixels need two bytes, with no further rounding. A depth of 16 bits is refused with -1.
    ASSERT_EQ(alloc_image(blank, 0xFF), 0);
    EXPECT_EQ(blank.lSync, 2);
    release_image(blank);
    blank.lBps = 16;
    EXPECT_EQ(alloc_image(blank, 0), -1);

    // 254 dpi: 1000 micrometres are 10 lines.
    Gray tall(4, 30, 254, 254, [](int32_t, int32_t) { return uint8_t{0}; });
    FillImageUpside(tall.info, 1000, 255, true);
    // The last argument chooses the end: true fills from the top, false from the bottom. 500 um at
    // 254 dpi are 5 lines, so rows 25 to 29 get the level 7 and row 24 stays 0.
    FillImageUpside(tall.info, 500, 7, false);
    EXPECT_EQ(at(tall.info, 3, 9), 255);
    EXPECT_EQ(at(tall.info, 3, 10), 0);
    EXPECT_EQ(at(tall.info, 0, 24), 0);
    EXPECT_EQ(at(tall.info, 0, 25), 7);
    FillImageUpside(tall.info, 1000000, 1, true);  // clipped to the image
    EXPECT_EQ(at(tall.info, 0, 29), 1);
    for (tagVUMIMAGEINFO* i : {&gray, &planes, &pixelOrder, &cut}) {
        release_image(*i);
    }
}

// --- Black belt ----------------------------------------------------------------------

CarrierInfo defaultSheet() {
    // Base record that the tests copy and change. Lengths are in micrometres. th_br holds one
    // brightness threshold byte per colour sample, with one entry per side. dwTh_black is the dark
    // share the belt must exceed, in parts of 0x10000, so 0x8000 is one half. The tag 1 makes the
    // belt a condition for a match, while a record with tag 0 matches without it. SheetMargin[0]
    // is the top margin, and the other three are the sides and the bottom.
    CarrierInfo c{};
    c.cbsize = kDetectCarrierSheetInfoSize;
    c.dwTag = 1;
    c.th_br[0] = c.th_br[1] = 0x808080;
    c.len_belt = 9700;
    c.len_ignore = 1000;
    c.dwTh_black = 0x8000;
    c.SheetSize = {216000, 332000};
    c.SheetMargin[0] = 11000;
    c.SheetMargin[1] = c.SheetMargin[2] = c.SheetMargin[3] = 400;
    return c;
}

TEST(CarrierSheetBelt, ShareMustExceedTheThreshold) {
    // 254 dpi: the belt rows are 10 .. 96 (1 mm skipped, 8.7 mm examined), columns
    // 10 mm + 10 .. 90 mm - 10 of the top edge from (100, 0) to (900, 0).
    static int32_t blackColumns;
    // Gray takes a plain function pointer, so the painting lambda cannot capture the column count
    // and reads it from a static. The constructor paints at once, so changing the count for the
    // next page leaves earlier pages as they were.
    blackColumns = 0;
    auto make = [](int32_t columns) {
        blackColumns = columns;
        return Gray(1000, 200, 254, 254, [](int32_t x, int32_t) {
            return static_cast<uint8_t>(x >= 110 && x < 110 + blackColumns ? 20 : 240);
        });
    };
    const CarrierInfo sheet = defaultSheet();
    const tagPOINT lt{100, 0};
    const tagPOINT rt{900, 0};
    // 780 columns examined: exactly half black is not enough, one more column is.
    Gray half = make(390);
    EXPECT_FALSE(
        OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(half.info, lt, rt, {0, 0}, sheet, true, 0));
    Gray more = make(391);
    EXPECT_TRUE(OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(more.info, lt, rt, {0, 0}, sheet, true, 0));
    // The duplex offset moves the belt down on the front for a negative offset and
    // on the back for a positive one: 200 lines down it misses the belt.
    EXPECT_FALSE(
        OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(more.info, lt, rt, {1, 0}, sheet, true, -200));
    EXPECT_TRUE(
        OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(more.info, lt, rt, {1, 0}, sheet, false, -200));
    EXPECT_FALSE(
        OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(more.info, lt, rt, {1, 0}, sheet, false, 200));
    // Per sample thresholds: 20 is not below 0x10.
    CarrierInfo low = sheet;
    // Only entry 0 is lowered and the front is searched, so this also shows that the front uses
    // entry 0. 0x10 is 16, and the belt level 20 is not below it.
    low.th_br[0] = 0x101010;
    EXPECT_FALSE(OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(more.info, lt, rt, {0, 0}, low, true, 0));
}

TEST(CarrierSheetBelt, RowsFollowTheSlant) {
    // A belt 80 lines high that falls by one line every 10 columns; the slant
    // (10, 1) follows it, a level search drifts out of it.
    Gray page(1000, 300, 254, 254, [](int32_t x, int32_t y) {
        // At column x the dark band covers rows x/10 to x/10 + 99. The examined rows lie 10 to 96
        // below the edge, so a search that follows the slant stays inside the band right across
        // the page.
        const int32_t top = x / 10;
        return static_cast<uint8_t>(y >= top && y < top + 100 ? 10 : 250);
    });
    CarrierInfo sheet = defaultSheet();
    // The share must now exceed 15/16. A level search from row 10 looks at rows 20 to 106, but
    // near column 890 the band begins at row 89, so most of the rows there are light and the share
    // falls short.
    sheet.dwTh_black = 0xF000;
    EXPECT_TRUE(OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(page.info, {100, 10}, {900, 90}, {10, 1},
                                                                  sheet, true, 0));
    EXPECT_FALSE(OneRadiate::PageProc_CarrierSheet_DetectBlackBelt(page.info, {100, 10}, {900, 90}, {0, 0},
                                                                   sheet, true, 0));
}

// --- The whole path on a synthetic carrier sheet -------------------------------------

struct CarrierRecords {
    // Owns the records that one detection job links together. rec points at scanner, scan and
    // setting inside the same object, so a copy would share the records and the detector handle of
    // its source; copying is therefore deleted. The destructor hands back the detector that the
    // init phase leaves in rec.
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    std::vector<CarrierInfo> sheets;

    CarrierRecords(int32_t shadowID, int32_t offset, uint32_t processFlag) {
        scanner.cbsize = kDetectScannerInfoSize;
        scanner.sensorPos[0] = scanner.sensorPos[1] = {-1, -1};
        scanner.duplex_offset = offset;
        scan.cbsize = kDetectScanInfoSize;
        scan.shadowID = shadowID;
        scan.DuplexScan = 1;
        scan.bCarrierSheetMode = 1;
        setting.cbsize = kDetectSettingInfoSize;
        // -1 marks a threshold as not set, and the detector puts its own default there;
        // EngineOptionsOfBothPasses sets single entries and sees the defaults in the others. The
        // margins below are set to 0 instead, because there zero is a real value.
        std::fill(std::begin(setting.simplex_edge_th), std::end(setting.simplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_edge_th), std::end(setting.duplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_br_th), std::end(setting.duplex_br_th), -1);
        std::fill(std::begin(setting.duplex_cs_edge_th), std::end(setting.duplex_cs_edge_th), -1);
        std::fill(std::begin(setting.duplex_cs_br_th), std::end(setting.duplex_cs_br_th), -1);
        // No trimming: the corners found are the edges themselves.
        std::fill(std::begin(setting.revise_margin_front), std::end(setting.revise_margin_front), 0);
        std::fill(std::begin(setting.revise_margin_back), std::end(setting.revise_margin_back), 0);
        setting.dwProcessFlag = processFlag;
        rec.basic.cbsize = kDetectOneRadiateExSize;
        rec.basic.dwMethod = 13;
        rec.basic.dwFlag = 0x7;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
    }
    ~CarrierRecords() { ReleaseSlantSizeExHandle(&rec.basic); }
    CarrierRecords(const CarrierRecords&) = delete;
    CarrierRecords& operator=(const CarrierRecords&) = delete;

    void useSheets(std::vector<CarrierInfo> list) {
        // The list is kept in a member because the setting record holds only a pointer and a
        // count. The tests call this before the init phase. An empty list gives a count of 0 and
        // means that no sheet is known.
        sheets = std::move(list);
        setting.pCSInfo = sheets.data();
        setting.csinfo_count = static_cast<int32_t>(sheets.size());
    }
    int32_t run(uint32_t phase, tagVUMIMAGEINFO* img, tagVUMIMAGEINFO* back) {
        // The front image is passed as an argument, but the back one travels in the scan record
        // and has to be set for each phase. The result phase gets no front image and still gets
        // the back.
        rec.basic.dwPhase = phase;
        scan.pImg = back;
        return DetectSlantAndSizeEx(img, &rec.basic);
    }
    // Use it after a successful init phase; until then hDetect is the null that rec starts with.
    const OneRadiate& detector() const { return *static_cast<const OneRadiate*>(rec.basic.hDetect); }
};

struct SheetCase {
    // One drawn page and the limits for its results. Angles are in degrees, clockwise positive,
    // and the document's angle is counted from the sheet, so the two add up. shadowID 1 draws the
    // shadow at the top edge and the other values at the bottom. offset is the row distance
    // between the two sides.
    const char* name;
    int32_t xdpi, ydpi;
    double sheetAngle, documentAngle;
    int32_t shadowID;
    int32_t offset;
    double tolerance;  // pixels, in scan coordinates
    double angleTolerance = 0.3;
    uint32_t processFlag = 0x1C;  // the pipeline's: straighten, rebuild the bottom
};

// GoogleTest finds this function by the parameter's type and uses it in test output; without it
// the structure would be printed as raw bytes.
void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kSheetWidthMm = 100;
constexpr double kSheetHeightMm = 150;
// Pixels: the first pass finds the sheet's top edge where the shadow's dark run
// ends in the belt (measured 5.5 and 6.4 at 200 dpi).
constexpr double kSheetOutlineTolerance = 8;

SynthPage makeSheetPage(const SheetCase& c) {
    SynthPageOptions o;
    o.xdpi = c.xdpi;
    o.ydpi = c.ydpi;
    // The scan is 20 mm wider and higher than the sheet, which starts 10 mm in, so that a sheet
    // turned by a degree or so still lies whole inside it. At 300 dpi this gives 1417 x 2007
    // pixels. The belt is drawn 10 mm high, and the default record examines 1 mm to 9.7 mm below
    // the edge, which stays within it.
    o.width = static_cast<int32_t>(120 * c.xdpi / 25.4);
    o.height = static_cast<int32_t>(170 * c.ydpi / 25.4);
    o.paper = MmRect{10, 10, kSheetWidthMm, kSheetHeightMm, c.sheetAngle};
    o.shadow = c.shadowID == 1 ? ShadowEdge::Top : ShadowEdge::Bottom;
    o.duplex = true;
    o.duplexOffset = c.offset;
    CarrierSheetOptions cs;
    cs.beltUm = 10000;
    cs.document = MmRect{18, 35, 64, 90, c.documentAngle};
    o.carrierSheet = cs;
    return makeSynthPage(o);
}

// The page and its two image records.
struct SheetScan {
    // page must be declared first: members are initialised in this order, and both image records
    // are taken from it.
    SynthPage page;
    tagVUMIMAGEINFO front;
    tagVUMIMAGEINFO back;
    explicit SheetScan(const SheetCase& c)
        : page(makeSheetPage(c)), front(page.front.info()), back(page.back.info()) {}
};

// A record that matches without a belt, for the test sheet's height.
CarrierInfo anySheet() {
    // The height has to be that of the drawn sheet because the bottom corners are rebuilt from it.
    // The width stays at the default 216 mm, although the drawn sheet is 100 mm wide.
    CarrierInfo sheet = defaultSheet();
    sheet.dwTag = 0;
    sheet.SheetSize.cy = static_cast<int32_t>(kSheetHeightMm * 1000);
    return sheet;
}

// The detector names a page's edges by its outermost pixels: the first paper
// column and row, and the last ones, which lie a whole pixel inside the paper's
// right and bottom boundaries (pixel x covers [x, x + 1)).
Corners outermostPixels(const Corners& c) {
    return Corners{c.leftTop,
                   {c.rightTop.x - 1, c.rightTop.y},
                   {c.leftBottom.x, c.leftBottom.y - 1},
                   {c.rightBottom.x - 1, c.rightBottom.y - 1}};
}

double cornerError(const tagPOINT& lt, const tagPOINT& rt, const tagPOINT& lb, const tagPOINT& rb,
                   const Corners& drawn, double dy) {
    // Gives the largest of the four corner distances, so one tolerance bounds all corners. dy
    // moves the drawn rows up into the rows that the detector reports in.
    const Corners want = outermostPixels(drawn);
    auto e = [dy](const tagPOINT& p, const PointD& q) { return std::hypot(p.x - q.x, p.y - (q.y - dy)); };
    return std::max(
        {e(lt, want.leftTop), e(rt, want.rightTop), e(lb, want.leftBottom), e(rb, want.rightBottom)});
}

std::string showCorners(const Corners& drawn, double dy) {
    const Corners c = outermostPixels(drawn);
    std::string s;
    for (const PointD& p : {c.leftTop, c.rightTop, c.leftBottom, c.rightBottom}) {
        s += " " + std::to_string(p.x) + "," + std::to_string(p.y - dy);
    }
    return s;
}

// The angle of a slant vector in degrees, clockwise positive.
double angleOf(const tagPOINT& v, int32_t xdpi, int32_t ydpi) {
    // Dividing by the resolutions first gives the true angle when x and y differ. A vector with x
    // < y runs down the left edge and is measured from the vertical with the sign turned, so both
    // kinds agree: (240,180) gives 36.9 degrees, and so does (-180,240). The downward vector
    // (0,300) gives 0.
    const double x = double(v.x) / xdpi;
    const double y = double(v.y) / ydpi;
    return (v.x < v.y ? -std::atan2(x, y) : std::atan2(y, x)) * 180 / M_PI;
}

class CarrierSheetPage : public ::testing::TestWithParam<SheetCase> {};

TEST_P(CarrierSheetPage, DocumentCornersInScanCoordinates) {
    const SheetCase& c = GetParam();
    SynthPage page = makeSheetPage(c);
    CarrierRecords d(c.shadowID, c.offset, c.processFlag);
    CarrierInfo sheet = defaultSheet();
    sheet.SheetSize = {static_cast<int32_t>(kSheetWidthMm * 1000),
                       static_cast<int32_t>(kSheetHeightMm * 1000)};
    // The record has tag 1, so the second pass is reached only if the belt is found on the drawn
    // page. The check of isSecondPass after the three phases confirms this; without it, outline
    // corners could be taken for a bad document result.
    d.useSheets({sheet});
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = page.back.info();
    ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
    ASSERT_EQ(d.run(kDetectPhasePage, &front, &back), 0);
    ASSERT_EQ(d.run(kDetectPhaseResult, nullptr, &back), 0);
    EXPECT_TRUE(d.detector().isSecondPass());

    const tagDETECTSLANTSIZEEXBASIC& r = d.rec.basic;
    // Each side is reported in the rows of the side that the sensors read later.
    const double frontDy = std::max(-c.offset, 0);
    const double backDy = std::max(c.offset, 0);
    const double frontError =
        cornerError(r.leftTop, r.rightTop, r.leftBottom, r.rightBottom, page.document, frontDy);
    RecordProperty("front_corner_error", std::to_string(frontError));
    EXPECT_LE(frontError, c.tolerance)
        << show(&r.leftTop, 4) << " want" << showCorners(page.document, frontDy);
    const tagDETECTSLANTSIZEEX_SCANINFO& s = d.scan;
    // The back is reported in the front's rows.
    const double backError = cornerError(s.backLeftTop, s.backRightTop, s.backLeftBottom, s.backRightBottom,
                                         page.backDocument, backDy);
    RecordProperty("back_corner_error", std::to_string(backError));
    EXPECT_LE(backError, c.tolerance)
        << show(&s.backLeftTop, 4) << " want" << showCorners(page.backDocument, backDy);

    const double angle = c.sheetAngle + c.documentAngle;
    EXPECT_NEAR(angleOf(r.slantVector, c.xdpi, c.ydpi), angle, c.angleTolerance)
        << r.slantVector.x << "," << r.slantVector.y;
    // The back is seen mirrored, so its slant has the opposite sign.
    EXPECT_NEAR(angleOf(s.backSlantVector, c.xdpi, c.ydpi), -angle, c.angleTolerance)
        << s.backSlantVector.x << "," << s.backSlantVector.y;
    // The rectangle holds the document.
    const double left = std::min(page.document.leftTop.x, page.document.leftBottom.x);
    const double top = std::min(page.document.leftTop.y, page.document.rightTop.y);
    // rectXY is a position kept in fields named cx and cy. The drawn left and top are the
    // outermost of the two corners on that side, since a turned document reaches furthest with one
    // of them.
    EXPECT_NEAR(r.rectXY.cx, left, 6);
    EXPECT_NEAR(r.rectXY.cy, top - frontDy, 6);
}

// Tolerances from the measured errors (front, back). The duplex engine truncates
// its line intercepts and their meeting points, and takes the outermost of a
// turned edge's pixel steps, so it places a turned page's corners up to about 2
// pixels left of and above its outermost pixels; each side's sheet cut carries
// its own share of that, so the two prepared sides are mirrors only to 2 or 3
// pixels. Level: 0.9, 1.5; turned document: 3.6, 3.7; turned the other way: 3.9,
// 2.8; turned both: 6.8, 5.8; 300 x 200 dpi (x errors grow by 1.5 when the
// prepared 200 dpi coordinates go back to 300): 5.9, 11.7.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CarrierSheetPage,
    ::testing::Values(SheetCase{"level_300dpi", 300, 300, 0, 0, 1, 0, 2},
                      SheetCase{"turned_document", 300, 300, 0, 2, 1, 12, 4},
                      SheetCase{"turned_document_ccw", 300, 300, 0, -1.5, 0, 0, 4},
                      SheetCase{"turned_sheet_and_document", 300, 300, 1, -2.5, 0, -8, 7},
                      SheetCase{"unequal_resolutions", 300, 200, -1, 2, 1, 10, 12, 0.4}));

TEST(CarrierSheetPath, UnknownSheetKeepsTheSheetOutline) {
    const SheetCase c{"level", 200, 200, 1, 2, 1, 0, 0};
    SynthPage page = makeSheetPage(c);
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = page.back.info();

    struct Case {
        const char* name;
        std::vector<CarrierInfo> sheets;
        bool second;
    };
    const CarrierInfo tagZero = anySheet();
    CarrierInfo noBelt = defaultSheet();
    noBelt.th_br[0] = noBelt.th_br[1] = 0x050505;
    CarrierInfo unknownTag = defaultSheet();
    unknownTag.dwTag = 2;
    CarrierInfo shortRecord = tagZero;
    shortRecord.cbsize = 48;
    // The records are tried in order until one matches. A miss and an unknown tag go on to the
    // next record, but a record with too small a cbsize ends the walk, so the good record after it
    // is not reached. In the last row the belt test fails for the first record and the tag 0
    // record then matches without one.
    const Case cases[] = {
        {"no records", {}, false},
        {"belt not found", {noBelt}, false},
        {"other tag skipped", {unknownTag}, false},
        {"record too short ends the walk", {shortRecord, tagZero}, false},
        {"a tag 0 record after a miss matches at once", {noBelt, tagZero}, true},
    };
    // The first pass alone: the sheet's outline. Its top edge lies a few lines low:
    // the shadow's dark run goes on into the black belt.
    CarrierRecords plain(c.shadowID, c.offset, 0x1C);
    // This run has no sheet records, so the page phase stops at the sheet's outline. That outline
    // is the reference for the cases below.
    ASSERT_EQ(plain.run(kDetectPhaseInit, &front, &back), 0);
    ASSERT_EQ(plain.run(kDetectPhasePage, &front, &back), 0);
    const tagDETECTSLANTSIZEEXBASIC outline = plain.rec.basic;
    EXPECT_LE(cornerError(outline.leftTop, outline.rightTop, outline.leftBottom, outline.rightBottom,
                          page.paper, 0),
              kSheetOutlineTolerance);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CarrierRecords d(c.shadowID, c.offset, 0x1C);
        d.useSheets(k.sheets);
        ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
        ASSERT_EQ(d.run(kDetectPhasePage, &front, &back), 0);
        ASSERT_EQ(d.run(kDetectPhaseResult, nullptr, &back), 0);
        EXPECT_EQ(d.detector().isSecondPass(), k.second);
        const bool same =
            d.rec.basic.leftTop == outline.leftTop && d.rec.basic.rightBottom == outline.rightBottom;
        // The second pass replaces the sheet's corners with the document's, so equal corners mean
        // that the first result was kept.
        EXPECT_EQ(same, !k.second) << show(&d.rec.basic.leftTop, 4);
    }
}

TEST(CarrierSheetPath, PreparationWithoutMemoryKeepsTheSheetOutline) {
    const SheetCase c{"memory", 200, 200, 0, 2, 1, 0, 0};
    SheetScan scan(c);
    tagVUMIMAGEINFO& front = scan.front;
    tagVUMIMAGEINFO& back = scan.back;
    const CarrierInfo tagZero = anySheet();
    CarrierRecords plain(c.shadowID, c.offset, 0x1C);
    ASSERT_EQ(plain.run(kDetectPhaseInit, &front, &back), 0);
    ASSERT_EQ(plain.run(kDetectPhasePage, &front, &back), 0);
    {
        // The sheet's own outline as the straightening sees it, on its own.
        tagVUMIMAGEINFO prepared{};
        tagROTATEINFO rot{};
        CarrierInfo tall = tagZero;
        tall.SheetSize.cy = 332000;  // taller than the scan: filled white below it
        // The prepared image is as high as the sheet without its top and bottom margins, not as
        // high as the scan: 320600 um at 200 dpi are 2524 lines, plus one. The scan has only 1338
        // lines.
        EXPECT_EQ(
            OneRadiate::PageProc_CarrierSheet_Filter(front, prepared, plain.rec.basic, rot, tall, 0x1C, 0),
            0);
        EXPECT_EQ(prepared.lHeight, (332000 - 11000 - 400) * 200 / 25400 + 1);
        release_image(prepared);
    }

    CarrierRecords d(c.shadowID, c.offset, 0x1C);
    d.useSheets({tagZero});
    ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
    {
        // The inner block limits the failing allocations to the page phase; the result phase after
        // it runs normally. The page phase still returns 0, because a failed preparation is not an
        // error of the page: the second pass is left out and the outline stands.
        FailAllocationsAfter fail(0);
        EXPECT_EQ(d.run(kDetectPhasePage, &front, &back), 0);
    }
    EXPECT_FALSE(d.detector().isSecondPass());
    ASSERT_EQ(d.run(kDetectPhaseResult, nullptr, &back), 0);
    EXPECT_TRUE(d.rec.basic.leftTop == plain.rec.basic.leftTop);
    EXPECT_TRUE(d.rec.basic.rightBottom == plain.rec.basic.rightBottom);
    EXPECT_TRUE(d.scan.backLeftTop == plain.scan.backLeftTop);
}

TEST(CarrierSheetPath, EngineOptionsOfBothPasses) {
    const SheetCase c{"options", 200, 200, 0, 0, 1, 6, 0};
    SheetScan scan(c);
    tagVUMIMAGEINFO& front = scan.front;
    tagVUMIMAGEINFO& back = scan.back;
    const CarrierInfo tagZero = anySheet();
    CarrierRecords d(c.shadowID, c.offset, 0x1C);
    d.useSheets({tagZero});
    // Only one entry of each pair is set, so the swap can be seen: 90 goes in at index 0 and comes
    // out at index 1, while index 0 gets the default 100. In the same way the carrier sheet edge
    // value 30 goes in at index 1 and comes out at index 0 in the second pass.
    d.setting.duplex_br_th[0] = 90;
    d.setting.duplex_cs_edge_th[1] = 30;
    ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
    CarrierSheetEngineOption first{};
    // The options are read from the live engine, so the first pass's values must be fetched here,
    // before the page phase sets up the second pass.
    d.detector().duplexEngine()->get_current_option(first);
    EXPECT_EQ(first.duplex_offset, 6);
    EXPECT_EQ(first.edge_th[0], 50) << "shadow at the top";
    // The pairs are handed over swapped.
    EXPECT_EQ(first.duplex_br_th[0], 100);
    EXPECT_EQ(first.duplex_br_th[1], 90);
    EXPECT_EQ(first.duplex_edge_th[0], 40);
    EXPECT_EQ(first.sensorPos[0].x, -1);

    ASSERT_EQ(d.run(kDetectPhasePage, &front, &back), 0);
    ASSERT_TRUE(d.detector().isSecondPass());
    CarrierSheetEngineOption second{};
    d.detector().duplexEngine()->get_current_option(second);
    // The second pass has its own options: a duplex offset of 0 in place of 6, and edge thresholds
    // from the carrier sheet fields in place of the general ones.
    EXPECT_EQ(second.duplex_offset, 0);
    EXPECT_EQ(second.medianLength, 5000);
    EXPECT_EQ(second.duplex_br_th[0], 100) << "the first pass's brightness setting is not used";
    EXPECT_EQ(second.duplex_edge_th[0], 30);
    EXPECT_EQ(second.duplex_edge_th[1], 40);
}

TEST(CarrierSheetPath, BandsReportTheSheetOutline) {
    const SheetCase c{"bands", 200, 200, 0, 2, 1, 0, 0};
    SynthPage page = makeSheetPage(c);
    tagVUMIMAGEINFO front = page.front.info();
    tagVUMIMAGEINFO back = page.back.info();
    CarrierRecords d(c.shadowID, c.offset, 0x1C);
    d.useSheets({defaultSheet()});
    ASSERT_EQ(d.run(kDetectPhaseInit, &front, &back), 0);
    // The band phase takes the place of the page phase here. The sheet record would match a belt,
    // yet no second pass follows, and the result is the outline of the sheet and not the document.
    ASSERT_EQ(d.run(kDetectPhaseFirst, &front, &back), 0);
    ASSERT_EQ(d.run(kDetectPhaseResult, nullptr, &back), 0);
    EXPECT_FALSE(d.detector().isSecondPass());
    const tagDETECTSLANTSIZEEXBASIC& r = d.rec.basic;
    EXPECT_LE(cornerError(r.leftTop, r.rightTop, r.leftBottom, r.rightBottom, page.paper, 0),
              kSheetOutlineTolerance)
        << show(&r.leftTop, 4);
}

TEST(CarrierSheetPath, StraighteningRecordAndSheetCorrection) {
    // Equal resolutions: the rotation record holds the first-pass corners, the
    // bottom ones rebuilt 100 mm below the top ones and all four trimmed.
    tagDETECTSLANTSIZEEXBASIC result{};
    result.leftTop = {100, 50};
    result.rightTop = {1100, 50};
    result.leftBottom = {100, 900};
    result.rightBottom = {1100, 900};
    result.slantVector = {0, 0};
    tagROTATEINFO rot{};
    // A positive offset is added to the rows, so the top goes from 50 to 57. The next call fills
    // the record anew from result, which brings the top back to row 50 for the correction below.
    Result2RotInfo_Deskew(rot, result, 7);
    EXPECT_EQ(rot.ulSize, kRotateInfoSize);
    EXPECT_EQ(rot.bLastBand, 1);
    EXPECT_TRUE(rot.ptLeftTop == (tagPOINT{100, 57}));
    Result2RotInfo_Deskew(rot, result, -7);
    EXPECT_TRUE(rot.ptRightBottom == (tagPOINT{1100, 900})) << "a negative offset is not added";
    CarrierInfo sheet = defaultSheet();
    sheet.SheetSize.cy = 100000;
    sheet.SheetMargin[0] = 2540;  // 30 lines at 300 dpi
    sheet.SheetMargin[1] = sheet.SheetMargin[2] = sheet.SheetMargin[3] = 254;
    // The found bottom at row 900 is not used. 100 mm at 300 dpi are 1181 lines, so the bottom
    // comes to 50 + 1181 - 3 = 1228 after trimming, and the top to 50 + 30 = 80. The sides move in
    // by 3, from 100 to 103 and from 1100 to 1097.
    ASSERT_EQ(OneRadiate::PageProc_CarrierSheet_FilterRotInfoCorrect(rot, sheet, true, 300, 300, 2000), 0);
    // The vector (0, 1181) is 100 mm down: bottom = top + (0, 1181), then trimmed by
    // the full margins along it (top 30, sides 3, bottom 3).
    EXPECT_TRUE(rot.ptLeftTop == (tagPOINT{103, 80})) << show(&rot.ptLeftTop, 4);
    EXPECT_TRUE(rot.ptRightTop == (tagPOINT{1097, 80})) << show(&rot.ptLeftTop, 4);
    EXPECT_TRUE(rot.ptLeftBottom == (tagPOINT{103, 1228})) << show(&rot.ptLeftTop, 4);
    EXPECT_TRUE(rot.ptRightBottom == (tagPOINT{1097, 1228})) << show(&rot.ptLeftTop, 4);
    // A sheet whose top lies below its own height cannot be corrected.
    Result2RotInfo_Deskew(rot, result, 0);
    // 1000 um are less than 12 lines at 300 dpi, while the top edge stands at row 50, so the call
    // returns 87.
    sheet.SheetSize.cy = 1000;
    EXPECT_EQ(OneRadiate::PageProc_CarrierSheet_FilterRotInfoCorrect(rot, sheet, true, 300, 300, 2000), 87);

    // The cut-out form needs only the upright rectangle. The far corner is position plus size, (10
    // + 300, 20 + 400), and the slant is the level vector as long as the width, so no turning
    // follows from it.
    Result2RotInfo_CutOut(rot, [] {
        tagDETECTSLANTSIZEEXBASIC r{};
        r.rectXY = {10, 20};
        r.rectSize = {300, 400};
        return r;
    }());
    EXPECT_TRUE(rot.ptRightBottom == (tagPOINT{310, 420}));
    EXPECT_TRUE(rot.ptSlant == (tagPOINT{300, 0}));
}

}  // namespace
