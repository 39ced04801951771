// The scanner's own JPEG compression of a page side, line by line, so that a page
// never has to be held uncompressed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ztq::vscanner {

// A baseline JFIF stream of `rows` lines of `width` pixels with `components` samples
// (1 gray, 3 RGB in pixel order), line `row` filled by `line(row, out)`; densities in
// dots per inch. Empty when libjpeg fails (out of memory).
using JpegLineSource = std::function<void(std::uint32_t row, std::span<std::uint8_t> out)>;
std::vector<std::uint8_t> encodeJpeg(std::uint32_t width, std::uint32_t rows, int components, int quality,
                                     std::uint16_t xDpi, std::uint16_t yDpi, const JpegLineSource& line);

}  // namespace ztq::vscanner
