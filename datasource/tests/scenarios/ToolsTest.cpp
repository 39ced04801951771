// The headless client's files: the sample sheets the virtual scanner feeds and the TIFF
// file of a transferred page.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "HeadlessClient.h"
#include "SamplePages.h"
#include "TempDir.h"
#include "imageio/ImageIO.h"
#include "vscanner/Feeder.h"

namespace fs = std::filesystem;
using namespace ztq::headless;

namespace {

// Pixels lie row by row, three bytes each, and at() points to the first of the three without a
// bounds check: at(300, 450) in a 600 wide image is byte 810900.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px;
    const std::uint8_t* at(int x, int y) const { return &px[(std::size_t(y) * width + x) * 3]; }
};

Ppm readPpm(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Ppm image;
    file >> magic >> image.width >> image.height >> maxValue;
    // Exactly one whitespace byte parts the maximum value from the samples; left unread, it would
    // shift every sample by one byte.
    file.get();
    image.px.resize(std::size_t(image.width) * image.height * 3);
    file.read(reinterpret_cast<char*>(image.px.data()), std::streamsize(image.px.size()));
    // A short read sets the stream's fail state, so a truncated file is caught here too. The
    // caller still gets the image: 0 x 0 without pixels if the file did not open.
    EXPECT_TRUE(file && magic == "P6" && maxValue == 255) << path;
    return image;
}

TEST(SampleSheetsTest, TurnedColourTextSheetsAndABlankOne) {
    ztq::test::TempDir dir;
    SampleSpec spec;
    spec.widthInch = 2.0;
    spec.lengthInch = 3.0;
    spec.textSheets = 2;
    // Positions count from 0, so the blank is the second sheet, sheet-02.ppm below.
    spec.blankAt = {1};
    const SampleSheets written = writeSampleSheets(dir.path(), spec);
    ASSERT_EQ(written.error, "");
    EXPECT_EQ(written.sheets, 3);
    EXPECT_EQ(written.blankSheets, 1);
    EXPECT_EQ(written.files.size(), 5u);  // two fronts with backs, one blank front

    // The virtual scanner reads them as three sheets at their size, in feeder order.
    const auto folder = ztq::vscanner::sheetsFromFolder(dir.path());
    ASSERT_EQ(folder.error, "");
    EXPECT_TRUE(folder.skipped.empty());
    ASSERT_EQ(folder.sheets.size(), 3u);
    EXPECT_EQ(folder.sheets[0].width, 2400u);  // 2 inch in 1/1200
    EXPECT_EQ(folder.sheets[0].length, 3600u);

    const Ppm blank = readPpm(dir / "sheet-02.ppm");
    EXPECT_TRUE(
        std::all_of(blank.px.begin(), blank.px.end(), [&](std::uint8_t v) { return v == blank.px[0]; }));
    for (const char* name : {"sheet-01.ppm", "sheet-01-back.ppm", "sheet-03.ppm"}) {
        SCOPED_TRACE(name);
        const Ppm page = readPpm(dir / name);
        ASSERT_EQ(page.width, 600);
        ASSERT_EQ(page.height, 900);
        // Turned: the backing shows in a corner, paper in the middle.
        EXPECT_LT(page.at(0, 0)[0], 40);
        // Two points ten rows apart are summed, so one may land on ink as long as the other is
        // bright.
        EXPECT_GT(page.at(300, 450)[1] + page.at(300, 460)[1], 200);
        std::size_t ink = 0;
        std::size_t colour = 0;
        for (std::size_t i = 0; i < page.px.size(); i += 3) {
            const int r = page.px[i], g = page.px[i + 1], b = page.px[i + 2];
            // Ink is dark but not near black: (60, 60, 60) counts, (20, 20, 20) does not, as its
            // channels are under 0x18 (24). Colour is a spread of over 60 between channels, as in
            // (200, 40, 40).
            ink += std::max({r, g, b}) < 120 && std::min({r, g, b}) > 0x18 ? 1 : 0;
            colour += std::max({r, g, b}) - std::min({r, g, b}) > 60 ? 1 : 0;
        }
        // One pixel in 200: more than 2700 of the 540000.
        EXPECT_GT(ink, page.px.size() / 3 / 200);
        EXPECT_GT(colour, 0u);
    }
}

