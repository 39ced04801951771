// The preview picture's sizes, and raw page files made here scaled into pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "PreviewPicture.h"
#include "TempDir.h"

namespace qmk {
namespace {

namespace PP = PreviewPicture;
using ztq::SizeU;

std::string writeRaw(const ztq::test::TempDir& dir, const std::string& name,
                     const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test reads the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(PreviewPictureSizes, AreaFitFactorAndRounding) {
    // This gives 1777 × 924, the area that most of the cases below use.
    EXPECT_EQ(PP::availableArea({1920, 1080}, 50, 60), (SizeU{1920 - 97 - 46, 1080 - 110 - 46}));
    // The margins exceed 100 points here, and the result stops at 0 instead of going negative.
    EXPECT_EQ(PP::availableArea({100, 100}, 50, 60), (SizeU{0, 0}));

    struct Case {
        SizeU source, area, display;
    };
    // In the third case the height limits the fit: 924 / 3508 is smaller than 1777 / 2480, so the
    // width becomes about 653.2. In the last one the width does: 1000 / 4000 turns 1000 into 250.
    for (const Case& c : {Case{{300, 400}, {1777, 924}, {300, 400}},
                          // Equal to the area on one side is not smaller: fitted.
                          Case{{1777, 100}, {1777, 924}, {1777, 100}},
                          Case{{2480, 3508}, {1777, 924}, {2480 * 924.0 / 3508, 924}},
                          Case{{4000, 1000}, {1000, 1000}, {1000, 250}}}) {
        const SizeU d = PP::displaySize(c.source, c.area);
        EXPECT_NEAR(d.width, c.display.width, 1e-9);
        EXPECT_NEAR(d.height, c.display.height, 1e-9);
    }

    EXPECT_EQ(PP::zoomFactor(1, true), 4) << "a 1-bit page is 4 times even when fitted";
    EXPECT_EQ(PP::zoomFactor(1, false), 4);
    EXPECT_EQ(PP::zoomFactor(8, true), 1);
    EXPECT_EQ(PP::zoomFactor(24, false), 4);
    EXPECT_EQ(PP::pixelSize({653.2, 924}, 1), QSize(654, 924));
    // The factor is applied before rounding up: 653.2 × 4 = 2612.8 gives 2613, while rounding
    // first would give 654 × 4 = 2616.
    EXPECT_EQ(PP::pixelSize({653.2, 924}, 4), QSize(2613, 3696));
    // The product can land a hair above 1777 in floating point, and a plain ceiling would then add
    // a whole pixel. The real fraction in 355.4 must still round up.
    EXPECT_EQ(PP::pixelSize({3000 * (1777.0 / 3000), 355.4}, 1), QSize(1777, 356)) << "no rounding noise";
}

TEST(PreviewPictureRaw, EightBitRowReducedByAreaAverage) {
    ztq::test::TempDir dir;
    // 3 x 1 into 2 x 1: (2a + b) / 3 and (b + 2c) / 3.
    const std::string path = writeRaw(dir, "tmpImg_0", {30, 90, 150});
    // Each target pixel covers one and a half source pixels: (2 × 30 + 90) / 3 = 50 and (90 + 2 ×
    // 150) / 3 = 130.
    const std::optional<QImage> picture = PP::fromRawFile({path, 3, 1, 8}, QSize(2, 1));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(picture->constScanLine(0)[0], 50);
    EXPECT_EQ(picture->constScanLine(0)[1], 130);
}

TEST(PreviewPictureRaw, OddWidthsLandInAlignedRows) {
    ztq::test::TempDir dir;
    // 24 bits, 5 x 3: file rows of 15 bytes, picture rows padded to 16.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each channel follows its own formula in x or y, so swapped channels, or rows read
            // with the picture's padding instead of the file's, would show up as wrong colours.
            rgb.insert(rgb.end(), {uint8_t(x * 40), uint8_t(y * 100), uint8_t(200 - x)});
        }
    }
    const std::optional<QImage> colour = PP::fromRawFile({writeRaw(dir, "rgb", rgb), 5, 3, 24}, QSize(5, 3));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->format(), QImage::Format_RGB888);
    EXPECT_EQ(colour->bytesPerLine() % 4, 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(colour->pixel(x, y), qRgb(x * 40, y * 100, 200 - x)) << x << "," << y;
        }
    }

    // 1 bit, 11 x 2: rows of 2 bytes, most significant bit first; a set bit is white.
    const std::vector<uint8_t> bits{0b10110000, 0b00100000, 0b01000000, 0b00000000};
    // Eleven pixels take two bytes and leave five padding bits. In row 0 the set bits are 0, 2 and
    // 3 of the first byte and bit 2 of the second, which is pixel 10.
    const std::optional<QImage> mono = PP::fromRawFile({writeRaw(dir, "bw", bits), 11, 2, 1}, QSize(11, 2));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->format(), QImage::Format_Mono);
    const std::string row0 = "W.WW......W";
    const std::string row1 = ".W.........";
    for (int x = 0; x < 11; ++x) {
        EXPECT_EQ(mono->pixel(x, 0), row0[std::size_t(x)] == 'W' ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x;
        EXPECT_EQ(mono->pixel(x, 1), row1[std::size_t(x)] == 'W' ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x;
    }

    // A 1-bit page enlarged 4 times stays 1 bit and keeps its black.
    const std::optional<QImage> zoomed =
        PP::fromRawFile({writeRaw(dir, "bw4", bits), 11, 2, 1}, QSize(44, 8));
    ASSERT_TRUE(zoomed);
    // Divided by 4, (2, 1) falls in source pixel (0, 0), which is set, and (22, 6) in source pixel
    // (5, 1), which is clear.
    EXPECT_EQ(zoomed->pixel(2, 1), qRgb(255, 255, 255));
    EXPECT_EQ(zoomed->pixel(22, 6), qRgb(0, 0, 0));
}

TEST(PreviewPictureRaw, ShortFileLeavesTheRestWhite) {
    ztq::test::TempDir dir;
    // 4 x 4 at 8 bits, but only one and a half rows on disk.
    const std::string path = writeRaw(dir, "short", {0, 0, 0, 0, 0, 0});
    const std::optional<QImage> gray = PP::fromRawFile({path, 4, 4, 8}, QSize(4, 4));
    ASSERT_TRUE(gray);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Row 1 has two of its four bytes on disk but is expected fully white: an incomplete
            // row is dropped whole, not shown in part.
            EXPECT_EQ(gray->constScanLine(y)[x], y == 0 ? 0 : 255) << x << "," << y;
        }
    }
    // An existing file without any bytes still yields a picture, all white; only a file that
    // cannot be opened yields none.
    const std::optional<QImage> colour = PP::fromRawFile({writeRaw(dir, "empty", {}), 3, 2, 24}, QSize(3, 2));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->pixel(2, 1), qRgb(255, 255, 255));
}

