// The new images the filter steps make for their results.
#pragma once

#include <cstdint>

#include "core/ImageInfo.h"
#include "core/Img.h"

namespace Vum::Rastro {

// like's header (position, depth, samples, order) without pixels, but `width` x
// `height`, the shortest line for that width and the given resolutions.
Vum::tagIMAGEINFO stepImageHeader(const Vum::tagIMAGEINFO& like, int32_t width, int32_t height, int32_t xres,
                                  int32_t yres);

// dst becomes a zero-filled image of stepImageHeader's description. RTN_OK; RTN_PAR
// when such an image cannot be described (dst then unchanged); RTN_RES when its buffer
// cannot be had (dst then empty).
int32_t makeStepImage(CImg& dst, const Vum::tagIMAGEINFO& like, int32_t width, int64_t height, int32_t xres,
                      int32_t yres);
// The same with lines of `sync` bytes (at least the shortest line, else RTN_PAR).
int32_t makeStepImage(CImg& dst, const Vum::tagIMAGEINFO& like, int32_t width, int64_t height, int64_t sync,
                      int32_t xres, int32_t yres);

}  // namespace Vum::Rastro
