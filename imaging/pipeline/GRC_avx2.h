// The AVX2 form of the tone step's gray lookup; only where IsAVX2FeatureAvailable()
// is true. It gives exactly the plain lookup's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vum::Rastro::detail {

// bytes[i] = table[bytes[i]] for whole groups of 32 bytes from the start of bytes;
// returns the count done (count rounded down to a multiple of 32).
size_t toneBytes_avx2(uint8_t* bytes, size_t count, const uint8_t table[256]);

}  // namespace Vum::Rastro::detail
