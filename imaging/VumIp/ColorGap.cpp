/*
 * Removes colour fringes from interleaved 24-bit images, taken as one page or band by band through
 * a work object that the caller's info record holds between calls. A table over five bits per
 * sample gives each pixel a class, and a judge table decides whether the change from the class
 * above keeps a possible fringe alive. Finished column runs are marked in a ring of map lines, the
 * marks are tidied along each line, and marked pixels lose their colour. Line n is searched, then
 * line n - (delay - 1) tidied, then line n - delay corrected, so output trails input until the
 * last call flushes it.
 */
#include "VumIp/ColorGap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VumIp/ColorGap_avx2.h"
#include "core/Alloc.h"

namespace alloc = Vum::Rastro::detail;

namespace {

// Declared ends of the optional COLORGAPINFO fields (offset + 4).
constexpr uint32_t kEndGapParam = 20;
constexpr uint32_t kEndColorMapSize = 28;
constexpr uint32_t kEndJudgeMapSize = 36;

// Per previous class, bit j: a change to class j continues a fringe.
constexpr uint32_t ColorGapBoolMap[32] = {
    0x0F0F0EEE, 0x0F00FFDD, 0x000F0000, 0x000F0000, 0x0E0F3EAE, 0x0F01F9DD, 0x000F3223, 0x000F3233,
    0x00FF3067, 0x0FF131DD, 0x000F3233, 0x00013233, 0x0F010FDC, 0x0F010FDC, 0x00003013, 0x00003013,
    0x00000EE2, 0x00000FF2, 0x00000EE2, 0x00000EE2, 0x00000300, 0x00000300, 0x00000300, 0x00000300,
    0x00003133, 0x00003111, 0x00003111, 0x00003133, 0x00000EE2, 0x00000EE2, 0x00000EE2, 0x00000000,
};

// w1 .. w13 by resolution: up to 150, 200, 300, 400 dpi and above.
constexpr int32_t kDefaultParams[5][13] = {
    {104, 144, 152, 88, 64, 144, 152, 80, 56, 144, 160, 64, 96},
    {96, 136, 144, 88, 64, 136, 144, 80, 56, 144, 160, 64, 96},
    {84, 116, 116, 88, 64, 100, 116, 80, 56, 128, 160, 72, 92},
    {84, 116, 116, 88, 64, 100, 108, 80, 48, 128, 160, 72, 92},
    {80, 102, 102, 96, 64, 96, 96, 88, 40, 160, 128, 72, 80},
};

// The fallback class table serves pages without a resolution as 300 dpi ones.
constexpr int32_t kFallbackDpi = 300;

struct Rgb {
    int32_t r, g, b, mx, mn;
};

// Red is the low byte: 0x2878C8 gives r 200, g 120, b 40, mx 200 and mn 40.
Rgb Split(uint32_t colour) {
    Rgb c{int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF), 0, 0};
    c.mx = std::max({c.r, c.g, c.b});
    c.mn = std::min({c.r, c.g, c.b});
    return c;
}

uint8_t* AllocTable(uint32_t size) {
    return alloc::allocZeroed(size);
}

// The trailing () zeroes the elements. A failed allocation gives a null pointer, not an exception,
// so the caller has to test each result.
template <class T>
std::unique_ptr<T[]> AllocColumns(int32_t width, bool fail) {
    return std::unique_ptr<T[]>(fail ? nullptr : new (std::nothrow) T[size_t(width)]());
}

// The outer samples weigh the same, so red-first and blue-first pixels give the same gray. 10, 20,
// 30 gives 80 >> 2 = 20, and the largest sum, 1020, still gives 255.
uint8_t Gray(const uint8_t* p) {
    return uint8_t((p[0] + 2 * p[1] + p[2]) >> 2);
}

// The second modulo brings negative line numbers into range: Ring(-1) is the last slot,
// kColorGapRing - 1.
int32_t Ring(int32_t line) {
    return ((line % kColorGapRing) + kColorGapRing) % kColorGapRing;
}

uint8_t* Line(const tagVUMIMAGEINFO& img, int32_t y) {
    return img.lpImage + size_t(y) * size_t(img.lSync);
}

// A 24-bit pixel-order image whose buffer holds all its lines.
bool Usable(const tagVUMIMAGEINFO* img) {
    return IsByteImage(img) && img->lSpp == 3;
}

