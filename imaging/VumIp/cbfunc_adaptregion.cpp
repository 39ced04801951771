// Method 8 (adaptive-region binarisation): levels, the driver, threshold
// interpolation and line binarisation; and the block analysis that method 10 shares:
// block statistics, the smoothing filter, the classification and the small helpers.
#include "VumIp/cbfunc_adaptregion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "VumIp/Binalize_avx2.h"
#include "VumIp/BlockRows.h"
#include "VumIp/ComplementEdge.h"
#include "VumIp/EdgeCorrection.h"
#include "VumIp/Smooth121_avx2.h"
#include "core/Alloc.h"
#include "core/StatusCodes.h"
#include "core/VumAssert.h"

// ---- levels and the Rect of the region methods ----

int GetLinearY(int x, int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2) {
        return y1;
    }
    return y1 - (x1 * (y2 - y1)) / (x2 - x1) + ((y2 - y1) * x) / (x2 - x1);
}

tagREGIONLEVELS RegionLevels(int32_t slice1, int32_t slice2) {
    // Slices outside 0..255 are taken as the nearest end, which keeps the level
    // arithmetic within 32 bits.
    const int s2 = 255 - std::clamp(slice2, 0, 255);
    const int s1 = 255 - std::clamp(slice1, 0, 255);
    // Two segments each: (1, 1) .. (128, mid) and (128, mid) .. (255, top).
    auto level = [](int s, int mid, int top) {
        return uint32_t(s <= 128 ? GetLinearY(s, 1, 1, 128, mid) : GetLinearY(s, 128, mid, 255, top));
    };
    return {level(s2, 120, 350), level(s2, 55, 300), level(s2, 60, 300), 100,
            level(s1, 80, 255),  level(s1, 60, 255)};
}

void RegionMethodRect(CBFunc& f, RegionDriver driver) {
    if (f.m_lWidth <= 0 || f.m_lHeight <= 0) {
        return;  // an empty band: nothing to read or write
    }
    const tagREGIONLEVELS levels = RegionLevels(f.m_lSlice1, f.m_lSlice2);
    auto record = [&](uint8_t* px, int32_t sync, int32_t bps) {
        tagVUMIMAGEINFO r{};
        r.ulSize = Vum::kImageInfoSize;
        r.lpImage = px;
        r.lWidth = f.m_lWidth;
        r.lHeight = f.m_lHeight;
        r.lSync = sync;
        r.tImageSize = uint32_t(int64_t(sync) * f.m_lHeight);
        r.lBps = bps;
        r.lSpp = 1;
        r.ulRGBOrder = f.m_ulRGBOrder;
        r.lXResolution = f.m_lXResolution;
        r.lYResolution = f.m_lYResolution;
        return r;
    };
    tagVUMIMAGEINFO srcInfo = record(f.m_pSrc, f.m_lSrcSync, 8);
    tagVUMIMAGEINFO dstInfo = record(f.m_pDst, f.m_lDstSync, 1);
    CImageInfoPtr src;
    CImageInfoPtr dst;
    try {
        if (src.SetExternalImage(srcInfo) == 0 || dst.SetExternalImage(dstInfo) == 0 ||
            driver(dst, src, levels) == 0) {
            throw int(kErrOutOfMemory);
        }
    } catch (int error) {
        IpSetLastError(uint32_t(error));
    }
}

void CBFuncAdaptRegion::Rect() {
    RegionMethodRect(*this, AdaptRegionBin::AdaptRegionBin);
}

// ---- block statistics ----

void IntegralGetBlockInfo(const uint8_t* p, int stride, uint32_t& contrast, uint32_t& gradient,
                          uint32_t& midRange) {
    int32_t q[4] = {};  // top-left, top-right, bottom-left, bottom-right
    uint32_t grad = 0;
    int hi = 0;
    int lo = 255;
    for (int y = 0; y < 8; ++y) {
        const uint8_t* l = p + int64_t(y) * stride;
        for (int x = 0; x < 8; ++x) {
            q[(y / 4) * 2 + x / 4] += l[x];
            hi = std::max<int>(hi, l[x]);
            lo = std::min<int>(lo, l[x]);
            if (x < 7) {
                grad += uint32_t(std::abs(int(l[x + 1]) - int(l[x])));
            }
            if (y < 7) {
                grad += uint32_t(std::abs(int(l[x + stride]) - int(l[x])));
            }
        }
    }
    contrast = uint32_t(std::abs((q[0] + q[1]) - (q[2] + q[3])) + std::abs((q[0] + q[2]) - (q[1] + q[3])));
    gradient = grad;
    midRange = uint32_t(hi + lo) >> 1;
}

void IntegralGetMaxMin(const uint8_t* p, int stride, uint32_t& midRange) {
    int hi = 0;
    int lo = 255;
    for (int y = 0; y < 8; ++y) {
        const uint8_t* l = p + int64_t(y) * stride;
        for (int x = 0; x < 8; ++x) {
            hi = std::max<int>(hi, l[x]);
            lo = std::min<int>(lo, l[x]);
        }
    }
    midRange = uint32_t(hi + lo) >> 1;
}

