#include "VumIp/ReduceMoire.h"

#include "VumIp/ReduceMoire_sse2.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

struct MaskEntry {
    int16_t coef[10];
    int32_t taps;
    int32_t gain;
};

constexpr MaskEntry g_tbl[9] = {
    {{8, 11, 15, 18, 21, 18, 15, 11, 8}, 9, 131},
    {{8, 17, 25, 28, 25, 17, 8}, 7, 128},
    {{15, 30, 37, 30, 15}, 5, 129},
    {{15, 30, 37, 30, 15}, 5, 129},
    {{32, 64, 32}, 3, 128},
    {{-4, 15, 35, 53, 59, 53, 35, 15, -4}, 9, 64},
    {{-15, 22, 73, 96, 73, 22, -15}, 7, 64},
    {{31, 61, 73, 61, 31}, 5, 64},
    {{31, 61, 73, 61, 31}, 5, 64},
};

// ---- The mask and the arithmetic every pass shares.

// The narrowest integer that holds every partial sum of a mask over bytes and its
// product with the gain: 16 bits for the built-in masks (their gains below 8192).
enum class Sums { k16, k32, k64 };

struct Mask {
    std::vector<int16_t> coef;
    int32_t gain = 0;
    int32_t taps = 0;
    int32_t k = 0;  // half-width: the filtered sample sits at row or pixel k
    Sums sums = Sums::k64;
    bool halvable = false;  // the 16-bit form of reducemoire::HalvedMask takes it
    reducemoire::HalvedMask halved{};
};

// Whether m splits as HalvedMask asks, and the split.
bool halve(Mask& m) {
    const int32_t taps = m.taps;
    if (taps < 3 || taps > 9 || taps % 2 == 0) {
        return false;
    }
    int32_t shift = -1;
    for (int32_t e = 6; e <= 13; ++e) {
        if (m.gain == 1 << e) {
            shift = 14 - e;
        }
    }
    if (shift < 0) {
        return false;
    }
    int32_t negative = 0;
    for (int32_t i = 0; i <= m.k; ++i) {
        const int32_t c = m.coef[size_t(i)];
        if (c != m.coef[size_t(taps - 1 - i)]) {
            return false;
        }
        const int32_t h = c >> 1;  // c = 2h + (c & 1) also below zero
        const int32_t reach = (i == m.k ? 1 : 2) * 255 * std::abs(h);
        if (h < -128 || h > 127 || reach > INT16_MAX || (i < m.k && std::abs(h) > 64)) {
            return false;
        }
        negative += h < 0 ? reach : 0;
        m.halved.half[i] = static_cast<int8_t>(h);
        m.halved.odd[i] = static_cast<uint8_t>(c & 1);
    }
    m.halved.taps = taps;
    m.halved.shift = shift;
    return negative <= 32768;
}

// The caller's mask (mask type 1) or the built-in one for the resolution pair.
Mask makeMask(const tagREDUCEMOIREFILTERINFO& info, int32_t target, int32_t source) {
    Mask m;
    if (info.lMaskType == 1) {
        if (info.pMask == nullptr || info.lMaskTaps < 1) {
            throw int32_t{kReduceMoireNoMemory};
        }
        m.coef.assign(info.pMask, info.pMask + info.lMaskTaps);
        m.gain = info.lMaskGain;
    } else {
        const MaskEntry& e = g_tbl[size_t(getIndex(target, source))];
        m.coef.assign(e.coef, e.coef + e.taps);
        m.gain = e.gain;
    }
    m.taps = static_cast<int32_t>(m.coef.size());
    m.k = m.taps / 2;
    int64_t reach = 0;
    for (int16_t c : m.coef) {
        reach += std::abs(int32_t{c}) * 255;
    }
    const int64_t gain = std::abs(int64_t{m.gain});
    m.halvable = halve(m);
    if (reach <= INT16_MAX && gain < 8192) {
        m.sums = Sums::k16;
    } else if (reach <= INT32_MAX && reach * gain <= INT32_MAX) {
        m.sums = Sums::k32;
    }
    return m;
}

// sum x gain / 16384 clamped to a byte. Truncating toward zero and flooring differ
// only below zero, where both clamp to 0, so an arithmetic shift does.
inline uint8_t scaled(int32_t product) {
    return static_cast<uint8_t>(std::clamp(product >> 14, 0, 255));
}

inline uint8_t scaled64(int64_t sum, int64_t gain) {
    if (sum == 0 || gain == 0) {
        return 0;
    }
    if (std::abs(sum) > INT64_MAX / std::abs(gain)) {
        return (sum > 0) == (gain > 0) ? 255 : 0;
    }
    return static_cast<uint8_t>(std::clamp<int64_t>((sum * gain) >> 14, 0, 255));
}

