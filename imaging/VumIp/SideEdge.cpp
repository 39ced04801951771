// Side-edge detector of a page on a black backing: line and column scans, the
// side vectors and slant choice, the rectangle and the corner fit, and its debug
// plots.
#include "VumIp/SideEdge.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "VumIp/DetectEx.h"
#include "VumIp/EdgeProfile.h"
#include "VumIp/EdgeScan_avx2.h"
#include "VumIp/slant_fnc.h"
#include "core/Alloc.h"

namespace {

__extension__ typedef __int128 int128;

constexpr uint32_t kOk = 0;

// Longs from a non-throwing allocation that tests can make fail; freed with delete[].
int32_t* allocLongs(size_t count) {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return nullptr;
    }
    return new (std::nothrow) int32_t[count == 0 ? 1 : count];
}

using Longs = std::unique_ptr<int32_t[]>;

int32_t clampToLong(int128 v) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp<int128>(v, kMin, kMax));
}

// length x dpi / 25400 in 64 bits, truncated, as a long.
int32_t toPixels(int32_t micrometres, int32_t dpi) {
    // At 300 dpi, 1000 micrometres give 300000 / 25400 = 11 pixels and 10000 give 118. The 64-bit
    // product cannot overflow, and a result too large for a long is held at its limit.
    return clampToLong(int64_t{micrometres} * dpi / 25400);
}

// First and last index whose entry is valid (>= 0); false when there is none.
bool validSpan(const int32_t* p, int32_t count, int32_t& first, int32_t& last) {
    first = 0;
    while (first < count && p[first] < 0) {
        ++first;
    }
    if (first == count) {
        return false;
    }
    last = count - 1;
    while (p[last] < 0) {
        --last;
    }
    return true;
}

// A block table joined into `out`: `count` entries, Document_Edge_Cluster_Length a block.
void CombineEdge(int32_t* const* table, int32_t count, int32_t* out) {
    for (int32_t done = 0; done < count; done += Document_Edge_Cluster_Length) {
        const int32_t* block = table[done / Document_Edge_Cluster_Length];
        const int32_t n = std::min(Document_Edge_Cluster_Length, count - done);
        if (block != nullptr) {
            std::copy_n(block, n, out + done);
        } else {
            std::fill_n(out + done, n, -1);
        }
    }
}

// Both per-line tables of `d` joined; false when memory runs out.
bool joinEdges(const CDetectSlantAndSize_SideEdge& d, Longs& left, Longs& right) {
    const auto count = static_cast<size_t>(std::max(d.GetLineCount(), 0));
    left.reset(allocLongs(count));
    right.reset(left ? allocLongs(count) : nullptr);
    if (!left || !right || d.GetEdgePointCore(true) == nullptr || d.GetEdgePointCore(false) == nullptr) {
        return false;
    }
    CombineEdge(d.GetEdgePointCore(true), d.GetLineCount(), left.get());
    CombineEdge(d.GetEdgePointCore(false), d.GetLineCount(), right.get());
    return true;
}

// Marks the left and right edge of each of the first min(lHeight, count) lines.
void plotLines(tagVUMIMAGEINFO* img, const int32_t* left, const int32_t* right, int32_t count,
               uint32_t colour) {
    const int32_t n = std::min(img->lHeight, count);
    for (int32_t y = 0; y < n; ++y) {
        for (const int32_t e : {left[y], right[y]}) {
            if (e >= 0) {
                detail::putColour(img, std::min(e, img->lWidth - 1), y, colour);
            }
        }
    }
}

// Marks the top and bottom row of each column, rows held below min(lHeight, count).
void plotColumns(tagVUMIMAGEINFO* img, const int32_t* top, const int32_t* bottom, int32_t width,
                 int32_t count, uint32_t colour) {
    const int32_t n = std::min(img->lHeight, count);
    if (top == nullptr || bottom == nullptr || n < 1) {
        return;
    }
    for (int32_t c = 0; c < std::min(img->lWidth, width); ++c) {
        for (const int32_t r : {top[c], bottom[c]}) {
            if (r >= 0) {
                detail::putColour(img, c, std::min(r, n - 1), colour);
            }
        }
    }
}

// Page pixel tests of the line scans.
struct GrayPage {
    // A pixel equal to level is not page here, while AnySamplePage counts it as page. The vector
    // form is given the same level and has to agree with these tests.
    int32_t level;
    bool operator()(const unsigned char* px) const { return px[0] > level; }
};
struct MiddleSamplePage {
    int32_t level;
    bool operator()(const unsigned char* px) const { return px[1] > level; }
};
struct AnySamplePage {
    int32_t level;
    bool operator()(const unsigned char* px) const {
        return px[0] >= level || px[1] >= level || px[2] >= level;
    }
};

// One step of an edge search at pixel index i: true when the run ends the search.
// With countFirst the current pixel counts towards the run (the edge is then the
// pixel just outside the run), else the run is the pixels before it (the edge is
// the run's outermost pixel); either way the edge is i -+ count.
template <bool countFirst>
bool runEnds(bool page, int32_t& count, int32_t runPixels) {
    if (!page) {
        count = 0;
        return false;
    }
    // With runPixels 2 and page pixels from 5 on, the upward search ends at pixel 7 with count 3,
    // giving edge 7 - 3 = 4, one outside the run. The other form ends at pixel 8 with count 3,
    // giving edge 5, the run's first pixel, so it needs one page pixel more.
    if (countFirst) {
        ++count;
        return count > runPixels;
    }
    if (count > runPixels) {
        return true;
    }
    ++count;
    return false;
}

