// The colour test's column sums on 256-bit registers. What follows the headers is
// compiled for AVX2 and runs only where IsAVX2FeatureAvailable() answers true.
#include <immintrin.h>

#include <algorithm>

#include "VumIp/DetectColor_avx2.h"
#include "VumIp/Lookup256_avx2.h"
#include "VumIp/SplitRgb_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace detectcolor {

namespace {

// Turns lines of samples into column sums and per-pixel bit masks. The add and set forms share one
// template and return the count handled, a multiple of 32, so the caller finishes the tail;
// boxSums_avx2 adds such columns up per box. darkPixels_avx2 and colourPixels_avx2 both use one
// 32-bit word per group of 32 pixels, and a zero candidate word skips the group's work. Nothing is
// kept between calls.
template <bool Add>
size_t columns(uint32_t* sum, const uint8_t* in, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (size_t j = 0; j < 32; j += 8) {
            // Eight bytes widen to eight 32-bit lanes, hence four rounds per 32; n = 70 returns
            // 64.
            const __m256i v =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i + j)));
            auto* s = reinterpret_cast<__m256i*>(sum + i + j);
            _mm256_storeu_si256(s, Add ? _mm256_add_epi32(_mm256_loadu_si256(s), v) : v);
        }
    }
    return i;
}

}  // namespace

void darkPixels_avx2(const uint8_t* line, size_t groups, uint8_t dark, uint32_t* words) {
    // With dark 0, dark - 1 would wrap to 255 and every pixel would pass as dark.
    if (dark == 0) {
        std::fill_n(words, groups, 0u);
        return;
    }
    // mx <= dark - 1 exactly when min(mx, dark - 1) == mx.
    const __m256i limit = _mm256_set1_epi8(char(dark - 1));
    for (size_t g = 0; g < groups; ++g) {
        __m256i rgb[3];
        splitrgb::split(line + 96 * g, rgb);
        const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(rgb[0], rgb[1]), rgb[2]);
        words[g] = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(mx, limit), mx)));
    }
}

void colourPixels_avx2(const uint8_t* line, size_t groups, const uint32_t* candidates,
                       const uint8_t table[256], uint32_t* colour) {
    const lookup256::Table t = lookup256::prepare(table);
    for (size_t g = 0; g < groups; ++g) {
        if (candidates[g] == 0) {
            colour[g] = 0;
            continue;
        }
        __m256i rgb[3];
        splitrgb::split(line + 96 * g, rgb);
        const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(rgb[0], rgb[1]), rgb[2]);
        const __m256i mn = _mm256_min_epu8(_mm256_min_epu8(rgb[0], rgb[1]), rgb[2]);
        // mx - mn > table[mx] exactly when the saturated difference is not 0.
        const __m256i over = _mm256_subs_epu8(_mm256_sub_epi8(mx, mn), lookup256::find(t, mx));
        // For mx 200, mn 150 and table[200] 60, 50 - 60 saturates to 0, so the pixel is plain and
        // its bit is cleared.
        const auto plain = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(over, _mm256_setzero_si256())));
        colour[g] = candidates[g] & ~plain;
    }
}

size_t addColumns_avx2(uint32_t* sum, const uint8_t* in, size_t n) {
    return columns<true>(sum, in, n);
}

size_t setColumns_avx2(uint32_t* sum, const uint8_t* in, size_t n) {
    return columns<false>(sum, in, n);
}

void boxSums_avx2(const uint32_t* sum, const uint32_t* boxEnd, size_t boxes, uint32_t* out) {
    size_t x = 0;
    for (size_t o = 0; o < boxes; ++o) {
        __m128i acc = _mm_setzero_si128();
        // x runs on from box to box, so boxEnd must not descend. Each load takes four entries for
        // a three-sample pixel, so the fourth lane collects neighbouring samples.
        for (const size_t end = boxEnd[o]; x < end; ++x) {
            acc = _mm_add_epi32(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + 3 * x)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * o), acc);
    }
}

}  // namespace detectcolor

#pragma GCC pop_options
