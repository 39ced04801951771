// Reduction of a page to the engine's gray form (see GrayReduce.h).
#include "orientation/GrayReduce.h"

#include <algorithm>

namespace qlmc {

namespace {

// Fewest bytes a row of the page can take, -1 for an unknown kind. One-bit rows round up to whole
// bytes, so 10 pixels need 2. The width is widened to 64 bits first so that times 3 cannot
// overflow.
int64_t rowBytes(const QLMCPAGE& page) {
    switch (page.lKind) {
        case QLMC_KIND_COLOR24:
            return int64_t{page.lWidth} * 3;
        case QLMC_KIND_GRAY8:
            return page.lWidth;
        case QLMC_KIND_BINARY1:
            return (int64_t{page.lWidth} + 7) / 8;
        default:
            return -1;
    }
}

// Gray value of pixel x of a row, 0 black.
inline uint32_t grayAt(const uint8_t* row, int32_t kind, int32_t x) {
    switch (kind) {
        case QLMC_KIND_COLOR24: {
            const uint8_t* p = row + 3 * size_t(x);
            return (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
        }
        case QLMC_KIND_GRAY8:
            return row[x];
        // checkPage has already turned unknown kinds away, so this is the one-bit case, where a
        // set bit is black. Pixel 10 is bit 0x20 of byte 1.
        default:
            return (row[x >> 3] & (0x80u >> (x & 7))) != 0 ? 0u : 255u;
    }
}

}  // namespace

int32_t reduceFactor(int32_t ppi) {
    // A resolution of 0 or less gives factor 1, so a page of unknown resolution is not reduced.
    return std::max(1, ppi / kDetectPpi);
}

bool checkPage(const QLMCPAGE& page) {
    const int64_t need = rowBytes(page);
    return page.lpImage != nullptr && page.lWidth > 0 && page.lHeight > 0 && need > 0 && page.lSync >= need;
}

// The page must have passed checkPage, since the sizes and row length are used here unchecked.
ReducedPage reducePage(const QLMCPAGE& page) {
    const int32_t fx = reduceFactor(page.lXResolution);
    const int32_t fy = reduceFactor(page.lYResolution);
    ReducedPage out;
    // Rounded up so that a partial last block gets its own pixel: 5 columns at factor 2 make 3.
    out.width = (page.lWidth + fx - 1) / fx;
    out.height = (page.lHeight + fy - 1) / fy;
    out.ppi = page.lXResolution > 0 ? page.lXResolution / fx : 0;
    out.px.resize(size_t(out.width) * size_t(out.height));
    std::vector<uint32_t> sums(size_t(out.width));
    for (int32_t oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int32_t y0 = oy * fy;
        const int32_t y1 = std::min(page.lHeight, y0 + fy);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* row = page.lpImage + size_t(y) * size_t(page.lSync);
            for (int32_t x = 0; x < page.lWidth; ++x) {
                sums[size_t(x / fx)] += grayAt(row, page.lKind, x);
            }
        }
        uint8_t* dst = out.px.data() + size_t(oy) * size_t(out.width);
        for (int32_t ox = 0; ox < out.width; ++ox) {
            // The sum is divided by the pixels really in the block, or edge blocks would come out
            // too dark. With width 5 and factor 2, block 2 covers min(5, 6) - 4 = 1 column.
            const int32_t cols = std::min(page.lWidth, (ox + 1) * fx) - ox * fx;
            dst[ox] = uint8_t(sums[size_t(ox)] / uint32_t(cols * (y1 - y0)));
        }
    }
    return out;
}

}  // namespace qlmc
