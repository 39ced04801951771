/*
 * Paints the page in one pass over its pixels, choosing for each between a gradient picture block,
 * dark strokes and light paper. The noise starts from a fixed seed, so equal arguments give
 * identical pages.
 */
#include "support/DocumentPage.h"

#include <cstddef>

namespace ztq::bench {

DocumentPage makeDocumentPage(int dpi, int bpp) {
    DocumentPage p{2480 * dpi / 300, 3508 * dpi / 300, bpp, {}};
    p.px.resize(size_t(p.width) * size_t(bpp) * size_t(p.height));
    uint32_t seed = 7;
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t* row = p.px.data() + size_t(y) * size_t(p.width) * size_t(bpp);
        for (int32_t x = 0; x < p.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top four bits give -8 to 7, so strokes stay within 12 to 27 and paper within 227
            // to 242.
            const int noise = int(seed >> 28) - 8;
            int v[3];
            if (y > p.height / 10 && y < p.height / 3 && x > p.width / 12 && x < p.width * 11 / 12) {
                v[0] = (x / 9 + noise) & 0xff;
                v[1] = (y / 4 + noise) & 0xff;
                v[2] = ((x + y) / 13) & 0xff;
            } else if (y > p.height * 3 / 8 && y % 50 < 30 && (x / 7 + y / 11) % 5 < 2) {
                v[0] = v[1] = v[2] = 20 + noise;
            } else {
                v[0] = v[1] = v[2] = 235 + noise;
            }
            for (int c = 0; c < bpp; ++c) {
                // Gray pages take the middle channel, so their picture block shades from top to
                // bottom.
                row[x * bpp + c] = uint8_t(bpp == 1 ? v[1] : v[c]);
            }
        }
    }
    return p;
}

}  // namespace ztq::bench