// Lines the correction writes for lines [before, after) taken in: every line from
// the delay on releases the line kColorGapDelay behind it.
int32_t Released(int32_t before, int32_t after) {
    // Clamping both ends at 0 keeps lines before the delay from counting. From delay - 1 to delay
    // + 2 lines taken in, the result is 2 - 0 = 2.
    return std::max(0, after - kColorGapDelay) - std::max(0, before - kColorGapDelay);
}

}  // namespace

// Each sample comes back as a multiple of 8, at most 248, so the class tests below see spans in
// steps of 8 when the table is built. Index 0x7C00 gives 0x0000F8, pure red.
uint32_t WordToColor(uint32_t index) {
    if (index >= kColorMapSize) {
        return kColorWordRefused;
    }
    const uint32_t r = ((index >> 10) & 31) << 3;
    const uint32_t g = ((index >> 5) & 31) << 3;
    const uint32_t b = (index & 31) << 3;
    return r | g << 8 | b << 16;
}

// ---------------------------------------------------------------------------
// Class table

void CBuildDefColorGapMap::Init(int32_t dpi, const tagGAPPARAM* param) {
    // Without a resolution nothing is set, and OutputTable refuses to work until m_lResolution is
    // above 0.
    if (dpi <= 0) {
        return;
    }
    if (param != nullptr && param->dwGapParamSize == kGapParamSize) {
        m_dwGapParamSize = kGapParamSize;
        // m_w is filled from index 1, so that m_w[n] is the parameter called w"n" in the default
        // table.
        for (int i = 0; i < 13; ++i) {
            m_w[i + 1] = int32_t(param->dwParam[i]);
        }
    } else {
        const int row = dpi <= 150 ? 0 : dpi <= 200 ? 1 : dpi <= 300 ? 2 : dpi <= 400 ? 3 : 4;
        m_dwGapParamSize = 0;
        std::copy_n(kDefaultParams[row], 13, m_w + 1);
    }
    m_lResolution = dpi;
}

bool CBuildDefColorGapMap::OutputTable(uint8_t* table, uint32_t size) const {
    if (table == nullptr || size != kColorMapSize || m_lResolution <= 0) {
        return false;
    }
    for (uint32_t i = 0; i < kColorMapSize; ++i) {
        table[i] = IsDoubtColor(WordToColor(i));
    }
    return true;
}

// Near-neutral colours are sorted out first, the rest goes by its largest sample. At 300 dpi (200,
// 120, 40) has span 160 and red on top, so it reaches IsDoubtRed, which returns 4 because g is
// above w12, g - b = 80 is within w3 and b is below w13 = 92.
uint8_t CBuildDefColorGapMap::IsDoubtColor(uint32_t colour) const {
    const Rgb c = Split(colour);
    const int32_t span = c.mx - c.mn;
    const int32_t w9 = m_w[9];
    const int32_t w10 = m_w[10];
    const int32_t w11 = m_w[11];
    // The last test caps the largest sample at w11. In the default rows w11 - w10 is at most 32,
    // so there every colour whose smallest sample reaches w10 counts as neutral, however wide its
    // span.
    if ((c.mx < w9 && span < 25) || (c.mx == w9 && span <= 16) || (c.mn >= w10 - 8 && span <= 16) ||
        (c.mn >= w10 && std::min(c.mx, w11 & 0xFF) - c.mn < 33)) {
        return IsMonoColor(colour);
    }
    if (c.mn < w11 && span > 8) {
        // Ties are settled by order: blue wins over both others, then red over green. IsDoubtGreen
        // therefore sees only colours whose green is strictly largest.
        if (c.b == c.mx) {
            return IsDoubtBlue(colour);
        }
        return c.g <= c.r ? IsDoubtRed(colour) : IsDoubtGreen(colour);
    }
    return IsMonoColor(colour);
}

// Returns 16 to 27: 16, 20 or 24 by brightness, plus 3 for equal samples, 0 for red on top, 1 for
// blue, 2 for green. Here red wins ties. At 300 dpi (80, 80, 80) lies above w9 + 16 = 72 but not
// above w10 = 128, giving 20 | 3 = 23.
uint8_t CBuildDefColorGapMap::IsMonoColor(uint32_t colour) const {
    const Rgb c = Split(colour);
    uint8_t level = 16;
    if (c.mx > m_w[9] + 16) {
        level = c.mx > m_w[10] ? 24 : 20;
    }
    if (c.mx < c.mn + 3) {
        return level | 3;
    }
    if (c.mx > c.mn && c.r == c.mx) {
        return level;
    }
    if (c.b == c.mx && c.mn < c.mx) {
        return level | 1;
    }
    return level | 2;
}

