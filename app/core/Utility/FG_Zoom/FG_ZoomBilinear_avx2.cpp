// The enlarging kernels on 256-bit registers. What follows the headers is compiled for
// AVX2 and runs only where Avx2Available() answers true.
//
// Quotients: 8-bit sums x stay below 256 d with d < 8192, so x + 0.5 is exact in single
// precision and (x + 0.5) * (1 / d) is off by less than 2^-15 < 0.5 / d from a value that
// lies at least 0.5 / d inside its integer interval: truncating it gives x / d. 16-bit
// sums are below 2^31; their single-precision quotient is off by far less than one, so
// one step on the remainder x - q d makes it exact.
#include "FG_ZoomBilinear_avx2.h"

#include <immintrin.h>

#include <cstring>

bool fgzoom::Avx2Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

#pragma GCC push_options
#pragma GCC target("avx2")

namespace fgzoom {

namespace {

inline __m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

inline void store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

struct Quotient8 {
    __m256 reciprocal;
    explicit Quotient8(uint32_t d) : reciprocal(_mm256_set1_ps(1.0f / float(d))) {}
    __m256i operator()(__m256i sum) const {
        const __m256 x = _mm256_add_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(0.5f));
        return _mm256_cvttps_epi32(_mm256_mul_ps(x, reciprocal));
    }
};

struct Quotient16 {
    __m256 reciprocal;
    __m256i d;
    __m256i belowD;
    explicit Quotient16(uint32_t den)
        : reciprocal(_mm256_set1_ps(1.0f / float(den))),
          d(_mm256_set1_epi32(int(den))),
          belowD(_mm256_set1_epi32(int(den) - 1)) {}
    __m256i operator()(__m256i sum) const {
        __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), reciprocal));
        const __m256i r = _mm256_sub_epi32(sum, _mm256_mullo_epi32(q, d));
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, belowD));                     // r >= d: one more
        return _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));  // r < 0: one less
    }
};

inline __m256i window(const unsigned char* src, const int32_t* bases) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bases[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bases[1])), 1);
}

}  // namespace

size_t expandVert8_avx2(const uint32_t* older, const uint32_t* newer, uint8_t* out, size_t count,
                        uint32_t low, uint32_t high, uint32_t denominator) {
    const __m256i w = _mm256_set1_epi32(int(low | high << 16));
    const Quotient8 quotient(denominator);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        __m256i q[4];
        for (size_t j = 0; j < 4; ++j) {
            // Both samples in one 32-bit lane: one multiply-add forms the sum.
            const __m256i pair =
                _mm256_or_si256(load(older + k + 8 * j), _mm256_slli_epi32(load(newer + k + 8 * j), 16));
            q[j] = quotient(_mm256_madd_epi16(pair, w));
        }
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
        store(out + k, _mm256_permutevar8x32_epi32(bytes, order));
    }
    return k;
}

size_t expandVert16_avx2(const uint32_t* older, const uint32_t* newer, unsigned char* out, size_t count,
                         uint32_t low, uint32_t high, uint32_t denominator) {
    const __m256i lo = _mm256_set1_epi32(int(low));
    const __m256i hi = _mm256_set1_epi32(int(high));
    const Quotient16 quotient(denominator);
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m256i q[2];
        for (size_t j = 0; j < 2; ++j) {
            q[j] = quotient(_mm256_add_epi32(_mm256_mullo_epi32(load(older + k + 8 * j), lo),
                                             _mm256_mullo_epi32(load(newer + k + 8 * j), hi)));
        }
        store(out + 2 * k, _mm256_permute4x64_epi64(_mm256_packus_epi32(q[0], q[1]), 0xD8));
    }
    return k;
}

size_t expandHorz8_avx2(const unsigned char* src, const int32_t* bases, const uint8_t* shuffles,
                        const uint32_t* weights, uint32_t* out, size_t count, uint32_t denominator) {
    const Quotient8 quotient(denominator);
    size_t k = 0;
    for (; k + 8 <= count; k += 8, bases += 2, shuffles += 32) {
        // Each lane a and b as the two 16-bit halves: one multiply-add forms the sum.
        const __m256i pairs = _mm256_shuffle_epi8(window(src, bases), load(shuffles));
        store(out + k, quotient(_mm256_madd_epi16(pairs, load(weights + k))));
    }
    return k;
}

