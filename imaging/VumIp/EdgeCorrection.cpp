// Run-length correction of method 8's block map: the busy map, the run-length
// filter over its columns and rows, and the feedback of flipped blocks.
#include "VumIp/EdgeCorrection.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "VumIp/cbfunc_adaptregion.h"
#include "core/VumAssert.h"

static_assert(RunLenFilter::BWLenTable[0x00].count == 2 && RunLenFilter::BWLenTable[0x00].len[1] == 8);
static_assert(RunLenFilter::BWLenTable[0x55].count == 10);

namespace AdaptRegionBin {

int IpEdgeCorrection(CImageInfoPtr& edge) {
    VUM_ASSERT(edge.GetPtr() != nullptr && edge.Width() != 0);
    CImageInfoPtr map;
    if (EdgeCorrection::EdgeInfoToRoughBin(map, edge) == 0) {
        return 0;
    }
    if (ComplementEdge::RoughBinFilter(map) != 0) {
        EdgeCorrection::FeedbackRoughBinToEdgeInfo(edge, map);
    }
    return 1;
}

}  // namespace AdaptRegionBin

namespace EdgeCorrection {

int EdgeInfoToRoughBin(CImageInfoPtr& map, CImageInfoPtr& edge) {
    // One form serves: the map is a small fraction of the page.
    return IntegrityEdgeInfoToRoughBin(map, edge);
}

int IntegrityEdgeInfoToRoughBin(CImageInfoPtr& map, CImageInfoPtr& edge) {
    VUM_ASSERT(edge.GetPtr() != nullptr && edge.Width() != 0);
    const int32_t w = edge.Width();
    const int32_t h = edge.Height();
    if (!map.CreateImage(w, AlignedSync(w, 1), h, 1, 1, edge.XResolution(), edge.YResolution())) {
        return 0;
    }
    // Two codes a byte: bits 1 and 0 of kPair[b] for the high and the low nibble of b.
    static constexpr std::array<uint8_t, 256> kPair = [] {
        std::array<uint8_t, 256> t{};
        auto calm = [](int c) { return c != kEdgeBusyContrast && c != kEdgeBusyPlain ? 1 : 0; };
        for (int b = 0; b < 256; ++b) {
            t[size_t(b)] = uint8_t(calm(b >> 4) << 1 | calm(b & 0x0F));
        }
        return t;
    }();
    const int32_t whole = w / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* codes = edge.GetPtr() + int64_t(y) * edge.Sync();
        uint8_t* bits = map.GetPtr() + int64_t(y) * map.Sync();
        for (int32_t i = 0; i < whole; ++i, codes += 4) {
            bits[i] =
                uint8_t(kPair[codes[0]] << 6 | kPair[codes[1]] << 4 | kPair[codes[2]] << 2 | kPair[codes[3]]);
        }
        for (int32_t x = 8 * whole; x < w; ++x) {
            const uint8_t c = GetCode(edge.GetPtr() + int64_t(y) * edge.Sync(), x);
            if (c != kEdgeBusyContrast && c != kEdgeBusyPlain) {
                bits[x / 8] |= bBitMask[x % 8];
            }
        }
    }
    return 1;
}

uint8_t FeedbackCode(uint8_t code) {
    switch (code) {
        case kEdgeBusyContrast:
            return kEdgeWeak;
        case kEdgeBusyPlain:
            return kEdgeFlat;
        case kEdgeFlat:
            return kEdgeBusyPlain;
        case kEdgeWeak:
        case kEdgeStrong:
            return kEdgeBusyContrast;
        default:
            return kEdgeFlat;
    }
}

int FeedbackRoughBinToEdgeInfo(CImageInfoPtr& edge, CImageInfoPtr& map) {
    VUM_ASSERT(edge.Width() == map.Width());
    VUM_ASSERT(edge.Height() == map.Height());
    VUM_ASSERT(edge.Bps() == 4);
    VUM_ASSERT(edge.Spp() == 1);
    VUM_ASSERT(map.Bps() == 1);
    VUM_ASSERT(map.Spp() == 1);
    VUM_ASSERT(map.GetPtr() != nullptr && map.Width() != 0);
    const int32_t w = edge.Width();
    const int32_t h = edge.Height();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* codes = edge.GetPtr() + int64_t(y) * edge.Sync();
        const uint8_t* bits = map.GetPtr() + int64_t(y) * map.Sync();
        // Few blocks flip: whole bytes of the map without a set bit are passed over.
        for (int32_t x = 0; x < w; x += 8) {
            if (bits[x / 8] == 0) {
                continue;
            }
            for (int32_t k = x; k < std::min(x + 8, w); ++k) {
                if ((bits[k / 8] & bBitMask[k % 8]) != 0) {
                    SetCode(codes, k, FeedbackCode(GetCode(codes, k)));
                }
            }
        }
    }
    return 1;
}

}  // namespace EdgeCorrection

