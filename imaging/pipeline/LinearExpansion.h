// Linear expansion: the scanner's raw 8-bit levels stretched by 1.43 (the white
// level the sensor delivers lies near 178), clipped at 255. JPEG pages come from
// the scanner already at full range and are left alone.
#pragma once

#include <array>
#include <cstdint>

#include "core/Img.h"

namespace Vum::Rastro::ZTQ417 {

// Entry i: min(i x 1430 / 1000, 255), integer division.
const std::array<uint8_t, 256>& linearExpansionTable();

// Maps every byte of an 8-bit image through the table when the page came in as raw
// data (inputOrder, the order of the caller's input description, at most 2). Other
// depths are left as they are: the table is made for 8-bit levels and would turn
// the bytes of wider samples into noise. Always 0.
int32_t LinearExpansion(CImg& img, uint32_t inputOrder);

}  // namespace Vum::Rastro::ZTQ417