// Expects red to be the largest sample. The classes are 0, 4, 8 and 12, or no fringe. The first
// test returns either way, so the later ones see only colours with b no larger than g or b no
// larger than w12. At 300 dpi (136, 40, 120) has r - g = 96 and b - g = 80, both within limits,
// and gives 12.
uint8_t CBuildDefColorGapMap::IsDoubtRed(uint32_t colour) const {
    const Rgb c = Split(colour);
    const int32_t* w = m_w;
    if (c.g < c.b && c.b > w[12]) {
        return (c.g > w[12] || c.r - c.g > w[6] || c.b - c.g > w[3]) ? kColorGapNoFringe : 12;
    }
    if (c.g <= w[12] && c.r <= w[4] && c.r - c.g <= w[1]) {
        return 0;
    }
    if (c.g - c.b > w[3] && c.r - c.g > w[2]) {
        return kColorGapNoFringe;
    }
    if (c.b < w[13]) {
        return 4;
    }
    return c.g - c.b > w[3] ? kColorGapNoFringe : 8;
}

// The counterpart of IsDoubtRed for blue on top, with red and blue exchanged and classes 1, 5, 9
// and 13. At 300 dpi (40, 120, 200) passes the first three tests and gives 5, since r is below w13
// = 92.
uint8_t CBuildDefColorGapMap::IsDoubtBlue(uint32_t colour) const {
    const Rgb c = Split(colour);
    const int32_t* w = m_w;
    if (c.g < c.r && c.r > w[12]) {
        return (c.g > w[12] || c.r - c.g > w[6] || c.b - c.g > w[7]) ? kColorGapNoFringe : 13;
    }
    // The limit on b is strict here, unlike the one on r in IsDoubtRed: with w8 = 80 a blue of 80
    // already falls through.
    if (c.g <= w[12] && c.b < w[8] && c.b - c.g <= w[5]) {
        return 1;
    }
    if (c.g - c.r > w[6] && c.b - c.g > w[7]) {
        return kColorGapNoFringe;
    }
    if (c.r < w[13]) {
        return 5;
    }
    return c.g - c.r > w[6] ? kColorGapNoFringe : 9;
}

uint8_t CBuildDefColorGapMap::IsDoubtGreen(uint32_t colour) const {
    const Rgb c = Split(colour);
    const int32_t* w = m_w;
    // The low two bits are 2 when red is the smallest sample, ties included, and 3 when only blue
    // is. The steps below add 4, 8 or 12. At 300 dpi (40, 120, 80) gives 2 | 8 = 10.
    const uint8_t base = c.r == c.mn ? 2 : 3;
    if (c.g <= w[12]) {
        return base;
    }
    if (c.g <= w[8] && c.g - std::max(c.r, c.b) <= w[9]) {
        return base | 4;
    }
    if (c.g - c.r <= w[2] && c.g - c.b <= w[3] && c.mn < w[10]) {
        return base | 8;
    }
    if (c.mn >= w[10]) {
        return base | 12;
    }
    return kColorGapNoFringe;
}

// ---------------------------------------------------------------------------
// Work object

void CVumColorGap::Destroy() {
    m_BuffImg.reset();
    m_ColorGapMap.reset();
    m_columns = Columns{};
    m_pColorMap.reset();
    m_pJudgeMap.reset();
    m_lWidth = 0;
    m_lLines = 0;
}

