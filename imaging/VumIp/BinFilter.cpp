// The binary pattern filter (see BinFilter.h).
#include "VumIp/BinFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "VumIp/TextSlant.h"
#include "core/Alloc.h"
#include "core/StatusCodes.h"

// --- Condition tables ---------------------------------------------------------

namespace {

// Filters 1-bit pages by looking up the 3 x 3 neighbourhood of a pixel as a nine-bit index and
// flipping the pixel where the table marks it. SetMode fills that table and BuildPairTable derives
// the faster lookup forms from it. A filter copies lines into a window of three, so its state
// spans bands: Start takes a band, Rect feeds its lines, and Finish hands out the held last line.
// The entry points keep one or two filters in the caller's record from BinFilterStart to
// BinFilterEnd, and report trouble through the last error.
template <size_t N, size_t M>
constexpr std::array<uint32_t, N + M> merged(const std::array<uint32_t, N>& a,
                                             const std::array<uint32_t, M>& b) {
    std::array<uint32_t, N + M> out{};
    size_t i = 0;
    size_t j = 0;
    for (size_t k = 0; k < N + M; ++k) {
        // The tests run in this order so that b[j] is not read once b is used up. A value present
        // in both inputs would come out twice and then fail the strict ordering test in
        // isConditionTable.
        out[k] = j >= M || (i < N && a[i] < b[j]) ? a[i++] : b[j++];
    }
    return out;
}

template <size_t N>
constexpr bool isConditionTable(const std::array<uint32_t, N>& t) {
    for (size_t k = 0; k < N; ++k) {
        // Bit 4 is the centre pixel, so each entry describes a set pixel; 511, the all-set
        // neighbourhood, is excluded. Strict ascent also rules out duplicates.
        if ((t[k] & 0x10) == 0 || t[k] >= 511 || (k > 0 && t[k - 1] >= t[k])) {
            return false;
        }
    }
    return true;
}

constexpr std::array<uint32_t, 128> kLevel1{
    16,  17,  18,  19,  20,  21,  22,  24,  25,  26,  28,  48,  49,  50,  51,  52,  53,  54,  56,
    57,  58,  60,  80,  81,  82,  84,  88,  112, 113, 114, 116, 120, 144, 145, 146, 147, 148, 149,
    150, 152, 153, 154, 156, 176, 177, 178, 179, 180, 181, 182, 184, 185, 186, 188, 208, 209, 210,
    212, 216, 240, 241, 242, 244, 248, 272, 273, 274, 275, 276, 277, 278, 280, 281, 282, 284, 304,
    305, 306, 307, 308, 309, 310, 312, 313, 314, 316, 336, 337, 338, 340, 344, 368, 369, 370, 372,
    376, 400, 401, 402, 403, 404, 405, 406, 408, 409, 410, 412, 432, 433, 434, 435, 436, 437, 438,
    440, 441, 442, 444, 464, 465, 466, 468, 472, 496, 497, 498, 500, 504};
constexpr std::array<uint32_t, 52> kAdded2{23,  27,  29,  30,  31,  55,  83,  85,  86,  87,  89,  90,  91,
                                           92,  93,  94,  95,  115, 117, 118, 119, 151, 211, 213, 214, 215,
                                           279, 283, 285, 286, 287, 311, 339, 341, 342, 343, 345, 346, 347,
                                           348, 349, 350, 351, 371, 373, 374, 375, 407, 467, 469, 470, 471};
constexpr std::array<uint32_t, 42> kAdded3{
    59,  61,  62,  63,  121, 122, 123, 124, 125, 126, 155, 157, 158, 159, 183, 187, 189, 190, 217, 218, 219,
    220, 221, 222, 243, 245, 246, 249, 250, 252, 315, 317, 318, 377, 378, 380, 411, 413, 414, 473, 474, 476};
constexpr std::array<uint32_t, 3> kAdded4{381, 477, 501};
constexpr std::array<uint32_t, 20> kAdded5{127, 223, 247, 253, 319, 379, 382, 383, 415, 439,
                                           445, 475, 478, 479, 499, 502, 503, 505, 508, 509};
constexpr std::array<uint32_t, 10> kAdded6{191, 251, 254, 255, 443, 446, 447, 506, 507, 510};

// Each level contains the whole of the level before it, so a higher level flips at least the same
// patterns. The sizes grow 128, 180, 222, 225, 245, 255, and the array types of the CONDITION_
// copies must match them.
constexpr auto kLevel2 = merged(kLevel1, kAdded2);
constexpr auto kLevel3 = merged(kLevel2, kAdded3);
constexpr auto kLevel4 = merged(kLevel3, kAdded4);
constexpr auto kLevel5 = merged(kLevel4, kAdded5);
constexpr auto kLevel6 = merged(kLevel5, kAdded6);

static_assert(isConditionTable(kLevel1) && isConditionTable(kLevel2) && isConditionTable(kLevel3) &&
              isConditionTable(kLevel4) && isConditionTable(kLevel5) && isConditionTable(kLevel6));
// Level 6 is every index with the centre set but the all-set one.
static_assert(kLevel6.size() == 255 && kLevel6.front() == 16 && kLevel6.back() == 510);

}  // namespace

