#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "core/ResultCodes.h"
#include "pipeline/ResolutionConvertNormal.h"
#include "support/AllocFailure.h"
#include "support/ImgBytes.h"
#include "support/PixelSample.h"
#include "support/PlainPaths.h"

using namespace Vum::Rastro;
using Vum::LINE_ORDER;
using Vum::PIXEL_ORDER;
using ztq::test::bytes;
using ztq::test::FailAllocationsAfter;
using ztq::test::info;
using ztq::test::sample;

namespace {

std::vector<uint32_t> spread(int32_t out, int32_t in) {
    std::vector<uint32_t> t(size_t(in), 99u);
    CResolutionConvertNormal::makeSpreadCountTable(t.data(), out, in);
    return t;
}

// A page of random bytes at the given resolutions.
CImg noisePage(int32_t w, int32_t h, int32_t spp, int32_t xres, int32_t yres, uint32_t order = PIXEL_ORDER) {
    CImg img;
    EXPECT_TRUE(img.createImg(w, h, 8, spp, order, xres, yres));
    uint32_t seed = uint32_t(w * 977 + h * 13 + spp);
    for (uint32_t i = 0; i < info(img).tImageSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        info(img).lpImage[i] = uint8_t(seed >> 23);
    }
    return img;
}

// The record the step drivers build: sizes scaled by output / input resolution.
tagRESOLUTIONCONVERTINFO record(const CImg& page, int32_t dstX, int32_t dstY) {
    const Vum::tagIMAGEINFO& p = *static_cast<const Vum::tagIMAGEINFO*>(page);
    tagRESOLUTIONCONVERTINFO r{};
    r.ulSize = kResolutionConvertInfoSize;
    r.lSrcWidth = p.lWidth;
    r.lSrcHeight = p.lHeight;
    r.lSrcXResolution = p.lXResolution;
    r.lSrcYResolution = p.lYResolution;
    r.lDstXResolution = dstX;
    r.lDstYResolution = dstY;
    r.lDstWidth = int32_t(int64_t{p.lWidth} * dstX / p.lXResolution);
    r.lDstHeight = int32_t(int64_t{p.lHeight} * dstY / p.lYResolution);
    return r;
}

int32_t convert(CImg& page, tagRESOLUTIONCONVERTINFO r) {
    CResolutionConvertNormal step;
    return step.IPInterface(page, &r);
}

// For each output sample, the range [first, last] of inputs it comes from, from the
// spread table alone: a reduction's group ends at a mark, an enlargement repeats.
std::vector<std::pair<int32_t, int32_t>> groups(int32_t out, int32_t in) {
    const std::vector<uint32_t> t = spread(out, in);
    std::vector<std::pair<int32_t, int32_t>> g;
    int32_t start = 0;
    for (int32_t i = 0; i < in; ++i) {
        if (t[size_t(i)] == 0) {
            continue;
        }
        if (out < in) {
            g.emplace_back(start, i);
        } else {
            for (uint32_t n = 0; n < t[size_t(i)]; ++n) {
                g.emplace_back(i, i);
            }
        }
        start = i + 1;
    }
    return g;
}

// Reference area conversion: every output sample the truncated mean of its x group
// times its y group.
void expectAreaResult(CImg& src, CImg& out, const tagRESOLUTIONCONVERTINFO& r) {
    const Vum::tagIMAGEINFO& s = info(src);
    const Vum::tagIMAGEINFO& o = info(out);
    ASSERT_EQ(o.lWidth, r.lDstWidth);
    ASSERT_EQ(o.lHeight, r.lDstHeight);
    EXPECT_EQ(o.lXResolution, r.lDstXResolution);
    EXPECT_EQ(o.lYResolution, r.lDstYResolution);
    EXPECT_EQ(o.tImageSize, uint32_t(o.lSync * o.lHeight));
    const auto gx = groups(r.lDstWidth, r.lSrcWidth);
    const auto gy = groups(r.lDstHeight, r.lSrcHeight);
    for (int32_t y = 0; y < o.lHeight; ++y) {
        for (int32_t x = 0; x < o.lWidth; ++x) {
            for (int k = 0; k < s.lSpp; ++k) {
                int sum = 0;
                int n = 0;
                for (int32_t yy = gy[size_t(y)].first; yy <= gy[size_t(y)].second; ++yy) {
                    for (int32_t xx = gx[size_t(x)].first; xx <= gx[size_t(x)].second; ++xx) {
                        sum += sample(s, xx, yy, k);
                        ++n;
                    }
                }
                ASSERT_EQ(sample(o, x, y, k), sum / n) << "at " << x << "," << y << " sample " << k;
            }
        }
    }
}

}  // namespace