// Index of the first bit equal to `value` at or after `from` among the first n, or n.
int32_t nextBit(const uint64_t* bits, int32_t n, int32_t from, bool value) {
    for (int32_t i = from; i < n;) {
        // The shift drops the bits below i, so bit k of the shifted word lies at i + k. From 70,
        // word 1 is shifted by 6, and a miss goes on at 128. The min below keeps out bits past n
        // in the last word.
        const uint64_t word = (value ? bits[i / 64] : ~bits[i / 64]) >> (i % 64);
        if (word != 0) {
            return std::min(n, i + std::countr_zero(word));
        }
        i = (i / 64 + 1) * 64;
    }
    return n;
}

// Index of the last bit equal to `value` at or before `from`, or -1.
int32_t previousBit(const uint64_t* bits, int32_t from, bool value) {
    for (int32_t i = from; i >= 0;) {
        // The shift moves bit i to the top and drops the bits above it, so the leading zeros count
        // the distance down from i. From 70 the shift is 57, and a miss goes on at 63.
        const uint64_t word = (value ? bits[i / 64] : ~bits[i / 64]) << (63 - i % 64);
        if (word != 0) {
            return i - std::countl_zero(word);
        }
        i = i / 64 * 64 - 1;
    }
    return -1;
}

// The plain searches' stopping pixels over page bits: the first pixel (searching up)
// or the last one (searching down, above `stop`) with `need` page pixels on its
// side, itself included; -1 when there is none.
int32_t firstRunEnd(const uint64_t* bits, int32_t n, int64_t need) {
    for (int32_t s = nextBit(bits, n, 0, true); s < n;) {
        // The run covers s to e - 1. With need 3, a run over pixels 5 to 7 has s = 5 and e = 8 and
        // gives 5 + 3 - 1 = 7, where the plain search stops too.
        const int32_t e = nextBit(bits, n, s, false);
        if (e - s >= need) {
            return static_cast<int32_t>(s + need - 1);
        }
        s = nextBit(bits, n, e, true);
    }
    return -1;
}

int32_t lastRunStart(const uint64_t* bits, int32_t n, int64_t need, int32_t stop) {
    for (int32_t e = previousBit(bits, n - 1, true); e > stop;) {
        // Here the run covers s + 1 to e, and s is held at stop so that pixels used by the first
        // search are not counted again. With need 3, a run over 18 to 20 has s = 17 and gives 18.
        const int32_t s = std::max(previousBit(bits, e, false), stop);
        if (e - s >= need) {
            return static_cast<int32_t>(e - need + 1);
        }
        e = previousBit(bits, s, true);
    }
    return -1;
}

// The page's side vector from one profile's outline, as (dx, dy); false when the
// outline has no two points apart.
bool sideVector(const int32_t* p, int32_t count, int32_t half, bool upper, bool acrossLines,
                Vum::tagPOINT& vec) {
    int32_t s = 0;
    int32_t e = 0;
    if (!validSpan(p, count, s, e) || s >= e) {
        return false;
    }
    int32_t a = s;
    int32_t b = e;
    // Entries at both ends of the profile lie near the page's corners and could bend the outline,
    // so half is cut off at each end as long as a stretch remains.
    if (e - half > s + half) {
        a = s + half;
        b = e - half;
    }
    std::vector<int32_t> outline;
    int32_t extreme = 0;
    get_outline_ex(p, a, b, outline, extreme, upper);
    // The widest gap between neighbouring outline points is the longest straight stretch, taken as
    // the side; of equal gaps the first wins. bestGap starts at 0, so the chosen points differ in
    // index and the vector is never zero.
    int32_t best = -1;
    int32_t bestGap = 0;
    for (size_t i = 1; i < outline.size(); ++i) {
        const int32_t gap = outline[i] - outline[i - 1];
        if (gap > bestGap) {
            bestGap = gap;
            best = static_cast<int32_t>(i);
        }
    }
    if (best < 0) {
        return false;
    }
    const int32_t i0 = outline[static_cast<size_t>(best - 1)];
    const int32_t i1 = outline[static_cast<size_t>(best)];
    const int32_t valueDiff = p[i1] - p[i0];
    vec = acrossLines ? Vum::tagPOINT{valueDiff, i1 - i0} : Vum::tagPOINT{i1 - i0, valueDiff};
    return true;
}

}  // namespace

// Returns the squared cosine scaled by 1048576, with the sign reported through obtuse, so corners
// can be compared without a root. (500, 0) and (-5, 500) have the dot product -2500, so obtuse is
// true and the result is 104. A right angle gives 0, and so does a zero vector.
int64_t cos_product(const Vum::tagPOINT& a, const Vum::tagPOINT& b, bool& obtuse) {
    // 128 bits: dot^2 x 1024 overflows 64 bits for long, non-perpendicular sides.
    const int128 dot = int128{a.x} * b.x + int128{a.y} * b.y;
    const int128 aa = int128{a.x} * a.x + int128{a.y} * a.y;
    const int128 bb = int128{b.x} * b.x + int128{b.y} * b.y;
    obtuse = dot < 0;
    if (aa == 0 || bb == 0) {
        return 0;
    }
    return static_cast<int64_t>(dot * dot * 1024 / aa * 1024 / bb);
}

// Solves q = x + (b / a) y and p = x - (a / b) y for the point (x, y), dividing just once, by a^2
// + b^2. With a = b = 1, p = 8 and q = 12, x is 20 / 2 = 10 and y is 4 / 2 = 2.
Vum::tagPOINT SideEdge_cross_y_x(int32_t a, int32_t b, int64_t p, int64_t q) {
    const int128 aa = int128{a} * a;
    const int128 bb = int128{b} * b;
    const int128 n = aa + bb;
    if (n == 0) {
        return Vum::tagPOINT{0, 0};
    }
    const int128 x = (q * aa + p * bb) / n;
    const int128 y = (int128{q} - p) * a * b / n;
    return Vum::tagPOINT{clampToLong(x), clampToLong(y)};
}