// Prepares tables, ring and work lines from the first band, whose width and line length stay fixed
// for the whole run. On false the object may be half built and the caller must delete it. dwDelay
// is reported only on success.
bool CVumColorGap::Initialize(const tagVUMIMAGEINFO* src, COLORGAPINFO* info) {
    // Field by field, as far as the caller's record reaches.
    m_info = COLORGAPINFO{};
    m_info.dwSize = info->dwSize;
    m_info.bLast = info->bLast;
    m_info.hColorGap = info->hColorGap;
    if (info->dwSize >= kEndGapParam) {
        m_info.pGapParam = info->pGapParam;
    }
    if (info->dwSize >= kEndColorMapSize && info->dwColorMapSize == kColorMapSize) {
        m_info.pColorMap = info->pColorMap;
        m_info.dwColorMapSize = kColorMapSize;
    }
    if (info->dwSize >= kEndJudgeMapSize && info->dwJudgeMapSize == kJudgeMapSize) {
        m_info.pJudgeMap = info->pJudgeMap;
        m_info.dwJudgeMapSize = kJudgeMapSize;
    }
    if (info->dwSize >= kColorGapInfoSize) {
        m_info.dwLightOrder = info->dwLightOrder;
    }
    m_pColorMap.reset(AllocTable(kColorMapSize));
    m_pJudgeMap.reset(AllocTable(kJudgeMapSize));
    if (!m_pColorMap || !m_pJudgeMap) {
        return false;
    }
    LoadTable(src);
    m_lWidth = src->lWidth;
    // The pixel ring takes the source's line length, which later decides whether a band can bypass
    // the ring. The map ring beside it has one byte per column.
    m_BuffImg.reset(::CImg::Create(
        {nullptr, m_lWidth, kColorGapRing, src->lSync, src->lXResolution, src->lYResolution, 24, 0}));
    m_ColorGapMap.reset(::CImg::Create({nullptr, m_lWidth, kColorGapRing, 0, 0, 0, 8, 0}));
    const bool fail = alloc::allocationShouldFail();
    m_columns.classes = AllocColumns<uint8_t>(m_lWidth, fail);
    m_columns.flags = AllocColumns<uint8_t>(m_lWidth, fail);
    m_columns.starts = AllocColumns<int32_t>(m_lWidth, fail);
    m_columns.pending = AllocColumns<uint32_t>(m_lWidth, fail);
    m_columns.marked = AllocColumns<uint32_t>(m_lWidth / 32 + 1, fail);
    if (!m_BuffImg || !m_ColorGapMap || !m_columns.classes || !m_columns.flags || !m_columns.starts ||
        !m_columns.pending || !m_columns.marked) {
        return false;
    }
    m_lLines = 0;
    info->dwDelay = kColorGapDelay;
    return true;
}

void CVumColorGap::LoadTable(const tagVUMIMAGEINFO* src) {
    // Gap parameters win over a caller's class table. The light order is applied only to a table
    // built here, a caller's table is taken in the order it has.
    if (m_info.pGapParam == nullptr && m_info.pColorMap != nullptr) {
        // A class is five bits: anything larger would index past the judge table.
        for (uint32_t i = 0; i < kColorMapSize; ++i) {
            m_pColorMap[i] = std::min(m_info.pColorMap[i], kColorGapNoFringe);
        }
    } else {
        BuildColorGapTable(src->lYResolution, m_info.pGapParam);
        if (m_info.dwSize >= kColorGapInfoSize && m_info.dwLightOrder != 0) {
            CorrectTableinLightOrder(m_pColorMap.get(), kColorMapSize, m_info.dwLightOrder);
        }
    }
    if (m_info.pJudgeMap != nullptr) {
        std::memcpy(m_pJudgeMap.get(), m_info.pJudgeMap, kJudgeMapSize);
    } else {
        for (uint32_t i = 0; i < kJudgeMapSize; ++i) {
            // Row i / 32 is the previous class, bit i % 32 the new one. From class 16 to class 1
            // is entry 513: row 16 is 0x00000EE2, bit 1 is set, so the change continues a fringe.
            m_pJudgeMap[i] = uint8_t((ColorGapBoolMap[i / 32] >> (i % 32)) & 1);
        }
    }
    for (uint32_t i = 0; i < kJudgeMapSize; ++i) {
        // The same answers packed as bits for the SIMD search. They are ORed in, so m_judgeBits
        // must be zero beforehand.
        m_judgeBits[i / 32] |= uint32_t(m_pJudgeMap[i] != 0) << (i % 32);
    }
}

void CVumColorGap::BuildColorGapTable(int32_t dpi, const tagGAPPARAM* param) {
    CBuildDefColorGapMap builder;
    builder.Init(dpi, param);
    if (!builder.OutputTable(m_pColorMap.get(), kColorMapSize)) {
        CBuildDefColorGapMap fallback;
        fallback.Init(kFallbackDpi, nullptr);
        fallback.OutputTable(m_pColorMap.get(), kColorMapSize);
    }
}

