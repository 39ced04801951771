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

// Taps known at compile time, so that the loops unroll and the factors stay in
// registers. Each term is a pair of mirrored rows, the middle row paired with itself
// at (h, 0); the terms below zero come first, so that the saturating adds can only
// saturate upwards, where every such sum clamps to 255 anyway.
template <int32_t Taps>
struct Halved {
    static constexpr int32_t kTerms = Taps / 2 + 1;
    int32_t first[kTerms], second[kTerms];  // the terms' rows
    __m256i half[kTerms];                   // h per byte pair
    __m256i odd[kTerms];                    // the taps' odd parts, 0 or 1, per byte pair
    __m128i shift;

    explicit Halved(const HalvedMask& m) {
        int32_t t = 0;
        for (int32_t negative = 1; negative >= 0; --negative) {
            for (int32_t i = 0; i < kTerms; ++i) {
                if ((m.half[i] < 0) != (negative == 1)) {
                    continue;
                }
                const bool middle = i == kTerms - 1;
                first[t] = i;
                second[t] = Taps - 1 - i;
                const auto h = static_cast<uint16_t>(static_cast<uint8_t>(m.half[i]));
                half[t] = _mm256_set1_epi16(static_cast<int16_t>(middle ? h : h | h << 8));
                odd[t] = _mm256_set1_epi16(static_cast<int16_t>(middle ? m.odd[i] : m.odd[i] * 0x101));
                ++t;
            }
        }
        shift = _mm_cvtsi32_si128(m.shift - 1);
    }

    __m256i block(const uint8_t* const* rows, size_t b) const {
        __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        __m256i odds[2] = {acc[0], acc[1]};
        for (int32_t t = 0; t < kTerms; ++t) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[first[t]] + b));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[second[t]] + b));
            const __m256i pairs[2] = {_mm256_unpacklo_epi8(a, c), _mm256_unpackhi_epi8(a, c)};
            for (int32_t h = 0; h < 2; ++h) {
                acc[h] = _mm256_adds_epi16(acc[h], _mm256_maddubs_epi16(pairs[h], half[t]));
                odds[h] = _mm256_add_epi16(odds[h], _mm256_maddubs_epi16(pairs[h], odd[t]));
            }
        }
        for (int32_t h = 0; h < 2; ++h) {
            acc[h] = _mm256_sra_epi16(_mm256_adds_epi16(acc[h], _mm256_srli_epi16(odds[h], 1)), shift);
        }
        return _mm256_packus_epi16(acc[0], acc[1]);
    }
};

// Spreads the requests for an Ahead line over `blocks` blocks of work.
class Asker {
public:
    Asker(Ahead ahead, size_t blocks)
        : m_line(ahead.line),
          m_bytes(ahead.bytes),
          m_per(blocks == 0 ? 0 : (ahead.bytes / 64 + blocks) / blocks) {}
    void block() {
        for (size_t q = 0; q < m_per && m_next < m_bytes; ++q, m_next += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(m_line + m_next), _MM_HINT_T0);
        }
    }

private:
    const uint8_t* m_line;
    size_t m_bytes;
    size_t m_per;
    size_t m_next = 0;
};

template <int32_t Taps>
void halvedRows(const HalvedMask& m, const uint8_t* const* rows, size_t n, uint8_t* out, Ahead ahead) {
    const Halved<Taps> k(m);
    Asker ask(ahead, n / 32);
    size_t b = 0;
    for (; b + 32 <= n; b += 32) {
        ask.block();
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), k.block(rows, b));
    }
    if (b < n) {
        // The last bytes again, overlapping those already written.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 32), k.block(rows, n - 32));
    }
}

}  // namespace

void maskRowsHalved_avx2(const HalvedMask& m, const uint8_t* const* rows, size_t n, uint8_t* out,
                         Ahead ahead) {
    switch (m.taps) {
        case 3:
            halvedRows<3>(m, rows, n, out, ahead);
            break;
        case 5:
            halvedRows<5>(m, rows, n, out, ahead);
            break;
        case 7:
            halvedRows<7>(m, rows, n, out, ahead);
            break;
        default:
            halvedRows<9>(m, rows, n, out, ahead);
            break;
    }
}

size_t binomialRows_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t n, uint8_t* out,
                         Ahead ahead) {
    // (a + 2b + c) >> 2 is floor((floor((a + c) / 2) + b) / 2): the dropped bit of the
    // inner sum is worth a quarter, never enough to carry.
    const __m256i one = _mm256_set1_epi8(1);
    Asker ask(ahead, n / 32);
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        ask.block();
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