void IntegralGetMaxMinBand(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t m = 0;
        IntegralGetMaxMin(src + 4 * int64_t(i), stride, m);
        dst[i] = uint8_t(m);
    }
}

void MidRangeGroups(const uint8_t* p, int32_t from, int32_t groups, int32_t stride, uint8_t* hi,
                    uint8_t* loInverted) {
    for (int32_t g = from; g < groups; ++g) {
        int h = 0;
        int l = 255;
        for (int y = 0; y < 8; ++y) {
            const uint8_t* q = p + 4 * int64_t(g) + int64_t(y) * stride;
            for (int x = 0; x < 4; ++x) {
                h = std::max<int>(h, q[x]);
                l = std::min<int>(l, q[x]);
            }
        }
        hi[g] = uint8_t(h);
        loInverted[g] = uint8_t(255 - l);
    }
}

void PairMidRanges(uint8_t* dst, const uint8_t* hi, const uint8_t* loInverted, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        const int h = std::max(hi[k], hi[k + 1]);
        const int l = 255 - std::max(loInverted[k], loInverted[k + 1]);
        dst[k] = uint8_t((h + l) >> 1);
    }
}

void GetMaxMinBand(uint8_t* dst, const uint8_t* src, int32_t count, int32_t stride) {
    // Block i spans the groups of four columns i and i + 1: each group is reduced
    // over the 8 lines once, four groups (16 columns) a step, then neighbouring
    // groups are paired. The groups of `kChunk` blocks at a time live on the stack.
    constexpr int32_t kChunk = 256;
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    // Byte 0 of each 32-bit lane of v, as four bytes.
    auto lanes = [&](__m128i v) {
        v = _mm_and_si128(v, lowByte);
        v = _mm_packs_epi32(v, v);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    };
    uint8_t hi[kChunk + 4];
    uint8_t loInverted[kChunk + 4];  // 255 minus the minimum
    for (int32_t first = 0; first < count; first += kChunk) {
        const int32_t n = std::min(kChunk, count - first);
        const int32_t groups = n + 1;
        const uint8_t* p = src + 4 * int64_t(first);
        int32_t g = 0;
        for (; g + 4 <= groups; g += 4) {
            const uint8_t* q = p + 4 * int64_t(g);
            __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            __m128i l = h;
            for (int y = 1; y < 8; ++y) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + int64_t(y) * stride));
                h = _mm_max_epu8(h, v);
                l = _mm_min_epu8(l, v);
            }
            // The minimum as the maximum of the inverted bytes: shifts bring in zeros.
            l = _mm_xor_si128(l, ones);
            h = _mm_max_epu8(h, _mm_srli_epi32(h, 8));
            h = _mm_max_epu8(h, _mm_srli_epi32(h, 16));
            l = _mm_max_epu8(l, _mm_srli_epi32(l, 8));
            l = _mm_max_epu8(l, _mm_srli_epi32(l, 16));
            const uint32_t hs = lanes(h);
            const uint32_t ls = lanes(l);
            std::memcpy(hi + g, &hs, 4);
            std::memcpy(loInverted + g, &ls, 4);
        }
        MidRangeGroups(p, g, groups, stride, hi, loInverted);
        PairMidRanges(dst + first, hi, loInverted, n);
    }
}

// ---- smoothing filter ----

namespace Filter {

void IntegrityLine121Filter(uint16_t* h, const uint8_t* p, int32_t w) {
    if (w == 1) {
        h[0] = uint16_t(4 * p[0]);
        return;
    }
    h[0] = uint16_t(3 * p[0] + p[1]);
    for (int32_t x = 1; x < w - 1; ++x) {
        h[x] = uint16_t(p[x - 1] + 2 * p[x] + p[x + 1]);
    }
    h[w - 1] = uint16_t(p[w - 2] + 3 * p[w - 1]);
}

void SSE2Line121Filter(uint16_t* h, const uint8_t* p, int32_t w) {
    if (w < 32) {
        IntegrityLine121Filter(h, p, w);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    h[0] = uint16_t(3 * p[0] + p[1]);
    int32_t x = 1;
    for (; x + 8 < w; x += 8) {
        const __m128i l =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x - 1)), zero);
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
        const __m128i r =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x + 1)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + x),
                         _mm_add_epi16(_mm_add_epi16(l, r), _mm_add_epi16(c, c)));
    }
    for (; x < w - 1; ++x) {
        h[x] = uint16_t(p[x - 1] + 2 * p[x] + p[x + 1]);
    }
    h[w - 1] = uint16_t(p[w - 2] + 3 * p[w - 1]);
}

void IntegrityFilter121(uint8_t* dst, const uint16_t* a, const uint16_t* c, const uint16_t* b, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        dst[x] = uint8_t((a[x] + 2 * c[x] + b[x]) >> 4);
    }
}