namespace ComplementEdge {

int RoughBinFilter(CImageInfoPtr& map) {
    VUM_ASSERT(map.Bps() == 1);
    VUM_ASSERT(map.Spp() == 1);
    CImageInfoPtr copy;
    if (!CopyCImageInfo(copy, map) || RunLenFilter::RunLenFilter(copy) == 0) {
        return 0;
    }
    XorImage(map, copy);
    return 1;
}

}  // namespace ComplementEdge

namespace RunLenFilter {

namespace {

constexpr uint16_t kProtected = 0x8000;

// All w bits of the line equal.
bool uniform(const uint8_t* line, int32_t w) {
    const uint8_t first = (line[0] & 0x80) != 0 ? 0xFF : 0x00;
    const int32_t whole = w / 8;
    for (int32_t i = 0; i < whole; ++i) {
        if (line[i] != first) {
            return false;
        }
    }
    const int32_t rest = w % 8;
    return rest == 0 || ((line[whole] ^ first) & bBitMaskF[rest]) == 0;
}

}  // namespace

int64_t SumRunLen(const tagBWT* p, int32_t n) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += p[i].set + p[i].clear;
    }
    return sum;
}

int32_t CompessRunLen(tagBWT* p, int32_t n) {
    if (n < 2) {
        return n;
    }
    int32_t out = 0;
    for (int32_t i = 1; i < n; ++i) {
        const tagBWT q = p[i];
        if (q.set == 0 && q.clear == 0) {
            continue;
        }
        if (p[out].clear != 0 && q.set != 0) {
            p[++out] = q;
        } else {
            p[out].set = uint16_t(p[out].set + q.set);
            p[out].clear = uint16_t(p[out].clear + q.clear);
        }
    }
    return out + 1;
}

int32_t GetRunLen(tagBWT* buf, const uint8_t* line, int32_t w) {
    // Length k of the line: the set run of pair k / 2 when k is even, else its clear run.
    auto length = [buf](int32_t k) -> uint16_t& { return k % 2 == 0 ? buf[k / 2].set : buf[k / 2].clear; };
    int32_t count = 0;
    for (int32_t i = 0; i < (w + 7) / 8; ++i) {
        const tagBWLEN& e = BWLenTable[line[i]];
        for (uint32_t j = 0; j < e.count; ++j) {
            length(count++) = e.len[j];
        }
    }
    // Keep the lengths that cover w bits, the last one cut to the rest.
    int32_t rest = w;
    int32_t used = 0;
    while (used < count && rest > 0) {
        uint16_t& l = length(used);
        if (l >= rest) {
            l = uint16_t(rest);
        }
        rest -= l;
        ++used;
    }
    if (used % 2 != 0) {
        length(used++) = 0;
    }
    const int32_t n = used / 2;
    VUM_ASSERT(SumRunLen(buf, n) == w);
    const int32_t merged = CompessRunLen(buf, n);
    VUM_ASSERT(SumRunLen(buf, merged) == w);
    return merged;
}

int32_t EraseRunLenNoise(tagBWT* p, int32_t n, int32_t len, int mode) {
    if (n <= 0) {
        return n;
    }
    // The runs reaching either end of the line exceed every limit while marked.
    (p[0].set != 0 ? p[0].set : p[0].clear) |= kProtected;
    (p[n - 1].clear != 0 ? p[n - 1].clear : p[n - 1].set) |= kProtected;
    for (int32_t i = 0; i < n; ++i) {
        if (mode == 0 && p[i].set <= len) {
            p[i].clear = uint16_t(p[i].clear + p[i].set);
            p[i].set = 0;
        } else if (mode == 1 && p[i].clear <= len) {
            p[i].set = uint16_t(p[i].set + p[i].clear);
            p[i].clear = 0;
        }
    }
    for (tagBWT* q : {&p[0], &p[n - 1]}) {
        q->set &= uint16_t(~kProtected);
        q->clear &= uint16_t(~kProtected);
    }
    return CompessRunLen(p, n);
}

void MemBitOn(uint8_t* line, int32_t first, int32_t count) {
    if (count <= 0) {
        return;
    }
    // A byte at a time: the partial first byte, whole bytes, the partial last byte.
    const int32_t end = first + count;
    int32_t lead = first / 8;
    const int32_t tail = end / 8;
    const uint8_t head = uint8_t(0xFF >> (first % 8));
    if (lead == tail) {
        line[lead] |= uint8_t(head & ~(0xFF >> (end % 8)));
        return;
    }
    line[lead++] |= head;
    std::memset(line + lead, 0xFF, size_t(tail - lead));
    if (end % 8 != 0) {
        line[tail] |= uint8_t(~(0xFF >> (end % 8)));
    }
}

