// Isolated-code removal, edge completion and the mixing stage of method 8.
#include "VumIp/ComplementEdge.h"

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
        for (int32_t y = 0; y < m_h; ++y) {
            const uint8_t* line = base + y * sync;
            uint8_t* codes = m_codes.Get() + size_t(y) * size_t(m_w);
            int32_t x = 0;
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
        for (int32_t y = 0; y < m_h; ++y) {
            uint8_t* line = base + y * sync;
            const uint8_t* codes = row(y);
            int32_t x = 0;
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

private:
    CImageInfoPtr& m_img;
    int32_t m_w;
    int32_t m_h;
    _CBuf<uint8_t> m_codes;
};

uint8_t& byteAt(CImageInfoPtr& img, int32_t x, int32_t y) {
    return img.GetPtr()[int64_t(y) * img.Sync() + x];
}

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

// Per column of a map row: the one-hot sum of the codes of two rows.
void columnSums(uint64_t* out, const uint8_t* a, const uint8_t* b, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        out[x] = kOneHot[a[x]] + kOneHot[b[x]];
    }
}

// 1 where the block's neighbours above, below and to its right hold its own code
// (x from 1 to w - 2). With the left neighbour alike too, a pass leaves the block.
void alikeAround(uint8_t* out, const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t w) {
    for (int32_t x = 1; x + 1 < w; ++x) {
        const uint8_t p = row[x];
        out[x] = uint8_t((above[x - 1] == p) & (above[x] == p) & (above[x + 1] == p) & (row[x + 1] == p) &
                         (below[x - 1] == p) & (below[x] == p) & (below[x + 1] == p));
    }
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
    // Per column: the codes of the rows one above and below (`near`) and of the
    // rows two above and below (`far`). The rows above are final when a row starts;
    // the row itself changes as the walk goes, so its codes are read as it goes.
    _CBuf<uint64_t> columns;
    _CBuf<uint8_t> alike;
    if (!columns.SetSize(size_t(bw) * 2) || !alike.SetSize(size_t(bw))) {
        throw int(kErrOutOfMemory);
    }
    uint64_t* near = columns.Get();
    uint64_t* far = near + bw;
    const uint64_t untracked = kOneHot[kEdgeAdjacent];
    for (int32_t y = 2; y < bh - 2; ++y) {
        const uint8_t* r[5] = {m.row(y - 2), m.row(y - 1), m.row(y), m.row(y + 1), m.row(y + 2)};
        columnSums(near, r[1], r[3], bw);
        columnSums(far, r[0], r[4], bw);
        alikeAround(alike.Get(), r[1], r[2], r[3], bw);
        for (int32_t x = 2; x < bw - 2; ++x) {
            const uint8_t p = r[2][x];
            // Eight neighbours of its own code as they stand now (the left one may
            // have been rewritten): the rule keeps every code but a weak edge's.
            if (alike.Get()[x] != 0 && r[2][x - 1] == p && p != kEdgeWeak) {
                continue;
            }
            const uint64_t inner =
                near[x - 1] + near[x] + near[x + 1] + kOneHot[r[2][x - 1]] + kOneHot[r[2][x + 1]];
            // An untracked code has no lane of its own; the rule leaves it alone when
            // all eight neighbours share it, as the shortcut would.
            const uint64_t own = kOneHot[p];
            if (own != untracked && ((inner >> __builtin_ctzll(own)) & 0xFF) == 8) {
                // Eight neighbours of the block's own code: only a weak edge changes.
                m.set(x, y, p == kEdgeWeak ? kEdgeStrong : p);
                continue;
            }
            const uint64_t ring = far[x - 2] + far[x - 1] + far[x] + far[x + 1] + far[x + 2] + near[x - 2] +
                                  near[x + 2] + kOneHot[r[2][x - 2]] + kOneHot[r[2][x + 2]];
            const tagNEIGHBOURS n{lane(inner, kFlat),  lane(inner, kWeak),   lane(inner, kContrast),
                                  lane(inner, kPlain), lane(inner, kStrong), lane(ring, kFlat),
                                  lane(ring, kPlain)};
            m.set(x, y, IsolatedCode(p, n));
        }
    }
}