void edge_remove_from_bottom(int32_t* data, int32_t n, int32_t limit) {
    if (data == nullptr) {
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (data[i] > limit) {
            data[i] = -1;
        }
    }
}

// --- Life cycle -------------------------------------------------------------------

CDetectSlantAndSize_SideEdge::CDetectSlantAndSize_SideEdge() {
    if (Vum::Rastro::detail::allocationShouldFail()) {
        return;
    }
    // The empty braces null the block pointers, which AddAllocate reads as free slots. Should a
    // table stay null, Initialize and NextLine report kStatusNoMemory, since a constructor has no
    // status to return.
    m_leftBlocks = new (std::nothrow) int32_t* [kBlockCount] {};
    m_rightBlocks = new (std::nothrow) int32_t* [kBlockCount] {};
}

CDetectSlantAndSize_SideEdge::~CDetectSlantAndSize_SideEdge() {
    Release();
    delete[] m_leftBlocks;
    delete[] m_rightBlocks;
}

// Frees the blocks and column arrays but keeps the two tables, so the object can be initialised
// again. The reset values matter: a null m_topEdge makes NextLine refuse lines, and zero vector
// columns keep FlushBottoms away from the freed runs.
void CDetectSlantAndSize_SideEdge::FreeData() {
    for (int32_t** table : {m_leftBlocks, m_rightBlocks}) {
        if (table == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < kBlockCount; ++i) {
            delete[] table[i];
            table[i] = nullptr;
        }
    }
    for (int32_t** column : {&m_topEdge, &m_runLength, &m_bottomEdge}) {
        delete[] * column;
        *column = nullptr;
    }
    m_pageBits.reset();
    m_shortRuns.reset();
    m_vectorColumns = 0;
    m_lastColumnsY = -1;
    m_vector = false;
}

void CDetectSlantAndSize_SideEdge::Release() {
    m_debug.Release();
    FreeData();
    m_lineCount = 0;
    m_image = tagVUMIMAGEINFO{};
    m_slant = Vum::tagPOINT{0, 0};
    std::fill(std::begin(m_rct), std::end(m_rct), 0);
}

uint32_t CDetectSlantAndSize_SideEdge::Initialize(const tagVUMIMAGEINFO* img, const tagOPTION* opt) {
    if (img == nullptr || opt == nullptr) {
        return kStatusBadParameter;
    }
    if (m_leftBlocks == nullptr || m_rightBlocks == nullptr) {
        return kStatusNoMemory;
    }
    Release();
    m_option = tagOPTION{};
    // A shorter caller record fills just the leading fields and the others keep their tagOPTION
    // defaults; a longer one is cut at kKeptOptionSize. The copy brings in the caller's cbsize,
    // which is then replaced by the kept size.
    std::memcpy(&m_option, opt, std::min(opt->cbsize, kKeptOptionSize));
    m_option.cbsize = kKeptOptionSize;
    m_skip = toPixels(m_option.sideMargin, img->lXResolution);

    m_image.ulSize = Vum::kImageInfoSize;
    m_image.lWidth = img->lWidth;
    m_image.lBps = img->lBps;
    m_image.lSpp = img->lSpp;
    m_image.lXResolution = img->lXResolution;
    m_image.lYResolution = img->lYResolution;
    // A negative margin would start the scans before the line.
    if (m_image.lBps != 8 || m_image.lSpp * m_image.lBps < 8 || m_image.lWidth < 1 ||
        CheckDetectResolution(m_image.lXResolution, m_image.lYResolution) != 0 || m_skip < 0) {
        return kStatusBadParameter;
    }

    const auto width = static_cast<size_t>(m_image.lWidth);
    m_topEdge = allocLongs(width);
    m_runLength = allocLongs(width);
    m_bottomEdge = allocLongs(width);
    if (m_topEdge == nullptr || m_runLength == nullptr || m_bottomEdge == nullptr) {
        Release();
        return kStatusNoMemory;
    }
    std::fill_n(m_topEdge, width, -1);
    std::fill_n(m_runLength, width, 0);
    std::fill_n(m_bottomEdge, width, -1);
    // One bit a pixel, rounded up to whole words: 100 pixels take 2. A failed allocation is no
    // error, as m_vector is then false and the plain searches run.
    m_pageBits.reset(new (std::nothrow) uint64_t[(width + 63) / 64]);
    m_vector = m_pageBits != nullptr && Vum::Rastro::edgescan::useAvx2();
    // Short runs hold every run up to one past down lines exactly.
    const int32_t columns = m_image.lWidth - 4 * m_skip;
    // Vector columns come in blocks of 16: of 100 columns, 96 go that way and ScanLine's plain
    // loop takes the last 4. If the short runs cannot be allocated, the plain loop takes the whole
    // range.
    if (m_vector && columns >= 16 && toPixels(m_option.minRun, m_image.lYResolution) < 32767) {
        m_shortRuns.reset(new (std::nothrow) int16_t[static_cast<size_t>(columns)]());
        m_vectorColumns = m_shortRuns ? columns / 16 * 16 : 0;
    }
    m_debug.SetLineSize(m_image.lSpp * m_image.lWidth);
    return kOk;
}

// --- Scanning ---------------------------------------------------------------------

