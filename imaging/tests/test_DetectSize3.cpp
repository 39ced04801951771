// The simplex page-size detector: set-up and band refusals, the column scanner's
// run rules and sample choice, band invariance, accuracy on synthetic pages,
// unequal resolutions, the slant agreement rules and the result checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSize3.h"
#include "support/AllocFailure.h"
#include "support/BandSplitter.h"
#include "support/SynthPage.h"

namespace {

using namespace ztq::test;
using Info = CDetectSize3::tagDETECTSIZEINFO;
using Option = CDetectSize3::tagOPTION;
using Vum::tagPOINT;

// The scanner's white backing is brighter than the paper: the edge rules look
// for a darkening at the leading edge and a brightening at the trailing one.
constexpr uint8_t kBacking = 250;
// The 20 levels between backing and paper exceed the edge threshold of 10 and stay under the
// shadow threshold of 50 that scanOption sets. A plain paper edge therefore moves only the darken
// and brighten vectors, and the black-level vectors need a real shadow. Changing either gray value
// means checking both thresholds again.
constexpr uint8_t kPaper = 230;

// The options the one-radiate detector gives the engine.
Option scanOption(bool topShadow) {
    // Value-initialising the record leaves the margins, paper size and base flag at zero, so only
    // the fields set below differ from a blank option. The -1 in distance, shadowLength and
    // blackLevel asks for the defaults, which Initialize resolves to 17, 17 and 100 at 300 dpi.
    Option o{};
    o.cbsize = CDetectSize3::kOptionSize;
    o.sensorPos[0] = {-1, -1};
    o.sensorPos[1] = {-1, -1};
    // The two thresholds trade places with the shadow side, because the scanner reads slot 0 for
    // the paper edges with a bottom shadow and slot 1 with a top shadow. The paper edge thus gets
    // 10 and the shadow 50 in both modes.
    o.edge_th[0] = topShadow ? 50 : 10;
    o.edge_th[1] = topShadow ? 10 : 50;
    o.distance = -1;
    o.shadowLength = -1;
    o.blackLevel = -1;
    o.bTopShadow = topShadow;
    return o;
}

// Margins are counted in image pixels, not millimetres: a left margin of 12 puts the fallback
// rectangle's left side at column 12.
Option resultOption(int32_t top = 0, int32_t bottom = 0, int32_t left = 0, int32_t right = 0) {
    Option o{};
    o.cbsize = CDetectSize3::kOptionSize;
    o.topMargin = top;
    o.bottomMargin = bottom;
    o.leftMargin = left;
    o.rightMargin = right;
    return o;
}

Info emptyInfo() {
    // The size field must be filled in before result sees the record, since a wrong size is
    // refused. Zeroing the rest also lets whole records be compared byte by byte.
    Info i{};
    i.cbsize = CDetectSize3::kDetectSizeInfoSize;
    return i;
}

// A 93 x 127 mm scan of a 70 x 95 mm sheet, its bottom 20 mm above the scan's end.
SynthPageOptions sheet(bool topShadow, double angle, int32_t xdpi = 300, int32_t ydpi = 300) {
    SynthPageOptions o;
    o.xdpi = xdpi;
    o.ydpi = ydpi;
    // Multiplying before dividing keeps the physical size nearly constant at other resolutions:
    // 400 dpi gives 400 * 1100 / 300 = 1466 columns, where dividing first would give only 1200.
    o.width = xdpi * 1100 / 300;
    o.height = ydpi * 1500 / 300;
    o.paper = MmRect{11, 12, 70, 95, angle};
    o.paperColor = level(kPaper);
    o.backingColor = level(kBacking);
    o.shadow = topShadow ? ShadowEdge::Top : ShadowEdge::Bottom;
    return o;
}

struct Outcome {
    // Starts at -1 so that a run which never reached Initialize cannot pass for a successful one.
    int32_t initStatus = -1;
    std::array<std::vector<int32_t>, CDetectSize3::kEdgeCount> raw;  // after the last band
    std::array<std::vector<int32_t>, CDetectSize3::kEdgeCount> revised;
    Info info = emptyInfo();
    tagPOINT slant{};
    bool agree = false;
};

// Feeds the page in bands of `heights` (each band in a buffer of its own, wiped
// once it was fed) and takes the result.
Outcome detect(SynthImage& image, Option opt, const std::vector<int32_t>& heights,
               Option ro = resultOption()) {
    // Takes its own copies of the edge vectors twice, before and after result, because result
    // reworks them in place and may even change their length when the resolutions differ.
    Outcome run;
    tagVUMIMAGEINFO page = image.info();
    std::vector<OwnedBand> bands = copyBands(page, heights);
    ::CImg::tagIMGSET geometry = bands.front().imgset();
    // The detector is set up from the first band's record, so the height it is given there is the
    // band's and not the page's. The result has to come from the lines actually fed.
    CDetectSize3 d;
    run.initStatus = d.Initialize(geometry, opt);
    // A refused set-up returns with empty vectors and a blank record; initStatus tells this apart
    // from a page without edges.
    if (run.initStatus != 0) {
        return run;
    }
    for (size_t i = 0; i < bands.size(); ++i) {
        ::CImg::tagIMGSET band = bands[i].imgset();
        // The first band goes to first even when it is also the final one, so a single-band page
        // never reaches last inside this loop and is closed by the extra call below.
        const int32_t status = i == 0 ? d.first(band) : i + 1 < bands.size() ? d.mid(band) : d.last(band);
        EXPECT_EQ(status, 0);
        // Overwriting the band straight after the call turns a pointer or row reference kept into
        // it into wrong edges, which the comparison with a one-band run then shows.
        bands[i].scribble(0);
    }
    if (bands.size() == 1) {
        ::CImg::tagIMGSET none{};
        EXPECT_EQ(d.last(none), 0);
    }
    for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
        run.raw[k] = d.edgePoints(k);
    }
    EXPECT_EQ(d.result(run.info, ro), 0);
    for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
        run.revised[k] = d.edgePoints(k);
    }
    run.slant = d.slant();
    run.agree = d.slantAgree();
    return run;
}