// out[b] = the mask applied down rows[0..taps - 1] at byte b, for b < n. Chunks keep
// the sums in the first-level cache and let the compiler vectorise each tap's loop.
template <class Acc>
void maskRowsAs(const Mask& m, const uint8_t* const* rows, size_t n, uint8_t* out) {
    constexpr size_t kChunk = 512;
    Acc acc[kChunk];
    const int16_t* coef = m.coef.data();
    for (size_t b0 = 0; b0 < n; b0 += kChunk) {
        const size_t len = std::min(kChunk, n - b0);
        {
            const Acc c = coef[0];
            const uint8_t* r = rows[0] + b0;
            for (size_t b = 0; b < len; ++b) {
                acc[b] = static_cast<Acc>(c * r[b]);
            }
        }
        for (int32_t i = 1; i < m.taps; ++i) {
            const Acc c = coef[i];
            const uint8_t* r = rows[i] + b0;
            for (size_t b = 0; b < len; ++b) {
                acc[b] = static_cast<Acc>(acc[b] + c * r[b]);
            }
        }
        uint8_t* o = out + b0;
        if constexpr (sizeof(Acc) == 8) {
            for (size_t b = 0; b < len; ++b) {
                o[b] = scaled64(acc[b], m.gain);
            }
        } else if constexpr (sizeof(Acc) == 2) {
            // (sum x gain) >> 14 is the high half of sum x 4 gain, and that product
            // fits 32 bits; past 255 only the clamp matters.
            const auto gain4 = static_cast<int16_t>(m.gain * 4);
            for (size_t b = 0; b < len; ++b) {
                const auto high = static_cast<int16_t>((int32_t{acc[b]} * int32_t{gain4}) >> 16);
                o[b] = static_cast<uint8_t>(std::clamp<int16_t>(high, 0, 255));
            }
        } else {
            const Acc gain = static_cast<Acc>(m.gain);
            for (size_t b = 0; b < len; ++b) {
                o[b] = scaled(int32_t{acc[b]} * int32_t{gain});
            }
        }
    }
}

// The widest SIMD kernel the processor and the run take, or none.
template <class Kernel>
Kernel simd(const Mask& m, size_t n, Kernel avx2, Kernel sse2) {
    if (m.taps > reducemoire::kSimdMaxTaps) {
        return nullptr;
    }
    if (n >= 32 && IsAVX2FeatureAvailable()) {
        return avx2;
    }
    return n >= 16 && IsSSE2FeatureAvailable() ? sse2 : nullptr;
}

void maskRows(const Mask& m, const uint8_t* const* rows, size_t n, uint8_t* out,
              reducemoire::Ahead ahead = {}) {
    if (m.halvable && n >= 32 && IsAVX2FeatureAvailable()) {
        reducemoire::maskRowsHalved_avx2(m.halved, rows, n, out, ahead);
        return;
    }
    switch (m.sums) {
        case Sums::k16:
            if (const auto kernel = simd(m, n, reducemoire::maskRows16_avx2, reducemoire::maskRows16_sse2)) {
                kernel(m.coef.data(), m.taps, static_cast<int16_t>(m.gain * 4), rows, n, out);
            } else {
                maskRowsAs<int16_t>(m, rows, n, out);
            }
            break;
        case Sums::k32:
            if (const auto kernel = m.gain > 0 && m.gain < 65536 ? simd(m, n, reducemoire::maskRows32_avx2,
                                                                        reducemoire::maskRows32_sse2)
                                                                 : nullptr) {
                kernel(m.coef.data(), m.taps, m.gain, rows, n, out);
            } else {
                maskRowsAs<int32_t>(m, rows, n, out);
            }
            break;
        default:
            maskRowsAs<int64_t>(m, rows, n, out);
            break;
    }
}

// The source index of every output pixel or line a spread table yields, in order.
std::vector<uint32_t> keepList(const std::vector<uint16_t>& table) {
    std::vector<uint32_t> keep;
    for (size_t i = 0; i < table.size(); ++i) {
        keep.insert(keep.end(), table[i], static_cast<uint32_t>(i));
    }
    return keep;
}

// out = the pixels of `line` that keep lists, from output pixel `first` on. `slack`
// bytes may be read past each pixel of line, so whole words move for 3-byte pixels.
void gatherPixels(const uint8_t* line, size_t spp, size_t slack, const std::vector<uint32_t>& keep,
                  size_t first, uint8_t* out) {
    const size_t n = keep.size();
    if (spp == 3 && slack >= 1 && n > first) {
        for (size_t o = first; o + 1 < n; ++o) {
            uint32_t word;
            std::memcpy(&word, line + size_t(keep[o]) * 3, 4);
            std::memcpy(out + o * 3, &word, 4);  // its fourth byte is the next pixel's
        }
        std::memcpy(out + (n - 1) * 3, line + size_t(keep[n - 1]) * 3, 3);
        return;
    }
    for (size_t o = first; o < n; ++o) {
        std::memcpy(out + o * spp, line + size_t(keep[o]) * spp, spp);
    }
}