int32_t CDetectSlantAndSize_SideEdge::Image(const tagVUMIMAGEINFO* band) {
    if (band == nullptr) {
        return kDetectBadParameter;
    }
    if (band->lHeight == 0) {
        return 0;
    }
    if (band->lBps != 8) {
        return kDetectBadParameter;
    }
    // Every row is read for the page's width; a band of another geometry would be
    // read out of its bounds.
    if (band->lpImage == nullptr || band->lHeight < 0 || band->lWidth != m_image.lWidth ||
        band->lSpp != m_image.lSpp || int64_t{band->lSync} < int64_t{band->lWidth} * band->lSpp) {
        return kDetectBadParameter;
    }
    // NextLine expects a pointer to the first pixel behind the left margin. The min keeps that
    // pointer within the row when the margin is wider than the page; ScanLine then has no pixels
    // to examine.
    const ptrdiff_t skipBytes = static_cast<ptrdiff_t>(band->lSpp) * std::min(m_skip, band->lWidth);
    for (int32_t y = 0; y < band->lHeight; ++y) {
        const unsigned char* row = band->lpImage + static_cast<ptrdiff_t>(y) * band->lSync;
        if (y + 1 < band->lHeight) {
            Vum::Rastro::edgescan::prefetchLine(row + band->lSync, int64_t{band->lWidth} * band->lSpp);
        }
        m_debug.push_back(row);
        const uint32_t status = NextLine(row + skipBytes);
        if (status != kOk) {
            FlushBottoms();
            return static_cast<int32_t>(status);
        }
    }
    FlushBottoms();
    return 0;
}

// The plain column loop stores the bottom row on every line of a long run; for the vector columns,
// runs still open at the last scanned line are written here. Such a run may go on in the next
// band, where a later call overwrites the row, so calling this repeatedly does not change the
// outcome.
void CDetectSlantAndSize_SideEdge::FlushBottoms() {
    if (m_lastColumnsY < 0 || m_vectorColumns == 0) {
        return;
    }
    const int32_t down = toPixels(m_option.minRun, m_image.lYResolution);
    const int16_t* run = m_shortRuns.get();
    int32_t* bottom = m_bottomEdge + m_skip;
    for (int32_t k = 0; k < m_vectorColumns; ++k) {
        if (run[k] > down) {
            bottom[k] = m_lastColumnsY;
        }
    }
}

uint32_t CDetectSlantAndSize_SideEdge::AddAllocate() {
    if (m_lineCount > kMaxLines - 1) {
        return kStatusBadParameter;
    }
    int32_t slot = 0;
    while (slot < kBlockCount && m_leftBlocks[slot] != nullptr) {
        ++slot;
    }
    if (slot == kBlockCount) {
        return kStatusTooLittle;
    }
    if (m_rightBlocks[slot] != nullptr) {
        return kStatusNoMemory;
    }
    Longs left(allocLongs(Document_Edge_Cluster_Length));
    Longs right(left ? allocLongs(Document_Edge_Cluster_Length) : nullptr);
    if (!left || !right) {
        return kStatusNoMemory;
    }
    std::fill_n(left.get(), Document_Edge_Cluster_Length, -1);
    std::fill_n(right.get(), Document_Edge_Cluster_Length, -1);
    // Both blocks enter the tables together, after both allocations succeeded. A slot is thus
    // filled on both sides or on neither, and a call that ran out of memory can be repeated.
    m_leftBlocks[slot] = left.release();
    m_rightBlocks[slot] = right.release();
    return kOk;
}

// Takes a line already moved past the left margin, as Image passes it; the margin is not added
// here. The flush after one line keeps the bottom rows up to date when lines come singly.
uint32_t CDetectSlantAndSize_SideEdge::Line(const unsigned char* line) {
    const uint32_t status = NextLine(line);
    FlushBottoms();
    return status;
}

uint32_t CDetectSlantAndSize_SideEdge::NextLine(const unsigned char* line) {
    if (line == nullptr) {
        return kStatusBadParameter;
    }
    if (m_leftBlocks == nullptr || m_rightBlocks == nullptr) {
        return kStatusNoMemory;
    }
    // The line count is tested first, so no block is looked up for a line past kMaxLines;
    // AddAllocate then turns that line down.
    if (m_lineCount >= kMaxLines || m_leftBlocks[m_lineCount / Document_Edge_Cluster_Length] == nullptr) {
        const uint32_t status = AddAllocate();
        if (status != kOk) {
            return status;
        }
    }
    // This stays the answer when Initialize has not succeeded (m_topEdge is null) or the page has
    // neither 1 nor 3 samples a pixel. A refused line is not counted, so the next one takes the
    // same entry.
    uint32_t status = kStatusBadParameter;
    if (m_topEdge != nullptr && m_image.lSpp == 1) {
        status = GrayLine(line);
    } else if (m_topEdge != nullptr && m_image.lSpp == 3) {
        status = ColorLine2(line);
    }
    if (status == kOk) {
        ++m_lineCount;
    }
    return status;
}

uint32_t CDetectSlantAndSize_SideEdge::GrayLine(const unsigned char* line) {
    return ScanLine<false>(line, GrayPage{m_option.brightLevel});
}

uint32_t CDetectSlantAndSize_SideEdge::ColorLine2(const unsigned char* line) {
    // Here an edge is the pixel just outside the page run, one further out than in GrayLine, and a
    // run may be one pixel shorter and still count.
    return ScanLine<true>(line, AnySamplePage{m_option.brightLevel});
}

uint32_t CDetectSlantAndSize_SideEdge::ColorLine(const unsigned char* line) {
    return ScanLine<false>(line, MiddleSamplePage{m_option.brightLevel});
}

