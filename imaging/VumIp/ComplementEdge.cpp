// Isolated-code removal, edge completion and the mixing stage of method 8.
#include "VumIp/ComplementEdge.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "VumIp/ComplementEdge_avx2.h"
#include "VumIp/cbfunc_adaptregion.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

namespace {

// The 4-bit map unpacked to one byte a block while a pass rewrites it. Throws the
// number 14 when the bytes cannot be taken.
class CodeMap {
public:
    explicit CodeMap(CImageInfoPtr& img) : m_img(img), m_w(img.Width()), m_h(img.Height()) {
        if (!m_codes.SetSize(size_t(m_w) * size_t(m_h))) {
            throw int(kErrOutOfMemory);
        }
        const uint8_t* base = img.GetPtr();
        const int64_t sync = img.Sync();
        const bool sse2 = IsSSE2FeatureAvailable();
        for (int32_t y = 0; y < m_h; ++y) {
            const uint8_t* line = base + y * sync;
            uint8_t* codes = m_codes.Get() + size_t(y) * size_t(m_w);
            int32_t x = 0;
            for (; sse2 && x + 16 <= m_w; x += 16) {
                const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + x / 2));
                const __m128i nibble = _mm_set1_epi8(0x0F);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + x),
                                 _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(packed, 4), nibble),
                                                   _mm_and_si128(packed, nibble)));
            }
            for (; x + 2 <= m_w; x += 2) {
                codes[x] = uint8_t(line[x / 2] >> 4);
                codes[x + 1] = uint8_t(line[x / 2] & 0x0F);
            }
            if (x < m_w) {
                codes[x] = GetCode(line, x);
            }
        }
    }
    // Packs the codes back into the image.
    void store() const {
        uint8_t* base = m_img.GetPtr();
        const int64_t sync = m_img.Sync();
        const bool sse2 = IsSSE2FeatureAvailable();
        for (int32_t y = 0; y < m_h; ++y) {
            uint8_t* line = base + y * sync;
            const uint8_t* codes = row(y);
            int32_t x = 0;
            for (; sse2 && x + 16 <= m_w; x += 16) {
                // Even blocks to the high nibble: the codes are below 16.
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + x));
                const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(c, _mm_set1_epi16(0x0F)), 4),
                                                   _mm_and_si128(_mm_srli_epi16(c, 8), _mm_set1_epi16(0x0F)));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(line + x / 2), _mm_packus_epi16(pairs, pairs));
            }
            for (; x + 2 <= m_w; x += 2) {
                line[x / 2] = uint8_t((codes[x] << 4) | (codes[x + 1] & 0x0F));
            }
            if (x < m_w) {
                SetCode(line, x, codes[x]);
            }
        }
    }
    uint8_t get(int32_t x, int32_t y) const { return row(y)[x]; }
    void set(int32_t x, int32_t y, uint8_t c) { m_codes.Get()[size_t(y) * size_t(m_w) + size_t(x)] = c; }
    const uint8_t* row(int32_t y) const { return m_codes.Get() + size_t(y) * size_t(m_w); }
    uint8_t* row(int32_t y) { return m_codes.Get() + size_t(y) * size_t(m_w); }

private:
    CImageInfoPtr& m_img;
    int32_t m_w;
    int32_t m_h;
    _CBuf<uint8_t> m_codes;
};

// A byte image's base and line step, taken once for a pass.
struct Bytes {
    explicit Bytes(CImageInfoPtr& img) : base(img.GetPtr()), sync(img.Sync()) {}
    uint8_t& at(int32_t x, int32_t y) const { return base[y * sync + x]; }
    uint8_t* base;
    int64_t sync;
};

