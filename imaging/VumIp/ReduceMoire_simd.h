// The moire masks' SIMD kernels written once over a register type R (the traits of
// ReduceMoire_sse2.cpp for 128-bit and of ReduceMoire_avx2.cpp for 256-bit
// registers, each file compiled for its own instruction set). Only those two files
// include this header. The byte unpacks and the packs work within 128-bit lanes
// alike, so every output byte keeps its column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VumIp/ReduceMoire_sse2.h"

namespace reducemoire {
namespace {

// R::kBytes output bytes from column b on, the 16-bit sums kept in registers
// across the taps.
template <class R>
inline typename R::I block16(const typename R::I* coef, int32_t taps, typename R::I gain4,
                             const uint8_t* const* rows, size_t b) {
    const typename R::I zero = R::zero();
    typename R::I lo = zero, hi = zero;
    for (int32_t i = 0; i < taps; ++i) {
        const typename R::I v = R::load(rows[i] + b);
        lo = R::add16(lo, R::mullo16(R::unpacklo8(v, zero), coef[i]));
        hi = R::add16(hi, R::mullo16(R::unpackhi8(v, zero), coef[i]));
    }
    // The high halves of sum x 4 gain are (sum x gain) >> 14; the pack clamps them.
    return R::packus16(R::mulhi16(lo, gain4), R::mulhi16(hi, gain4));
}

template <class R>
void maskRows16(const int16_t* coef, int32_t taps, int16_t gain4, const uint8_t* const* rows, size_t n,
                uint8_t* out) {
    typename R::I c[kSimdMaxTaps];
    for (int32_t i = 0; i < taps; ++i) {
        c[i] = R::set16(coef[i]);
    }
    const typename R::I g = R::set16(gain4);
    size_t b = 0;
    for (; b + R::kBytes <= n; b += R::kBytes) {
        R::store(out + b, block16<R>(c, taps, g, rows, b));
    }
    if (b < n) {
        // The last bytes again, overlapping those already written.
        R::store(out + n - R::kBytes, block16<R>(c, taps, g, rows, n - R::kBytes));
    }
}

// The same with 32-bit sums, two taps at a time: pmaddwd takes the words of rows i
// and i + 1 interleaved against their two coefficients.
template <class R>
struct Wide {
    const typename R::I* pairs;  // (coef[i], coef[i + 1]) repeated, per pair of taps
    int32_t count;               // pairs
    const uint8_t* const* rows;  // 2 x count rows
    // A symmetric mask: the row each of `rows` is added to before its tap (null:
    // none), so that mirrored taps cost one multiply.
    const uint8_t* const* mirrors;
    typename R::I top;    // the smallest sum that clamps to 255
    typename R::F scale;  // gain / 16384
    int32_t shift;        // a gain of 2^(14 - shift); -1 for any other gain
};

template <class R, bool Shift>
inline typename R::I narrow(typename R::I v, const Wide<R>& w) {
    if constexpr (Shift) {
        // (sum x 2^e) >> 14 is sum >> (14 - e); the packs clamp it to a byte.
        return R::sra32(v, w.shift);
    }
    // Sums past top all give 255 and those below zero 0; in between sum x gain
    // stays below 2^24, which a float holds exactly, and the scale is an integer
    // over a power of two, so the float product truncates to the answer.
    v = R::and_(v, R::cmpgt32(v, R::zero()));
    const typename R::I over = R::cmpgt32(v, w.top);
    v = R::or_(R::andnot(over, v), R::and_(over, w.top));
    return R::cvtt(R::mulf(R::cvtf(v), w.scale));
}

// Row k's bytes from b on as words, low and high halves of each lane; with Fold its
// mirror's added (sums up to 510).
template <class R, bool Fold>
inline void words(const Wide<R>& w, int32_t k, size_t b, typename R::I& lo, typename R::I& hi) {
    const typename R::I zero = R::zero();
    const typename R::I v = R::load(w.rows[k] + b);
    lo = R::unpacklo8(v, zero);
    hi = R::unpackhi8(v, zero);
    if constexpr (Fold) {
        if (w.mirrors[k] != nullptr) {
            const typename R::I m = R::load(w.mirrors[k] + b);
            lo = R::add16(lo, R::unpacklo8(m, zero));
            hi = R::add16(hi, R::unpackhi8(m, zero));
        }
    }
}

template <class R, bool Shift, bool Fold>
inline typename R::I block32(const Wide<R>& w, size_t b) {
    const typename R::I zero = R::zero();
    typename R::I s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (int32_t p = 0; p < w.count; ++p) {
        typename R::I alo, ahi, clo, chi;
        words<R, Fold>(w, 2 * p, b, alo, ahi);
        words<R, Fold>(w, 2 * p + 1, b, clo, chi);
        s0 = R::add32(s0, R::madd(R::unpacklo16(alo, clo), w.pairs[p]));
        s1 = R::add32(s1, R::madd(R::unpackhi16(alo, clo), w.pairs[p]));
        s2 = R::add32(s2, R::madd(R::unpacklo16(ahi, chi), w.pairs[p]));
        s3 = R::add32(s3, R::madd(R::unpackhi16(ahi, chi), w.pairs[p]));
    }
    return R::packus16(R::packs32(narrow<R, Shift>(s0, w), narrow<R, Shift>(s1, w)),
                       R::packs32(narrow<R, Shift>(s2, w), narrow<R, Shift>(s3, w)));
}

template <class R, bool Shift, bool Fold>
void rows32(const Wide<R>& w, size_t n, uint8_t* out) {
    size_t b = 0;
    for (; b + R::kBytes <= n; b += R::kBytes) {
        R::store(out + b, block32<R, Shift, Fold>(w, b));
    }
    if (b < n) {
        R::store(out + n - R::kBytes, block32<R, Shift, Fold>(w, n - R::kBytes));
    }
}

template <class R>
void maskRows32(const int16_t* coef, int32_t taps, int32_t gain, const uint8_t* const* rows, size_t n,
                uint8_t* out) {
    // A symmetric mask runs as its first half, each tap over a row and its mirror.
    bool symmetric = taps >= 2;
    for (int32_t i = 0; i < taps / 2; ++i) {
        symmetric = symmetric && coef[i] == coef[taps - 1 - i];
    }
    const int32_t used = symmetric ? (taps + 1) / 2 : taps;
    typename R::I pairs[kSimdMaxTaps / 2];
    const uint8_t* paired[kSimdMaxTaps];
    const uint8_t* mirrors[kSimdMaxTaps] = {};
    const int32_t count = (used + 1) / 2;
    for (int32_t p = 0; p < count; ++p) {
        const bool two = 2 * p + 1 < used;
        const auto second = static_cast<uint16_t>(two ? coef[2 * p + 1] : 0);
        pairs[p] =
            R::set32(static_cast<int32_t>(static_cast<uint16_t>(coef[2 * p]) | uint32_t{second} << 16));
        const int32_t first = 2 * p, other = two ? 2 * p + 1 : 2 * p;
        paired[2 * p] = rows[first];
        paired[2 * p + 1] = rows[other];
        if (symmetric) {
            // The middle tap of an odd mask has no mirror.
            mirrors[2 * p] = first < taps / 2 ? rows[taps - 1 - first] : nullptr;
            mirrors[2 * p + 1] = other < taps / 2 ? rows[taps - 1 - other] : nullptr;
        }
    }
    const int32_t top = ((1 << 22) + gain - 1) / gain;
    int32_t shift = -1;
    for (int32_t e = 0; e <= 14; ++e) {
        if (gain == 1 << e) {
            shift = 14 - e;
        }
    }
    const Wide<R> w{
        pairs, count, paired, mirrors, R::set32(top), R::setf(static_cast<float>(gain) / 16384.0f), shift};
    if (shift >= 0) {
        symmetric ? rows32<R, true, true>(w, n, out) : rows32<R, true, false>(w, n, out);
    } else {
        symmetric ? rows32<R, false, true>(w, n, out) : rows32<R, false, false>(w, n, out);
    }
}

}  // namespace
}  // namespace reducemoire
