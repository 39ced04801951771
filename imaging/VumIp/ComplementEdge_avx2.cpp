// The AVX2 completion walk (see ComplementEdge_avx2.h). What follows the headers is
// compiled for AVX2. Each neighbour's classes come from 16-entry tables by byte
// shuffles; the walk's counts run on all 32 blocks at once, each block stopping at
// its first event.
#include <immintrin.h>

#include "VumIp/ComplementEdge_avx2.h"
#include "VumIp/cbfunc_adaptregion.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace complement {

namespace {

// The unaligned load is needed because the walk reads a row's neighbours at x - 1 and x + 1, which
// cannot all lie on 32-byte boundaries.
inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline __m256i splat(uint8_t v) {
    return _mm256_set1_epi8(char(v));
}

// Tables over the codes 0 .. 15, 0xFF where the class holds, in both halves.
struct Tables {
    alignas(32) uint8_t weak[32];
    alignas(32) uint8_t busy[32];
    alignas(32) uint8_t edge[32];
    alignas(32) uint8_t strong[32];
};

// The byte shuffle looks up inside each 16-byte half on its own, so entries 16 .. 31 repeat 0 ..
// 15. With only the first half filled, blocks 16 .. 31 would match no class.
constexpr Tables makeTables() {
    Tables t{};
    for (int c = 0; c < 32; ++c) {
        const int code = c % 16;
        auto mark = [](bool on) { return uint8_t(on ? 0xFF : 0); };
        t.weak[c] = mark(code == kEdgeWeak);
        t.busy[c] = mark(code == kEdgeBusyContrast || code == kEdgeBusyPlain);
        t.edge[c] = mark(code == kEdgeWeak || code == kEdgeBusyContrast || code == kEdgeStrong);
        t.strong[c] = mark(code == kEdgeStrong);
    }
    return t;
}

constexpr Tables kTables = makeTables();

// The codes are nibbles, below 16: the shuffle looks them up directly.
inline __m256i lookup(__m256i t, __m256i codes) {
    return _mm256_shuffle_epi8(t, codes);
}

}  // namespace

