/*
 * Checks the in-place sRGB matrix step and the colour-to-gray step against fixed expected values
 * and against their own plain code paths. Small PixelImage pages are copied into a CImg, run
 * through IPInterface, IP or a row kernel, and read back as bytes for an exact comparison. The
 * random tests start from fixed seeds, so a failure repeats with the same data. A live
 * ForcePlainPaths object selects the plain code, so its scope has to end before the default path
 * is wanted again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "core/ResultCodes.h"
#include "pipeline/ColorConversion.h"
#include "pipeline/ColorConversionKernels.h"
#include "support/CImgPage.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"
#include "support/PlainPaths.h"

using Vum::Rastro::CColorToGray;
using Vum::Rastro::CImg;
using Vum::Rastro::RTN_NOTSUPPORTED;
using Vum::Rastro::RTN_OK;
using Vum::Rastro::RTN_PAR;
using Vum::Rastro::ZTQ417::CSRGBConversion;
using Vum::Rastro::ZTQ417::kSRGBConversionInfoSize;
using Vum::Rastro::ZTQ417::tagSRGBCONVERSIONINFO;
using ztq::test::bytes;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::toCImg;

namespace {

using Rgb = std::array<uint8_t, 3>;

// One row of colour pixels in pixel order.
PixelImage row(const std::vector<Rgb>& pixels) {
    PixelImage img = PixelImage::colour(int32_t(pixels.size()), 1, Vum::PIXEL_ORDER);
    for (size_t x = 0; x < pixels.size(); ++x) {
        for (int c = 0; c < 3; ++c) {
            img.at(int32_t(x), 0, c) = pixels[x][size_t(c)];
        }
    }
    return img;
}

// The matrix is given flat, row by row, and is zero when left out. Types 0 and 1 are tested with
// that zero matrix, so a correct result shows that their coefficients do not come from the record.
tagSRGBCONVERSIONINFO srgb(uint32_t type, std::array<int32_t, 9> m = {}) {
    tagSRGBCONVERSIONINFO r{kSRGBConversionInfoSize, type, {}};
    std::memcpy(r.Matrix, m.data(), sizeof(r.Matrix));
    return r;
}

}  // namespace

TEST(SRGBConversion, TheModelsMatricesAreOne) {
    const int32_t expected[3][3] = {{831, 167, 24}, {133, 892, -3}, {217, -135, 941}};
    using namespace Vum::Rastro::ZTQ417;
    for (auto* get : {getSRGBMatrixFeeder, getSRGBMatrixFlatbed, getSRGBMatrixFeederPhoto}) {
        // The level must make no difference: three different values have to produce the same
        // coefficients.
        for (const int32_t level : {0, 1, 5}) {
            // Cleared for each call, so that entries left by an earlier getter cannot pass for
            // this one's output.
            int32_t m[3][3] = {};
            get(m, level);
            EXPECT_EQ(std::memcmp(m, expected, sizeof(m)), 0);
        }
    }
}

TEST(SRGBConversion, ConvertsByTheFixedPointMatrix) {
    const PixelImage src = row({{255, 255, 255}, {128, 128, 128}, {200, 100, 50}, {0, 255, 0}, {0, 0, 0}});
    // 1024 stands for one, and sums are rounded, not truncated. White gives red 255 * (831 + 167 +
    // 24) = 260610, or 254.5 after division, which must come out as 255. Pixel (200, 100, 50)
    // gives red 184100 / 1024 = 179.8, so 180. Pure green gives a negative blue sum, which is
    // limited to 0.
    const PixelImage want = row({{255, 255, 255}, {128, 128, 128}, {180, 113, 75}, {42, 222, 0}, {0, 0, 0}});
    for (const uint32_t type : {0u, 1u}) {
        CSRGBConversion step;
        CImg img = toCImg(src);
        tagSRGBCONVERSIONINFO r = srgb(type);
        ASSERT_EQ(step.IPInterface(img, &r), RTN_OK);
        EXPECT_EQ(bytes(img), want.px) << type;
    }
    // Type 2: the record's own matrix; every output from the pixel before conversion.
    CSRGBConversion step;
    CImg img = toCImg(row({{10, 20, 30}, {250, 5, 0}}));
    // Output red takes blue, green takes red, and blue is the mean of red and green. For (10, 20,
    // 30) green must be the old red 10, not the 30 just written there. For (250, 5, 0) the mean
    // 127.5 rounds up to 128.
    tagSRGBCONVERSIONINFO swap = srgb(2, {0, 0, 1024, 1024, 0, 0, 512, 512, 0});
    ASSERT_EQ(step.IPInterface(img, &swap), RTN_OK);
    EXPECT_EQ(bytes(img), row({{30, 10, 15}, {0, 250, 128}}).px);
    // Sums beyond 255 are limited.
    tagSRGBCONVERSIONINFO gain = srgb(2, {2048, 0, 0, 0, 1024, 0, 0, 0, -1024});
    CImg bright = toCImg(row({{200, 7, 9}}));
    ASSERT_EQ(step.IPInterface(bright, &gain), RTN_OK);
    EXPECT_EQ(bytes(bright), row({{255, 7, 0}}).px);
    // Entries far outside the usual range are summed without overflow.
    tagSRGBCONVERSIONINFO huge = srgb(2, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, 0, 0, 0, 0, 1024});
    CImg extreme = toCImg(row({{255, 255, 255}, {0, 0, 3}}));
    ASSERT_EQ(step.IPInterface(extreme, &huge), RTN_OK);
    EXPECT_EQ(bytes(extreme), row({{255, 0, 255}, {255, 0, 3}}).px);
}

TEST(SRGBConversion, RefusalsAndPagesItPasses) {
    CSRGBConversion step;
    EXPECT_STREQ(step.getName(), "SRGBConversion");
    CImg none;
    tagSRGBCONVERSIONINFO shortRecord = srgb(2);
    shortRecord.ulSize = 40;
    EXPECT_EQ(step.setInfo(none, &shortRecord), RTN_PAR);
    EXPECT_EQ(step.setInfo(none, nullptr), RTN_PAR);
    // Both refused calls must leave the step's own record at its initial state, full size and type
    // 0.
    EXPECT_EQ(step.Info().ulSize, kSRGBConversionInfoSize);
    EXPECT_EQ(step.Info().Type, 0u);

    PixelImage colour = row({{200, 100, 50}});
    CImg img = toCImg(colour);
    tagSRGBCONVERSIONINFO type3 = srgb(3);
    EXPECT_EQ(step.IPInterface(img, &type3), RTN_PAR);
    // An unknown type is refused before a pixel is changed.
    EXPECT_EQ(bytes(img), colour.px);

    tagSRGBCONVERSIONINFO feeder = srgb(0);
    // Gray pages and line-order colour pages are not errors for this step: it answers RTN_OK and
    // leaves their bytes alone. CColorToGray, by contrast, refuses both.
    const PixelImage others[] = {PixelImage::gray(5, 2, 200), PixelImage::colour(3, 2, Vum::LINE_ORDER, 90)};
    for (const PixelImage& p : others) {
        CImg page = toCImg(p);
        EXPECT_EQ(step.IPInterface(page, &feeder), RTN_OK);
        EXPECT_EQ(bytes(page), p.px);
    }
}

TEST(SRGBConversion, VectorRowsEqualThePlainRows) {
    uint32_t seed = 1;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // The first matrix is the built-in one; the second puts entries at both ends of the 16-bit
    // range.
    std::vector<std::array<int32_t, 9>> matrices = {{831, 167, 24, 133, 892, -3, 217, -135, 941},
                                                    {32767, -32768, 32767, -32768, 32767, 0, 1, -1, 1024}};
    for (int i = 0; i < 6; ++i) {
        std::array<int32_t, 9> m;
        for (int32_t& e : m) {
            // Gives entries from -1536 to 2560, that is -1.5 to 2.5 in units of 1024, so that both
            // limits are reached as well as ordinary values.
            e = int32_t(next() % 4097) - 1536;
        }
        matrices.push_back(m);
    }
    for (const auto& entries : matrices) {
        int32_t m[3][3];
        std::memcpy(m, entries.data(), sizeof(m));
        for (const int32_t width : {1, 2, 8, 9, 10, 11, 17, 18, 19, 25, 40, 1001}) {
            // One spare byte before the row and four after it. The whole buffers are compared, so
            // a stray write by one path alone shows up, and the odd start rules out reliance on
            // alignment.
            std::vector<uint8_t> fast(size_t(width) * 3 + 5);
            for (uint8_t& b : fast) {
                b = uint8_t(next());
            }
            std::vector<uint8_t> plain = fast;
            CSRGBConversion::SRGBConversionLine(fast.data() + 1, width, m);
            {
                ztq::test::ForcePlainPaths force;
                CSRGBConversion::SRGBConversionLine(plain.data() + 1, width, m);
            }
            ASSERT_EQ(fast, plain) << "width " << width << " m00 " << m[0][0];
        }
    }
}

TEST(SRGBConversion, PagesWithPaddedRowsEqualThePlainPath) {
    // Rows of 37 + 16 k pixels, each followed by padding that must stay as it was.
    for (const int32_t width : {16, 18, 37, 100, 261}) {
        PixelImage src = PixelImage::make(width, 9, width * 3 + 5, 8, 3, Vum::PIXEL_ORDER, 0xA5);
        uint32_t seed = uint32_t(width);
        for (uint8_t& b : src.px) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        std::vector<uint8_t> results[2];
        for (const bool plain : {false, true}) {
            CImg img = toCImg(src);
            CSRGBConversion step;
            tagSRGBCONVERSIONINFO feeder = srgb(0);
            // The optional lets the override start conditionally yet last until the end of the
            // iteration; an object declared inside the if would be gone before the step runs.
            std::optional<ztq::test::ForcePlainPaths> force;
            if (plain) {
                force.emplace();
            }
            ASSERT_EQ(step.IPInterface(img, &feeder), RTN_OK);
            // Copied from the raw image pointer over the full buffer length, so that the padding
            // is included.
            results[plain] = std::vector<uint8_t>(info(img).lpImage, info(img).lpImage + src.px.size());
        }
        ASSERT_EQ(results[0], results[1]) << width;
        for (int32_t y = 0; y < 9; ++y) {
            // Offset of the five padding bytes of row y. At width 16 the stride is 53, so row 1
            // has its padding at bytes 101 to 105.
            const size_t pad = size_t(y) * size_t(width * 3 + 5) + size_t(width) * 3;
            ASSERT_TRUE(std::equal(results[0].begin() + ptrdiff_t(pad),
                                   results[0].begin() + ptrdiff_t(pad + 5), src.px.begin() + ptrdiff_t(pad)))
                << width << " row " << y;
        }
    }
}

// Each vector form against the plain kernel on random rows of many widths, in buffers
// exactly as long as the row so that a read past it shows under the sanitizer.
TEST(ColorConversionKernels, EveryVectorFormEqualsThePlainKernel) {
    namespace srgb = Vum::Rastro::ZTQ417::detail;
    namespace gray = Vum::Rastro::detail;
    // An sRGB form converts a whole row.
    using SrgbForm = void (*)(uint8_t*, int32_t, const int32_t[3][3]);
    using GrayForm = int32_t (*)(const uint8_t*, uint8_t*, int32_t);
    std::vector<std::pair<SrgbForm, GrayForm>> forms;
    // Forms the processor lacks are left out, since calling them would fault; with neither present
    // there is nothing to compare.
    if (IsSSE2FeatureAvailable()) {
        const SrgbForm sse2 = [](uint8_t* row, int32_t width, const int32_t m[3][3]) {
            // The return value is the first pixel still to do on the right, and 0 means that no
            // group was converted. When groups were done, pixel 0 is also left over, so the plain
            // kernel finishes both ends. A rest of 9 at width 10 leaves pixels 0 and 9. Converting
            // a pixel twice would spoil it, as the work is in place.
            const int32_t rest = srgb::srgbGroups_sse2(row, width, m);
            ASSERT_TRUE(rest == 0 || (rest >= 1 && rest <= width)) << width;
            srgb::srgbPixels(row, 0, rest == 0 ? width : 1, m);
            if (rest > 0) {
                srgb::srgbPixels(row, rest, width, m);
            }
        };
        forms.emplace_back(sse2, gray::grayGroups_sse2);
    }
    if (IsAVX2FeatureAvailable()) {
        const SrgbForm avx2 = [](uint8_t* row, int32_t width, const int32_t m[3][3]) {
            // No plain call follows, so this form must finish both ends of the row itself.
            srgb::srgbRows_avx2(row, 0, 1, width, m);
        };
        forms.emplace_back(avx2, gray::grayGroups_avx2);
    }
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // The third matrix has a zero row, which makes green 0, and a row of 1500s, which reaches 255
    // once r + g + b is 174.
    const int32_t matrices[3][3][3] = {{{831, 167, 24}, {133, 892, -3}, {217, -135, 941}},
                                       {{32767, -32768, 32767}, {-32768, 32767, 0}, {1, -1, 1024}},
                                       {{-1024, 2048, -7}, {0, 0, 0}, {1500, 1500, 1500}}};
    for (const auto& [srgbForm, grayForm] : forms) {
        // Steps by one up to 40, then by seven up to 117, so short rows meet every possible tail
        // length.
        for (int32_t width = 1; width <= 120; width += width < 40 ? 1 : 7) {
            std::vector<uint8_t> in(size_t(width) * 3);
            for (uint8_t& b : in) {
                b = uint8_t(next());
            }
            for (const auto& m : matrices) {
                std::vector<uint8_t> plain = in, fast = in;
                srgb::srgbPixels(plain.data(), 0, width, m);
                srgbForm(fast.data(), width, m);
                ASSERT_EQ(fast, plain) << "sRGB width " << width << " m00 " << m[0][0];
            }
            std::vector<uint8_t> plain(static_cast<size_t>(width)), fast(static_cast<size_t>(width));
            gray::grayPixels(in.data(), plain.data(), 0, width);
            // Here the return value counts pixels done from the left, so 0 needs no special case:
            // the plain kernel then converts the whole row.
            const int32_t rest = grayForm(in.data(), fast.data(), width);
            ASSERT_TRUE(rest >= 0 && rest <= width) << width;
            gray::grayPixels(in.data(), fast.data(), rest, width);
            ASSERT_EQ(fast, plain) << "gray width " << width;
        }
    }
}

TEST(ColorToGray, WeighsRedGreenAndBlue) {
    // Rows padded by two bytes: the gray rows are exactly as wide as the page.
    PixelImage src = PixelImage::make(5, 2, 17, 8, 3, Vum::PIXEL_ORDER, 0xEE);
    const Rgb pixels[5] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}};
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            for (int c = 0; c < 3; ++c) {
                src.at(x, y, c) = pixels[x][size_t(c)];
            }
        }
    }
    CImg img;
    ASSERT_TRUE(img.createImg(4, 6, 5, 2, 17, 8, 3, Vum::PIXEL_ORDER, 200, 150));
    // The page was created with the same 17-byte stride, so a single copy places rows and padding
    // correctly.
    std::memcpy(info(img).lpImage, src.px.data(), src.px.size());

    CColorToGray step;
    EXPECT_STREQ(step.getName(), "ColorToGray");
    ASSERT_EQ(step.IPInterface(img, nullptr), RTN_OK);
    const Vum::tagIMAGEINFO& g = info(img);
    EXPECT_EQ(g.lSpp, 1);
    EXPECT_EQ(g.lBps, 8);
    // The stride drops from 17 to 5 and the size to 5 * 2 = 10, while position and resolution
    // carry over.
    EXPECT_EQ(g.lSync, 5);
    EXPECT_EQ(g.tImageSize, 10u);
    EXPECT_EQ(g.lXpos, 4);
    EXPECT_EQ(g.lYpos, 6);
    EXPECT_EQ(g.lXResolution, 200);
    EXPECT_EQ(g.lYResolution, 150);
    // (299 r + 587 g + 114 b) / 1000, truncated.
    EXPECT_EQ(bytes(img), (std::vector<uint8_t>{255, 76, 149, 29, 124, 255, 76, 149, 29, 124}));
}

TEST(ColorToGray, EveryRedAndGreenWithSomeBluesOnBothPaths) {
    // Rows of 256 + 7 pixels: sixteen-pixel groups and a tail.
    PixelImage src = PixelImage::colour(263, 256, Vum::PIXEL_ORDER);
    for (const uint8_t blue : {0, 1, 128, 254, 255}) {
        std::vector<uint8_t> want;
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 263; ++x) {
                // Red runs through its range along x and green along y. At x 100, y 50 and start
                // 128, blue is 828 % 256 = 60 and the gray is 66090 / 1000, so 66. Columns 256 to
                // 262 repeat columns 0 to 6 exactly, which puts the same colours through the row's
                // tail.
                const int r = x % 256, g = y, b = (x * 7 + blue) % 256;
                src.at(x, y, 0) = uint8_t(r);
                src.at(x, y, 1) = uint8_t(g);
                src.at(x, y, 2) = uint8_t(b);
                want.push_back(uint8_t((299 * r + 587 * g + 114 * b) / 1000));
            }
        }
        for (const bool plain : {false, true}) {
            // A fresh page for each path, because the conversion replaces the colour page with the
            // gray one.
            CImg img = toCImg(src);
            CColorToGray step;
            if (plain) {
                ztq::test::ForcePlainPaths force;
                ASSERT_EQ(step.IP(img), RTN_OK);
            } else {
                ASSERT_EQ(step.IP(img), RTN_OK);
            }
            ASSERT_EQ(bytes(img), want) << "blue " << int(blue) << (plain ? " plain" : " vector");
        }
    }
}

TEST(ColorToGray, TakesOnlyEightBitColourInPixelOrder) {
    CColorToGray step;
    const PixelImage gray = PixelImage::gray(4, 2, 9);
    CImg g = toCImg(gray);
    EXPECT_EQ(step.setInfo(g, nullptr), RTN_PAR);
    EXPECT_EQ(step.IPInterface(g, nullptr), RTN_PAR);
    EXPECT_EQ(step.IP(g), RTN_PAR);  // a direct call does not read past the gray rows
    EXPECT_EQ(bytes(g), gray.px);

    const PixelImage lines = PixelImage::colour(4, 2, Vum::LINE_ORDER, 9);
    CImg l = toCImg(lines);
    // Line order has its own code, RTN_NOTSUPPORTED, where a gray page gets RTN_PAR; the page must
    // still have three samples afterwards.
    EXPECT_EQ(step.IPInterface(l, nullptr), RTN_NOTSUPPORTED);
    EXPECT_EQ(info(l).lSpp, 3);
    EXPECT_EQ(bytes(l), lines.px);
}
