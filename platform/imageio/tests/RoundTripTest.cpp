// Every bitmap kind through every format it can take, written to a file and read back by
// readImage and by the libraries' own readers.
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace ztq::imageio {
namespace {

using namespace ztq::imageio::test;

enum class Format { TiffNoneMM, TiffNoneII, TiffG3, TiffG4, Jpeg, Png };

struct Shape {
    int64_t width, height;
    int bitsPerPixel;
    // 0 lets the bitmap choose the shortest row; any other value forces padding, which must not
    // reach the encoded page.
    int64_t bytesPerRow;
};

struct RoundTripCase {
    Format format;
    Shape shape;
};

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores. A new format needs its own name here, or its tests could clash.
std::string formatName(Format format) {
    switch (format) {
        case Format::TiffNoneMM:
            return "TiffNoneMM";
        case Format::TiffNoneII:
            return "TiffNoneII";
        case Format::TiffG3:
            return "TiffG3";
        case Format::TiffG4:
            return "TiffG4";
        case Format::Jpeg:
            return "Jpeg";
        case Format::Png:
            return "Png";
    }
    return "?";
}

// G3 is written little-endian and G4 big-endian, so the fax codecs meet both byte orders. JPEG
// uses factor 1.0 for the least loss and full-size chroma, which the small tolerance in the test
// depends on.
Result<Bytes> encode(Format format, const PageBitmap& bitmap) {
    switch (format) {
        case Format::TiffNoneMM:
            return tiffRepresentation(bitmap, TiffCompression::None, TiffByteOrder::BigEndian);
        case Format::TiffNoneII:
            return tiffRepresentation(bitmap, TiffCompression::None, TiffByteOrder::LittleEndian);
        case Format::TiffG3:
            return tiffRepresentation(bitmap, TiffCompression::CcittG3, TiffByteOrder::LittleEndian);
        case Format::TiffG4:
            return tiffRepresentation(bitmap, TiffCompression::CcittG4, TiffByteOrder::BigEndian);
        case Format::Jpeg:
            return jpegRepresentation(bitmap, 1.0);
        case Format::Png:
            return pngRepresentation(bitmap);
    }
    return makeError(ErrorCode::InvalidArgument, "format");
}

bool isTiff(Format format) {
    return format != Format::Jpeg && format != Format::Png;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadsBackThePixelsAndTheResolution) {
    const auto [format, shape] = GetParam();
    PageBitmap original = patternBitmap(shape.width, shape.height, shape.bitsPerPixel, shape.bytesPerRow);
    original.setResolution(300, 150);

    auto bytes = encode(format, original);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    ztq::test::TempDir dir;
    const auto path = dir / "page";
    ASSERT_TRUE(writeAtomically(bytes.value(), path).ok());

    auto decoded = readImage(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    // Decoded rows carry no padding even if the original had some: 29 colour pixels come back as
    // 87 bytes per row, not 90.
    EXPECT_EQ(decoded->bytesPerRow(), PageBitmap::unpaddedBytesPerRow(shape.width, shape.bitsPerPixel));
    // PNG keeps 300 dpi as 11811 pixels per metre, which is 299.9994 dpi, so the reader has to
    // recover the whole number for this to hold.
    EXPECT_DOUBLE_EQ(decoded->xResolution(), 300);
    EXPECT_DOUBLE_EQ(decoded->yResolution(), 150);
    if (format == Format::Jpeg) {
        ASSERT_EQ(decoded->width(), original.width());
        ASSERT_EQ(decoded->samplesPerPixel(), original.samplesPerPixel());
        // JPEG loses a little even at its best quality, so each sample may be off by up to 6; the
        // other formats must match exactly.
        EXPECT_LE(maxSampleDifference(original, decoded.value()), 6);
    } else {
        EXPECT_TRUE(samePixels(original, decoded.value()));
    }

    // The libraries' own readers see the same page.
    const std::vector<uint8_t> expectedRgb = toRgb8(original);
    if (isTiff(format)) {
        const TiffFields fields = inspectTiff(path);
        ASSERT_TRUE(fields.opened);
        EXPECT_EQ(fields.rgb, expectedRgb);
        // -D makes tiffinfo read the image data as well as the tags. Warnings go to the error
        // output without necessarily changing the exit status, so both are checked. The tool must
        // be installed where the tests run.
        const CommandResult info = runCommand("tiffinfo -D '" + path.string() + "'");
        EXPECT_EQ(info.status, 0);
        EXPECT_EQ(info.err, "");
    } else if (format == Format::Png) {
        EXPECT_EQ(decodePngWithLibpng(bytes.value(), shape.bitsPerPixel == 24),
                  shape.bitsPerPixel == 24 ? expectedRgb : toGray8(original));
    } else {
        const JpegFields fields = inspectJpeg(bytes.value());
        ASSERT_TRUE(fields.ok);
        // std::equal takes its length from the first range alone, so the sizes must agree before
        // it reads decoded->data(). The comparison is with readImage's result, not the original,
        // because two decodes of the same JPEG should agree byte for byte while the original
        // differs.
        ASSERT_EQ(fields.pixels.size(), decoded->byteCount());
        EXPECT_TRUE(std::equal(fields.pixels.begin(), fields.pixels.end(), decoded->data()));
    }
}

// 13 one-bit pixels fill 2 bytes and leave 3 bits unused, so stray bits at the end of a row would
// show. The padded twin adds two whole bytes per row.
const Shape kBilevel{13, 9, 1, 0};
const Shape kBilevelPadded{13, 9, 1, 4};
// One pixel per row over 70 rows: the narrowest page, with 7 unused bits in each byte.
const Shape kBilevelTall{1, 70, 1, 0};
const Shape kGray{17, 7, 8, 0};
const Shape kGrayPadded{17, 7, 8, 20};
const Shape kColour{11, 5, 24, 0};
const Shape kColourPadded{29, 31, 24, 90};

INSTANTIATE_TEST_SUITE_P(
    Codecs, RoundTrip,
    ::testing::Values(RoundTripCase{Format::TiffNoneMM, kBilevel},
                      RoundTripCase{Format::TiffNoneII, kBilevelPadded},
                      RoundTripCase{Format::TiffNoneMM, kGrayPadded},
                      RoundTripCase{Format::TiffNoneII, kGray}, RoundTripCase{Format::TiffNoneMM, kColour},
                      RoundTripCase{Format::TiffNoneII, kColourPadded},
                      RoundTripCase{Format::TiffG3, kBilevel}, RoundTripCase{Format::TiffG3, kBilevelPadded},
                      RoundTripCase{Format::TiffG4, kBilevel}, RoundTripCase{Format::TiffG4, kBilevelPadded},
                      RoundTripCase{Format::TiffG4, kBilevelTall}, RoundTripCase{Format::Jpeg, kGray},
                      RoundTripCase{Format::Jpeg, kGrayPadded}, RoundTripCase{Format::Jpeg, kColour},
                      RoundTripCase{Format::Jpeg, kColourPadded}, RoundTripCase{Format::Png, kBilevel},
                      RoundTripCase{Format::Png, kBilevelPadded}, RoundTripCase{Format::Png, kGray},
                      RoundTripCase{Format::Png, kGrayPadded}, RoundTripCase{Format::Png, kColour},
                      RoundTripCase{Format::Png, kColourPadded}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) {
        // GoogleTest needs a unique name for each case, such as TiffG4_13x9_1bit_padded. The
        // suffix is what separates kBilevel from kBilevelPadded, which agree in size and depth.
        const Shape& s = param.param.shape;
        return formatName(param.param.format) + "_" + std::to_string(s.width) + "x" +
               std::to_string(s.height) + "_" + std::to_string(s.bitsPerPixel) + "bit" +
               (s.bytesPerRow ? "_padded" : "");
    });

}  // namespace
}  // namespace ztq::imageio