// A value of -1 marks a column in which no edge was found; 0 is a valid row, so tests must compare
// with -1 and not with zero. An empty vector also counts as all missing.
bool allMissing(const std::vector<int32_t>& v) {
    return std::all_of(v.begin(), v.end(), [](int32_t e) { return e == -1; });
}

// The detector's corners named by place (the order follows the slant's form).
Corners named(const Info& info) {
    auto d = [](const tagPOINT& p) { return PointD{double(p.x), double(p.y)}; };
    const tagPOINT* p = info.points;
    // With the x part larger, the points start at the bottom left and run through bottom right and
    // top right to the top left. In the other form they start at the top left and run down the
    // left side first, so every corner sits one index further on.
    if (info.slant.x > info.slant.y) {
        return Corners{d(p[3]), d(p[2]), d(p[0]), d(p[1])};
    }
    return Corners{d(p[0]), d(p[3]), d(p[1]), d(p[2])};
}

// Clockwise degrees of a slant vector in either form, on paper (pixels of
// unequal resolutions made square).
double slantDegrees(const tagPOINT& s, int32_t xdpi = 300, int32_t ydpi = 300) {
    const double x = double(s.x) / xdpi;
    const double y = double(s.y) / ydpi;
    // The vector lies along the paper's top edge when x is the larger part and along its side when
    // y is. For example (1000, 17) gives about +0.97 degrees, while (17, 1000) gives about -0.97.
    // The form is chosen on the raw pixel values, before they are scaled by resolution.
    const double rad = s.x >= s.y ? std::atan2(y, x) : -std::atan2(x, y);
    return rad * 180 / std::numbers::pi;
}

double worstCornerError(const Corners& got, const Corners& truth) {
    const PointD g[4] = {got.leftTop, got.rightTop, got.leftBottom, got.rightBottom};
    const PointD t[4] = {truth.leftTop, truth.rightTop, truth.leftBottom, truth.rightBottom};
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        // The error is the largest offset along one axis, not a distance: a corner 3 pixels off in
        // both x and y counts as 3, not 4.2. The tolerances in the accuracy tests are meant per
        // axis.
        worst = std::max({worst, std::abs(g[i].x - t[i].x), std::abs(g[i].y - t[i].y)});
    }
    return worst;
}

std::vector<uint8_t> uniformGray(int32_t width, int32_t height, uint8_t v) {
    return std::vector<uint8_t>(size_t(width) * size_t(height), v);
}

::CImg::tagIMGSET graySet(std::vector<uint8_t>& px, int32_t width, int32_t height, int32_t dpi = 300) {
    // The record only points at the vector's storage, so px must outlive every use of the set and
    // must not be resized meanwhile. Lines are packed, with the line length equal to the width.
    return ::CImg::tagIMGSET{px.data(), width, height, width, dpi, dpi, 8, 0};
}

// --- Set-up and band refusals -------------------------------------------------------

TEST(DetectSize3Initialize, RefusesBadRecordsAndGeometry) {
    std::vector<uint8_t> px = uniformGray(64, 4, kBacking);
    struct Case {
        const char* name;
        void (*edit)(::CImg::tagIMGSET&, Option&);
        int32_t status;
    };
    // Each row spoils one field of a set that is otherwise accepted. The 24-bit row fails because
    // 64 pixels need 192 bytes and the line has 64. A width of 0 gets past the parameter checks
    // and is reported as missing memory instead, and a line length of 0 is accepted while 63 is
    // not.
    const Case cases[] = {
        {"accepted", [](::CImg::tagIMGSET&, Option&) {}, 0},
        {"cbsize 75", [](::CImg::tagIMGSET&, Option& o) { o.cbsize = 75; }, kDetectBadParameter},
        {"x 25 dpi", [](::CImg::tagIMGSET& s, Option&) { s.xdpi = 25; }, kDetectBadParameter},
        {"y 0 dpi", [](::CImg::tagIMGSET& s, Option&) { s.ydpi = 0; }, kDetectBadParameter},
        {"1 bit", [](::CImg::tagIMGSET& s, Option&) { s.bpp = 1; }, kDetectBadParameter},
        {"line shorter than width", [](::CImg::tagIMGSET& s, Option&) { s.sync = 63; }, kDetectBadParameter},
        {"colour line of gray length", [](::CImg::tagIMGSET& s, Option&) { s.bpp = 24; },
         kDetectBadParameter},
        {"negative width", [](::CImg::tagIMGSET& s, Option&) { s.width = -1; }, kDetectBadParameter},
        {"width 0", [](::CImg::tagIMGSET& s, Option&) { s.width = 0; }, kDetectNoMemory},
        {"sync 0 takes the width", [](::CImg::tagIMGSET& s, Option&) { s.sync = 0; }, 0},
    };
    for (const Case& c : cases) {
        ::CImg::tagIMGSET set = graySet(px, 64, 4);
        Option opt = scanOption(false);
        c.edit(set, opt);
        CDetectSize3 d;
        EXPECT_EQ(d.Initialize(set, opt), c.status) << c.name;
    }
}

TEST(DetectSize3Initialize, ResolvesDefaultsAndReportsMissingMemory) {
    std::vector<uint8_t> px = uniformGray(64, 4, kBacking);
    ::CImg::tagIMGSET set = graySet(px, 64, 4);
    Option opt = scanOption(false);
    CDetectSize3 d;
    ASSERT_EQ(d.Initialize(set, opt), 0);
    // 1.5 mm at 300 dpi is 17.7 lines, truncated to 17. Many expected rows in these tests rest on
    // this window length.
    EXPECT_EQ(d.option().distance, 17);  // 1.5 mm at 300 dpi
    EXPECT_EQ(d.option().shadowLength, 17);
    EXPECT_EQ(d.option().blackLevel, 100);
    EXPECT_EQ(d.option().edge_th[0], 10);  // resolved but not written back
    EXPECT_EQ(d.option().edge_th[1], 50);
    for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
        // Right after set-up there is one entry for each column, all marked missing, before a
        // single line has been fed.
        EXPECT_EQ(d.edgePoints(k), std::vector<int32_t>(64, -1)) << k;
    }

    // From here to the end of the test no allocation is let through, so anything that needs the
    // heap has to come before this line.
    ztq::test::FailAllocationsAfter none(0);
    CDetectSize3 starved;
    EXPECT_EQ(starved.Initialize(set, opt), kDetectNoMemory);
    EXPECT_EQ(starved.piece(set), kDetectBadParameter);  // never fed after a failure
}

