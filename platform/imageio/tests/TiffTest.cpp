// TIFF encoder fields as libtiff and tiffinfo read them, the tag set the multi-page
// concatenation relies on, and the reader on multi-page and white-is-zero files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <set>
#include <string>

#include "TempDir.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace ztq::imageio {
namespace {

using namespace ztq::imageio::test;

// One encoder input with the tag values and the wording of tiffinfo that it must lead to. The
// expected numbers are libtiff's own constants, so the encoder's enum is checked against an
// outside definition.
struct FieldCase {
    int bitsPerPixel;
    TiffCompression compression;
    TiffByteOrder byteOrder;
    double dpi;
    uint16_t expectedCompression;
    uint16_t expectedPhotometric;
    const char* tiffinfoCompression;
};

TEST(TiffEncoder, CompressionPhotometricAndResolution) {
    // The CCITT rows expect min-is-black too, so a 1 bit stays white whatever the compression.
    // Both byte orders occur with and without compression.
    const FieldCase cases[] = {
        {1, TiffCompression::CcittG4, TiffByteOrder::BigEndian, 300, COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISBLACK, "CCITT Group 4"},
        {1, TiffCompression::CcittG3, TiffByteOrder::LittleEndian, 200, COMPRESSION_CCITTFAX3,
         PHOTOMETRIC_MINISBLACK, "CCITT Group 3"},
        {1, TiffCompression::None, TiffByteOrder::LittleEndian, 600, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK,
         "None"},
        {8, TiffCompression::None, TiffByteOrder::BigEndian, 150, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK,
         "None"},
        {24, TiffCompression::None, TiffByteOrder::LittleEndian, 300, COMPRESSION_NONE, PHOTOMETRIC_RGB,
         "None"},
        {24, TiffCompression::None, TiffByteOrder::BigEndian, 72, COMPRESSION_NONE, PHOTOMETRIC_RGB, "None"},
    };
    ztq::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bitsPerPixel << " bit, " << c.tiffinfoCompression << ", " << c.dpi);
        // 37 pixels is not a multiple of 8, so a 1-bit row takes 5 bytes with 3 spare bits. At 24
        // bits the page is 111 x 300 = 33300 bytes, which cannot fit the one strip of 8192 bytes
        // allowed below.
        PageBitmap bitmap = patternBitmap(37, 300, c.bitsPerPixel);
        bitmap.setResolution(c.dpi, c.dpi);
        auto bytes = tiffRepresentation(bitmap, c.compression, c.byteOrder);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        // The mark is read from the raw bytes because libtiff swaps values while reading and would
        // hide a wrong order.
        EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 2),
                  c.byteOrder == TiffByteOrder::LittleEndian ? "II" : "MM");
        const auto path = dir / "page.tiff";
        ASSERT_TRUE(writeAtomically(bytes.value(), path).ok());

        const TiffFields fields = inspectTiff(path);
        // Without an opened directory the fields keep their zero defaults, and the checks below
        // would only add noise.
        ASSERT_TRUE(fields.opened);
        EXPECT_EQ(fields.width, 37u);
        EXPECT_EQ(fields.height, 300u);
        EXPECT_EQ(fields.compression, c.expectedCompression);
        EXPECT_EQ(fields.photometric, c.expectedPhotometric);
        EXPECT_EQ(fields.resolutionUnit, RESUNIT_INCH);
        // libtiff hands resolutions back as float, so the double is narrowed before the
        // comparison.
        EXPECT_FLOAT_EQ(fields.xResolution, static_cast<float>(c.dpi));
        EXPECT_FLOAT_EQ(fields.yResolution, static_cast<float>(c.dpi));
        if (c.compression != TiffCompression::None) {
            EXPECT_EQ(fields.strips, 1u);  // the whole page is one coded stream
        } else {
            // For 24 bits this allows at most 73 rows a strip (73 x 111 = 8103). A missing
            // rows-per-strip tag fails here as well, since libtiff's default for it is the largest
            // 32-bit value.
            EXPECT_LE(fields.rowsPerStrip * PageBitmap::unpaddedBytesPerRow(37, c.bitsPerPixel), 8192);
        }

        // With -D tiffinfo also reads the image data, so a strip that does not decode is reported
        // and not just a bad tag. The quotes keep the path one shell word.
        const CommandResult info = runCommand("tiffinfo -D '" + path.string() + "'");
        EXPECT_EQ(info.status, 0);
        // libtiff prints its warnings on stderr, so an empty stderr means that it had nothing to
        // object to.
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find(std::string("Compression Scheme: ") + c.tiffinfoCompression),
                  std::string::npos)
            << info.out;
        // The cast drops the decimals that to_string would print for a double: 300 must appear as
        // "300, 300 pixels/inch". This needs whole dpi values in the cases above.
        EXPECT_NE(info.out.find("Resolution: " + std::to_string(static_cast<int>(c.dpi)) + ", " +
                                std::to_string(static_cast<int>(c.dpi)) + " pixels/inch"),
                  std::string::npos)
            << info.out;
    }
}