const std::array<uint32_t, 128> CONDITION_Level1 = kLevel1;
const std::array<uint32_t, 180> CONDITION_Level2 = kLevel2;
const std::array<uint32_t, 222> CONDITION_Level3 = kLevel3;
const std::array<uint32_t, 225> CONDITION_Level4 = kLevel4;
const std::array<uint32_t, 245> CONDITION_Level5 = kLevel5;
const std::array<uint32_t, 255> CONDITION_Level6 = kLevel6;

// An unknown level yields an empty span, which would leave a filter's table without marks;
// makeFilters refuses such modes before a filter is made.
std::span<const uint32_t> ConditionTable(uint32_t level) {
    switch (level) {
        case 1:
            return CONDITION_Level1;
        case 2:
            return CONDITION_Level2;
        case 3:
            return CONDITION_Level3;
        case 4:
            return CONDITION_Level4;
        case 5:
            return CONDITION_Level5;
        case 6:
            return CONDITION_Level6;
        default:
            return {};
    }
}

// --- CBinFilter ---------------------------------------------------------------

namespace {

// Indices read as three rows of three bits, from above left (bit 8) to below right (bit 0). 488 is
// 111 101 000: a clear pixel with ink above and on both sides. Groups with one pattern leave the
// other slots at 0, so loops must stop at count or they would touch index 0.
struct PatternGroup {
    uint32_t bit;
    std::array<uint16_t, 4> indices;
    int count;
};

constexpr PatternGroup kPatternGroups[] = {
    {BINFILTER_FILL_NOTCH, {488, 203, 47, 422}, 4},
    {BINFILTER_REMOVE_BUMP, {23, 308, 464, 89}, 4},
    {BINFILTER_FILL_HOLE, {495}, 1},
    {BINFILTER_REMOVE_DOT, {16}, 1},
    {BINFILTER_JOIN_CLEAR, {443, 254, 471, 381}, 4},
    {BINFILTER_JOIN_SET, {68, 257, 40, 130}, 4},
};

// The bits that the eight neighbourhoods of one byte read from a line word (the
// byte in bits 8..15, its neighbours' nearest pixels in bits 7 and 16).
constexpr uint32_t kByteNeighbourhood = 0x1FF80;

}  // namespace

CBinFilter::CBinFilter(uint32_t mode) : m_ulMode(mode) {}

CBinFilter::~CBinFilter() {
    ReleaseLineBuff();
}

// Unmarks the patterns of the named groups but leaves m_ulMode and other table entries alone. The
// derived forms are rebuilt because the line code reads those, not m_bTable.
void CBinFilter::InitMode() {
    for (const PatternGroup& g : kPatternGroups) {
        for (int k = 0; k < g.count; ++k) {
            m_bTable[g.indices[size_t(k)]] = 0;
        }
    }
    BuildPairTable();
}