Page testPage(int bits, int samples, int width, int rows) {
    Page page;
    page.info.ImageWidth = width;
    page.info.ImageLength = rows;
    page.info.SamplesPerPixel = static_cast<TW_INT16>(samples);
    page.info.BitsPerSample[0] = static_cast<TW_INT16>(bits);
    // The two axes differ so that a swap of them in the file would show.
    page.info.XResolution.Whole = 200;
    page.info.YResolution.Whole = 100;
    // One-bit rows round up to whole bytes, 29 pixels taking 4; 8-bit rows have no padding, 31 RGB
    // pixels taking 93.
    page.bytesPerRow = bits == 1 ? (width + 7) / 8 : width * samples;
    page.rows = rows;
    page.pixels.resize(std::size_t(page.bytesPerRow) * rows);
    for (std::size_t i = 0; i < page.pixels.size(); ++i) {
        page.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    // For width 29, five bits of the last byte are used and the mask is 0xF8. A width divisible by
    // 8 must stay out of here: the shift would be 8, the mask 0, and eight real pixels per row
    // would be wiped.
    if (bits == 1 && width % 8 != 0) {
        // Only the row's own bits survive a file.
        const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        for (int y = 0; y < rows; ++y) {
            page.pixels[std::size_t(y + 1) * page.bytesPerRow - 1] &= mask;
        }
    }
    return page;
}

TEST(PageTiffTest, PagesComeBackFromTheFileAsTheyWent) {
    struct Case {
        int bits, samples, width, rows;
    };
    for (const Case c : {Case{8, 3, 31, 7}, Case{8, 1, 33, 5}, Case{1, 1, 29, 6}}) {
        SCOPED_TRACE(c.bits * c.samples);
        ztq::test::TempDir dir;
        const Page page = testPage(c.bits, c.samples, c.width, c.rows);
        ASSERT_EQ(savePageAsTiff(page, dir / "page.tif"), "");
        auto read = ztq::imageio::readImage(dir / "page.tif");
        ASSERT_TRUE(read.ok()) << read.error().message;
        ASSERT_EQ(read->width(), c.width);
        ASSERT_EQ(read->height(), c.rows);
        ASSERT_EQ(read->bitsPerPixel(), c.bits * c.samples);
        for (int y = 0; y < c.rows; ++y) {
            // Rows are compared one at a time, so the image read back may pad its rows
            // differently.
            EXPECT_EQ(std::memcmp(read->row(y), page.pixels.data() + std::size_t(y) * page.bytesPerRow,
                                  page.bytesPerRow),
                      0)
                << "row " << y;
        }
        // Sizes in points are 1/72 inch: 31 pixels at 200 dpi are 11.16 points, which gives 200
        // again.
        EXPECT_NEAR(double(read->width()) * 72.0 / read->pointWidth(), 200.0, 0.01);
        EXPECT_NEAR(double(read->height()) * 72.0 / read->pointHeight(), 100.0, 0.01);
    }
}

TEST(PageTiffTest, PageWithoutItsRowsOrPlaceIsRefused) {
    ztq::test::TempDir dir;
    Page empty = testPage(8, 3, 10, 4);
    // Only the row count is cleared; ImageLength still says 4 and the pixels are all there.
    empty.rows = 0;
    EXPECT_NE(savePageAsTiff(empty, dir / "empty.tif"), "");
    Page short_ = testPage(8, 3, 10, 4);
    // One byte short of the 120 that four rows of 30 bytes need.
    short_.pixels.resize(short_.pixels.size() - 1);
    EXPECT_NE(savePageAsTiff(short_, dir / "short.tif"), "");
    // The page itself is whole here; its folder does not exist, and the error has to name the
    // path.
    const std::string error = savePageAsTiff(testPage(8, 1, 10, 4), dir / "missing" / "page.tif");
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "empty.tif"));
    EXPECT_FALSE(fs::exists(dir / "short.tif"));
}

}  // namespace
