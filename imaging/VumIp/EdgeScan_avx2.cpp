// AVX2 forms of the page detectors' edge scans: the simplex scanner's column
// rules, the duplex shadow-edge filters and the side-edge detector's column runs.
// Each gives exactly the plain form's result (tests compare them on random pages);
// the plain forms in the detectors' own files are the reference, and run where the
// processor lacks AVX2 or the plain paths are forced.
#include "VumIp/EdgeScan_avx2.h"

#include <immintrin.h>

#include <algorithm>

#include "VumIp/ImageInfo.h"

#define ZTQ_AVX2 __attribute__((target("avx2")))

namespace Vum::Rastro::edgescan {

bool useAvx2() {
    return IsAVX2FeatureAvailable();
}

namespace {

constexpr int32_t kCounterMax = 32767;

// 16 samples from `p` on: bytes in a row, or every third byte (the green ones);
// reads no byte past the last sample.
template <int kStep>
ZTQ_AVX2 inline __m128i samples16(const uint8_t* p) {
    if constexpr (kStep == 1) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 30));
        const __m128i s0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i s1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
        const __m128i s2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 6, 9, 12, 15);
        return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(l0, s0), _mm_shuffle_epi8(l1, s1)),
                            _mm_shuffle_epi8(l2, s2));
    }
}

// 32 samples from `p` on, as samples16.
template <int kStep>
ZTQ_AVX2 inline __m256i samples32(const uint8_t* p) {
    return _mm256_set_m128i(samples16<kStep>(p + 16 * kStep), samples16<kStep>(p));
}

ZTQ_AVX2 inline bool any(__m256i m) {
    return _mm256_testz_si256(m, m) == 0;
}

// The two halves of 16 lanes of 16 bits, sign-extended to 8 lanes of 32 bits each.
ZTQ_AVX2 inline void halves(__m256i m16, __m256i& lo, __m256i& hi) {
    lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(m16));
    hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(m16, 1));
}

// --- Simplex scanner ----------------------------------------------------------------

// e[x .. x + 15] = mask ? v : e, v and mask as 16-bit lanes; v widened by sign.
ZTQ_AVX2 inline void blendStore(int32_t* e, __m256i mask, __m256i v32lo, __m256i v32hi) {
    __m256i mlo, mhi;
    halves(mask, mlo, mhi);
    auto* p = reinterpret_cast<__m256i*>(e);
    _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), v32lo, mlo));
    _mm256_storeu_si256(p + 1, _mm256_blendv_epi8(_mm256_loadu_si256(p + 1), v32hi, mhi));
}

// base + sign * q for the 16 lanes of q, as two vectors of 8 32-bit lanes.
ZTQ_AVX2 inline void widenAdd(__m256i q, int32_t base, bool subtract, __m256i& lo, __m256i& hi) {
    const __m256i b = _mm256_set1_epi32(base);
    __m256i qlo, qhi;
    halves(q, qlo, qhi);
    lo = subtract ? _mm256_sub_epi32(b, qlo) : _mm256_add_epi32(b, qlo);
    hi = subtract ? _mm256_sub_epi32(b, qhi) : _mm256_add_epi32(b, qhi);
}