size_t expandHorz16_avx2(const unsigned char* src, const int32_t* bases, const uint8_t* shuffles,
                         const uint32_t* weights, uint32_t* out, size_t count, uint32_t denominator) {
    const Quotient16 quotient(denominator);
    // The multiply-add takes signed halves: samples less 32768, which the sum gets back
    // as 32768 times the weights' total, the denominator.
    const __m256i flip = _mm256_set1_epi32(int(0x80008000u));
    const __m256i back = _mm256_set1_epi32(int(32768 * denominator));
    size_t k = 0;
    for (; k + 8 <= count; k += 8, bases += 4, shuffles += 64) {
        const __m256i pairs =
            _mm256_or_si256(_mm256_shuffle_epi8(window(src, bases), load(shuffles)),
                            _mm256_shuffle_epi8(window(src, bases + 2), load(shuffles + 32)));
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(pairs, flip), load(weights + k)), back);
        store(out + k, quotient(sum));
    }
    return k;
}

namespace {

// Byte b of a window's read k belongs to sample (32 k + b) % Spp: the pattern repeats
// after three reads for 3 samples, after one for 1 and 4. kSelect[phase][c] keeps c.
struct SampleSelect {
    alignas(32) uint8_t bytes[3][4][32] = {};
    // The first n bytes of a read kept: from 32 - n on, 32 set bytes, then 32 clear.
    alignas(32) uint8_t keep[64] = {};
    explicit SampleSelect(size_t spp) {
        for (size_t phase = 0; phase < 3; ++phase) {
            for (size_t b = 0; b < 32; ++b) {
                bytes[phase][(32 * phase + b) % spp][b] = 0xFF;
            }
        }
        std::memset(keep, 0xFF, 32);
    }
};

template <int Spp>
size_t reduceHorzFull8(const unsigned char* src, size_t rowBytes, const FG_Zoom2_Param* table, size_t count,
                       uint32_t* out) {
    static const SampleSelect select(Spp);
    constexpr size_t kPhases = Spp == 3 ? 3 : 1;
    __m256i mask[kPhases][Spp];
    for (size_t phase = 0; phase < kPhases; ++phase) {
        for (size_t c = 0; c < size_t(Spp); ++c) {
            mask[phase][c] = load(select.bytes[phase][c]);
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i < count; ++i, out += Spp) {
        const FG_Zoom2_Param& e = table[i];
        const size_t start = (size_t(e.index) + 1) * Spp;
        const size_t bytes = e.lastFull > e.index ? size_t(e.lastFull - e.index) * Spp : 0;
        if (start + (bytes + 31) / 32 * 32 > rowBytes) {
            break;
        }
        __m256i sums[Spp];
        for (size_t c = 0; c < size_t(Spp); ++c) {
            sums[c] = zero;
        }
        const unsigned char* p = src + start;
        size_t phase = 0;
        for (size_t left = bytes; left != 0; p += 32) {
            __m256i v = load(p);
            if (left < 32) {
                v = _mm256_and_si256(v, load(select.keep + 32 - left));
                left = 0;
            } else {
                left -= 32;
            }
            for (size_t c = 0; c < size_t(Spp); ++c) {
                // Four 64-bit sums of eight bytes each.
                const __m256i kept = Spp == 1 ? v : _mm256_and_si256(v, mask[phase][c]);
                sums[c] = _mm256_add_epi64(sums[c], _mm256_sad_epu8(kept, zero));
            }
            if (++phase == kPhases) {
                phase = 0;
            }
        }
        for (size_t c = 0; c < size_t(Spp); ++c) {
            const __m128i half =
                _mm_add_epi64(_mm256_castsi256_si128(sums[c]), _mm256_extracti128_si256(sums[c], 1));
            out[c] = uint32_t(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
        }
    }
    return i;
}

}  // namespace

size_t reduceHorzFull8_avx2(const unsigned char* src, size_t rowBytes, const FG_Zoom2_Param* table,
                            size_t count, int spp, uint32_t* out) {
    switch (spp) {
        case 1:
            return reduceHorzFull8<1>(src, rowBytes, table, count, out);
        case 3:
            return reduceHorzFull8<3>(src, rowBytes, table, count, out);
        case 4:
            return reduceHorzFull8<4>(src, rowBytes, table, count, out);
        default:
            return 0;
    }
}

size_t quotients8_avx2(const uint32_t* sums, const float* reciprocals, uint32_t* out, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 x = _mm256_add_ps(_mm256_cvtepi32_ps(load(sums + k)), _mm256_set1_ps(0.5f));
        store(out + k, _mm256_cvttps_epi32(_mm256_mul_ps(x, _mm256_loadu_ps(reciprocals + k))));
    }
    return k;
}

size_t packBits_avx2(const uint8_t* in, uint8_t* out, size_t width) {
    // Each group of eight reversed, so that the mask's bit order is the row's.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                             3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint32_t bits = uint32_t(_mm256_movemask_epi8(_mm256_shuffle_epi8(load(in + x), reverse)));
        std::memcpy(out + x / 8, &bits, 4);
    }
    return x;
}

}  // namespace fgzoom

#pragma GCC pop_options