TEST(DetectSize3Bands, RefusesBandsThatDoNotMatchThePage) {
    std::vector<uint8_t> px(64 * 3 * 8, kBacking);
    ::CImg::tagIMGSET page{px.data(), 64, 8, 64 * 3, 300, 300, 24, 0};
    struct Case {
        const char* name;
        void (*edit)(::CImg::tagIMGSET&);
        int32_t status;
    };
    // The bands are checked against the geometry given to Initialize, one changed field to a row.
    // A colour line needs 64 * 3 = 192 bytes, so 191 is refused. A band with zero lines is
    // accepted as nothing to do, whereas a negative height is an error.
    const Case cases[] = {
        {"matching", [](::CImg::tagIMGSET&) {}, 0},
        {"narrower", [](::CImg::tagIMGSET& b) { b.width = 63; }, kDetectBadParameter},
        {"gray band", [](::CImg::tagIMGSET& b) { b.bpp = 8; }, kDetectBadParameter},
        {"line order", [](::CImg::tagIMGSET& b) { b.pixelorder = 1; }, kDetectBadParameter},
        {"short lines", [](::CImg::tagIMGSET& b) { b.sync = 64 * 3 - 1; }, kDetectBadParameter},
        {"lines without pixels", [](::CImg::tagIMGSET& b) { b.img = nullptr; }, kDetectBadParameter},
        {"negative height", [](::CImg::tagIMGSET& b) { b.height = -1; }, kDetectBadParameter},
        {"no lines", [](::CImg::tagIMGSET& b) { b.height = 0; }, 0},
    };
    for (const Case& c : cases) {
        CDetectSize3 d;
        Option opt = scanOption(false);
        ASSERT_EQ(d.Initialize(page, opt), 0);
        ::CImg::tagIMGSET band = page;
        c.edit(band);
        // The band goes to mid without a call to first before it, so the status depends on the
        // band's geometry alone and not on the order of calls.
        EXPECT_EQ(d.mid(band), c.status) << c.name;
    }

    // last: a band without pixels or lines ends the page without a look at it.
    std::vector<uint8_t> tall = uniformGray(64, 40, kBacking);
    ::CImg::tagIMGSET gray = graySet(tall, 64, 40);
    CDetectSize3 d;
    Option opt = scanOption(false);
    ASSERT_EQ(d.Initialize(gray, opt), 0);
    ASSERT_EQ(d.first(gray), 0);
    // A window covers 17 lines, so 40 lines hold 24 window positions. The count of processed rows
    // is a count of windows, not of image lines.
    EXPECT_EQ(d.processedRows(), 40 - 17 + 1);
    ::CImg::tagIMGSET null{};
    ::CImg::tagIMGSET empty = gray;
    empty.height = 0;
    // The zeroed record matches the page in neither width nor depth and would be refused by the
    // band checks. Success here shows that last skips those checks when there is nothing to read.
    EXPECT_EQ(d.last(null), 0);
    EXPECT_EQ(d.last(empty), 0);
    EXPECT_EQ(d.processedRows(), 40 - 17 + 1);

    // No result without a page.
    Info info = emptyInfo();
    Option ro = resultOption();
    CDetectSize3 fresh;
    EXPECT_EQ(fresh.result(info, ro), kDetectBadParameter);
}

// --- Column scanner --------------------------------------------------------------------

// A darkening must last K + 1 windows (K a quarter millimetre of lines, at least
// 1) before its row is taken. Column 0 holds a faint stripe K lines high, column 1
// one of K + 1 lines; the window sees a stripe of j lines as j darkening windows.
TEST(DetectSize3Scanner, OnsetNeedsMoreThanKWindows) {
    struct Case {
        int32_t dpi;
        bool topShadow;
        int32_t K;
    };
    // A quarter millimetre is 2.95 lines at 300 dpi and 1.97 at 200 dpi, truncated to K = 2 and K
    // = 1. Both resolutions are run in both shadow modes because the modes report different
    // windows of the same run.
    for (const Case& c : {Case{300, false, 2}, Case{300, true, 2}, Case{200, false, 1}, Case{200, true, 1}}) {
        const int32_t width = 2;
        const int32_t height = 120;
        const int32_t r = 40;  // last row above the stripes
        std::vector<uint8_t> px = uniformGray(width, height, 200);
        for (int32_t x = 0; x < width; ++x) {
            // The stripe ends at row r + K in column 0 and one row lower in column 1, which puts
            // the two columns on either side of the limit. Its step of 20 levels passes the
            // threshold of 10 but not that of 50, so the shadow rules stay silent.
            for (int32_t y = r + 1; y <= r + c.K + x; ++y) {
                px[size_t(y) * width + size_t(x)] = 180;
            }
        }
        ::CImg::tagIMGSET set = graySet(px, width, height, c.dpi);
        Option opt = scanOption(c.topShadow);
        CDetectSize3 d;
        ASSERT_EQ(d.Initialize(set, opt), 0);
        ASSERT_EQ(d.piece(set), 0);
        const int32_t N = d.option().distance;
        const std::vector<int32_t>& dark = d.edgePoints(CDetectSize3::kEdgeDarken);
        const std::vector<int32_t>& bright = d.edgePoints(CDetectSize3::kEdgeBrighten);
        EXPECT_EQ(dark[0], -1) << c.dpi;
        EXPECT_EQ(bright[0], -1) << c.dpi;
        // With K = 2, N = 17 and r = 40 the stripe covers rows 41 to 43. The window's lower line
        // is inside it for windows 25 to 27, and its upper line for windows 41 to 43. A top shadow
        // stores the row of each window past the limit, so 27 and 43 remain.
        if (c.topShadow) {
            // The last window of the run: the stripe's darkening ends its window late.
            EXPECT_EQ(dark[1], r - N + 2 + c.K) << c.dpi;
            EXPECT_EQ(bright[1], r + 1 + c.K) << c.dpi;
        } else {
            // The run's first window.
            EXPECT_EQ(dark[1], r - N + 2) << c.dpi;
            // A bottom shadow stores the row K windows back from the one that passes the limit. In
            // the same example that happens at windows 27 and 43, giving 25 and 41.
            EXPECT_EQ(bright[1], r + 1) << c.dpi;
        }
    }
}

