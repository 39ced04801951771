// IPlatenPainter: what the deskew step needs of the pipeline's shading step, the
// painting of an image's margin in the platen colour of the step's side.
#pragma once

#include <cstdint>

#include "core/ImageInfo.h"
#include "core/Img.h"

namespace Vum::Rastro {

class IPlatenPainter {
public:
    virtual ~IPlatenPainter() = default;

    // Paints every pixel of img outside rect (left, top, right, bottom; clamped to the
    // image) with the platen colour; a rectangle of width or height 0 paints the whole
    // image. A line-order image is first re-made, zero-filled, in pixel order.
    // Returns 0; 2 (nothing changed) for an empty image or one whose colour kind differs
    // from the platen colour's, or when re-making fails; 3 when the re-made image has
    // no pixels.
    virtual int32_t fixPlatenImage(CImg& img, Vum::tagRECT rect) = 0;
};

}  // namespace Vum::Rastro