TEST(ResolutionConvertNormal, SpreadTablesOfTheWorkedExamples) {
    struct Case {
        int32_t out, in;
        std::vector<uint32_t> table;
    };
    const Case cases[] = {
        {5, 10, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {2, 3, {1, 0, 1}},
        {10, 5, {2, 2, 2, 2, 2}},
        {4, 3, {1, 1, 2}},
        {3, 3, {1, 1, 1}},
        {1, 4, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spread(c.out, c.in), c.table) << c.out << " from " << c.in;
    }
}

// Every output sample is made exactly once: the entries add up to the output count,
// and a reduction marks each input at most once.
TEST(ResolutionConvertNormal, SpreadTableEntriesAddUpToTheOutputCount) {
    for (int32_t in = 1; in <= 320; ++in) {
        for (int32_t out = 1; out <= 320; ++out) {
            const std::vector<uint32_t> t = spread(out, in);
            ASSERT_EQ(std::accumulate(t.begin(), t.end(), 0u), uint32_t(out)) << out << " from " << in;
            if (out < in) {
                ASSERT_LE(*std::max_element(t.begin(), t.end()), 1u) << out << " from " << in;
            }
        }
    }
}

TEST(ResolutionConvertNormal, EqualResolutionsLeaveThePageAlone) {
    CImg page = noisePage(9, 7, 3, 300, 300);
    const uint8_t* pixels = info(page).lpImage;
    const std::vector<uint8_t> before = bytes(page);
    ASSERT_EQ(convert(page, record(page, 300, 300)), RTN_OK);
    EXPECT_EQ(info(page).lpImage, pixels);
    EXPECT_EQ(bytes(page), before);
}

// 600 to 400 dpi in x only: the 3:2 table, each group of three giving two pixels.
TEST(ResolutionConvertNormal, TwoThirdsInXUsesTheFixedTable) {
    CImg page;
    ASSERT_TRUE(page.createImg(12, 2, 8, 1, PIXEL_ORDER, 600, 300));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            info(page).lpImage[y * 12 + x] = uint8_t(x % 3 == 0 ? 10 : x % 3 == 1 ? 20 : 40);
        }
    }
    tagRESOLUTIONCONVERTINFO r = record(page, 400, 300);
    CResolutionConvertNormal step;
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    EXPECT_NE(dynamic_cast<const CResolutionConvertNormal::CStretchFix2_3Data*>(step.stretcher()), nullptr);
    ASSERT_EQ(step.IP(page), RTN_OK);
    ASSERT_EQ(info(page).lWidth, 8);
    ASSERT_EQ(info(page).lHeight, 2);
    EXPECT_EQ(info(page).lXResolution, 400);
    // Three groups by the table, then the tail 10, 20, 40 -> 10, 40 by interpolation.
    const std::vector<uint8_t> row = {13, 33, 13, 33, 13, 33, 10, 40};
    EXPECT_EQ(std::vector<uint8_t>(info(page).lpImage, info(page).lpImage + 8), row);
    EXPECT_EQ(std::vector<uint8_t>(info(page).lpImage + 8, info(page).lpImage + 16), row);
}

// The colour form works sample by sample, and a row too narrow for a group falls
// back to the plain average rather than a black row.
TEST(ResolutionConvertNormal, TwoThirdsInColourAndOnNarrowRows) {
    CImg colour;
    ASSERT_TRUE(colour.createImg(6, 1, 8, 3, PIXEL_ORDER, 600, 300));
    const uint8_t px[18] = {10, 0, 255, 20, 0, 255, 40, 0, 255, 10, 9, 0, 20, 9, 0, 40, 9, 0};
    std::memcpy(info(colour).lpImage, px, sizeof px);
    ASSERT_EQ(convert(colour, record(colour, 400, 300)), RTN_OK);
    const std::vector<uint8_t> expected = {13, 0, 255, 33, 0, 255, 10, 9, 0, 40, 9, 0};
    EXPECT_EQ(bytes(colour), expected);

    CImg narrow;
    ASSERT_TRUE(narrow.createImg(3, 1, 8, 1, PIXEL_ORDER, 600, 300));
    const uint8_t three[3] = {10, 20, 40};
    std::memcpy(info(narrow).lpImage, three, 3);
    tagRESOLUTIONCONVERTINFO r = record(narrow, 400, 300);
    CResolutionConvertNormal step;
    ASSERT_EQ(step.setInfo(narrow, &r), RTN_OK);
    EXPECT_NE(dynamic_cast<const CResolutionConvertNormal::CStretchData*>(step.stretcher()), nullptr);
    ASSERT_EQ(step.IP(narrow), RTN_OK);
    EXPECT_EQ(bytes(narrow), (std::vector<uint8_t>{10, 30}));  // 10 alone, (20 + 40) / 2
}