TEST(TiffEncoder, WritesOnlyTagsTheConcatenationCanRebase) {
    // Tags expected in every layout; each case adds its own on top. A new tag in the encoder has
    // to be entered here on purpose, after checking that the concatenation copes with it.
    const std::set<uint16_t> baseline = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296};
    struct Case {
        int bitsPerPixel;
        TiffCompression compression;
        std::set<uint16_t> extra;
    };
    const Case cases[] = {
        {1, TiffCompression::None, {}},       {1, TiffCompression::CcittG3, {292}},
        {1, TiffCompression::CcittG4, {293}}, {8, TiffCompression::None, {}},
        {24, TiffCompression::None, {284}},
    };
    for (const auto& c : cases) {
        for (TiffByteOrder order : {TiffByteOrder::LittleEndian, TiffByteOrder::BigEndian}) {
            SCOPED_TRACE(testing::Message() << c.bitsPerPixel << " bit, compression " << int(c.compression)
                                            << ", order " << int(order));
            // Every uncompressed layout here exceeds 8192 bytes, the strip limit of the test
            // above: even 1 bit gives 32 x 400 = 12800. The strip tags are thus tested on a page
            // larger than one such strip.
            auto bytes = tiffRepresentation(patternBitmap(250, 400, c.bitsPerPixel), c.compression, order);
            ASSERT_TRUE(bytes.ok());
            const auto directories = tiffDirectories(bytes.value());
            // The walker returns nothing for a malformed chain, so this also guards the access to
            // directories[0].
            ASSERT_EQ(directories.size(), 1u);
            std::set<uint16_t> tags;
            for (const TiffEntry& entry : directories[0]) {
                tags.insert(entry.tag);
                EXPECT_TRUE(entry.type == TIFF_BYTE || entry.type == TIFF_ASCII || entry.type == TIFF_SHORT ||
                            entry.type == TIFF_LONG || entry.type == TIFF_RATIONAL)
                    << "tag " << entry.tag << " type " << entry.type;
                if (entry.tag == TIFFTAG_STRIPOFFSETS) {
                    // TIFF would also allow SHORT offsets, but those end at 65535 and could
                    // overflow once the page's data moves further back in a joined file.
                    EXPECT_EQ(entry.type, TIFF_LONG);
                }
            }
            std::set<uint16_t> expected = baseline;
            expected.insert(c.extra.begin(), c.extra.end());
            // Comparing whole sets catches a missing tag as well as an additional one; CCITT G4,
            // for example, must give the 12 baseline tags and 293.
            EXPECT_EQ(tags, expected);
        }
    }
}

