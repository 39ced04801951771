// The scanner object's filters with the real image library: a raw band through the
// model chain's whole-page and band entries, and the driver window's preview filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/HalvZT.h"
#include "device/HalvZTFilterRecords.h"
#include "foundation/PropertyList.h"
#include "pipeline/RastroZTQ417.h"

namespace {

using namespace halvzt;
namespace plist = ztq::plist;
using Vum::Rastro::CImg;

// MakeBand and the checks below use 300 pixels directly, so they have to change together with this
// value.
constexpr uint32_t kMaxWidth = 1200;  // one inch: 300 pixels at 300 dpi

tagScanParam SmallGrayPage(uint32_t rows) {
    tagScanParam p;
    p.ulResolution = 300;
    p.fWidth = 1200;
    // One row at 300 dpi is 1200 / 300 = 4 units long: 90 rows give 360.
    p.fLength = static_cast<float>(rows * 4);
    p.ulPixelType = kPixelGray;
    p.ulScanXRes = p.ulScanYRes = 300;
    p.ulRawRows = rows;
    p.ulOutRows = rows;
    p.ulChannels = 1;
    p.ulOrientation = 1;
    for (int i = 0; i < 256; ++i)
        p.abToneFront[0][i] = p.abToneBack[0][i] = static_cast<uint8_t>(i);
    return p;
}

// A raw one-sided gray band of `rows` lines: a dark bar on light paper.
bool MakeBand(CImg& band, uint32_t rows) {
    // Width and stride are both 300, which is why the loop below can index with y * 300 + x. A
    // failed allocation is reported to the caller before any pixel is written.
    if (!band.createImg(300, static_cast<int32_t>(rows), 300, 8, 1, Vum::LINE_ORDER, 300, 300))
        return false;
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(band);
    for (uint32_t y = 0; y < rows; ++y)
        for (int x = 0; x < 300; ++x)
            info.lpImage[y * 300 + x] = x >= 100 && x < 200 ? 20 : 230;
    return true;
}

SFilterRecordSource SourceOf(CImg& band) {
    SFilterRecordSource s;
    // Takes the description from the image itself, so size, stride and order agree with what the
    // library will see. The margins stay at their defaults because no test here uses auto size.
    s.band = *static_cast<Vum::tagIMAGEINFO*>(band);
    s.ulMaxWidth = kMaxWidth;
    s.ulMaxLength = 2400;
    return s;
}

TEST(BandFilterWithLibrary, OneBandPageComesOutOfTheWholePageEntry) {
    const tagScanParam p = SmallGrayPage(90);
    CImg band, back, outFront, outBack;
    ASSERT_TRUE(MakeBand(band, 90));
    CHalvZTFilterRecords records;
    records.Build(p, SourceOf(band));
    // State 0 is a page that fits in one band. Without a table of entries as the last argument,
    // the call goes to the real library.
    ASSERT_EQ(RunBandFilter(0, 1, false, outFront, outBack, band, back, records), 0u);
    const auto& page = *static_cast<const Vum::tagIMAGEINFO*>(outFront);
    ASSERT_NE(page.lpImage, nullptr);
    EXPECT_EQ(page.lWidth, 300);
    EXPECT_EQ(page.lHeight, 90);
    EXPECT_EQ(page.lBps, 8);
    EXPECT_EQ(page.lSpp, 1);
    // The filter uses up its input: the band is empty afterwards and cannot be handed in a second
    // time.
    EXPECT_TRUE(band.isNull());
}

TEST(BandFilterWithLibrary, BandsAreCollectedUntilTheLast) {
    const tagScanParam p = SmallGrayPage(90);
    CImg first, last, back, outFront, outBack;
    ASSERT_TRUE(MakeBand(first, 60));
    ASSERT_TRUE(MakeBand(last, 30));
    CHalvZTFilterRecords records;
    records.Build(p, SourceOf(first));
    // State 1 is the first band and 3 the last. The library keeps the lines in between, so the
    // first call succeeds without giving any image.
    ASSERT_EQ(RunBandFilter(1, 1, false, outFront, outBack, first, back, records), 0u);
    EXPECT_TRUE(outFront.isNull());
    ASSERT_EQ(RunBandFilter(3, 1, false, outFront, outBack, last, back, records), 0u);
    const auto& page = *static_cast<const Vum::tagIMAGEINFO*>(outFront);
    ASSERT_NE(page.lpImage, nullptr);
    // 60 lines from the first band and 30 from the last. The records were built once, from the
    // first band, and serve both calls.
    EXPECT_EQ(page.lHeight, 90);
}

TEST(BandFilterWithLibrary, RefusedRecordIsALibraryFailure) {
    const tagScanParam p = SmallGrayPage(90);
    CImg band, back, outFront, outBack;
    ASSERT_TRUE(MakeBand(band, 90));
    CHalvZTFilterRecords records;
    records.Build(p, SourceOf(band));
    // One more than the correct 80. The library refuses the record by its size, which must arrive
    // as an error and leave no output.
    records.Simplex()->NormalFilterInfo.ulSize = 81;
    EXPECT_EQ(RunBandFilter(0, 1, false, outFront, outBack, band, back, records), kLibraryFailure);
    EXPECT_TRUE(outFront.isNull());
}

TEST(BandFilterWithLibrary, RawDuplexBandGivesBothSides) {
    tagScanParam p = SmallGrayPage(60);
    p.ulSideMode = 2;
    // The back's lines at the front's: no feed offset to cut.
    Vum::Rastro::ZTQ417::setOffset(0);
    CImg band, unused, outFront, outBack;
    // Front and back side by side in each line.
    ASSERT_TRUE(band.createImg(600, 60, 600, 8, 1, Vum::LINE_ORDER, 300, 300));
    auto& info = *static_cast<Vum::tagIMAGEINFO*>(band);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 600; ++x)
            info.lpImage[y * 600 + x] = x < 300 ? 40 : 220;
    CHalvZTFilterRecords records;
    // The band is 600 wide and the page 300, so the records must describe one side although the
    // image holds two. The second input stays empty in this form.
    records.Build(p, SourceOf(band));
    ASSERT_EQ(RunBandFilter(0, 2, false, outFront, outBack, band, unused, records), 0u);
    const auto& front = *static_cast<const Vum::tagIMAGEINFO*>(outFront);
    const auto& back = *static_cast<const Vum::tagIMAGEINFO*>(outBack);
    ASSERT_NE(front.lpImage, nullptr);
    ASSERT_NE(back.lpImage, nullptr);
    EXPECT_EQ(front.lWidth, 300);
    EXPECT_EQ(back.lWidth, 300);
    EXPECT_LT(front.lpImage[10 * front.lSync + 150], 128);
    EXPECT_GT(back.lpImage[10 * back.lSync + 150], 128);
    // The offset belongs to the library as a whole, not to this call, so it is set to 8670 for
    // whatever runs next.
    Vum::Rastro::ZTQ417::setOffset(8670);
}

