// Damaged, lying and unsupported files: each gives a clear error, never a read outside a
// buffer (the ci preset runs this under AddressSanitizer).
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "TempDir.h"
#include "imageio/ImageIO.h"
#include "support/ImageFixtures.h"

namespace ztq::imageio {
namespace {

using namespace ztq::imageio::test;

// Little-endian because putLe32 and withTiffField patch the result in that order. The check is
// EXPECT because ASSERT cannot be used in a function that returns a value; on failure the caller
// gets empty bytes and the test is already marked failed.
Bytes tiffOf(int bitsPerPixel, TiffCompression compression, int64_t width = 64, int64_t height = 64) {
    auto bytes = tiffRepresentation(patternBitmap(width, height, bitsPerPixel), compression,
                                    TiffByteOrder::LittleEndian);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : Bytes{};
}

// There is no bounds check: at + 4 must not exceed bytes.size().
void putLe32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Rewrites a one-value entry of a little-endian TIFF as LONG `value`.
Bytes withTiffField(Bytes bytes, uint16_t tag, uint32_t value) {
    // A TIFF entry has 12 bytes: tag at +0, type at +2, count at +4 and value at +8. Type and
    // count are rewritten too, because the encoder may have stored the field as a SHORT, and 70000
    // would not fit in one. Only the first directory is searched, and the argument is a copy, so
    // the caller's bytes stay as they were.
    const auto directories = tiffDirectories(bytes);
    for (const TiffEntry& entry : directories.at(0)) {
        if (entry.tag == tag) {
            bytes[entry.position + 2] = TIFF_LONG;
            bytes[entry.position + 3] = 0;
            putLe32(bytes, entry.position + 4, 1);
            putLe32(bytes, entry.position + 8, value);
            return bytes;
        }
    }
    // An absent tag fails the test but still returns the unpatched bytes, so the caller carries
    // on.
    ADD_FAILURE() << "no tag " << tag;
    return bytes;
}

// Gives the entry's last four bytes unresolved: the value itself for a single strip, but an offset
// to an array if there were several. An absent tag gives 0.
uint32_t tiffField(const Bytes& bytes, uint16_t tag) {
    const auto directories = tiffDirectories(bytes);
    for (const TiffEntry& entry : directories.at(0)) {
        if (entry.tag == tag) {
            return entry.valueOrOffset;
        }
    }
    return 0;
}

// The new length is rounded down. A share of 0.001 of a 64 x 64 8-bit TIFF, which has 4096 bytes
// of pixels plus its tags, keeps just a few bytes at the front.
Bytes cut(Bytes bytes, double share) {
    bytes.resize(static_cast<std::size_t>(bytes.size() * share));
    return bytes;
}

// Built with libtiff directly because PageBitmap::create refuses 16-bit samples, so the project's
// own encoder cannot make such a file. The bytes are read into memory before the TempDir goes out
// of scope.
Bytes sixteenBitTiff() {
    ztq::test::TempDir dir;
    const auto path = dir / "16.tiff";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t{4});
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t{2});
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{16});
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    uint16_t row[4] = {0, 1000, 30000, 65535};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    // Closing writes the directory, so the file is not a complete TIFF until this call and must
    // not be read earlier.
    TIFFClose(tif);
    return readBytes(path);
}

Bytes pngOf(int bitsPerPixel) {
    auto bytes = pngRepresentation(patternBitmap(64, 64, bitsPerPixel));
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : Bytes{};
}