void SSE2Filter121(uint8_t* dst, const uint16_t* a, const uint16_t* c, const uint16_t* b, int32_t w) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(va, vb), _mm_add_epi16(vc, vc)), 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(s, s));
    }
    IntegrityFilter121(dst + x, a + x, c + x, b + x, w - x);
}

namespace {

using LineFilter = void (*)(uint16_t*, const uint8_t*, int32_t);
using ColumnFilter = void (*)(uint8_t*, const uint16_t*, const uint16_t*, const uint16_t*, int32_t);

// The forms of the two passes the processor allows.
LineFilter horizontalPass() {
    return IsAVX2FeatureAvailable()   ? Line121Filter_avx2
           : IsSSE2FeatureAvailable() ? SSE2Line121Filter
                                      : IntegrityLine121Filter;
}
ColumnFilter verticalPass() {
    return IsAVX2FeatureAvailable()   ? Filter121_avx2
           : IsSSE2FeatureAvailable() ? SSE2Filter121
                                      : IntegrityFilter121;
}

}  // namespace

// The filter's lines in order from line 0, over the w x h lines at in.
class CLineSmoother {
public:
    // Throws the number 8 when the line buffers cannot be taken.
    CLineSmoother(const uint8_t* in, int64_t inSync, int32_t w, int32_t h)
        : m_in(in),
          m_inSync(inSync),
          m_w(w),
          m_h(h),
          m_horizontal(horizontalPass()),
          m_vertical(verticalPass()) {
        if (!m_buf.SetSize(3 * size_t(w))) {
            throw int(kErrNotEnoughMemory);
        }
        m_above = m_buf.Get();
        m_centre = m_above + w;
        m_below = m_centre + w;
        m_horizontal(m_centre, in, w);
        std::memcpy(m_above, m_centre, size_t(w) * sizeof(uint16_t));
    }
    int32_t Line() const { return m_y; }
    // The next line into out. Its source line below is read first, so out may be the
    // source line itself.
    void Next(uint8_t* out) {
        m_horizontal(m_below, m_in + std::min<int64_t>(m_y + 1, m_h - 1) * m_inSync, m_w);
        m_vertical(out, m_above, m_centre, m_below, m_w);
        uint16_t* t = m_above;
        m_above = m_centre;
        m_centre = m_below;
        m_below = t;
        ++m_y;
    }

private:
    const uint8_t* m_in;
    int64_t m_inSync;
    int32_t m_w;
    int32_t m_h;
    LineFilter m_horizontal;
    ColumnFilter m_vertical;
    _CBuf<uint16_t> m_buf;
    uint16_t* m_above = nullptr;
    uint16_t* m_centre = nullptr;
    uint16_t* m_below = nullptr;
    int32_t m_y = 0;
};

// Smoothed lines of an image on demand, whole or in part, line numbers growing.
class CSmoothedLines {
public:
    // Lines of w pixels, sync bytes apart; false when the buffers cannot be taken.
    bool Init(const uint8_t* in, int64_t sync, int32_t w, int32_t h) {
        m_in = in;
        m_sync = sync;
        m_w = w;
        m_h = h;
        if (!m_rows.SetSize(3 * size_t(w)) || !m_line.SetSize(size_t(w))) {
            return false;
        }
        // The parts never smoothed are read but never used.
        std::memset(m_line.Get(), 0, size_t(w));
        m_horizontal = horizontalPass();
        m_vertical = verticalPass();
        return true;
    }
    uint8_t* Get() const { return m_line.Get(); }
    // The whole of line y.
    void Whole(int32_t y) {
        m_vertical(m_line.Get(), row(std::max(y - 1, 0)), row(y), row(std::min(y + 1, m_h - 1)), m_w);
    }
    // Pixels x0 .. x1 - 1 of line y.
    void Part(int32_t y, int32_t x0, int32_t x1) {
        const uint8_t* lines[3] = {at(y - 1), at(y), at(y + 1)};
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t l = std::max(x - 1, 0);
            const int32_t r = std::min(x + 1, m_w - 1);
            int sum = 0;
            for (int k = 0; k < 3; ++k) {
                const uint8_t* p = lines[k];
                sum += (k == 1 ? 2 : 1) * (p[l] + 2 * p[x] + p[r]);
            }
            m_line.Get()[x] = uint8_t(sum >> 4);
        }
    }

private:
    const uint8_t* at(int32_t y) const { return m_in + std::clamp(y, 0, m_h - 1) * m_sync; }
    // The horizontal pass of line y, kept for the next lines.
    const uint16_t* row(int32_t y) {
        uint16_t* r = m_rows.Get() + size_t(y % 3) * size_t(m_w);
        if (m_tag[y % 3] != y) {
            m_horizontal(r, at(y), m_w);
            m_tag[y % 3] = y;
        }
        return r;
    }

    const uint8_t* m_in = nullptr;
    int64_t m_sync = 0;
    int32_t m_w = 0;
    int32_t m_h = 0;
    LineFilter m_horizontal = nullptr;
    ColumnFilter m_vertical = nullptr;
    _CBuf<uint16_t> m_rows;
    _CBuf<uint8_t> m_line;
    int32_t m_tag[3] = {-1, -1, -1};
};

