// The SSE2 form of the fringe filter's dark test, sixteen pixels at a time; the
// filter runs its plain form on the pixels left over, and everywhere when
// IsSSE2FeatureAvailable() is false.
#pragma once

#include <cstdint>

namespace detectcolor {

// Bytes one call covers: sixteen 3-byte pixels.
constexpr uint32_t kDarkGroupBytes = 48;

// Over the 48 bytes from prev and from next: bit 3 j is set when every sample of
// pixel j is below dark in prev or every sample of it is in next; other bits clear.
uint64_t darkPixels_sse2(const uint8_t* prev, const uint8_t* next, uint8_t dark);

}  // namespace detectcolor
