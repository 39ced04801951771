// Direct reads of one sample of an image record, written from the record layout
// alone: the reference that tests compare fast paths against.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"

namespace ztq::test {

// Sample k of pixel (x, y) of a 1-bit, 8-bit gray or 8-bit colour record (pixel or
// line order); a bit reads as 0 or 1.
inline int sample(const tagVUMIMAGEINFO& r, int32_t x, int32_t y, int k) {
    const uint8_t* b = r.lpImage;
    const int64_t sync = r.lSync;
    if (r.lBps == 1) {
        return (b[y * sync + x / 8] >> (7 - x % 8)) & 1;
    }
    if (r.lSpp == 1) {
        return b[y * sync + x];
    }
    return r.dwRGBOrder == Vum::PIXEL_ORDER ? b[y * sync + 3 * x + k] : b[(3 * y + k) * sync + x];
}

}  // namespace ztq::test