void CVumColorGap::CorrectTableinLightOrder(uint8_t* table, uint32_t size, uint32_t order) {
    if (table == nullptr || size != kColorMapSize || order < 1 || order > 5) {
        return;
    }
    std::unique_ptr<uint8_t[]> old(AllocTable(kColorMapSize));
    if (!old) {
        return;
    }
    // The classes move within one table, so they have to be read from a copy or moved entries
    // would overwrite unread ones.
    std::memcpy(old.get(), table, kColorMapSize);
    for (uint32_t i = 0; i < kColorMapSize; ++i) {
        const uint32_t r = (i >> 10) & 31;
        const uint32_t g = (i >> 5) & 31;
        const uint32_t b = i & 31;
        uint32_t nr = r, ng = g, nb = b;
        switch (order) {
            case 1:
                nr = b, nb = r;
                break;
            case 2:
                nr = g, ng = r;
                break;
            case 3:
                nr = b, ng = r, nb = g;
                break;
            case 4:
                ng = b, nb = g;
                break;
            default:
                nr = g, ng = b, nb = r;
                break;
        }
        // Each order is a permutation of the three samples, so every entry is written exactly
        // once. With order 3, (1, 2, 3) at index 1091 moves to (3, 1, 2) at index 3106.
        table[nr << 10 | ng << 5 | nb] = old[i];
    }
}

void CVumColorGap::StartColumns(const uint8_t* line0) {
    for (int32_t x = 0; x < m_lWidth; ++x) {
        m_columns.classes[size_t(x)] = m_pColorMap[ColorToWord(line0 + 3 * x)];
        m_columns.flags[size_t(x)] = 0;
        m_columns.starts[size_t(x)] = -1;
    }
    m_lLines = 1;
}

void CVumColorGap::FirstProcess(const tagVUMIMAGEINFO* src) {
    std::memcpy(RingLine(0), Line(*src, 0), size_t(std::min(src->lSync, m_BuffImg->sync())));
    StartColumns(Line(*src, 0));
}

// y is a ring slot, not a page line. If the slot still carries marks of the line that used it
// before, they are wiped first.
void CVumColorGap::Search(int32_t y, const uint8_t* pixels) {
    uint8_t* map = MapLine(y);
    if (m_bMarked[y]) {
        std::memset(map, 0, size_t(m_lWidth));
        m_bMarked[y] = false;
    }
    // The oldest line that may still receive marks: TakeLine tidies it right after this search.
    const int32_t c = Ring(y - (kColorGapDelay - 1));
    const int32_t p = Ring(y - 1);
    const uint8_t* table = m_pColorMap.get();
    const uint8_t* judge = m_pJudgeMap.get();
    uint8_t* classes = m_columns.classes.get();
    int32_t* starts = m_columns.starts.get();
    // Columns are independent of each other: the SIMD form classifies whole groups
    // and hands back the few whose judge entry is set.
    int32_t x = 0;
    if (IsAVX2FeatureAvailable()) {
        x = colorgap::avx2Columns(m_lWidth);
        uint32_t* pending = m_columns.pending.get();
        const size_t n = colorgap::classify_avx2(pixels, x, table, m_judgeBits, classes, starts, pending);
        for (size_t i = 0; i < n; ++i) {
            // Each pending entry holds the column above bit 8 and the previous class below it,
            // because classes[column] already holds the new class. The column thus has 24 bits.
            const auto column = int32_t(pending[i] >> 8);
            Step(column, uint8_t(pending[i]), classes[column], y, c, p);
        }
    }
    for (; x < m_lWidth; ++x) {
        const uint8_t q = classes[x];
        const uint8_t k = table[ColorToWord(pixels + 3 * x)];
        classes[x] = k;
        // A change that cannot belong to a fringe drops the open run without marking anything.
        if (judge[q * 32u + k] == 0) {
            starts[x] = -1;
            continue;
        }
        Step(x, q, k, y, c, p);
    }
}

void CVumColorGap::Step(int32_t x, uint8_t q, uint8_t k, int32_t y, int32_t c, int32_t p) {
    int32_t& start = m_columns.starts[size_t(x)];
    uint8_t& flag = m_columns.flags[size_t(x)];
    flag = flag != 0 || (k & kColorGapDegree) == 0;
    if ((k & kColorGapNeutral) == 0) {
        // The run has reached the oldest line still open for marks. It is marked now and goes on
        // from y, so a run never spans more than kColorGapDelay lines.
        if (start == c) {
            CheckDoubt(x, c, y, flag != 0);
            start = y;
        } else if (start == -1 && (q & kColorGapNeutral) != 0) {
            // Replaces whatever the flag kept from an earlier run. Afterwards it can only go from
            // 0 to 1, and it decides between mark 2 and mark 1.
            flag = (k & q & kColorGapDegree) == 0;
            start = p;
        }
    } else if (start != -1) {
        CheckDoubt(x, start, y, flag != 0);
        start = -1;
    }
}

