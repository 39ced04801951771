// The synthetic page fixture itself: what later detector tests trust it to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/BandSplitter.h"
#include "support/SynthPage.h"

namespace {

using namespace ztq::test;

// Paper 245, shadow 60 and the default backing 225 are far apart, so a pixel's level tells which
// of them was drawn.
constexpr uint8_t kPaper = 245;
constexpr uint8_t kShadow = 60;

// Signed distance of (x, y) inside the quadrilateral, in pixels: positive inside.
double insideBy(const Corners& c, double x, double y) {
    // Clockwise on screen, with y pointing down; this order is what makes the cross products
    // positive inside.
    const PointD ring[4] = {c.leftTop, c.rightTop, c.rightBottom, c.leftBottom};
    double least = 1e9;
    for (int i = 0; i < 4; ++i) {
        const PointD& a = ring[i];
        const PointD& b = ring[(i + 1) % 4];
        // The cross product over the edge length is the distance to that edge's line. For an edge
        // from (0, 0) to (10, 0) and the point (5, 3) it is 30 / 10 = 3.
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        // The smallest of the four decides: one negative distance is enough to put the point
        // outside.
        least = std::min(least, cross / std::hypot(b.x - a.x, b.y - a.y));
    }
    return least;
}

SynthPageOptions smallPage() {
    SynthPageOptions o;
    o.width = 420;
    o.height = 360;
    // The page is about 35 x 30 mm at 300 dpi and the paper ends at 28 and 26 mm, which leaves
    // room for moderate turns and for the shadow band.
    o.paper = MmRect{6, 8, 22, 18, 0};
    o.paperColor = level(kPaper);
    o.shadowColor = level(kShadow);
    return o;
}

struct GeometryCase {
    const char* name;
    PageLayout layout;
    int32_t xdpi, ydpi;
    double angle;
    int32_t pad;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name instead of its
// raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class SynthGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(SynthGeometry, TrueCornersBoundTheDrawnPaper) {
    const GeometryCase& c = GetParam();
    SynthPageOptions o = smallPage();
    o.layout = c.layout;
    o.xdpi = c.xdpi;
    o.ydpi = c.ydpi;
    o.paper.angleDeg = c.angle;
    o.syncPad = c.pad;
    // A shadow would put a third level just outside the paper, where the loop below expects plain
    // backing.
    o.shadow = ShadowEdge::None;
    SynthPage page = makeSynthPage(o);

    // Corners in millimetres turned about the centre, then scaled per axis.
    const double a = c.angle * std::numbers::pi / 180;
    // Left edge plus half the width; the paper turns about its centre, so the corner offsets are
    // -11 and -9 mm.
    const double cx = 6 + 11.0;
    const double cy = 8 + 9.0;
    const double ltx = cx + (-11) * std::cos(a) - (-9) * std::sin(a);
    const double lty = cy + (-11) * std::sin(a) + (-9) * std::cos(a);
    // Scaling follows the turn, since the two axes may have different resolutions. Without a turn
    // the left edge lies at 6 * 300 / 25.4 = 70.9 pixels.
    EXPECT_NEAR(page.paper.leftTop.x, ltx * c.xdpi / 25.4, 1e-9);
    EXPECT_NEAR(page.paper.leftTop.y, lty * c.ydpi / 25.4, 1e-9);
    // Each difference goes back to physical length before the angle is taken; in raw pixels a page
    // of 300 x 200 dpi would show a different angle.
    const double topAngle = std::atan2((page.paper.rightTop.y - page.paper.leftTop.y) / c.ydpi,
                                       (page.paper.rightTop.x - page.paper.leftTop.x) / c.xdpi);
    EXPECT_NEAR(topAngle, a, 1e-9);