// The SIMD form of gatherPixels for 3-byte pixels, four at a time, over the leading
// groups whose four pixels lie within 32 bytes and whose 16-byte store stays inside
// the output line.
struct GatherPlan {
    const std::vector<uint32_t>* keep = nullptr;  // the list it was made for
    std::vector<uint32_t> base;                   // per group: its first source byte
    std::vector<uint16_t> pattern;                // per group: its pair of shuffles
    std::vector<reducemoire::Shuffle> shuffles;

    void make(const std::vector<uint32_t>& list) {
        keep = &list;
        base.clear();
        pattern.clear();
        shuffles.clear();
        std::map<std::array<uint32_t, 3>, uint16_t> known;
        const size_t n = list.size();
        for (size_t o = 0; o + 4 <= n && o * 3 + 16 <= n * 3; o += 4) {
            const uint32_t at = list[o] * 3;
            const std::array<uint32_t, 3> offsets = {list[o + 1] * 3 - at, list[o + 2] * 3 - at,
                                                     list[o + 3] * 3 - at};
            if (offsets[2] + 3 > 32) {
                break;
            }
            auto [it, added] = known.try_emplace(offsets, static_cast<uint16_t>(shuffles.size()));
            if (added) {
                reducemoire::Shuffle sh{};
                for (uint32_t q = 0; q < 16; ++q) {
                    const uint32_t from = q < 12 ? (q < 3 ? 0 : offsets[q / 3 - 1]) + q % 3 : 0xFF;
                    sh.low[q] = uint8_t(from < 16 ? from : 0x80);
                    sh.high[q] = uint8_t(from >= 16 && from < 32 ? from - 16 : 0x80);
                }
                shuffles.push_back(sh);
            }
            base.push_back(at);
            pattern.push_back(it->second);
        }
    }
};

// The stretches of a keep list that step by two pixels: output pixels [first, end)
// keep source pixels keep[first] + 2 (o - first). The mask at those pixels reads
// every other padded pixel from its taps' starts, so it runs on the padded line's
// even and odd pixels apart, at the kept pixels only.
struct HalfPlan {
    const std::vector<uint32_t>* keep = nullptr;  // the list it was made for
    struct Run {
        size_t first, end;
    };
    std::vector<Run> runs;  // empty: the list seldom steps by two

    void make(const std::vector<uint32_t>& list) {
        keep = &list;
        runs.clear();
        for (size_t o = 0; o < list.size();) {
            size_t end = o + 1;
            while (end < list.size() && list[end] == list[end - 1] + 2) {
                ++end;
            }
            runs.push_back({o, end});
            o = end;
        }
        // Short runs would cost more calls than the work they save.
        if (runs.size() * 64 > list.size()) {
            runs.clear();
        }
    }
};

// One line filtered across: the line between k copies of its first and of its last
// pixel, the mask applied at every pixel, then the pixels keep lists (all of them
// when it is empty) written to out. Only the k pixels at each end are padded in a
// copy; the mask reads the rest of the line in place.
class FilterH {
public:
    void line(const Mask& m, const uint8_t* row, size_t width, size_t spp, const std::vector<uint32_t>& keep,
              uint8_t* out, reducemoire::Ahead ahead = {}) {
        const size_t k = size_t(m.k);
        const size_t n = width * spp;
        if (!keep.empty() && (spp == 1 || spp == 3) && IsAVX2FeatureAvailable()) {
            if (m_half.keep != &keep) {
                m_half.make(keep);
            }
            if (!m_half.runs.empty()) {
                halves(m, row, width, spp, keep, out, ahead);
                return;
            }
        }
        uint8_t* full = out;
        if (!keep.empty()) {
            m_full.resize(n + 32);  // the SIMD gather reads 32 bytes from each group
            full = m_full.data();
        }
        m_rows.resize(size_t(m.taps));
        if (width < 2 * k) {
            padded(m, row, width, spp, k, k, width, full);
        } else {
            padded(m, row, 2 * k, spp, k, 0, k, full);
            padded(m, row + (width - 2 * k) * spp, 2 * k, spp, 0, k, k, full + (width - k) * spp);
            for (size_t i = 0; i < m_rows.size(); ++i) {
                m_rows[i] = row + i * spp;
            }
            maskRows(m, m_rows.data(), (width - 2 * k) * spp, full + k * spp, ahead);
        }
        if (!keep.empty()) {
            size_t first = 0;
            if (spp == 3 && IsAVX2FeatureAvailable()) {
                if (m_plan.keep != &keep) {
                    m_plan.make(keep);
                }
                reducemoire::gather3_avx2(full, m_plan.base.data(), m_plan.pattern.data(),
                                          m_plan.shuffles.data(), m_plan.base.size(), out);
                first = 4 * m_plan.base.size();
            }
            gatherPixels(full, spp, 1, keep, first, out);
        }
    }

private:
    // The kept pixels through the padded line's even and odd pixels (m_half).
    void halves(const Mask& m, const uint8_t* row, size_t width, size_t spp,
                const std::vector<uint32_t>& keep, uint8_t* out, reducemoire::Ahead ahead) {
        const size_t k = size_t(m.k);
        const size_t padded = width + 2 * k;
        for (size_t parity = 0; parity < 2; ++parity) {
            // The deinterleave stores up to 16 bytes past its part.
            m_planes[parity].resize((padded + 1) / 2 * spp + 16);
        }
        // Line pixel x is padded pixel x + k: the line's even pixels go to the plane of
        // k's parity from pixel k / 2 on, its odd ones to the other from (k + 1) / 2 on.
        uint8_t* even = m_planes[k % 2].data() + k / 2 * spp;
        uint8_t* odd = m_planes[(k + 1) % 2].data() + (k + 1) / 2 * spp;
        size_t x = reducemoire::deinterleave_avx2(row, width, spp, even, odd);
        for (; x < width; ++x) {
            std::memcpy((x % 2 == 0 ? even : odd) + x / 2 * spp, row + x * spp, spp);
        }
        for (size_t q = 0; q < k; ++q) {
            std::memcpy(m_planes[q % 2].data() + q / 2 * spp, row, spp);
            const size_t end = k + width + q;
            std::memcpy(m_planes[end % 2].data() + end / 2 * spp, row + (width - 1) * spp, spp);
        }
        m_rows.resize(size_t(m.taps));
        for (const HalfPlan::Run& r : m_half.runs) {
            for (size_t i = 0; i < m_rows.size(); ++i) {
                const size_t at = keep[r.first] + i;  // the tap's padded pixel for the run's first
                m_rows[i] = m_planes[at % 2].data() + at / 2 * spp;
            }
            maskRows(m, m_rows.data(), (r.end - r.first) * spp, out + r.first * spp, ahead);
            ahead = {};
        }
    }