// Reductions in both directions against the reference: 600 to 300 is the truncated
// 2 x 2 mean; odd ratios average uneven groups.
TEST(ResolutionConvertNormal, ReductionsAverageTheirGroups) {
    struct Case {
        int32_t w, h, spp, from, to;
    };
    const Case cases[] = {
        {40, 30, 1, 600, 300}, {41, 31, 3, 600, 300}, {45, 33, 3, 300, 200}, {50, 37, 1, 600, 240},
        {61, 29, 3, 300, 100}, {17, 23, 1, 600, 150}, {130, 70, 3, 600, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " spp " << c.spp << " " << c.from << "->" << c.to);
        CImg page = noisePage(c.w, c.h, c.spp, c.from, c.from);
        CImg src = page;
        const tagRESOLUTIONCONVERTINFO r = record(page, c.to, c.to);
        ASSERT_EQ(convert(page, r), RTN_OK);
        expectAreaResult(src, page, r);
    }
    CImg page = noisePage(4, 2, 1, 600, 600);
    const std::vector<uint8_t> in = bytes(page);
    ASSERT_EQ(convert(page, record(page, 300, 300)), RTN_OK);
    EXPECT_EQ(info(page).lpImage[0], (in[0] + in[1] + in[4] + in[5]) / 4);
    EXPECT_EQ(info(page).lpImage[1], (in[2] + in[3] + in[6] + in[7]) / 4);
}

// 200 to 300 dpi in y alone is the bicubic method: the first row is the first input
// row, a flat page stays flat, the page gets the output height.
TEST(ResolutionConvertNormal, BicubicEnlargesInY) {
    CImg page = noisePage(7, 20, 3, 200, 200);
    const std::vector<uint8_t> in = bytes(page);
    const tagRESOLUTIONCONVERTINFO r = record(page, 200, 300);
    ASSERT_EQ(convert(page, r), RTN_OK);
    const Vum::tagIMAGEINFO& o = info(page);
    EXPECT_EQ(o.lWidth, 7);
    EXPECT_EQ(o.lHeight, r.lDstHeight);
    EXPECT_EQ(o.lYResolution, 300);
    EXPECT_EQ(std::vector<uint8_t>(o.lpImage, o.lpImage + 21),
              std::vector<uint8_t>(in.begin(), in.begin() + 21));

    for (int32_t h : {1, 2, 3, 4, 5, 40}) {
        CImg flat;
        ASSERT_TRUE(flat.createImg(5, h, 8, 1, PIXEL_ORDER, 200, 200));
        std::memset(info(flat).lpImage, 77, info(flat).tImageSize);
        const tagRESOLUTIONCONVERTINFO rf = record(flat, 200, 600);
        ASSERT_EQ(convert(flat, rf), RTN_OK) << h;
        EXPECT_GE(info(flat).lHeight, rf.lDstHeight) << h;
        EXPECT_LE(info(flat).lHeight, rf.lDstHeight + 1) << h;
        EXPECT_EQ(bytes(flat), std::vector<uint8_t>(info(flat).tImageSize, 77)) << h;
    }
}

TEST(ResolutionConvertNormal, BicubicKernelWeights) {
    // Half way: weights 163840 for s1 and s2, -32768 for s0 and s3 (of 262144).
    const uint8_t zero[1] = {0}, full[1] = {200};
    uint8_t out[1];
    CBicubic::ExpandVertical_Bicubic(out, zero, full, full, zero, 1, 32);
    EXPECT_EQ(out[0], 250);  // the cubic overshoots the plateau
    CBicubic::ExpandVertical_Bicubic(out, full, zero, zero, full, 1, 32);
    EXPECT_EQ(out[0], 0);  // -50, limited
    CBicubic::ExpandVertical_Bicubic(out, full, full, full, full, 1, 17);
    EXPECT_EQ(out[0], 200);  // the weights add up to one
    CBicubic::ExpandVertical_Bicubic(out, full, zero, full, full, 1, 0);
    EXPECT_EQ(out[0], 0);  // f = 0 copies s1
    CBicubic::ExpandVertical_Bilinear_Last(out, full, zero, 1, 96);
    EXPECT_EQ(out[0], 0);  // extrapolated below 0 and limited
}