// start and end are ring slots, both included. A run from the last slot to slot 1 has 1 -
// (kColorGapRing - 1) + 1 = 3 - kColorGapRing, which the wrap turns into 3 lines.
void CVumColorGap::CheckDoubt(int32_t x, int32_t start, int32_t end, bool flag) {
    int32_t n = end - start + 1;
    if (n < 0) {
        n += kColorGapRing;
    }
    if (n < 1 || n > kColorGapDelay) {
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t y = Ring(start + i);
        MapLine(y)[x] = flag ? 2 : 1;
        // Search, SideCheck and Correct skip lines without this flag, so it must be set with every
        // mark.
        m_bMarked[y] = true;
    }
}

// Walks the line with s telling whether it is inside a marked stretch. 0 1 0 0 becomes all clear,
// while 0 1 0 1 becomes 0 1 1 1.
void CVumColorGap::SideCheck(int32_t y) {
    if (!m_bMarked[y]) {
        return;  // a clean line stays clean
    }
    uint8_t* e = MapLine(y);
    const int32_t width = m_lWidth;
    bool s = e[0] != 0;
    for (int32_t i = 1; i < width - 1; ++i) {
        // Entries that change nothing (clean ones while the state is clear, marked
        // ones while it is set) are passed eight at a time.
        for (uint64_t v; i + 8 <= width - 1; i += 8) {
            std::memcpy(&v, e + i, 8);
            // The usual zero-byte test: the result is nonzero exactly when one of the eight bytes
            // is 0.
            const bool anyZero = ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
            if (s ? anyZero : v != 0) {
                break;
            }
        }
        if (i >= width - 1) {
            break;
        }
        if (s && e[i] == 0) {
            s = e[i + 1] != 0;
            if (s) {
                e[i] = 1;  // a one-pixel gap is filled
            }
            ++i;
        } else if (!s && e[i] != 0) {
            if (e[i + 1] != 0) {
                s = true;
                ++i;
                continue;
            }
            // There is no e[i + 2] to look at here. The last column is clear, so this mark stands
            // alone.
            if (i >= width - 2) {
                e[i] = 0;
                break;
            }
            if (e[i + 2] == 0) {
                e[i] = 0;  // an isolated mark is removed
            } else {
                e[i + 1] = 1;
                s = true;
            }
            i += 2;
        }
    }
    // With no stretch open, a mark in the last column has no marked neighbour and goes too.
    if (!s) {
        e[width - 1] = 0;
    }
}

void CVumColorGap::SideCheckLast() {
    const int32_t s = (m_lLines - kColorGapDelay) % kColorGapRing;
    int32_t first = s;
    int32_t count = kColorGapDelay - 1;
    if (s < 0) {
        first = 0;
        count = m_lLines;
    }
    for (int32_t i = 0; i < count; ++i) {
        SideCheck(Ring(first + i));
    }
    const int32_t after = Ring(first + count);
    std::memset(MapLine(after), 0, size_t(m_lWidth));
    m_bMarked[after] = false;
}

// Corrects one line in pixels, y being its ring slot. A mark also acts on the lines above and
// below, so the map line after y must be tidied before this call.
void CVumColorGap::Correct(int32_t y, uint8_t* pixels) {
    if (!m_bMarked[Ring(y - 1)] && !m_bMarked[y] && !m_bMarked[Ring(y + 1)]) {
        return;
    }
    const uint8_t* above = MapLine(Ring(y - 1));
    const uint8_t* here = MapLine(y);
    const uint8_t* below = MapLine(Ring(y + 1));
    auto correct = [&](int32_t x) {
        uint8_t* p = pixels + 3 * x;
        if (m_bMonoMode) {
            CorrectToMono(p, here[x] == 2);
        } else {
            p[0] = p[1] = p[2] = Gray(p);
        }
    };
    int32_t x = 0;
    if (IsAVX2FeatureAvailable()) {
        // Marks are scattered in pictures: the columns to correct come as bits, not
        // as one unforeseeable branch per column.
        const size_t groups = size_t(m_lWidth / 32);
        uint32_t* marked = m_columns.marked.get();
        colorgap::markedColumns_avx2(above, here, below, groups, marked);
        for (size_t g = 0; g < groups; ++g) {
            for (uint32_t left = marked[g]; left != 0; left &= left - 1) {
                correct(int32_t(32 * g) + __builtin_ctz(left));
            }
        }
        x = int32_t(32 * groups);
    }
    for (; x < m_lWidth; ++x) {
        if ((above[x] | here[x] | below[x]) != 0) {
            correct(x);
        }
    }
}