    // The `pixels` from `from` on, with `before` copies of the first one before them
    // and `after` copies of the last one after them: the first `count` results.
    void padded(const Mask& m, const uint8_t* from, size_t pixels, size_t spp, size_t before, size_t after,
                size_t count, uint8_t* out) {
        if (count == 0) {
            return;
        }
        m_work.resize((before + pixels + after) * spp);
        for (size_t i = 0; i < before; ++i) {
            std::memcpy(&m_work[i * spp], from, spp);
        }
        std::memcpy(&m_work[before * spp], from, pixels * spp);
        for (size_t i = 0; i < after; ++i) {
            std::memcpy(&m_work[(before + pixels + i) * spp], from + (pixels - 1) * spp, spp);
        }
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_rows[i] = m_work.data() + i * spp;
        }
        maskRows(m, m_rows.data(), count * spp, out);
    }

    std::vector<uint8_t> m_work, m_full;
    std::vector<const uint8_t*> m_rows;
    GatherPlan m_plan;
    HalfPlan m_half;
    std::vector<uint8_t> m_planes[2];  // the padded line's even and odd pixels
};

// A mask w, 2w, w whose gain makes it exactly (a + 2b + c) >> 2: no sum can leave the
// byte range, so the mask runs as byte averages at full width.
bool isBinomial(const Mask& m) {
    return m.taps == 3 && m.coef[0] > 0 && m.coef[1] == 2 * m.coef[0] && m.coef[2] == m.coef[0] &&
           int64_t{m.coef[0]} * m.gain == 4096;
}

inline uint8_t binomial(uint8_t a, uint8_t b, uint8_t c) {
    return static_cast<uint8_t>((a + 2 * b + c) >> 2);
}

// The binomial mask across a line at every pixel, its end pixels repeated. AVX2 only.
void binomialLine(const uint8_t* row, size_t width, size_t spp, uint8_t* out, reducemoire::Ahead ahead) {
    const size_t n = width * spp;
    if (width < 2) {
        std::memcpy(out, row, n);
        return;
    }
    size_t j =
        spp + reducemoire::binomialRows_avx2(row, row + spp, row + 2 * spp, n - 2 * spp, out + spp, ahead);
    for (; j < n - spp; ++j) {
        out[j] = binomial(row[j - spp], row[j], row[j + spp]);
    }
    for (size_t c = 0; c < spp; ++c) {
        out[c] = binomial(row[c], row[c], row[spp + c]);
        out[n - spp + c] = binomial(row[n - 2 * spp + c], row[n - spp + c], row[n - spp + c]);
    }
}

// The lines around the one being filtered down, kept as a ring of `taps` rows. Line
// y sits at virtual row k + y; the first line also fills rows 0..k - 1 (the page's
// top repeats it) and pad() repeats the last one below the page's end.
class Window {
public:
    void reset(const Mask& m, size_t lineBytes) {
        m_taps = size_t(m.taps);
        m_k = size_t(m.k);
        m_lineBytes = lineBytes;
        m_ring.assign(m_taps * lineBytes, 0);
        m_rows.resize(m_taps);
        m_pushed = 0;
    }
    bool empty() const { return m_lineBytes == 0; }
    size_t lineBytes() const { return m_lineBytes; }
    // Lines the window needs below a line before that line can be filtered.
    int32_t lookahead() const { return int32_t(m_taps - 1 - m_k); }
    int64_t pushed() const { return m_pushed; }