// Neighbours in the order the completion rule walks them.
constexpr int kNeighbour[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// A code as one count in its byte lane, so that adding words counts every code of
// a neighbourhood at once (at most 24 a lane). Codes 9, 11 and the unused ones
// share the last lane.
enum Lane { kFlat, kWeak, kContrast, kPlain, kStrong, kOther };

struct OneHot {
    uint64_t word[16];
    OneHot() {
        for (uint64_t& h : word) {
            h = uint64_t{1} << (8 * kOther);
        }
        word[kEdgeFlat] = uint64_t{1} << (8 * kFlat);
        word[kEdgeWeak] = uint64_t{1} << (8 * kWeak);
        word[kEdgeBusyContrast] = uint64_t{1} << (8 * kContrast);
        word[kEdgeBusyPlain] = uint64_t{1} << (8 * kPlain);
        word[kEdgeStrong] = uint64_t{1} << (8 * kStrong);
    }
    uint64_t operator[](uint8_t code) const { return word[code & 0x0F]; }
};

const OneHot kOneHot;

int lane(uint64_t sums, Lane l) {
    return int((sums >> (8 * l)) & 0xFF);
}

// The eight neighbours of block x of `row` between the rows above and below.
struct Around {
    const uint8_t* above;
    const uint8_t* row;
    const uint8_t* below;
    template <class F>
    void each(int32_t x, F f) const {
        f(above[x - 1]);
        f(above[x]);
        f(above[x + 1]);
        f(row[x - 1]);
        f(row[x + 1]);
        f(below[x - 1]);
        f(below[x]);
        f(below[x + 1]);
    }
};

// 1 where the isolated-code rule keeps the block's code whatever its ring holds,
// judged from the neighbours as they stand (x from 1 to w - 2): eight of its own
// code (a weak edge excepted); a strong edge with a neighbour neither flat nor busy
// and one not busy; a flat block without a busy-plain neighbour or with one neither
// flat nor busy plain. Branch-free, so the compiler may take many blocks at once.
void keptAroundPlain(uint8_t* out, const Around& a, int32_t from, int32_t w) {
    for (int32_t x = from; x + 1 < w; ++x) {
        const uint8_t p = a.row[x];
        uint8_t allOwn = 1;
        uint8_t anyNotFlat = 0;
        uint8_t anyNotBusy = 0;
        uint8_t noPlain = 1;
        uint8_t anyOther = 0;
        a.each(x, [&](uint8_t v) {
            allOwn &= uint8_t(v == p);
            anyNotFlat |= uint8_t(v != kEdgeFlat);
            anyNotBusy |= uint8_t((v != kEdgeBusyContrast) & (v != kEdgeBusyPlain));
            noPlain &= uint8_t(v != kEdgeBusyPlain);
            anyOther |= uint8_t((v != kEdgeFlat) & (v != kEdgeBusyPlain));
        });
        out[x] = uint8_t((allOwn & uint8_t(p != kEdgeWeak)) |
                         (uint8_t(p == kEdgeStrong) & anyNotFlat & anyNotBusy) |
                         (uint8_t(p == kEdgeFlat) & (noPlain | anyOther)));
    }
}

// The eight neighbours of blocks x .. x + 15, for the 16-block forms below.
struct Around16 {
    __m128i n[8];
    __m128i p;
    Around16(const Around& a, int32_t x) {
        auto at = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
        n[0] = at(a.above + x - 1);
        n[1] = at(a.above + x);
        n[2] = at(a.above + x + 1);
        n[3] = at(a.row + x - 1);
        n[4] = at(a.row + x + 1);
        n[5] = at(a.below + x - 1);
        n[6] = at(a.below + x);
        n[7] = at(a.below + x + 1);
        p = at(a.row + x);
    }
    __m128i is(uint8_t c) const { return _mm_cmpeq_epi8(p, _mm_set1_epi8(char(c))); }
};

// Writes 1 or 0 for blocks x = 1, 17, 33, ... sixteen at a time from f's byte mask
// while they fit before w - 1, when SSE2 may be used; the first block left.
template <class F>
int32_t sixteenAtATime(uint8_t* out, const Around& a, int32_t w, F f) {
    int32_t x = 1;
    if (IsSSE2FeatureAvailable()) {
        const __m128i one = _mm_set1_epi8(1);
        for (; x + 17 <= w; x += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(f(Around16(a, x)), one));
        }
    }
    return x;
}