// Colour is scanned on green: interleaved pages on byte 1 of each pixel,
// line-order pages on their second plane; line padding is never read.
TEST(DetectSize3Scanner, ScansTheGreenSample) {
    auto vectors = [](PageLayout layout, Rgb paper) {
        SynthPageOptions o = sheet(false, 3.0);
        o.width = 500;
        o.height = 600;
        o.paper = MmRect{5, 6, 30, 35, 3.0};
        o.layout = layout;
        // Colour lines get five bytes of padding, so a scan that stepped by the packed length
        // instead of the line length would drift and no longer match the gray vectors.
        o.syncPad = layout == PageLayout::Gray ? 0 : 5;
        o.paperColor = paper;
        o.shadow = ShadowEdge::None;
        SynthPage page = makeSynthPage(o);
        return detect(page.front, scanOption(false), {64}).raw;
    };
    // Paper and backing differ only in the green sample, so reading red or blue would find a
    // uniform page and no edges. The second paper colour further down turns this round and must
    // give no edge at all.
    const Rgb green{kBacking, kPaper, kBacking};
    const auto gray = vectors(PageLayout::Gray, green);
    // Without this check two sets of empty vectors would compare equal and the test would prove
    // nothing.
    ASSERT_FALSE(allMissing(gray[CDetectSize3::kEdgeDarken]));
    for (const PageLayout layout : {PageLayout::ColorPixelOrder, PageLayout::ColorLineOrder}) {
        const auto colour = vectors(layout, green);
        for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
            EXPECT_EQ(colour[k], gray[k]) << int(layout) << " vector " << k;
        }
        const auto redBlue = vectors(layout, Rgb{kPaper, kBacking, kPaper});
        for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
            EXPECT_TRUE(allMissing(redBlue[k])) << int(layout) << " vector " << k;
        }
    }
}

