#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/SideEdge.h"
#include "support/AllocFailure.h"
#include "support/BandSplitter.h"
#include "support/SynthPage.h"

using Detector = CDetectSlantAndSize_SideEdge;
using ztq::test::Backing;
using ztq::test::PageLayout;

namespace {

constexpr uint32_t kBad = kStatusBadParameter;
constexpr uint32_t kNoMemory = kStatusNoMemory;

// The record the black-backing path of the one-radiate detector gives.
Detector::tagOPTION option(int32_t minRun = 2000, int32_t sideMargin = 1500) {
    Detector::tagOPTION o{};
    o.cbsize = 76;
    o.brightLevel = 50;
    o.minRun = minRun;
    o.sideMargin = sideMargin;
    return o;
}

// Lines of `width` pixels at 8 bits and 300 dpi, dark (10) unless painted.
struct Lines {
    ztq::test::SynthImage image;

    Lines(int32_t width, int32_t spp, int32_t height) {
        image.width = width;
        image.height = height;
        image.spp = spp;
        image.sync = width * spp;
        image.xdpi = 300;
        image.ydpi = 300;
        image.pixels.assign(static_cast<size_t>(image.sync) * height, 10);
    }
    // Columns from..to (inclusive) of line y set to `v` in every sample.
    void paint(int32_t y, int32_t from, int32_t to, uint8_t v = 240) {
        auto row = image.pixels.begin() + y * image.sync;
        std::fill(row + from * image.spp, row + (to + 1) * image.spp, v);
    }
    tagVUMIMAGEINFO info() { return image.info(); }
};

// Initialises `d` for the whole of `page` and scans it.
void scan(Detector& d, Lines& page) {
    tagVUMIMAGEINFO info = page.info();
    const auto opt = option();
    ASSERT_EQ(d.Initialize(&info, &opt), 0u);
    ASSERT_EQ(d.Image(&info), 0);
}

int32_t edgeOf(const Detector& d, bool left, int32_t y) {
    return d.GetEdgePointCore(left)[y / Document_Edge_Cluster_Length][y % Document_Edge_Cluster_Length];
}

}  // namespace