// Clears bit `bit` of unset[x + i] for every lane i set in mask.
ZTQ_AVX2 inline void clearUnset(uint8_t* unset, __m256i mask, uint8_t bit) {
    const __m128i m8 = _mm_packs_epi16(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
    auto* p = reinterpret_cast<__m128i*>(unset);
    _mm_storeu_si128(p, _mm_andnot_si128(_mm_and_si128(m8, _mm_set1_epi8(char(bit))), _mm_loadu_si128(p)));
}

// Signed lanes of 16 or 8 bits, for the rules that both counter widths share.
struct Lanes16 {
    static ZTQ_AVX2 __m256i set1(int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    static ZTQ_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    static ZTQ_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    static ZTQ_AVX2 __m256i min(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
    static ZTQ_AVX2 __m256i max(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
    static ZTQ_AVX2 __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
};
struct Lanes8 {
    static ZTQ_AVX2 __m256i set1(int32_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static ZTQ_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
    static ZTQ_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
    static ZTQ_AVX2 __m256i min(__m256i a, __m256i b) { return _mm256_min_epi8(a, b); }
    static ZTQ_AVX2 __m256i max(__m256i a, __m256i b) { return _mm256_max_epi8(a, b); }
    static ZTQ_AVX2 __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi8(a, b); }
};

// The bottom-shadow onset counters: A counts on in the columns of selDown and selUp
// (runs of the direction whose edge is still unset); fire0 and fire1 get the
// columns whose run has lasted over K windows, whose counter goes to 0. An: the
// counters of the other columns.
template <class L>
ZTQ_AVX2 inline __m256i onset(__m256i A, __m256i An, __m256i selDown, __m256i selUp, int32_t K,
                              __m256i& fire0, __m256i& fire1) {
    const __m256i one = L::set1(1);
    const __m256i minusOne = L::set1(-1);
    const __m256i down = L::min(L::sub(A, one), minusOne);
    const __m256i up = L::max(L::add(A, one), one);
    fire1 = _mm256_and_si256(selDown, L::greater(L::set1(-K), down));
    fire0 = _mm256_and_si256(selUp, L::greater(up, L::set1(K)));
    An = _mm256_blendv_epi8(An, down, selDown);
    An = _mm256_blendv_epi8(An, up, selUp);
    return _mm256_andnot_si256(_mm256_or_si256(fire0, fire1), An);
}

// The rules of 16 columns from x; returns whether a counter is left non-zero.
template <bool kTopShadow>
ZTQ_AVX2 inline bool rules16(const EdgeBlocks& w, int32_t x, __m128i ta, __m128i tb) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i minusOne = _mm256_set1_epi16(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_cvtepu8_epi16(ta);
    const __m256i b = _mm256_cvtepu8_epi16(tb);
    const __m256i d = _mm256_sub_epi16(a, b);
    const __m256i ad = _mm256_abs_epi16(d);
    const __m256i m1 = _mm256_cmpgt_epi16(ad, _mm256_set1_epi16(int16_t(w.th1)));
    const __m256i m2 = _mm256_cmpgt_epi16(ad, _mm256_set1_epi16(int16_t(w.th2)));
    const __m256i neg = _mm256_cmpgt_epi16(zero, d);
    const __m256i darkB = _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(w.D)), b);
    const __m256i darkA = _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(w.D)), a);
    auto* pA = reinterpret_cast<__m256i*>(w.cntA + x);
    auto* pQ = reinterpret_cast<__m256i*>(w.cntB + x);
    const __m256i A = _mm256_loadu_si256(pA);
    const __m256i Q = _mm256_loadu_si256(pQ);
    const __m256i unset =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.unset + x)));
    const __m256i K = _mm256_set1_epi16(int16_t(w.K));
    const __m256i minusK = _mm256_set1_epi16(int16_t(-w.K));
    __m256i An;
    __m256i Qn;
    if constexpr (!kTopShadow) {
        // Onset: the first run longer than K windows of each direction.
        const __m256i u0 = _mm256_cmpeq_epi16(_mm256_and_si256(unset, one), one);
        const __m256i u1 =
            _mm256_cmpeq_epi16(_mm256_and_si256(unset, _mm256_set1_epi16(2)), _mm256_set1_epi16(2));
        const __m256i selDown = _mm256_and_si256(_mm256_and_si256(m1, neg), u1);
        const __m256i selUp = _mm256_and_si256(_mm256_andnot_si256(neg, m1), u0);
        // Columns whose edge of that direction is found only keep or clear A.
        An = _mm256_and_si256(A, m1);
        if (any(_mm256_or_si256(selDown, selUp))) {
            __m256i fire0, fire1;
            An = onset<Lanes16>(A, An, selDown, selUp, w.K, fire0, fire1);
            const __m256i fire = _mm256_or_si256(fire0, fire1);
            if (any(fire)) {
                const __m256i v = _mm256_set1_epi32(std::max(w.y - w.K, 0));
                if (any(fire0)) {
                    blendStore(w.e[0] + x, fire0, v, v);
                    clearUnset(w.unset + x, fire0, 1);
                }
                if (any(fire1)) {
                    blendStore(w.e[1] + x, fire1, v, v);
                    clearUnset(w.unset + x, fire1, 2);
                }
            }
        }
        // Dark runs, counted up to M windows.
        const __m256i M = _mm256_set1_epi16(int16_t(std::min(w.M, kCounterMax)));
        const __m256i minusM = _mm256_set1_epi16(int16_t(-std::min(w.M, kCounterMax)));
        const __m256i qUp = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(Q, one), one), M);
        const __m256i qDown = _mm256_max_epi16(_mm256_min_epi16(_mm256_subs_epi16(Q, one), minusOne), minusM);
        const __m256i c2 = _mm256_and_si256(_mm256_andnot_si256(neg, m2), darkB);
        const __m256i c3 = _mm256_and_si256(_mm256_and_si256(neg, m2), darkA);
        Qn = _mm256_or_si256(_mm256_and_si256(c2, qUp), _mm256_and_si256(c3, qDown));
        // A run that goes on below its cap gives the row the window before wrote
        // (y - Q - 1 and y + Q + 1 stay put as y and Q move on together): only
        // runs that start or are capped write, once the previous line is known to
        // have been written by this scan.
        __m256i w2 = c2;
        __m256i w3 = c3;
        if (!w.fresh) {
            w2 = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpgt_epi16(Q, zero), _mm256_cmpgt_epi16(M, Q)),
                                     c2);
            w3 = _mm256_andnot_si256(
                _mm256_and_si256(_mm256_cmpgt_epi16(zero, Q), _mm256_cmpgt_epi16(Q, minusM)), c3);
        }
        if (any(w2)) {
            __m256i lo, hi;
            widenAdd(qUp, w.y - 1, true, lo, hi);
            blendStore(w.e[2] + x, w2, lo, hi);
        }
        if (any(w3)) {
            __m256i lo, hi;
            widenAdd(qDown, w.y + 1, false, lo, hi);
            blendStore(w.e[3] + x, w3, lo, hi);
        }
    } else {
        const __m256i cap = _mm256_set1_epi16(kCounterMax);
        const __m256i minusCap = _mm256_set1_epi16(-kCounterMax);
        // Onset: A is not reset, so the rows end at the last long run.
        const __m256i down =
            _mm256_max_epi16(_mm256_min_epi16(_mm256_subs_epi16(A, one), minusOne), minusCap);
        const __m256i up = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(A, one), one), cap);
        An = _mm256_and_si256(_mm256_blendv_epi8(up, down, neg), m2);
        const __m256i fire1 = _mm256_and_si256(_mm256_and_si256(m2, neg), _mm256_cmpgt_epi16(minusK, down));
        const __m256i fire0 = _mm256_and_si256(_mm256_andnot_si256(neg, m2), _mm256_cmpgt_epi16(up, K));
        const __m256i v = _mm256_set1_epi32(w.y);
        if (any(fire0)) {
            blendStore(w.e[0] + x, fire0, v, v);
        }
        if (any(fire1)) {
            blendStore(w.e[1] + x, fire1, v, v);
        }
        // Dark runs: only the first run of each kind is followed.
        const __m256i u2 =
            _mm256_cmpeq_epi16(_mm256_and_si256(unset, _mm256_set1_epi16(4)), _mm256_set1_epi16(4));
        const __m256i u3 =
            _mm256_cmpeq_epi16(_mm256_and_si256(unset, _mm256_set1_epi16(8)), _mm256_set1_epi16(8));
        const __m256i qUp = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(Q, one), one), cap);
        const __m256i qDown =
            _mm256_max_epi16(_mm256_min_epi16(_mm256_subs_epi16(Q, one), minusOne), minusCap);
        const __m256i c2 = _mm256_and_si256(_mm256_and_si256(_mm256_andnot_si256(neg, m1), darkB),
                                            _mm256_or_si256(u2, _mm256_cmpgt_epi16(Q, zero)));
        const __m256i c3 = _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(neg, m1), darkA),
                                            _mm256_or_si256(u3, _mm256_cmpgt_epi16(zero, Q)));
        Qn = _mm256_or_si256(_mm256_and_si256(c2, qUp), _mm256_and_si256(c3, qDown));
        if (any(c2)) {
            // y - Q + min(Q, M) = y - (Q - min(Q, M))
            const __m256i over = _mm256_sub_epi16(
                qUp, _mm256_min_epi16(qUp, _mm256_set1_epi16(int16_t(std::min(w.M, kCounterMax)))));
            __m256i lo, hi;
            widenAdd(over, w.y, true, lo, hi);
            blendStore(w.e[2] + x, c2, lo, hi);
            clearUnset(w.unset + x, c2, 4);
        }
        if (any(c3)) {
            blendStore(w.e[3] + x, c3, v, v);
            clearUnset(w.unset + x, c3, 8);
        }
    }
    _mm256_storeu_si256(pA, An);
    _mm256_storeu_si256(pQ, Qn);
    return any(_mm256_or_si256(An, Qn));
}

