// Fixtures for tests of image files: pattern bitmaps, pixel comparison and inspection of
// TIFF, PNG and JPEG bytes through the libraries directly (independent of imageio's reader).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/ImageIO.h"

namespace ztq::imageio::test {

// A bitmap with a deterministic pattern: smooth waves for 8-bit samples (JPEG survives
// them), a broken checkerboard for 1 bit. Padding bytes of padded rows are 0xAA.
PageBitmap patternBitmap(int64_t width, int64_t height, int bitsPerPixel, int64_t bytesPerRow = 0);

// Same size and layout, and the same pixels (padding ignored).
::testing::AssertionResult samePixels(const PageBitmap& expected, const PageBitmap& actual);
// Largest absolute sample difference; the sizes must match.
int maxSampleDifference(const PageBitmap& a, const PageBitmap& b);

// The bitmap as 8-bit R, G, B (gray and 1-bit replicated, 1 = 255), or as 8-bit gray.
std::vector<uint8_t> toRgb8(const PageBitmap& bitmap);
std::vector<uint8_t> toGray8(const PageBitmap& bitmap);

// One classic TIFF directory entry as stored.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t valueOrOffset;
    std::size_t position;  // of the entry in the file
};
// Every directory of a classic TIFF, walked by hand; empty on a malformed chain.
std::vector<std::vector<TiffEntry>> tiffDirectories(const Bytes& bytes);

// Fields libtiff reports for directory `page`.
struct TiffFields {
    bool opened = false;
    uint32_t width = 0, height = 0, rowsPerStrip = 0, strips = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, photometric = 0, resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
    // Pixels through libtiff's RGBA interface, top row first: R, G, B per pixel.
    std::vector<uint8_t> rgb;
};
TiffFields inspectTiff(const std::filesystem::path& path, int page = 0);

// PNG chunks in order, and the IHDR and pHYs fields.
struct PngChunks {
    std::vector<std::string> names;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
    int physUnit = -1;
    std::vector<uint8_t> firstIdat;
};
PngChunks pngChunks(const Bytes& bytes);
// Pixels through libpng's simplified interface as 8-bit gray or RGB; empty on failure.
std::vector<uint8_t> decodePngWithLibpng(const Bytes& bytes, bool rgb);

// JPEG header fields and pixels through libjpeg directly.
struct JpegFields {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int components = 0;
    int lumaHSampling = 0, lumaVSampling = 0;
    int densityUnit = -1, xDensity = 0, yDensity = 0;
    std::vector<uint16_t> lumaQuantTable;  // 64 values in natural order
    std::vector<uint8_t> pixels;           // gray or R, G, B, unpadded
};
JpegFields inspectJpeg(const Bytes& bytes);
// The luminance table libjpeg makes for a quality setting.
std::vector<uint16_t> libjpegLumaTable(int quality);

// Runs a command line; returns its exit status and captures stdout and stderr.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};
CommandResult runCommand(const std::string& commandLine);

Bytes readBytes(const std::filesystem::path& path);

}  // namespace ztq::imageio::test