// Visits the neighbours in the order of n, top left first and bottom right last, for all 32 blocks
// in step. A flat block whose first three neighbours are 7, 0 and 15 has one weak neighbour at k =
// 0, no event, then a strong one at k = 2: it becomes 9 with from = 2, and later neighbours no
// longer matter to it.
bool walk32_avx2(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t x, tagWALK& w) {
    const __m256i n[8] = {load(above + x - 1), load(above + x),     load(above + x + 1), load(row + x - 1),
                          load(row + x + 1),   load(below + x - 1), load(below + x),     load(below + x + 1)};
    const __m256i p = load(row + x);
    __m256i any = p;
    for (const __m256i& v : n) {
        any = _mm256_or_si256(any, v);
    }
    if (_mm256_testz_si256(any, any) != 0) {
        return false;
    }
    const __m256i weakT = load(kTables.weak);
    const __m256i busyT = load(kTables.busy);
    const __m256i edgeT = load(kTables.edge);
    const __m256i strongT = load(kTables.strong);
    const __m256i isFlat = _mm256_cmpeq_epi8(p, _mm256_setzero_si256());
    const __m256i isPlain = _mm256_cmpeq_epi8(p, splat(kEdgeBusyPlain));
    const __m256i isStrong = _mm256_cmpeq_epi8(p, splat(kEdgeStrong));
    // A block is open while it has had no event. Clearing its bit at the first event is what
    // stands in for leaving a scalar loop early.
    __m256i openFlat = isFlat, openPlain = isPlain, openStrong = isStrong;
    const __m256i zero = _mm256_setzero_si256();
    __m256i busyCount = zero, weakCount = zero, edgeCount = zero;
    __m256i to14 = zero, to9 = zero, to11 = zero, to12 = zero, from = zero;
    for (int k = 0; k < 8; ++k) {
        const __m256i v = n[k];
        const __m256i weak = lookup(weakT, v);
        const __m256i busy = lookup(busyT, v);
        const __m256i edge = lookup(edgeT, v);
        // A class mask is 0xFF, which is -1 as a byte, so subtracting it adds one to the count.
        busyCount = _mm256_sub_epi8(busyCount, busy);
        weakCount = _mm256_sub_epi8(weakCount, weak);
        edgeCount = _mm256_sub_epi8(edgeCount, edge);
        // The count still reads 5 at later neighbours that are not busy; the mask ties the event
        // to the neighbour that raised it.
        const __m256i fifthBusy = _mm256_and_si256(busy, _mm256_cmpeq_epi8(busyCount, splat(5)));
        const __m256i flatEdge = _mm256_or_si256(
            lookup(strongT, v), _mm256_and_si256(weak, _mm256_cmpeq_epi8(weakCount, splat(2))));
        const __m256i thirdEdge = _mm256_and_si256(edge, _mm256_cmpeq_epi8(edgeCount, splat(3)));
        const __m256i e14 = _mm256_and_si256(openFlat, fifthBusy);
        const __m256i e9 = _mm256_andnot_si256(fifthBusy, _mm256_and_si256(openFlat, flatEdge));
        const __m256i e11 = _mm256_and_si256(openPlain, thirdEdge);
        const __m256i e12 = _mm256_and_si256(openStrong, fifthBusy);
        to14 = _mm256_or_si256(to14, e14);
        to9 = _mm256_or_si256(to9, e9);
        to11 = _mm256_or_si256(to11, e11);
        to12 = _mm256_or_si256(to12, e12);
        // A block has at most one event, so its k is merged into a zero byte. Blocks without an
        // event also read 0, the number of the top left neighbour, so from means something only
        // where copies has its bit set.
        from = _mm256_or_si256(from, _mm256_and_si256(_mm256_or_si256(e9, e11), splat(uint8_t(k))));
        openFlat = _mm256_andnot_si256(_mm256_or_si256(fifthBusy, flatEdge), openFlat);
        openPlain = _mm256_andnot_si256(thirdEdge, openPlain);
        openStrong = _mm256_andnot_si256(fifthBusy, openStrong);
    }
    // The four masks are disjoint, since a block starts with one code and closes at its first
    // event, so the order of the blends does not matter.
    __m256i code = _mm256_blendv_epi8(p, splat(kEdgeBusyPlain), to14);
    code = _mm256_blendv_epi8(code, splat(kEdgeAdjacent), to9);
    code = _mm256_blendv_epi8(code, splat(kEdgeBusyAdjacent), to11);
    code = _mm256_blendv_epi8(code, splat(kEdgeBusyContrast), to12);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.code), code);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.from), from);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.nine), to9);
    // The step from 0 to 9 is left out: neither code is in any of the four tables, so it cannot
    // alter a neighbour's counts, as the other three changes can.
    w.reclassed = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(to14, to11), to12)));
    w.copies = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(to9, to11)));
    w.nines = uint32_t(_mm256_movemask_epi8(to9));
    return true;
}

// All loads come before the single store, so a nine whose source lies in the same 32 blocks gets
// the threshold that source had before the call. Elevens are left as they are, although their from
// is set too. The lines above and below must be readable from one byte before the 32 blocks to one
// byte after.
void copySlices32_avx2(uint8_t* centre, int64_t sync, const tagWALK& w) {
    const int64_t offset[8] = {-sync - 1, -sync, -sync + 1, -1, 1, sync - 1, sync, sync + 1};
    const __m256i from = load(w.from);
    const __m256i nine = load(w.nine);
    __m256i out = load(centre);
    for (int k = 0; k < 8; ++k) {
        const __m256i pick = _mm256_and_si256(nine, _mm256_cmpeq_epi8(from, splat(uint8_t(k))));
        out = _mm256_blendv_epi8(out, load(centre + offset[k]), pick);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(centre), out);
}

}  // namespace complement

#pragma GCC pop_options