TEST(PreviewPictureRaw, NoPictureWhereNothingCanBeRead) {
    ztq::test::TempDir dir;
    // Four bytes are exactly a 2 × 2 page at 8 bits, so the refusals below that use this path come
    // from the other arguments and not from a short file.
    const std::string path = writeRaw(dir, "page", {1, 2, 3, 4});
    EXPECT_FALSE(PP::fromRawFile({(dir / "missing").string(), 2, 2, 8}, QSize(2, 2)));
    EXPECT_FALSE(PP::fromRawFile({path, 2, 2, 16}, QSize(2, 2))) << "no such page depth";
    EXPECT_FALSE(PP::fromRawFile({path, 0, 2, 8}, QSize(2, 2)));
    EXPECT_FALSE(PP::fromRawFile({path, 2, 2, 8}, QSize(0, 2)));
    // A width the scaler refuses: no picture rather than an unfilled one.
    EXPECT_FALSE(PP::fromRawFile({path, (1 << 30) + 1, 2, 1}, QSize(2, 2)));
}

TEST(PreviewPictureRaw, DisplayReadyFormats) {
    QImage mono(9, 3, QImage::Format_Mono);
    // Index 0 is black and index 1 white, so fill(1) makes the page white and the two setPixel
    // calls clear single bits.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    mono.setPixel(4, 1, 0);
    mono.setPixel(8, 2, 0);  // in the last, partly used byte
    const QImage gray = PP::displayReady(mono);
    EXPECT_EQ(gray.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool black = (x == 4 && y == 1) || (x == 8 && y == 2);
            EXPECT_EQ(gray.pixel(x, y), black ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
        }
    }
    // Another colour table goes through Qt's conversion, colours kept.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // The pixel still holds index 0, which the swapped table now makes white. Reading the bits
    // without the table would turn it black.
    EXPECT_EQ(PP::displayReady(mono).pixel(4, 1), qRgb(255, 255, 255));
    // Equal cache keys mean both images share the same pixel data, so no copy was made.
    EXPECT_EQ(PP::displayReady(gray).cacheKey(), gray.cacheKey()) << "kept as it is";
    EXPECT_EQ(PP::displayReady(QImage(2, 2, QImage::Format_RGB888)).format(), QImage::Format_RGB32);
}

}  // namespace
}  // namespace qmk