void CBinFilter::BuildPairTable() {
    // The index holds four columns of three lines, and the middle two columns are the pixels
    // judged. Shift 1 judges the left one (result bit 2), shift 0 the right one (result bit 1).
    // With only index 16 marked, 0x040 gives 2: the left pixel is an isolated dot, while the right
    // one reads index 32.
    for (uint32_t index = 0; index < 4096; ++index) {
        const uint32_t prev = index >> 8;
        const uint32_t cur = (index >> 4) & 0xF;
        const uint32_t next = index & 0xF;
        m_bPairTable[index] = uint8_t((IsPattern(m_bTable, prev, cur, next, 1) ? 2 : 0) |
                                      (IsPattern(m_bTable, prev, cur, next, 0) ? 1 : 0));
    }
    // Records whether an all-clear or all-set neighbourhood flips. FlipLine may pass over uniform
    // stretches only when neither does.
    m_bUniformFlips = m_bTable[0] != 0 || m_bTable[511] != 0;

    // Bit 8 of the table index (the pixel above left) at the top, bit 0 (below right)
    // at the bottom; equal children merge, equal nodes are shared.
    m_lFlipNodes = 0;
    bool fits = true;
    // Builds a decision diagram over the nine index bits. A returned 0 or 1 is a constant answer
    // and k + 2 refers to node k. Children are stored before their parent, so FlipLineWords can
    // evaluate the nodes in one forward pass.
    const auto build = [&](const auto& self, int level, uint32_t prefix) -> uint8_t {
        if (level == 0) {
            return m_bTable[prefix] != 0 ? 1 : 0;
        }
        const int bit = level - 1;
        const uint8_t lo = self(self, bit, prefix);
        const uint8_t hi = self(self, bit, prefix | 1u << bit);
        // When both branches agree, the bit has no influence and needs no node. After an overflow
        // the value no longer matters, as the diagram is discarded.
        if (lo == hi || !fits) {
            return lo;
        }
        // Sharing equal nodes keeps the diagram small. With only index 16 marked every bit
        // matters: the chain has nine nodes, bit 0 gets reference 2 and the root, bit 8, gets
        // reference 10.
        for (int32_t k = 0; k < m_lFlipNodes; ++k) {
            const FlipNode& f = m_flipNodes[k];
            if (f.bit == bit && f.lo == lo && f.hi == hi) {
                return uint8_t(k + 2);
            }
        }
        if (m_lFlipNodes == kMaxFlipNodes) {
            fits = false;
            return lo;
        }
        m_flipNodes[m_lFlipNodes] = FlipNode{uint8_t(bit), lo, hi};
        return uint8_t(2 + m_lFlipNodes++);
    };
    m_bFlipRoot = build(build, 9, 0);
    if (!fits) {
        // A count of -1 sends FlipLine to the byte form, which needs only the pair table.
        m_lFlipNodes = -1;
    }
}

void CBinFilter::SetMode(uint32_t mode) {
    m_ulMode = mode;
    std::memset(m_bTable, 0, sizeof m_bTable);
    for (const PatternGroup& g : kPatternGroups) {
        if ((mode & g.bit) != 0) {
            for (int k = 0; k < g.count; ++k) {
                m_bTable[g.indices[size_t(k)]] = 1;
            }
        }
    }
    BuildPairTable();
}

// Takes three columns from each line word, starting shift bits up, and joins them with the upper
// line in the high bits. Bits outside the three columns are masked off, so callers may pass wider
// words.
bool CBinFilter::IsPattern(const uint8_t* table, uint32_t prev, uint32_t cur, uint32_t next, int shift) {
    const uint32_t index = ((prev >> shift) & 7) << 6 | ((cur >> shift) & 7) << 3 | ((next >> shift) & 7);
    return table[index] != 0;
}

// The buffers only grow here; a request that already fits keeps them and their contents.
bool CBinFilter::AllocLineBuff(int32_t size) {
    return size <= m_lBuffSize || ReNew(size);
}

// Cuts one zeroed block into the four line buffers. Old contents are copied by role and not as one
// piece, because the pointers trade places as lines are filtered. On failure the old buffers stay
// in use.
bool CBinFilter::ReNew(int32_t size) {
    uint8_t* buffer = Vum::Rastro::detail::allocZeroed(size_t(size) * 4);
    if (buffer == nullptr) {
        return false;
    }
    uint8_t** lines[] = {&m_pPrev, &m_pCur, &m_pNext, &m_pOut};
    for (size_t k = 0; k < std::size(lines); ++k) {
        uint8_t* slot = buffer + k * size_t(size);
        uint8_t*& line = *lines[k];
        if (line != nullptr) {
            std::memcpy(slot, line, size_t(std::min(m_lBuffSize, size)));
        }
        line = slot;
    }
    delete[] m_pLineBuff;
    m_pLineBuff = buffer;
    m_lBuffSize = size;
    return true;
}

void CBinFilter::ReleaseLineBuff() {
    delete[] m_pLineBuff;
    m_pLineBuff = m_pPrev = m_pCur = m_pNext = m_pOut = nullptr;
    m_lBuffSize = 0;
}

// Predicts how many lines TakeLine and Finish will deliver, without changing any state, so it must
// be kept in step with them. A new page with 5 lines gives 1 + 3 = 4, the fifth being held; with
// last set it gives 5. A filter already holding two lines delivers one for each line it gets.
int32_t CBinFilter::Deliveries(int32_t lines, bool last) const {
    int32_t held = m_lHeld;
    int32_t delivered = 0;
    if (lines > 0 && held == 0) {
        ++delivered;  // the first line, unchanged
        ++held;
        --lines;
    }
    if (lines > 0 && held == 1) {
        ++held;  // held until the line below it arrives
        --lines;
    }
    delivered += std::max(lines, 0);
    return delivered + (last && held == 2 ? 1 : 0);
}