TEST(TiffEncoder, RefusesWhatItCannotWrite) {
    PageBitmap gray = patternBitmap(8, 8, 8);
    // Both entry points to CCITT coding must refuse 8-bit samples with an error value instead of
    // coding them as bits.
    auto ccittGray = tiffRepresentation(gray, TiffCompression::CcittG4);
    ASSERT_FALSE(ccittGray.ok());
    EXPECT_EQ(ccittGray.error().code, ErrorCode::InvalidArgument);
    auto g4Gray = ccittG4Data(gray);
    ASSERT_FALSE(g4Gray.ok());
    EXPECT_EQ(g4Gray.error().code, ErrorCode::InvalidArgument);

    // Uncompressed gray is accepted elsewhere in these tests, so the zero width in points is what
    // has to cause the refusal.
    gray.setPointSize(0, 8);
    auto noResolution = tiffRepresentation(gray, TiffCompression::None);
    ASSERT_FALSE(noResolution.ok());
    EXPECT_EQ(noResolution.error().code, ErrorCode::InvalidArgument);

    auto empty = tiffRepresentation(PageBitmap(), TiffCompression::None);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code, ErrorCode::InvalidArgument);
}

// Writes one directory with libtiff; white-is-zero data is the inverse of `bitmap`.
void writeDirectory(TIFF* tif, const PageBitmap& bitmap, uint16_t photometric, uint16_t compression,
                    uint16_t unit, float resolution) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitmap.bitsPerSample()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bitmap.samplesPerPixel()));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Short strips make the reader cross strip borders: the 11-row page becomes strips of 3, 3, 3
    // and 2 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t{3});
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, unit);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
    // TIFFWriteScanline takes a writable buffer, and the inversion changes the row too, so the
    // work is done on a copy and the bitmap stays usable for the later comparison.
    std::vector<uint8_t> row(static_cast<std::size_t>(bitmap.bytesPerRow()));
    for (int64_t y = 0; y < bitmap.height(); ++y) {
        std::copy(bitmap.row(y), bitmap.row(y) + bitmap.bytesPerRow(), row.begin());
        if (photometric == PHOTOMETRIC_MINISWHITE) {
            for (uint8_t& b : row) {
                // Spare bits and padding are inverted along with the pixels; samePixels ignores
                // both.
                b = static_cast<uint8_t>(~b);
            }
        }
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    // This ends the page and starts an empty directory, which is why each call sets all the tags
    // again.
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
}

TEST(TiffReader, ReadsEveryPageOfAMultiPageFileAsZeroIsBlack) {
    ztq::test::TempDir dir;
    const auto path = dir / "multi.tiff";
    const PageBitmap bilevel = patternBitmap(21, 11, 1);
    const PageBitmap gray = patternBitmap(9, 14, 8);
    const PageBitmap colour = patternBitmap(5, 6, 24);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // As the page writer leaves a bilevel page: inverted data, photometric patched to 0.
    writeDirectory(tif, bilevel, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, RESUNIT_INCH, 300);
    // 118.11024 pixels per centimetre x 2.54 is 300 dpi, the value expected below. The page also
    // covers inverted 8-bit samples.
    writeDirectory(tif, gray, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, RESUNIT_CENTIMETER, 118.11024f);
    writeDirectory(tif, colour, PHOTOMETRIC_RGB, COMPRESSION_NONE, RESUNIT_NONE, 1);
    // Closing completes the file, so it has to come before the first read.
    TIFFClose(tif);

    auto count = tiffPageCount(path);
    ASSERT_TRUE(count.ok()) << count.error().message;
    EXPECT_EQ(count.value(), 3);

    const PageBitmap* expected[] = {&bilevel, &gray, &colour};
    const double expectedDpi[] = {300, 300, 72};  // unit none carries no resolution
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        auto decoded = readImage(path, page);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_TRUE(samePixels(*expected[page], decoded.value()));
        // The conversion from centimetres is inexact in float, hence the tolerance.
        EXPECT_NEAR(decoded->xResolution(), expectedDpi[page], 1e-3);
    }
    // Pages count from 0, so 3 is the first index past the end.
    for (int page : {3, -1}) {
        auto missing = readImage(path, page);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, ErrorCode::InvalidArgument);
    }
}

}  // namespace
}  // namespace ztq::imageio
