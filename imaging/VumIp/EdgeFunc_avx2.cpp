// The AVX2 level rule of the edge emphasis (see EdgeFunc_avx2.h). What follows the
// headers is compiled for AVX2.
#include <immintrin.h>

#include <type_traits>

#include "VumIp/EdgeFunc_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The level of 16 sums, the form's constants held in registers. The rule is odd
// (level(-s) = -level(s)), so it runs on |s| and takes the sign of s at the end.
// Mul: some multiplier is not 1; Two: a knee inside the sums' range.
template <bool Mul, bool Two>
struct Level {
    explicit Level(const EdgeLevelForm& f)
        : dead(_mm256_set1_epi16(f.dead)),
          knee(_mm256_set1_epi16(f.knee)),
          lowMul(_mm256_set1_epi16(f.lowMul)),
          highMul(_mm256_set1_epi16(f.highMul)),
          limit(_mm256_set1_epi16(f.limit)),
          lowShift(_mm_cvtsi32_si128(f.lowShift)),
          highShift(_mm_cvtsi32_si128(f.highShift)) {}

    __m256i slope(__m256i m, __m256i mul, __m128i shift) const {
        return _mm256_srl_epi16(Mul ? _mm256_mullo_epi16(m, mul) : m, shift);
    }

    __m256i operator()(__m256i s) const {
        const __m256i m = _mm256_abs_epi16(s);
        __m256i v = slope(m, lowMul, lowShift);
        if constexpr (Two) {
            v = _mm256_blendv_epi8(v, slope(m, highMul, highShift), _mm256_cmpgt_epi16(m, knee));
        }
        return _mm256_sign_epi16(_mm256_min_epi16(_mm256_and_si256(v, _mm256_cmpgt_epi16(m, dead)), limit),
                                 s);
    }

    __m256i dead, knee, lowMul, highMul, limit;
    __m128i lowShift, highShift;
};

// Runs body(level, soften) with the level and softening of the form.
template <class Body>
int32_t withLevel(const EdgeLevelForm& f, Body body) {
    const bool mul = f.lowMul != 1 || f.highMul != 1;
    const bool two = f.knee < 4096 && (f.lowMul != f.highMul || f.lowShift != f.highShift);
    auto soft = [&](auto level) {
        return f.soften ? body(level, std::true_type{}) : body(level, std::false_type{});
    };
    if (mul) {
        return two ? soft(Level<true, true>(f)) : soft(Level<true, false>(f));
    }
    return two ? soft(Level<false, true>(f)) : soft(Level<false, false>(f));
}

inline __m256i widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Bytes of 16 words a and 16 words b, saturated, in order.
inline __m256i pack(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// clamp(c + level(sum)) for 16 samples (softening: c - level(sum)).
template <bool Soften, class L>
inline __m256i emphasise(__m256i c, __m256i sum, const L& level) {
    return Soften ? _mm256_sub_epi16(c, level(sum)) : _mm256_add_epi16(c, level(sum));
}

// Writes out(i) for i from `from` in steps of 16 while i + 16 <= to.
template <class Out>
int32_t runLine(uint8_t* d, int32_t from, int32_t to, Out out) {
    int32_t i = from;
    for (; i + 32 <= to; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), pack(out(i), out(i + 16)));
    }
    if (i + 16 <= to) {
        const __m256i v = out(i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(pack(v, v)));
        i += 16;
    }
    return i;
}

}  // namespace

int32_t edgeCrossLine_avx2(uint8_t* d, const uint8_t* c, const uint8_t* n, const uint8_t* s, int32_t samples,
                           int32_t from, int32_t to, const EdgeLevelForm& f) {
    return withLevel(f, [&](const auto& level, auto soften) {
        return runLine(d, from, to, [&](int32_t i) {
            const __m256i ci = widen(c + i);
            const __m256i sides = _mm256_add_epi16(widen(c + i - samples), widen(c + i + samples));
            const __m256i vertical = _mm256_add_epi16(widen(n + i), widen(s + i));
            const __m256i sum = _mm256_sub_epi16(_mm256_slli_epi16(ci, 2), _mm256_add_epi16(sides, vertical));
            return emphasise<decltype(soften)::value>(ci, sum, level);
        });
    });
}

int32_t edgeFormLine_avx2(uint8_t* d, const uint8_t* c, const int16_t* sum, int32_t n,
                          const EdgeLevelForm& f) {
    return withLevel(f, [&](const auto& level, auto soften) {
        return runLine(d, 0, n, [&](int32_t i) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
            return emphasise<decltype(soften)::value>(widen(c + i), s, level);
        });
    });
}

#pragma GCC pop_options