// PNG stores its integers with the high byte first, unlike the little-endian TIFFs above.
void putBe32(Bytes& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// IHDR with another size and a correct CRC: a lying size field, not a damaged chunk.
Bytes pngWithSize(Bytes bytes, uint32_t width, uint32_t height) {
    // The signature takes 8 bytes, then come the chunk length (4) and the type (4), so width is at
    // 16 and height at 20. The CRC at 29 covers type and data but not the length: 4 + 13 = 17
    // bytes from offset 12. It must be computed after both sizes are in place.
    putBe32(bytes, 16, width);
    putBe32(bytes, 20, height);
    putBe32(bytes, 29, static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

Bytes sixteenBitPng() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_LINEAR_Y;
    const uint16_t pixels[6] = {0, 100, 200, 300, 400, 65535};
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second one writes. A row stride
    // of 0 means tightly packed rows. The second call updates size, hence the final resize.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
    Bytes bytes(size);
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr);
    bytes.resize(size);
    return bytes;
}

Bytes jpegOf(int bitsPerPixel) {
    auto bytes = jpegRepresentation(patternBitmap(64, 64, bitsPerPixel), 0.8);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : Bytes{};
}

// Rewrites the frame header's size (baseline SOF0).
Bytes jpegWithSize(Bytes bytes, uint16_t width, uint16_t height) {
    // Starts after the two-byte SOI marker. From the marker at i, the segment length is at +2, the
    // precision at +4, the height at +5 and the width at +7, so height comes before width. The
    // bound i + 9 keeps the write at i + 8 inside the buffer.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0) {
            bytes[i + 5] = static_cast<uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no SOF0";
    return bytes;
}

// make is run inside the test loop, after the trace is set, so a failure while building the bytes
// is reported under the case's name. page is the zero-based index given to readImage.
struct DamagedCase {
    const char* name;
    std::function<Bytes()> make;
    int page;
    ErrorCode code;
};

TEST(ReadImage, DamagedFilesGiveClearErrors) {
    const DamagedCase cases[] = {
        {"empty file", [] { return Bytes{}; }, 0, ErrorCode::Corrupt},
        {"not an image", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}; }, 0,
         ErrorCode::Unsupported},
        {"TIFF header only", [] { return cut(tiffOf(8, TiffCompression::None), 0.001); }, 0,
         ErrorCode::Corrupt},
        {"TIFF cut in half", [] { return cut(tiffOf(8, TiffCompression::None), 0.5); }, 0,
         ErrorCode::Corrupt},
        {"TIFF directory past the end",
         [] {
             Bytes b = tiffOf(8, TiffCompression::None);
             // Bytes 4 to 7 of a TIFF header hold the offset of the first directory; this one is
             // almost 2 GiB into a file of a few kilobytes.
             putLe32(b, 4, 0x7fffff00);
             return b;
         },
         0, ErrorCode::Corrupt},
        {"TIFF wider than its strips",
         [] { return withTiffField(tiffOf(8, TiffCompression::None), 256, 100); }, 0, ErrorCode::Corrupt},
        {"TIFF claiming 70000 x 70000",
         [] {
             // Tags 256 and 257 are width and height. 70000 x 70000 is 4.9 billion pixels, more
             // than 32 bits can count, and the answer has to be TooLarge although the strips are
             // too short as well.
             return withTiffField(withTiffField(tiffOf(8, TiffCompression::None), 256, 70000), 257, 70000);
         },
         0, ErrorCode::TooLarge},
        {"G4 strip longer than the file",
         [] {
             Bytes b = tiffOf(1, TiffCompression::CcittG4, 200, 100);
             // Tag 279 is the strip's byte count. Fifty times the true count runs past the end of
             // the file, so it must be checked against the file size before the strip is used.
             return withTiffField(b, 279, tiffField(b, 279) * 50);
         },
         0, ErrorCode::Corrupt},
        {"G4 strip data lost",
         [] {
             Bytes b = tiffOf(1, TiffCompression::CcittG4, 200, 100);
             const uint32_t offset = tiffField(b, 273), count = tiffField(b, 279);
             // Keeps the first third of the strip and zeroes the rest. Offsets and counts (tags
             // 273 and 279) stay correct, so the damage shows only when the fax data is decoded.
             std::fill(b.begin() + offset + count / 3, b.begin() + offset + count, 0);
             return b;
         },
         0, ErrorCode::Corrupt},
        {"TIFF 16-bit gray", sixteenBitTiff, 0, ErrorCode::Unsupported},
        {"TIFF page past the last", [] { return tiffOf(8, TiffCompression::None); }, 1,
         ErrorCode::InvalidArgument},
        {"PNG cut", [] { return cut(pngOf(24), 0.6); }, 0, ErrorCode::Corrupt},
        {"PNG header CRC wrong",
         [] {
             Bytes b = pngOf(8);
             // Byte 17 belongs to the width, so 64 becomes 0x400040 = 4194368 while the old CRC
             // stays. The expected code is Corrupt, so the CRC has to be judged before the false
             // width.
             b[17] ^= 0x40;
             return b;
         },
         0, ErrorCode::Corrupt},
        {"PNG taller than its data", [] { return pngWithSize(pngOf(8), 64, 80); }, 0, ErrorCode::Corrupt},
        {"PNG claiming 100000 x 100000", [] { return pngWithSize(pngOf(8), 100000, 100000); }, 0,
         ErrorCode::TooLarge},
        {"PNG 16-bit gray", sixteenBitPng, 0, ErrorCode::Unsupported},
        {"PNG second page", [] { return pngOf(1); }, 1, ErrorCode::InvalidArgument},
        {"JPEG cut", [] { return cut(jpegOf(24), 0.6); }, 0, ErrorCode::Corrupt},
        {"JPEG taller than its data", [] { return jpegWithSize(jpegOf(8), 64, 200); }, 0, ErrorCode::Corrupt},
        {"JPEG claiming 65000 x 65000", [] { return jpegWithSize(jpegOf(24), 65000, 65000); }, 0,
         ErrorCode::TooLarge},
        {"JPEG second page", [] { return jpegOf(8); }, 1, ErrorCode::InvalidArgument},
    };
    ztq::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used for each case and replaced by the next write. It has no extension,
        // so the format can be told only from the bytes.
        const auto path = dir / "damaged";
        const Bytes bytes = c.make();
        ASSERT_TRUE(writeAtomically(bytes, path).ok());
        auto result = readImage(path, c.page);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, c.code) << result.error().message;
        EXPECT_FALSE(result.error().message.empty());
    }
}

