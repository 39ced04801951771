/*
 * Runs synthetic two-sided pages through CDetectSizeWithDuplex and compares the corners it finds
 * with the corners the page was drawn with. detect() holds the common path: Initialize with both
 * sides, first and mid with pairs of bands, last with two empty sets, then result once per side.
 * The order matters, since a band fed before Initialize is refused. named() sorts the detector's
 * corners by their place on the page so that maxError() can compare them. Two tests call the
 * detector directly, to read the filters' set-up and to see which inputs are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSizeWithDuplex.h"
#include "support/BandSplitter.h"
#include "support/PixelImage.h"
#include "support/SynthPage.h"

namespace {

using ztq::test::Corners;
using ztq::test::PointD;
using ztq::test::ShadowEdge;
using ztq::test::SynthImage;
using ztq::test::SynthPage;
using ztq::test::SynthPageOptions;
using Detector = CDetectSizeWithDuplex;
using Info = Detector::tagDETECTSIZEINFO;
using Set = ::CImg::tagIMGSET;

// A field of -1 asks Initialize for its default: the 300 dpi test below passes these and reads
// back a trim length of 5, an edge difference of 40 and a brightness limit of 100.
Detector::tagOPTION makeOption(int32_t offset) {
    Detector::tagOPTION o{};
    o.size = Detector::kOptionSize;
    o.edgeTh = o.edgeTh2 = o.margin = o.trimLength = -1;
    o.duplexOffset = offset;
    o.edgeDiff[0] = o.edgeDiff[1] = -1;
    o.brightLimit[0] = o.brightLimit[1] = -1;
    return o;
}

// The set carries a bare pixel pointer and owns nothing, so the image has to outlive it.
Set setOf(SynthImage& img) {
    tagVUMIMAGEINFO info = img.info();
    Set s{};
    Convert_VUMIMAGEINFOtoIMGSET(&info, s);
    return s;
}

SynthPage makePage(double angle, int32_t offset, ShadowEdge frontShadow = ShadowEdge::Bottom) {
    SynthPageOptions o;
    o.width = 1200;
    o.height = 1500;
    o.paper = {10, 12, 80, 100, angle};
    o.shadow = frontShadow;
    o.duplex = true;
    o.duplexOffset = offset;
    return ztq::test::makeSynthPage(o);
}

struct Both {
    Info front{};
    Info back{};
};

Both detect(Detector& d, SynthPage& page, const Detector::tagOPTION& opt, bool swap,
            const std::vector<int32_t>& heights = {64}) {
    EXPECT_EQ(d.Initialize(setOf(page.front), setOf(page.back), opt, swap), 0);
    tagVUMIMAGEINFO fi = page.front.info();
    tagVUMIMAGEINFO bi = page.back.info();
    std::vector<ztq::test::OwnedBand> fb = ztq::test::copyBands(fi, heights);
    std::vector<ztq::test::OwnedBand> bb = ztq::test::copyBands(bi, heights);
    for (size_t i = 0; i < fb.size(); ++i) {
        EXPECT_EQ(i == 0 ? d.first(fb[i].imgset(), bb[i].imgset()) : d.mid(fb[i].imgset(), bb[i].imgset()),
                  0);
        // Overwriting both bands right after the call proves that the detector keeps no pointers
        // into them; lines it still needs must be its own copies.
        fb[i].scribble(0);
        bb[i].scribble(0);
    }
    // The bands are all in by now. last() takes a band from both sides or from neither, so two
    // empty sets end the page.
    EXPECT_EQ(d.last(Set{}, Set{}), 0);
    Both r;
    Detector::tagOPTION ro = opt;
    // The side field names the page's own front or back, not the role a side plays in the filters,
    // so these two requests stay the same when swap is set.
    ro.side = 1;
    EXPECT_EQ(d.result(r.front, ro), 0);
    ro.side = 0;
    EXPECT_EQ(d.result(r.back, ro), 0);
    return r;
}

// The order of pt depends on the slant. A level sheet with slant (1, 0) takes the second return,
// where pt[0] is the left bottom corner; with y the larger part, pt[0] is the left top one.
Corners named(const Info& r) {
    auto p = [](Vum::tagPOINT q) { return PointD{double(q.x), double(q.y)}; };
    if (r.slant.x < r.slant.y) {
        return {p(r.pt[0]), p(r.pt[3]), p(r.pt[1]), p(r.pt[2])};
    }
    return {p(r.pt[3]), p(r.pt[2]), p(r.pt[0]), p(r.pt[1])};
}

// Gives the largest error in x or y over the four corners. dy is how many rows higher the detector
// should report the sheet: with dy 12 a true row of 100 is compared as 88.
double maxError(const Info& r, const Corners& truth, double dy = 0) {
    const Corners n = named(r);
    auto e = [dy](PointD a, PointD t) { return std::max(std::abs(a.x - t.x), std::abs(a.y - (t.y - dy))); };
    return std::max({e(n.leftTop, truth.leftTop), e(n.rightTop, truth.rightTop),
                     e(n.leftBottom, truth.leftBottom), e(n.rightBottom, truth.rightBottom)});
}

TEST(DetectSizeWithDuplex, FilterCellsAndWindowAt300Dpi) {
    SynthPage page = makePage(0, 0);
    Detector d;
    ASSERT_EQ(d.Initialize(setOf(page.front), setOf(page.back), makeOption(0), false), 0);
    EXPECT_EQ(d.runner().filterA().m_xfac, 2);
    EXPECT_EQ(d.runner().filterA().m_yfac, 2);
    EXPECT_EQ(d.runner().filterB().m_top, 10);     // the top filter looks 10 lines up
    EXPECT_EQ(d.runner().filterA().m_bottom, 10);  // the bottom filter 10 lines down
    // Ten lines up, ten lines down and the line being judged make 21.
    EXPECT_EQ(d.runner().window(), 21);
    EXPECT_EQ(d.option().trimLength, 5);
    EXPECT_EQ(d.option().edgeDiff[1], 40);
    EXPECT_EQ(d.option().brightLimit[0], 100);
}

TEST(DetectSizeWithDuplex, BothSidesOfStraightAndTurnedSheets) {
    for (double angle : {0.0, 2.0, -1.5}) {
        SCOPED_TRACE(angle);
        SynthPage page = makePage(angle, 0);
        Detector d;
        const Both r = detect(d, page, makeOption(0), false);
        // 1 mm inward along both axes, plus a shadow line or two.
        const double tol = angle == 0 ? 14 : 20;
        EXPECT_LT(maxError(r.front, page.paper), tol);
        EXPECT_LT(maxError(r.back, page.backPaper), tol);
        // A level sheet has to give exactly zero, not merely a small slant, and a turned one must
        // not be flattened to level.
        if (angle == 0) {
            EXPECT_EQ(r.front.slant.y, 0);
        } else {
            EXPECT_NE(r.front.slant.y, 0);
        }
    }
}

// With the front's shadow at the top, the back has the bottom shadow and must take the front's
// usual role, hence swap is true.
TEST(DetectSizeWithDuplex, SwappedSidesReadTheShadowsTheOtherWayRound) {
    SynthPage page = makePage(1, 0, ShadowEdge::Top);
    Detector d;
    const Both r = detect(d, page, makeOption(0), true);
    EXPECT_LT(maxError(r.front, page.paper), 20);
    EXPECT_LT(maxError(r.back, page.backPaper), 20);
}

TEST(DetectSizeWithDuplex, BandHeightsDoNotChangeTheResult) {
    SynthPage page = makePage(1.5, 8);
    Detector whole;
    const Both ref = detect(whole, page, makeOption(8), false, {1500});
    // The heights surround the 21-line window: single lines and bands of 7 fill it over several
    // calls, 20 falls one short, 21 fills it at once. The results must be equal to the pixel,
    // since a band border has no meaning on the page.
    for (const std::vector<int32_t>& h : std::vector<std::vector<int32_t>>{{1}, {7}, {20, 21, 64}}) {
        Detector d;
        const Both r = detect(d, page, makeOption(8), false, h);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.front.pt[i].x, ref.front.pt[i].x);
            EXPECT_EQ(r.front.pt[i].y, ref.front.pt[i].y);
            EXPECT_EQ(r.back.pt[i].x, ref.back.pt[i].x);
            EXPECT_EQ(r.back.pt[i].y, ref.back.pt[i].y);
        }
    }
}

TEST(DetectSizeWithDuplex, LaggingBackMovesUpByTheOffset) {
    SynthPage page = makePage(0, 12);
    Detector d;
    const Both r = detect(d, page, makeOption(12), false);
    EXPECT_LT(maxError(r.front, page.paper), 14);
    EXPECT_LT(maxError(r.back, page.backPaper, 12), 14);

    // Without edges both sides fall back; the back's bottom lies 12 lines higher.
    SynthPageOptions o;
    o.width = 300;
    o.height = 200;
    o.paper = {0, 0, 0, 0, 0};
    o.duplex = true;
    SynthPage blank = ztq::test::makeSynthPage(o);
    Detector e;
    const Both f = detect(e, blank, makeOption(12), false);
    EXPECT_EQ(f.front.rect[1], 200);
    // The page's 200 rows less the offset of 12; pt[0] is the left bottom corner, so it carries
    // the same row.
    EXPECT_EQ(f.back.rect[1], 188);
    EXPECT_EQ(f.back.pt[0].y, 188);
    EXPECT_EQ(f.back.slant.x, 1);
}

TEST(DetectSizeWithDuplex, BandPairsAndRecordsThatDoNotFit) {
    SynthPage page = makePage(0, 0);
    Set f = setOf(page.front);
    Set b = setOf(page.back);
    Detector d;
    EXPECT_EQ(d.first(f, b), kDetectBadParameter);  // not initialised
    Detector::tagOPTION opt = makeOption(0);
    opt.size = 96;
    EXPECT_EQ(d.Initialize(f, b, opt, false), kDetectBadParameter);
    opt.size = Detector::kOptionSize;
    Set other = b;
    other.xdpi = 600;
    EXPECT_EQ(d.Initialize(f, other, opt, false), kDetectBadParameter);
    ztq::test::PixelImage bits = ztq::test::PixelImage::bits(1200, 4);
    Set bitSet{bits.px.data(), 1200, 4, bits.sync, 300, 300, 1, 0};
    EXPECT_EQ(d.Initialize(bitSet, bitSet, opt, false), kDetectBadParameter);

    // The detector has to be initialised here, or first() would refuse the pair for that reason
    // and say nothing about the heights.
    ASSERT_EQ(d.Initialize(f, b, opt, false), 0);
    Set shorter = b;
    shorter.height -= 1;
    EXPECT_EQ(d.first(f, shorter), kDetectBadParameter);
    EXPECT_EQ(d.last(f, Set{}), kErrInvalidData);  // a front band without its back
    EXPECT_EQ(d.last(Set{}, b), kErrInvalidData);
    EXPECT_EQ(d.last(Set{}, Set{}), 0);
}

}  // namespace