// Whether some column of the 32 differs by more than `quiet`.
ZTQ_AVX2 inline bool loud(__m128i t0, __m128i b0, __m128i t1, __m128i b1, __m128i quiet) {
    const __m256i t = _mm256_set_m128i(t1, t0);
    const __m256i b = _mm256_set_m128i(b1, b0);
    const __m256i ad = _mm256_or_si256(_mm256_subs_epu8(t, b), _mm256_subs_epu8(b, t));
    const __m256i over = _mm256_subs_epu8(ad, _mm256_broadcastsi128_si256(quiet));
    return any(over);
}

}  // namespace

template <bool kTopShadow, int kStep>
ZTQ_AVX2 void compareBlocks_avx2(const EdgeBlocks& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const EdgeBlocks w = given;
    const __m128i quiet = _mm_set1_epi8(char(std::min(w.th1, w.th2)));
    for (int32_t block = 0; block < w.blocks; ++block) {
        const int32_t x = block * 32;
        const uint8_t* t = w.T + x * kStep;
        const uint8_t* b = w.B + x * kStep;
        const __m128i t0 = samples16<kStep>(t);
        const __m128i b0 = samples16<kStep>(b);
        const __m128i t1 = samples16<kStep>(t + 16 * kStep);
        const __m128i b1 = samples16<kStep>(b + 16 * kStep);
        if (w.busy[block] == 0 && !loud(t0, b0, t1, b1, quiet)) {
            continue;
        }
        const bool lo = rules16<kTopShadow>(w, x, t0, b0);
        const bool hi = rules16<kTopShadow>(w, x + 16, t1, b1);
        w.busy[block] = (lo || hi) ? 1 : 0;
    }
}

bool shortCounters(int32_t K, int32_t M) {
    return K >= 1 && K <= 126 && M >= 1 && M <= 126;
}