    // Where the next line goes; commit() adds it.
    uint8_t* slot() { return row(m_k + size_t(m_pushed)); }
    void commit() {
        if (m_pushed == 0) {
            for (size_t r = 0; r < m_k; ++r) {
                std::memcpy(row(r), row(m_k), m_lineBytes);
            }
        }
        ++m_pushed;
    }
    void pad() {
        uint8_t* last = row(m_k + size_t(m_pushed) - 1);
        uint8_t* next = slot();
        if (next != last) {
            std::memcpy(next, last, m_lineBytes);
        }
        ++m_pushed;
    }

    // Line y (counted from the page's first) has all its rows in the window.
    bool ready(int64_t y) const { return m_pushed >= y + int64_t(m_taps - m_k); }
    // The rows of line y's window, top to bottom; valid until the next commit.
    const uint8_t* const* rows(int64_t y) {
        for (size_t i = 0; i < m_taps; ++i) {
            m_rows[i] = row(size_t(y) + i);
        }
        return m_rows.data();
    }

private:
    uint8_t* row(size_t virtualRow) { return m_ring.data() + (virtualRow % m_taps) * m_lineBytes; }

    size_t m_taps = 1, m_k = 0, m_lineBytes = 0;
    std::vector<uint8_t> m_ring;
    std::vector<const uint8_t*> m_rows;
    int64_t m_pushed = 0;
};

// The destination lines a band writes, from the destination's first line on.
struct Output {
    tagVUMIMAGEINFO* dst = nullptr;
    int64_t written = 0;
    uint8_t* next() { return written < dst->lHeight ? dst->lpImage + written++ * dst->lSync : nullptr; }
};

const uint8_t* lineOf(const tagVUMIMAGEINFO* img, int64_t y) {
    return img->lpImage + y * img->lSync;
}

// Asks for a line ahead of its use: the page streams from memory while the current
// line is filtered, which the processor's own prefetch does not do across pages.
void prefetchLine(const uint8_t* p, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 64) {
        __builtin_prefetch(p + i);
    }
}

[[noreturn]] void fail(int32_t code) {
    throw code;
}

}  // namespace

// The record's work objects; each phase finds its own kind at its offset or fails.
class CVumWorkObject {
public:
    virtual ~CVumWorkObject() = default;
};

namespace {

// What a pass's last band needs of its images; the other bands need both with pixels.
enum class LastBand { kNothing, kDestination, kBothRecords };

bool imagesReady(LastBand last, int32_t phase, const tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) {
    if (phase == kReduceMoireLast) {
        switch (last) {
            case LastBand::kNothing:
                return true;
            case LastBand::kDestination:
                return dst != nullptr && dst->lpImage != nullptr;
            default:
                return dst != nullptr && src != nullptr;
        }
    }
    return dst != nullptr && src != nullptr && dst->lpImage != nullptr && src->lpImage != nullptr;
}

// A band's images: 8-bit gray or pixel-order colour whose buffers hold their lines
// (else kReduceMoireBadRecord), and, with sameShape, of one width and one format
// (else kReduceMoireMismatch).
void requireImages(const tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, bool sameShape) {
    if (!IsByteImage(dst) || !IsByteImage(src)) {
        fail(kReduceMoireBadRecord);
    }
    if (sameShape && (dst->lWidth != src->lWidth || dst->lSpp != src->lSpp)) {
        fail(kReduceMoireMismatch);
    }
}

// Runs one phase of a work object kept at `slot`: 0 makes it, 4 (and whatever the
// object says finishes it) releases it, a failure inside it releases it too.
template <class Object>
int32_t runPhase(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info,
                 void* tagREDUCEMOIREFILTERINFO::*slot) {
    if (info == nullptr) {
        return kReduceMoireBadPair;
    }
    const int32_t phase = info->lPhase;
    if (info->ulSize != kReduceMoireFilterInfoSize || phase < 0 || phase > Object::kLastPhase) {
        return kReduceMoireBadRecord;
    }
    void*& handle = info->*slot;
    const auto release = [&handle] {
        delete static_cast<CVumWorkObject*>(handle);
        handle = nullptr;
    };
    if (phase == kReduceMoireRelease) {
        release();
        return 0;
    }
    if (phase == kReduceMoireCreate) {
        release();
        try {
            auto made = std::make_unique<Object>();
            made->init(*info);
            handle = static_cast<CVumWorkObject*>(made.release());
            return 0;
        } catch (int32_t code) {
            return code;
        } catch (const std::bad_alloc&) {
            return kReduceMoireNoMemory;
        }
    }
    // A refused create leaves no object, and another pass's object is not ours.
    auto* obj = dynamic_cast<Object*>(static_cast<CVumWorkObject*>(handle));
    if (obj == nullptr || !imagesReady(Object::kLastBand, phase, dst, src)) {
        return kReduceMoireBadRecord;
    }
    try {
        if (obj->run(phase, dst, src, *info)) {
            release();
        }
        return 0;
    } catch (int32_t code) {
        release();
        return code;
    } catch (const std::bad_alloc&) {
        release();
        return kReduceMoireNoMemory;
    }
}

}  // namespace