void FilterFunc(CImageInfoPtr& dst, CImageInfoPtr& src) {
    if (src.Width() <= 0 || src.Height() <= 0) {
        return;
    }
    CLineSmoother lines(src.GetPtr(), src.Sync(), src.Width(), src.Height());
    for (int32_t y = 0; y < src.Height(); ++y) {
        lines.Next(dst.GetPtr() + y * int64_t(dst.Sync()));
    }
}

void FilterFunc(CImageInfoPtr& img) {
    FilterFunc(img, img);
}

}  // namespace Filter

// ---- classification and mid-ranges ----

namespace AdaptRegionBin {

namespace {

// An 8-bit image of src's geometry whose lines the caller writes whole: only the
// padding after each line is cleared.
bool sameSizeForLines(CImageInfoPtr& dst, CImageInfoPtr& src) {
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    const int32_t sync = src.Sync();
    const size_t size = size_t(sync) * size_t(h);
    if (src.Spp() != 1 || sync < w || size > UINT32_MAX) {
        return SameSizeCImageInfo(dst, src);
    }
    uint8_t* buffer = Vum::Rastro::detail::allocUncleared(size);
    if (buffer == nullptr) {
        return false;
    }
    auto* img =
        new (std::nothrow) CImageInfo(w, sync, h, src.Bps(), 1, src.RGBOrder(), buffer, uint32_t(size), 1, 0);
    if (img == nullptr || img->Info() == nullptr) {
        delete img;
        delete[] buffer;
        return false;
    }
    for (int32_t y = 0; sync > w && y < h; ++y) {
        std::memset(buffer + size_t(y) * size_t(sync) + size_t(w), 0, size_t(sync - w));
    }
    dst.Attach(img);
    return true;
}

auto midRangeBand() {
    return IsAVX2FeatureAvailable()   ? GetMaxMinBand_avx2
           : IsSSE2FeatureAvailable() ? GetMaxMinBand
                                      : IntegralGetMaxMinBand;
}

}  // namespace

uint8_t ClassifyBlock(uint32_t contrast, uint32_t gradient, uint32_t t1, uint32_t t2, uint32_t t3,
                      uint32_t t4) {
    if (contrast > t1) {
        return kEdgeStrong;
    }
    if (gradient > t4) {
        return contrast > t3 ? kEdgeBusyContrast : kEdgeBusyPlain;
    }
    return contrast > t2 ? kEdgeWeak : kEdgeFlat;
}

int32_t ClassifyBlocks(uint8_t* codes, const uint32_t* contrast, const uint32_t* gradient, int32_t count,
                       uint32_t t1, uint32_t t2, uint32_t t3, uint32_t t4) {
    // Unsigned comparisons as signed ones of the values with their top bit flipped.
    const __m128i flip = _mm_set1_epi32(int(0x80000000u));
    auto threshold = [&](uint32_t t) { return _mm_xor_si128(_mm_set1_epi32(int(t)), flip); };
    const __m128i v1 = threshold(t1), v2 = threshold(t2), v3 = threshold(t3), v4 = threshold(t4);
    // Four blocks' codes in the low byte of their 32-bit lanes.
    auto four = [&](int32_t i) {
        const __m128i c =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(contrast + i)), flip);
        const __m128i g =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gradient + i)), flip);
        const __m128i strong = _mm_cmpgt_epi32(c, v1);
        const __m128i busy = _mm_andnot_si128(strong, _mm_cmpgt_epi32(g, v4));
        const __m128i weak = _mm_andnot_si128(_mm_or_si128(strong, busy), _mm_cmpgt_epi32(c, v2));
        // Busy: 14, or 12 (14 with bit 1 cleared) when contrasted.
        const __m128i busyCode = _mm_xor_si128(_mm_set1_epi32(kEdgeBusyPlain),
                                               _mm_and_si128(_mm_cmpgt_epi32(c, v3), _mm_set1_epi32(2)));
        return _mm_or_si128(
            _mm_or_si128(_mm_and_si128(strong, _mm_set1_epi32(kEdgeStrong)), _mm_and_si128(busy, busyCode)),
            _mm_and_si128(weak, _mm_set1_epi32(kEdgeWeak)));
    };
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(four(i), four(i + 4)),
                                               _mm_packs_epi32(four(i + 8), four(i + 12)));
        // Two blocks a byte, the even one in the high nibble.
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0xFF)), 4),
                                           _mm_srli_epi16(bytes, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i / 2), _mm_packus_epi16(pairs, pairs));
    }
    return i;
}

