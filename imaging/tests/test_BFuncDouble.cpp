// Binarisation at double resolution: output geometry, the interpolation
// checkpoints, a reference of the four-tap method and the small-band rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VumIp/BFuncDouble.h"
#include "core/StatusCodes.h"
#include "support/AllocFailure.h"
#include "support/PixelImage.h"

using ztq::test::FailAllocationsAfter;
using ztq::test::PixelImage;
using Art = std::vector<std::string>;

namespace {

struct Outcome {
    int rc;
    int32_t line;  // the record's lLine afterwards
    PixelImage out;
};

// Binarises src into a doubled destination filled with `fill`, with lLine `line`.
Outcome run(int32_t mode, PixelImage src, int32_t slice = 128, uint8_t fill = 0, int32_t line = 0) {
    PixelImage dst = PixelImage::bits(2 * src.width, 2 * src.height, fill);
    tagBINFUNCINFO info{kBinFuncInfoSize, mode, slice, slice, line, nullptr};
    auto s = src.record();
    auto d = dst.record();
    const int rc = BinalizeRectEx(&d, &s, &info);
    ReleaseBinalizeHandle(&info);
    return {rc, info.lLine, dst};
}

// Method 13 written out pixel by pixel from its formulas.
bool cubicBlack(PixelImage& p, int32_t X, int32_t Y, int32_t s) {
    const int32_t w = p.width;
    const int32_t h = p.height;
    const int32_t k = -8;
    auto px = [&](int32_t x, int32_t y) { return int32_t(p.at(x, y)); };
    auto half = [&](int32_t x, int32_t y) {
        if (x == 0 || x == w - 2) {
            return (px(x, y) + px(x + 1, y)) >> 1;
        }
        if (x == w - 1) {
            return std::clamp((3 * px(x, y) - px(x - 1, y)) >> 1, 0, 255);
        }
        return std::clamp(((px(x - 1, y) + px(x + 2, y)) * k + (px(x, y) + px(x + 1, y)) * (32 - k)) >> 6, 0,
                          255);
    };
    const int32_t x = X / 2;
    const int32_t y = Y / 2;
    auto v = [&](int32_t yy) { return X % 2 == 0 ? px(x, yy) : half(x, yy); };
    if (Y % 2 == 0) {
        return v(y) < s;
    }
    if (y == h - 1) {
        return 3 * v(y) - v(y - 1) < 2 * s;
    }
    if (y == 0 || y == h - 2) {
        return v(y) + v(y + 1) < 2 * s;
    }
    return (v(y - 1) + v(y + 2)) * k + (v(y) + v(y + 1)) * (32 - k) < 64 * s;
}

}  // namespace

TEST(BinalizeDouble, OutputGeometry) {
    // Width 5: two bytes a line, ten bits used; the six bits past them keep their value.
    PixelImage src = PixelImage::gray(5, 3, 200);
    src.at(4, 0) = 10;
    for (int32_t mode : {11, 12, 13}) {
        SCOPED_TRACE(mode);
        Outcome r = run(mode, src, 128, 0xff);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.out.sync, 2);
        ASSERT_EQ(r.out.height, 6);
        // Pixel 4 of line 0 is dark: output bits 8 and 9 of lines 0 and 1.
        EXPECT_EQ(r.out.px[0] & 0xfc, 0x00);  // pixels 0 to 2 (3 lies next to the dark one)
        EXPECT_EQ(r.out.px[1] & 0xc0, 0xc0);
        EXPECT_EQ(r.out.px[1] & 0x3f, 0x3f);
        EXPECT_EQ(r.out.px[5] & 0x3f, 0x3f);
        EXPECT_EQ(r.out.px[4], 0x00);  // line 2: white
    }
    // A destination below twice the width or height is refused: 0, nothing written.
    for (auto [w, h] : {std::pair{9, 6}, std::pair{10, 5}}) {
        PixelImage dst = PixelImage::bits(10, 6, 0x5a);
        tagBINFUNCINFO info{kBinFuncInfoSize, 13, 128, 128, 0, nullptr};
        auto s = src.record();
        auto d = dst.record();
        d.lWidth = w;
        d.lHeight = h;
        EXPECT_EQ(BinalizeRectEx(&d, &s, &info), 0);
        EXPECT_EQ(dst.px, std::vector<uint8_t>(dst.px.size(), 0x5a));
        ReleaseBinalizeHandle(&info);
    }
    // A buffer too small for the doubled lines is unsafe: -1.
    PixelImage small = PixelImage::bits(10, 6, 0, 1);
    tagBINFUNCINFO info{kBinFuncInfoSize, 11, 128, 128, 0, nullptr};
    auto s = src.record();
    auto d = small.record();
    EXPECT_EQ(BinalizeRectEx(&d, &s, &info), -1);
    ReleaseBinalizeHandle(&info);
}

