// A document-like 300 dpi A4 colour page (white paper, text-like strokes, a colour
// picture block) and its JPEG stream, made once per program.
#pragma once

#include <cstdint>
#include <vector>

namespace ztq::bench {

constexpr int32_t kJpegPageWidth = 2480;
constexpr int32_t kJpegPageHeight = 3508;

// The page's pixels, 3 bytes a pixel, rows of kJpegPageWidth x 3 bytes.
std::vector<unsigned char> makeJpegPagePixels();
// The page encoded at quality 80 by the library's encoder.
const std::vector<unsigned char>& jpegPageStream();

}  // namespace ztq::bench
