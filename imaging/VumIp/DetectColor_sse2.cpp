// The fringe filter's dark test on 128-bit registers.
#include <emmintrin.h>

#include "VumIp/DetectColor_sse2.h"

namespace detectcolor {

namespace {

// Bit b set when byte b of the 48 from p is below dark (dark above 0).
uint64_t belowBits(const uint8_t* p, __m128i limit) {
    uint64_t bits = 0;
    for (int v = 0; v < 3; ++v) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
        // x <= dark - 1 exactly when min(x, dark - 1) == x.
        const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x);
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(below))) << (16 * v);
    }
    return bits;
}

// Bit 3 j of the bits whose three bits 3 j .. 3 j + 2 are all set.
uint64_t wholePixels(uint64_t bits) {
    constexpr uint64_t kFirstSamples = 0x249249249249ull;
    return bits & (bits >> 1) & (bits >> 2) & kFirstSamples;
}

}  // namespace

uint64_t darkPixels_sse2(const uint8_t* prev, const uint8_t* next, uint8_t dark) {
    if (dark == 0) {
        return 0;
    }
    const __m128i limit = _mm_set1_epi8(char(dark - 1));
    return wholePixels(belowBits(prev, limit)) | wholePixels(belowBits(next, limit));
}

}  // namespace detectcolor
