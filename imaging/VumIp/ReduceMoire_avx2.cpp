// The moire kernels on 256-bit registers. What follows the headers is compiled for
// AVX2 and runs only where IsAVX2FeatureAvailable() answers true; no header with inline functions
// of its own is read after that point.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "VumIp/ReduceMoire_sse2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "VumIp/ReduceMoire_simd.h"

namespace reducemoire {

namespace {

struct Avx2 {
    using I = __m256i;
    using F = __m256;
    static constexpr size_t kBytes = 32;
    static I load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const I*>(p)); }
    static void store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
    static I zero() { return _mm256_setzero_si256(); }
    static I set16(int16_t v) { return _mm256_set1_epi16(v); }
    static I set32(int32_t v) { return _mm256_set1_epi32(v); }
    static F setf(float v) { return _mm256_set1_ps(v); }
    static I unpacklo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
    static I unpackhi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
    static I unpacklo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
    static I unpackhi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
    static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
    static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static I mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
    static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
    static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
    static I cmpgt32(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I and_(I a, I b) { return _mm256_and_si256(a, b); }
    static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I or_(I a, I b) { return _mm256_or_si256(a, b); }
    static F cvtf(I a) { return _mm256_cvtepi32_ps(a); }
    static F mulf(F a, F b) { return _mm256_mul_ps(a, b); }
    static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
    static I sra32(I a, int32_t n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
};

}  // namespace

void maskRows16_avx2(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows16<Avx2>(coef, taps, gain4, rows, n, out);
}

void maskRows32_avx2(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                     uint8_t* out) {
    maskRows32<Avx2>(coef, taps, gain, rows, n, out);
}

}  // namespace reducemoire

namespace reducemoire {

void gather3_avx2(const uint8_t* line, const uint32_t* base, const uint16_t* pattern, const Shuffle* shuffles,
                  size_t groups, uint8_t* out) {
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t* from = line + base[g];
        const Shuffle& sh = shuffles[pattern[g]];
        const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(sh.low)));
        const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(sh.high)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * g), _mm_or_si128(low, high));
    }
}

namespace {

// floor((x + y) / 2): the rounding average less the bit it rounded up.
inline __m256i floorAverage(__m256i x, __m256i y, __m256i one) {
    return _mm256_sub_epi8(_mm256_avg_epu8(x, y), _mm256_and_si256(_mm256_xor_si256(x, y), one));
}

}  // namespace

namespace {

// Taps known at compile time, so that the pairs' factors stay in registers.
template <int32_t Taps>
struct Halved {
    static constexpr int32_t kPairs = Taps / 2;
    __m256i half[kPairs];   // (h, h) per byte pair
    bool negative[kPairs];  // pairs added before the others
    bool odd[kPairs];
    __m256i middle;  // h of the middle tap, per word
    bool middleOdd, middleNegative;
    __m128i shift;

    explicit Halved(const HalvedMask& m) {
        for (int32_t i = 0; i < kPairs; ++i) {
            half[i] = _mm256_set1_epi8(m.half[i]);
            negative[i] = m.half[i] < 0;
            odd[i] = m.odd[i] != 0;
        }
        middle = _mm256_set1_epi16(m.half[kPairs]);
        middleOdd = m.odd[kPairs] != 0;
        middleNegative = m.half[kPairs] < 0;
        shift = _mm_cvtsi32_si128(m.shift - 1);
    }