template <bool countFirst, class IsPage>
uint32_t CDetectSlantAndSize_SideEdge::ScanLine(const unsigned char* line, IsPage isPage) {
    const int32_t spp = m_image.lSpp;
    // line starts behind the left margin, so index i is image column m_skip + i. With width 1000
    // and margin 20, 960 pixels are examined, columns 20 to 979.
    const int32_t examined = m_image.lWidth - 2 * m_skip;
    const int32_t across = toPixels(m_option.minRun, m_image.lXResolution);
    const int32_t down = toPixels(m_option.minRun, m_image.lYResolution);
    const int32_t y = m_lineCount;
    auto page = [&](int32_t i) { return isPage(line + static_cast<ptrdiff_t>(i) * spp); };

    // The vector form finds where the plain searches stop from the line's page bits:
    // `need` page pixels, and the count the plain search holds then.
    constexpr int kVectorSpp = std::is_same_v<IsPage, GrayPage>        ? 1
                               : std::is_same_v<IsPage, AnySamplePage> ? 3
                                                                       : 0;
    const bool vector = kVectorSpp != 0 && examined > 0 && m_vector;
    // With across 10, colour needs 11 page pixels and gray 12, and both hold a count of 11 at the
    // stop. The floor of 1 covers a negative minRun, where the first page pixel ends the plain
    // search.
    const int64_t need = std::max<int64_t>(int64_t{across} + (countFirst ? 1 : 2), 1);
    const auto heldCount = static_cast<int32_t>(countFirst ? need : need - 1);
    if (vector) {
        Vum::Rastro::edgescan::pageBits_avx2<kVectorSpp == 3 ? 3 : 1>(line, examined, isPage.level,
                                                                      m_pageBits.get());
    }

    int32_t count = 0;
    int32_t stop = -1;
    int32_t left = -1;
    if (vector) {
        stop = firstRunEnd(m_pageBits.get(), examined, need);
        // Gray with across 10 and a run from pixel 100 stops at 111, and 111 - 11 gives 100.
        // Colour stops at 110 and gives 99, the pixel before the run.
        left = stop < 0 ? -1 : m_skip + (stop - heldCount);
    } else {
        for (int32_t i = 0; i < examined; ++i) {
            if (runEnds<countFirst>(page(i), count, across)) {
                stop = i;
                left = m_skip + (i - count);
                break;
            }
        }
    }
    int32_t* leftStore = &m_leftBlocks[y / Document_Edge_Cluster_Length][y % Document_Edge_Cluster_Length];
    int32_t* rightStore = &m_rightBlocks[y / Document_Edge_Cluster_Length][y % Document_Edge_Cluster_Length];
    *leftStore = -1;
    *rightStore = -1;
    if (stop < 0) {
        return kOk;  // no long run on this line: the column runs go on unchanged
    }

    // The search from the right ends above stop, so it needs page pixels the first search has not
    // used. Gray with across 10 takes 12 from each side: a lone stretch of 20 pixels yields no
    // right edge, and both entries stay -1.
    count = 0;
    int32_t right = -1;
    if (vector) {
        const int32_t i = lastRunStart(m_pageBits.get(), examined, need, stop);
        right = i < 0 ? -1 : m_skip + (i + heldCount);
    } else {
        for (int32_t i = examined - 1; i > stop; --i) {
            if (runEnds<countFirst>(page(i), count, across)) {
                right = m_skip + (i + count);
                break;
            }
        }
    }
    if (right > left) {
        *leftStore = left;
        *rightStore = right;
    }

    const int32_t columns = examined - 2 * m_skip;
    int32_t from = 0;
    if (vector && m_vectorColumns > 0) {
        // The bits of pixels 0 .. examined - 1 cover the columns' pixels.
        const Vum::Rastro::edgescan::PageColumns p{.line = line,
                                                   .bits = m_pageBits.get(),
                                                   .columns = m_vectorColumns,
                                                   .level = isPage.level,
                                                   .down = down,
                                                   .y = y,
                                                   .previous = m_lastColumnsY,
                                                   .run = m_shortRuns.get(),
                                                   .top = m_topEdge + m_skip,
                                                   .bottom = m_bottomEdge + m_skip};
        Vum::Rastro::edgescan::pageColumns_avx2<kVectorSpp == 3 ? 3 : 1>(p);
        from = p.columns;
        // FlushBottoms writes this row. It stays behind when a line without a long run returns
        // early, just as the plain loop below is skipped for such a line.
        m_lastColumnsY = y;
    }
    for (int32_t k = from; k < columns; ++k) {
        const int32_t c = m_skip + k;
        if (page(k)) {
            ++m_runLength[c];
        } else {
            m_runLength[c] = 0;
        }
        // A run needs more than down rows. With down 10, scanned rows 20 to 30 reach 11 at y = 30
        // and set the top to 30 - 11 = 19, the row above the run; a run from the first line is
        // held at 0. Later long runs leave the top alone and move the bottom down.
        if (m_runLength[c] > down) {
            if (m_topEdge[c] == -1) {
                m_topEdge[c] = std::max(y - m_runLength[c], 0);
            }
            m_bottomEdge[c] = y;
        }
    }
    return kOk;
}

// --- Evaluation -------------------------------------------------------------------

int32_t CDetectSlantAndSize_SideEdge::LowerResolution() const {
    // CompressLine brings the per-line edges to this resolution, so lengths compared with them are
    // measured in it.
    return std::min(m_image.lXResolution, m_image.lYResolution);
}

int32_t CDetectSlantAndSize_SideEdge::OneMm() const {
    return toPixels(1000, LowerResolution());
}

int32_t CDetectSlantAndSize_SideEdge::TenMm() const {
    return toPixels(10000, LowerResolution());
}

uint32_t CDetectSlantAndSize_SideEdge::Calc(const tagOPTION* opt) {
    uint32_t status;
    try {
        // sideVector's outline is a std::vector and throws when memory runs out; the catch turns
        // that into a status. The debug plots run after a failure too and do not change the
        // status.
        status = CalcCore();
    } catch (const std::bad_alloc&) {
        status = kStatusNoMemory;
    }
    CalcDebug(opt);
    return status;
}