TEST(DetectSize3Scanner, UniformPageFallsBackToTheMarginRectangle) {
    struct Case {
        Option ro;
        CDetectSize3::tagRCT rect;
    };
    const int32_t width = 400;
    const int32_t height = 300;
    const int32_t rows = height - 17 + 1;
    // The rectangles are listed as left, bottom, right, top. The bottom is the count of windows,
    // 300 - 17 + 1 = 284, and the bottom margin of 11 in the first row does not move it. In the
    // last row the right side would be 400 - 401 = -1, so it becomes 400 - 7 = 393.
    const Case cases[] = {
        {resultOption(23, 11, 12, 14), {12, rows, width - 14, 23}},
        // Negative margins: left 0, a negative right becomes width - left, top 0.
        {resultOption(-3, 0, -5, width + 1), {0, rows, width, 0}},
        {resultOption(0, 0, 7, width + 1), {7, rows, width - 7, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px = uniformGray(width, height, kBacking);
        ::CImg::tagIMGSET set = graySet(px, width, height);
        Option opt = scanOption(false);
        CDetectSize3 d;
        ASSERT_EQ(d.Initialize(set, opt), 0);
        ASSERT_EQ(d.piece(set), 0);
        Info info = emptyInfo();
        Option ro = c.ro;
        ASSERT_EQ(d.result(info, ro), 0);
        for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
            EXPECT_TRUE(allMissing(d.edgePoints(k))) << k;
        }
        const CDetectSize3::tagRCT& r = info.rect;
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.top, c.rect.top);
        // A slant of (1, 0) is the level form, and the points then follow the rectangle from the
        // bottom left to the top left.
        EXPECT_EQ(info.slant.x, 1);
        EXPECT_EQ(info.slant.y, 0);
        const tagPOINT corners[4] = {
            {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(info.points[i].x, corners[i].x) << i;
            EXPECT_EQ(info.points[i].y, corners[i].y) << i;
        }
    }
}

// A dark run longer than the 16-bit counters can hold: the counter saturates and
// the run's row moves on with the window instead of freezing at a wrapped count.
TEST(DetectSize3Scanner, LongDarkRunSaturatesItsCounter) {
    const int32_t height = 40000;
    std::vector<uint8_t> px(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        px[size_t(y)] = uint8_t(254 - y / 160);  // darkens by 2 or 3 over every window
    }
    ::CImg::tagIMGSET set = graySet(px, 1, height);
    Option opt = scanOption(true);
    // A zero threshold and a black level of 255 make every window count as part of one dark run,
    // since the brightest line is 254 and each window darkens by at least 2. The counter then
    // grows by one for each window from the first to the last.
    opt.edge_th[0] = 0;
    opt.distance = 400;
    opt.shadowLength = 1;
    opt.blackLevel = 255;
    CDetectSize3 d;
    ASSERT_EQ(d.Initialize(set, opt), 0);
    ASSERT_EQ(d.piece(set), 0);
    const int32_t lastWindow = d.processedRows() - 1;
    ASSERT_GT(lastWindow, 32767);
    // The stored row is the window minus the count plus the shadow length of 1. While the count
    // grows this stays at 0. Once the count is held at 32767 the row follows the window: the last
    // window is 39600, so 39600 - 32767 + 1 = 6834.
    EXPECT_EQ(d.edgePoints(CDetectSize3::kEdgeDarkIn)[0], lastWindow - 32767 + 1);
}

// The scanner's rules written plainly: every window of the whole page, column
// by column, with counters that saturate at 16 bits.
std::array<std::vector<int32_t>, 4> plainScan(const SynthImage& img, const Option& o, int32_t N, int32_t K) {
    // An independent model of the scanner: vectors 0 and 1 hold the rows of darkening and
    // brightening paper edges, vectors 2 and 3 the same two directions against the black level. A
    // change to the scanner's rules has to be made here too, or the comparison fails.
    const int32_t W = img.width;
    std::array<std::vector<int32_t>, 4> e;
    e.fill(std::vector<int32_t>(size_t(W), -1));
    std::vector<int32_t> cntA(size_t(W), 0);
    std::vector<int32_t> cntB(size_t(W), 0);
    const int32_t th1 = o.edge_th[0];
    const int32_t th2 = o.edge_th[1];
    const int32_t D = 100;
    const int32_t M = N;  // the shadow length takes the same 1.5 mm default
    const auto sat = [](int32_t v) { return std::clamp(v, -32767, 32767); };
    for (int32_t y = 0; y + N - 1 < img.height; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const int32_t a = img.sample(x, y);
            const int32_t b = img.sample(x, y + N - 1);
            const int32_t d = a - b;
            // Zero counts as darkening here, but it has no effect, since the threshold tests come
            // first and catch a difference of 0.
            const bool darkens = d >= 0;
            int32_t& A = cntA[size_t(x)];
            int32_t& Q = cntB[size_t(x)];
            // Refers to the stored row of the current column in vector k, so the rules below can
            // test for -1 and overwrite it in place.
            auto at = [&](int k) -> int32_t& { return e[size_t(k)][size_t(x)]; };
            if (!o.bTopShadow) {
                if (std::abs(d) <= th1) {
                    A = 0;
                } else if (!darkens && at(1) == -1) {
                    // The sign of the counter holds the direction of the run: negative for
                    // brightening, positive for darkening. The min restarts a run at -1 when the
                    // direction flips, so a count of 2 becomes -1 and not 1.
                    A = std::min(A - 1, -1);
                    if (A < -K) {
                        A = 0;
                        at(1) = std::max(y - K, 0);
                    }
                } else if (darkens && at(0) == -1) {
                    A = std::max(A + 1, 1);
                    // The row is stored only while the entry is still -1, so with a bottom shadow
                    // the first run that is long enough wins and later ones are ignored.
                    if (A > K) {
                        A = 0;
                        at(0) = std::max(y - K, 0);
                    }
                }
                if (std::abs(d) <= th2) {
                    Q = 0;
                } else if (darkens) {
                    // The count is capped at the shadow length M, and the row is rewritten in
                    // every dark window, so the last run wins. For a run starting at window 50
                    // with M = 17 the row stays at 48 until the cap is reached, then moves down
                    // with the window.
                    Q = b < D ? sat(std::min(std::max(Q + 1, 1), M)) : 0;
                    if (b < D) {
                        at(2) = y - Q - 1;
                    }
                } else {
                    Q = a < D ? sat(std::max(std::min(Q - 1, -1), -M)) : 0;
                    if (a < D) {
                        at(3) = y + Q + 1;
                    }
                }
            } else {
                if (std::abs(d) <= th2) {
                    A = 0;
                } else if (!darkens) {
                    A = sat(std::min(A - 1, -1));
                    // Unlike the bottom-shadow rule, this one has no test for an existing row.
                    // Every window past the limit overwrites the entry, which leaves the last
                    // window of the last run long enough.
                    if (A < -K) {
                        at(1) = y;
                    }
                } else {
                    A = sat(std::max(A + 1, 1));
                    if (A > K) {
                        at(0) = y;
                    }
                }
                if (std::abs(d) <= th1) {
                    // Only the first dark run counts: a run may start while the entry is -1 and go
                    // on while Q is positive, but once it breaks Q is 0 and the entry is set, so
                    // later runs end in the reset below.
                    Q = 0;
                } else if (darkens && b < D && (at(2) == -1 || Q > 0)) {
                    Q = sat(std::max(Q + 1, 1));
                    // The row climbs with the run until it is M windows long and then stands
                    // still: a run from window 50 with M = 17 gives 50 to 66 and stays at 66 while
                    // Q is below its 16-bit limit.
                    at(2) = y - Q + std::min(Q, M);
                } else if (!darkens && a < D && (at(3) == -1 || Q < 0)) {
                    Q = sat(std::min(Q - 1, -1));
                    at(3) = y;
                } else {
                    Q = 0;
                }
            }
        }
    }
    return e;
}

// The scan skips blocks of columns where nothing changes; on a noisy page of odd
// width it must still agree with the plain rules everywhere.
TEST(DetectSize3Scanner, AgreesWithThePlainRules) {
    for (const PageLayout layout : {PageLayout::Gray, PageLayout::ColorPixelOrder}) {
        for (const bool top : {false, true}) {
            SynthPageOptions o = sheet(top, -1.5);
            o.width = 333;
            o.height = 420;
            o.paper = MmRect{4, 5, 19, 22, -1.5};
            o.layout = layout;
            o.noiseAmplitude = 7;  // differences up to 14 against thresholds of 10
            SynthPage page = makeSynthPage(o);
            const Option opt = scanOption(top);
            const auto plain = plainScan(page.front, opt, 17, 2);
            // Bands of 16 lines are one shorter than the 17-line window, so every window takes its
            // two lines from different bands. The plain model reads the whole image and has no
            // such seams.
            const Outcome run = detect(page.front, opt, {16});
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(run.raw[size_t(k)], plain[size_t(k)])
                    << int(layout) << " " << top << " vector " << k;
                EXPECT_FALSE(allMissing(plain[size_t(k)])) << k;
            }
        }
    }
}

// --- Band invariance ---------------------------------------------------------------------

struct BandCase {
    const char* name;
    std::vector<int32_t> heights;
    bool topShadow;
    PageLayout layout;
};

// GoogleTest finds this overload through the parameter's type and prints the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectSize3BandInvariance : public ::testing::TestWithParam<BandCase> {};