// The final filter's blank verdict comes back through the records.
TEST(NormalFilterWithLibrary, BlankVerdictInTheRecords) {
    // Two passes, an evenly light page and one with a pattern, so a verdict that never changes
    // fails one of them.
    for (bool printed : {false, true}) {
        CImg page, out;
        ASSERT_TRUE(page.createImg(600, 600, 600, 8, 1, Vum::PIXEL_ORDER, 300, 300));
        auto& info = *static_cast<Vum::tagIMAGEINFO*>(page);
        std::memset(info.lpImage, 235, 600 * 600);
        if (printed)
            for (int y = 100; y < 500; ++y)
                for (int x = 100; x < 500; ++x)
                    info.lpImage[y * 600 + x] = (x / 6 + y / 6) % 2 ? 10 : 235;
        // A checkerboard of 6 pixel squares gives the page plenty of edges and dark areas: at x =
        // 108, y = 102 the sum is 18 + 17 = 35, odd and so dark.
        SImageFilterSettings settings;
        settings.lCheckBlankPage = 1 | (10 << 16);
        CHalvZTFilterRecords records;
        records.BuildFinal(settings, info);
        ASSERT_EQ(RunNormalFilter(out, page, records, false), 0u);
        // The records must outlive the call, because the library leaves its verdict in them.
        EXPECT_EQ(records.BlankResult(0) != 0, !printed);
    }
}

// ---------------------------------------------------------------------------
// The preview filter
// ---------------------------------------------------------------------------

// A gray page: left half black, right half white.
struct Preview {
    // The padding after the width is filled with 255 as well, so every byte of a row has a known
    // value.
    Preview(uint32_t w, uint32_t h, uint32_t stride) : width(w), rows(h), bytesPerRow(stride) {
        buffer = std::malloc(static_cast<std::size_t>(stride) * h);
        auto* px = static_cast<uint8_t*>(buffer);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < stride; ++x)
                px[y * stride + x] = x < w / 2 ? 0 : 255;
        original = buffer;
    }
    // A filter that needs another size puts a new buffer in place and leaves the old one to its
    // caller. Both are then freed here; if the buffer is unchanged it must be freed once.
    ~Preview() {
        if (buffer != original)
            std::free(original);
        std::free(buffer);
    }
    uint8_t at(uint32_t x, uint32_t y) const {
        return static_cast<const uint8_t*>(buffer)[y * bytesPerRow + x];
    }

    void* buffer;
    void* original;
    uint32_t width, rows, bytesPerRow;
};