namespace {

// The classification row by row; after(r) once block row r is done.
template <class After>
int classifyRows(CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, CImageInfoPtr& src, uint32_t strongEdgeLevel,
                 uint32_t weakEdgeLevel, uint32_t busyContrastLevel, uint32_t busyLevel, After after) {
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    const int32_t bw = BlockCount(src.Width());
    const int32_t bh = BlockCount(src.Height());
    if (bw == 0 || bh == 0) {
        return 0;
    }
    if (!edge.CreateImage(bw, AlignedSync(bw, 4), bh, 4, 1, src.XResolution(), src.YResolution()) ||
        !edgeSlice.CreateImage(bw, AlignedSync(bw, 8), bh, 8, 1, src.XResolution(), src.YResolution())) {
        return 0;
    }
    const uint32_t t1 = strongEdgeLevel * 8;
    const uint32_t t2 = weakEdgeLevel * 8;
    const uint32_t t3 = busyContrastLevel * 8;
    const uint32_t t4 = busyLevel * 8;
    const int32_t stride = src.Sync();
    auto mids = midRangeBand();
    const bool sse2 = IsSSE2FeatureAvailable();
    CBlockRows rows(bw);
    std::vector<uint32_t> contrast(static_cast<size_t>(bw)), gradient(static_cast<size_t>(bw));
    for (int32_t r = 0; r < bh; ++r) {
        rows.Row(src.GetPtr(), stride, r, contrast.data(), gradient.data());
        uint8_t* codes = edge.GetPtr() + int64_t(r) * edge.Sync();
        int32_t i = sse2 ? ClassifyBlocks(codes, contrast.data(), gradient.data(), bw, t1, t2, t3, t4) : 0;
        for (; i < bw; ++i) {
            SetCode(codes, i, ClassifyBlock(contrast[size_t(i)], gradient[size_t(i)], t1, t2, t3, t4));
        }
        mids(edgeSlice.GetPtr() + int64_t(r) * edgeSlice.Sync(), src.GetPtr() + int64_t(4 * r) * stride, bw,
             stride);
        after(r);
    }
    return 1;
}

// aveSlice of src's block grid, filled with 128 as its rows wait for their mid-ranges.
bool createAveSlice(CImageInfoPtr& aveSlice, CImageInfoPtr& src) {
    const int32_t bw = BlockCount(src.Width());
    const int32_t bh = BlockCount(src.Height());
    if (!aveSlice.CreateImage(bw, AlignedSync(bw, 8), bh, 8, 1, src.XResolution(), src.YResolution())) {
        return false;
    }
    std::memset(aveSlice.GetPtr(), 128, aveSlice.GetSize());
    return true;
}

}  // namespace

int IpDetectEdgeInfoAndSlice(CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, CImageInfoPtr& src,
                             uint32_t strongEdgeLevel, uint32_t weakEdgeLevel, uint32_t busyContrastLevel,
                             uint32_t busyLevel) {
    return classifyRows(edge, edgeSlice, src, strongEdgeLevel, weakEdgeLevel, busyContrastLevel, busyLevel,
                        [](int32_t) {});
}

int IpDetectAveAndSlice(CImageInfoPtr& ave, CImageInfoPtr& aveSlice, CImageInfoPtr& src) {
    if (!sameSizeForLines(ave, src) || !createAveSlice(aveSlice, src)) {
        return 0;
    }
    const int32_t bw = BlockCount(src.Width());
    const int32_t bh = BlockCount(src.Height());
    auto band = midRangeBand();
    Filter::CLineSmoother lines(src.GetPtr(), src.Sync(), src.Width(), src.Height());
    for (int32_t y = 0; y < src.Height(); ++y) {
        lines.Next(ave.GetPtr() + y * int64_t(ave.Sync()));
        // Block row r's mid-ranges once its last line is smoothed.
        if (const int32_t r = (y - 7) / 4; y >= 7 && y % 4 == 3 && r < bh) {
            band(aveSlice.GetPtr() + int64_t(r) * aveSlice.Sync(), ave.GetPtr() + int64_t(4 * r) * ave.Sync(),
                 bw, ave.Sync());
        }
    }
    return 1;
}

int IpDetectEdgeAndAveSlices(CImageInfoPtr& edge, CImageInfoPtr& edgeSlice, CImageInfoPtr& aveSlice,
                             CImageInfoPtr& src, const tagREGIONLEVELS& lv) {
    // The smoothed lines pass through a ring of 8, each block row's lines smoothed
    // right after its classification read them: a block's mid-range does not depend
    // on the order of its lines.
    const int32_t w = src.Width();
    _CBuf<uint8_t> ring;
    if (!createAveSlice(aveSlice, src) || !ring.SetSize(8 * size_t(w))) {
        return 0;
    }
    const int32_t bw = BlockCount(w);
    auto band = midRangeBand();
    Filter::CLineSmoother lines(src.GetPtr(), src.Sync(), w, src.Height());
    return classifyRows(edge, edgeSlice, src, lv.ulStrongEdgeLevel, lv.ulWeakEdgeLevel,
                        lv.ulBusyContrastLevel, lv.ulBusyLevel, [&](int32_t r) {
                            while (lines.Line() <= 4 * r + 7) {
                                lines.Next(ring.Get() + (lines.Line() % 8) * int64_t(w));
                            }
                            band(aveSlice.GetPtr() + int64_t(r) * aveSlice.Sync(), ring.Get(), bw, w);
                        });
}