// The strong form gives plain gray. The weak one averages each sample with the sum of all three,
// which leaves a quarter of the colour: 200, 100, 60 has s = 360 and becomes 140, 115, 105. s is
// taken before any sample changes.
void CVumColorGap::CorrectToMono(uint8_t* pixel, bool strong) {
    if (strong) {
        pixel[0] = pixel[1] = pixel[2] = Gray(pixel);
        return;
    }
    const int32_t s = pixel[0] + pixel[1] + pixel[2];
    for (int i = 0; i < 3; ++i) {
        pixel[i] = uint8_t((pixel[i] + s) >> 2);
    }
}

// Takes in one page line and hands `correct` the page number of the line that is now ready.
// Correcting line n - delay reads map lines n - delay - 1 to n - delay + 1, so the ring must hold
// at least delay + 2 lines. Reordering the steps would correct from untidied marks.
template <class Pixels>
void CVumColorGap::TakeLine(const uint8_t* line, Pixels correct) {
    const int32_t n = m_lLines;
    Search(Ring(n), line);
    if (n >= kColorGapDelay - 1) {
        SideCheck(Ring(n - (kColorGapDelay - 1)));
    }
    if (n >= kColorGapDelay) {
        correct(n - kColorGapDelay);
    }
    m_lLines = n + 1;
}

void CVumColorGap::Process(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src, bool first) {
    const size_t ringBytes = size_t(m_BuffImg->sync());
    const size_t inBytes = std::min(size_t(src->lSync), ringBytes);
    const size_t outBytes = std::min(size_t(dst->lSync), ringBytes);
    int32_t written = 0;
    // A destination apart from the source and source lines that fill a ring line:
    // the lines of this band go to dst straight from src, and only those still held
    // back at its end pass through the ring.
    const auto* srcBegin = src->lpImage;
    const auto* srcEnd = srcBegin + size_t(src->lSync) * size_t(std::max(src->lHeight, 0));
    const auto* dstBegin = dst->lpImage;
    const auto* dstEnd = dstBegin + size_t(dst->lSync) * size_t(std::max(dst->lHeight, 0));
    if (inBytes == ringBytes && (dstEnd <= srcBegin || srcEnd <= dstBegin)) {
        const int32_t bandStart = first ? 0 : m_lLines;
        for (int32_t y = first ? 1 : 0; y < src->lHeight; ++y) {
            TakeLine(Line(*src, y), [&](int32_t line) {
                uint8_t* out = Line(*dst, written++);
                if (line >= bandStart) {
                    std::memcpy(out, Line(*src, line - bandStart), outBytes);
                    Correct(Ring(line), out);
                } else {
                    uint8_t* held = RingLine(Ring(line));
                    Correct(Ring(line), held);
                    std::memcpy(out, held, outBytes);
                }
            });
        }
        // The source may be gone by the next call, so the lines not yet written are saved now. In
        // a band shorter than the delay, the older ones are in the ring already.
        for (int32_t line = std::max(bandStart, m_lLines - kColorGapDelay); line < m_lLines; ++line) {
            std::memcpy(RingLine(Ring(line)), Line(*src, line - bandStart), ringBytes);
        }
        dst->lHeight = written;
        return;
    }
    for (int32_t y = first ? 1 : 0; y < src->lHeight; ++y) {
        uint8_t* ring = RingLine(Ring(m_lLines));
        // Copied before this turn's output is written, so that work in place does not overwrite a
        // line it has yet to read.
        std::memcpy(ring, Line(*src, y), inBytes);
        TakeLine(ring, [&](int32_t line) {
            uint8_t* held = RingLine(Ring(line));
            Correct(Ring(line), held);
            std::memcpy(Line(*dst, written++), held, outBytes);
        });
    }
    dst->lHeight = written;
}