// Enlargements by the area method repeat pixels and rows by the spread tables: 200 to
// 260 dpi in y (1.3 times) is below the interpolator's factor; 200 to 300 dpi both
// ways is above it, but the interpolator enlarges in y only, so the area method
// converts both directions instead of returning the page as it came.
TEST(ResolutionConvertNormal, AreaEnlargementsRepeatByTheTables) {
    struct Case {
        int32_t w, spp, toX, toY;
    };
    for (const Case& c : {Case{10, 1, 200, 260}, Case{10, 1, 300, 300}, Case{10, 3, 300, 300},
                          Case{10, 3, 260, 200}, Case{37, 3, 300, 260}, Case{2, 3, 300, 260}}) {
        CImg page = noisePage(c.w, 8, c.spp, 200, 200);
        CImg src = page;
        const tagRESOLUTIONCONVERTINFO r = record(page, c.toX, c.toY);
        ASSERT_EQ(convert(page, r), RTN_OK) << c.toX << "x" << c.toY;
        expectAreaResult(src, page, r);
    }
}

TEST(ResolutionConvertNormal, RefusedRecordsAndPages) {
    CImg gray = noisePage(8, 8, 1, 600, 600);
    tagRESOLUTIONCONVERTINFO r = record(gray, 300, 300);
    CResolutionConvertNormal step;
    EXPECT_EQ(step.setInfo(gray, nullptr), RTN_PAR);
    r.ulSize = 35;
    EXPECT_EQ(step.setInfo(gray, &r), RTN_PAR);
    r = record(gray, 300, 300);
    r.lDstWidth = 0;
    EXPECT_EQ(step.setInfo(gray, &r), RTN_PAR);

    CImg deep;
    ASSERT_TRUE(deep.createImg(8, 8, 16, 1, PIXEL_ORDER, 600, 600));
    r = record(deep, 300, 300);
    EXPECT_EQ(step.setInfo(deep, &r), RTN_PAR);

    // Taken by setInfo, refused by the conversion, the page unchanged.
    CImg bits;
    ASSERT_TRUE(bits.createImg(16, 8, 1, 1, PIXEL_ORDER, 600, 600));
    CImg lines = noisePage(8, 8, 3, 600, 600, LINE_ORDER);
    for (CImg* page : {&bits, &lines}) {
        const std::vector<uint8_t> before = bytes(*page);
        r = record(*page, 300, 300);
        EXPECT_EQ(convert(*page, r), RTN_PAR);
        EXPECT_EQ(bytes(*page), before);
    }

    // A page wider than the record's input would be read past the tables.
    CImg wide = noisePage(9, 8, 1, 600, 600);
    r = record(gray, 300, 300);
    EXPECT_EQ(convert(wide, r), RTN_PAR);
    EXPECT_EQ(info(wide).lWidth, 9);
    // So would a colour page after a gray setInfo.
    CResolutionConvertNormal grayStep;
    ASSERT_EQ(grayStep.setInfo(gray, &r), RTN_OK);
    CImg colour = noisePage(8, 8, 3, 600, 600);
    EXPECT_EQ(grayStep.IP(colour), RTN_PAR);
}

TEST(ResolutionConvertNormal, OutOfMemoryLeavesThePage) {
    CImg page = noisePage(8, 8, 1, 600, 600);
    const std::vector<uint8_t> before = bytes(page);
    tagRESOLUTIONCONVERTINFO r = record(page, 300, 300);
    CResolutionConvertNormal step;
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    {
        FailAllocationsAfter fail(0);
        EXPECT_EQ(step.IP(page), RTN_RES);
    }
    EXPECT_EQ(bytes(page), before);
    r = record(page, 600, 1800);  // the interpolator's line buffers
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    FailAllocationsAfter fail(0);
    EXPECT_EQ(step.IP(page), RTN_RES);
    EXPECT_EQ(info(page).lHeight, 8);
}