void SetRunLen(uint8_t* line, int32_t w, const tagBWT* p, int32_t n) {
    std::memset(line, 0, size_t((w + 7) / 8));
    int32_t pos = 0;
    for (int32_t i = 0; i < n; ++i) {
        MemBitOn(line, pos, p[i].set);
        pos += p[i].set + p[i].clear;
    }
}

namespace {

// A line's bits in 64-bit words, bit b of the line at bit 63 - b % 64 of word
// 1 + b / 64; word 0 and the words after the line are padding.
class BitWords {
public:
    // Words for a line of up to w bits, twice over.
    static size_t wordsFor(int32_t w) { return 2 * (size_t(w + 63) / 64 + 2); }
    explicit BitWords(uint64_t* words) : m_words(words) {}

    void load(const uint8_t* line, int32_t w, bool pad) {
        m_w = w;
        m_count = size_t(w + 63) / 64 + 2;
        m_a = m_words;
        m_b = m_words + m_count;
        std::fill(m_a, m_a + m_count, pad ? ~uint64_t{0} : 0);
        const size_t bytes = size_t(w + 7) / 8;
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, line + i, 8);
            m_a[1 + i / 8] = __builtin_bswap64(word);
        }
        for (; i < bytes; ++i) {
            const int shift = 56 - 8 * int(i % 8);
            uint64_t& word = m_a[1 + i / 8];
            word = (word & ~(uint64_t{0xFF} << shift)) | (uint64_t{line[i]} << shift);
        }
        padTail(pad);
    }
    // Clears the set runs of at most len bits: every bit that no window of len + 1
    // set bits covers. The padding stands for runs going on past the ends.
    void open(int32_t len) {
        // The usual limits with the shift counts known.
        switch (len) {
            case 1:
                return openBy(std::integral_constant<int32_t, 1>{});
            case 2:
                return openBy(std::integral_constant<int32_t, 2>{});
            case 3:
                return openBy(std::integral_constant<int32_t, 3>{});
            case 4:
                return openBy(std::integral_constant<int32_t, 4>{});
            default:
                return openBy(len);
        }
    }
    // Complements the line's bits and sets the padding to `pad`.
    void invert(bool pad) {
        for (size_t j = 0; j < m_count; ++j) {
            m_a[j] = ~m_a[j];
        }
        m_a[0] = pad ? ~uint64_t{0} : 0;
        padTail(pad);
    }
    void store(uint8_t* line) const {
        const size_t bytes = size_t(m_w + 7) / 8;
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            const uint64_t word = __builtin_bswap64(m_a[1 + i / 8]);
            std::memcpy(line + i, &word, 8);
        }
        for (; i < bytes; ++i) {
            line[i] = uint8_t(m_a[1 + i / 8] >> (56 - 8 * int(i % 8)));
        }
        if (m_w % 8 != 0) {
            line[bytes - 1] &= bBitMaskF[m_w % 8];
        }
    }

private:
    template <class Len>
    void openBy(Len len) {
        // m_b: bit b is set when bits b .. b + len all are.
        for (size_t j = 0; j + 1 < m_count; ++j) {
            uint64_t e = m_a[j];
            for (int32_t k = 1; k <= len; ++k) {
                e &= (m_a[j] << k) | (m_a[j + 1] >> (64 - k));
            }
            m_b[j] = e;
        }
        m_b[m_count - 1] = m_a[m_count - 1];
        for (size_t j = 1; j < m_count; ++j) {
            uint64_t d = m_b[j];
            for (int32_t k = 1; k <= len; ++k) {
                d |= (m_b[j] >> k) | (m_b[j - 1] << (64 - k));
            }
            m_a[j] = d;
        }
    }

    // The bits from w on, in the line's last word and after it.
    void padTail(bool pad) {
        const size_t last = 1 + size_t(m_w) / 64;
        const int used = m_w % 64;
        if (used != 0 || last < m_count) {
            const uint64_t rest = used == 0 ? ~uint64_t{0} : (~uint64_t{0} >> used);
            if (last < m_count) {
                m_a[last] = pad ? (m_a[last] | rest) : (m_a[last] & ~rest);
            }
        }
        for (size_t j = last + 1; j < m_count; ++j) {
            m_a[j] = pad ? ~uint64_t{0} : 0;
        }
    }

    uint64_t* m_words;
    uint64_t* m_a = nullptr;
    uint64_t* m_b = nullptr;
    int32_t m_w = 0;
    size_t m_count = 0;
};