// Edge vectors and result are the same however the page is cut into bands, and
// the detector keeps nothing pointing into a band after it was fed.
TEST_P(DetectSize3BandInvariance, SameEdgesAndResultAsOneBand) {
    const BandCase& c = GetParam();
    SynthPageOptions o = sheet(c.topShadow, 3.0);
    o.layout = c.layout;
    o.noiseAmplitude = 3;
    SynthPage page = makeSynthPage(o);
    const Outcome whole = detect(page.front, scanOption(c.topShadow), {o.height});
    const Outcome banded = detect(page.front, scanOption(c.topShadow), c.heights);
    for (int k = 0; k < CDetectSize3::kEdgeCount; ++k) {
        EXPECT_EQ(banded.raw[k], whole.raw[k]) << "vector " << k;
        EXPECT_EQ(banded.revised[k], whole.revised[k]) << "vector " << k;
    }
    // The whole record is compared byte by byte, which works because both start from a zeroed one;
    // a field added to it is covered without a change here.
    EXPECT_EQ(std::memcmp(&banded.info, &whole.info, sizeof(Info)), 0);
    // Equal vectors could also both be empty. Finding the shadow edge in the one-band run shows
    // that the page gave the detector something to agree on.
    EXPECT_FALSE(allMissing(whole.revised[CDetectSize3::kEdgeShadow]));
}

// Heights below 17 make each window reach across bands, up to 17 of them with one-line bands,
// while 64 mixes windows inside a band with windows over a seam. The case names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bands, DetectSize3BandInvariance,
    ::testing::Values(BandCase{"OneLineBands", {1}, false, PageLayout::Gray},
                      BandCase{"ShorterThanWindow", {16}, false, PageLayout::Gray},
                      BandCase{"MixedShortBands", {3, 5, 7}, true, PageLayout::Gray},
                      BandCase{"Bands64", {64}, false, PageLayout::Gray},
                      BandCase{"Bands64TopShadow", {64}, true, PageLayout::Gray},
                      BandCase{"OneLineBandsInterleaved", {1}, true, PageLayout::ColorPixelOrder},
                      BandCase{"ShortBandsLineOrder", {5}, false, PageLayout::ColorLineOrder}),
    [](const ::testing::TestParamInfo<BandCase>& p) { return p.param.name; });

// --- Accuracy -------------------------------------------------------------------------------