void strain(CodeMap& m, int32_t bw, int32_t bh, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    if (bw < 3 || bh < 3) {
        return;
    }
    _CBuf<uint64_t> columns;
    _CBuf<uint8_t> alike;
    if (!columns.SetSize(size_t(bw)) || !alike.SetSize(size_t(bw))) {
        throw int(kErrOutOfMemory);
    }
    uint64_t* near = columns.Get();
    for (int32_t y = 1; y < bh - 1; ++y) {
        // The row above is final; the row itself is read as the walk rewrites it.
        columnSums(near, m.row(y - 1), m.row(y + 1), bw);
        const uint8_t* row = m.row(y);
        alikeAround(alike.Get(), m.row(y - 1), row, m.row(y + 1), bw);
        for (int32_t x = 1; x < bw - 1; ++x) {
            const uint8_t p = row[x];
            // Among eight of its own code no walk starts.
            if (alike.Get()[x] != 0 && row[x - 1] == p) {
                continue;
            }
            // The walk below changes a block only when its eight neighbours hold enough
            // of the codes it looks for: blocks short of them are left at once.
            const uint64_t n =
                near[x - 1] + near[x] + near[x + 1] + kOneHot[row[x - 1]] + kOneHot[row[x + 1]];
            const int busyAround = lane(n, kContrast) + lane(n, kPlain);
            const bool may = p == kEdgeFlat ? lane(n, kStrong) != 0 || lane(n, kWeak) >= 2 || busyAround >= 5
                             : p == kEdgeBusyPlain
                                 ? lane(n, kWeak) + lane(n, kContrast) + lane(n, kStrong) >= 3
                             : p == kEdgeStrong ? busyAround >= 5
                                                : false;
            if (!may) {
                continue;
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
                        break;
                    }
                    weak += c == kEdgeWeak;
                    if (c == kEdgeStrong || weak == 2) {
                        m.set(x, y, kEdgeAdjacent);
                        byteAt(slice, x, y) = byteAt(slice, nx, ny);
                        break;
                    }
                } else if (p == kEdgeBusyPlain) {
                    edges += c == kEdgeWeak || c == kEdgeBusyContrast || c == kEdgeStrong;
                    if (edges == 3) {
                        m.set(x, y, kEdgeBusyAdjacent);
                        byteAt(roughSlice, x, y) = byteAt(roughSlice, nx, ny);
                        break;
                    }
                } else if (p == kEdgeStrong) {
                    if (busyCount == 5) {
                        m.set(x, y, kEdgeBusyContrast);
                        break;
                    }
                } else {
                    break;
                }
            }
        }
    }
    m.store();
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

int MixtureSrc(CImageInfoPtr& aveMix, CImageInfoPtr& src, CImageInfoPtr& aveMixSlice, CImageInfoPtr& edge,
               CImageInfoPtr& edgeSlice, int flatSlice, int busySlice) {
    VUM_ASSERT(aveMix.GetPtr() != nullptr && aveMix.Width() != 0);
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    VUM_ASSERT(edge.GetPtr() != nullptr && edge.Width() != 0);
    VUM_ASSERT(edgeSlice.GetPtr() != nullptr && edgeSlice.Width() != 0);
    VUM_ASSERT(aveMixSlice.GetPtr() != nullptr && aveMixSlice.Width() != 0);
    const int32_t bw = BlockCount(src.Width());
    const int32_t bh = BlockCount(src.Height());
    const uint8_t* codes = edge.GetPtr();
    const int64_t codeSync = edge.Sync();
    uint8_t* thresholds = aveMixSlice.GetPtr();
    const int64_t thresholdSync = aveMixSlice.Sync();
    const uint8_t* edgeSlices = edgeSlice.GetPtr();
    const int64_t edgeSliceSync = edgeSlice.Sync();
    for (int32_t r = 0; r < bh; ++r) {
        // Neighbouring blocks whose pixels come from src are copied as one run.
        int32_t runStart = -1;
        for (int32_t i = 0; i <= bw; ++i) {
            bool copy = false;
            if (i < bw) {
                uint8_t& threshold = thresholds[r * thresholdSync + i];
                switch (GetCode(codes + r * codeSync, i)) {
                    case kEdgeFlat:
                        threshold = uint8_t(flatSlice);
                        copy = true;
                        break;
                    case kEdgeBusyPlain:
                        threshold = uint8_t(busySlice);
                        break;
                    case kEdgeWeak:
                    case kEdgeAdjacent:
                    case kEdgeStrong:
                        threshold = edgeSlices[r * edgeSliceSync + i];
                        copy = true;
                        break;
                    default:
                        break;
                }
            }
            if (copy && runStart < 0) {
                runStart = i;
            } else if (!copy && runStart >= 0) {
                CopyBlockImage(aveMix, src, 4 * runStart, 4 * r, 4 * i - 1, 4 * r + 3);
                runStart = -1;
            }
        }
    }
    return 1;
}

}  // namespace MixImage
