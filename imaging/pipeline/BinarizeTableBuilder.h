// Vum::Rastro::ZTQ417::BinarizeTableBuilder: this model's two tables from the user's
// brightness byte to a binarisation slice level. The plain table serves every
// binarisation method but the adaptive-region one and the deskew step's text-slant
// binarisation; the text-enhancement table serves the adaptive-region method.
#pragma once

#include <cstdint>

namespace Vum::Rastro::ZTQ417 {

class BinarizeTableBuilder {
public:
    // The plain table's level (0..255) for a brightness byte.
    static uint8_t getThresholdTable(uint8_t brightness);
    // The text-enhancement table's level (0..255) for a brightness byte.
    static uint8_t getThresholdTableKVBII(uint8_t brightness);
};

}  // namespace Vum::Rastro::ZTQ417