// keptAroundPlain sixteen blocks a step (x from 1 to w - 2).
void keptAround(uint8_t* out, const Around& a, int32_t w) {
    const int32_t x = sixteenAtATime(out, a, w, [](const Around16& b) {
        const __m128i zero = _mm_setzero_si128();
        __m128i allOwn = _mm_set1_epi8(-1);
        __m128i allFlat = allOwn;
        __m128i allBusy = allOwn;
        __m128i anyPlain = zero;
        __m128i allFlatOrPlain = allOwn;
        for (const __m128i& v : b.n) {
            const __m128i flat = _mm_cmpeq_epi8(v, zero);
            const __m128i plain = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeBusyPlain)));
            const __m128i contrast = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeBusyContrast)));
            allOwn = _mm_and_si128(allOwn, _mm_cmpeq_epi8(v, b.p));
            allFlat = _mm_and_si128(allFlat, flat);
            allBusy = _mm_and_si128(allBusy, _mm_or_si128(plain, contrast));
            anyPlain = _mm_or_si128(anyPlain, plain);
            allFlatOrPlain = _mm_and_si128(allFlatOrPlain, _mm_or_si128(flat, plain));
        }
        // andnot(a, b) = ~a & b.
        const __m128i keptOwn = _mm_andnot_si128(b.is(kEdgeWeak), allOwn);
        const __m128i keptStrong = _mm_andnot_si128(_mm_or_si128(allFlat, allBusy), b.is(kEdgeStrong));
        const __m128i flatKept = _mm_andnot_si128(_mm_and_si128(anyPlain, allFlatOrPlain), b.is(kEdgeFlat));
        return _mm_or_si128(keptOwn, _mm_or_si128(keptStrong, flatKept));
    });
    keptAroundPlain(out, a, x, w);
}

bool busy(uint8_t c) {
    return c == kEdgeBusyContrast || c == kEdgeBusyPlain;
}

}  // namespace

