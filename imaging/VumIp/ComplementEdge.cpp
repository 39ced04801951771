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
            for (int32_t x = 0; x < m_w; ++x) {
                m_codes.Get()[size_t(y) * size_t(m_w) + size_t(x)] = GetCode(base + y * sync, x);
            }
        }
    }
    // Packs the codes back into the image.
    void store() const {
        uint8_t* base = m_img.GetPtr();
        const int64_t sync = m_img.Sync();
        for (int32_t y = 0; y < m_h; ++y) {
            for (int32_t x = 0; x < m_w; ++x) {
                SetCode(base + y * sync, x, get(x, y));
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

// The 3 x 3 blocks around column x of three rows all hold code c.
bool uniform3x3(const uint8_t* const rows[3], int32_t x, uint8_t c) {
    for (int k = 0; k < 3; ++k) {
        if (rows[k][x - 1] != c || rows[k][x] != c || rows[k][x + 1] != c) {
            return false;
        }
    }
    return true;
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

void RemoveIsolateInfo(CImageInfoPtr& edgeInfo) {
    VUM_ASSERT(edgeInfo.GetPtr() != nullptr && edgeInfo.Width() != 0);
    VUM_ASSERT(edgeInfo.Bps() == 4);
    const int32_t bw = edgeInfo.Width();
    const int32_t bh = edgeInfo.Height();
    if (bw < 5 || bh < 5) {
        return;
    }
    CodeMap m(edgeInfo);
    for (int32_t y = 2; y < bh - 2; ++y) {
        const uint8_t* r[5] = {m.row(y - 2), m.row(y - 1), m.row(y), m.row(y + 1), m.row(y + 2)};
        for (int32_t x = 2; x < bw - 2; ++x) {
            const uint8_t p = r[2][x];
            if (uniform3x3(r + 1, x, p)) {
                // Eight neighbours of the block's own code: only a weak edge changes.
                m.set(x, y, p == kEdgeWeak ? kEdgeStrong : p);
                continue;
            }
            int inner[16] = {};
            for (int dy = 1; dy <= 3; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    ++inner[r[dy][x + dx]];
                }
            }
            --inner[p];
            int ring[16] = {};
            for (int dx = -2; dx <= 2; ++dx) {
                ++ring[r[0][x + dx]];
                ++ring[r[4][x + dx]];
            }
            for (int dy = 1; dy <= 3; ++dy) {
                ++ring[r[dy][x - 2]];
                ++ring[r[dy][x + 2]];
            }
            const tagNEIGHBOURS n{inner[kEdgeFlat],      inner[kEdgeWeak],   inner[kEdgeBusyContrast],
                                  inner[kEdgeBusyPlain], inner[kEdgeStrong], ring[kEdgeFlat],
                                  ring[kEdgeBusyPlain]};
            m.set(x, y, IsolatedCode(p, n));
        }
    }
    m.store();
}

void StrainEdge(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    const int32_t bw = edgeInfo.Width();
    const int32_t bh = edgeInfo.Height();
    if (bw < 3 || bh < 3) {
        return;
    }
    CodeMap m(edgeInfo);
    for (int32_t y = 1; y < bh - 1; ++y) {
        for (int32_t x = 1; x < bw - 1; ++x) {
            const uint8_t p = m.get(x, y);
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

int CompEdgeInfo(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    VUM_ASSERT(edgeInfo.GetPtr() != nullptr && edgeInfo.Width() != 0);
    VUM_ASSERT(slice.GetPtr() != nullptr && slice.Width() != 0);
    VUM_ASSERT(roughSlice.GetPtr() != nullptr && roughSlice.Width() != 0);
    RemoveIsolateInfo(edgeInfo);
    StrainEdge(edgeInfo, slice, roughSlice);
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
