// Page outlines: detection on 1-bit, gray and colour pages, the record's field rules,
// the point-list steps (median, contact points) and masking outside the outlines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VumIp/Outline.h"
#include "support/PixelImage.h"

using Vum::tagPOINT;
using ztq::test::PixelImage;

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

Points pointsOf(const tagPOINT* p, int32_t n) {
    Points v;
    for (int32_t i = 0; i < n; ++i) {
        v.emplace_back(p[i].x, p[i].y);
    }
    return v;
}

Points pointsOf(const CBuffer<tagPOINT>& b) {
    return pointsOf(b.pData, b.GetSize());
}

void load(CBuffer<tagPOINT>& b, const Points& v) {
    ASSERT_TRUE(b.Allocate(int32_t(v.size())));
    for (size_t i = 0; i < v.size(); ++i) {
        b[int32_t(i)] = {v[i].first, v[i].second};
    }
}

tagDETOUTLINEINFO record(uint32_t size = kDetOutlineInfoSize) {
    tagDETOUTLINEINFO r{};
    r.ulSize = size;
    return r;
}

// A record that holds the caller's outlines.
tagDETOUTLINEINFO stored(tagPOINT* left, int32_t nLeft, tagPOINT* right, int32_t nRight, int32_t margin = 0) {
    tagDETOUTLINEINFO r = record();
    r.bOutline = 1;
    r.pLeft = left;
    r.nLeft = nLeft;
    r.pRight = right;
    r.nRight = nRight;
    r.lMargin = margin;
    return r;
}

// A dark (set) 1-bit page with a clear content area [x0, x1) x [y0, y1).
PixelImage framedBits(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    PixelImage img = PixelImage::bits(w, h, 0xFF);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            img.setBit(x, y, false);
        }
    }
    return img;
}

}  // namespace