// Band by band the area method gives the whole page's rows: the y groups carry over,
// and a band that completes no row comes out empty.
TEST(ResolutionConvertNormal, BandsGiveTheWholePageResult) {
    for (int32_t to : {300, 200, 260}) {
        CImg page = noisePage(13, 29, 3, 600, 200);
        CImg whole = page;
        tagRESOLUTIONCONVERTINFO r = record(page, 400, to);
        CResolutionConvertNormal reference;
        ASSERT_EQ(reference.setInfo(whole, &r), RTN_OK);
        ASSERT_EQ(reference.ResolutionConvertNormal(whole), RTN_OK);

        CResolutionConvertNormal step;
        std::vector<uint8_t> joined;
        const Vum::tagIMAGEINFO& p = info(page);
        for (int32_t y = 0; y < p.lHeight; y += 1 + y % 4) {
            const int32_t rows = std::min(1 + y % 4, p.lHeight - y);
            CImg band;
            ASSERT_TRUE(band.createImg(p.lWidth, rows, 8, 3, PIXEL_ORDER, 600, 200));
            std::memcpy(info(band).lpImage, p.lpImage + y * p.lSync, size_t(rows * p.lSync));
            tagRESOLUTIONCONVERTINFO rb = r;
            const bool first = y == 0;
            const bool last = y + rows == p.lHeight;
            const int32_t status = first  ? step.IPFirstInterface(band, &rb)
                                   : last ? step.IPLastInterface(band, &rb)
                                          : step.IPMiddleInterface(band, &rb);
            ASSERT_EQ(status, RTN_OK);
            if (!band.isNull()) {
                EXPECT_EQ(info(band).lWidth, r.lDstWidth);
                const std::vector<uint8_t> b = bytes(band);
                joined.insert(joined.end(), b.begin(), b.end());
            }
        }
        EXPECT_EQ(joined, bytes(whole)) << to;
    }
}

// Halving x takes a pass that adds and averages the input pairs in one go: it gives
// the plain path's bytes whole-page and band by band, with odd widths leaving a
// column of three, any y group (shift and reciprocal divisors) and gray or colour.
TEST(ResolutionConvertNormal, PairReductionGivesThePlainBytes) {
    struct Case {
        int32_t w, h, spp, toY;
    };
    const Case cases[] = {
        {64, 40, 3, 300}, {67, 41, 3, 300}, {66, 31, 1, 300}, {97, 35, 1, 200},  {35, 47, 3, 400},
        {50, 33, 3, 100}, {3, 9, 1, 300},   {201, 23, 3, 75}, {131, 12, 1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " spp " << c.spp << " y " << c.toY);
        CImg page = noisePage(c.w, c.h, c.spp, 600, 600);
        const tagRESOLUTIONCONVERTINFO r = record(page, 300, c.toY);
        auto run = [&](bool plain, int32_t bandRows) {
            std::unique_ptr<ztq::test::ForcePlainPaths> force;
            if (plain) {
                force = std::make_unique<ztq::test::ForcePlainPaths>();
            }
            CResolutionConvertNormal step;
            if (bandRows == 0) {
                CImg img = page;
                tagRESOLUTIONCONVERTINFO rr = r;
                EXPECT_EQ(step.IPInterface(img, &rr), RTN_OK);
                return bytes(img);
            }
            const Vum::tagIMAGEINFO& p = info(page);
            std::vector<uint8_t> joined;
            for (int32_t y = 0; y < p.lHeight; y += bandRows) {
                const int32_t rows = std::min(bandRows, p.lHeight - y);
                CImg band;
                EXPECT_TRUE(band.createImg(p.lWidth, rows, 8, c.spp, PIXEL_ORDER, 600, 600));
                std::memcpy(info(band).lpImage, p.lpImage + y * p.lSync, size_t(rows * p.lSync));
                tagRESOLUTIONCONVERTINFO rb = r;
                EXPECT_EQ(y == 0 ? step.IPFirstInterface(band, &rb) : step.IPMiddleInterface(band, &rb),
                          RTN_OK);
                if (!band.isNull()) {
                    const std::vector<uint8_t> b = bytes(band);
                    joined.insert(joined.end(), b.begin(), b.end());
                }
            }
            return joined;
        };
        const std::vector<uint8_t> plain = run(true, 0);
        EXPECT_EQ(run(false, 0), plain);
        EXPECT_EQ(run(false, 3), plain);
        EXPECT_EQ(run(true, 5), plain);
    }
}