int32_t getIndex(int32_t target, int32_t source) {
    static constexpr int32_t targets[] = {100, 150, 200, 240, 300};
    for (int32_t i = 0; i < 5; ++i) {
        if (targets[i] == target) {
            if (source == 600) {
                return i;
            }
            if (source == 300 && i < 4) {
                return 5 + i;
            }
        }
    }
    throw int32_t{kReduceMoireBadPair};
}

int32_t MakeSpreadCountTable(std::vector<uint16_t>& table, int32_t out, int32_t in) {
    if (in < 1 || out < 1) {
        throw int32_t{kReduceMoireNoMemory};
    }
    table.assign(size_t(in), 0);
    if (in > out) {
        const int64_t d = int64_t{in} - out;
        int64_t acc = 0, s = 0;
        for (int32_t i = 0; i < in; ++i) {
            acc += out - 1;
            if (d <= acc - s) {
                s += in - 1;
                ++table[size_t(i)];
            }
        }
        if (in >= 2 * int64_t{out}) {
            ++table[size_t(in) - 1];
        }
    } else if (out > in) {
        const int64_t d = int64_t{out} - in;
        int64_t acc = 0, s = 0;
        size_t j = 0;
        for (int32_t i = 0; i < out; ++i) {
            acc += in - 1;
            ++table[std::min(j, table.size() - 1)];
            if (d <= acc - s) {
                s += out - 1;
                ++j;
            }
        }
    } else {
        std::fill(table.begin(), table.end(), uint16_t{1});
    }
    int32_t sum = 0;
    for (uint16_t v : table) {
        sum += v;
    }
    return sum;
}

// Masks each band across and decimates it by the x table, then down through the
// window, writing the lines the y table keeps.
class CVumReduceMoire final : public CVumWorkObject {
public:
    static constexpr int32_t kLastPhase = kReduceMoirePage;
    static constexpr LastBand kLastBand = LastBand::kBothRecords;

    void init(const tagREDUCEMOIREFILTERINFO& info) {
        m_mask = makeMask(info, info.lDstXResolution, info.lSrcXResolution);
        // Only reductions: the output never holds more than its source.
        if (info.lDstWidth < 1 || info.lDstHeight < 1 || info.lDstWidth > info.lSrcWidth ||
            info.lDstHeight > info.lSrcHeight) {
            fail(kReduceMoireBadRecord);
        }
        m_dstWidth = info.lDstWidth;
        m_dstHeight = info.lDstHeight;
        std::vector<uint16_t> xTable;
        MakeSpreadCountTable(xTable, info.lDstWidth, info.lSrcWidth);
        m_srcWidth = info.lSrcWidth;
        m_keep = keepList(xTable);
        MakeSpreadCountTable(m_yTable, info.lDstHeight, info.lSrcHeight);
    }

    bool run(int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO& info) {
        switch (phase) {
            case kReduceMoireFirst:
                band(dst, src, false);
                info.lRestLines = m_window.lookahead();
                break;
            case kReduceMoireNext:
                band(dst, src, false);
                break;
            case kReduceMoireLast:
                band(dst, src->lpImage != nullptr ? src : nullptr, true);
                break;
            default:  // whole page
                band(dst, src, true);
                info.lRestLines = 0;
                break;
        }
        return false;
    }

private:
    // Runs one band (possibly empty); finish pads the bottom and drains the window.
    void band(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, bool finish) {
        const bool lines = src != nullptr && src->lHeight > 0;
        if (!IsByteImage(dst) || (lines && !IsByteImage(src))) {
            fail(kReduceMoireBadRecord);
        }
        if (dst->lWidth != m_dstWidth || (lines && (src->lWidth != m_srcWidth || src->lSpp != dst->lSpp))) {
            fail(kReduceMoireMismatch);
        }
        if (m_window.empty()) {
            m_spp = dst->lSpp;
            // The binomial mask is cheaper at every pixel than the decimation it would
            // need first, so its window holds whole lines and the output is picked last.
            m_binomial = isBinomial(m_mask) && (m_spp == 1 || m_spp == 3) && IsAVX2FeatureAvailable();
            const size_t srcBytes = size_t(m_srcWidth) * size_t(m_spp);
            if (m_binomial) {
                m_full.resize(srcBytes + 32);  // the gather reads 32 bytes from each group
            }
            m_window.reset(m_mask, m_binomial ? srcBytes : size_t(m_dstWidth) * size_t(m_spp));
        } else if (dst->lSpp != m_spp) {
            fail(kReduceMoireMismatch);
        }
        m_out = Output{dst};
        const size_t srcBytes = size_t(m_srcWidth) * size_t(m_spp);
        const bool spreads = (m_binomial || m_mask.halvable) && IsAVX2FeatureAvailable();
        for (int32_t y = 0; lines && y < src->lHeight; ++y) {
            // The next line is asked for while this one is masked across: by the AVX2
            // kernels a little at a time, else all at once.
            reducemoire::Ahead ahead;
            if (y + 1 < src->lHeight) {
                ahead = {lineOf(src, y + 1), srcBytes};
                if (!spreads) {
                    prefetchLine(ahead.line, ahead.bytes);
                }
            }
            if (m_binomial) {
                binomialLine(lineOf(src, y), size_t(m_srcWidth), size_t(m_spp), m_window.slot(), ahead);
            } else {
                m_h.line(m_mask, lineOf(src, y), size_t(m_srcWidth), size_t(m_spp), m_keep, m_window.slot(),
                         ahead);
            }
            m_window.commit();
            emit();
        }
        if (finish && m_window.pushed() > 0) {
            while (m_next < m_yTable.size()) {
                m_window.pad();
                emit();
            }
        }
        dst->lHeight = static_cast<int32_t>(m_out.written);
    }

