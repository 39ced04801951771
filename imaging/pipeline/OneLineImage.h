// The one-line average of a calibration read: every sample position of the read's
// lines averaged into a single line, the form in which the light calibration
// measures the sensor.
#pragma once

#include <cstdint>

#include "core/Img.h"

namespace Vum::Rastro::ZTQ417 {

// Replaces img by one line holding, per sample position, the mean over all its
// lines (sum / lHeight, truncated). A line is lSync bytes, or 3 x lSync for a
// three-sample line-order image, of 16-bit or 8-bit samples; other depths are not
// averaged, only their first line is kept. The line keeps img's position, line
// length, depth, samples, order and resolutions, and is min(maxWidth, lWidth)
// pixels wide.
// 0; 2 for an image without pixels or lines, a buffer shorter than its lines, or a
// line that cannot be described; 3 when the line gets no buffer (img keeps its
// lines, the first of them already averaged).
int32_t MackOneLineImage(CImg& img, int32_t maxWidth);

}  // namespace Vum::Rastro::ZTQ417