int CBinFilter::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    if (info != nullptr) {
        m_info = {info->ulSize, info->ulMode, info->ulLines, info->hFilter, info->hFilter2};
    }
    m_pDst = dst != nullptr ? dst->lpImage : nullptr;
    m_lDstSync = dst != nullptr ? dst->lSync : 0;
    m_pSrc = src != nullptr ? src->lpImage : nullptr;
    m_lSrcLines = src != nullptr ? std::max(src->lHeight, 0) : 0;
    m_lDelivered = 0;
    // A failure is lasting: later bands are taken with no lines, so Rect does nothing.
    if (m_bFailed) {
        m_lSrcLines = 0;
        return 0;
    }
    // Width, stride and table are fixed by the first band that has lines, since the line buffers
    // and the window rely on one geometry for the page. Later bands change only the band pointers
    // and counts.
    if (m_lHeld == 0 && m_lSrcLines > 0) {  // the first band of a page
        m_lWidth = src->lWidth;
        m_lSrcSync = src->lSync;
        if (!AllocLineBuff(m_lSrcSync)) {
            m_bFailed = true;
            m_lSrcLines = 0;
            IpSetLastError(kErrNotEnoughMemory);
            return 0;
        }
        SetMode(m_ulMode);
    }
    return 1;
}

void CBinFilter::Deliver(const uint8_t* line) {
    // The smaller stride limits the copy, so neither line is overrun. Destination bytes beyond the
    // source stride are left as they were.
    std::memcpy(m_pDst, line, size_t(std::min(m_lSrcSync, m_lDstSync)));
    m_pDst += m_lDstSync;
    ++m_lDelivered;
}

namespace {

// Eight bytes of a line from byte i, the first in the top bits; bytes at or past the
// line's end read as clear.
inline uint64_t lineWord(const uint8_t* line, int32_t i, int32_t sync) {
    uint64_t w = 0;
    // The byte swap puts the leftmost pixel in bit 63, so shifting a word moves pixels along the
    // line.
    if (i + 8 <= sync) {
        std::memcpy(&w, line + i, 8);
        return __builtin_bswap64(w);
    }
    // Near the end the bytes are gathered singly to stay inside the line. With sync 10 and i = 8,
    // bytes 8 and 9 fill bits 63 to 48 and the rest is 0.
    for (int32_t k = 0; i + k < sync; ++k) {
        w |= uint64_t{line[i + k]} << (56 - 8 * k);
    }
    return w;
}

}  // namespace