void filterLine(BitWords& bits, uint8_t* line, int32_t w, int32_t len) {
    VUM_ASSERT(w > 0 && len >= 1 && len < 64);
    bits.load(line, w, true);
    bits.open(len);
    // The clear runs: the same opening on the complement.
    bits.invert(true);
    bits.open(len);
    bits.invert(false);
    bits.store(line);
}

// The opening of filterLine down the columns of `rows` words: word y of a column
// keeps the bits that some len + 1 set bits in a row cover, rows outside counting
// as set. `padded` holds rows + 2 * len words, the column from word len on.
template <class Len>
void openColumnBy(uint64_t* padded, int32_t rows, Len len) {
    std::fill(padded, padded + len, ~uint64_t{0});
    std::fill(padded + len + rows, padded + 2 * len + rows, ~uint64_t{0});
    // In place: word j becomes the AND of words j .. j + len (j < rows + len).
    for (int32_t j = 0; j < rows + len; ++j) {
        uint64_t e = padded[j];
        for (int32_t k = 1; k <= len; ++k) {
            e &= padded[j + k];
        }
        padded[j] = e;
    }
    // Row y: the OR of those for y .. y + len.
    for (int32_t y = 0; y < rows; ++y) {
        uint64_t d = padded[y];
        for (int32_t k = 1; k <= len; ++k) {
            d |= padded[y + k];
        }
        padded[y] = d;
    }
}

void openColumn(uint64_t* padded, int32_t rows, int32_t len) {
    switch (len) {
        case 1:
            return openColumnBy(padded, rows, std::integral_constant<int32_t, 1>{});
        case 2:
            return openColumnBy(padded, rows, std::integral_constant<int32_t, 2>{});
        case 3:
            return openColumnBy(padded, rows, std::integral_constant<int32_t, 3>{});
        case 4:
            return openColumnBy(padded, rows, std::integral_constant<int32_t, 4>{});
        default:
            return openColumnBy(padded, rows, len);
    }
}

// filterLine along every column: each bit position of a row's bytes is its own
// column, so eight bytes of every row go through at once.
void filterColumns(CImageInfoPtr& img, uint64_t* column, int32_t len) {
    const int32_t h = img.Height();
    const size_t bytes = size_t(img.Width() + 7) / 8;
    uint8_t* base = img.GetPtr();
    const int64_t sync = img.Sync();
    for (size_t first = 0; first < bytes; first += 8) {
        const size_t n = std::min<size_t>(8, bytes - first);
        uint64_t* col = column + len;
        for (int32_t y = 0; y < h; ++y) {
            uint64_t word = 0;
            if (n == 8) {
                std::memcpy(&word, base + y * sync + int64_t(first), 8);
            } else {
                std::memcpy(&word, base + y * sync + int64_t(first), n);
            }
            col[y] = word;
        }
        openColumn(column, h, len);
        // The clear runs: the same opening of the complement.
        for (int32_t y = h - 1; y >= 0; --y) {
            column[len + y] = ~column[y];
        }
        openColumn(column, h, len);
        for (int32_t y = 0; y < h; ++y) {
            const uint64_t word = ~column[y];
            if (n == 8) {
                std::memcpy(base + y * sync + int64_t(first), &word, 8);
            } else {
                std::memcpy(base + y * sync + int64_t(first), &word, n);
            }
        }
    }
}

}  // namespace

void FilterRunLine(uint8_t* line, int32_t w, int32_t len) {
    std::vector<uint64_t> words(BitWords::wordsFor(w));
    BitWords bits(words.data());
    filterLine(bits, line, w, len);
}

int RunLenFilter(CImageInfoPtr& img) {
    VUM_ASSERT(img.GetPtr() != nullptr && img.Width() != 0);
    const int32_t w = img.Width();
    const int32_t h = img.Height();
    _CBuf<uint64_t> buf;
    _CBuf<uint64_t> column;
    if (!buf.SetSize(BitWords::wordsFor(w)) || !column.SetSize(size_t(h) + 2 * 4)) {
        return 0;
    }
    BitWords bits(buf.Get());
    uint8_t* base = img.GetPtr();
    const int64_t sync = img.Sync();
    for (int32_t len = 1; len <= 4; ++len) {
        // Columns, rows, columns, rows.
        for (int pass = 0; pass < 4; ++pass) {
            if (pass % 2 == 0) {
                filterColumns(img, column.Get(), len);
                continue;
            }
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* line = base + y * sync;
                if (uniform(line, w)) {
                    continue;  // one run, reaching both ends: nothing to erase
                }
                filterLine(bits, line, w, len);
            }
        }
    }
    return 1;
}

}  // namespace RunLenFilter
