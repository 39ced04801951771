// JPEG quality, chroma sampling and density; the PNG chunk list and its fields; the
// libraries' page limits.
#include <gtest/gtest.h>

#include <vector>

#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace ztq::imageio {
namespace {

using namespace ztq::imageio::test;

// A JPEG file does not record its quality, so the luma quantisation table is compared with the one
// libjpeg builds for the expected quality. The last three cases fix the edges: 45.6 rounds to 46,
// 170 is capped at 100, and 0 is raised to 1, libjpeg's lowest quality.
TEST(JpegEncoder, QualityIsOneHundredTimesTheFactor) {
    const struct {
        double factor;
        int quality;
    } cases[] = {{1.0, 100}, {0.8, 80}, {0.6, 60}, {0.4, 40}, {0.2, 20}, {0.456, 46}, {1.7, 100}, {0.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        auto bytes = jpegRepresentation(patternBitmap(16, 16, 8), c.factor);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        const JpegFields fields = inspectJpeg(bytes.value());
        ASSERT_TRUE(fields.ok);
        EXPECT_EQ(fields.lumaQuantTable, libjpegLumaTable(c.quality));
    }
}

TEST(JpegEncoder, FullChromaOnlyAtFactorOneAndDensityInDpi) {
    const struct {
        int bitsPerPixel;
        double factor;
        // A luma sampling of 1 with three components means chroma at full size; 2 in both
        // directions means chroma halved in width and height. Gray has no chroma, so it stays at 1
        // for either factor.
        int components, sampling;
    } cases[] = {{24, 1.0, 3, 1}, {24, 0.8, 3, 2}, {24, 0.2, 3, 2}, {8, 1.0, 1, 1}, {8, 0.6, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bit at " << c.factor);
        // Neither 33 nor 17 is a multiple of the 8 or 16 pixel block, so the header must give the
        // true size and not the padded one. The unequal resolutions reveal swapped axes.
        PageBitmap bitmap = patternBitmap(33, 17, c.bitsPerPixel);
        bitmap.setResolution(300, 150);
        auto bytes = jpegRepresentation(bitmap, c.factor);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        const JpegFields fields = inspectJpeg(bytes.value());
        ASSERT_TRUE(fields.ok);
        EXPECT_EQ(fields.width, 33u);
        EXPECT_EQ(fields.height, 17u);
        EXPECT_EQ(fields.components, c.components);
        EXPECT_EQ(fields.lumaHSampling, c.sampling);
        EXPECT_EQ(fields.lumaVSampling, c.sampling);
        EXPECT_EQ(fields.densityUnit, 1);
        EXPECT_EQ(fields.xDensity, 300);
        EXPECT_EQ(fields.yDensity, 150);
    }
}

TEST(PngEncoder, WritesOnlyHeaderResolutionDataAndEnd) {
    const struct {
        int bitsPerPixel;
        double dpi;
        int bitDepth, colorType;
        // Pixels per metre are dpi / 0.0254, rounded to the nearest: 72 gives 2834.6 and so 2835,
        // 300 gives 11811.02 and so 11811.
        uint32_t perMetre;
    } cases[] = {{1, 300, 1, 0, 11811}, {8, 72, 8, 0, 2835}, {24, 600, 8, 2, 23622}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitsPerPixel);
        PageBitmap bitmap = patternBitmap(35, 12, c.bitsPerPixel);
        bitmap.setResolution(c.dpi, c.dpi);
        auto bytes = pngRepresentation(bitmap);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        const PngChunks chunks = pngChunks(bytes.value());
        // The list is compared exactly, so an added time, gamma or text chunk fails, and so does a
        // second IDAT. The image has to stay small enough for its data to fit in one.
        EXPECT_EQ(chunks.names, (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
        EXPECT_EQ(chunks.width, 35u);
        EXPECT_EQ(chunks.height, 12u);
        EXPECT_EQ(chunks.bitDepth, c.bitDepth);
        EXPECT_EQ(chunks.colorType, c.colorType);
        EXPECT_EQ(chunks.physUnit, 1);  // metre
        EXPECT_EQ(chunks.xPixelsPerMetre, c.perMetre);
        EXPECT_EQ(chunks.yPixelsPerMetre, c.perMetre);
        // zlib header: deflate with FLEVEL 2, which zlib writes for level 6 only.
        ASSERT_GE(chunks.firstIdat.size(), 2u);
        EXPECT_EQ(chunks.firstIdat[0] & 0x0f, 8);
        EXPECT_EQ(chunks.firstIdat[1] >> 6, 2);
    }
}

TEST(PngEncoder, BilevelZeroStaysBlack) {
    PageBitmap black = patternBitmap(9, 2, 1);
    std::fill(black.data(), black.data() + black.byteCount(), 0);
    // The high bit is the leftmost pixel. Decoded to one byte per pixel, row 1 starts at index 9
    // of the 18, which is where 255 is expected.
    black.row(1)[0] = 0x80;  // one white pixel
    auto bytes = pngRepresentation(black);
    ASSERT_TRUE(bytes.ok());
    std::vector<uint8_t> expected(18, 0);
    expected[9] = 255;
    EXPECT_EQ(decodePngWithLibpng(bytes.value(), false), expected);
}

TEST(Encoders, RefuseBitmapsPastTheirLimits) {
    // One pixel past libjpeg's limit of 65500. The bitmap itself is valid, so the refusal has to
    // come from the encoder.
    auto wideGray = PageBitmap::create(65501, 1, 8, 1);
    ASSERT_TRUE(wideGray.ok());
    auto jpeg = jpegRepresentation(wideGray.value(), 0.8);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.error().code, ErrorCode::TooLarge);

    // Bilevel is refused even at the best factor rather than being widened to gray.
    auto jpegBilevel = jpegRepresentation(patternBitmap(8, 8, 1), 1.0);
    ASSERT_FALSE(jpegBilevel.ok());
    EXPECT_EQ(jpegBilevel.error().code, ErrorCode::Unsupported);

    // libpng's default width limit is 1000000, and this is one more. At one bit per pixel the row
    // is still only 125001 bytes.
    auto wideBilevel = PageBitmap::create(1000001, 1, 1, 1);
    ASSERT_TRUE(wideBilevel.ok());
    auto png = pngRepresentation(wideBilevel.value());
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().code, ErrorCode::TooLarge);

    PageBitmap unusable = patternBitmap(8, 8, 8);
    // A negative point height gives no usable resolution to write, so both encoders must return an
    // error. The default-constructed bitmap below must be refused too.
    unusable.setPointSize(8, -1);
    EXPECT_FALSE(jpegRepresentation(unusable, 1.0).ok());
    EXPECT_FALSE(pngRepresentation(unusable).ok());
    EXPECT_FALSE(pngRepresentation(PageBitmap()).ok());
}

}  // namespace
}  // namespace ztq::imageio
