/*
 * Finds a sheet's outline, slant and corners on synthetic pages and compares them with the corners
 * the page was drawn with. A detector goes through a fixed course, which detect runs in full:
 * Initialize with page and options, first for one band, mid for the others, last, then result.
 * Lines are compared with lines D - 1 further on, so n lines give n - D + 1 comparisons, and the
 * detector has to hold recent lines across bands. When the fit cannot be used, the result falls
 * back to a straight rectangle made from the margins. Other tests cover skipped uniform bands,
 * edge marks and refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSize.h"
#include "VumIp/Img2.h"
#include "support/BandSplitter.h"
#include "support/PixelImage.h"
#include "support/SynthPage.h"

namespace {

using ztq::test::Corners;
using ztq::test::PixelImage;
using ztq::test::PointD;
using ztq::test::ShadowEdge;
using ztq::test::SynthImage;
using ztq::test::SynthPage;
using ztq::test::SynthPageOptions;
using Set = ::CImg::tagIMGSET;

// With kFlagUniformBands as the default, uniform bands are compared like the rest, so comparison
// counts can be worked out from the line count alone. Margins and paper length stay 0 until a test
// sets them.
CDetectSize::tagOPTION makeOption(int32_t flags = CDetectSize::kFlagUniformBands) {
    CDetectSize::tagOPTION o{};
    o.size = CDetectSize::kOptionSize;
    o.sensorPos[0] = o.sensorPos[1] = Vum::tagPOINT{-1, -1};
    o.edgeTh = o.edgeTh2 = o.margin = o.depth = -1;
    o.flags = flags;
    return o;
}

Set setOf(SynthImage& img) {
    tagVUMIMAGEINFO info = img.info();
    Set s{};
    Convert_VUMIMAGEINFOtoIMGSET(&info, s);
    return s;
}

// The set only points into the image's pixels, so the image has to outlive it. The 0 at the end
// stands for pixel order; line-ordered colour uses 1.
Set setOf(PixelImage& img, int32_t dpi = 300) {
    return Set{img.px.data(), img.width, img.height, img.sync, dpi, dpi, img.bps * img.spp, 0};
}

// A sheet on a white backing with its shadow below it, as the first-generation
// detector sees it.
SynthPageOptions pageOptions(double angle, int32_t xdpi = 300) {
    SynthPageOptions o;
    // The width grows with xdpi while the height stays, so a 600 x 300 dpi page shows the same
    // scene with twice the columns.
    o.width = 1200 * xdpi / 300;
    o.height = 1500;
    o.xdpi = xdpi;
    o.paper = {10, 12, 80, 100, angle};
    o.shadow = ShadowEdge::Bottom;
    return o;
}

CDetectSize::tagDETECTSIZEINFO detect(CDetectSize& d, SynthImage& img, const std::vector<int32_t>& heights,
                                      CDetectSize::tagOPTION opt = makeOption()) {
    tagVUMIMAGEINFO info = img.info();
    // Failures are recorded without stopping, as an ASSERT is not possible in a function that
    // returns a value.
    EXPECT_EQ(d.Initialize(setOf(img), opt), 0);
    std::vector<ztq::test::OwnedBand> bands = ztq::test::copyBands(info, heights);
    for (size_t i = 0; i < bands.size(); ++i) {
        const Set s = bands[i].imgset();
        EXPECT_EQ(i == 0 ? d.first(s) : d.mid(s), 0);
        // The band is overwritten as soon as it has been handed in, so a detector that kept a
        // pointer instead of the lines would give a wrong result.
        bands[i].scribble(0);  // the ring must hold what it still needs
    }
    // The last call brings no lines, only the end of the page.
    EXPECT_EQ(d.last(Set{}), 0);
    CDetectSize::tagDETECTSIZEINFO r{};
    r.size = CDetectSize::kDetectSizeInfoSize;
    EXPECT_EQ(d.result(r, opt), 0);
    return r;
}

// Corners by place, as DetectSlantAndSize2 names them.
Corners named(const CDetectSize::tagDETECTSIZEINFO& r) {
    auto d = [](Vum::tagPOINT p) { return PointD{double(p.x), double(p.y)}; };
    // The detector numbers the corners differently depending on the run the slant came from. A
    // straight sheet has slant (1, 0) and takes the second order: left bottom, right bottom, right
    // top, left top.
    if (r.slant.x < r.slant.y) {
        return {d(r.pt[0]), d(r.pt[3]), d(r.pt[1]), d(r.pt[2])};
    }
    return {d(r.pt[3]), d(r.pt[2]), d(r.pt[0]), d(r.pt[1])};
}

double maxError(const Corners& a, const Corners& b) {
    // The distance is the larger of the x and y offsets, so a limit of 26 means 26 pixels in
    // either direction.
    auto e = [](PointD p, PointD q) { return std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)); };
    return std::max({e(a.leftTop, b.leftTop), e(a.rightTop, b.rightTop), e(a.leftBottom, b.leftBottom),
                     e(a.rightBottom, b.rightBottom)});
}

bool sameResult(const CDetectSize::tagDETECTSIZEINFO& a, const CDetectSize::tagDETECTSIZEINFO& b) {
    // The size field is left out, as the caller sets it and it says nothing about the sheet.
    return std::equal(std::begin(a.pt), std::end(a.pt), std::begin(b.pt),
                      [](auto p, auto q) { return p.x == q.x && p.y == q.y; }) &&
           a.slant.x == b.slant.x && a.slant.y == b.slant.y && std::equal(a.rect, a.rect + 4, b.rect);
}

TEST(DetectSize, StraightSheetGivesAxisCornersMovedInward) {
    SynthPage page = ztq::test::makeSynthPage(pageOptions(0));
    CDetectSize d;
    const CDetectSize::tagDETECTSIZEINFO r = detect(d, page.front, {64});
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    // Corners (left + m/2, bottom - m) and so on, m = 1 mm = 11 px; the outline
    // runs one line into the paper at the top and through the shadow at the bottom.
    const int32_t m = 11;
    const int32_t left = r.pt[0].x - m / 2;
    const int32_t bottom = r.pt[0].y + m;
    const int32_t right = r.pt[1].x + m / 2;
    const int32_t top = r.pt[3].y - m;
    EXPECT_EQ(r.pt[1].y, bottom - m);
    EXPECT_EQ(r.pt[2].x, right - m / 2);
    EXPECT_EQ(r.pt[2].y, top + m);
    EXPECT_EQ(r.pt[3].x, left + m / 2);
    EXPECT_NEAR(left, page.paper.leftTop.x, 2);
    EXPECT_NEAR(right, page.paper.rightTop.x, 2);
    EXPECT_NEAR(top, page.paper.leftTop.y, 2);
    EXPECT_NEAR(bottom, page.paper.leftBottom.y + 6, 3);  // the 0.5 mm shadow
    // The rectangle holds left, bottom, right and top, in that order.
    EXPECT_EQ(r.rect[0], r.pt[0].x);
    EXPECT_EQ(r.rect[1], r.pt[1].y);
    EXPECT_EQ(r.rect[2], r.pt[2].x);
    EXPECT_EQ(r.rect[3], r.pt[3].y);
}

TEST(DetectSize, BandsOfAnyHeightGiveTheSameResult) {
    SynthPageOptions o = pageOptions(2);
    o.layout = ztq::test::PageLayout::ColorPixelOrder;
    SynthPage page = ztq::test::makeSynthPage(o);
    CDetectSize whole;
    const CDetectSize::tagDETECTSIZEINFO ref = detect(whole, page.front, {1500});
    // D is 11 lines at 300 dpi. Bands of 1, 5 and 10 lines are too short for even one comparison,
    // so lines of earlier bands have to be joined to them; 11 is the first height that suffices.
    for (const std::vector<int32_t>& heights : std::vector<std::vector<int32_t>>{{1}, {5}, {10, 11, 64}}) {
        CDetectSize d;
        EXPECT_TRUE(sameResult(detect(d, page.front, heights), ref)) << heights.front();
    }
}

TEST(DetectSize, TurnedSheetGivesItsSlantAndCorners) {
    for (double angle : {3.0, -2.0}) {
        SCOPED_TRACE(angle);
        SynthPage page = ztq::test::makeSynthPage(pageOptions(angle));
        CDetectSize d;
        const CDetectSize::tagDETECTSIZEINFO r = detect(d, page.front, {64});
        // The slant of a straight sheet is (1, 0), so this shows that a turn was found, and it
        // keeps the division by slant.y below from being one by zero.
        ASSERT_NE(r.slant.y, 0);
        // The slant runs along the top edge, or across it when taken from the left run.
        const double t =
            r.slant.x > std::abs(r.slant.y) ? double(r.slant.y) / r.slant.x : -double(r.slant.x) / r.slant.y;
        EXPECT_NEAR(std::atan(t) * 180 / M_PI, angle, 0.15);
        // Within the inward shift (2 mm along the edges) and the shadow.
        EXPECT_LT(maxError(named(r), page.paper), 26);
    }
}

TEST(DetectSize, LowerYResolutionIsFittedThereAndScaledBack) {
    SynthPage p300 = ztq::test::makeSynthPage(pageOptions(0));
    SynthPageOptions o = pageOptions(0, 600);
    o.ydpi = 300;
    SynthPage p600 = ztq::test::makeSynthPage(o);
    CDetectSize a;
    CDetectSize b;
    const CDetectSize::tagDETECTSIZEINFO r300 = detect(a, p300.front, {64});
    const CDetectSize::tagDETECTSIZEINFO r600 = detect(b, p600.front, {64});
    for (int i = 0; i < 4; ++i) {
        // Only x doubles, within two pixels of rounding. y has the same resolution on both pages
        // and must match exactly.
        EXPECT_NEAR(r600.pt[i].x, 2 * r300.pt[i].x, 2) << i;
        EXPECT_EQ(r600.pt[i].y, r300.pt[i].y) << i;
    }
}

TEST(DetectSize, FallbackAndStraightSlantFromPaperLength) {
    SynthPage page = ztq::test::makeSynthPage(pageOptions(2));
    CDetectSize::tagOPTION opt = makeOption();
    opt.leftMargin = 7;
    opt.topMargin = 9;
    opt.rightMargin = 5;
    CDetectSize d;
    // Longer than the lines compared less the top margin and D.
    opt.paperLength = 1480;
    CDetectSize::tagDETECTSIZEINFO r = detect(d, page.front, {64}, opt);
    const int32_t n = d.comparisons();
    EXPECT_EQ(n, 1500 - d.depth() + 1);
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    // The fallback rectangle runs from the left margin 7 to 1200 - 5 = 1195, and from the top
    // margin 9 down to the number of comparisons, 1490.
    const Vum::tagPOINT want[4] = {{7, n}, {1195, n}, {1195, 9}, {7, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.pt[i].x, want[i].x);
        EXPECT_EQ(r.pt[i].y, want[i].y);
    }
    // 900 mm or more levels the slant; a negative top margin keeps the length
    // check quiet, so the fit's axis corners show.
    opt.paperLength = 300 * 9000 / 254;
    opt.topMargin = -20000;
    CDetectSize e;
    r = detect(e, page.front, {64}, opt);
    EXPECT_TRUE(e.IsTooLongPaper());
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    EXPECT_EQ(r.pt[0].y, r.pt[1].y);
    // The fallback would put the top margin here, so a value above 100 shows that the corners come
    // from the fit.
    EXPECT_GT(r.pt[3].y, 100);
}

TEST(DetectSize, SensorFarFromTheOutlineFallsBack) {
    SynthPage page = ztq::test::makeSynthPage(pageOptions(0));
    CDetectSize::tagOPTION opt = makeOption();
    const int32_t topY = static_cast<int32_t>(page.paper.leftTop.y);
    opt.sensorPos[0] = {300, topY};
    // The second sensor lies 400 lines below the top edge, too far from the outline to confirm it.
    opt.sensorPos[1] = {600, topY + 400};
    CDetectSize d;
    EXPECT_NE(detect(d, page.front, {64}, opt).pt[3].y, 0);  // one sensor on the edge suffices
    opt.sensorPos[0] = {300, topY + 400};
    CDetectSize e;
    // The top margin is 0 in these options, so a top of exactly 0 is the mark of the fallback.
    EXPECT_EQ(detect(e, page.front, {64}, opt).pt[3].y, 0);
}

TEST(DetectSize, UniformBandsAreSkippedUnlessAsked) {
    PixelImage img = PixelImage::gray(40, 30, 200);
    Set band1 = setOf(img);
    band1.height = 15;
    Set band2 = band1;
    band2.img += 15 * band2.sync;
    // The dark pixel is on the first line of the second band, the line that decides whether a band
    // is skipped.
    band2.img[3] = 10;
    CDetectSize d;
    ASSERT_EQ(d.Initialize(band1, makeOption(0)), 0);
    EXPECT_EQ(d.first(band1), 0);
    EXPECT_EQ(d.comparisons(), 0);  // first line uniform: skipped
    EXPECT_EQ(d.mid(band2), 0);
    // The count is 15 - 11 + 1 = 5. Had the skipped band been kept, all 30 lines would count and
    // give 20.
    EXPECT_EQ(d.comparisons(), 15 - d.depth() + 1);
    CDetectSize e;
    ASSERT_EQ(e.Initialize(band1, makeOption()), 0);
    EXPECT_EQ(e.first(band1), 0);
    EXPECT_EQ(e.comparisons(), 15 - e.depth() + 1);
}

TEST(DetectSize, DarkeningRunMarksItsFirstComparison) {
    // Each line 3 levels darker from row `start` on: lines D - 1 apart differ by
    // 30 > T0 from the comparison whose newer line is 4 rows in.
    for (const int32_t start : {20, 0}) {
        PixelImage img = PixelImage::gray(16, 60, 250);
        for (int32_t y = start; y < 60; ++y) {
            // The darkest value is 250 - 3 x 59 = 73, so the ramp never runs below zero.
            std::fill_n(img.px.begin() + y * 16, 16, static_cast<uint8_t>(250 - 3 * (y - start)));
        }
        CDetectSize d;
        ASSERT_EQ(d.Initialize(setOf(img), makeOption()), 0);
        ASSERT_EQ(d.first(setOf(img)), 0);
        const int32_t D = d.depth();
        ASSERT_EQ(D, 11);
        const int32_t want = std::max(0, start + 4 - (D - 1));
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(d.edgePoints(CDetectSize::kBrightToDark)[x], want) << x;
            // -1 means that no edge was found; a page that only darkens has none from dark to
            // bright.
            EXPECT_EQ(d.edgePoints(CDetectSize::kDarkToBright)[x], -1);
        }
    }
}

TEST(DetectSize, RefusesBadPagesOptionsAndBands) {
    PixelImage gray = PixelImage::gray(40, 30);
    PixelImage bits = PixelImage::bits(40, 30);
    CDetectSize d;
    CDetectSize::tagOPTION opt = makeOption();
    EXPECT_EQ(d.Initialize(setOf(bits), opt), kDetectBadParameter);  // read a byte a pixel
    EXPECT_EQ(d.Initialize(setOf(gray, 25), opt), kDetectBadParameter);
    // The two refused calls to Initialize leave the object unusable, so a good band is turned down
    // as well.
    EXPECT_EQ(d.first(setOf(gray)), kDetectBadParameter);  // not initialised
    opt.size = 60;
    EXPECT_EQ(d.Initialize(setOf(gray), opt), kDetectBadParameter);
    opt.size = CDetectSize::kOptionSize;
    ASSERT_EQ(d.Initialize(setOf(gray), opt), 0);
    // Bands must have the width given to Initialize, 40 here, and lines long enough to hold it; 39
    // columns and a sync of 20 each break one of these rules.
    PixelImage narrow = PixelImage::gray(39, 30);
    EXPECT_EQ(d.mid(setOf(narrow)), kDetectBadParameter);
    Set shortLines = setOf(gray);
    shortLines.sync = 20;
    EXPECT_EQ(d.mid(shortLines), kDetectBadParameter);
    // Ending a page of which no band was accepted is not an error.
    EXPECT_EQ(d.last(Set{}), 0);

    CDetectSize::tagDETECTSIZEINFO info{};
    Set page = setOf(gray);
    EXPECT_EQ(d.result(page, info, opt), kDetectBadParameter);  // info.size 0
    info.size = CDetectSize::kDetectSizeInfoSize;
    EXPECT_EQ(d.result(page, info, opt), 0);

    int32_t count = 0;
    // Without a buffer the call reports how many entries there are, one for each of the 40
    // columns. With a buffer, count is the room in it and comes back as given.
    d.read_edge_data(2, nullptr, count);
    EXPECT_EQ(count, 40);
    std::vector<int32_t> some(5, 7);
    count = 5;
    d.read_edge_data(1, some.data(), count);
    EXPECT_EQ(count, 5);
    count = 3;
    d.read_edge_data(4, some.data(), count);
    EXPECT_EQ(count, 3);
}

TEST(DetectSize, SecondVariantReportsEdgeExtremes) {
    SynthPage page = ztq::test::makeSynthPage(pageOptions(0));
    CDetectSize2 d;
    // The variant goes through the same helper by way of its base class, so the order of calls is
    // the same.
    const CDetectSize::tagDETECTSIZEINFO r = detect(d, page.front, {64});
    EXPECT_EQ(r.slant.x, 1);
    EXPECT_EQ(r.slant.y, 0);
    // The points are extremes and not corners here: 0 is the leftmost, 2 the rightmost, 1 the
    // lowest and 3 the highest. No inward shift is expected, hence the 2 pixels allowed.
    EXPECT_NEAR(r.pt[0].x, page.paper.leftBottom.x, 2);
    EXPECT_NEAR(r.pt[2].x, page.paper.rightBottom.x, 2);
    EXPECT_GT(r.pt[1].y, r.pt[3].y);
}

TEST(DetectSize, UniformLineTests) {
    PixelImage g = PixelImage::gray(8, 2, 9);
    EXPECT_TRUE(is_artful_image(setOf(g)));
    // Index 7 is the last pixel of the first line, so the test has to look at the line to its end.
    g.px[7] = 8;
    EXPECT_FALSE(is_artful_image_gray(setOf(g)));
    PixelImage c = PixelImage::colour(4, 1, Vum::LINE_ORDER, 50);
    // In line order the 12 bytes hold three planes of four pixels each, so the third plane starts
    // at index 8.
    Set cs{c.px.data(), 4, 1, 12, 300, 300, 24, 1};
    EXPECT_TRUE(is_artful_image(cs));
    c.px[9] = 51;  // the blue plane's second pixel
    EXPECT_FALSE(is_artful_image_color(cs));
    PixelImage b = PixelImage::bits(8, 1);
    // Two-level pages are not reported as uniform.
    EXPECT_FALSE(is_artful_image(setOf(b)));
}

}  // namespace