namespace {

// The runs [x0, x1) of pick that are 0, as bounds x0, x1, ..., when they cover at
// most an eighth of the line and fit `capacity` runs. Returns the number of runs,
// or -1 for the whole line.
int32_t keptRuns(const uint8_t* pick, int32_t w, int32_t* bounds, int32_t capacity) {
    int32_t n = 0;
    int32_t covered = 0;
    int32_t x = 0;
    while (x < w) {
        // Whole words of copied pixels are passed over.
        uint64_t word = 0;
        if (x + 8 <= w && (std::memcpy(&word, pick + x, 8), word == ~uint64_t{0})) {
            x += 8;
            continue;
        }
        if (pick[x] != 0) {
            ++x;
            continue;
        }
        const int32_t x0 = x;
        while (x < w && pick[x] == 0) {
            ++x;
        }
        covered += x - x0;
        if (covered > w / 8 || n == capacity) {
            return -1;
        }
        bounds[2 * n] = x0;
        bounds[2 * n + 1] = x;
        ++n;
    }
    return n;
}

}  // namespace

int AdaptRegionBin(CImageInfoPtr& dst, CImageInfoPtr& src, const tagREGIONLEVELS& lv) {
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    if (src.Bps() != 8 || src.Spp() != 1) {
        return 0;
    }
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    if (w <= 7 || h <= 7) {
        return Bin::IpSimpleBin(dst, src, 128);
    }
    // The smoothed mid-ranges are taken with the classification, in one pass over
    // the band; the correction works on the codes alone.
    CImageInfoPtr edge;
    CImageInfoPtr edgeSlice;
    CImageInfoPtr mixSlice;
    if (IpDetectEdgeAndAveSlices(edge, edgeSlice, mixSlice, src, lv) == 0) {
        return 0;
    }
    IpEdgeCorrection(edge);
    ComplementEdge::CompEdgeInfo(edge, edgeSlice, mixSlice);

    // Two threshold lines and the line of pixel choices; the smoothed copy is made
    // line by line where the mixing keeps it.
    _CBuf<uint8_t> lines;
    Filter::CSmoothedLines smooth;
    // Kept runs are whole blocks of 4 pixels but the last: an eighth of the line
    // holds at most w / 32 + 2 of them.
    const int32_t capacity = w / 32 + 2;
    _CBuf<int32_t> bounds;
    int32_t kept = -1;
    if (!lines.SetSize(3 * size_t(w)) || !smooth.Init(src.GetPtr(), src.Sync(), w, h) ||
        !bounds.SetSize(2 * size_t(capacity))) {
        return 0;
    }
    VUM_ASSERT(dst.GetPtr() != nullptr && dst.Width() != 0);
    std::memset(dst.GetPtr(), 0, dst.GetSize());
    const int32_t bw = BlockCount(w);
    const int32_t bh = BlockCount(h);
    uint8_t* upper = lines.Get();
    uint8_t* lower = upper + w;
    uint8_t* pick = lower + w;
    auto interpolate = [&](uint8_t* out, int32_t k) {
        Hokan::Hokan(out, w, mixSlice.GetPtr() + int64_t(std::min(k, bh - 1)) * mixSlice.Sync(), 4, bw);
    };
    // Row y >= 4 lies between block lines y / 4 - 1 and y / 4; rows 0..3 use line 0.
    // The mixed image is not made: each pixel is taken from the band or the smoothed
    // copy as the line is binarised.
    auto binarise = [&](int32_t y) {
        if (y == 0) {
            interpolate(lower, 0);
            std::memcpy(upper, lower, size_t(w));
        } else if (y >= 4 && y % 4 == 0) {
            std::swap(upper, lower);
            interpolate(lower, y / 4);
        }
        if (kept < 0) {
            smooth.Whole(y);
        }
        for (int32_t k = 0; k < kept; ++k) {
            smooth.Part(y, bounds.Get()[2 * k], bounds.Get()[2 * k + 1]);
        }
        Hokan::BinaliseMixed(dst.GetPtr() + int64_t(y) * dst.Sync(), smooth.Get(),
                             src.GetPtr() + int64_t(y) * src.Sync(), pick, upper, lower, w,
                             y < 4 ? 0 : y % 4);
    };
    // Each block row is mixed and its four lines binarised while they are at hand:
    // those lines need the thresholds of block lines up to their own.
    int32_t y = 0;
    for (int32_t r = 0; r < bh; ++r) {
        MixImage::MixtureRow(mixSlice, edge, edgeSlice, int(lv.ulFlatSlice), int(lv.ulBusySlice), r, pick, w);
        // Where little stays smoothed, only those pixels are.
        kept = keptRuns(pick, w, bounds.Get(), capacity);
        for (; y < std::min(4 * (r + 1), h); ++y) {
            binarise(y);
        }
    }
    // The lines below the last block row stay smoothed.
    std::memset(pick, 0, size_t(w));
    kept = -1;
    for (; y < h; ++y) {
        binarise(y);
    }
    dst->Reverse();
    return 1;
}

}  // namespace AdaptRegionBin

