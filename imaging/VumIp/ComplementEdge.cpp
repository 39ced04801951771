// Isolated-code removal, edge completion and the mixing stage of method 8.
#include "VumIp/ComplementEdge.h"

#include "VumIp/cbfunc_adaptregion.h"
#include "core/VumAssert.h"

namespace {

// The 4-bit map addressed by block coordinates.
struct CodeMap {
    uint8_t* base;
    int64_t sync;

    uint8_t get(int32_t x, int32_t y) const { return GetCode(base + y * sync, x); }
    void set(int32_t x, int32_t y, uint8_t c) const { SetCode(base + y * sync, x, c); }
};

CodeMap codeMap(CImageInfoPtr& img) {
    return {img.GetPtr(), img.Sync()};
}

uint8_t& byteAt(CImageInfoPtr& img, int32_t x, int32_t y) {
    return img.GetPtr()[int64_t(y) * img.Sync() + x];
}

// Neighbours in the order the completion rule walks them.
constexpr int kNeighbour[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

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
    const CodeMap m = codeMap(edgeInfo);
    const int32_t bw = edgeInfo.Width();
    const int32_t bh = edgeInfo.Height();
    for (int32_t y = 2; y < bh - 2; ++y) {
        for (int32_t x = 2; x < bw - 2; ++x) {
            tagNEIGHBOURS n;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const uint8_t c = m.get(x + dx, y + dy);
                    if (dx == 0 && dy == 0) {
                        continue;
                    }
                    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
                        n.ring0 += c == kEdgeFlat;
                        n.ring14 += c == kEdgeBusyPlain;
                        continue;
                    }
                    n.k0 += c == kEdgeFlat;
                    n.k7 += c == kEdgeWeak;
                    n.k12 += c == kEdgeBusyContrast;
                    n.k14 += c == kEdgeBusyPlain;
                    n.k15 += c == kEdgeStrong;
                }
            }
            m.set(x, y, IsolatedCode(m.get(x, y), n));
        }
    }
}

void StrainEdge(CImageInfoPtr& edgeInfo, CImageInfoPtr& slice, CImageInfoPtr& roughSlice) {
    const CodeMap m = codeMap(edgeInfo);
    const int32_t bw = edgeInfo.Width();
    const int32_t bh = edgeInfo.Height();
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
    const CodeMap m = codeMap(edge);
    for (int32_t r = 0; r < bh; ++r) {
        for (int32_t i = 0; i < bw; ++i) {
            uint8_t& threshold = aveMixSlice.GetPtr()[int64_t(r) * aveMixSlice.Sync() + i];
            bool copy = false;
            switch (m.get(i, r)) {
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
                    threshold = edgeSlice.GetPtr()[int64_t(r) * edgeSlice.Sync() + i];
                    copy = true;
                    break;
                default:
                    break;
            }
            if (copy) {
                CopyBlockImage(aveMix, src, 4 * i, 4 * r, 4 * i + 3, 4 * r + 3);
            }
        }
    }
    return 1;
}

}  // namespace MixImage