namespace {

// e[x .. x + 31] = mask ? v : e for the 8-lane quarters that mask touches; v the
// 32 byte lanes of q widened by sign, added to base or taken from it.
ZTQ_AVX2 inline void blendStore32(int32_t* e, __m256i mask, __m256i q, int32_t base, bool subtract) {
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(mask));
    const __m256i b = _mm256_set1_epi32(base);
    const __m128i halves8[2] = {_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)};
    const __m128i masks8[2] = {_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1)};
    for (int i = 0; i < 4; ++i) {
        if (((bits >> (8 * i)) & 0xffu) == 0) {
            continue;
        }
        const __m128i part = i % 2 == 0 ? halves8[i / 2] : _mm_srli_si128(halves8[i / 2], 8);
        const __m128i partMask = i % 2 == 0 ? masks8[i / 2] : _mm_srli_si128(masks8[i / 2], 8);
        const __m256i v32 = _mm256_cvtepi8_epi32(part);
        const __m256i v = subtract ? _mm256_sub_epi32(b, v32) : _mm256_add_epi32(b, v32);
        auto* p = reinterpret_cast<__m256i*>(e) + i;
        _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), v, _mm256_cvtepi8_epi32(partMask)));
    }
}

// 0xff in the byte lanes where x is not 0.
ZTQ_AVX2 inline __m256i nonZero8(__m256i x) {
    return _mm256_xor_si256(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

// The bottom-shadow rules of the 32 columns from x on byte lanes; returns whether
// a counter is left non-zero.
ZTQ_AVX2 inline bool shortRules32(const EdgeBlocks& w, int32_t x, __m256i a, __m256i b) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i minusOne = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ab = _mm256_subs_epu8(a, b);
    const __m256i ba = _mm256_subs_epu8(b, a);
    const __m256i ad = _mm256_or_si256(ab, ba);
    // m1, m2: |a - b| above th1, th2; neg: a < b; dark: below D.
    const __m256i m1 = nonZero8(_mm256_subs_epu8(ad, _mm256_set1_epi8(static_cast<char>(w.th1))));
    const __m256i m2 = nonZero8(_mm256_subs_epu8(ad, _mm256_set1_epi8(static_cast<char>(w.th2))));
    const __m256i neg = nonZero8(ba);
    const __m256i D = _mm256_set1_epi8(static_cast<char>(w.D));
    const __m256i darkB = nonZero8(_mm256_subs_epu8(D, b));
    const __m256i darkA = nonZero8(_mm256_subs_epu8(D, a));
    auto* pA = reinterpret_cast<__m256i*>(w.shortA + x);
    auto* pQ = reinterpret_cast<__m256i*>(w.shortB + x);
    const __m256i A = _mm256_loadu_si256(pA);
    const __m256i Q = _mm256_loadu_si256(pQ);
    const __m256i unset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.unset + x));
    // Onset: the first run longer than K windows of each direction.
    const __m256i u0 = _mm256_cmpeq_epi8(_mm256_and_si256(unset, one), one);
    const __m256i u1 = _mm256_cmpeq_epi8(_mm256_and_si256(unset, _mm256_set1_epi8(2)), _mm256_set1_epi8(2));
    const __m256i selDown = _mm256_and_si256(_mm256_and_si256(m1, neg), u1);
    const __m256i selUp = _mm256_and_si256(_mm256_andnot_si256(neg, m1), u0);
    // Columns whose edge of that direction is found only keep or clear A.
    __m256i An = _mm256_and_si256(A, m1);
    if (any(_mm256_or_si256(selDown, selUp))) {
        __m256i fire0, fire1;
        An = onset<Lanes8>(A, An, selDown, selUp, w.K, fire0, fire1);
        const __m256i fire = _mm256_or_si256(fire0, fire1);
        if (any(fire)) {
            const int32_t row = std::max(w.y - w.K, 0);
            auto* pu = reinterpret_cast<__m256i*>(w.unset + x);
            __m256i cleared = _mm256_loadu_si256(pu);
            if (any(fire0)) {
                blendStore32(w.e[0] + x, fire0, zero, row, false);
                cleared = _mm256_andnot_si256(_mm256_and_si256(fire0, one), cleared);
            }
            if (any(fire1)) {
                blendStore32(w.e[1] + x, fire1, zero, row, false);
                cleared = _mm256_andnot_si256(_mm256_and_si256(fire1, _mm256_set1_epi8(2)), cleared);
            }
            _mm256_storeu_si256(pu, cleared);
        }
    }
    // Dark runs, counted up to M windows.
    const __m256i M = _mm256_set1_epi8(static_cast<char>(w.M));
    const __m256i minusM = _mm256_set1_epi8(static_cast<char>(-w.M));
    const __m256i qUp = _mm256_min_epi8(_mm256_max_epi8(_mm256_add_epi8(Q, one), one), M);
    const __m256i qDown = _mm256_max_epi8(_mm256_min_epi8(_mm256_sub_epi8(Q, one), minusOne), minusM);
    const __m256i c2 = _mm256_and_si256(_mm256_andnot_si256(neg, m2), darkB);
    const __m256i c3 = _mm256_and_si256(_mm256_and_si256(neg, m2), darkA);
    const __m256i Qn = _mm256_or_si256(_mm256_and_si256(c2, qUp), _mm256_and_si256(c3, qDown));
    // As compareBlocks_avx2: only runs that start or are capped write, once the
    // previous line is known to have been written by this scan.
    __m256i w2 = c2;
    __m256i w3 = c3;
    if (!w.fresh) {
        w2 = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpgt_epi8(Q, zero), _mm256_cmpgt_epi8(M, Q)), c2);
        w3 = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpgt_epi8(zero, Q), _mm256_cmpgt_epi8(Q, minusM)),
                                 c3);
    }
    if (any(w2)) {
        blendStore32(w.e[2] + x, w2, qUp, w.y - 1, true);
    }
    if (any(w3)) {
        blendStore32(w.e[3] + x, w3, qDown, w.y + 1, false);
    }
    _mm256_storeu_si256(pA, An);
    _mm256_storeu_si256(pQ, Qn);
    return any(_mm256_or_si256(An, Qn));
}

}  // namespace