namespace ComplementEdge {

uint8_t IsolatedCode(uint8_t p, const tagNEIGHBOURS& n) {
    if (n.k0 == 8) {
        return kEdgeFlat;
    }
    if (n.k14 == 8) {
        return kEdgeBusyPlain;
    }
    switch (p) {
        case kEdgeFlat:
            return n.k14 >= 4 && n.k0 + n.k14 == 8 ? kEdgeBusyPlain : p;
        case kEdgeStrong:
            return n.k12 + n.k14 == 8 ? kEdgeBusyContrast : p;
        case kEdgeBusyContrast:
            if (n.k14 + n.ring14 > 20 || n.k14 == 7) {
                return kEdgeBusyPlain;
            }
            if (n.k0 + n.k7 + n.k15 <= 6) {
                return p;
            }
            return n.k7 + n.k15 <= 2 ? kEdgeFlat : kEdgeWeak;
        case kEdgeBusyPlain:
            return n.k0 + n.k7 + n.k15 + n.k14 >= 7 && n.k14 <= 1 ? kEdgeFlat : p;
        case kEdgeWeak:
            if (n.k0 + n.ring0 > 22 || n.k0 + n.k14 == 8) {
                return kEdgeFlat;
            }
            if (n.k0 + n.k7 + n.k15 == 8) {
                return n.k15 == 0 ? kEdgeStrong : p;
            }
            return n.k7 + n.k12 + n.k14 >= 7 ? kEdgeBusyContrast : p;
        default:
            return p;
    }
}

namespace {

void removeIsolated(CodeMap& m, int32_t bw, int32_t bh) {
    if (bw < 5 || bh < 5) {
        return;
    }
    _CBuf<uint8_t> kept;
    if (!kept.SetSize(size_t(bw))) {
        throw int(kErrOutOfMemory);
    }
    const uint64_t untracked = kOneHot[kEdgeAdjacent];
    for (int32_t y = 2; y < bh - 2; ++y) {
        // The rows above are final when a row starts; the row itself changes as the
        // walk goes, so a block after a changed one is counted afresh.
        const uint8_t* r[5] = {m.row(y - 2), m.row(y - 1), m.row(y), m.row(y + 1), m.row(y + 2)};
        keptAround(kept.Get(), Around{r[1], r[2], r[3]}, bw);
        bool leftChanged = false;
        const uint8_t* keep = kept.Get();
        for (int32_t x = 2; x < bw - 2; ++x) {
            if (keep[x] != 0 && !leftChanged) {
                // Runs of kept blocks eight at a time.
                constexpr uint64_t kAllKept = 0x0101010101010101ull;
                uint64_t word = 0;
                while (x + 9 <= bw - 2 && (std::memcpy(&word, keep + x + 1, 8), word == kAllKept)) {
                    x += 8;
                }
                continue;
            }
            const uint8_t p = r[2][x];
            uint64_t inner = 0;
            Around{r[1], r[2], r[3]}.each(x, [&](uint8_t v) { inner += kOneHot[v]; });
            // An untracked code has no lane of its own; the rule leaves it alone when
            // all eight neighbours share it, as the shortcut would.
            const uint64_t own = kOneHot[p];
            uint8_t code = p;
            if (own != untracked && ((inner >> __builtin_ctzll(own)) & 0xFF) == 8) {
                // Eight neighbours of the block's own code: only a weak edge changes.
                code = p == kEdgeWeak ? kEdgeStrong : p;
            } else {
                uint64_t ring = kOneHot[r[1][x - 2]] + kOneHot[r[1][x + 2]] + kOneHot[r[2][x - 2]] +
                                kOneHot[r[2][x + 2]] + kOneHot[r[3][x - 2]] + kOneHot[r[3][x + 2]];
                for (int32_t k = x - 2; k <= x + 2; ++k) {
                    ring += kOneHot[r[0][k]] + kOneHot[r[4][k]];
                }
                const tagNEIGHBOURS n{lane(inner, kFlat),  lane(inner, kWeak),   lane(inner, kContrast),
                                      lane(inner, kPlain), lane(inner, kStrong), lane(ring, kFlat),
                                      lane(ring, kPlain)};
                code = IsolatedCode(p, n);
            }
            leftChanged = code != p;
            m.set(x, y, code);
        }
    }
}

// The completion walk at block (x, y) of the map as it stands.
void walkAt(CodeMap& m, int32_t x, int32_t y, const Bytes& slice, const Bytes& rough) {
    const uint8_t p = m.get(x, y);
    if (p != kEdgeFlat && p != kEdgeBusyPlain && p != kEdgeStrong) {
        return;
    }
    int busyCount = 0;
    int weak = 0;
    int edges = 0;
    for (const auto& d : kNeighbour) {
        const int32_t nx = x + d[0];
        const int32_t ny = y + d[1];
        const uint8_t c = m.get(nx, ny);
        busyCount += busy(c);
        if (p == kEdgeFlat) {
            if (busyCount == 5) {
                m.set(x, y, kEdgeBusyPlain);
                return;
            }
            weak += c == kEdgeWeak;
            if (c == kEdgeStrong || weak == 2) {
                m.set(x, y, kEdgeAdjacent);
                slice.at(x, y) = slice.at(nx, ny);
                return;
            }
        } else if (p == kEdgeBusyPlain) {
            edges += c == kEdgeWeak || c == kEdgeBusyContrast || c == kEdgeStrong;
            if (edges == 3) {
                m.set(x, y, kEdgeBusyAdjacent);
                rough.at(x, y) = rough.at(nx, ny);
                return;
            }
        } else if (busyCount == 5) {
            m.set(x, y, kEdgeBusyContrast);
            return;
        }
    }
}

// What the walk looks for in a neighbour: the code itself for 7, 12, 14 and 15,
// nothing (0) for any other.
inline uint8_t walkClass(uint8_t c) {
    return c == kEdgeWeak || c == kEdgeBusyContrast || c == kEdgeBusyPlain || c == kEdgeStrong ? c : 0;
}

// The walk for sixteen blocks at once, on the map as it stood before any of them
// changed (see complement::tagWALK); false when all are flat among flat.
bool walk16(const Around& a, int32_t x, complement::tagWALK& w) {
    const Around16 b(a, x);
    __m128i any = b.p;
    for (const __m128i& v : b.n) {
        any = _mm_or_si128(any, v);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
        return false;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i isFlat = b.is(kEdgeFlat);
    const __m128i isPlain = b.is(kEdgeBusyPlain);
    const __m128i isStrong = b.is(kEdgeStrong);
    // Lanes still walking; the others are done or have no walk.
    __m128i open = _mm_or_si128(isFlat, _mm_or_si128(isPlain, isStrong));
    __m128i busyCount = zero, weakCount = zero, edgeCount = zero;
    __m128i to14 = zero, to9 = zero, to11 = zero, to12 = zero, from = zero;
    const __m128i five = _mm_set1_epi8(5), two = _mm_set1_epi8(2), three = _mm_set1_epi8(3);
    for (int k = 0; k < 8; ++k) {
        const __m128i v = b.n[k];
        const __m128i weak = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeWeak)));
        const __m128i contrast = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeBusyContrast)));
        const __m128i strong = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeStrong)));
        const __m128i isBusy = _mm_or_si128(contrast, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(kEdgeBusyPlain))));
        const __m128i isEdge = _mm_or_si128(weak, _mm_or_si128(contrast, strong));
        busyCount = _mm_sub_epi8(busyCount, isBusy);
        weakCount = _mm_sub_epi8(weakCount, weak);
        edgeCount = _mm_sub_epi8(edgeCount, isEdge);
        const __m128i fifthBusy = _mm_and_si128(isBusy, _mm_cmpeq_epi8(busyCount, five));
        const __m128i flatEdge = _mm_or_si128(strong, _mm_and_si128(weak, _mm_cmpeq_epi8(weakCount, two)));
        const __m128i thirdEdge = _mm_and_si128(isEdge, _mm_cmpeq_epi8(edgeCount, three));
        const __m128i e14 = _mm_and_si128(open, _mm_and_si128(isFlat, fifthBusy));
        const __m128i e9 = _mm_and_si128(open, _mm_and_si128(isFlat, flatEdge));
        const __m128i e11 = _mm_and_si128(open, _mm_and_si128(isPlain, thirdEdge));
        const __m128i e12 = _mm_and_si128(open, _mm_and_si128(isStrong, fifthBusy));
        to14 = _mm_or_si128(to14, e14);
        to9 = _mm_or_si128(to9, e9);
        to11 = _mm_or_si128(to11, e11);
        to12 = _mm_or_si128(to12, e12);
        const __m128i copied = _mm_or_si128(e9, e11);
        from = _mm_or_si128(from, _mm_and_si128(copied, _mm_set1_epi8(char(k))));
        open = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(e14, e9), _mm_or_si128(e11, e12)), open);
    }
    auto put = [](__m128i code, __m128i mask, uint8_t c) {
        return _mm_or_si128(_mm_andnot_si128(mask, code), _mm_and_si128(mask, _mm_set1_epi8(char(c))));
    };
    __m128i code = put(b.p, to14, kEdgeBusyPlain);
    code = put(code, to9, kEdgeAdjacent);
    code = put(code, to11, kEdgeBusyAdjacent);
    code = put(code, to12, kEdgeBusyContrast);
    _mm_store_si128(reinterpret_cast<__m128i*>(w.code), code);
    _mm_store_si128(reinterpret_cast<__m128i*>(w.from), from);
    _mm_store_si128(reinterpret_cast<__m128i*>(w.nine), to9);
    w.reclassed = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(to14, to11), to12)));
    w.copies = uint32_t(_mm_movemask_epi8(_mm_or_si128(to9, to11)));
    w.nines = uint32_t(_mm_movemask_epi8(to9));
    return true;
}