// ---- helpers ----

namespace Bin {

int IpSimpleBin(CImageInfoPtr& dst, CImageInfoPtr& src, int threshold) {
    VUM_ASSERT(src.GetPtr() != nullptr && src.Width() != 0);
    const int32_t w = src.Width();
    for (int32_t y = 0; y < src.Height(); ++y) {
        const uint8_t* s = src.GetPtr() + int64_t(y) * src.Sync();
        uint8_t* d = dst.GetPtr() + int64_t(y) * dst.Sync();
        for (int32_t x = 0; x < w; ++x) {
            if (s[x] < threshold) {
                d[x / 8] |= bBitMask[x % 8];
            } else {
                d[x / 8] &= uint8_t(~bBitMask[x % 8]);
            }
        }
    }
    return 1;
}

}  // namespace Bin

namespace Hokan {

void IntegrityHokan(uint8_t* dst, int32_t w, const uint8_t* src, int32_t offset, int32_t count) {
    if (count == 0) {
        std::memset(dst, 128, size_t(w));
        return;
    }
    const int32_t n = std::min(count, (w + 2) / 4) - 1;
    if (n <= 0) {
        std::memset(dst, src[0], size_t(w));
        return;
    }
    VUM_ASSERT(w >= offset);
    std::memset(dst, src[0], size_t(offset));
    for (int32_t l = 0; l < n; ++l) {
        for (int32_t i = 0; i < 4; ++i) {
            VUM_ASSERT((offset + 4 * l + i) < w);
            dst[offset + 4 * l + i] = uint8_t((src[l] * (3 - i) + src[l + 1] * i) / 3);
        }
    }
    if (offset + 4 * n < w) {
        std::memset(dst + offset + 4 * n, src[n], size_t(w - offset - 4 * n));
    }
}

void SSE2Hokan(uint8_t* dst, int32_t w, const uint8_t* src, int32_t offset, int32_t count) {
    const int32_t n = count == 0 ? 0 : std::min(count, (w + 2) / 4) - 1;
    if (n < 8) {
        IntegrityHokan(dst, w, src, offset, count);
        return;
    }
    VUM_ASSERT(w >= offset);
    VUM_ASSERT(offset + 4 * n <= w);
    std::memset(dst, src[0], size_t(offset));
    const __m128i zero = _mm_setzero_si128();
    // x / 3 for x <= 765 as (x * 43691) >> 17.
    const __m128i third = _mm_set1_epi16(short(43691));
    int32_t l = 0;
    for (; l + 8 <= n; l += 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + l));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + l + 1));
        const __m128i a16 = _mm_unpacklo_epi8(a, zero);
        const __m128i b16 = _mm_unpacklo_epi8(b, zero);
        const __m128i ab = _mm_add_epi16(a16, b16);
        const __m128i near = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(ab, a16), third), 1);
        const __m128i far = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(ab, b16), third), 1);
        // Per block value: a, (2a + b) / 3, (a + 2b) / 3, b.
        const __m128i first = _mm_unpacklo_epi8(a, _mm_packus_epi16(near, near));
        const __m128i second = _mm_unpacklo_epi8(_mm_packus_epi16(far, far), b);
        uint8_t* out = dst + offset + 4 * l;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(first, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(first, second));
    }
    for (; l < n; ++l) {
        for (int32_t i = 0; i < 4; ++i) {
            dst[offset + 4 * l + i] = uint8_t((src[l] * (3 - i) + src[l + 1] * i) / 3);
        }
    }
    if (offset + 4 * n < w) {
        std::memset(dst + offset + 4 * n, src[n], size_t(w - offset - 4 * n));
    }
}

void Hokan(uint8_t* dst, int32_t w, const uint8_t* src, int32_t offset, int32_t count) {
    if (IsSSE2FeatureAvailable()) {
        SSE2Hokan(dst, w, src, offset, count);
    } else {
        IntegrityHokan(dst, w, src, offset, count);
    }
}

namespace {
uint8_t avg(uint8_t a, uint8_t b) {
    return uint8_t((a + b + 1) >> 1);
}
}  // namespace

uint8_t PhaseThreshold(uint8_t u, uint8_t l, int phase) {
    switch (phase) {
        case 0:
            return u;
        case 1:
            return avg(u, avg(u, l));
        case 2:
            return avg(u, l);
        case 3:
            return avg(l, avg(u, l));
        default:
            return 128;
    }
}

