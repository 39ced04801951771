/*
 * Checks the size and layout rules of PageBitmap in memory, with no codec or file involved. A
 * table of requests goes through PageBitmap::create, and each must give either the expected row
 * length or the expected error code. A second test sets a resolution and follows it through the
 * point size, which must change while the pixel size stays put.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "imageio/PageBitmap.h"

namespace ztq::imageio {
namespace {

struct CreateCase {
    int64_t width, height;
    int bitsPerSample, samples;
    // 0 asks create for the shortest row: 13 one-bit pixels need 2 bytes, 11 pixels of three
    // samples need 33. A larger value is kept as padding; a smaller one is refused.
    int64_t bytesPerRow;
    bool ok;
    int64_t expectedBytesPerRow;
    ErrorCode error;
};

TEST(PageBitmap, CreationChecksLayoutAndSizes) {
    // Two cases overflow at different steps when counted in bytes: kMax / 2 pixels of three bytes
    // are too many for one row, while a row of kMax / 4 bytes fits and only the product with the
    // height does not.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const CreateCase cases[] = {
        {13, 5, 1, 1, 0, true, 2, {}},
        {16, 5, 1, 1, 0, true, 2, {}},
        {13, 5, 1, 1, 4, true, 4, {}},
        {17, 3, 8, 1, 0, true, 17, {}},
        {11, 3, 8, 3, 0, true, 33, {}},
        {11, 3, 8, 3, 36, true, 36, {}},
        {11, 3, 8, 3, 32, false, 0, ErrorCode::InvalidArgument},  // row shorter than its pixels
        {0, 3, 8, 1, 0, false, 0, ErrorCode::InvalidArgument},
        {3, -1, 8, 1, 0, false, 0, ErrorCode::InvalidArgument},
        {3, 3, 4, 1, 0, false, 0, ErrorCode::Unsupported},
        {3, 3, 8, 2, 0, false, 0, ErrorCode::Unsupported},
        {3, 3, 8, 4, 0, false, 0, ErrorCode::Unsupported},  // no alpha
        {3, 3, 16, 1, 0, false, 0, ErrorCode::Unsupported},
        {kMax / 2, 2, 8, 3, 0, false, 0, ErrorCode::TooLarge},
        {kMax / 4, kMax / 4, 8, 1, 0, false, 0, ErrorCode::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsPerSample << "x"
                                        << c.samples << " bpr " << c.bytesPerRow);
        auto bitmap = PageBitmap::create(c.width, c.height, c.bitsPerSample, c.samples, c.bytesPerRow);
        ASSERT_EQ(bitmap.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(bitmap.error().code, c.error) << bitmap.error().message;
            // A failed result holds no bitmap, so the checks below must not run.
            continue;
        }
        EXPECT_EQ(bitmap->bytesPerRow(), c.expectedBytesPerRow);
        EXPECT_EQ(bitmap->byteCount(), static_cast<std::size_t>(c.expectedBytesPerRow * c.height));
        EXPECT_EQ(bitmap->colorSpace(), c.samples == 3 ? ColorSpace::DeviceRGB : ColorSpace::DeviceWhite);
        // New memory is zeroed up to the last byte, which in a padded row is padding.
        EXPECT_EQ(bitmap->data()[bitmap->byteCount() - 1], 0);
        EXPECT_EQ(bitmap->row(1) - bitmap->row(0), c.expectedBytesPerRow);
    }
}

TEST(PageBitmap, PointSizeCarriesTheResolution) {
    auto bitmap = PageBitmap::create(2550, 3300, 8, 1);
    ASSERT_TRUE(bitmap.ok());
    EXPECT_DOUBLE_EQ(bitmap->pointWidth(), 2550);  // one point per pixel: 72 dpi
    EXPECT_DOUBLE_EQ(bitmap->xResolution(), 72);
    bitmap->setResolution(300, 200);
    // Points are pixels * 72 / dpi: 2550 * 72 / 300 = 612 and 3300 * 72 / 200 = 1188.
    EXPECT_DOUBLE_EQ(bitmap->pointWidth(), 612);
    EXPECT_DOUBLE_EQ(bitmap->pointHeight(), 1188);
    EXPECT_DOUBLE_EQ(bitmap->xResolution(), 300);
    EXPECT_DOUBLE_EQ(bitmap->yResolution(), 200);
    EXPECT_EQ(bitmap->width(), 2550);  // the pixel size never changes
}

}  // namespace
}  // namespace ztq::imageio