// At 300 dpi a 2000 um run is R = 23 pixels and a 1500 um margin skips 17 pixels
// at each end. Gray lines need a page pixel after more than R page pixels (25 in
// all) and keep the run's outer pixels; colour lines end as the run passes R (24
// pixels) and keep the pixels just outside it. The right search only looks past
// the pixel where the left one stopped.
TEST(SideEdgeLine, RunLengthRulesAt300Dpi) {
    struct Case {
        const char* name;
        int32_t spp;
        std::vector<std::pair<int32_t, int32_t>> runs;
        int32_t left, right;
    };
    const Case cases[] = {
        {"gray run of 50 pixels is found", 1, {{40, 89}}, 40, 89},
        {"gray run of 49 pixels is not: the right search starts after the left one's stop",
         1,
         {{40, 88}},
         -1,
         -1},
        {"colour run of 48 pixels is found, edges outside it", 3, {{40, 87}}, 39, 88},
        {"colour run of 47 pixels is not", 3, {{40, 86}}, -1, -1},
        {"the margins are skipped", 1, {{0, 199}}, 17, 182},
        {"outermost runs of 25 pixels give the edges", 1, {{30, 54}, {90, 95}, {126, 150}}, 30, 150},
        {"a run of 24 pixels is not taken", 1, {{30, 53}, {60, 110}}, 60, 110},
        {"a run inside the right margin only", 1, {{184, 199}}, -1, -1},
        {"a run cut by the right margin", 1, {{120, 199}}, 120, 182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines page(200, c.spp, 1);
        for (auto [from, to] : c.runs) {
            page.paint(0, from, to);
        }
        Detector d;
        ASSERT_NO_FATAL_FAILURE(scan(d, page));
        EXPECT_EQ(d.GetLineCount(), 1);
        EXPECT_EQ(edgeOf(d, true, 0), c.left);
        EXPECT_EQ(edgeOf(d, false, 0), c.right);
    }
}

// A column's run must pass V = 23 lines; the column scan covers lWidth - 4 x skip
// columns from the left margin; a line without a long run leaves the runs alone.
TEST(SideEdgeLine, ColumnRuns) {
    Lines page(200, 1, 41);
    for (int32_t y = 5; y <= 40; ++y) {
        page.paint(y, 0, 199);
    }
    Detector d;
    ASSERT_NO_FATAL_FAILURE(scan(d, page));
    EXPECT_EQ(d.GetTopEdge()[17], 4) << "the row above the run's first line";
    EXPECT_EQ(d.GetBottomEdge()[17], 40);
    EXPECT_EQ(d.GetTopEdge()[148], 4);
    EXPECT_EQ(d.GetTopEdge()[149], -1) << "from lWidth - 3 x skip on";
    EXPECT_EQ(d.GetTopEdge()[16], -1) << "inside the left margin";

    for (bool dividerHasARun : {false, true}) {
        SCOPED_TRACE(dividerHasARun ? "divider line with a run elsewhere" : "dark divider line");
        Lines split(200, 1, 31);
        for (int32_t y = 0; y <= 30; ++y) {
            if (y != 15) {
                split.paint(y, 40, 100);
            }
        }
        if (dividerHasARun) {
            split.paint(15, 120, 180);
        }
        Detector s;
        ASSERT_NO_FATAL_FAILURE(scan(s, split));
        EXPECT_EQ(edgeOf(s, true, 15), dividerHasARun ? 120 : -1);
        EXPECT_EQ(s.GetTopEdge()[50], dividerHasARun ? -1 : 0);
        EXPECT_EQ(s.GetBottomEdge()[50], dividerHasARun ? -1 : 30);
    }
}

TEST(SideEdgeLine, StopsAfter65536Lines) {
    Lines page(40, 1, Detector::kMaxLines);
    Detector d;
    ASSERT_NO_FATAL_FAILURE(scan(d, page));
    EXPECT_EQ(d.GetLineCount(), 65536);
    tagVUMIMAGEINFO info = page.info();
    info.lHeight = 1;
    EXPECT_EQ(static_cast<uint32_t>(d.Image(&info)), kBad);
    EXPECT_EQ(d.GetLineCount(), 65536);
    const auto opt = option();
    EXPECT_EQ(d.Calc(&opt), 0u);
}

TEST(SideEdgeInit, RefusesWhatItCannotScan) {
    struct Case {
        const char* name;
        void (*change)(tagVUMIMAGEINFO&, Detector::tagOPTION&);
        uint32_t status;
    };
    const Case cases[] = {
        {"16 bits", [](tagVUMIMAGEINFO& i, Detector::tagOPTION&) { i.lBps = 16; }, kBad},
        {"no samples", [](tagVUMIMAGEINFO& i, Detector::tagOPTION&) { i.lSpp = 0; }, kBad},
        {"no width", [](tagVUMIMAGEINFO& i, Detector::tagOPTION&) { i.lWidth = 0; }, kBad},
        {"no y resolution", [](tagVUMIMAGEINFO& i, Detector::tagOPTION&) { i.lYResolution = 0; }, kBad},
        {"below 26 dpi", [](tagVUMIMAGEINFO& i, Detector::tagOPTION&) { i.lXResolution = 25; }, kBad},
        {"negative side margin", [](tagVUMIMAGEINFO&, Detector::tagOPTION& o) { o.sideMargin = -100; }, kBad},
        {"short option: no margin", [](tagVUMIMAGEINFO&, Detector::tagOPTION& o) { o.cbsize = 56; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines page(100, 1, 1);
        tagVUMIMAGEINFO info = page.info();
        auto opt = option();
        c.change(info, opt);
        Detector d;
        EXPECT_EQ(d.Initialize(&info, &opt), c.status);
    }

    Lines page(100, 1, 1);
    tagVUMIMAGEINFO info = page.info();
    auto opt = option();
    Detector d;
    EXPECT_EQ(d.Initialize(nullptr, &opt), kBad);
    EXPECT_EQ(d.Initialize(&info, nullptr), kBad);
    {
        ztq::test::FailAllocationsAfter fail(1);
        EXPECT_EQ(d.Initialize(&info, &opt), kNoMemory);
        EXPECT_EQ(d.GetTopEdge(), nullptr) << "nothing kept";
    }
    {
        ztq::test::FailAllocationsAfter fail(0);
        Detector noTables;
        EXPECT_EQ(noTables.Initialize(&info, &opt), kNoMemory);
    }

    // The kept option: 64 bytes, its own cbsize 64; handed back under the caller's size.
    ASSERT_EQ(d.Initialize(&info, &opt), 0u);
    Detector::tagOPTION back{};
    back.cbsize = 56;
    d.GetInformation(&back);
    EXPECT_EQ(back.cbsize, 56u);
    EXPECT_EQ(back.minRun, 2000);
    EXPECT_EQ(back.sideMargin, 0) << "beyond the caller's 56 bytes";
}

TEST(SideEdgeImage, RefusesBandsThatDoNotFit) {
    Lines page(100, 1, 4);
    tagVUMIMAGEINFO info = page.info();
    const auto opt = option();
    Detector d;
    ASSERT_EQ(d.Initialize(&info, &opt), 0u);
    EXPECT_EQ(static_cast<uint32_t>(d.Image(nullptr)), kBad);
    tagVUMIMAGEINFO band = info;
    band.lHeight = 0;
    EXPECT_EQ(d.Image(&band), 0);
    for (auto change : {+[](tagVUMIMAGEINFO& b) { b.lBps = 1; }, +[](tagVUMIMAGEINFO& b) { b.lWidth = 120; },
                        +[](tagVUMIMAGEINFO& b) { b.lSync = 99; }, +[](tagVUMIMAGEINFO& b) { b.lSpp = 3; }}) {
        band = info;
        change(band);
        EXPECT_EQ(static_cast<uint32_t>(d.Image(&band)), kBad);
    }
    EXPECT_EQ(d.GetLineCount(), 0);
    EXPECT_EQ(static_cast<uint32_t>(d.Line(nullptr)), kBad);

    // Two samples pass Initialize but no line scan takes them.
    Lines two(100, 2, 1);
    tagVUMIMAGEINFO twoInfo = two.info();
    Detector t;
    ASSERT_EQ(t.Initialize(&twoInfo, &opt), 0u);
    EXPECT_EQ(static_cast<uint32_t>(t.Image(&twoInfo)), kBad);
    EXPECT_EQ(t.GetLineCount(), 0);
}

TEST(SideEdgeCalc, WidthFilterAndLineCompression) {
    struct Case {
        const char* name;
        int32_t xdpi, ydpi;
        std::vector<int32_t> left, right;
    };
    // Six lines fed; the arrays below are handed to CompressLine directly.
    const std::vector<int32_t> left = {0, 10, -1, 30, 41, 51};
    const std::vector<int32_t> right = {100, 110, -1, 131, 140, 151};
    const Case cases[] = {
        {"equal resolutions", 300, 300, left, right},
        {"600 x 300: count kept, columns halved", 600, 300, {0, 5, -1, 15, 20, 25}, {50, 55, -1, 65, 70, 75}},
        {"300 x 600: every second line", 300, 600, {0, -1, 41}, {100, -1, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines page(100, 1, 6);
        page.image.xdpi = c.xdpi;
        page.image.ydpi = c.ydpi;
        Detector d;
        ASSERT_NO_FATAL_FAILURE(scan(d, page));
        std::vector<int32_t> l = left;
        std::vector<int32_t> r = right;
        const int32_t n = d.CompressLine(l.data(), r.data());
        ASSERT_EQ(n, static_cast<int32_t>(c.left.size()));
        EXPECT_EQ(std::vector<int32_t>(l.begin(), l.begin() + n), c.left);
        EXPECT_EQ(std::vector<int32_t>(r.begin(), r.begin() + n), c.right);
    }

    // Narrower than 2000 um at 300 dpi (23 pixels): both edges go.
    Lines page(100, 1, 1);
    tagVUMIMAGEINFO info = page.info();
    const auto opt = option();
    Detector d;
    ASSERT_EQ(d.Initialize(&info, &opt), 0u);
    std::vector<int32_t> l = {10, 10, -1, 0};
    std::vector<int32_t> r = {33, 32, -1, 0};
    d.ReviseWorm(l.data(), r.data(), 4);
    EXPECT_EQ(l, (std::vector<int32_t>{10, -1, -1, -1}));
    EXPECT_EQ(r, (std::vector<int32_t>{33, -1, -1, -1}));
}

TEST(SideEdgeSlant, ThresholdIsTheCosineOf89Point7Radians) {
    EXPECT_EQ(THRESHOLD_VERTICAL_COSINE, 28156);
    EXPECT_EQ(THRESHOLD_VERTICAL_COSINE, static_cast<int64_t>(std::pow(std::cos(89.7), 2) * 1024 * 1024));
}

TEST(SideEdgeSlant, SelectSlantFromSquare) {
    struct Case {
        const char* name;
        Vum::tagPOINT top, left, bottom, right;
        bool found;
        Vum::tagPOINT slant;
    };
    const Case cases[] = {
        // Right-angled corners: the side at the most nearly right corner.
        {"top-left right", {100, 5}, {-5, 100}, {100, 5}, {-3, 100}, true, {100, 5}},
        {"bottom-left right", {100, 2}, {-3, 100}, {100, 3}, {-2, 100}, true, {-3, 100}},
        {"bottom-right right", {100, 5}, {-4, 100}, {100, 3}, {-3, 100}, true, {100, 3}},
        {"top-right right", {100, 3}, {-4, 100}, {100, 5}, {-3, 100}, true, {-3, 100}},
        {"82 degrees still counts as right", {100, 0}, {14, 100}, {100, 0}, {14, 100}, true, {100, 0}},
        // No right corner: the obtuse corners decide.
        {"no obtuse corner on the left", {1, 0}, {1, 1}, {1, 0}, {1, 1}, true, {1, 1}},
        {"top-left obtuse only", {1, 0}, {-1, 1}, {0, 1}, {1, 1}, true, {0, 1}},
        {"bottom-left obtuse only", {0, 1}, {1, 1}, {-1, 0}, {-1, 1}, true, {-1, 1}},
        {"both bottom corners obtuse", {1, 1}, {1, 0}, {-1, -1}, {0, 1}, true, {1, 1}},
        {"every corner obtuse", {1, 0}, {-1, 0}, {1, 0}, {-1, 0}, false, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vum::tagPOINT slant{7, 7};
        EXPECT_EQ(Detector::SelectSlantFromSquare(c.top, c.left, c.bottom, c.right, slant), c.found);
        EXPECT_EQ(slant.x, c.slant.x);
        EXPECT_EQ(slant.y, c.slant.y);
    }
}

TEST(SideEdgeSlant, ArithmeticThatMustNotOverflow) {
    bool obtuse = true;
    // dot^2 x 1024 is about 1.6e24 here, past 64 bits.
    EXPECT_EQ(cos_product({200000, 1}, {200000, 3}, obtuse), 1048575);
    EXPECT_FALSE(obtuse);
    EXPECT_EQ(cos_product({0, 0}, {1, 0}, obtuse), 0);

    EXPECT_EQ(SideEdge_cross_y_x(0, 0, 5, 5).x, 0);
    const Vum::tagPOINT p = SideEdge_cross_y_x(1, 1, 0, 10);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    // Components past 46340 square past 32 bits.
    const Vum::tagPOINT far = SideEdge_cross_y_x(60000, 60000, 0, 100000);
    EXPECT_EQ(far.x, 50000);
    EXPECT_EQ(far.y, 50000);

    std::vector<int32_t> v = {5, 50, -1, 9};
    edge_remove_from_bottom(v.data(), 4, 9);
    EXPECT_EQ(v, (std::vector<int32_t>{5, -1, -1, 9}));
}

// --- Whole pages ----------------------------------------------------------------

namespace {

struct Result {
    uint32_t status = 0;
    Vum::tagRECT rect{};
    Vum::tagPOINT slant{};
    Vum::tagPOINT points[4]{};
};

Result detect(tagVUMIMAGEINFO page, const std::vector<int32_t>& bandHeights, bool debugStore = false) {
    Detector d;
    const auto opt = option();
    Result r;
    r.status = d.Initialize(&page, &opt);
    if (r.status != 0) {
        return r;
    }
    d.DebugStore().SetEnable(debugStore);
    for (tagVUMIMAGEINFO& band : ztq::test::splitBands(page, bandHeights)) {
        r.status = static_cast<uint32_t>(d.Image(&band));
        if (r.status != 0) {
            return r;
        }
    }
    r.status = d.Calc(&opt);
    d.GetResult(&r.rect, &r.slant, r.points);
    return r;
}

bool operator==(const Result& a, const Result& b) {
    return std::memcmp(&a, &b, sizeof(Result)) == 0;
}

ztq::test::SynthPage blackBackingPage(double angle, PageLayout layout, int32_t xdpi = 300,
                                      int32_t ydpi = 300) {
    ztq::test::SynthPageOptions o;
    o.xdpi = xdpi;
    o.ydpi = ydpi;
    o.width = 120 * xdpi * 10 / 254;
    o.height = 170 * ydpi * 10 / 254;
    o.layout = layout;
    o.backing = Backing::Black;
    o.paper = {10, 12, 100, 140, angle};
    o.noiseAmplitude = 4;
    return ztq::test::makeSynthPage(o);
}

double distance(const Vum::tagPOINT& p, const ztq::test::PointD& q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

}  // namespace

// Corners within 3 pixels of the truth on level pages and within 6 on turned ones:
// the fit's truncating steps leave a turned page's right-hand corners a few pixels
// inside. The measured errors are recorded with the test.
//
// Turned clockwise by less than about 0.6 degrees, the bottom and top lines of the
// fit rest only on the per-line edges (the column profiles add nothing across the
// slant then), and those are cut 1 mm short at both ends: the corners may lie up
// to 1 mm (12 pixels) off. Measured at 0.3 degrees: 8.4 pixels.
TEST(SideEdgePage, BlackBackingCornersAndSlant) {
    struct Case {
        const char* name;
        double angle;
        PageLayout layout;
        double tolerance;
    };
    const Case cases[] = {
        {"level gray", 0, PageLayout::Gray, 3},
        {"level colour", 0, PageLayout::ColorPixelOrder, 3},
        {"gray turned 2 degrees", 2, PageLayout::Gray, 6},
        {"gray turned -2 degrees", -2, PageLayout::Gray, 6},
        {"colour turned 2 degrees", 2, PageLayout::ColorPixelOrder, 6},
        {"gray turned 0.3 degrees", 0.3, PageLayout::Gray, 12},
        {"gray turned -0.3 degrees", -0.3, PageLayout::Gray, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = blackBackingPage(c.angle, c.layout);
        const Result r = detect(page.front.info(), {64});
        ASSERT_EQ(r.status, 0u);

        // Corner names as the one-radiate detector gives them.
        const bool down = r.slant.x < r.slant.y;
        const Vum::tagPOINT leftTop = down ? r.points[0] : r.points[3];
        const Vum::tagPOINT rightTop = down ? r.points[3] : r.points[2];
        const Vum::tagPOINT leftBottom = down ? r.points[1] : r.points[0];
        const Vum::tagPOINT rightBottom = down ? r.points[2] : r.points[1];
        const double errors[] = {
            distance(leftTop, page.paper.leftTop), distance(rightTop, page.paper.rightTop),
            distance(leftBottom, page.paper.leftBottom), distance(rightBottom, page.paper.rightBottom)};
        const double worst = *std::max_element(std::begin(errors), std::end(errors));
        RecordProperty(std::string("worst corner error, ") + c.name, std::to_string(worst));
        for (double e : errors) {
            EXPECT_LE(e, c.tolerance) << "corner errors " << errors[0] << ", " << errors[1] << ", "
                                      << errors[2] << ", " << errors[3];
        }

        // The slant, read back as the page's angle (a vector with x < y leans the
        // other way, given along the left edge).
        const double measured = down ? -std::atan2(r.slant.x, r.slant.y) * 180 / std::numbers::pi
                                     : std::atan2(r.slant.y, r.slant.x) * 180 / std::numbers::pi;
        EXPECT_NEAR(measured, c.angle, 0.15) << "slant " << r.slant.x << ", " << r.slant.y;
        if (c.angle == 0) {
            EXPECT_EQ(r.slant.y, 0);
        }
    }
}

TEST(SideEdgePage, SameResultForAnyBandsAndWithTheDebugStore) {
    auto page = blackBackingPage(2, PageLayout::Gray);
    const Result whole = detect(page.front.info(), {page.front.height});
    EXPECT_TRUE(whole == detect(page.front.info(), {1, 7, 64}));
    EXPECT_TRUE(whole == detect(page.front.info(), {64}, true)) << "the debug drawing changes nothing";
}

TEST(SideEdgePage, UnequalResolutionsKeepTheLowerResolutionsColumns) {
    // At 600 x 300 the line arrays' columns are halved before the fit, so the
    // rectangle's columns come out at 300 dpi while its rows are the image's.
    auto wide = blackBackingPage(0, PageLayout::Gray, 600, 300);
    const Result r = detect(wide.front.info(), {64});
    ASSERT_EQ(r.status, 0u);
    EXPECT_NEAR(r.rect.left, wide.paper.leftTop.x / 2, 2);
    EXPECT_NEAR(r.rect.right, wide.paper.rightTop.x / 2, 2);
    EXPECT_NEAR(r.rect.bottom, wide.paper.leftTop.y, 2) << "the fourth word is the top row";
    EXPECT_NEAR(r.rect.top, wide.paper.leftBottom.y, 2);

    // At 300 x 600 every second line is kept; columns and rows stay the image's.
    auto tall = blackBackingPage(0, PageLayout::Gray, 300, 600);
    const Result t = detect(tall.front.info(), {64});
    ASSERT_EQ(t.status, 0u);
    EXPECT_NEAR(t.rect.left, tall.paper.leftTop.x, 2);
    EXPECT_NEAR(t.rect.right, tall.paper.rightTop.x, 2);
    EXPECT_NEAR(t.rect.bottom, tall.paper.leftTop.y, 2);
    EXPECT_NEAR(t.rect.top, tall.paper.leftBottom.y, 2);
}

TEST(SideEdgePage, WithoutAPageTheWholeImageIsReported) {
    struct Case {
        const char* name;
        double widthMm, heightMm;
    };
    const Case cases[] = {
        {"no page at all", 0, 0},
        {"9 mm wide", 9, 60},
        {"9 mm high", 60, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ztq::test::SynthPageOptions o;
        o.width = 900;
        o.height = 1000;
        o.backing = Backing::Black;
        o.paper = {10, 10, c.widthMm, c.heightMm, 0};
        auto page = ztq::test::makeSynthPage(o);
        const Result r = detect(page.front.info(), {64});
        ASSERT_EQ(r.status, 0u);
        EXPECT_EQ(r.rect.left, 0);
        EXPECT_EQ(r.rect.top, 1000) << "bottom row: the line count";
        EXPECT_EQ(r.rect.right, 900);
        EXPECT_EQ(r.rect.bottom, 0);
        if (c.widthMm == 0) {
            EXPECT_EQ(r.slant.x, 1);
            EXPECT_EQ(r.slant.y, 0);
            EXPECT_EQ(r.points[2].x, 900);
            EXPECT_EQ(r.points[2].y, 0);
        }
    }
}

TEST(SideEdgeDebug, PlotsMarkTheProfiles) {
    Lines page(100, 1, 30);
    for (int32_t y = 2; y < 30; ++y) {
        page.paint(y, 20, 78);
    }
    Detector d;
    ASSERT_NO_FATAL_FAILURE(scan(d, page));
    tagVUMIMAGEINFO info = page.info();

    std::vector<uint8_t> rgb(100 * 3 * 30, 0);
    tagVUMIMAGEINFO canvas = info;
    canvas.lpImage = rgb.data();
    canvas.lSpp = 3;
    canvas.lSync = 300;
    d.DebugProtImage(&canvas, 0x0000FF);
    d.DebugProtImageTopBtm(&canvas, 0x00FF00);
    auto at = [&](int32_t x, int32_t y, int ch) { return rgb[static_cast<size_t>(y * 300 + x * 3 + ch)]; };
    EXPECT_EQ(at(20, 10, 0), 0xFF) << "left edge, red byte first";
    EXPECT_EQ(at(78, 10, 0), 0xFF);
    EXPECT_EQ(at(40, 1, 1), 0xFF) << "top row of column 40";
    EXPECT_EQ(at(40, 29, 1), 0xFF) << "bottom row";
    EXPECT_EQ(at(40, 10, 0) + at(40, 10, 1), 0);

    std::vector<uint8_t> before = rgb;
    canvas.lBps = 1;
    d.DebugProtImage(&canvas, 0xFFFFFF);
    d.DebugProtImageWithMedian(&canvas, 0xFFFFFF);
    EXPECT_EQ(rgb, before) << "only 8-bit images are plotted on";
}
