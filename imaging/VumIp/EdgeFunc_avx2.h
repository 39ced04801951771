// The edge emphasis level rules in closed form, and their AVX2 form over a line of
// sums (see EdgeFunc.h); the AVX2 call only where IsAVX2FeatureAvailable() is true.
//   EdgeLevelForm      a level table as dead zone, two slopes and a limit
//   edgeFormLevel      one level of a form, in 16-bit arithmetic
//   edgeFormLine_avx2  clamp(c + level(s)) for a line, sixteen samples a step
#pragma once

#include <algorithm>
#include <cstdint>

// level(s) = 0 while |s| <= dead, (s x lowMul) / 2^lowShift while |s| <= knee,
// (s x highMul) / 2^highShift beyond (products in 16 bits, quotients truncated),
// clamped to -limit..limit. Softening forms use level(-s).
struct EdgeLevelForm {
    int16_t dead = -1;
    int16_t lowMul = 0;
    int16_t lowShift = 0;
    int16_t knee = INT16_MAX;
    int16_t highMul = 0;
    int16_t highShift = 0;
    int16_t limit = 255;
    bool soften = false;
};

inline int16_t edgeFormSlope(int16_t s, int16_t mul, int16_t shift) {
    const auto p = int16_t(uint16_t(uint16_t(s) * uint16_t(mul)));
    return int16_t((p + (p < 0 ? (1 << shift) - 1 : 0)) >> shift);
}

inline int32_t edgeFormLevel(const EdgeLevelForm& f, int16_t s) {
    if (f.soften) {
        s = int16_t(-s);
    }
    const int32_t m = s < 0 ? -s : s;
    if (m <= f.dead) {
        return 0;
    }
    const int16_t v = m <= f.knee ? edgeFormSlope(s, f.lowMul, f.lowShift) : edgeFormSlope(s, f.highMul, f.highShift);
    return std::clamp<int32_t>(v, -f.limit, f.limit);
}

// d[i] = clamp(c[i] + edgeFormLevel(f, sum[i]), 0, 255) for i below the returned
// count, the largest multiple of 16 up to n. The sums lie within -4096..4095.
int32_t edgeFormLine_avx2(uint8_t* d, const uint8_t* c, const int16_t* sum, int32_t n, const EdgeLevelForm& f);
