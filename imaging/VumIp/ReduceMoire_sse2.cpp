// The moire kernels on 128-bit registers.
#include <emmintrin.h>

#include "VumIp/ReduceMoire_simd.h"

namespace reducemoire {

namespace {

struct Sse2 {
    using I = __m128i;
    using F = __m128;
    static constexpr size_t kBytes = 16;
    static I load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const I*>(p)); }
    static void store(uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
    static I zero() { return _mm_setzero_si128(); }
    static I set16(int16_t v) { return _mm_set1_epi16(v); }
    static I set32(int32_t v) { return _mm_set1_epi32(v); }
    static F setf(float v) { return _mm_set1_ps(v); }
    static I unpacklo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
    static I unpackhi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
    static I unpacklo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
    static I unpackhi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
    static I add16(I a, I b) { return _mm_add_epi16(a, b); }
    static I mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
    static I mulhi16(I a, I b) { return _mm_mulhi_epi16(a, b); }
    // Clamps signed 16-bit lanes to a byte: 300 becomes 255 and -5 becomes 0.
    static I packus16(I a, I b) { return _mm_packus_epi16(a, b); }
    static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm_add_epi32(a, b); }
    static I cmpgt32(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static I and_(I a, I b) { return _mm_and_si128(a, b); }
    // Inverts a, not b: the result is ~a & b. With a mask from cmpgt32, and_, andnot and or_
    // together choose between two values lane by lane.
    static I andnot(I a, I b) { return _mm_andnot_si128(a, b); }
    static I or_(I a, I b) { return _mm_or_si128(a, b); }
    static F cvtf(I a) { return _mm_cvtepi32_ps(a); }
    static F mulf(F a, F b) { return _mm_mul_ps(a, b); }
    static I cvtt(F a) { return _mm_cvttps_epi32(a); }
    // The count is a run-time value, so it travels in the low half of a register. The sign fills
    // the vacated bits: -5 shifted by 1 gives -3.
    static I sra32(I a, int32_t n) { return _mm_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
};

}  // namespace

void maskRows16_sse2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows16<Sse2>(coef, taps, gain4, rows, n, out);
}

// gain is 32 bits wide because values up to 65535 do not fit the signed 16-bit gain4 of
// maskRows16_sse2.
void maskRows32_sse2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows32<Sse2>(coef, taps, gain, rows, n, out);
}

}  // namespace reducemoire
