// The edge emphasis level rules in closed form, and their AVX2 form over a line of
// sums (see EdgeFunc.h); the AVX2 call only where IsAVX2FeatureAvailable() is true.
//   EdgeLevelForm      a level table as dead zone, two slopes and a limit
//   edgeFormLevel      one level of a form, in 16-bit arithmetic
//   edgeFormLine_avx2  clamp(c + level(s)) for a line, sixteen samples a step
//   edgeCrossLine_avx2 the 3 x 3 cross and its level in one step
#pragma once

#include <algorithm>
#include <cstdint>

// level(s) = 0 while |s| <= dead, (s x lowMul) / 2^lowShift while |s| <= knee,
// (s x highMul) / 2^highShift beyond (products in 16 bits, quotients truncated),
// clamped to -limit..limit. Softening forms use level(-s). The multipliers are
// not negative, the shifts below 15 and dead and knee at least -1.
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

// (m x mul) >> shift in unsigned 16 bits, read as signed (as the AVX2 form does).
inline int16_t edgeFormSlope(uint16_t m, int16_t mul, int16_t shift) {
    return int16_t(uint16_t(uint16_t(m * uint16_t(mul)) >> shift));
}

// On |s|, the sign of s applied at the end: the AVX2 form step for step.
inline int32_t edgeFormLevel(const EdgeLevelForm& f, int16_t s) {
    if (f.soften) {
        s = int16_t(-s);
    }
    const int16_t m = s < 0 ? int16_t(-s) : s;
    if (m <= f.dead) {
        return 0;
    }
    const int16_t v = std::min(m <= f.knee ? edgeFormSlope(uint16_t(m), f.lowMul, f.lowShift)
                                           : edgeFormSlope(uint16_t(m), f.highMul, f.highShift),
                               f.limit);
    return s < 0 ? -v : v;
}

// d[i] = clamp(c[i] + edgeFormLevel(f, sum[i]), 0, 255) for i below the returned
// count, the largest multiple of 16 up to n. The sums lie within -4096..4095.
int32_t edgeFormLine_avx2(uint8_t* d, const uint8_t* c, const int16_t* sum, int32_t n,
                          const EdgeLevelForm& f);

// The cross inside a line of samples-byte pixels: d[i] = clamp(c[i] + level(4 c[i]
// - c[i - samples] - c[i + samples] - n[i] - s[i])) for i from `from` in steps of
// 16 while i + 16 <= to; returns where it stopped. A missing neighbour line is
// given as c. Reads c[from - samples .. to + samples).
int32_t edgeCrossLine_avx2(uint8_t* d, const uint8_t* c, const uint8_t* n, const uint8_t* s, int32_t samples,
                           int32_t from, int32_t to, const EdgeLevelForm& f);
