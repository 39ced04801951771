// Image records over a benchmark's page buffer.
#pragma once

#include <cstdint>

#include "VumIp/ImageInfo.h"

namespace ztq::bench {

// `lines` lines of `width` pixels at px, each line `sync` bytes (three plane lines of
// `sync` bytes in line order), 300 dpi.
inline tagVUMIMAGEINFO pageRecord(uint8_t* px, int32_t width, int32_t lines, int32_t sync, int32_t bps,
                                  int32_t spp, uint32_t order = Vum::PIXEL_ORDER) {
    const int64_t stride = order == Vum::LINE_ORDER ? int64_t(sync) * spp : sync;
    tagVUMIMAGEINFO r{};
    r.ulSize = Vum::kImageInfoSize;
    r.lpImage = px;
    r.lWidth = width;
    r.lHeight = lines;
    r.lSync = sync;
    r.tImageSize = uint32_t(lines * stride);
    r.lBps = bps;
    r.lSpp = spp;
    r.ulRGBOrder = order;
    r.lXResolution = 300;
    r.lYResolution = 300;
    return r;
}

}  // namespace ztq::bench