int32_t CDetectSlantAndSize_SideEdge::CompressLine(int32_t* left, int32_t* right) const {
    const int64_t xres = m_image.lXResolution;
    const int64_t yres = m_image.lYResolution;
    if (xres == yres || xres <= 0 || yres <= 0) {
        return m_lineCount;
    }
    if (xres < yres) {
        // Keep lines spread over the whole page; i x yres / xres >= i, so the
        // entries read lie at or after the ones written.
        const auto n = static_cast<int32_t>(m_lineCount * xres / yres);
        for (int32_t i = 0; i < n; ++i) {
            const auto from = static_cast<size_t>(i * yres / xres);
            left[i] = left[from];
            right[i] = right[from];
        }
        return n;
    }
    // -1 (no edge) stays -1 rather than becoming column 0, which a minimum width
    // of 0 would keep as an edge.
    for (int32_t i = 0; i < m_lineCount; ++i) {
        for (int32_t* v : {&left[i], &right[i]}) {
            if (*v != -1) {
                *v = static_cast<int32_t>(yres * *v / xres);
            }
        }
    }
    return m_lineCount;
}

void CDetectSlantAndSize_SideEdge::ReviseWorm(int32_t* left, int32_t* right, int32_t n) const {
    const int32_t narrowest = toPixels(m_option.minRun, LowerResolution());
    for (int32_t i = 0; i < n; ++i) {
        // Both edges go together, since CalcRect reads right wherever left is valid. The width is
        // judged in the resolution CompressLine has brought the edges to.
        if (left[i] != -1 && right[i] - left[i] < narrowest) {
            left[i] = -1;
            right[i] = -1;
        }
    }
}

// The points run round the rectangle, so neighbours share a side. CalcFourPoint keeps the same
// property, and CalcDebug draws its outline by it.
void CDetectSlantAndSize_SideEdge::SetFourPointFromRect() {
    m_points[0] = {m_rct[kRectLeft], m_rct[kRectBottom]};
    m_points[1] = {m_rct[kRectRight], m_rct[kRectBottom]};
    m_points[2] = {m_rct[kRectRight], m_rct[kRectTop]};
    m_points[3] = {m_rct[kRectLeft], m_rct[kRectTop]};
}

// The order matters: the edges are brought to one resolution before their width is judged, and
// CalcSlant smooths the profiles in place, so CalcRect and CalcFourPoint work on its smoothed
// values. The line edges are copies, but the top and bottom profiles are the members themselves
// and stay smoothed after the call.
uint32_t CDetectSlantAndSize_SideEdge::CalcCore() {
    Longs left;
    Longs right;
    if (!joinEdges(*this, left, right)) {
        return kStatusNoMemory;
    }
    const int32_t n = CompressLine(left.get(), right.get());
    ReviseWorm(left.get(), right.get(), n);

    const uint32_t slant = CalcSlant(left.get(), right.get(), n);
    CalcRect(left.get(), right.get(), n);
    if (slant != kOk) {
        // A slant that cannot be measured is no error: the page is reported as level, with the
        // rectangle's corners.
        m_slant = Vum::tagPOINT{1, 0};
        SetFourPointFromRect();
        return kOk;
    }
    return CalcFourPoint(left.get(), right.get(), n);
}

uint32_t CDetectSlantAndSize_SideEdge::CalcSlant(int32_t* left, int32_t* right, int32_t n) {
    if (left == nullptr || right == nullptr || m_topEdge == nullptr || m_bottomEdge == nullptr) {
        return kStatusNoMemory;
    }
    // An x of -1 stands for no choice yet; SelectSlantFromSquare leaves it in place when it
    // returns false.
    m_slant = Vum::tagPOINT{-1, 0};
    struct Profile {
        int32_t* data;
        int32_t count;
        bool upper;        // outline seen from the small values
        bool acrossLines;  // indexed by line, values are columns
        Vum::tagPOINT vec;
    };
    Profile top{m_topEdge, m_image.lWidth, true, false, {}};
    Profile leftSide{left, n, true, true, {}};
    Profile bottom{m_bottomEdge, m_image.lWidth, false, false, {}};
    Profile rightSide{right, n, false, true, {}};
    Profile* profiles[] = {&leftSide, &rightSide, &top, &bottom};

    const int32_t range = OneMm();
    for (Profile* p : profiles) {
        int32_t first = 0;
        int32_t last = 0;
        if (!validSpan(p->data, p->count, first, last) || first == last) {
            return kStatusTooLittle;
        }
        revise_median_ex(p->data + first, last - first, range);
    }
    for (Profile* p : profiles) {
        filtering_edge_data(p->data, static_cast<uint32_t>(p->count), TenMm());
    }
    for (Profile* p : profiles) {
        if (!sideVector(p->data, p->count, range / 2, p->upper, p->acrossLines, p->vec)) {
            return kStatusTooLittle;
        }
    }

    SelectSlantFromSquare(top.vec, leftSide.vec, bottom.vec, rightSide.vec, m_slant);
    if (m_slant.x == -1 || (m_slant.x == 0 && m_slant.y == 0)) {
        // The side with the longest span.
        const Vum::tagPOINT& first = top.vec.x >= leftSide.vec.y ? top.vec : leftSide.vec;
        const int32_t firstSpan = std::max(top.vec.x, leftSide.vec.y);
        const Vum::tagPOINT& second = bottom.vec.x >= rightSide.vec.y ? bottom.vec : rightSide.vec;
        const int32_t secondSpan = std::max(bottom.vec.x, rightSide.vec.y);
        m_slant = secondSpan > firstSpan ? second : first;
    }
    // Into the first quadrant, x never 0 unless the slant is (0, 0).
    if (m_slant.x < 0) {
        // Page sides meet at right angles, so a quarter turn gives another side of the same page:
        // (-5, 500) becomes (500, 5) here, and below (500, -5) becomes (5, 500) and (0, 500)
        // becomes (500, 0).
        m_slant = {m_slant.y, -m_slant.x};
    }
    if (m_slant.y < 0) {
        m_slant = {-m_slant.y, m_slant.x};
    }
    if (m_slant.x == 0) {
        m_slant = {m_slant.y, 0};
    }
    return kOk;
}

