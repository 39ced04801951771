// Area-average reduction of 8-bit gray and colour pages, for documents at a lower
// resolution than the scan.
#pragma once

#include <cstdint>

namespace qlmc {

// Reduces `src` (srcWidth x srcHeight pixels of `channels` 8-bit samples, rows srcPitch
// bytes apart) to dstWidth x dstHeight (each at least 1 and at most the source's) in
// `dst`: every output pixel is the mean of the source area it covers, partly covered
// pixels weighted by their share. Throws std::bad_alloc.
void downscaleArea(const uint8_t* src, int64_t srcPitch, int32_t srcWidth, int32_t srcHeight, int channels,
                   uint8_t* dst, int64_t dstPitch, int32_t dstWidth, int32_t dstHeight);

}  // namespace qlmc