    __m256i block(const uint8_t* const* rows, size_t b) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i ones = _mm256_set1_epi8(1);
        __m256i neg[2] = {zero, zero}, pos[2][kPairs + 1], odds[2] = {zero, zero};
        int32_t positives = 0;
        for (int32_t i = 0; i < kPairs; ++i) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + b));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[Taps - 1 - i] + b));
            const __m256i lo = _mm256_unpacklo_epi8(a, c), hi = _mm256_unpackhi_epi8(a, c);
            const __m256i plo = _mm256_maddubs_epi16(lo, half[i]), phi = _mm256_maddubs_epi16(hi, half[i]);
            if (negative[i]) {
                neg[0] = _mm256_add_epi16(neg[0], plo);
                neg[1] = _mm256_add_epi16(neg[1], phi);
            } else {
                pos[0][positives] = plo;
                pos[1][positives++] = phi;
            }
            if (odd[i]) {
                odds[0] = _mm256_add_epi16(odds[0], _mm256_maddubs_epi16(lo, ones));
                odds[1] = _mm256_add_epi16(odds[1], _mm256_maddubs_epi16(hi, ones));
            }
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[kPairs] + b));
        const __m256i mid[2] = {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
        __m256i t[2];
        for (int32_t h = 0; h < 2; ++h) {
            const __m256i m = _mm256_mullo_epi16(mid[h], middle);
            __m256i acc = middleNegative ? _mm256_add_epi16(neg[h], m) : neg[h];
            for (int32_t i = 0; i < positives; ++i) {
                acc = _mm256_adds_epi16(acc, pos[h][i]);
            }
            if (!middleNegative) {
                acc = _mm256_adds_epi16(acc, m);
            }
            const __m256i o = middleOdd ? _mm256_add_epi16(odds[h], mid[h]) : odds[h];
            acc = _mm256_adds_epi16(acc, _mm256_srli_epi16(o, 1));
            t[h] = _mm256_sra_epi16(acc, shift);
        }
        return _mm256_packus_epi16(t[0], t[1]);
    }
};

template <int32_t Taps>
void halvedRows(const HalvedMask& m, const uint8_t* const* rows, size_t n, uint8_t* out) {
    const Halved<Taps> k(m);
    size_t b = 0;
    for (; b + 32 <= n; b += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), k.block(rows, b));
    }
    if (b < n) {
        // The last bytes again, overlapping those already written.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), k.block(rows, n - 32));
    }
}

}  // namespace

void maskRowsHalved_avx2(const HalvedMask& m, const uint8_t* const* rows, size_t n, uint8_t* out) {
    switch (m.taps) {
        case 3:
            halvedRows<3>(m, rows, n, out);
            break;
        case 5:
            halvedRows<5>(m, rows, n, out);
            break;
        case 7:
            halvedRows<7>(m, rows, n, out);
            break;
        default:
            halvedRows<9>(m, rows, n, out);
            break;
    }
}

size_t binomialRows_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t n, uint8_t* out) {
    // (a + 2b + c) >> 2 is floor((floor((a + c) / 2) + b) / 2): the dropped bit of the
    // inner sum is worth a quarter, never enough to carry.
    const __m256i one = _mm256_set1_epi8(1);
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
        const __m256i vc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            floorAverage(floorAverage(va, vc, one), vb, one));
    }
    return j;
}

size_t deinterleave_avx2(const uint8_t* line, size_t pixels, size_t spp, uint8_t* even, uint8_t* odd) {
    size_t x = 0;
    if (spp == 3) {
        // Eight pixels a round, four per half: each shuffle puts its half's two pixels
        // of one parity at bytes 0..5 (low half) or 6..11 (high half), so one OR of
        // the halves gives the four in order.
        const __m256i evens = _mm256_setr_epi8(0, 1, 2, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, 0, 1, 2, 6, 7, 8, -1, -1, -1, -1);
        const __m256i odds = _mm256_setr_epi8(3, 4, 5, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1, -1, 3, 4, 5, 9, 10, 11, -1, -1, -1, -1);
        for (; 3 * x + 28 <= 3 * pixels; x += 8) {
            const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(line + 3 * x + 12),
                                                  reinterpret_cast<const __m128i*>(line + 3 * x));
            const __m256i e = _mm256_shuffle_epi8(v, evens);
            const __m256i o = _mm256_shuffle_epi8(v, odds);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(even + 3 * (x / 2)),
                             _mm_or_si128(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + 3 * (x / 2)),
                             _mm_or_si128(_mm256_castsi256_si128(o), _mm256_extracti128_si256(o, 1)));
        }
        // Four pixels a round: the even two to the low half, the odd two to the high.
        const __m128i split = _mm_setr_epi8(0, 1, 2, 6, 7, 8, -1, -1, 3, 4, 5, 9, 10, 11, -1, -1);
        for (; 3 * x + 16 <= 3 * pixels; x += 4) {
            const __m128i v =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 3 * x)), split);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(even + 3 * (x / 2)), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(odd + 3 * (x / 2)), _mm_unpackhi_epi64(v, v));
        }
        return x;
    }
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6,
                                           8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    for (; x + 32 <= pixels; x += 32) {
        const __m256i v = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x)), split), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + x / 2), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + x / 2), _mm256_extracti128_si256(v, 1));
    }
    return x;
}

}  // namespace reducemoire

#pragma GCC pop_options