bool CDetectSlantAndSize_SideEdge::SelectSlantFromSquare(const Vum::tagPOINT& top, const Vum::tagPOINT& left,
                                                         const Vum::tagPOINT& bottom,
                                                         const Vum::tagPOINT& right, Vum::tagPOINT& slant) {
    enum { kTopLeft, kBottomLeft, kBottomRight, kTopRight };
    bool obtuse[4];
    const int64_t cosine[4] = {
        cos_product(top, left, obtuse[kTopLeft]), cos_product(bottom, left, obtuse[kBottomLeft]),
        cos_product(bottom, right, obtuse[kBottomRight]), cos_product(top, right, obtuse[kTopRight])};
    // The smallest squared cosine marks the corner closest to a right angle. Below the threshold
    // one of its two sides is taken: top left gives top, bottom left gives left, bottom right
    // gives bottom, top right gives right. Squares are compared, so leaning to either side counts
    // alike.
    const int corner =
        static_cast<int>(std::min_element(std::begin(cosine), std::end(cosine)) - std::begin(cosine));
    if (cosine[corner] < THRESHOLD_VERTICAL_COSINE) {
        const Vum::tagPOINT* byCorner[4] = {&top, &left, &bottom, &right};
        slant = *byCorner[corner];
        return true;
    }
    // Without a corner near enough to a right angle, the pattern of obtuse corners decides.
    // Patterns that fit no branch return false with slant untouched, and CalcSlant then takes the
    // side with the longest span.
    if (!obtuse[kTopLeft] && !obtuse[kBottomLeft]) {
        slant = left;
    } else if (obtuse[kTopLeft] && !obtuse[kBottomLeft] && !obtuse[kBottomRight]) {
        slant = bottom;
    } else if (obtuse[kBottomLeft] && !obtuse[kBottomRight] && !obtuse[kTopRight]) {
        slant = right;
    } else if (obtuse[kBottomLeft] && obtuse[kBottomRight] && !obtuse[kTopLeft] && !obtuse[kTopRight]) {
        slant = top;
    } else {
        return false;
    }
    return true;
}

uint32_t CDetectSlantAndSize_SideEdge::CalcRect(const int32_t* left, const int32_t* right, int32_t n) {
    const int32_t width = m_image.lWidth;
    m_rct[kRectLeft] = width;
    m_rct[kRectBottom] = 0;
    m_rct[kRectRight] = 0;
    m_rct[kRectTop] = n;
    const int32_t u = OneMm();
    int32_t f = 0;
    int32_t l = 0;
    if (left != nullptr && right != nullptr && validSpan(left, n, f, l)) {
        for (int32_t i = f + u; i < l - u; ++i) {
            if (left[i] != -1) {
                m_rct[kRectLeft] = std::min(m_rct[kRectLeft], left[i]);
                m_rct[kRectRight] = std::max(m_rct[kRectRight], right[i]);
            }
        }
    }
    if (m_topEdge != nullptr && m_bottomEdge != nullptr && validSpan(m_topEdge, width, f, l)) {
        for (int32_t c = f + u; c < l - u; ++c) {
            if (m_topEdge[c] != -1) {
                m_rct[kRectTop] = std::min(m_rct[kRectTop], m_topEdge[c]);
                m_rct[kRectBottom] = std::max(m_rct[kRectBottom], m_bottomEdge[c]);
            }
        }
    }
    const int32_t tenMm = TenMm();
    // A width or height of 10 mm or less is taken as no page found, which includes the inside-out
    // start values when no edge was read. The rectangle then becomes the full width by n lines.
    if (int64_t{m_rct[kRectRight]} - m_rct[kRectLeft] <= tenMm ||
        int64_t{m_rct[kRectBottom]} - m_rct[kRectTop] <= tenMm) {
        m_rct[kRectLeft] = 0;
        m_rct[kRectBottom] = n;
        m_rct[kRectRight] = width;
        m_rct[kRectTop] = 0;
    }
    return kOk;
}