TEST(PreviewFilter, BinarisedResultIsOneBytePerPixelInPlace) {
    CHalvZT zt{SScannerDesc{}};
    // A stride of 68 for 64 pixels leaves 4 bytes of padding, which shows that an in-place result
    // keeps the caller's row length.
    Preview img(64, 40, 68);
    const plist::Dictionary settings{{"GrayToBin", 0}};
    ASSERT_EQ(
        zt.ApplyImageFilter(&img.buffer, &img.width, &img.rows, &img.bytesPerRow, 8, 1, 300.0f, &settings),
        0u);
    EXPECT_EQ(img.buffer, img.original);
    EXPECT_EQ(img.width, 64u);
    EXPECT_EQ(img.rows, 40u);
    EXPECT_EQ(img.bytesPerRow, 68u);
    // The output is binary but still has one byte per pixel, 0 or 255. First, middle and last rows
    // are checked on both halves.
    for (uint32_t y : {0u, 20u, 39u}) {
        EXPECT_EQ(img.at(4, y), 0);
        EXPECT_EQ(img.at(60, y), 255);
    }
    // Inverse 1 keeps the library's own polarity: the opposite.
    Preview inverse(64, 40, 64);
    const plist::Dictionary inverted{{"GrayToBin", 0}, {"Inverse", 1}};
    ASSERT_EQ(zt.ApplyImageFilter(&inverse.buffer, &inverse.width, &inverse.rows, &inverse.bytesPerRow, 8, 1,
                                  300.0f, &inverted),
              0u);
    EXPECT_EQ(inverse.at(4, 10), 255);
    EXPECT_EQ(inverse.at(60, 10), 0);
}

TEST(PreviewFilter, TurnedResultComesInANewBuffer) {
    CHalvZT zt{SScannerDesc{}};
    // Turning 64 x 40 gives 40 x 64, a shape the old rows cannot hold, hence the new buffer.
    Preview img(64, 40, 64);
    const plist::Dictionary settings{{"Orientation", 2}, {"GrayToBin", 0}};
    ASSERT_EQ(
        zt.ApplyImageFilter(&img.buffer, &img.width, &img.rows, &img.bytesPerRow, 8, 1, 300.0f, &settings),
        0u);
    EXPECT_NE(img.buffer, img.original);
    EXPECT_EQ(img.width, 40u);
    EXPECT_EQ(img.rows, 64u);
    EXPECT_EQ(img.bytesPerRow, 40u);  // one byte a pixel
    // A quarter turn clockwise puts the black left half on top.
    EXPECT_EQ(img.at(20, 4), 0);
    EXPECT_EQ(img.at(20, 60), 255);
}

TEST(PreviewFilter, GrayWithoutSettingsIsUnchanged) {
    CHalvZT zt{SScannerDesc{}};
    Preview img(32, 16, 32);
    // No dictionary at all is allowed and means the defaults, which include no binarisation.
    ASSERT_EQ(
        zt.ApplyImageFilter(&img.buffer, &img.width, &img.rows, &img.bytesPerRow, 8, 1, 300.0f, nullptr), 0u);
    EXPECT_EQ(img.buffer, img.original);
    EXPECT_EQ(img.at(3, 3), 0);
    EXPECT_EQ(img.at(30, 3), 255);
}

TEST(PreviewFilter, BadImagesAreRefused) {
    CHalvZT zt{SScannerDesc{}};
    Preview img(32, 16, 32);
    // A row of 32 gray pixels needs 32 bytes, so a stride of 16 would have the filter read beyond
    // the rows. It and the null buffer below give error 3.
    uint32_t shortStride = 16;
    EXPECT_EQ(zt.ApplyImageFilter(&img.buffer, &img.width, &img.rows, &shortStride, 8, 1, 300.0f, nullptr),
              3u);
    void* none = nullptr;
    EXPECT_EQ(zt.ApplyImageFilter(&none, &img.width, &img.rows, &img.bytesPerRow, 8, 1, 300.0f, nullptr), 3u);
    EXPECT_EQ(img.width, 32u);
}

TEST(PreviewFilter, ColourPageBinarised) {
    CHalvZT zt{SScannerDesc{}};
    // 32 pixels x 3 bytes = 96 bytes per row, of which the first 48, or 16 pixels, are black.
    uint32_t width = 32, rows = 8, bytesPerRow = 96;
    void* buffer = std::malloc(96 * 8);
    auto* px = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < 96 * 8; ++i)
        px[i] = (i % 96) < 48 ? 0 : 255;
    const plist::Dictionary settings{{"GrayToBin", 0}};
    void* original = buffer;
    ASSERT_EQ(zt.ApplyImageFilter(&buffer, &width, &rows, &bytesPerRow, 8, 3, 300.0f, &settings), 0u);
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[2], 0);
    // Byte 30 was black in the colour data, where it belonged to pixel 10. It is white now because
    // it stands for pixel 30, so the rows really went from three bytes per pixel to one.
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[30], 255);
    std::free(buffer);
}

TEST(OcrPath, HandedToTheLibrary) {
    // An empty scanner description is enough here and for the preview filter, as neither needs a
    // connected device.
    CHalvZT zt{SScannerDesc{}};
    EXPECT_EQ(zt.SetOcrPath(nullptr), -1);
    EXPECT_EQ(zt.SetOcrPath("/usr/share/tesseract-ocr"), 0);
}

}  // namespace