    int paper = 0;
    for (int32_t y = 0; y < o.height; ++y) {
        for (int32_t x = 0; x < o.width; ++x) {
            // Measured at the pixel's centre, hence the added halves.
            const double d = insideBy(page.paper, x + 0.5, y + 0.5);
            const uint8_t g = page.front.sample(x, y);
            // Pixel centres within 0.01 of an edge are left out, as rounding could put them on
            // either side.
            if (d > 0.01) {
                ASSERT_EQ(g, kPaper) << x << "," << y;
                ++paper;
            } else if (d < -0.01) {
                ASSERT_EQ(g, 225) << x << "," << y;
            }
        }
    }
    const double area = 22.0 * 18.0 * c.xdpi * c.ydpi / (25.4 * 25.4);
    // The count, about 55242 pixels at 300 x 300 dpi, shows that the loop really met paper of the
    // right size; 2 percent allows for the pixels cut by the edges.
    EXPECT_NEAR(paper, area, area * 0.02);
    EXPECT_TRUE(page.back.empty());
}

// Each layout appears once with its own padding, and both turned cases have unequal resolutions,
// so a mix-up of the axes shows. The last argument names the tests after the cases.
INSTANTIATE_TEST_SUITE_P(
    Table, SynthGeometry,
    ::testing::Values(GeometryCase{"StraightGray", PageLayout::Gray, 300, 300, 0, 0},
                      GeometryCase{"TurnedPixelOrder", PageLayout::ColorPixelOrder, 300, 200, 5, 2},
                      GeometryCase{"TurnedBackLineOrder", PageLayout::ColorLineOrder, 200, 300, -7, 3}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) { return p.param.name; });

TEST(SynthLayout, ChannelsPaddingAndRecord) {
    SynthPageOptions o = smallPage();
    // Three different channel levels, so that swapped channels are noticed.
    o.paperColor = Rgb{200, kPaper, 100};
    o.syncPad = 3;
    const SynthPage gray = makeSynthPage(o);
    o.layout = PageLayout::ColorPixelOrder;
    SynthPage pixel = makeSynthPage(o);
    o.layout = PageLayout::ColorLineOrder;
    SynthPage line = makeSynthPage(o);

    for (int32_t y = 0; y < o.height; y += 7) {
        for (int32_t x = 0; x < o.width; x += 5) {
            // The gray layout takes its level from the green channel, so channel 1 of both colour
            // layouts must match it.
            ASSERT_EQ(pixel.front.sample(x, y, 1), gray.front.sample(x, y));
            ASSERT_EQ(line.front.sample(x, y, 1), gray.front.sample(x, y));
            ASSERT_EQ(line.front.sample(x, y, 0), pixel.front.sample(x, y, 0));
        }
    }
    // The midpoint of a diagonal is the paper's centre, away from its edges.
    const Vum::tagPOINT mid = rounded(PointD{(gray.paper.leftTop.x + gray.paper.rightBottom.x) / 2,
                                             (gray.paper.leftTop.y + gray.paper.rightBottom.y) / 2});
    EXPECT_EQ(line.front.sample(mid.x, mid.y, 0), 200);
    EXPECT_EQ(line.front.sample(mid.x, mid.y, 2), 100);

    const tagVUMIMAGEINFO info = line.front.info();
    // The record borrows the page's pixels, so the page has to outlive it.
    EXPECT_EQ(info.lpImage, line.front.pixels.data());
    // In line order lSync is the length of one plane line, 420 + 3 = 423 bytes, and a picture row
    // takes three of them.
    EXPECT_EQ(info.lSync, o.width + 3);
    EXPECT_EQ(info.lSpp, 3);
    EXPECT_EQ(info.dwRGBOrder, Vum::LINE_ORDER);
    EXPECT_EQ(info.tImageSize, static_cast<uint32_t>(3 * (o.width + 3) * o.height));
    // The three bytes after each plane line are padding.
    const uint8_t* row = line.front.pixels.data();
    for (int plane = 0; plane < 3; ++plane) {
        for (int i = 0; i < 3; ++i) {
            // Padding follows each plane's line and not just the end of the row, so all three
            // places are read.
            EXPECT_EQ(row[plane * info.lSync + o.width + i], kSyncPadByte);
        }
    }
    // In pixel order one line holds the three channels together, with a single padding: 3 * 420 +
    // 3 = 1263.
    EXPECT_EQ(pixel.front.info().lSync, 3 * o.width + 3);
}

// Rows of shadow directly above (top) or below (bottom) the edge, per column,
// and no shadow outside the edge's columns.
void expectShadowBand(const SynthImage& img, const Corners& c, bool top, double bandPx) {
    PointD a = top ? c.leftTop : c.leftBottom;
    PointD b = top ? c.rightTop : c.rightBottom;
    // The interpolation below needs `a` as the left end.
    if (a.x > b.x) {
        std::swap(a, b);
    }
    int shadowColumns = 0;
    for (int32_t x = 0; x < img.width; ++x) {
        const double px = x + 0.5;
        // True if the column holds shadow at any height, so stray shadow far from the edge is
        // caught too.
        bool any = false;
        for (int32_t y = 0; y < img.height; ++y) {
            any = any || img.sample(x, y) == kShadow;
        }
        if (px < a.x - 0.01 || px > b.x + 0.01) {
            EXPECT_FALSE(any) << "column " << x;  // the band's ends are cut along the feed
            continue;
        }
        // Columns within a pixel of the ends are skipped, as the cut may fall on either side of
        // them.
        if (px < a.x + 1 || px > b.x - 1) {
            continue;
        }
        // Height of the slanted edge at this column's centre.
        const double edge = a.y + (px - a.x) * (b.y - a.y) / (b.x - a.x);
        const double dir = top ? -1 : 1;
        // One pixel is left out at both ends of the band. A band of 0.8 mm is 9.4 pixels at 300
        // dpi, so offsets 1 to 8 are read.
        for (double off = 1; off < bandPx - 1; off += 1) {
            EXPECT_EQ(img.sample(x, static_cast<int32_t>(edge + dir * off)), kShadow) << x << " +" << off;
        }
        EXPECT_EQ(img.sample(x, static_cast<int32_t>(edge + dir * (bandPx + 1.5))), 225) << x;
        ++shadowColumns;
    }
    // Makes sure that the loop did not pass by skipping nearly every column; the paper is about
    // 260 pixels wide.
    EXPECT_GT(shadowColumns, 100);
}

TEST(SynthShadow, BandFollowsTheEdgeWithFeedDirectionEnds) {
    for (ShadowEdge edge : {ShadowEdge::Top, ShadowEdge::Bottom}) {
        // Both signs, so the edge is followed whether it rises or falls across the page.
        for (double angle : {4.0, -6.0}) {
            SynthPageOptions o = smallPage();
            o.paper.angleDeg = angle;
            o.shadow = edge;
            o.shadowMm = 0.8;
            const SynthPage page = makeSynthPage(o);
            SCOPED_TRACE(angle);
            expectShadowBand(page.front, page.paper, edge == ShadowEdge::Top, 0.8 * 300 / 25.4);
        }
    }
}

class SynthDuplex : public ::testing::TestWithParam<int32_t> {};

TEST_P(SynthDuplex, BackIsTheFrontMirroredAndShifted) {
    const int32_t offset = GetParam();
    SynthPageOptions o = smallPage();
    o.paper.angleDeg = 3;
    o.duplex = true;
    o.duplexOffset = offset;
    // The shadow is not mirrored with the page, as the end of this test shows, so the pixel
    // comparison has to run without it.
    o.shadow = ShadowEdge::None;
    const SynthPage plain = makeSynthPage(o);
    ASSERT_FALSE(plain.back.empty());
    for (int32_t y = 0; y < o.height; ++y) {
        // With an offset of 20, back row 20 shows front row 0, and rows 0 to 19 have no source and
        // are plain backing.
        const int32_t fy = y - offset;
        for (int32_t x = 0; x < o.width; ++x) {
            const uint8_t front = fy >= 0 && fy < o.height ? plain.front.sample(o.width - 1 - x, fy) : 225;
            ASSERT_EQ(plain.back.sample(x, y), front) << x << "," << y;
        }
    }
    // Corners mirror as width - x, without the extra 1 that pixel indices need, and left and right
    // names change places.
    EXPECT_DOUBLE_EQ(plain.backPaper.leftTop.x, o.width - plain.paper.rightTop.x);
    EXPECT_DOUBLE_EQ(plain.backPaper.leftTop.y, plain.paper.rightTop.y + offset);
    EXPECT_DOUBLE_EQ(plain.backPaper.rightBottom.x, o.width - plain.paper.leftBottom.x);
    EXPECT_DOUBLE_EQ(plain.backPaper.rightBottom.y, plain.paper.leftBottom.y + offset);

    o.shadow = ShadowEdge::Top;
    const SynthPage shaded = makeSynthPage(o);
    // A shadow at the top of the front lies at the bottom of the back, both with the default depth
    // of 0.5 mm.
    expectShadowBand(shaded.front, shaded.paper, true, 0.5 * 300 / 25.4);
    expectShadowBand(shaded.back, shaded.backPaper, false, 0.5 * 300 / 25.4);
}

// No shift, a shift down and a shift up, which leaves unmatched rows at the top or the bottom.
INSTANTIATE_TEST_SUITE_P(Offsets, SynthDuplex, ::testing::Values(0, 20, -15));

TEST(SynthBacking, BlackBackingHasNoShadow) {
    SynthPageOptions o = smallPage();
    o.backing = Backing::Black;
    o.paper.angleDeg = 2;
    const SynthPage page = makeSynthPage(o);
    for (int32_t y = 0; y < o.height; ++y) {
        for (int32_t x = 0; x < o.width; ++x) {
            const uint8_t g = page.front.sample(x, y);
            // smallPage() still sets a shadow colour of 60, so a shadow that was drawn would fail
            // here.
            ASSERT_TRUE(g == 15 || g == kPaper) << x << "," << y;
        }
    }
    EXPECT_EQ(page.front.sample(0, 0), 15);
}

TEST(SynthCarrierSheet, BeltAndDocumentInsideTheSheet) {
    SynthPageOptions o = smallPage();
    o.width = 600;
    o.height = 700;
    o.xdpi = o.ydpi = 200;
    o.paper = MmRect{5, 5, 60, 75, 2};  // the sheet
    o.paperColor = level(232);
    o.duplex = true;
    o.duplexOffset = 12;
    CarrierSheetOptions cs;
    // Placed relative to the sheet, so its 5 degrees add to the sheet's 2 and make the 7 checked
    // below.
    cs.document = MmRect{10, 20, 30, 40, 5};
    o.carrierSheet = cs;
    const SynthPage page = makeSynthPage(o);

    // The document's corners lie inside the sheet, below the belt.
    for (const PointD& p : {page.document.leftTop, page.document.rightTop, page.document.leftBottom,
                            page.document.rightBottom}) {
        // 5 mm is about 39 pixels at 200 dpi; the margin is taken from the nearest of the sheet's
        // four edges.
        EXPECT_GT(insideBy(page.paper, p.x, p.y), 5 * 200 / 25.4);
    }
    // The pixel differences can be used directly because both axes have the same resolution.
    const double docAngle = std::atan2(page.document.rightTop.y - page.document.leftTop.y,
                                       page.document.rightTop.x - page.document.leftTop.x);
    EXPECT_NEAR(docAngle * 180 / std::numbers::pi, 7, 1e-9);

    // Belt: the sheet's first 9.7 mm, measured along the sheet's own axes.
    const PointD& lt = page.paper.leftTop;
    const PointD& lb = page.paper.leftBottom;
    const PointD& rt = page.paper.rightTop;
    // Points are built from the sheet's own sides, so they turn with it.
    auto along = [&](double u, double v) {  // u, v: fractions across and down the sheet
        return PointD{lt.x + u * (rt.x - lt.x) + v * (lb.x - lt.x),
                      lt.y + u * (rt.y - lt.y) + v * (lb.y - lt.y)};
    };
    for (double u : {0.1, 0.5, 0.9}) {
        // 5 mm down the 75 mm sheet lies in the belt; 11 mm is past it but still above the
        // document, which starts at 20 mm.
        const Vum::tagPOINT inBelt = rounded(along(u, 5.0 / 75));
        const Vum::tagPOINT belowBelt = rounded(along(u, 11.0 / 75));
        EXPECT_EQ(page.front.sample(inBelt.x, inBelt.y), 20) << u;
        EXPECT_EQ(page.front.sample(belowBelt.x, belowBelt.y), 232) << u;
        // The mirrored column and the row shifted by 12, the same mapping as for the page itself.
        const Vum::tagPOINT backBelt{o.width - 1 - inBelt.x, inBelt.y + o.duplexOffset};
        EXPECT_EQ(page.back.sample(backBelt.x, backBelt.y), 20) << u;
    }
    const Vum::tagPOINT docMid = rounded(PointD{(page.document.leftTop.x + page.document.rightBottom.x) / 2,
                                                (page.document.leftTop.y + page.document.rightBottom.y) / 2});
    EXPECT_EQ(page.front.sample(docMid.x, docMid.y), 250);
    EXPECT_DOUBLE_EQ(page.backDocument.leftTop.x, o.width - page.document.rightTop.x);
    // The document casts its own shadow inside the sheet, on the sheet's shadow edge.
    const double band = 0.5 * 200 / 25.4;
    const PointD topMid{(page.document.leftTop.x + page.document.rightTop.x) / 2,
                        (page.document.leftTop.y + page.document.rightTop.y) / 2};
    const auto column = static_cast<int32_t>(topMid.x);
    const double edge = page.document.leftTop.y + (column + 0.5 - page.document.leftTop.x) *
                                                      (page.document.rightTop.y - page.document.leftTop.y) /
                                                      (page.document.rightTop.x - page.document.leftTop.x);
    EXPECT_EQ(page.front.sample(column, static_cast<int32_t>(edge - 1)), kShadow);
    // The band is 3.9 pixels deep. Reading one pixel inside both of its ends, then 1.5 pixels
    // beyond it, fixes its depth without relying on how the border pixels round.
    EXPECT_EQ(page.front.sample(column, static_cast<int32_t>(edge - band + 1)), kShadow);
    EXPECT_EQ(page.front.sample(column, static_cast<int32_t>(edge - band - 1.5)), 232);
    EXPECT_EQ(page.front.sample(column, static_cast<int32_t>(edge + 1)), 250);
}

TEST(SynthNoise, SeededAndBounded) {
    SynthPageOptions o = smallPage();
    const SynthPage clean = makeSynthPage(o);
    o.noiseAmplitude = 6;
    // Two pages from identical options must match byte for byte; another seed must not.
    const SynthPage a = makeSynthPage(o);
    const SynthPage b = makeSynthPage(o);
    o.noiseSeed = 2;
    const SynthPage c = makeSynthPage(o);
    EXPECT_EQ(a.front.pixels, b.front.pixels);
    EXPECT_NE(a.front.pixels, c.front.pixels);
    int changed = 0;
    for (size_t i = 0; i < a.front.pixels.size(); ++i) {
        const int d = a.front.pixels[i] - clean.front.pixels[i];
        // The lightest and darkest levels here stay more than 6 away from 0 and 255, so nothing is
        // clipped.
        ASSERT_LE(std::abs(d), 6);
        changed += d != 0;
    }
    // A bound alone would also accept a page without noise, so more than half of the bytes must
    // differ.
    EXPECT_GT(changed, static_cast<int>(a.front.pixels.size() / 2));
}

TEST(SynthBands, SplitsByHeightList) {
    SynthPageOptions o = smallPage();
    o.height = 24;
    o.layout = PageLayout::ColorLineOrder;
    o.syncPad = 1;
    SynthPage page = makeSynthPage(o);
    const tagVUMIMAGEINFO info = page.front.info();
    // A picture row in line order is three plane lines long, padding included.
    const size_t stride = static_cast<size_t>(3 * info.lSync);

    // The last height repeats until the rows run out: 3 + 5 + 7 leaves 9 of the 24 rows, which
    // become 7 and a remainder of 2.
    const std::vector<tagVUMIMAGEINFO> bands = splitBands(info, {3, 5, 7});
    ASSERT_EQ(bands.size(), 5u);
    const int32_t heights[] = {3, 5, 7, 7, 2};
    size_t first = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i].lHeight, heights[i]);
        // The bands point into the page and copy nothing, so they last no longer than its pixels.
        EXPECT_EQ(bands[i].lpImage, info.lpImage + first * stride);
        EXPECT_EQ(bands[i].tImageSize, heights[i] * stride);
        EXPECT_EQ(bands[i].lYpos, 0);
        EXPECT_EQ(bands[i].lSync, info.lSync);
        first += static_cast<size_t>(heights[i]);
    }
    EXPECT_EQ(splitBands(info, {24}).size(), 1u);
    EXPECT_EQ(splitBands(info, {1}).size(), 24u);
    // A height of zero would make no progress, and the result is no bands at all, not even the
    // first four rows.
    EXPECT_TRUE(splitBands(info, {4, 0}).empty());

    const std::vector<::CImg::tagIMGSET> sets = splitImgSets(info, {10});
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[2].height, 4);
    EXPECT_EQ(sets[1].img, info.lpImage + 10 * stride);
    EXPECT_EQ(sets[1].pixelorder, 1);
    // Here sync covers the full picture row, three times the record's lSync.
    EXPECT_EQ(sets[1].sync, 3 * info.lSync);

    std::vector<OwnedBand> owned = copyBands(info, {5});
    ASSERT_EQ(owned.size(), 5u);
    // These bands own their pixels: the address differs from the page's while the content is
    // equal.
    EXPECT_NE(owned[1].info()->lpImage, bands[0].lpImage + 5 * stride);
    EXPECT_TRUE(std::equal(owned[1].pixels.begin(), owned[1].pixels.end(), info.lpImage + 5 * stride));
    EXPECT_EQ(owned[4].imgset().height, 4);
    owned[0].scribble(7);
    EXPECT_EQ(owned[0].pixels[0], 7);
    // Overwriting a copied band must not reach the page.
    EXPECT_NE(info.lpImage[0], 7);
}

}  // namespace
