#include "VumIp/ReduceMoire_sse2.h"

#include <emmintrin.h>

namespace reducemoire {

namespace {

// 16 output bytes from column b on, the sums kept in registers across the taps.
inline __m128i block(const __m128i* coef, int32_t taps, __m128i gain4, const uint8_t* const* rows, size_t b) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = zero, hi = zero;
    for (int32_t i = 0; i < taps; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + b));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), coef[i]));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), coef[i]));
    }
    // The high halves of sum x 4 gain are (sum x gain) >> 14; the pack clamps them.
    return _mm_packus_epi16(_mm_mulhi_epi16(lo, gain4), _mm_mulhi_epi16(hi, gain4));
}

// The same with 32-bit sums, two taps at a time: pmaddwd takes the words of rows i
// and i + 1 interleaved against their two coefficients.
struct Wide {
    const __m128i* pairs;  // (coef[i], coef[i + 1]) repeated, per pair of taps
    int32_t count;         // pairs
    const uint8_t* const* rows;  // 2 x count rows
    __m128i top;           // the smallest sum that clamps to 255
    __m128 scale;          // gain / 16384
};

inline __m128i widen(__m128i v, const Wide& w) {
    // Sums past top all give 255 and those below zero 0; in between sum x gain
    // stays below 2^24, which a float holds exactly, and the scale is a power of
    // two's fraction of an integer, so the float product truncates to the answer.
    const __m128i zero = _mm_setzero_si128();
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
    const __m128i over = _mm_cmpgt_epi32(v, w.top);
    v = _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, w.top));
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), w.scale));
}

inline __m128i block32(const Wide& w, size_t b) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t p = 0; p < w.count; ++p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.rows[2 * p] + b));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.rows[2 * p + 1] + b));
        const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
        const __m128i clo = _mm_unpacklo_epi8(c, zero), chi = _mm_unpackhi_epi8(c, zero);
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, clo), w.pairs[p]));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, clo), w.pairs[p]));
        s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, chi), w.pairs[p]));
        s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, chi), w.pairs[p]));
    }
    return _mm_packus_epi16(_mm_packs_epi32(widen(s0, w), widen(s1, w)),
                            _mm_packs_epi32(widen(s2, w), widen(s3, w)));
}

}  // namespace

void maskRows32_sse2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    __m128i pairs[kSse2MaxTaps / 2];
    const uint8_t* paired[kSse2MaxTaps];
    const int32_t count = (taps + 1) / 2;
    for (int32_t p = 0; p < count; ++p) {
        const int16_t second = 2 * p + 1 < taps ? coef[2 * p + 1] : int16_t{0};
        pairs[p] = _mm_set1_epi32(int32_t(uint16_t(coef[2 * p])) | int32_t(uint32_t(uint16_t(second)) << 16));
        paired[2 * p] = rows[2 * p];
        paired[2 * p + 1] = 2 * p + 1 < taps ? rows[2 * p + 1] : rows[2 * p];
    }
    const int32_t top = ((1 << 22) + gain - 1) / gain;
    const Wide w{pairs, count, paired, _mm_set1_epi32(top), _mm_set1_ps(float(gain) / 16384.0f)};
    size_t b = 0;
    for (; b + 16 <= n; b += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), block32(w, b));
    }
    if (b < n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), block32(w, n - 16));
    }
}

void maskRows16_sse2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    __m128i c[kSse2MaxTaps];
    for (int32_t i = 0; i < taps; ++i) {
        c[i] = _mm_set1_epi16(coef[i]);
    }
    const __m128i g = _mm_set1_epi16(gain4);
    size_t b = 0;
    for (; b + 16 <= n; b += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), block(c, taps, g, rows, b));
    }
    if (b < n) {
        // The last 16 bytes again, overlapping those already written.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), block(c, taps, g, rows, n - 16));
    }
}

}  // namespace reducemoire