template <int kStep>
ZTQ_AVX2 void compareShortBlocks_avx2(const EdgeBlocks& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const EdgeBlocks w = given;
    const __m256i quiet = _mm256_set1_epi8(static_cast<char>(std::min(w.th1, w.th2)));
    for (int32_t block = 0; block < w.blocks; ++block) {
        const int32_t x = block * 32;
        const __m256i t = samples32<kStep>(w.T + x * kStep);
        const __m256i b = samples32<kStep>(w.B + x * kStep);
        if (w.busy[block] == 0) {
            const __m256i ad = _mm256_or_si256(_mm256_subs_epu8(t, b), _mm256_subs_epu8(b, t));
            if (!any(_mm256_subs_epu8(ad, quiet))) {
                continue;
            }
        }
        w.busy[block] = shortRules32(w, x, t, b) ? 1 : 0;
    }
}

template void compareShortBlocks_avx2<1>(const EdgeBlocks&);
template void compareShortBlocks_avx2<3>(const EdgeBlocks&);

ZTQ_AVX2 void unsetBits_avx2(const int32_t* const e[4], int32_t width, uint8_t* unset) {
    const __m256i minusOne = _mm256_set1_epi32(-1);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i bits = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e[k] + x));
            bits = _mm256_or_si256(
                bits, _mm256_and_si256(_mm256_cmpeq_epi32(v, minusOne), _mm256_set1_epi32(1 << k)));
        }
        const __m128i words =
            _mm_packus_epi32(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(unset + x), _mm_packus_epi16(words, words));
    }
    for (; x < width; ++x) {
        uint8_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            bits = static_cast<uint8_t>(bits | (e[k][x] == -1 ? 1 << k : 0));
        }
        unset[x] = bits;
    }
}

template void compareBlocks_avx2<false, 1>(const EdgeBlocks&);
template void compareBlocks_avx2<false, 3>(const EdgeBlocks&);
template void compareBlocks_avx2<true, 1>(const EdgeBlocks&);
template void compareBlocks_avx2<true, 3>(const EdgeBlocks&);

// --- Duplex shadow-edge filters -------------------------------------------------------

namespace {

// (far - m > th) & (m < br) for 16 columns from x, m the row (or its mean with pair), 16-bit lanes.
template <int kStep, bool kPair>
ZTQ_AVX2 inline __m256i darkUnder(const ShadowLine& l, int32_t x) {
    const __m256i a = _mm256_cvtepu8_epi16(samples16<kStep>(l.far + x * kStep));
    __m256i m = _mm256_cvtepu8_epi16(samples16<kStep>(l.row + x * kStep));
    if constexpr (kPair) {
        m = _mm256_srli_epi16(_mm256_add_epi16(m, _mm256_cvtepu8_epi16(samples16<kStep>(l.pair + x * kStep))),
                              1);
    }
    const __m256i th = _mm256_set1_epi16(int16_t(std::clamp(l.th, -512, 512)));
    const __m256i br = _mm256_set1_epi16(int16_t(std::clamp(l.br, -512, 512)));
    return _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_sub_epi16(a, m), th), _mm256_cmpgt_epi16(br, m));
}

}  // namespace

// Per column of the 32 from x, 0xff where it is dark, tested on bytes; only for
// thresholds that bytes hold (0 <= th <= 254, 1 <= br <= 255).
template <int kStep, bool kPair>
ZTQ_AVX2 inline __m256i darkBytes32(const ShadowLine& l, int32_t x) {
    const __m256i a = samples32<kStep>(l.far + x * kStep);
    __m256i m = samples32<kStep>(l.row + x * kStep);
    if constexpr (kPair) {
        // (row + pair) / 2 without carrying out of the byte.
        const __m256i q = samples32<kStep>(l.pair + x * kStep);
        m = _mm256_add_epi8(
            _mm256_and_si256(m, q),
            _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(m, q), 1), _mm256_set1_epi8(0x7f)));
    }
    // a - m > th and m < br: both differences stay above 0 after saturation.
    const __m256i over = _mm256_subs_epu8(_mm256_subs_epu8(a, m), _mm256_set1_epi8(static_cast<char>(l.th)));
    const __m256i under = _mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(l.br)), m);
    const __m256i light = _mm256_cmpeq_epi8(_mm256_min_epu8(over, under), _mm256_setzero_si256());
    return _mm256_xor_si256(light, _mm256_set1_epi8(-1));
}

