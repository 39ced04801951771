// Shared pieces of the codecs: bitmap checks, resolutions, decoded-bitmap allocation and
// opening an input file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imageio/ImageIO.h"

namespace ztq::imageio::detail {

struct Resolution {
    double x;
    double y;
};

// The bitmap's dpi from its point size, snapped to an integer when within rounding of one;
// an error for an empty bitmap or an unusable point size.
Result<Resolution> encodeResolution(const PageBitmap& bitmap);

// A bitmap for a decoder: refuses sizes past kMaxDecodedBytes before allocating.
Result<PageBitmap> makeDecodedBitmap(uint64_t width, uint64_t height, int bitsPerSample, int samplesPerPixel);

// Point size from a file's resolution in dpi; 72 dpi when either value is not usable.
void applyFileResolution(PageBitmap& bitmap, double xDpi, double yDpi);

// Opens a regular file for reading; the descriptor is close-on-exec.
Result<int> openRegularFile(const std::filesystem::path& path);

Result<PageBitmap> readTiff(int fd, const std::string& name, int page);
Result<int> countTiffPages(int fd, const std::string& name);
// Both take over the stream and close it.
Result<PageBitmap> readPng(std::FILE* file, const std::string& name);
Result<PageBitmap> readJpeg(std::FILE* file, const std::string& name);

}  // namespace ztq::imageio::detail