namespace {

// The plain line with the sample of pixel x from sample(x).
template <class Sample>
void binaliseLine(uint8_t* dst, Sample sample, const uint8_t* upper, const uint8_t* lower, int32_t width,
                  int phase) {
    for (int32_t x = 0; x < width; ++x) {
        if (PhaseThreshold(upper[x], lower[x], phase) > sample(x)) {
            dst[x / 8] &= uint8_t(~bBitMask[x % 8]);
        } else {
            dst[x / 8] |= bBitMask[x % 8];
        }
    }
}

// The SSE2 line, sixteen pixels a step, their samples from sample(x); the rest of
// the line is left for the plain form: returns where it stopped.
template <class Sample>
int32_t sseBinaliseLine(uint8_t* dst, Sample sample, const uint8_t* upper, const uint8_t* lower,
                        int32_t width, int phase) {
    VUM_ASSERT(phase >= 0 && phase <= 3);
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        const __m128i s = sample(x);
        __m128i t = u;
        if (phase == 1) {
            t = _mm_avg_epu8(u, _mm_avg_epu8(u, l));
        } else if (phase == 2) {
            t = _mm_avg_epu8(u, l);
        } else if (phase == 3) {
            t = _mm_avg_epu8(l, _mm_avg_epu8(u, l));
        }
        // Set where threshold <= sample, that is threshold - sample saturates to 0.
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(t, s), zero));
        dst[x / 8] = byBitSwitch[size_t(m & 0xFF)];
        dst[x / 8 + 1] = byBitSwitch[size_t((m >> 8) & 0xFF)];
    }
    return x;
}

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

void IntegrityBinalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower,
                       int32_t width, int phase) {
    binaliseLine(
        dst, [src](int32_t x) { return src[x]; }, upper, lower, width, phase);
}

void SSEBinalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower, int32_t width,
                 int phase) {
    const int32_t x = sseBinaliseLine(
        dst, [src](int32_t i) { return load16(src + i); }, upper, lower, width, phase);
    IntegrityBinalise(dst + x / 8, src + x, upper + x, lower + x, width - x, phase);
}

void Binalise(uint8_t* dst, const uint8_t* src, const uint8_t* upper, const uint8_t* lower, int32_t width,
              int phase) {
    if (IsSSE2FeatureAvailable() && phase >= 0 && phase <= 3) {
        SSEBinalise(dst, src, upper, lower, width, phase);
    } else {
        IntegrityBinalise(dst, src, upper, lower, width, phase);
    }
}

void IntegrityBinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                            const uint8_t* upper, const uint8_t* lower, int32_t width, int phase) {
    binaliseLine(
        dst, [=](int32_t x) { return pick[x] != 0 ? src[x] : smooth[x]; }, upper, lower, width, phase);
}

void SSEBinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                      const uint8_t* upper, const uint8_t* lower, int32_t width, int phase) {
    const int32_t x = sseBinaliseLine(
        dst,
        [=](int32_t i) {
            const __m128i m = load16(pick + i);
            return _mm_or_si128(_mm_and_si128(m, load16(src + i)), _mm_andnot_si128(m, load16(smooth + i)));
        },
        upper, lower, width, phase);
    IntegrityBinaliseMixed(dst + x / 8, smooth + x, src + x, pick + x, upper + x, lower + x, width - x,
                           phase);
}

void BinaliseMixed(uint8_t* dst, const uint8_t* smooth, const uint8_t* src, const uint8_t* pick,
                   const uint8_t* upper, const uint8_t* lower, int32_t width, int phase) {
    if (IsAVX2FeatureAvailable() && phase >= 0 && phase <= 3) {
        const int32_t x = binalize::regionLine_avx2(dst, smooth, src, pick, upper, lower, width, phase);
        SSEBinaliseMixed(dst + x / 8, smooth + x, src + x, pick + x, upper + x, lower + x, width - x, phase);
    } else if (IsSSE2FeatureAvailable() && phase >= 0 && phase <= 3) {
        SSEBinaliseMixed(dst, smooth, src, pick, upper, lower, width, phase);
    } else {
        IntegrityBinaliseMixed(dst, smooth, src, pick, upper, lower, width, phase);
    }
}

}  // namespace Hokan

void CopyBlockImage(CImageInfoPtr& dst, CImageInfoPtr& src, int x0, int y0, int x1, int y1) {
    VUM_ASSERT(src.Bps() * src.Spp() == 8);
    VUM_ASSERT(dst.Bps() * dst.Spp() == 8);
    VUM_ASSERT(src.Width() == dst.Width());
    VUM_ASSERT(src.Height() == dst.Height());
    for (int y = y0; y <= y1; ++y) {
        std::memcpy(dst.GetPtr() + int64_t(y) * dst.Sync() + x0, src.GetPtr() + int64_t(y) * src.Sync() + x0,
                    size_t(x1 - x0 + 1));
    }
}

void XorImage(CImageInfoPtr& dst, CImageInfoPtr& img) {
    VUM_ASSERT(img.Width() == dst.Width());
    VUM_ASSERT(img.Height() == dst.Height());
    VUM_ASSERT(img.Bps() == 1);
    VUM_ASSERT(img.Spp() == 1);
    const int32_t bytes = (img.Width() + 7) / 8;
    for (int32_t y = 0; y < img.Height(); ++y) {
        uint8_t* d = dst.GetPtr() + int64_t(y) * dst.Sync();
        const uint8_t* s = img.GetPtr() + int64_t(y) * img.Sync();
        for (int32_t x = 0; x < bytes; ++x) {
            d[x] ^= s[x];
        }
    }
}
