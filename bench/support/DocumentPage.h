// A synthetic A4 document page for the benchmarks: white paper with dark text-like
// strokes, a picture block and a little noise, 8-bit gray or 24-bit pixel-order colour.
#pragma once

#include <cstdint>
#include <vector>

namespace ztq::bench {

struct DocumentPage {
    int32_t width;
    int32_t height;
    int bpp;  // bytes per pixel: 1 or 3
    std::vector<uint8_t> px;
};

// A4 at `dpi` (2480 x 3508 pixels at 300 dpi), rows of width x bpp bytes.
DocumentPage makeDocumentPage(int dpi, int bpp);

}  // namespace ztq::bench
