// Names held in capability items (the custom paper, favourite and gamma names): a count
// of UTF-16 code units in the first byte, then the units in host order, at most 32 of
// them in a 66-byte item. A favourite name with the count 255 marks the automatic
// favourite and holds no text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ztq::ds {

inline constexpr size_t kCapNameMaxUnits = 32;
inline constexpr uint8_t kAutomaticFavoriteCount = 255;

// The name as UTF-8. Units beyond 32, past the item or from a zero unit on are not read
// (a count of 255 gives ""); an unpaired surrogate becomes U+FFFD.
std::string DecodeCapName(const uint8_t* item, size_t itemSize);

// Writes `name` (UTF-8) into `item` (zeroed first). False, with the item left empty, when
// the name is not valid UTF-8, needs more than 32 units or does not fit the item.
bool EncodeCapName(std::string_view name, uint8_t* item, size_t itemSize);

}  // namespace ztq::ds