// The thresholds of the blocks of w that became 9, each from its neighbour, sixteen
// at once. The neighbours keep their thresholds: a block that gives one is a 7 or a
// 15, never a block that takes one.
void copySlices16(uint8_t* centre, int64_t sync, const complement::tagWALK& w) {
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i from = load(w.from);
    const __m128i nine = load(w.nine);
    __m128i out = load(centre);
    for (int k = 0; k < 8; ++k) {
        const __m128i pick = _mm_and_si128(nine, _mm_cmpeq_epi8(from, _mm_set1_epi8(char(k))));
        const __m128i in = load(centre + kNeighbour[k][1] * sync + kNeighbour[k][0]);
        out = _mm_or_si128(_mm_andnot_si128(pick, out), _mm_and_si128(pick, in));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(centre), out);
}

void strain(CodeMap& m, int32_t bw, int32_t bh, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    if (bw < 3 || bh < 3) {
        return;
    }
    const Bytes sliceBytes(slice);
    const Bytes roughBytes(roughSlice);
    // Blocks a step: 32 with AVX2, 16 with SSE2, else one by one.
    const int32_t lanes = IsAVX2FeatureAvailable() ? 32 : IsSSE2FeatureAvailable() ? 16 : 0;
    complement::tagWALK w;
    for (int32_t y = 1; y < bh - 1; ++y) {
        // The row above is final; the row itself is rewritten as the walk goes.
        uint8_t* row = m.row(y);
        const Around around{m.row(y - 1), row, m.row(y + 1)};
        int32_t x = 1;
        for (; lanes != 0 && x + lanes + 1 <= bw; x += lanes) {
            const bool found = lanes == 32 ? complement::walk32_avx2(around.above, row, around.below, x, w)
                                           : walk16(around, x, w);
            if (!found) {
                continue;  // all flat among flat: nothing to find
            }
            auto take = [&](int j) {
                const int32_t bx = x + j;
                row[bx] = w.code[j];
                if (((w.copies >> j) & 1) != 0) {
                    const int32_t nx = bx + kNeighbour[w.from[j]][0];
                    const int32_t ny = y + kNeighbour[w.from[j]][1];
                    const Bytes& t = w.code[j] == kEdgeAdjacent ? sliceBytes : roughBytes;
                    t.at(bx, y) = t.at(nx, ny);
                }
            };
            if ((w.reclassed & ((uint32_t{1} << (lanes - 1)) - 1)) == 0) {
                // No block changed what its right-hand neighbour sees: all of them stand.
                std::memcpy(row + x, w.code, size_t(lanes));
                if (w.copies != 0) {
                    if (w.nines != 0) {
                        (lanes == 32 ? complement::copySlices32_avx2 : copySlices16)(&sliceBytes.at(x, y),
                                                                                     sliceBytes.sync, w);
                    }
                    for (uint32_t c = w.copies & ~w.nines; c != 0; c &= c - 1) {
                        take(std::countr_zero(c));
                    }
                }
                continue;
            }
            // A block whose left neighbour changed class is walked afresh.
            bool leftReclassed = false;
            for (int j = 0; j < lanes; ++j) {
                const uint8_t before = row[x + j];
                if (leftReclassed) {
                    walkAt(m, x + j, y, sliceBytes, roughBytes);
                } else {
                    take(j);
                }
                leftReclassed = walkClass(row[x + j]) != walkClass(before);
            }
        }
        for (; x < bw - 1; ++x) {
            walkAt(m, x, y, sliceBytes, roughBytes);
        }
    }
}

}  // namespace