// Computes the flips of 64 pixels at once. Each of the nine neighbour positions becomes a word in
// which bit n belongs to pixel n, and each diagram node selects between its two child words bit by
// bit. The root word then marks the pixels to flip.
void CBinFilter::FlipLineWords(int32_t bytes, uint8_t leftFill, uint8_t lastMask) {
    const uint8_t* const lines[3] = {m_pPrev, m_pCur, m_pNext};
    const int32_t sync = m_lSrcSync;
    // The nine neighbourhood bits of the 64 pixels from byte i, numbered as the flip
    // table's index.
    const auto neighbourhood = [&](int32_t i, uint64_t* bits) {
        for (int l = 0; l < 3; ++l) {
            const uint8_t* line = lines[l];
            const uint64_t w = lineWord(line, i, sync);
            // The pixel beside the word comes from the adjoining byte. At the start of the line
            // leftFill stands in for it; past the stride the right neighbour counts as clear.
            const uint64_t left = i == 0 ? leftFill & 1u : line[i - 1] & 1u;
            const uint64_t right = i + 8 < sync ? line[i + 8] >> 7 : 0u;
            bits[8 - 3 * l] = w >> 1 | left << 63;
            bits[7 - 3 * l] = w;
            bits[6 - 3 * l] = w << 1 | right;
        }
    };
    // Four words a round: the diagram's nodes depend on each other, the words do not.
    constexpr int kWords = 4;
    // Slots 0 and 1 hold the constant answers, so a child reference from the diagram can index
    // this array directly.
    uint64_t value[2 + kMaxFlipNodes][kWords];
    for (int k = 0; k < kWords; ++k) {
        value[0][k] = 0;
        value[1][k] = ~uint64_t{0};
    }
    int32_t i = 0;
    // The comparison is strict so that the line's last word is left to the loop below, which
    // applies lastMask. With 32 bytes this loop does not run; with 33 it runs once.
    for (; i + 8 * kWords < bytes; i += 8 * kWords) {
        uint64_t bits[kWords][9];
        for (int k = 0; k < kWords; ++k) {
            neighbourhood(i + 8 * k, bits[k]);
        }
        for (int32_t n = 0; n < m_lFlipNodes; ++n) {
            const FlipNode& f = m_flipNodes[n];
            for (int k = 0; k < kWords; ++k) {
                const uint64_t b = bits[k][f.bit];
                value[n + 2][k] = (b & value[f.hi][k]) | (~b & value[f.lo][k]);
            }
        }
        for (int k = 0; k < kWords; ++k) {
            const uint64_t out = __builtin_bswap64(bits[k][4] ^ value[m_bFlipRoot][k]);
            std::memcpy(m_pOut + i + 8 * k, &out, 8);
        }
    }
    for (; i < bytes; i += 8) {
        uint64_t bits[9];
        neighbourhood(i, bits);
        for (int32_t n = 0; n < m_lFlipNodes; ++n) {
            const FlipNode& f = m_flipNodes[n];
            const uint64_t b = bits[f.bit];
            value[n + 2][0] = (b & value[f.hi][0]) | (~b & value[f.lo][0]);
        }
        const uint64_t flips = __builtin_bswap64(value[m_bFlipRoot][0]);
        if (i + 8 < bytes) {
            const uint64_t out = __builtin_bswap64(bits[4]) ^ flips;
            std::memcpy(m_pOut + i, &out, 8);
            continue;
        }
        uint8_t f[8];
        std::memcpy(f, &flips, 8);
        // The swap above put the flips in memory order, so f[k] belongs to byte i + k. This last
        // stretch has one to eight bytes and is written singly, leaving the output beyond bytes
        // untouched.
        f[bytes - 1 - i] &= lastMask;
        for (int32_t k = 0; i + k < bytes; ++k) {
            m_pOut[i + k] = uint8_t(m_pCur[i + k] ^ f[k]);
        }
    }
}

void CBinFilter::FlipLine(int32_t bytes, uint8_t leftFill, uint8_t lastMask) {
    // The word form where the diagram is small; the plain paths keep the byte form.
    if (m_lFlipNodes >= 0 && IsSSE2FeatureAvailable()) {
        FlipLineWords(bytes, leftFill, lastMask);
        return;
    }
    const uint8_t* const p = m_pPrev;
    const uint8_t* const c = m_pCur;
    const uint8_t* const n = m_pNext;
    uint8_t* const out = m_pOut;
    const int32_t sync = m_lSrcSync;
    // The bytes left of byte i in the three lines.
    uint32_t pl = leftFill;
    uint32_t cl = leftFill;
    uint32_t nl = leftFill;
    int32_t nextRun = 0;  // where eight uniform bytes are looked for next
    for (int32_t i = 0; i < bytes;) {
        // Paper and solid ink are never flipped by a table that does not mark them:
        // eight such bytes, with the pixels beside them, are passed at once. Where
        // none were found, the next eight bytes are judged one by one.
        if (!m_bUniformFlips && i >= nextRun && i + 8 < sync && i + 8 <= bytes) {
            uint64_t pw;
            uint64_t cw;
            uint64_t nw;
            std::memcpy(&pw, p + i, 8);
            std::memcpy(&cw, c + i, 8);
            std::memcpy(&nw, n + i, 8);
            // Bit 0 says that the side pixel is set in all three lines, bit 1 that it is set in at
            // least one. So 0 means clear in all three and 3 means set in all three.
            const uint32_t left = (pl & cl & nl & 1) | ((pl | cl | nl) & 1) << 1;
            const uint32_t right =
                (p[i + 8] & c[i + 8] & n[i + 8]) >> 7 | ((p[i + 8] | c[i + 8] | n[i + 8]) >> 7) << 1;
            const bool paper = (pw | cw | nw) == 0 && (left | right) == 0;
            const bool ink = (pw & cw & nw) == ~uint64_t{0} && (left & right) == 3;
            if (paper || ink) {
                std::memcpy(out + i, c + i, 8);
                pl = p[i + 7];
                cl = c[i + 7];
                nl = n[i + 7];
                i += 8;
                continue;
            }
            nextRun = i + 8;
        }
        // Each word holds the byte to the left in bits 23 to 16, the byte itself in 15 to 8 and
        // the one to the right in 7 to 0.
        const uint32_t prev = pl << 16 | uint32_t{p[i]} << 8 | (i + 1 < sync ? p[i + 1] : 0u);
        const uint32_t cur = cl << 16 | uint32_t{c[i]} << 8 | (i + 1 < sync ? c[i + 1] : 0u);
        const uint32_t next = nl << 16 | uint32_t{n[i]} << 8 | (i + 1 < sync ? n[i + 1] : 0u);
        uint32_t flips = 0;
        if (m_bUniformFlips || (((prev | cur | next) & kByteNeighbourhood) != 0 &&
                                (prev & cur & next & kByteNeighbourhood) != kByteNeighbourhood)) {
            // Two pixels a lookup: four columns of each line around the pair.
            for (int j = 0; j < 8; j += 2) {
                // The pair and one column on each side are brought down to bits 3 to 0. For j = 0
                // these are bits 16 to 13, for pixels 0 and 1; for j = 6 they are bits 10 to 7,
                // for pixels 6 and 7.
                const int shift = 13 - j;
                const uint32_t index =
                    ((prev >> shift) & 0xF) << 8 | ((cur >> shift) & 0xF) << 4 | ((next >> shift) & 0xF);
                flips |= uint32_t{m_bPairTable[index]} << (6 - j);
            }
        }
        if (i == bytes - 1) {
            flips &= lastMask;
        }
        out[i] = uint8_t(c[i] ^ flips);
        pl = p[i];
        cl = c[i];
        nl = n[i];
        ++i;
    }
}

