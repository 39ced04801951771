/*
 * Checks CDetectSizeWithDuplex2 from its filters up to the corners it reports, mostly on synthetic
 * two-sided pages whose true corners are known. Side A's filter finds bottom edges and side B's
 * top edges; each side's edges are mirrored and shifted onto the other side, so a result for one
 * side draws on both. detect() runs the needed order of Initialize, first, mid, last and result,
 * and the tests then read the result or the runner's queues and edge arrays. Small hand-made pages
 * and bare filter objects cover thresholds, trimming and scaling, where each expected number can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VumIp/DetectDebug.h"
#include "VumIp/DetectEx.h"
#include "VumIp/DetectSizeWithDuplex2.h"
#include "VumIp/Img2.h"
#include "support/AllocFailure.h"
#include "support/BandSplitter.h"
#include "support/PrivateSlantLog.h"
#include "support/SynthPage.h"
#include "TempDir.h"

namespace {

using ztq::test::Corners;
using ztq::test::PageLayout;
using ztq::test::PointD;
using ztq::test::ShadowEdge;
using ztq::test::SynthImage;
using ztq::test::SynthPage;
using ztq::test::SynthPageOptions;
using Detector = CDetectSizeWithDuplex2;
using Set = ::CImg::tagIMGSET;

// What last() returns when just one side brings lines, as distinct from kDetectBadParameter, which
// first() gives for a pair that does not fit.
constexpr int32_t kInvalidData = 13;

// The option as the extended detector builds it: thresholds 40 and 100, the
// corner margin and trim length 0.
Detector::tagOPTION makeOption(int32_t offset) {
    // Zeroing the record leaves flags, scan direction, page margins and expected paper length at
    // 0, so a test changes just the fields it is about. The same record type serves both
    // Initialize and result.
    Detector::tagOPTION o{};
    o.cbsize = Detector::kOptionSize;
    o.duplex_offset = offset;
    o.duplex_edge_th[0] = o.duplex_edge_th[1] = 40;
    o.duplex_br_th[0] = o.duplex_br_th[1] = 100;
    return o;
}

Set setOf(SynthImage& img) {
    tagVUMIMAGEINFO info = img.info();
    Set s{};
    Convert_VUMIMAGEINFOtoIMGSET(&info, s);
    return s;
}

SynthPageOptions pageOptions(double angle, ShadowEdge shadow, int32_t offset) {
    SynthPageOptions o;
    o.width = 1200;
    o.height = 1500;
    o.paper = {10, 12, 80, 100, angle};
    o.shadow = shadow;
    o.duplex = true;
    o.duplexOffset = offset;
    return o;
}

struct SideResult {
    // Starts at a failure value so that a side nobody asked for cannot pass as a success, which is
    // 0.
    int32_t status = -1;
    Detector::tagDETECTSIZEINFO info{};
};

struct DuplexResult {
    SideResult front;
    SideResult back;
};

// Feeds the two sides in bands of `heights` ({} = the page in one band),
// then asks for the front and the back.
DuplexResult detect(Detector& d, SynthImage& front, SynthImage& back, const Detector::tagOPTION& opt,
                    bool swap, const std::vector<int32_t>& heights = {},
                    const Detector::tagOPTION* resultOpt = nullptr) {
    DuplexResult r;
    const Set f = setOf(front);
    const Set b = setOf(back);
    EXPECT_EQ(d.Initialize(f, b, opt, swap), 0);
    if (heights.empty()) {
        EXPECT_EQ(d.first(f, b), 0);
    } else {
        tagVUMIMAGEINFO fi = front.info();
        tagVUMIMAGEINFO bi = back.info();
        std::vector<ztq::test::OwnedBand> fb = ztq::test::copyBands(fi, heights);
        std::vector<ztq::test::OwnedBand> bb = ztq::test::copyBands(bi, heights);
        // Both sides are cut by the same heights, so band i of the front and band i of the back
        // cover the same rows; the detector refuses pairs of different heights.
        for (size_t i = 0; i < fb.size(); ++i) {
            const Set fs = fb[i].imgset();
            const Set bs = bb[i].imgset();
            EXPECT_EQ(i == 0 ? d.first(fs, bs) : d.mid(fs, bs), 0);
            // A detector that kept pointers into a band it was given would now
            // read the scribbles.
            fb[i].scribble(0);
            bb[i].scribble(0);
        }
    }
    EXPECT_EQ(d.last(Set{}, Set{}), 0);
    // The options for result are separate from those for Initialize. Margins and paper length are
    // read from here, while the duplex offset given at set-up still counts: the margin cases pass
    // offset 0 here and yet see the back moved by 20.
    Detector::tagOPTION ro = resultOpt ? *resultOpt : makeOption(0);
    ro.bFront = 1;
    r.front.info.cbsize = Detector::kInfoSize;
    r.front.status = d.result(r.front.info, ro);
    ro.bFront = 0;
    r.back.info.cbsize = Detector::kInfoSize;
    r.back.status = d.result(r.back.info, ro);
    return r;
}

// Corners named by their place, as the extended detector names them.
struct Named {
    Vum::tagPOINT lt, rt, lb, rb;
};

// The points run round the sheet in one direction. For a level sheet they go left bottom, right
// bottom, right top, left top; when slant.y is the larger they start one corner earlier, at the
// left top. Reading them by index without this test would compare the wrong corners.
Named named(const Detector::tagDETECTSIZEINFO& info) {
    const Vum::tagPOINT* p = info.points;
    if (info.slant.x < info.slant.y) {
        return {p[0], p[3], p[1], p[2]};
    }
    return {p[3], p[2], p[0], p[1]};
}

// Takes the worst of the eight coordinate differences, so one bad corner is enough to fail. dy
// moves the truth up before the comparison.
double maxError(const Detector::tagDETECTSIZEINFO& info, const Corners& truth, double dy = 0) {
    const Named n = named(info);
    auto err = [dy](const Vum::tagPOINT& p, const PointD& t) {
        return std::max(std::abs(p.x - t.x), std::abs(p.y - (t.y - dy)));
    };
    return std::max({err(n.lt, truth.leftTop), err(n.rt, truth.rightTop), err(n.lb, truth.leftBottom),
                     err(n.rb, truth.rightBottom)});
}

std::string describe(const Detector::tagDETECTSIZEINFO& info) {
    std::string s =
        "slant (" + std::to_string(info.slant.x) + ", " + std::to_string(info.slant.y) + ") points";
    for (const Vum::tagPOINT& p : info.points) {
        s += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    }
    return s;
}

// --- Accuracy ------------------------------------------------------------------

struct AccuracyCase {
    double angle;
    ShadowEdge frontShadow;
    int32_t offset;
    // In pixels, for the worst corner: 3 for level sheets and 6 for turned ones in the cases
    // below.
    double tolerance;
    int32_t xdpi = 300;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.angle << "deg_" << (c.frontShadow == ShadowEdge::Top ? "top" : "bottom") << "_offset" << c.offset
        << "_x" << c.xdpi;
}

class DuplexAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(DuplexAccuracy, BothSidesCornersNearTheTruth) {
    const AccuracyCase& c = GetParam();
    SynthPageOptions po = pageOptions(c.angle, c.frontShadow, c.offset);
    // Keeps the page's physical width while the columns get finer: 1200 becomes 2400 at 600 dpi.
    // The rows stay at 1500, so these cases have unequal resolutions across and down.
    po.width = po.width * c.xdpi / 300;
    po.xdpi = c.xdpi;
    SynthPage page = makeSynthPage(po);
    Detector d;
    // A front shadow at the top makes the back side A, as the extended detector does.
    const DuplexResult r =
        detect(d, page.front, page.back, makeOption(c.offset), c.frontShadow == ShadowEdge::Top);
    ASSERT_EQ(r.front.status, 0);
    ASSERT_EQ(r.back.status, 0);
    // The back is reported in the front's rows: a positive offset moves it up.
    const double backShift = c.offset > 0 ? c.offset : 0;
    // A negative offset moves the front instead. With -12, frontShift is -12 and maxError gets 12,
    // so the front is expected 12 rows above where it was drawn and the back where it is.
    const double frontShift = c.offset < 0 ? c.offset : 0;
    const double ef = maxError(r.front.info, page.paper, -frontShift);
    const double eb = maxError(r.back.info, page.backPaper, backShift);
    EXPECT_LE(ef, c.tolerance) << describe(r.front.info);
    EXPECT_LE(eb, c.tolerance) << describe(r.back.info);
    RecordProperty("front_error", std::to_string(ef));
    RecordProperty("back_error", std::to_string(eb));
    if (c.angle == 0) {
        EXPECT_EQ(r.front.info.slant.y, 0);
        EXPECT_EQ(r.back.info.slant.y, 0);
    } else {
        // The slant points along the top edge; a turn to the left comes as (y, x).
        for (const Detector::tagDETECTSIZEINFO* info : {&r.front.info, &r.back.info}) {
            // The back shows the same sheet mirrored, so it turns the other way. At -1.5 degrees
            // the front leans left and the back does not; at 0.5 degrees it is the reverse.
            const bool left = (info == &r.front.info) == (c.angle < 0);
            // At 600 dpi a column is half as wide as a row is high, so 200 columns count as 100
            // before the angle is taken; otherwise the angle would be wrong.
            const double x = info->slant.x * 300.0 / c.xdpi;
            const double y = info->slant.y;
            const double measured = left ? std::atan2(x, y) : std::atan2(y, x);
            // Only the size of the angle is compared, because the order of the slant's parts
            // already tells the direction. A slant in the wrong order would measure 88.5 degrees
            // instead of 1.5 and fail.
            EXPECT_NEAR(measured * 180 / M_PI, std::abs(c.angle), 0.1) << describe(*info);
        }
    }
}

// The -12 case moves the front rather than the back, and the last two cases scan at 600 dpi
// across.
INSTANTIATE_TEST_SUITE_P(
    Pages, DuplexAccuracy,
    ::testing::Values(AccuracyCase{0, ShadowEdge::Top, 20, 3}, AccuracyCase{0, ShadowEdge::Bottom, 20, 3},
                      AccuracyCase{0, ShadowEdge::Top, -12, 3}, AccuracyCase{0.5, ShadowEdge::Top, 20, 6},
                      AccuracyCase{-1.5, ShadowEdge::Bottom, 20, 6}, AccuracyCase{3, ShadowEdge::Top, 0, 6},
                      AccuracyCase{-3, ShadowEdge::Top, 20, 6},
                      AccuracyCase{0, ShadowEdge::Bottom, 20, 3, 600},
                      AccuracyCase{1.5, ShadowEdge::Top, 20, 6, 600}));

// Bands of any height, in any layout, give the result of the whole gray page:
// the queues carry lines over from band to band in copies of their own.
struct BandCase {
    PageLayout layout;
    // Empty means the whole page in one band, which detect() hands to first() alone.
    std::vector<int32_t> heights;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << (c.layout == PageLayout::Gray              ? "gray"
            : c.layout == PageLayout::ColorPixelOrder ? "pixel"
                                                      : "line")
        << "_bands";
    for (int32_t h : c.heights) {
        *os << "_" << h;
    }
}

class DuplexBands : public ::testing::TestWithParam<BandCase> {};

// describe() covers the slant and the four points in a form that reads well on failure; the
// rectangle is not part of that text, so its sides are compared one by one.
void expectSameInfo(const Detector::tagDETECTSIZEINFO& a, const Detector::tagDETECTSIZEINFO& b) {
    EXPECT_EQ(describe(a), describe(b));
    EXPECT_EQ(a.rect.left, b.rect.left);
    EXPECT_EQ(a.rect.bottom, b.rect.bottom);
    EXPECT_EQ(a.rect.right, b.rect.right);
    EXPECT_EQ(a.rect.top, b.rect.top);
}

TEST_P(DuplexBands, BandsGiveTheWholePageResult) {
    const BandCase& c = GetParam();
    SynthPageOptions o = pageOptions(-1.5, ShadowEdge::Top, 20);
    o.syncPad = 3;
    SynthPage gray = makeSynthPage(o);
    // Changed after the gray page is made, so the two pages differ in nothing but their pixel
    // layout and any difference in the result comes from the layout or the bands.
    o.layout = c.layout;
    SynthPage page = makeSynthPage(o);
    Detector ref;
    const DuplexResult whole = detect(ref, gray.front, gray.back, makeOption(20), true);
    Detector d;
    const DuplexResult banded = detect(d, page.front, page.back, makeOption(20), true, c.heights);
    expectSameInfo(banded.front.info, whole.front.info);
    expectSameInfo(banded.back.info, whole.back.info);
    // The queue counts lines, not bands, so each split must add up to the page's 1500 rows.
    EXPECT_EQ(d.runner().queueA().received(), o.height);
}

INSTANTIATE_TEST_SUITE_P(Splits, DuplexBands,
                         ::testing::Values(BandCase{PageLayout::Gray, {64}}, BandCase{PageLayout::Gray, {1}},
                                           BandCase{PageLayout::Gray, {3, 5, 7}},
                                           BandCase{PageLayout::ColorPixelOrder, {}},
                                           BandCase{PageLayout::ColorPixelOrder, {17}},
                                           BandCase{PageLayout::ColorLineOrder, {}},
                                           BandCase{PageLayout::ColorLineOrder, {1, 40}}));

// --- Filters --------------------------------------------------------------------

// A small gray page whose columns hold dark runs over a backing of 225.
struct RunPage {
    std::vector<uint8_t> pixels;
    // Points into pixels above. Moving the struct keeps the buffer and the pointer valid, but a
    // copy's set would still point at the pixels of the original.
    Set set{};
};

// The values sit around the thresholds of 40 and 100. A pixel of 60 is 165 below the backing and
// darker than 100, so it counts. 120 differs by 105 but is too bright, and 200 is dark by just 25.
RunPage runPage() {
    constexpr int32_t w = 4;
    constexpr int32_t h = 80;
    RunPage p;
    p.pixels.assign(w * h, 225);
    auto run = [&](int32_t x, int32_t from, int32_t to, uint8_t v) {
        for (int32_t y = from; y <= to; ++y) {
            p.pixels[static_cast<size_t>(y * w + x)] = v;
        }
    };
    run(0, 30, 35, 60);  // two runs
    run(0, 50, 55, 60);
    run(1, 30, 35, 120);       // not darker than the brightness threshold
    run(2, 30, 35, 200);       // too small a difference
    run(3, h - 2, h - 1, 60);  // a run that lasts to the end of the page
    p.set = Set{p.pixels.data(), w, h, w, 300, 300, 8, 0};
    return p;
}

struct ExtentCase {
    int32_t dpi;
    uint32_t flag;
    uint8_t reverse;
    int32_t extentA;  // side A's filter looks this far (down, or up when reversed)
    int32_t extentB;  // side B's filter looks this far up
    int32_t window;
};

TEST(DuplexFilters, ExtentsAndWindow) {
    // Normally side A looks down and side B up, so the window is both extents and the current
    // line: 10 + 10 + 1 = 21. Reversed, both look up and share the same lines, which leaves 10 + 1
    // = 11. The extent does not simply follow the resolution: 200 dpi gets the same 10 lines as
    // 300 dpi.
    const ExtentCase cases[] = {
        {300, 0, 0, 10, 10, 21}, {600, 0, 0, 20, 20, 41}, {300, 1, 0, 2, 2, 5},
        {300, 0, 1, 10, 10, 11}, {200, 0, 0, 10, 10, 21}, {150, 1, 1, 1, 1, 2},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, flag " + std::to_string(c.flag) + ", reverse " +
                     std::to_string(c.reverse));
        // Set-up needs the geometry but no pixels, so a null image pointer is accepted here,
        // unlike in first().
        const Set page{nullptr, 100, 50, 100, c.dpi, c.dpi, 8, 0};
        Detector::tagOPTION o = makeOption(0);
        o.dwFlag = c.flag;
        o.bReverseScan = c.reverse;
        Detector d;
        ASSERT_EQ(d.Initialize(page, page, o, false), 0);
        const Detector::CEdgeFltRunner& r = d.runner();
        EXPECT_EQ(c.reverse ? r.filterA().m_top : r.filterA().m_bottom, c.extentA);
        EXPECT_EQ(r.filterB().m_top, c.extentB);
        EXPECT_EQ(r.window(), c.window);
        // Read backwards, the bottom shadow's edge is met from the other side, so side A works
        // with a top filter.
        EXPECT_EQ(r.fltAIsTop(), c.reverse != 0);
    }
}

TEST(DuplexFilters, FilteringStartsWhenTheWindowIsFull) {
    RunPage p = runPage();
    Detector d;
    ASSERT_EQ(d.Initialize(p.set, p.set, makeOption(0), false), 0);
    Set band = p.set;
    band.height = 20;
    // Twenty lines are one short of the 21-line window, so nothing may be filtered yet.
    ASSERT_EQ(d.first(band, band), 0);
    EXPECT_EQ(d.runner().queueA().getQueLine(), 20);
    EXPECT_EQ(d.runner().queueA().popped(), 0);
    band.img += 20 * band.sync;
    band.height = 1;
    ASSERT_EQ(d.mid(band, band), 0);
    EXPECT_EQ(d.runner().queueA().getQueLine(), 20);
    EXPECT_EQ(d.runner().queueB().popped(), 1);
}

TEST(DuplexFilters, TopKeepsTheFirstRunBottomTheLast) {
    struct Case {
        uint32_t flag;
        // One entry for each column of runPage, with -1 where no edge was found. In the
        // single-line form, row 32 looks up at row 30 and finds it dark, so the first run's edge
        // is 32; row 53 looks down at row 55 in the same way. Column 3 has no bottom edge, as its
        // run has no backing below it.
        std::vector<int32_t> top;
        std::vector<int32_t> bottom;
    };
    // Runs of rows 30-35 and 50-55. The two-line mean misses a run's first
    // row; the single-line forms look 2 lines away, not 10, so within a run
    // of 6 they see dark pixels above or below after 2 rows.
    const Case cases[] = {{0, {36, -1, -1, 80}, {49, -1, -1, -1}},
                          {Detector::kFlagSingleLineFilters, {32, -1, -1, 80}, {53, -1, -1, -1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        RunPage p = runPage();
        Detector d;
        Detector::tagOPTION o = makeOption(0);
        o.dwFlag = c.flag;
        ASSERT_EQ(d.Initialize(p.set, p.set, o, false), 0);
        ASSERT_EQ(d.first(p.set, p.set), 0);
        // Side B's top filter: the row after the first run; a run still going
        // at the page's end keeps the row after its last line.
        EXPECT_EQ(d.runner().filterB().m_edge, c.top);
        // Side A's bottom filter: the row before the last run.
        EXPECT_EQ(d.runner().filterA().m_edge, c.bottom);
    }
}

TEST(DuplexFilters, ShortFragmentsAreRemovedBeforeTheMedian) {
    Detector::CEdgeFlt_TopShadowEdge f;
    // init sizes the edge array to the 300 columns of the set, so it has to come before the fills
    // below.
    f.init(Set{nullptr, 300, 10, 0, 300, 300, 8, 0}, 0);
    std::fill(f.m_edge.begin() + 10, f.m_edge.begin() + 69, 100);    // 59 columns: 5 mm
    std::fill(f.m_edge.begin() + 100, f.m_edge.begin() + 160, 200);  // 60 columns
    f.m_edge[130] = 230;                                             // a spike the median removes
    // Five millimetres are 59.06 columns at 300 dpi, so the run of 59 goes and the run of 60
    // stays. The kept run must also hold its full length from 100 to 159: the median may level the
    // spike but not eat the ends.
    f.noizegate(300, 300);
    EXPECT_EQ(f.getLeftEdge(), 100);
    EXPECT_EQ(f.getRightEdge(), 159);
    EXPECT_TRUE(
        std::all_of(f.m_edge.begin() + 100, f.m_edge.begin() + 160, [](int32_t e) { return e == 200; }));
}

TEST(DuplexFilters, TrimRemovesEndsThatCurlTheWrongWay) {
    struct Case {
        const char* name;
        bool top;
        std::vector<int32_t> in;
        std::vector<int32_t> out;
    };
    // With a trim length of 3, an end is cut back to the most extreme row near it. In the first
    // case the left end is 20 in column 1, and the largest row in the next three columns is 22 in
    // column 4, so columns 1 to 3 are cleared. Bottom edges go by the smallest row: 50, 49, 48
    // loses its first two columns. An end that already is the extreme stays.
    const Case cases[] = {
        {"top edge, left end curls up",
         true,
         {-1, 20, 21, 21, 22, 18, 18, 18, 18, 18},
         {-1, -1, -1, -1, 22, 18, 18, 18, 18, 18}},
        {"top edge, right end curls up",
         true,
         {18, 18, 18, 18, 18, 18, 17, 17, 16, -1},
         {18, 18, 18, 18, 18, 18, -1, -1, -1, -1}},
        {"top edge, ends curl down",
         true,
         {20, 19, 18, 18, 18, 18, 18, 18, 19, 20},
         {20, 19, 18, 18, 18, 18, 18, 18, 19, 20}},
        {"bottom edge, left end curls down",
         false,
         {50, 49, 48, 50, 50, 50, 50, 50, 50, 50},
         {-1, -1, 48, 50, 50, 50, 50, 50, 50, 50}},
        {"bottom edge, right end curls down",
         false,
         {50, 50, 50, 50, 50, 50, 50, 50, 49, 51},
         {50, 50, 50, 50, 50, 50, 50, 50, 49, -1}},
    };
    for (const Case& c : cases) {
        Detector::CEdgeFlt_BtmShadowEdge f;
        f.m_edge = c.in;
        f.m_trim = 3;
        // The argument picks the direction, not the class, which is why one bottom filter type can
        // serve the top cases too.
        f.trim(c.top);
        EXPECT_EQ(f.m_edge, c.out) << c.name;
    }
    Detector::CEdgeFlt_TopShadowEdge f;
    // init takes the trim length in millimetres and keeps it in columns: 59.06 becomes 59.
    f.init(Set{nullptr, 10, 10, 0, 300, 300, 8, 0}, 5);
    EXPECT_EQ(f.m_trim, 59);  // 5 mm at 300 dpi
}

TEST(DuplexFilters, NormalizeBringsEdgesToTheLowerResolution) {
    Detector::CEdge e;
    e.m_edge = {10, 11, 12, 13, 14, 15, -1, 17};
    // Columns are twice as fine as rows, so every second one is kept and the rows stay: columns 0,
    // 2, 4 and 6 give 10, 12, 14 and -1.
    e.normalize(600, 300);
    EXPECT_EQ(e.m_edge, (std::vector<int32_t>{10, 12, 14, -1}));
    // Now the rows are the finer ones and are scaled by 3/4, rounding down: 10 gives 7, 12 gives 9
    // and 14 gives 10. The -1 is a mark and not a row, so it must pass through unscaled.
    e.normalize(300, 400);
    EXPECT_EQ(e.m_edge, (std::vector<int32_t>{7, 9, 10, -1}));
    e.normalize(300, 300);
    EXPECT_EQ(e.m_edge, (std::vector<int32_t>{7, 9, 10, -1}));
}

// --- Edge assembly -------------------------------------------------------------

TEST(DuplexEdges, OtherSidesEdgeIsMirroredAndShiftedByTheOffset) {
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        // Side A carries the bottom shadow: the front's, or the back's when swapped.
        SynthPage page = makeSynthPage(pageOptions(0, swap ? ShadowEdge::Top : ShadowEdge::Bottom, 20));
        Detector d;
        detect(d, page.front, page.back, makeOption(20), swap);
        const Detector::CEdgeFltRunner& r = d.runner();
        const int32_t w = page.front.width;
        // Rows of side B lie 20 lines below those of side A when the front is side A.
        const int32_t bBelowA = swap ? -20 : 20;
        int32_t seen = 0;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t eB = r.filterB().m_edge[static_cast<size_t>(x)];
            if (eB != -1) {
                // An edge of side B in column 100, row 200 lands in column 1099 of side A, at row
                // 180, or at row 220 when swapped. The back is seen from behind, hence the
                // mirrored column.
                ASSERT_EQ(r.edgeBonA().m_edge[static_cast<size_t>(w - 1 - x)], eB - bBelowA) << x;
                ++seen;
            }
            const int32_t eA = r.filterA().m_edge[static_cast<size_t>(x)];
            if (eA != -1) {
                ASSERT_EQ(r.edgeAonB().m_edge[static_cast<size_t>(w - 1 - x)], eA + bBelowA) << x;
            }
        }
        // Columns without an edge are skipped above, so without this count an empty edge array
        // would pass. The paper's 80 mm are about 945 columns.
        EXPECT_GT(seen, 900);
        // Side B's top edge seen from side A is side A's own top edge.
        const Corners& truthA = swap ? page.backPaper : page.paper;
        // On a level page the top edge has one row throughout, so the middle column, surely under
        // the paper, can be compared with the corner's row. Column 600 of side A mirrors to 599 on
        // side B.
        const int32_t mid = w / 2;
        EXPECT_NEAR(r.edgeBonA().m_edge[static_cast<size_t>(mid)], truthA.leftTop.y, 1);
        EXPECT_NEAR(r.filterB().m_edge[static_cast<size_t>(w - 1 - mid)], truthA.leftTop.y + bBelowA, 1);
    }
}

TEST(DuplexEdges, ReverseScanReadsSideALastLineFirst) {
    SynthPage page = makeSynthPage(pageOptions(1.5, ShadowEdge::Bottom, 20));
    Detector normal;
    const DuplexResult n = detect(normal, page.front, page.back, makeOption(20), false);
    Detector::tagOPTION o = makeOption(20);
    o.bReverseScan = 1;
    Detector reverse;
    const DuplexResult r = detect(reverse, page.front, page.back, o, false);
    Detector::tagOPTION current{};
    reverse.get_current_option(current);
    EXPECT_EQ(current.bReverseScan, 1);
    // After turning back, side A's edge rows are the image's own rows.
    const std::vector<int32_t>& a = reverse.runner().filterA().m_edge;
    const std::vector<int32_t>& b = normal.runner().filterA().m_edge;
    // The loop indexes both arrays with one counter, so their sizes must agree before it starts.
    ASSERT_EQ(a.size(), b.size());
    int32_t valid = 0;
    for (size_t x = 0; x < a.size(); ++x) {
        ASSERT_EQ(a[x] == -1, b[x] == -1) << x;
        if (a[x] != -1) {
            // Reversed, side A's filter comes at the edge from the other side, so the two runs may
            // differ by one row but must find an edge in the same columns.
            ASSERT_NEAR(a[x], b[x], 1) << x;
            ++valid;
        }
    }
    EXPECT_GT(valid, 900);
    for (const auto& [x, y] :
         {std::pair{&r.front.info, &n.front.info}, std::pair{&r.back.info, &n.back.info}}) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(x->points[i].x, y->points[i].x, 1) << describe(*x) << " vs " << describe(*y);
            EXPECT_NEAR(x->points[i].y, y->points[i].y, 1) << describe(*x) << " vs " << describe(*y);
        }
    }
    EXPECT_LE(maxError(r.front.info, page.paper), 6) << describe(r.front.info);
    EXPECT_LE(maxError(r.back.info, page.backPaper, 20), 6) << describe(r.back.info);
}

// --- Feeding and set-up ----------------------------------------------------------

TEST(DuplexFeeding, LastBandsOfBothSidesOrNone) {
    RunPage p = runPage();
    Detector d;
    ASSERT_EQ(d.Initialize(p.set, p.set, makeOption(0), false), 0);
    Set band = p.set;
    band.height = 10;
    EXPECT_EQ(d.last(Set{}, Set{}), 0);
    EXPECT_EQ(d.last(band, Set{}), kInvalidData);
    EXPECT_EQ(d.last(Set{}, band), kInvalidData);
    // A band with a pixel pointer but no lines counts as missing, just like an empty set.
    Set noLines = band;
    noLines.height = 0;
    EXPECT_EQ(d.last(band, noLines), kInvalidData);
    // The refused calls must not have taken any lines from the side that did have a band, or the
    // two queues would drift apart.
    EXPECT_EQ(d.runner().queueA().received(), 0);
    EXPECT_EQ(d.last(band, band), 0);
    EXPECT_EQ(d.runner().queueA().received(), 10);
}

TEST(DuplexFeeding, BadRecordsAndGeometriesAreRefused) {
    const int32_t bad = kDetectBadParameter;
    RunPage p = runPage();
    const Set page = p.set;
    // Each call gets a fresh detector, so a refusal cannot depend on what an earlier set-up left
    // behind.
    auto init = [&](Set f, Set b, uint32_t cbsize = Detector::kOptionSize) {
        Detector d;
        Detector::tagOPTION o = makeOption(0);
        o.cbsize = cbsize;
        return d.Initialize(f, b, o, false);
    };
    EXPECT_EQ(init(page, page, 95), bad);
    Set s = page;
    s.xdpi = 0;
    EXPECT_EQ(init(s, s), bad);
    s = page;
    s.ydpi = 25;  // below one pixel per millimetre
    EXPECT_EQ(init(s, s), bad);
    s = page;
    s.bpp = 1;
    EXPECT_EQ(init(s, s), bad);
    s = page;
    s.width = 3;
    EXPECT_EQ(init(page, s), bad);
    s = page;
    s.height = 79;
    EXPECT_EQ(init(page, s), bad);

    Detector d;
    ASSERT_EQ(d.Initialize(page, page, makeOption(0), false), 0);
    s = page;
    // The page was set up with 4 columns, so lines of 3 pixels, or lines stored 2 bytes apart,
    // would be read past their end.
    s.width = 3;
    EXPECT_EQ(d.first(s, s), bad) << "narrower than the page";
    s = page;
    s.sync = 2;
    EXPECT_EQ(d.first(s, s), bad) << "lines shorter than the width";
    s = page;
    s.height = 10;
    EXPECT_EQ(d.first(page, s), bad) << "sides of different heights";
    s = page;
    s.img = nullptr;
    EXPECT_EQ(d.first(page, s), bad);
    // A refusal leaves the detector as it was: no line was counted, and a good pair is still
    // accepted as the first one.
    EXPECT_EQ(d.runner().queueA().received(), 0);
    EXPECT_EQ(d.first(page, page), 0);
}

TEST(DuplexFeeding, OutOfMemoryAtSetUp) {
    RunPage p = runPage();
    // Lets 0, 1 or 2 allocations succeed before one fails, so set-up breaks at three different
    // points and must report each as a status instead of throwing.
    for (int ok : {0, 1, 2}) {
        Detector d;
        {
            // The inner block ends the forced failures before the calls below, which may need
            // memory of their own.
            ztq::test::FailAllocationsAfter fail(ok);
            EXPECT_EQ(d.Initialize(p.set, p.set, makeOption(0), false), kDetectNoMemory) << ok;
        }
        EXPECT_EQ(d.first(p.set, p.set), kDetectBadParameter) << "not fed after a failed set-up";
        Detector::tagDETECTSIZEINFO info{};
        Detector::tagOPTION o = makeOption(0);
        o.bFront = 1;
        EXPECT_EQ(d.result(info, o), 0);
        // info starts zeroed, so the 1 comes from result(): even without a set-up it succeeds and
        // gives the level fallback slant.
        EXPECT_EQ(info.slant.x, 1);
    }
}

// --- Result ------------------------------------------------------------------------

struct MarginCase {
    const char* name;
    int32_t left, right, top;
    int32_t offset;
    Detector::tagEDGERECT front;  // with rows 1500 and width 1200
    Detector::tagEDGERECT back;
};

TEST(DuplexResult, SideWithoutEdgesGetsTheMarginRectangle) {
    // The right side is the width less its margin, 1200 - 12 = 1188. An offset of 20 takes the
    // back's bottom to 1480 and one of -12 the front's to 1488, while the top stays put. A margin
    // that is negative or, like 1300, wider than the page counts as 0.
    const MarginCase cases[] = {
        {"margins", 11, 12, 22, 0, {11, 1500, 1188, 22}, {11, 1500, 1188, 22}},
        {"back shifted", 11, 12, 22, 20, {11, 1500, 1188, 22}, {11, 1480, 1188, 22}},
        {"front shifted", 11, 12, 22, -12, {11, 1488, 1188, 22}, {11, 1500, 1188, 22}},
        {"negative margins", -5, 1300, -3, 0, {0, 1500, 1200, 0}, {0, 1500, 1200, 0}},
    };
    // The front shows no paper, so neither side has a bottom edge.
    SynthPage page = makeSynthPage(pageOptions(0, ShadowEdge::Top, 0));
    // swap is false below, so this blank front is side A, the side that bottom edges come from.
    // The back still shows its paper, which is not enough for a result on either side.
    SynthImage blank = page.front;
    std::fill(blank.pixels.begin(), blank.pixels.end(), 225);
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        Detector::tagOPTION ro = makeOption(0);
        ro.leftMargin = c.left;
        ro.rightMargin = c.right;
        ro.topMargin = c.top;
        Detector d;
        const DuplexResult r = detect(d, blank, page.back, makeOption(c.offset), false, {}, &ro);
        for (const auto& [info, rect] :
             {std::pair{&r.front.info, c.front}, std::pair{&r.back.info, c.back}}) {
            EXPECT_EQ(info->slant.x, 1);
            EXPECT_EQ(info->slant.y, 0);
            EXPECT_EQ(info->rect.left, rect.left);
            EXPECT_EQ(info->rect.bottom, rect.bottom);
            EXPECT_EQ(info->rect.right, rect.right);
            EXPECT_EQ(info->rect.top, rect.top);
            EXPECT_EQ(info->points[0].x, rect.left);
            EXPECT_EQ(info->points[0].y, rect.bottom);
            EXPECT_EQ(info->points[2].x, rect.right);
            EXPECT_EQ(info->points[2].y, rect.top);
        }
    }
}

TEST(DuplexResult, LengthChecksFallBackUnlessSkipped) {
    // The half degree keeps a measured slant away from (1, 0), which is how the loop below tells a
    // fallback from a real result.
    SynthPage page = makeSynthPage(pageOptions(0.5, ShadowEdge::Bottom, 0));
    struct Case {
        const char* name;
        int32_t paperLength;
        int32_t bottomMargin;
        bool baseBottom;
        bool fallsBack;
    };
    // The paper length is added to the top margin of 50 and held against the scan: 1450 just fills
    // the 1500 rows, and 1451 is one too many. A slant taken from the bottom edge needs a bottom
    // margin of at least 5 mm, which is 59 rows at 300 dpi.
    const Case cases[] = {
        {"page fits", 1450, 0, false, false},
        {"expected paper longer than the scan", 1451, 0, false, true},
        {"bottom slant with a margin below 5 mm", 0, 58, true, true},
        {"bottom slant with a margin of 5 mm", 0, 59, true, false},
    };
    for (const Case& c : cases) {
        for (bool skip : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (skip ? ", checks skipped" : ""));
            Detector::tagOPTION o = makeOption(0);
            o.bIsBaseBack[0] = o.bIsBaseBack[1] = c.baseBottom;
            o.dwFlag = skip ? Detector::kFlagNoLengthChecks : 0;
            Detector::tagOPTION ro = makeOption(0);
            ro.paperSize.cy = c.paperLength;
            ro.topMargin = 50;
            ro.bottomMargin = c.bottomMargin;
            Detector d;
            const DuplexResult r = detect(d, page.front, page.back, o, false, {}, &ro);
            const bool rolledBack = r.front.info.slant.x == 1 && r.front.info.slant.y == 0;
            // With the checks skipped, all four cases must keep the measured result.
            EXPECT_EQ(rolledBack, c.fallsBack && !skip) << describe(r.front.info);
            if (rolledBack) {
                EXPECT_EQ(r.front.info.rect.top, 50);
            } else {
                EXPECT_LE(maxError(r.front.info, page.paper), 6);
            }
        }
    }
}

// Front and back of two different sheets: the front's top edge comes from the
// back, its bottom edge from the front.
TEST(DuplexResult, EdgesMustAgreeWithinSixDegrees) {
    struct Case {
        const char* name;
        double bottomAngle;
        double topAngle;
        bool baseBottom;
        double expected;  // degrees of the front's slant; NAN: none
    };
    // The slant follows the top edge unless baseBottom is set: for 1 and 3 degrees it is 3, or 1
    // from the bottom. Edges turned to opposite sides are refused even when they are just 2
    // degrees apart.
    const Case cases[] = {
        {"8 degrees apart", 4, -4, false, NAN},
        {"7 degrees apart", 1, 8, false, NAN},
        {"turned both ways", -1, 1, false, NAN},  // the two slants point across each other
        {"2 degrees apart", 1, 3, false, 3},
        {"2 degrees apart, from the bottom", 1, 3, true, 1},
        {"2 degrees apart, to the left", -1, -3, false, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SynthPage bottomSheet = makeSynthPage(pageOptions(c.bottomAngle, ShadowEdge::Bottom, 0));
        SynthPage topSheet = makeSynthPage(pageOptions(c.topAngle, ShadowEdge::Bottom, 0));
        Detector::tagOPTION o = makeOption(0);
        o.bIsBaseBack[0] = c.baseBottom;
        Detector::tagOPTION ro = makeOption(0);
        // Five millimetres of bottom margin, without which the case based on the bottom edge would
        // fall back on the length check and not reach the comparison of angles.
        ro.bottomMargin = 59;
        Detector d;
        const DuplexResult r = detect(d, bottomSheet.front, topSheet.back, o, false, {}, &ro);
        const Vum::tagPOINT s = r.front.info.slant;
        // NAN compares unequal to everything, itself included, so it has to be asked for with
        // isnan.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(s.x, 1);
            EXPECT_EQ(s.y, 0);
            EXPECT_GT(r.front.info.rect.right - r.front.info.rect.left, 900)
                << "the measured rectangle stays";
        } else {
            // Turns the two orders of the slant into one signed angle: (1000, 52) gives about 3
            // degrees and (52, 1000) about -3.
            const double angle = s.x >= s.y ? std::atan2(s.y, s.x) : -std::atan2(s.x, s.y);
            EXPECT_NEAR(angle * 180 / M_PI, c.expected, 0.15) << describe(r.front.info);
        }
    }
}

TEST(DuplexResult, CornerMarginMovesEveryCornerInward) {
    for (double angle : {0.0, 2.0, -2.0}) {
        SCOPED_TRACE(angle);
        SynthPage page = makeSynthPage(pageOptions(angle, ShadowEdge::Bottom, 0));
        Detector plain;
        const DuplexResult p = detect(plain, page.front, page.back, makeOption(0), false);
        Detector::tagOPTION o = makeOption(0);
        // The margin goes in at set-up. detect() asks for the results with a margin of 0, and the
        // corners must move all the same.
        o.pointMargin = 11;
        Detector moved;
        const DuplexResult m = detect(moved, page.front, page.back, o, false);
        for (const auto& side :
             {std::pair{&p.front.info, &m.front.info}, std::pair{&p.back.info, &m.back.info}}) {
            const auto* b = side.second;  // a variable, not a binding: clang 14 cannot capture those
            const Named n0 = named(*side.first);
            const Named n1 = named(*b);
            // Level pages move by half the margin across, turned ones by the whole.
            const int32_t across = angle == 0 ? 5 : 11;
            // The signs point into the sheet, with rows growing downwards: the left top corner
            // moves right and down (1, 1), the right bottom one left and up (-1, -1). One pixel of
            // slack allows for rounding.
            auto expectMove = [&](Vum::tagPOINT from, Vum::tagPOINT to, int sx, int sy) {
                EXPECT_NEAR(to.x - from.x, sx * across, 1) << describe(*b);
                EXPECT_NEAR(to.y - from.y, sy * 11, 1) << describe(*b);
            };
            expectMove(n0.lt, n1.lt, 1, 1);
            expectMove(n0.rt, n1.rt, -1, 1);
            expectMove(n0.lb, n1.lb, 1, -1);
            expectMove(n0.rb, n1.rb, -1, -1);
        }
    }
}

TEST(DuplexResult, EveryOtherSlantGoesToTheLog) {
    ztq::test::TempDir dir;
    const std::string path = (dir / "detectslant.log").string();
    ztq::test::writeFile(path, "");
    // Has to come before the first detection. path outlives the redirection, which ends before the
    // function does.
    detail::setSlantLogPathForTest(path.c_str());
    SynthPage page = makeSynthPage(pageOptions(3, ShadowEdge::Bottom, 0));
    for (int i = 0; i < 2; ++i) {
        Detector d;
        detect(d, page.front, page.back, makeOption(0), false);
    }
    // Two runs with two sides each make four slants, of which the log gets two. The flag is a
    // global, so its state carries over from one detector to the next.
    EXPECT_TRUE(g_IsFront);
    const std::string log = ztq::test::readFile(path);
    ztq::test::restoreSlantLog();
    // The two fronts' top edges; the backs' are not written.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // Both runs saw the same page, so the second line must repeat the first; the position of the
    // first line break serves as the length of both pieces.
    EXPECT_EQ(log.substr(0, log.find('\n')), log.substr(log.find('\n') + 1, log.find('\n'))) << log;
}

}  // namespace