// Appends the held lines after those Process has just written, so it relies on the dst->lHeight
// set there.
void CVumColorGap::ProcessLast(tagVUMIMAGEINFO* dst) {
    SideCheckLast();
    const int32_t k = std::min(m_lLines, kColorGapDelay);
    const size_t outBytes = std::min(size_t(dst->lSync), size_t(m_BuffImg->sync()));
    for (int32_t i = 0; i < k; ++i) {
        const int32_t y = Ring(m_lLines - k + i);
        uint8_t* held = RingLine(y);
        Correct(y, held);
        std::memcpy(Line(*dst, dst->lHeight + i), held, outBytes);
    }
    dst->lHeight += k;
}

// Handles a page given in a single call without the pixel ring. Only the map lines go through a
// ring.
bool CVumColorGap::PageProcess(tagVUMIMAGEINFO* dst, const tagVUMIMAGEINFO* src) {
    if (dst->lHeight != src->lHeight || dst->lWidth != src->lWidth) {
        return false;
    }
    // Each line is copied just before its correction, while the search has left it
    // in the cache. The source lines still to be searched lie below every corrected
    // line, so correcting dst in place never changes what the search reads.
    const size_t bytes = dst->lpImage != src->lpImage ? size_t(std::min(dst->lSync, src->lSync)) : 0;
    auto correct = [&](int32_t line) {
        if (bytes != 0) {
            std::memcpy(Line(*dst, line), Line(*src, line), bytes);
        }
        Correct(Ring(line), Line(*dst, line));
    };
    StartColumns(Line(*src, 0));
    for (int32_t y = 1; y < src->lHeight; ++y) {
        TakeLine(Line(*src, y), correct);
    }
    SideCheckLast();
    const int32_t k = std::min(m_lLines, kColorGapDelay);
    for (int32_t line = m_lLines - k; line < m_lLines; ++line) {
        correct(line);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Entry points

void ReleaseColorGapHandle(COLORGAPINFO* info) {
    if (info == nullptr || info->hColorGap == nullptr) {
        return;
    }
    delete info->hColorGap;
    info->hColorGap = nullptr;
}

// A null hColorGap starts a new run, and bLast equal to 1 ends it. A refused later band leaves the
// handle alive, so the caller can repeat the call or must release it.
int32_t ColorGapCorrect(tagVUMIMAGEINFO* dst, tagVUMIMAGEINFO* src, COLORGAPINFO* info) {
    if (dst == nullptr || src == nullptr || info == nullptr || info->dwSize < kColorGapMinInfoSize) {
        return kColorGapBadParam;
    }
    // Both images interleaved colour of one width, and every line they claim in
    // their buffers: the ring and the work lines are sized by the first band.
    if (!Usable(src) || !Usable(dst) || src->lWidth != dst->lWidth) {
        return kColorGapBadParam;
    }
    CVumColorGap* gap = info->hColorGap;
    const bool last = info->bLast == 1;
    const int32_t before = gap != nullptr ? gap->LinesIn() : 0;
    const int32_t after = before + src->lHeight;
    if (gap == nullptr) {
        if (src->lHeight < 1) {
            return kColorGapBadParam;
        }
    } else if (src->lWidth != gap->Width()) {
        return kColorGapBadParam;
    }
    // Room for every line of this call, checked before anything is taken in.
    const bool wholePage = gap == nullptr && last && src->lHeight >= kColorGapRing;
    if (!wholePage) {
        // With delay D, a first band of D + 2 lines needs room for 2, and for D more if it is also
        // the last. Over a whole run the output adds up to the lines taken in.
        const int32_t room = Released(before, after) + (last ? std::min(after, kColorGapDelay) : 0);
        if (dst->lHeight < room) {
            return kColorGapBadParam;
        }
    }
    if (gap == nullptr) {
        gap = alloc::newNothrow<CVumColorGap>();
        if (gap == nullptr) {
            return kColorGapNoMemory;
        }
        if (!gap->Initialize(src, info)) {
            delete gap;
            return kColorGapNoMemory;
        }
        if (wholePage) {
            const bool done = gap->PageProcess(dst, src);
            delete gap;
            return done ? 0 : kColorGapNoMemory;
        }
        gap->FirstProcess(src);
        gap->Process(dst, src, true);
        // From here on the record owns the object, until the last band or ReleaseColorGapHandle
        // deletes it.
        info->hColorGap = gap;
    } else {
        gap->Process(dst, src, false);
    }
    if (!last) {
        return 0;
    }
    gap->ProcessLast(dst);
    ReleaseColorGapHandle(info);
    return 0;
}