// Judges the whole stride, padding bits included. Because the output becomes the line above, a
// flip in one line influences the next. The second swap makes the line just read current and frees
// the old one for the next input.
void CBinFilter::Line() {
    FlipLine(m_lSrcSync, 0x00, 0xFF);
    Deliver(m_pOut);
    std::swap(m_pPrev, m_pOut);  // the filtered line is the one above the next
    std::swap(m_pCur, m_pNext);
}

// Moves one source line into the window. The first line of a page has nothing above it and goes
// out unchanged; from the third line on, each arrival supplies the line below the current one,
// which can then be judged. Copying the lines lets the window outlast the caller's band.
void CBinFilter::TakeLine() {
    switch (m_lHeld) {
        case 0:
            std::memcpy(m_pPrev, m_pSrc, size_t(m_lSrcSync));
            Deliver(m_pPrev);
            m_lHeld = 1;
            break;
        case 1:
            std::memcpy(m_pCur, m_pSrc, size_t(m_lSrcSync));
            m_lHeld = 2;
            break;
        default:
            std::memcpy(m_pNext, m_pSrc, size_t(m_lSrcSync));
            Line();
            break;
    }
    m_pSrc += m_lSrcSync;
    --m_lSrcLines;
}

void CBinFilter::Rect() {
    while (m_lSrcLines > 0 && !m_bFailed) {
        TakeLine();
    }
}

void CBinFilter::Finish() {
    // The last line has no line below it and goes out unfiltered. A page of one line ends with
    // m_lHeld at 1 and was already delivered by TakeLine.
    if (m_lHeld == 2 && !m_bFailed) {
        Deliver(m_pCur);
    }
    // Going back to 0 makes the next band with lines count as the start of a new page.
    m_lHeld = 0;
    ReleaseLineBuff();
}

// --- CBinFilter2 --------------------------------------------------------------

CBinFilter2::CBinFilter2(uint32_t mode) : CBinFilter(mode) {}

void CBinFilter2::SetMode(uint32_t mode) {
    m_ulMode = mode;
    std::memset(m_bTable, 0, sizeof m_bTable);
    const bool setPixels = (mode & BINFILTER_SET_PIXELS) != 0;
    for (const uint32_t p : ConditionTable(mode & BINFILTER_LEVEL_MASK)) {
        // The condition indices describe set pixels. With BINFILTER_SET_PIXELS, index 16 removes a
        // lone set pixel; without it the complement, 495, is marked and a lone clear pixel is
        // filled.
        m_bTable[setPixels ? p : ~p & 0x1FF] = 1;
    }
    BuildPairTable();
}

int CBinFilter2::Start(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    const int r = CBinFilter::Start(dst, src, info);
    // Read after the base Start, which may have just taken over a new page's width.
    m_lWidthMod8 = m_lWidth % 8;
    return r;
}

