// The SSE2 forms of the sRGB row conversion and of the gray conversion (see
// ColorConversion.h); they give exactly the plain forms' bytes.
//
// sRGB:
// In pixel order, output byte j (sample c = j mod 3 of its pixel) is the sum over
// k = -2..2 of W_k[c] x in[j + k], where W_k[c] = m[c][c + k] when c + k lies in 0..2
// and 0 otherwise: a correlation whose weights repeat every three bytes. Eight
// pixels (24 bytes, three vectors of eight 16-bit lanes) share one set of weights.
// Bytes outside a pixel weigh 0, so a group reads its neighbours' bytes but does not
// depend on them, and the conversion can run in place.
#include <emmintrin.h>

#include <cstdint>

#include "pipeline/ColorConversionKernels.h"

namespace Vum::Rastro::ZTQ417::detail {

namespace {

// Eight input bytes from p as 16-bit lanes.
inline __m128i load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

struct Weights {
    // [vector][pair][half]: pairs (k -2, -1), (0, 1), (2, rounding) interleaved as madd
    // takes them, halves the lanes 0..3 and 4..7.
    __m128i w[3][3][2];
};

Weights makeWeights(const int32_t m[3][3]) {
    Weights out;
    for (int v = 0; v < 3; ++v) {
        int16_t lanes[3][2][8];  // [pair][member][lane]
        for (int l = 0; l < 8; ++l) {
            const int c = (8 * v + l) % 3;
            const auto weight = [&](int k) { return int16_t(c + k >= 0 && c + k <= 2 ? m[c][c + k] : 0); };
            lanes[0][0][l] = weight(-2);
            lanes[0][1][l] = weight(-1);
            lanes[1][0][l] = weight(0);
            lanes[1][1][l] = weight(1);
            lanes[2][0][l] = weight(2);
            lanes[2][1][l] = 512;
        }
        for (int p = 0; p < 3; ++p) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[p][0]));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[p][1]));
            out.w[v][p][0] = _mm_unpacklo_epi16(a, b);
            out.w[v][p][1] = _mm_unpackhi_epi16(a, b);
        }
    }
    return out;
}

// Eight output samples from the 16-bit lanes around byte j, before any is stored.
inline __m128i convert8(const uint8_t* j, const __m128i (&w)[3][2]) {
    const __m128i am2 = load8(j - 2);
    const __m128i am1 = load8(j - 1);
    const __m128i a0 = load8(j);
    const __m128i a1 = load8(j + 1);
    const __m128i a2 = load8(j + 2);
    const __m128i one = _mm_set1_epi16(1);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(am2, am1), w[0][0]);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(am2, am1), w[0][1]);
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a0, a1), w[1][0]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a0, a1), w[1][1]));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a2, one), w[2][0]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a2, one), w[2][1]));
    return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

}  // namespace

int32_t srgbGroups_sse2(uint8_t* row, int32_t width, const int32_t matrix[3][3]) {
    // Groups from pixel 1 on, so that the two bytes read before a group lie in the
    // row; a group reads up to two bytes past its 24 plus the 8-byte load.
    if (width < 10) {
        return 0;
    }
    const Weights weights = makeWeights(matrix);
    int32_t p = 1;
    for (; 3 * (p + 8) + 2 <= 3 * width; p += 8) {
        uint8_t* j = row + 3 * p;
        const __m128i v0 = convert8(j, weights.w[0]);
        const __m128i v1 = convert8(j + 8, weights.w[1]);
        const __m128i v2 = convert8(j + 16, weights.w[2]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(j), _mm_packus_epi16(v0, v1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(j + 16), _mm_packus_epi16(v2, v2));
    }
    return p;
}

}  // namespace Vum::Rastro::ZTQ417::detail

namespace Vum::Rastro::detail {

// Gray: sixteen pixels (48 bytes) are taken apart into their three planes by four
// rounds of byte interleaving, weighed in 32-bit lanes and divided by 1000 in single
// precision: the sums stay below 2^24, so they are exact as floats, and a correctly
// rounded quotient of a sum up to 255000 never reaches the next whole number unless
// it is one.
int32_t grayGroups_sse2(const uint8_t* in, uint8_t* out, int32_t width) {
    const __m128i weightsRG = _mm_set_epi16(587, 299, 587, 299, 587, 299, 587, 299);
    const __m128i weightsB = _mm_set_epi16(0, 114, 0, 114, 0, 114, 0, 114);
    const __m128i zero = _mm_setzero_si128();
    const __m128 thousand = _mm_set1_ps(1000.f);
    const auto quotient = [&](__m128i rg, __m128i b0) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, weightsRG), _mm_madd_epi16(b0, weightsB));
        return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), thousand));
    };
    int32_t p = 0;
    for (; p + 16 <= width; p += 16) {
        const uint8_t* src = in + 3 * size_t(p);
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        for (int round = 0; round < 4; ++round) {
            const __m128i x = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
            const __m128i y = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
            const __m128i z = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
            a = x;
            b = y;
            c = z;
        }
        // a, b, c: the red, green and blue samples of the sixteen pixels.
        const __m128i rLo = _mm_unpacklo_epi8(a, zero), rHi = _mm_unpackhi_epi8(a, zero);
        const __m128i gLo = _mm_unpacklo_epi8(b, zero), gHi = _mm_unpackhi_epi8(b, zero);
        const __m128i bLo = _mm_unpacklo_epi8(c, zero), bHi = _mm_unpackhi_epi8(c, zero);
        const __m128i q0 = quotient(_mm_unpacklo_epi16(rLo, gLo), _mm_unpacklo_epi16(bLo, zero));
        const __m128i q1 = quotient(_mm_unpackhi_epi16(rLo, gLo), _mm_unpackhi_epi16(bLo, zero));
        const __m128i q2 = quotient(_mm_unpacklo_epi16(rHi, gHi), _mm_unpacklo_epi16(bHi, zero));
        const __m128i q3 = quotient(_mm_unpackhi_epi16(rHi, gHi), _mm_unpackhi_epi16(bHi, zero));
        const __m128i gray = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), gray);
    }
    return p;
}

}  // namespace Vum::Rastro::detail