struct AccuracyCase {
    const char* name;
    bool topShadow;
    double angle;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectSize3Accuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Slant within 0.1 degree; corners within 3 pixels on a level page and within 6 on
// a turned one, whose right-hand corners the truncating corner arithmetic leaves
// a few pixels inside.
TEST_P(DetectSize3Accuracy, FindsSlantAndCorners) {
    const AccuracyCase& c = GetParam();
    SynthPage page = makeSynthPage(sheet(c.topShadow, c.angle));
    const Outcome run = detect(page.front, scanOption(c.topShadow), {64});
    EXPECT_NEAR(slantDegrees(run.info.slant), c.angle, 0.1);
    const double error = worstCornerError(named(run.info), page.paper);
    // Writes the measured error into the test report even when the check passes, so a slow loss of
    // accuracy can be seen before it crosses the limit.
    RecordProperty("worstCornerError", std::to_string(error));
    EXPECT_LE(error, c.angle == 0 ? 3.0 : 6.0);
    EXPECT_TRUE(run.agree);
    if (c.angle == 0) {
        // Level: the corners are the rectangle's.
        EXPECT_EQ(run.info.slant.y, 0);
        const CDetectSize3::tagRCT& r = run.info.rect;
        const tagPOINT corners[4] = {
            {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(run.info.points[i].x, corners[i].x) << i;
            EXPECT_EQ(run.info.points[i].y, corners[i].y) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DetectSize3Accuracy,
                         ::testing::Values(AccuracyCase{"BottomShadowLevel", false, 0},
                                           AccuracyCase{"BottomShadowHalfDegree", false, 0.5},
                                           AccuracyCase{"BottomShadowMinus1_5", false, -1.5},
                                           AccuracyCase{"BottomShadow3", false, 3},
                                           AccuracyCase{"TopShadowLevel", true, 0},
                                           AccuracyCase{"TopShadowHalfDegree", true, 0.5},
                                           AccuracyCase{"TopShadowMinus1_5", true, -1.5},
                                           AccuracyCase{"TopShadow3", true, 3}),
                         [](const ::testing::TestParamInfo<AccuracyCase>& p) { return p.param.name; });

// --- Unequal resolutions --------------------------------------------------------------------

struct ResolutionCase {
    int32_t xdpi;
    int32_t ydpi;
    double tolerance;  // pixels, at the finer resolution
};

// The edge data are evaluated at the lower resolution (vectors narrowed to Y x W / X
// columns, or rows scaled by X / Y) and the corners brought back by product, then
// truncating division: a 4:3 ratio keeps its fraction.
TEST(DetectSize3Resolution, UnequalResolutionsComeBackToImagePixels) {
    for (const ResolutionCase& c : {ResolutionCase{600, 300, 6}, ResolutionCase{400, 300, 4},
                                    ResolutionCase{300, 600, 6}, ResolutionCase{300, 400, 4}}) {
        for (const double angle : {0.0, 1.0}) {
            SynthPageOptions o = sheet(false, angle, c.xdpi, c.ydpi);
            SynthPage page = makeSynthPage(o);
            const Outcome run = detect(page.front, scanOption(false), {64});
            // Only a finer x resolution narrows the vectors: 600 x 300 dpi turns 2200 columns into
            // 1100, and 400 x 300 turns 1466 into 1099. With a finer y resolution the rows are
            // scaled instead and the column count stays.
            const size_t columns = c.xdpi > c.ydpi ? size_t(o.width) * c.ydpi / c.xdpi : size_t(o.width);
            EXPECT_EQ(run.revised[0].size(), columns) << c.xdpi << "x" << c.ydpi;
            // The slant comes back in image pixels, so both resolutions are needed to judge it: at
            // 600 x 300 dpi one degree on paper shows as only about half a degree between raw
            // pixels.
            EXPECT_NEAR(slantDegrees(run.info.slant, c.xdpi, c.ydpi), angle, 0.15)
                << c.xdpi << "x" << c.ydpi << " " << angle;
            EXPECT_LE(worstCornerError(named(run.info), page.paper), c.tolerance + (angle == 0 ? 0 : 3))
                << c.xdpi << "x" << c.ydpi << " " << angle;
        }
    }
}

// --- Slant rules ---------------------------------------------------------------------------

// Edge vectors written straight into a detector that has scanned a blank page.
class Probe : public CDetectSize3 {
public:
    static constexpr int32_t kWidth = 1000;
    static constexpr int32_t kHeight = 1500;

    // Deriving from the detector opens its protected steps to the tests. The blank page is scanned
    // first so that the vectors have their full length and the processed row count is a real 1484,
    // while every entry is still missing and ready for edge to fill.
    explicit Probe(bool topShadow = false, bool baseBack = false)
        : m_px(uniformGray(kWidth, kHeight, kBacking)) {
        ::CImg::tagIMGSET set = graySet(m_px, kWidth, kHeight);
        Option opt = scanOption(topShadow);
        opt.bIsBaseBack = baseBack;
        EXPECT_EQ(Initialize(set, opt), 0);
        EXPECT_EQ(piece(set), 0);
    }
    // A straight edge over columns 100..899 at `row` on column 100, turned by `degrees`.
    void edge(int k, int32_t row, double degrees) {
        std::vector<int32_t>& v = m_EdgePoints[k];
        // Clearing first means each call replaces the whole edge. A row of -1 at 0 degrees thus
        // writes -1 in every column, which is how the tests remove an edge.
        std::fill(v.begin(), v.end(), -1);
        const double t = std::tan(degrees * std::numbers::pi / 180);
        // At one degree the last column, 899, lies 799 * 0.01746 = 13.9 columns' worth lower, so
        // its row is 14 greater than at column 100. Positive angles go down to the right.
        for (int32_t x = 100; x < 900; ++x) {
            v[size_t(x)] = row + int32_t(std::lround((x - 100) * t));
        }
    }
    void slantAndRect(int32_t paperLength = 0) {
        // The length must be in place before the calculation runs, because a long enough paper
        // skips the slant search. It is counted in lines, and the default of 0 leaves that rule
        // out.
        m_option.paperSize.cy = paperLength;
        calc_slant_and_rect();
    }
    tagPOINT* points() { return m_points; }
    void makeResult(Info& info) { make_result(info); }

private:
    std::vector<uint8_t> m_px;
};

TEST(DetectSize3Slant, EdgesAgreeWithinOneDegreeAndAreDroppedAtSix) {
    struct Case {
        const char* name;
        double top;     // degrees; NAN: no edge
        double bottom;  // the shadow edge
        bool agree;
        bool level;
    };
    // The three rows with both edges present and unequal mark the steps of the rule: half a degree
    // still agrees, 2.5 degrees no longer agrees but keeps the top edge's slant, and 7 degrees
    // gives up and reports level. A lone top edge also ends level, while a lone bottom edge still
    // gives its slant.
    const Case cases[] = {
        {"same", 1, 1, true, false},
        {"half a degree apart", 1, 1.5, true, false},
        {"2.5 degrees apart", 1, 3.5, false, false},
        {"7 degrees apart", 1, 8, false, true},
        {"top missing copies the bottom", NAN, 1, false, false},
        {"shadow edge missing", 1, NAN, false, true},
    };
    for (const Case& c : cases) {
        Probe p;
        // NAN is replaced by 0 for this call because rounding a NaN to an integer has no defined
        // result. The edge drawn here is then wiped by the calls below when it is meant to be
        // missing.
        p.edge(CDetectSize3::kEdgeBorder, 300, std::isnan(c.top) ? 0 : c.top);
        p.edge(CDetectSize3::kEdgeShadow, 1100, std::isnan(c.bottom) ? 0 : c.bottom);
        if (std::isnan(c.top)) {
            p.edge(CDetectSize3::kEdgeBorder, -1, 0);
        }
        if (std::isnan(c.bottom)) {
            p.edge(CDetectSize3::kEdgeShadow, -1, 0);
        }
        p.slantAndRect();
        EXPECT_EQ(p.slantAgree(), c.agree) << c.name;
        if (c.level) {
            EXPECT_EQ(p.slant().x, 1) << c.name;
            EXPECT_EQ(p.slant().y, 0) << c.name;
        } else {
            // From the top edge unless that was missing.
            EXPECT_NEAR(slantDegrees(p.slant()), std::isnan(c.top) ? c.bottom : c.top, 0.05) << c.name;
        }
    }
}

TEST(DetectSize3Slant, BaseEdgeAndPaperLengthRules) {
    {
        Probe p(false, true);  // slant from the bottom edge
        p.edge(CDetectSize3::kEdgeBorder, 300, 1);
        p.edge(CDetectSize3::kEdgeShadow, 1100, 1.5);
        p.slantAndRect();
        EXPECT_NEAR(slantDegrees(p.slant()), 1.5, 0.05);
        EXPECT_FALSE(p.baseTop());
    }
    // 900 mm at 300 dpi is 10629.9 lines, truncated to 10629, and the limit itself already counts
    // as too long. Both edges are drawn at one degree, so a y part of zero can only come from the
    // skipped search.
    for (const auto& [length, level] : {std::pair{10629, true}, {10628, false}}) {
        Probe p;  // 900 mm at 300 dpi is 10629 lines: no slant search
        p.edge(CDetectSize3::kEdgeBorder, 300, 1);
        p.edge(CDetectSize3::kEdgeShadow, 1100, 1);
        p.slantAndRect(length);
        EXPECT_EQ(p.slant().y == 0, level) << length;
        EXPECT_EQ(p.IsTooLongPaper(), level) << length;
    }
}

// --- Result checks ---------------------------------------------------------------------------

TEST(DetectSize3Checks, CrossedCornersFallBack) {
    Probe p;
    p.edge(CDetectSize3::kEdgeBorder, 300, 0);
    p.edge(CDetectSize3::kEdgeShadow, 1100, 0);
    // The normal calculation runs first so that slant and rectangle are valid; only the corners
    // are then replaced, which leaves the corner check in make_result as the one thing that can
    // fail.
    p.slantAndRect();
    tagPOINT* pts = p.points();
    pts[0] = {100, 300};  // the bottom-left corner above the top-left one
    pts[1] = {900, 1100};
    pts[2] = {900, 300};
    pts[3] = {100, 1100};
    Info info = emptyInfo();
    p.makeResult(info);
    EXPECT_EQ(info.rect.left, 0);
    EXPECT_EQ(info.rect.right, Probe::kWidth);
    EXPECT_EQ(info.rect.bottom, p.processedRows());
    EXPECT_EQ(info.rect.top, 0);
}

// A sheet whose bottom lies within 10 mm of the scan's end: the length rule
// decides, then the paper sensors must see the leading edge.
TEST(DetectSize3Checks, LengthAndSensorRules) {
    // Stands keeps the measured slant and corners, RollBack gives the full width and all processed
    // rows, and RollBackSlant keeps three measured sides and moves only the top. Both kinds of
    // roll-back end with a level slant.
    enum class Expect { Stands, RollBack, RollBackSlant };
    struct Case {
        const char* name;
        bool topShadow;
        bool baseBack;
        int32_t paperLength;
        int32_t bottomMargin;
        bool sensorsOnEdge;
        Expect expect;
    };
    // The scan has 1250 lines, so a paper length of 5000 cannot fit and rolls back even with good
    // sensors. A length of 0 leaves that rule out. The 59 lines of the last row are 5 mm at 300
    // dpi, enough to let a bottom-based result stand.
    const Case cases[] = {
        {"sensors see the edge", false, false, 0, 0, true, Expect::Stands},
        {"sensors miss, bottom shadow", false, false, 0, 0, false, Expect::RollBackSlant},
        {"sensors miss, top shadow", true, false, 0, 0, false, Expect::RollBack},
        {"scan shorter than the paper", false, false, 5000, 0, true, Expect::RollBack},
        {"bottom base without bottom margin", false, true, 0, 0, true, Expect::RollBack},
        {"bottom base with 5 mm bottom margin", false, true, 0, 59, true, Expect::Stands},
    };
    for (const Case& c : cases) {
        SynthPageOptions o = sheet(c.topShadow, 1.0);
        o.height = 1250;  // the sheet ends 100 mm down, the scan at 105.8 mm
        o.paper.topMm = 5;
        SynthPage page = makeSynthPage(o);
        Option opt = scanOption(c.topShadow);
        opt.bIsBaseBack = c.baseBack;
        const PointD& lt = page.paper.leftTop;
        const PointD& rt = page.paper.rightTop;
        for (int i = 0; i < 2; ++i) {
            const double x = 300 + 400 * i;
            // Finds the height of the tilted top edge above columns 300 and 700 by straight-line
            // interpolation between the two top corners. Both columns lie over the sheet, which
            // starts near column 130. A miss is made by moving the sensor 200 lines, about 17 mm,
            // down the page.
            const double y = lt.y + (x - lt.x) * (rt.y - lt.y) / (rt.x - lt.x);
            opt.sensorPos[i] = {int32_t(x), int32_t(y) + (c.sensorsOnEdge ? 0 : 200)};
        }
        Option ro = resultOption(0, c.bottomMargin);
        ro.paperSize.cy = c.paperLength;
        const Outcome run = detect(page.front, opt, {64}, ro);
        // A second run on the same page with the sensor positions left at -1 supplies the
        // untouched rectangle, against which the partly rolled-back case is compared.
        const Outcome measured = detect(page.front, scanOption(c.topShadow), {64});
        const CDetectSize3::tagRCT& r = run.info.rect;
        switch (c.expect) {
            case Expect::Stands:
                EXPECT_NEAR(slantDegrees(run.info.slant), 1.0, 0.1) << c.name;
                EXPECT_LE(worstCornerError(named(run.info), page.paper), 6.0) << c.name;
                break;
            case Expect::RollBack:
                EXPECT_EQ(r.left, 0) << c.name;
                EXPECT_EQ(r.right, o.width) << c.name;
                EXPECT_EQ(r.top, 0) << c.name;
                EXPECT_EQ(r.bottom, 1250 - 17 + 1) << c.name;
                break;
            case Expect::RollBackSlant:
                // The measured rectangle, opened up to the top margin, level.
                EXPECT_EQ(r.left, measured.info.rect.left) << c.name;
                EXPECT_EQ(r.right, measured.info.rect.right) << c.name;
                EXPECT_EQ(r.bottom, measured.info.rect.bottom) << c.name;
                EXPECT_EQ(r.top, 0) << c.name;
                break;
        }
        if (c.expect != Expect::Stands) {
            EXPECT_EQ(run.info.slant.x, 1) << c.name;
            EXPECT_EQ(run.info.slant.y, 0) << c.name;
            // Points 0 and 2 are opposite corners, so checking one coordinate of each shows that
            // the corners were rebuilt from the rolled-back rectangle and not left at the measured
            // ones.
            EXPECT_EQ(run.info.points[0].x, r.left) << c.name;
            EXPECT_EQ(run.info.points[2].y, r.top) << c.name;
        }
    }
}

TEST(DetectSize3Result, WholeImageFormMatchesTheBands) {
    SynthPage page = makeSynthPage(sheet(false, 0.5));
    const Outcome banded = detect(page.front, scanOption(false), {64});
    tagVUMIMAGEINFO record = page.front.info();
    ::CImg::tagIMGSET img{};
    Convert_VUMIMAGEINFOtoIMGSET(&record, img);
    CDetectSize3 d;
    // This form takes one option record for both scan and result. It matches the banded run
    // because scanOption leaves the margins and paper size at zero, just as resultOption does by
    // default.
    Option opt = scanOption(false);
    Info info = emptyInfo();
    // A size of 59 must be refused before any work is done; the record is then built afresh so the
    // second call starts from the same bytes as the banded run.
    info.cbsize = 59;
    EXPECT_EQ(d.result(img, info, opt), kDetectBadParameter);
    info = emptyInfo();
    ASSERT_EQ(d.result(img, info, opt), 0);
    EXPECT_EQ(std::memcmp(&info, &banded.info, sizeof(Info)), 0);
}

}  // namespace