void CBinFilter2::Line() {
    const int32_t pixelBytes = (m_lWidth + 7) / 8;
    const int32_t bytes = std::min(m_lSrcSync, pixelBytes);
    // The column left of the line is taken to have the colour of the pixels being judged.
    const uint8_t leftFill = (m_ulMode & BINFILTER_SET_PIXELS) != 0 ? 0xFF : 0x00;
    // FlipLine writes only the bytes that hold pixels, so the rest of the stride has to be copied
    // first.
    std::memcpy(m_pOut, m_pCur, size_t(m_lSrcSync));
    // The line's last pixel and the bits beyond it keep their value.
    FlipLine(bytes, leftFill, bytes == pixelBytes ? bMask_BinFilter2[m_lWidthMod8] : 0xFF);
    Deliver(m_pOut);
    // Lines are judged on unfiltered neighbours: the unfiltered line moves up.
    uint8_t* spare = m_pPrev;
    // Only the three input lines rotate and m_pOut stays scratch space, unlike in
    // CBinFilter::Line.
    m_pPrev = m_pCur;
    m_pCur = m_pNext;
    m_pNext = spare;
}

// --- Entry points -------------------------------------------------------------

namespace {

// img is 1-bit with one sample, its lines hold `width` pixels and its buffer holds
// `lines` lines.
bool holdsLines(const tagVUMIMAGEINFO& img, int32_t width, int64_t lines) {
    if (img.lBps != 1 || img.lSpp != 1 || img.lSync < (width + 7) / 8 || img.lSync <= 0 || lines < 0) {
        return false;
    }
    // The size is compared in 64 bits to keep the product from overflowing. An image that has to
    // supply no lines needs no buffer.
    return lines == 0 || (img.lpImage != nullptr && int64_t{img.tImageSize} >= lines * img.lSync);
}

template <class Filter>
Filter* makeFilter(uint32_t mode) {
    return Vum::Rastro::detail::allocationShouldFail() ? nullptr : new (std::nothrow) Filter(mode);
}

void releaseFilters(tagBINFILTERINFO* info) {
    delete info->hFilter;
    delete info->hFilter2;
    info->hFilter = nullptr;
    info->hFilter2 = nullptr;
}

// With the handles gone, later calls on this record find no filter and write nothing until
// BinFilterStart makes new ones.
void fail(tagBINFILTERINFO* info, uint32_t error) {
    releaseFilters(info);
    IpSetLastError(error);
}

// The filters of ulMode into the record; false (with the last error) when the mode
// names a level without a table or memory runs out. A mode without a pattern bit
// makes none.
bool makeFilters(tagBINFILTERINFO* info) {
    const uint32_t mode = info->ulMode;
    // A level takes precedence: when one is given, the joining and smoothing bits select no filter
    // of their own.
    if ((mode & BINFILTER_LEVELS) != 0) {
        if (!HasConditionTable(mode)) {
            IpSetLastError(kErrInvalidParameter);
            return false;
        }
        info->hFilter = makeFilter<CBinFilter2>(mode);
    } else if ((mode & BINFILTER_JOINING) != 0 && (mode & BINFILTER_SMOOTHING) != 0) {
        // Two filters form two stages. hFilter2 joins first and hFilter smooths its output, so
        // smoothing sees the joined page.
        info->hFilter2 = makeFilter<CBinFilter>(mode & BINFILTER_JOINING);
        info->hFilter = makeFilter<CBinFilter>(mode & BINFILTER_SMOOTHING);
        // Dropping hFilter too lets the common test below report either failure, and no half-built
        // pair remains.
        if (info->hFilter2 == nullptr) {
            delete info->hFilter;
            info->hFilter = nullptr;
        }
    } else if ((mode & (BINFILTER_JOINING | BINFILTER_SMOOTHING)) != 0) {
        info->hFilter = makeFilter<CBinFilter>(mode);
    } else {
        return true;
    }
    if (info->hFilter == nullptr) {
        fail(info, kErrNotEnoughMemory);
        return false;
    }
    return true;
}

// One stage through one filter.
void pass(CBinFilter& filter, tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info, bool last) {
    filter.Start(dst, src, info);
    filter.Rect();
    if (last) {
        filter.Finish();
    }
}

// Runs a band (src may be null at the end) through the record's filters into dst.
void runBand(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info, bool last) {
    CBinFilter* first = info->hFilter2 != nullptr ? info->hFilter2 : info->hFilter;
    CBinFilter* second = info->hFilter2 != nullptr ? info->hFilter : nullptr;
    if (first == nullptr) {
        return;  // no pattern bit: nothing is written
    }
    int32_t width = first->PageWidth();
    const int32_t lines = src != nullptr ? src->lHeight : 0;
    if (src != nullptr) {
        // A later band must match the page's width and stride, since the filter copies whole
        // strides into buffers sized at the page start. An empty band only needs the same width.
        const bool sameGeometry =
            width == 0 || (src->lWidth == width && (lines == 0 || src->lSync == first->SrcSync()));
        if (src->lWidth <= 0 || !sameGeometry || !holdsLines(*src, src->lWidth, lines)) {
            fail(info, kErrInvalidParameter);
            return;
        }
        width = src->lWidth;
    }
    // The counts are known before anything is written, so a destination that is too small is
    // refused with the filters' windows untouched. A new page with 5 lines in two stages gives
    // staged = 4 and delivered = 3; ending it without a further source gives 1 and 2.
    const int32_t staged = first->Deliveries(lines, last);
    const int32_t delivered = second != nullptr ? second->Deliveries(staged, last) : staged;
    if (delivered > 0 && (dst == nullptr || !holdsLines(*dst, width, delivered))) {
        fail(info, kErrInvalidParameter);
        return;
    }
    if (second == nullptr) {
        pass(*first, dst, src, info, last);
    } else {
        // The first stage's lines of this band, in a work band of the source's geometry.
        const int32_t sync = src != nullptr && lines > 0 ? src->lSync : first->SrcSync();
        std::unique_ptr<uint8_t[]> pixels;
        tagVUMIMAGEINFO work = Vum::Rastro::detail::makeOwnedImage(pixels, width, staged, sync, 1, 0, 0);
        // No staged lines means that no work memory is needed, so a null image is an error only
        // when staged is above 0.
        if (staged > 0 && work.lpImage == nullptr) {
            fail(info, kErrNotEnoughMemory);
            return;
        }
        pass(*first, &work, src, info, last);
        // If the first stage failed, the work band does not hold its promised lines and must not
        // reach the second.
        if (!first->Failed()) {
            pass(*second, dst, &work, info, last);
        }
    }
    if (first->Failed() || (second != nullptr && second->Failed())) {
        fail(info, kErrNotEnoughMemory);
        return;
    }
    // Counted only after success; BinFilter uses the total to find where the remaining lines go.
    info->ulLines += uint32_t(delivered);
}

}  // namespace