void RemoveIsolateInfo(CImageInfoPtr& edgeInfo) {
    VUM_ASSERT(edgeInfo.GetPtr() != nullptr && edgeInfo.Width() != 0);
    VUM_ASSERT(edgeInfo.Bps() == 4);
    if (edgeInfo.Width() < 5 || edgeInfo.Height() < 5) {
        return;
    }
    CodeMap m(edgeInfo);
    removeIsolated(m, edgeInfo.Width(), edgeInfo.Height());
    m.store();
}

void StrainEdge(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    if (edgeInfo.Width() < 3 || edgeInfo.Height() < 3) {
        return;
    }
    CodeMap m(edgeInfo);
    strain(m, edgeInfo.Width(), edgeInfo.Height(), slice, roughSlice);
    m.store();
}

int CompEdgeInfo(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    VUM_ASSERT(edgeInfo.GetPtr() != nullptr && edgeInfo.Width() != 0);
    VUM_ASSERT(edgeInfo.Bps() == 4);
    VUM_ASSERT(slice.GetPtr() != nullptr && slice.Width() != 0);
    VUM_ASSERT(roughSlice.GetPtr() != nullptr && roughSlice.Width() != 0);
    if (edgeInfo.Width() < 3 || edgeInfo.Height() < 3) {
        return 0;
    }
    // Both passes on one unpacked map.
    CodeMap m(edgeInfo);
    removeIsolated(m, edgeInfo.Width(), edgeInfo.Height());
    strain(m, edgeInfo.Width(), edgeInfo.Height(), slice, roughSlice);
    m.store();
    return 0;
}

}  // namespace ComplementEdge