    // Filters down every line whose window is complete, writing those the y table keeps.
    void emit() {
        while (m_next < m_yTable.size() && m_window.ready(int64_t(m_next))) {
            if (m_yTable[m_next] != 0 && m_total < m_dstHeight) {
                if (uint8_t* out = m_out.next()) {
                    if (m_binomial) {
                        binomialDown(m_window.rows(int64_t(m_next)), out);
                    } else {
                        maskRows(m_mask, m_window.rows(int64_t(m_next)), m_window.lineBytes(), out);
                    }
                    ++m_total;
                }
            }
            ++m_next;
        }
    }

    // The binomial mask down a window of whole lines, then the kept pixels to out.
    void binomialDown(const uint8_t* const* rows, uint8_t* out) {
        const size_t n = m_window.lineBytes();
        uint8_t* full = m_full.data();
        size_t j = reducemoire::binomialRows_avx2(rows[0], rows[1], rows[2], n, full);
        for (; j < n; ++j) {
            full[j] = binomial(rows[0][j], rows[1][j], rows[2][j]);
        }
        size_t first = 0;
        if (m_spp == 3) {
            if (m_plan.keep != &m_keep) {
                m_plan.make(m_keep);
            }
            reducemoire::gather3_avx2(full, m_plan.base.data(), m_plan.pattern.data(), m_plan.shuffles.data(),
                                      m_plan.base.size(), out);
            first = 4 * m_plan.base.size();
        }
        gatherPixels(full, size_t(m_spp), 1, m_keep, first, out);
    }

    Mask m_mask;
    int32_t m_dstWidth = 0, m_dstHeight = 0, m_srcWidth = 0, m_spp = 0;
    bool m_binomial = false;
    std::vector<uint8_t> m_full;  // a whole line filtered down (binomial mask)
    GatherPlan m_plan;
    std::vector<uint32_t> m_keep;
    std::vector<uint16_t> m_yTable;
    size_t m_next = 0;  // the y cursor: the next source line to filter down
    int64_t m_total = 0;
    FilterH m_h;
    Window m_window;
    Output m_out;
};

// Masks each line across, at full width.
class CVumMaskFilterH final : public CVumWorkObject {
public:
    static constexpr int32_t kLastPhase = kReduceMoireRelease;
    static constexpr LastBand kLastBand = LastBand::kNothing;

    void init(const tagREDUCEMOIREFILTERINFO& info) {
        m_mask = makeMask(info, info.lDstXResolution, info.lSrcXResolution);
    }

    bool run(int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO&) {
        if (phase == kReduceMoireLast) {
            return true;
        }
        requireImages(dst, src, true);
        const int32_t lines = std::min(src->lHeight, dst->lHeight);
        for (int32_t y = 0; y < lines; ++y) {
            m_h.line(m_mask, lineOf(src, y), size_t(src->lWidth), size_t(src->lSpp), {},
                     dst->lpImage + int64_t{y} * dst->lSync);
        }
        dst->lHeight = lines;
        return false;
    }

private:
    Mask m_mask;
    FilterH m_h;
};

// Masks down the page at full height: each band's lines come out once the lines
// below them have arrived, the last band's once the bottom is padded.
class CVumMaskFilterV final : public CVumWorkObject {
public:
    static constexpr int32_t kLastPhase = kReduceMoireRelease;
    static constexpr LastBand kLastBand = LastBand::kDestination;

    void init(const tagREDUCEMOIREFILTERINFO& info) {
        m_mask = makeMask(info, info.lDstYResolution, info.lSrcYResolution);
    }