// Bottom filters: a dark column sets its edge on the row above its run.
template <int kStep, bool kPair>
ZTQ_AVX2 void bottomShadow_avx2(const ShadowLine& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const ShadowLine l = given;
    const __m256i ym1 = _mm256_set1_epi32(l.y - 1);
    const __m256i one = _mm256_set1_epi32(1);
    const bool bytes = l.th >= 0 && l.th <= 254 && l.br >= 1 && l.br <= 255;
    for (int32_t x = 0; x < l.columns; x += 16) {
        if (bytes && x + 32 <= l.columns) {
            const __m256i dark8 = darkBytes32<kStep, kPair>(l, x);
            auto* pc = reinterpret_cast<__m256i*>(l.count + x);
            auto* pe = reinterpret_cast<__m256i*>(l.edge + x);
            if (!any(dark8)) {
                // Nothing dark: the counts go to 0.
                const __m256i c =
                    _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(pc), _mm256_loadu_si256(pc + 1)),
                                    _mm256_or_si256(_mm256_loadu_si256(pc + 2), _mm256_loadu_si256(pc + 3)));
                if (any(c)) {
                    for (int i = 0; i < 4; ++i) {
                        _mm256_storeu_si256(pc + i, _mm256_setzero_si256());
                    }
                }
            } else {
                const __m128i halves8[2] = {_mm256_castsi256_si128(dark8),
                                            _mm256_extracti128_si256(dark8, 1)};
                for (int i = 0; i < 4; ++i) {
                    const __m128i part = i % 2 == 0 ? halves8[i / 2] : _mm_srli_si128(halves8[i / 2], 8);
                    const __m256i d = _mm256_cvtepi8_epi32(part);
                    const __m256i c = _mm256_loadu_si256(pc + i);
                    _mm256_storeu_si256(
                        pe + i, _mm256_blendv_epi8(_mm256_loadu_si256(pe + i), _mm256_sub_epi32(ym1, c), d));
                    _mm256_storeu_si256(pc + i, _mm256_and_si256(_mm256_add_epi32(c, one), d));
                }
            }
            x += 16;
            continue;
        }
        const __m256i dark = darkUnder<kStep, kPair>(l, x);
        auto* pc = reinterpret_cast<__m256i*>(l.count + x);
        auto* pe = reinterpret_cast<__m256i*>(l.edge + x);
        const __m256i c0 = _mm256_loadu_si256(pc);
        const __m256i c1 = _mm256_loadu_si256(pc + 1);
        if (!any(dark)) {
            if (any(_mm256_or_si256(c0, c1))) {
                _mm256_storeu_si256(pc, _mm256_setzero_si256());
                _mm256_storeu_si256(pc + 1, _mm256_setzero_si256());
            }
            continue;
        }
        __m256i d0, d1;
        halves(dark, d0, d1);
        _mm256_storeu_si256(pe, _mm256_blendv_epi8(_mm256_loadu_si256(pe), _mm256_sub_epi32(ym1, c0), d0));
        _mm256_storeu_si256(pe + 1,
                            _mm256_blendv_epi8(_mm256_loadu_si256(pe + 1), _mm256_sub_epi32(ym1, c1), d1));
        _mm256_storeu_si256(pc, _mm256_and_si256(_mm256_add_epi32(c0, one), d0));
        _mm256_storeu_si256(pc + 1, _mm256_and_si256(_mm256_add_epi32(c1, one), d1));
    }
}