TEST(BinalizeDouble, UniformPagesAndLineCount) {
    for (int32_t mode : {11, 12, 13}) {
        SCOPED_TRACE(mode);
        Outcome dark = run(mode, PixelImage::gray(9, 6, 100), 128, 0, 5);
        Outcome light = run(mode, PixelImage::gray(9, 6, 200), 128, 0xff, 5);
        for (int32_t y = 0; y < 12; ++y) {
            EXPECT_EQ(dark.out.art()[size_t(y)], std::string(18, '#'));
            EXPECT_EQ(light.out.art()[size_t(y)], std::string(18, '.'));
        }
        // Method 13 leaves the record's line count; 11 and 12 advance it.
        EXPECT_EQ(dark.line, mode == 13 ? 5 : 11);
    }
}

TEST(BinalizeDouble, FourTapCheckpoints) {
    // A step from 0 to 255 after column 3.
    const uint8_t step[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    uint8_t h[8];
    BinFunc_Cubic_Function::ChargeOneLine(step, h, 8);
    EXPECT_EQ(h[2], 0);    // (255 x -8) >> 6 clamped
    EXPECT_EQ(h[3], 127);  // (255 x -8 + 255 x 40) >> 6
    EXPECT_EQ(h[4], 255);  // (255 x -8 + 510 x 40) >> 6 clamped
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[6], 255);
    EXPECT_EQ(h[7], 255);
    const uint8_t ramp[4] = {10, 20, 40, 100};
    BinFunc_Cubic_Function::ChargeOneLine(ramp, h, 4);
    EXPECT_EQ(h[3], 130);  // (3 x 100 - 40) >> 1
    BinFunc_Cubic_Function::ChargeOneLineLinear(ramp, h, 4);
    EXPECT_EQ((std::vector<uint8_t>(h, h + 4)), (std::vector<uint8_t>{15, 30, 70, 130}));

    // Method 11 doubles the step exactly.
    PixelImage page = PixelImage::gray(8, 2, 255);
    for (int32_t y = 0; y < 2; ++y) {
        std::copy(step, step + 8, page.px.begin() + 8 * y);
    }
    EXPECT_EQ(run(11, page).out.art(), Art(4, "########........"));
}

TEST(BinalizeDouble, FourTapMatchesItsFormulas) {
    for (auto [w, h] : {std::pair{4, 4}, std::pair{17, 11}, std::pair{6, 5}}) {
        PixelImage src = PixelImage::gray(w, h);
        src.randomize(uint32_t(w * 31 + h));
        const Outcome r = run(13, src, 120);
        ASSERT_EQ(r.rc, 0);
        for (int32_t Y = 0; Y < 2 * h; ++Y) {
            for (int32_t X = 0; X < 2 * w; ++X) {
                ASSERT_EQ(r.out.bit(X, Y), cubicBlack(src, X, Y, 120))
                    << w << "x" << h << " at " << X << "," << Y;
            }
        }
    }
}

TEST(BinalizeDouble, FirstPairDependsOnTheFirstTwoLines) {
    PixelImage a = PixelImage::gray(12, 8);
    a.randomize(3);
    PixelImage b = a;
    std::fill(b.px.begin() + 2 * 12, b.px.end(), 0);
    const PixelImage ra = run(13, a).out;
    const PixelImage rb = run(13, b).out;
    EXPECT_TRUE(std::equal(ra.px.begin(), ra.px.begin() + 2 * ra.sync, rb.px.begin()));
    EXPECT_NE(ra.px, rb.px);
}

TEST(BinalizeDouble, SmallBandsAreStillWritten) {
    // Bands too small for the taps take the next simpler rule instead of leaving
    // their output lines unwritten: 13 below 4 lines or columns as 12, 12 below 2 as 11.
    struct Case {
        int32_t w, h, mode, sameAs;
    };
    for (const Case c : {Case{3, 3, 13, 12}, Case{8, 2, 13, 12}, Case{3, 9, 13, 12}, Case{8, 1, 13, 11},
                         Case{1, 6, 12, 11}, Case{8, 1, 12, 11}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode));
        PixelImage src = PixelImage::gray(c.w, c.h);
        src.randomize(uint32_t(c.w + 7 * c.h));
        const Outcome got = run(c.mode, src, 128, 0xa5);
        EXPECT_EQ(IpGetLastError(), 0u);
        EXPECT_EQ(got.out.art(), run(c.sameAs, src, 128, 0x5a).out.art());
    }
}

TEST(BinalizeDouble, FailedAllocationWritesNothing) {
    for (int32_t mode : {12, 13}) {
        PixelImage src = PixelImage::gray(8, 8, 0);
        PixelImage dst = PixelImage::bits(16, 16, 0x33);
        tagBINFUNCINFO info{kBinFuncInfoSize, mode, 128, 128, 0, nullptr};
        ASSERT_NE(CreateBinalizeHandle(&info), nullptr);
        auto s = src.record();
        auto d = dst.record();
        {
            FailAllocationsAfter fail(0);
            EXPECT_EQ(BinalizeRectEx(&d, &s, &info), 0);
            EXPECT_EQ(IpGetLastError(), kStatusNoMemory);
        }
        EXPECT_EQ(dst.px, std::vector<uint8_t>(dst.px.size(), 0x33));
        ReleaseBinalizeHandle(&info);
    }
}