int ReleaseBinFilterHandle(tagBINFILTERINFO* info) {
    IpSetLastError(0);
    if (info != nullptr) {
        releaseFilters(info);
    }
    return 1;
}

namespace {

// A stage's frame: the last error cleared, a missing record refused (87), 1 returned.
template <class Run>
int stage(tagBINFILTERINFO* info, Run run) {
    IpSetLastError(0);
    if (info == nullptr) {
        IpSetLastError(kErrInvalidParameter);
    } else {
        run();
    }
    return 1;
}

}  // namespace

int BinFilterStart(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    return stage(info, [&] {
        // Filters left from an earlier page are freed first, so the record must arrive with
        // handles that are null or still live.
        releaseFilters(info);
        info->ulLines = 0;
        if (makeFilters(info)) {
            runBand(dst, src, info, false);
        }
    });
}

int BinFilterCont(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    return stage(info, [&] { runBand(dst, src, info, false); });
}

// Takes an optional final band and then delivers the held lines. src may be null when all the
// lines were passed before; the filters are freed either way.
int BinFilterEnd(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    return stage(info, [&] {
        runBand(dst, src, info, true);
        releaseFilters(info);
    });
}

int BinFilter(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, tagBINFILTERINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || dst == nullptr || src == nullptr || src->lWidth <= 0 ||
        !holdsLines(*src, src->lWidth, src->lHeight) || !holdsLines(*dst, src->lWidth, src->lHeight)) {
        IpSetLastError(kErrInvalidParameter);
        return kErrInvalidParameter;
    }
    const int32_t lines = src->lHeight;
    BinFilterStart(dst, src, info);
    if (IpGetLastError() == 0) {
        // The held line (two in two stages) into the target's remaining lines.
        tagVUMIMAGEINFO rest = *dst;
        // Start has written ulLines lines, and the rest go directly below them. For 10 lines one
        // stage leaves 1 line and two stages leave 2, so rest is given exactly that height and
        // size.
        rest.lpImage = dst->lpImage + size_t(info->ulLines) * size_t(dst->lSync);
        rest.lHeight = lines - int32_t(info->ulLines);
        rest.tImageSize = uint32_t(rest.lHeight) * uint32_t(dst->lSync);
        BinFilterEnd(&rest, nullptr, info);
    }
    // Read after both steps, so it catches a failure in either. BinFilterEnd clears the last error
    // on entry, but it runs only when the start left none.
    const auto error = static_cast<int>(IpGetLastError());
    if (error != 0) {
        releaseFilters(info);
        return error;
    }
    dst->lHeight = lines;
    return 0;
}