// Top two-line filter: a column whose first run is over (edge set, count 0) is left.
template <int kStep>
ZTQ_AVX2 void topShadow_avx2(const ShadowLine& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const ShadowLine l = given;
    const __m256i y1 = _mm256_set1_epi32(l.y + 1);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t x = 0; x < l.columns; x += 16) {
        uint8_t* done = l.done != nullptr ? l.done + x / 16 : nullptr;
        if (done != nullptr && !l.refresh && *done != 0) {
            continue;
        }
        auto* pc = reinterpret_cast<__m256i*>(l.count + x);
        auto* pe = reinterpret_cast<__m256i*>(l.edge + x);
        const __m256i c0 = _mm256_loadu_si256(pc);
        const __m256i c1 = _mm256_loadu_si256(pc + 1);
        const __m256i e0 = _mm256_loadu_si256(pe);
        const __m256i e1 = _mm256_loadu_si256(pe + 1);
        const __m256i open0 = _mm256_or_si256(_mm256_cmpgt_epi32(zero, e0),
                                              _mm256_xor_si256(_mm256_cmpeq_epi32(c0, zero), minusOne));
        const __m256i open1 = _mm256_or_si256(_mm256_cmpgt_epi32(zero, e1),
                                              _mm256_xor_si256(_mm256_cmpeq_epi32(c1, zero), minusOne));
        if (!any(_mm256_or_si256(open0, open1))) {
            if (done != nullptr) {
                *done = 1;
            }
            continue;
        }
        __m256i d0, d1;
        halves(darkUnder<kStep, true>(l, x), d0, d1);
        const __m256i set0 = _mm256_and_si256(open0, d0);
        const __m256i set1 = _mm256_and_si256(open1, d1);
        _mm256_storeu_si256(pe, _mm256_blendv_epi8(e0, y1, set0));
        _mm256_storeu_si256(pe + 1, _mm256_blendv_epi8(e1, y1, set1));
        // open: count + 1 where dark, else 0; closed: unchanged.
        _mm256_storeu_si256(pc,
                            _mm256_blendv_epi8(c0, _mm256_and_si256(_mm256_add_epi32(c0, one), d0), open0));
        _mm256_storeu_si256(pc + 1,
                            _mm256_blendv_epi8(c1, _mm256_and_si256(_mm256_add_epi32(c1, one), d1), open1));
        if (done != nullptr) {
            // Still open: dark now (its run goes on), or no edge yet.
            const __m256i still0 = _mm256_and_si256(open0, _mm256_or_si256(d0, _mm256_cmpgt_epi32(zero, e0)));
            const __m256i still1 = _mm256_and_si256(open1, _mm256_or_si256(d1, _mm256_cmpgt_epi32(zero, e1)));
            *done = any(_mm256_or_si256(still0, still1)) ? 0 : 1;
        }
    }
}

// Top single-line filter: a column with a negative count is left; a run's end sets it to -1.
template <int kStep>
ZTQ_AVX2 void topShadow2_avx2(const ShadowLine& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const ShadowLine l = given;
    const __m256i y1 = _mm256_set1_epi32(l.y + 1);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t x = 0; x < l.columns; x += 16) {
        auto* pc = reinterpret_cast<__m256i*>(l.count + x);
        auto* pe = reinterpret_cast<__m256i*>(l.edge + x);
        const __m256i c0 = _mm256_loadu_si256(pc);
        const __m256i c1 = _mm256_loadu_si256(pc + 1);
        __m256i d0, d1;
        halves(darkUnder<kStep, false>(l, x), d0, d1);
        const __m256i open0 = _mm256_cmpgt_epi32(c0, minusOne);
        const __m256i open1 = _mm256_cmpgt_epi32(c1, minusOne);
        const __m256i set0 = _mm256_and_si256(open0, d0);
        const __m256i set1 = _mm256_and_si256(open1, d1);
        if (any(_mm256_or_si256(set0, set1))) {
            _mm256_storeu_si256(pe, _mm256_blendv_epi8(_mm256_loadu_si256(pe), y1, set0));
            _mm256_storeu_si256(pe + 1, _mm256_blendv_epi8(_mm256_loadu_si256(pe + 1), y1, set1));
        }
        // open and dark: + 1; open, not dark and non-zero: -1; else unchanged.
        const __m256i end0 = _mm256_andnot_si256(_mm256_or_si256(d0, _mm256_cmpeq_epi32(c0, zero)), open0);
        const __m256i end1 = _mm256_andnot_si256(_mm256_or_si256(d1, _mm256_cmpeq_epi32(c1, zero)), open1);
        __m256i n0 = _mm256_blendv_epi8(c0, _mm256_add_epi32(c0, one), set0);
        __m256i n1 = _mm256_blendv_epi8(c1, _mm256_add_epi32(c1, one), set1);
        n0 = _mm256_blendv_epi8(n0, minusOne, end0);
        n1 = _mm256_blendv_epi8(n1, minusOne, end1);
        _mm256_storeu_si256(pc, n0);
        _mm256_storeu_si256(pc + 1, n1);
    }
}

template void bottomShadow_avx2<1, true>(const ShadowLine&);
template void bottomShadow_avx2<3, true>(const ShadowLine&);
template void bottomShadow_avx2<1, false>(const ShadowLine&);
template void bottomShadow_avx2<3, false>(const ShadowLine&);
template void topShadow_avx2<1>(const ShadowLine&);
template void topShadow_avx2<3>(const ShadowLine&);
template void topShadow2_avx2<1>(const ShadowLine&);
template void topShadow2_avx2<3>(const ShadowLine&);

// --- Side-edge column runs ------------------------------------------------------------