namespace MixImage {

namespace {

// Where a block's threshold comes from, by its code.
enum Source : uint8_t { kKeep, kFlatSlice, kBusySlice, kOwnSlice };

Source sourceOf(uint8_t code) {
    switch (code) {
        case kEdgeFlat:
            return kFlatSlice;
        case kEdgeBusyPlain:
            return kBusySlice;
        case kEdgeWeak:
        case kEdgeAdjacent:
        case kEdgeStrong:
            return kOwnSlice;
        default:
            return kKeep;
    }
}

// Sixteen blocks from `first` at once (SSE2); the pick bytes of their 64 pixels.
void mixSixteen(uint8_t* thresholds, const uint8_t* codes, const uint8_t* edgeSlices, int flatSlice,
                int busySlice, int32_t first, uint8_t* pick) {
    const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + first / 2));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // Block 2k in the high nibble of byte k, block 2k + 1 in its low nibble.
    const __m128i c =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(packed, 4), nibble), _mm_and_si128(packed, nibble));
    auto is = [&](uint8_t code) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(char(code))); };
    const __m128i flat = is(kEdgeFlat);
    const __m128i plain = is(kEdgeBusyPlain);
    const __m128i own = _mm_or_si128(is(kEdgeWeak), _mm_or_si128(is(kEdgeAdjacent), is(kEdgeStrong)));
    auto put = [](__m128i v, __m128i mask, __m128i with) {
        return _mm_or_si128(_mm_andnot_si128(mask, v), _mm_and_si128(mask, with));
    };
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + first));
    t = put(t, flat, _mm_set1_epi8(char(flatSlice)));
    t = put(t, plain, _mm_set1_epi8(char(busySlice)));
    t = put(t, own, _mm_loadu_si128(reinterpret_cast<const __m128i*>(edgeSlices + first)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(thresholds + first), t);
    // Each block's choice over its 4 pixels.
    const __m128i copied = _mm_or_si128(flat, own);
    const __m128i twice[2] = {_mm_unpacklo_epi8(copied, copied), _mm_unpackhi_epi8(copied, copied)};
    for (int h = 0; h < 2; ++h) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pick + 4 * first + 32 * h),
                         _mm_unpacklo_epi16(twice[h], twice[h]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pick + 4 * first + 32 * h + 16),
                         _mm_unpackhi_epi16(twice[h], twice[h]));
    }
}

}  // namespace

void MixtureRow(CImageInfoPtr& aveMixSlice, CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, int flatSlice,
                int busySlice, int32_t r, uint8_t* pick, int32_t width) {
    const int32_t bw = BlockCount(width);
    const uint8_t* codes = edge.GetPtr() + r * int64_t(edge.Sync());
    uint8_t* thresholds = aveMixSlice.GetPtr() + r * int64_t(aveMixSlice.Sync());
    const uint8_t* edgeSlices = edgeSlice.GetPtr() + r * int64_t(edgeSlice.Sync());
    int32_t i = 0;
    if (IsSSE2FeatureAvailable()) {
        for (; i + 16 <= bw; i += 16) {
            mixSixteen(thresholds, codes, edgeSlices, flatSlice, busySlice, i, pick);
        }
    }
    for (; i < bw; ++i) {
        const Source from = sourceOf(GetCode(codes, i));
        if (from == kFlatSlice) {
            thresholds[i] = uint8_t(flatSlice);
        } else if (from == kBusySlice) {
            thresholds[i] = uint8_t(busySlice);
        } else if (from == kOwnSlice) {
            thresholds[i] = edgeSlices[i];
        }
        std::memset(pick + 4 * i, from == kFlatSlice || from == kOwnSlice ? 0xFF : 0, 4);
    }
    std::memset(pick + 4 * bw, 0, size_t(width - 4 * bw));
}

int MixtureSrc(CImageInfoPtr& aveMix, CImageInfoPtr& src, CImageInfoPtr& aveMixSlice, CImageInfoPtr& edge,
               CImageInfoPtr& edgeSlice, int flatSlice, int busySlice) {
    VUM_ASSERT(aveMix.GetPtr() != nullptr && aveMix.Width() != 0);
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    VUM_ASSERT(edge.GetPtr() != nullptr && edge.Width() != 0);
    VUM_ASSERT(edgeSlice.GetPtr() != nullptr && edgeSlice.Width() != 0);
    VUM_ASSERT(aveMixSlice.GetPtr() != nullptr && aveMixSlice.Width() != 0);
    const int32_t w = src.Width();
    const int32_t bh = BlockCount(src.Height());
    _CBuf<uint8_t> pick;
    if (!pick.SetSize(size_t(w))) {
        throw int(kErrOutOfMemory);
    }
    for (int32_t r = 0; r < bh; ++r) {
        MixtureRow(aveMixSlice, edge, edgeSlice, flatSlice, busySlice, r, pick.Get(), w);
        for (int32_t y = 4 * r; y < 4 * r + 4; ++y) {
            uint8_t* out = aveMix.GetPtr() + y * int64_t(aveMix.Sync());
            const uint8_t* in = src.GetPtr() + y * int64_t(src.Sync());
            for (int32_t x = 0; x < w; ++x) {
                if (pick.Get()[x] != 0) {
                    out[x] = in[x];
                }
            }
        }
    }
    return 1;
}

}  // namespace MixImage