TEST(DetectOutline, RectangleGivesTwoPointsASide) {
    PixelImage img = framedBits(40, 30, 10, 5, 30, 25);
    img.setBit(15, 10);  // marks on the paper do not bend the outline
    img.setBit(29, 12);
    tagVUMIMAGEINFO page = img.record();
    tagDETOUTLINEINFO info = record();
    ASSERT_EQ(DetectOutline(&page, &info), 0);
    EXPECT_EQ(info.bOutline, 1);
    EXPECT_EQ(pointsOf(info.pLeft, info.nLeft), (Points{{10, 5}, {10, 24}}));
    EXPECT_EQ(pointsOf(info.pRight, info.nRight), (Points{{29, 5}, {29, 24}}));

    // A second detection into a record that holds outlines is refused.
    EXPECT_EQ(DetectOutlineBin(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87u);
    EXPECT_EQ(info.nLeft, 2);

    ReleaseOutline(&info);
    EXPECT_EQ(info.bOutline, 0);
    EXPECT_EQ(info.pLeft, nullptr);
    EXPECT_EQ(info.pRight, nullptr);
    EXPECT_EQ(info.nLeft + info.nRight, 0);
}

TEST(DetectOutline, GrayAndColourPagesAreBinarisedAtTheLevel) {
    PixelImage gray = PixelImage::gray(40, 30, 20);
    PixelImage colour = PixelImage::colour(40, 30, Vum::PIXEL_ORDER, 20);
    for (int32_t y = 5; y < 25; ++y) {
        for (int32_t x = 8 + y / 5; x < 30; ++x) {
            gray.at(x, y) = 200;
            colour.at(x, y, 1) = 200;
        }
    }
    for (PixelImage* img : {&gray, &colour}) {
        tagVUMIMAGEINFO page = img->record();
        tagDETOUTLINEINFO info = record();
        info.lLevel = 128;
        ASSERT_EQ(DetectOutline(&page, &info), 0);
        EXPECT_EQ(pointsOf(info.pLeft, info.nLeft), (Points{{9, 5}, {12, 24}}));  // a straight slope
        EXPECT_EQ(pointsOf(info.pRight, info.nRight), (Points{{29, 5}, {29, 24}}));
        ReleaseOutline(&info);
    }
}

TEST(DetectOutline, FailuresAndTheRecordSize) {
    PixelImage border = PixelImage::bits(20, 20, 0xFF);
    tagVUMIMAGEINFO page = border.record();
    tagDETOUTLINEINFO info = record();
    EXPECT_EQ(DetectOutline(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0u);
    EXPECT_EQ(info.bOutline, 0);

    // Too short to hold the outline fields.
    PixelImage img = framedBits(40, 30, 10, 5, 30, 25);
    page = img.record();
    info = record(28);
    EXPECT_EQ(DetectOutline(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87u);
    EXPECT_EQ(DetectOutline(&page, nullptr), -1);
    EXPECT_EQ(IpGetLastError(), 87u);

    // A depth that cannot be binarised is refused, not reported as "no content".
    PixelImage deep = PixelImage::make(8, 8, 16, 16, 1, Vum::PIXEL_ORDER, 0);
    page = deep.record();
    info = record();
    EXPECT_EQ(DetectOutline(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87u);

    // lLevel lies past a 32-byte record: the default level applies and the field is
    // neither read nor written.
    PixelImage gray = PixelImage::gray(40, 30, 20);
    for (int32_t y = 5; y < 25; ++y) {
        for (int32_t x = 10; x < 30; ++x) {
            gray.at(x, y) = 80;  // dark at the default 90, light at 77
        }
    }
    page = gray.record();
    info = record(32);
    info.lLevel = 77;
    EXPECT_EQ(DetectOutline(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0u);
    EXPECT_EQ(info.lLevel, 77);
    info.ulSize = 36;
    ASSERT_EQ(DetectOutline(&page, &info), 0);
    EXPECT_EQ(info.nLeft, 2);
    ReleaseOutline(&info);
}

TEST(DetectOutline, RunThresholdsAndSmoothing) {
    // A short clear gap inside the left border of line 15: an outline point with the
    // default run (2 um, 0 pixels), absorbed into the border with runs of 1000 um (11
    // pixels at 300 dpi).
    PixelImage img = framedBits(60, 30, 10, 5, 50, 25);
    for (int32_t x = 3; x < 6; ++x) {
        img.setBit(x, 15, false);
    }
    tagVUMIMAGEINFO page = img.record();
    tagDETOUTLINEINFO info = record();
    ASSERT_EQ(DetectOutline(&page, &info), 0);
    EXPECT_EQ(pointsOf(info.pLeft, info.nLeft), (Points{{10, 5}, {3, 15}, {10, 24}}));
    ReleaseOutline(&info);

    info = record();
    info.lRunX = info.lRunY = 1000;
    ASSERT_EQ(DetectOutline(&page, &info), 0);
    EXPECT_EQ(pointsOf(info.pLeft, info.nLeft), (Points{{10, 5}, {10, 24}}));
    ReleaseOutline(&info);

    // Smoothing at 300 dpi: windows of 7 over 20 lines start at 0, 4, 8 and 13, so the
    // ends move to the middles of the first and last windows.
    PixelImage plain = framedBits(60, 30, 10, 5, 50, 25);
    page = plain.record();
    info = record();
    info.ulFlags = kDetOutlineSmooth;
    ASSERT_EQ(DetectOutline(&page, &info), 0);
    EXPECT_EQ(pointsOf(info.pLeft, info.nLeft), (Points{{10, 8}, {10, 21}}));
    EXPECT_EQ(pointsOf(info.pRight, info.nRight), (Points{{49, 8}, {49, 21}}));
    ReleaseOutline(&info);
}

TEST(DetectOutline, TinyPagesStayInsideTheirBuffers) {
    for (int32_t n : {1, 2, 4, 9}) {
        for (uint8_t v : {uint8_t(0), uint8_t(0xFF)}) {
            PixelImage bits = PixelImage::bits(n, n, v);
            PixelImage gray = PixelImage::gray(n, n, v);
            for (PixelImage* img : {&bits, &gray}) {
                tagVUMIMAGEINFO page = img->record();
                tagDETOUTLINEINFO info = record();
                info.ulFlags = kDetOutlineSmooth;
                if (DetectOutline(&page, &info) == 0) {
                    EXPECT_GE(info.nLeft, 1);
                    ReleaseOutline(&info);
                }
                info = record();
                info.lMargin = -2000;
                // a one-pixel line has no extent
                const bool content = n > 1 && (img == &bits) == (v == 0);
                EXPECT_EQ(ImageMask(&page, &info) == 0, content) << n;
            }
        }
    }
}

TEST(MedianOutline, WindowsOfSevenOverAHundredPoints) {
    // n = 93, step = 26: windows start at k * 93 / 26, k = 0 .. 26. Spikes at every
    // y = 5 mod 10 never reach a window's median.
    Points v;
    for (int32_t y = 0; y < 100; ++y) {
        v.emplace_back(y % 10 == 5 ? 50 : 10, y);
    }
    CBuffer<tagPOINT> b;
    load(b, v);
    ASSERT_EQ(MedianOutline(b, 7, 0), 27);
    Points want;
    for (int32_t k = 0; k <= 26; ++k) {
        const int32_t s = k * 93 / 26;
        // the middle of the window's x = 10 points by y, one further on past a spike
        // among its first four
        int32_t y = s + 3;
        for (int32_t i = s; i <= s + 3; ++i) {
            if (i % 10 == 5) {
                y = s + 4;
            }
        }
        want.emplace_back(10, y);
    }
    EXPECT_EQ(pointsOf(b), want);

    // Too short for two steps: left alone.
    load(b, Points(10, {3, 4}));
    EXPECT_EQ(MedianOutline(b, 7, 0), 10);
}

TEST(TraceOutline, KeepsTheContactPointsOfEachSide) {
    // A step: x 20 on lines 0..9, x 10 on lines 10..19.
    Points step;
    for (int32_t y = 0; y < 20; ++y) {
        step.emplace_back(y < 10 ? 20 : 10, y);
    }
    CBuffer<tagPOINT> b;
    load(b, step);
    EXPECT_EQ(TraceOutline(b, 0), 3);
    EXPECT_EQ(pointsOf(b), (Points{{20, 0}, {10, 10}, {10, 19}}));
    load(b, step);
    EXPECT_EQ(TraceOutline(b, 1), 3);
    EXPECT_EQ(pointsOf(b), (Points{{20, 0}, {20, 9}, {10, 19}}));
    // Two points stay as they are.
    load(b, Points{{5, 0}, {1, 9}});
    EXPECT_EQ(TraceOutline(b, 0), 2);
}

TEST(TraceOutline, LongConvexOutlineKeepsItsOrder) {
    // A convex left outline: many contact points, top to bottom.
    const int32_t n = 40000;
    CBuffer<tagPOINT> b;
    ASSERT_TRUE(b.Allocate(n));
    for (int32_t y = 0; y < n; ++y) {
        const int64_t d = y - n / 2;
        b[y] = {int32_t(d * d / 4000), y};
    }
    const int32_t k = TraceOutline(b, 0);
    EXPECT_GT(k, 100);
    for (int32_t i = 1; i < k; ++i) {
        ASSERT_LT(b[i - 1].y, b[i].y);
    }
}

TEST(SortPointByX, ByXThenY) {
    CBuffer<tagPOINT> src;
    load(src, Points{{9, 9}, {3, 5}, {3, 1}, {7, 0}, {1, 8}});
    CBuffer<tagPOINT> dst(4);
    SortPointByX(dst, src, 1, 4);
    EXPECT_EQ(pointsOf(dst), (Points{{1, 8}, {3, 1}, {3, 5}, {7, 0}}));
}

TEST(GetMiddlePoint, OnTheSegment) {
    EXPECT_EQ(GetMiddlePoint({0, 0}, {10, 10}, 5).x, 5);
    EXPECT_EQ(GetMiddlePoint({10, 10}, {0, 0}, 3).x, 3);  // ends swapped
    EXPECT_EQ(GetMiddlePoint({4, 2}, {4, 9}, 6).x, 4);
    EXPECT_EQ(GetMiddlePoint({2, 7}, {9, 7}, 7).x, 5);
    EXPECT_EQ(GetMiddlePoint({0, 0}, {10, 3}, 2).x, 6);  // 20 / 3 truncated
}

TEST(FillBits, SpansAcrossBytes) {
    std::vector<uint8_t> line(4, 0);
    FillBits(line.data(), 5, 20, true);
    EXPECT_EQ(line, (std::vector<uint8_t>{0x07, 0xFF, 0xFF, 0x80}));
    FillBits(line.data(), 6, 1, false);
    EXPECT_EQ(line[0], 0x05);
}

TEST(ImageMask, ClearsOutsideTheStoredOutlines) {
    PixelImage img = PixelImage::bits(30, 30, 0xFF);
    tagPOINT left[2] = {{12, 8}, {12, 20}};
    tagPOINT right[2] = {{25, 8}, {25, 20}};
    tagDETOUTLINEINFO info = stored(left, 2, right, 2);
    tagVUMIMAGEINFO page = img.record();
    ASSERT_EQ(ImageMask(&page, &info), 0);
    EXPECT_EQ(info.pLeft, left);  // the caller's outlines stay the caller's
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 30; ++x) {
            // lines above the first point and from the last point on, columns up to
            // the left outline and from the right one
            const bool kept = y >= 8 && y < 20 && x > 12 && x < 25;
            ASSERT_EQ(img.bit(x, y), kept) << x << "," << y;
        }
    }
}

TEST(ImageMask, DetectsReleasesAndKeepsThePaper) {
    PixelImage img = framedBits(40, 30, 10, 5, 30, 25);
    img.setBit(15, 10);
    img.setBit(20, 20);
    tagVUMIMAGEINFO page = img.record();
    tagDETOUTLINEINFO info = record();
    ASSERT_EQ(ImageMask(&page, &info), 0);
    EXPECT_EQ(info.bOutline, 0);
    EXPECT_EQ(info.pLeft, nullptr);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(img.bit(x, y), (x == 15 && y == 10) || (x == 20 && y == 20)) << x << "," << y;
        }
    }

    PixelImage border = PixelImage::bits(20, 20, 0xFF);
    page = border.record();
    EXPECT_EQ(ImageMask(&page, &info), -1);
    EXPECT_EQ(IpGetLastError(), 0u);
}

TEST(ImageMask, NegativeMarginMovesTheBorderIntoThePage) {
    // 100 dpi, margin -2540 um: 10 pixels.
    PixelImage gray = PixelImage::gray(100, 100, 0);
    tagPOINT left[2] = {{20, 30}, {20, 60}};
    tagPOINT right[2] = {{80, 30}, {80, 60}};
    tagDETOUTLINEINFO info = stored(left, 2, right, 2, -2540);
    tagVUMIMAGEINFO page = gray.record();
    page.lXResolution = page.lYResolution = 100;
    ASSERT_EQ(ImageMask(&page, &info), 0);
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            const bool kept = y >= 40 && y < 50 && x > 30 && x < 70;
            ASSERT_EQ(gray.at(x, y), kept ? 0 : 255) << x << "," << y;
        }
    }

    // A sloped left outline moves along its normal, here on a line-order colour page.
    PixelImage colour = PixelImage::colour(40, 101, Vum::LINE_ORDER, 0);
    tagPOINT slope[2] = {{10, 0}, {20, 100}};
    info = stored(slope, 2, nullptr, 0, -2540);
    page = colour.record();
    page.lXResolution = page.lYResolution = 100;
    ASSERT_EQ(ImageMask(&page, &info), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(colour.at(20, 0, c), 255);
        EXPECT_EQ(colour.at(21, 0, c), 0);
        EXPECT_EQ(colour.at(25, 50, c), 255);  // 15 on the outline, 10 further in
        EXPECT_EQ(colour.at(26, 50, c), 0);
        EXPECT_EQ(colour.at(39, 50, c), 0);
    }
}

TEST(ImageMask, OutlinesOutsideThePageAreClipped) {
    PixelImage img = PixelImage::bits(16, 16, 0xFF);
    tagPOINT left[3] = {{-50000, -7}, {2000000000, 8}, {3, 40000}};
    tagPOINT right[2] = {{90000, 3}, {-90000, 12}};
    tagDETOUTLINEINFO info = stored(left, 3, right, 2, -100000);
    tagVUMIMAGEINFO page = img.record();
    EXPECT_EQ(ImageMask(&page, &info), 0);
}