TEST(ReadImage, MissingFilesAndFoldersAreErrors) {
    ztq::test::TempDir dir;
    auto missing = readImage(dir / "none.tiff");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    auto folder = readImage(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, ErrorCode::InvalidArgument);
}

TEST(TiffPageCount, CountsOnlySoundTiffFiles) {
    ztq::test::TempDir dir;
    const auto path = dir / "file";
    ASSERT_TRUE(writeAtomically(tiffOf(1, TiffCompression::CcittG4), path).ok());
    auto one = tiffPageCount(path);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value(), 1);

    ASSERT_TRUE(writeAtomically(pngOf(8), path).ok());
    auto png = tiffPageCount(path);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().code, ErrorCode::Unsupported);

    // A directory chain that points back at itself ends; the page counts once.
    Bytes looped = tiffOf(8, TiffCompression::None);
    const auto entries = tiffDirectories(looped).at(0);
    // A directory is a two-byte count, 12-byte entries and a four-byte offset of the next
    // directory. With 10 entries at offset 8, that last field would be at 8 + 2 + 120 = 130.
    // Writing the directory's own offset there closes the loop.
    const std::size_t ifd = entries.front().position - 2;
    putLe32(looped, ifd + 2 + entries.size() * 12, static_cast<uint32_t>(ifd));
    ASSERT_TRUE(writeAtomically(looped, path).ok());
    auto loop = tiffPageCount(path);
    ASSERT_TRUE(loop.ok());
    EXPECT_EQ(loop.value(), 1);
}

}  // namespace
}  // namespace ztq::imageio