uint32_t CDetectSlantAndSize_SideEdge::CalcFourPoint(const int32_t* left, const int32_t* right, int32_t n) {
    // a and b both serve as divisors below, so a slant along an axis, where one of them is 0,
    // takes the rectangle's corners.
    if (m_slant.x == 0 || m_slant.y == 0) {
        SetFourPointFromRect();
        return kOk;
    }
    int64_t a = m_slant.x;
    int64_t b = m_slant.y;
    if (a < 0) {
        a = m_slant.y;
        b = -int64_t{m_slant.x};
    }
    int32_t rLeft = m_rct[kRectLeft];
    int32_t rBottom = m_rct[kRectBottom];
    int32_t rRight = m_rct[kRectRight];
    int32_t rTop = m_rct[kRectTop];
    const int32_t u = OneMm();
    if (rTop + u <= rBottom - u && rLeft + u <= rRight - u) {
        rLeft += u;
        rRight -= u;
        rTop += u;
        rBottom -= u;
    }

    // umin and wmin change together in low, umax and wmax in high, so testing umin and umax after
    // the loops is enough to tell whether a group stayed empty.
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
    int64_t umin = kFar;
    int64_t umax = -kFar;
    int64_t wmin = kFar;
    int64_t wmax = -kFar;
    // q = x + (b / a) y is constant across the slant, p = x - (a / b) y along it.
    // Lower and upper extremes come from the left and top profiles (low) and the
    // right and bottom profiles (high).
    auto low = [&](int64_t q, int64_t p) {
        umin = std::min(umin, q);
        wmin = std::min(wmin, p);
    };
    auto high = [&](int64_t q, int64_t p) {
        umax = std::max(umax, q);
        wmax = std::max(wmax, p);
    };
    for (int32_t line = std::max(rTop, 0); line < std::min(rBottom, n); ++line) {
        if (left[line] != -1) {
            low(left[line] + b * line / a, left[line] + a * line / -b);
        }
        if (right[line] != -1) {
            high(right[line] + b * line / a, right[line] + a * line / -b);
        }
    }
    for (int32_t c = std::max(rLeft, 0); c < std::min(rRight, m_image.lWidth); ++c) {
        const int64_t t = m_topEdge[c];
        const int64_t btm = m_bottomEdge[c];
        if (t != -1) {
            low(c + b * t / a, c + a * t / -b);
        }
        if (btm != -1) {
            high(c + b * btm / a, c + a * btm / -b);
        }
    }
    if (umin == kFar || umax == -kFar) {
        SetFourPointFromRect();  // no edge inside the rectangle to fit
        return kOk;
    }
    const auto sa = static_cast<int32_t>(a);
    const auto sb = static_cast<int32_t>(b);
    // A corner is where a border of constant p meets a border of constant q. One bound changes
    // from point to point, so the four run round the page.
    m_points[0] = SideEdge_cross_y_x(sa, sb, wmin, umin);
    m_points[1] = SideEdge_cross_y_x(sa, sb, wmin, umax);
    m_points[2] = SideEdge_cross_y_x(sa, sb, wmax, umax);
    m_points[3] = SideEdge_cross_y_x(sa, sb, wmax, umin);
    return kOk;
}

// --- Results ------------------------------------------------------------------------

uint32_t CDetectSlantAndSize_SideEdge::GetResult(Vum::tagRECT* rect, Vum::tagPOINT* slant,
                                                 Vum::tagPOINT* points) const {
    if (rect != nullptr) {
        *rect = Vum::tagRECT{m_rct[0], m_rct[1], m_rct[2], m_rct[3]};
    }
    if (slant != nullptr) {
        *slant = m_slant;
    }
    if (points != nullptr) {
        std::copy(std::begin(m_points), std::end(m_points), points);
    }
    return kOk;
}

void CDetectSlantAndSize_SideEdge::GetInformation(tagOPTION* opt) const {
    if (opt == nullptr) {
        return;
    }
    // The memcpy overwrites cbsize with the kept record's size, so the caller's own size is saved
    // and put back. It also limits how many bytes are written.
    const uint32_t size = opt->cbsize;
    std::memcpy(opt, &m_option, std::min(size, kKeptOptionSize));
    opt->cbsize = size;
}

// --- Debug plots --------------------------------------------------------------------

uint32_t CDetectSlantAndSize_SideEdge::CalcDebug(const tagOPTION* /*opt*/) {
    tagVUMIMAGEINFO stored = m_image;
    // Without a stored image nothing is plotted. The exits here return kOk, so a plot that cannot
    // be made does not disturb the result of Calc.
    if (!m_debug.GetDebugImage(stored)) {
        return kOk;
    }
    const std::unique_ptr<uint8_t[]> storedPixels(stored.lpImage);
    tagVUMIMAGEINFO colour{};
    if (!ToColorCopy(&stored, &colour)) {
        return kOk;
    }
    const std::unique_ptr<uint8_t[]> colourPixels(colour.lpImage);
    constexpr uint32_t kOutline = 0xFFFF00;
    DrawLine(&colour, m_points[3], m_points[2], kOutline);
    DrawLine(&colour, m_points[1], m_points[2], kOutline);
    DrawLine(&colour, m_points[1], m_points[0], kOutline);
    DrawLine(&colour, m_points[3], m_points[0], kOutline);
    // Later plots paint over earlier ones: the raw line edges over the outline, the smoothed edges
    // over both, the column profiles last.
    DebugProtImage(&colour, 255);
    DebugProtImageWithMedian(&colour, 0xFF00);
    DebugProtImageTopBtm(&colour, 0xFF0000);
    return kOk;
}

void CDetectSlantAndSize_SideEdge::DebugProtImage(tagVUMIMAGEINFO* img, uint32_t colour) const {
    Longs left;
    Longs right;
    if (detail::canDrawOn(img) && joinEdges(*this, left, right)) {
        plotLines(img, left.get(), right.get(), m_lineCount, colour);
    }
}

void CDetectSlantAndSize_SideEdge::DebugProtImageWithMedian(tagVUMIMAGEINFO* img, uint32_t colour) const {
    Longs left;
    Longs right;
    if (!detail::canDrawOn(img) || !joinEdges(*this, left, right)) {
        return;
    }
    // The median runs on freshly joined copies, so the stored edges stay raw. The window is a
    // millimetre counted in lines, as these profiles are indexed by line.
    const int32_t range = toPixels(1000, m_image.lYResolution);
    revise_median_ex(left.get(), m_lineCount, range);
    revise_median_ex(right.get(), m_lineCount, range);
    plotLines(img, left.get(), right.get(), m_lineCount, colour);
    plotColumns(img, m_topEdge, m_bottomEdge, m_image.lWidth, m_lineCount, colour);
}

void CDetectSlantAndSize_SideEdge::DebugProtImageTopBtm(tagVUMIMAGEINFO* img, uint32_t colour) const {
    if (detail::canDrawOn(img)) {
        plotColumns(img, m_topEdge, m_bottomEdge, m_image.lWidth, m_lineCount, colour);
    }
}