// Gray: a pixel above level is page; colour: one at least level in any sample.
template <int kSpp>
ZTQ_AVX2 void pageColumns_avx2(const PageColumns& given) {
    // A copy: the stores below could otherwise be taken to change its fields.
    const PageColumns p = given;
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i down = _mm256_set1_epi16(static_cast<int16_t>(std::clamp(p.down, -1, 32766)));
    const __m256i y = _mm256_set1_epi32(p.y);
    const __m256i previous = _mm256_set1_epi32(p.previous);
    // Before the first update no run was long, whatever down says.
    const bool first = p.previous < 0;
    const __m256i level = _mm256_set1_epi16(static_cast<int16_t>(std::clamp(p.level, -1, 255)));
    const __m256i lane = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                           16384, static_cast<int16_t>(0x8000));
    for (int32_t k = 0; k < p.columns; k += 16) {
        __m256i page16;
        if constexpr (kSpp == 1) {
            page16 = _mm256_cmpgt_epi16(_mm256_cvtepu8_epi16(samples16<1>(p.line + k)), level);
        } else {
            // Colour pages are read from the bits, their three samples tested once.
            const auto word = static_cast<int16_t>((p.bits[k / 64] >> (k % 64)) & 0xffff);
            page16 = _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(word), lane), lane);
        }
        auto* pr = reinterpret_cast<__m256i*>(p.run + k);
        const __m256i old = _mm256_loadu_si256(pr);
        const __m256i run = _mm256_and_si256(_mm256_adds_epi16(old, one), page16);
        _mm256_storeu_si256(pr, run);
        const __m256i overNew = _mm256_cmpgt_epi16(run, down);
        const __m256i overOld = first ? zero : _mm256_cmpgt_epi16(old, down);
        // Runs only grow while long: a column changes state when one starts or ends.
        if (!any(_mm256_xor_si256(overNew, overOld))) {
            continue;
        }
        const __m256i fresh16 = _mm256_andnot_si256(overOld, overNew);
        const __m256i ended16 = _mm256_andnot_si256(overNew, overOld);
        __m256i fresh[2], ended[2], runs[2];
        halves(fresh16, fresh[0], fresh[1]);
        halves(ended16, ended[0], ended[1]);
        halves(run, runs[0], runs[1]);
        for (int h = 0; h < 2; ++h) {
            if (any(ended[h])) {
                auto* pb = reinterpret_cast<__m256i*>(p.bottom + k + 8 * h);
                _mm256_storeu_si256(pb, _mm256_blendv_epi8(_mm256_loadu_si256(pb), previous, ended[h]));
            }
            if (!any(fresh[h])) {
                continue;
            }
            auto* pt = reinterpret_cast<__m256i*>(p.top + k + 8 * h);
            const __m256i top = _mm256_loadu_si256(pt);
            const __m256i unset = _mm256_and_si256(fresh[h], _mm256_cmpeq_epi32(top, minusOne));
            _mm256_storeu_si256(
                pt, _mm256_blendv_epi8(top, _mm256_max_epi32(_mm256_sub_epi32(y, runs[h]), zero), unset));
        }
    }
}

template void pageColumns_avx2<1>(const PageColumns&);
template void pageColumns_avx2<3>(const PageColumns&);

template <int kSpp>
ZTQ_AVX2 void pageBits_avx2(const uint8_t* line, int32_t count, int32_t level, uint64_t* bits) {
    // As bytes: gray pages are above level, colour ones at least level in a sample.
    const auto least =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{level} + (kSpp == 1 ? 1 : 0), 0, 256));
    const auto at = [&](int32_t i) {
        if constexpr (kSpp == 1) {
            return line[i] >= least;
        } else {
            const uint8_t* px = line + 3 * i;
            return std::max({px[0], px[1], px[2]}) >= least;
        }
    };
    const int32_t words = (count + 63) / 64;
    std::fill(bits, bits + words, 0);
    int32_t i = 0;
    if (least >= 1 && least <= 255) {
        const __m256i floor = _mm256_set1_epi8(static_cast<char>(least));
        for (; i + 32 <= count; i += 32) {
            __m256i v;
            if constexpr (kSpp == 1) {
                v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
            } else {
                const uint8_t* q = line + 3 * i;
                const __m128i lo =
                    _mm_max_epu8(_mm_max_epu8(samples16<3>(q), samples16<3>(q + 1)), samples16<3>(q + 2));
                const __m128i hi = _mm_max_epu8(_mm_max_epu8(samples16<3>(q + 48), samples16<3>(q + 49)),
                                                samples16<3>(q + 50));
                v = _mm256_set_m128i(hi, lo);
            }
            // v >= least: least - v saturates to 0.
            const __m256i below = _mm256_cmpeq_epi8(_mm256_subs_epu8(floor, v), _mm256_setzero_si256());
            const auto page = static_cast<uint32_t>(_mm256_movemask_epi8(below));
            bits[i / 64] |= uint64_t{page} << (i % 64);
        }
    }
    for (; i < count; ++i) {
        if (at(i)) {
            bits[i / 64] |= uint64_t{1} << (i % 64);
        }
    }
}

template void pageBits_avx2<1>(const uint8_t*, int32_t, int32_t, uint64_t*);
template void pageBits_avx2<3>(const uint8_t*, int32_t, int32_t, uint64_t*);

}  // namespace Vum::Rastro::edgescan