    bool run(int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO& info) {
        const bool last = phase == kReduceMoireLast;
        const bool lines = src != nullptr && src->lpImage != nullptr && src->lHeight > 0;
        if (!IsByteImage(dst) || (lines && !IsByteImage(src))) {
            fail(kReduceMoireBadRecord);
        }
        if (lines && (src->lWidth != dst->lWidth || src->lSpp != dst->lSpp)) {
            fail(kReduceMoireMismatch);
        }
        if (m_window.empty()) {
            m_width = dst->lWidth;
            m_spp = dst->lSpp;
            m_window.reset(m_mask, size_t(m_width) * size_t(m_spp));
        } else if (dst->lWidth != m_width || dst->lSpp != m_spp) {
            fail(kReduceMoireMismatch);
        }
        m_out = Output{dst};
        for (int32_t y = 0; lines && y < src->lHeight; ++y) {
            std::memcpy(m_window.slot(), lineOf(src, y), m_window.lineBytes());
            m_window.commit();
            ++m_lines;
            emit();
        }
        if (last) {
            while (m_next < m_lines) {
                m_window.pad();
                emit();
            }
        }
        dst->lHeight = static_cast<int32_t>(m_out.written);
        if (phase == kReduceMoireFirst) {
            info.lRestLines = m_window.lookahead();
        }
        return last;
    }

private:
    void emit() {
        while (m_next < m_lines && m_window.ready(m_next)) {
            if (uint8_t* out = m_out.next()) {
                maskRows(m_mask, m_window.rows(m_next), m_window.lineBytes(), out);
            }
            ++m_next;
        }
    }

    Mask m_mask;
    int32_t m_width = 0, m_spp = 0;
    int64_t m_lines = 0, m_next = 0;
    Window m_window;
    Output m_out;
};

// Keeps the pixels of each line that the x table keeps (repeating those it counts
// more than once).
class CVumResolutionConvertH final : public CVumWorkObject {
public:
    static constexpr int32_t kLastPhase = kReduceMoireRelease;
    static constexpr LastBand kLastBand = LastBand::kNothing;

    void init(const tagREDUCEMOIREFILTERINFO& info) {
        std::vector<uint16_t> table;
        MakeSpreadCountTable(table, info.lDstWidth, info.lSrcWidth);
        m_srcWidth = info.lSrcWidth;
        m_keep = keepList(table);
    }

    bool run(int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO&) {
        if (phase == kReduceMoireLast) {
            return true;
        }
        requireImages(dst, src, false);
        if (src->lWidth != m_srcWidth || size_t(dst->lWidth) != m_keep.size() || dst->lSpp != src->lSpp) {
            fail(kReduceMoireMismatch);
        }
        const int32_t lines = std::min(src->lHeight, dst->lHeight);
        for (int32_t y = 0; y < lines; ++y) {
            gatherPixels(lineOf(src, y), size_t(src->lSpp), 0, m_keep, 0,
                         dst->lpImage + int64_t{y} * dst->lSync);
        }
        dst->lHeight = lines;
        return false;
    }

private:
    int32_t m_srcWidth = 0;
    std::vector<uint32_t> m_keep;
};

// Keeps the lines of each band that the y table keeps (repeating those it counts
// more than once), the table's cursor running on across bands.
class CVumResolutionConvertV final : public CVumWorkObject {
public:
    static constexpr int32_t kLastPhase = kReduceMoireRelease;
    static constexpr LastBand kLastBand = LastBand::kNothing;

    void init(const tagREDUCEMOIREFILTERINFO& info) {
        MakeSpreadCountTable(m_table, info.lDstHeight, info.lSrcHeight);
    }

    bool run(int32_t phase, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO&) {
        if (phase == kReduceMoireLast) {
            if (dst != nullptr && dst->lHeight > m_total) {
                dst->lHeight = static_cast<int32_t>(m_total);
            }
            return true;
        }
        requireImages(dst, src, true);
        const size_t n = size_t(src->lWidth) * size_t(src->lSpp);
        Output out{dst};
        for (int32_t y = 0; y < src->lHeight && m_next < m_table.size(); ++y, ++m_next) {
            for (uint16_t r = 0; r < m_table[m_next]; ++r) {
                if (uint8_t* line = out.next()) {
                    std::memcpy(line, lineOf(src, y), n);
                }
            }
        }
        dst->lHeight = static_cast<int32_t>(out.written);
        m_total += out.written;
        return false;
    }

private:
    std::vector<uint16_t> m_table;
    size_t m_next = 0;
    int64_t m_total = 0;
};

int32_t ReduceMoire(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    return runPhase<CVumReduceMoire>(dst, src, info, &tagREDUCEMOIREFILTERINFO::hReduceMoire);
}

int32_t MaskFilterH(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    return runPhase<CVumMaskFilterH>(dst, src, info, &tagREDUCEMOIREFILTERINFO::hMaskFilterH);
}

int32_t MaskFilterV(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    return runPhase<CVumMaskFilterV>(dst, src, info, &tagREDUCEMOIREFILTERINFO::hReduceMoire);
}

int32_t ResolutionConvertH(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    return runPhase<CVumResolutionConvertH>(dst, src, info, &tagREDUCEMOIREFILTERINFO::hResolutionConvertH);
}

int32_t ResolutionConvertV(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info) {
    return runPhase<CVumResolutionConvertV>(dst, src, info, &tagREDUCEMOIREFILTERINFO::hResolutionConvertV);
}
