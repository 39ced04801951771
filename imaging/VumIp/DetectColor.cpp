/*
 * Decides whether a page is coloured and, in DetectColorMode, which of the candidate modes fits
 * it. IsColorImage takes one CDetectColor through the record's phases, keeping it in the record's
 * handle between calls. Bands pass through a reducer that averages them down to a target
 * resolution, optionally behind a fringe filter that slides a window of lines across band borders.
 * After the last band the reduced image may get a halftone filter, its coloured lines are marked,
 * and their groups are counted against a threshold. Inner failures travel as thrown int32_t codes,
 * which IsColorImage frees the object for and returns.
 */
#include "VumIp/DetectColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "VumIp/DetectColor_avx2.h"
#include "VumIp/DetectGray.h"
#include "VumIp/ReduceMoire.h"
#include "core/Alloc.h"
#include "core/StatusCodes.h"

namespace {

// A chroma table: entries 0 .. identity - 1 equal their index, then runs of values.
struct Run {
    uint8_t value;
    uint8_t count;
};

// Fills the table in index order: expand(2, {{9, 3}}) would give 0, 1, 9, 9, 9 and leave the rest
// 0. Nothing here checks the total, so the runs have to add up to 256 entries.
template <size_t N>
constexpr std::array<uint8_t, 256> expand(int identity, const Run (&runs)[N]) {
    std::array<uint8_t, 256> t{};
    int i = 0;
    for (; i < identity; ++i) {
        t[size_t(i)] = uint8_t(i);
    }
    for (const Run& r : runs) {
        for (int c = 0; c < r.count; ++c, ++i) {
            t[size_t(i)] = r.value;
        }
    }
    return t;
}

template <size_t N>
constexpr int length(int identity, const Run (&runs)[N]) {
    int n = identity;
    for (const Run& r : runs) {
        n += r.count;
    }
    return n;
}

constexpr Run kRuns1[] = {{55, 1},  {49, 1},  {44, 1},  {40, 1},  {37, 1}, {35, 1},  {33, 1},
                          {31, 1},  {29, 1},  {28, 1},  {27, 1},  {26, 1}, {25, 2},  {24, 1},
                          {23, 2},  {22, 3},  {21, 3},  {20, 4},  {19, 8}, {18, 57}, {19, 22},
                          {20, 18}, {21, 18}, {22, 17}, {23, 16}, {24, 12}};
constexpr Run kRuns2[] = {{60, 1}, {54, 1},  {49, 1},  {45, 1},  {42, 1}, {40, 1}, {38, 1}, {36, 1},
                          {35, 1}, {34, 1},  {33, 1},  {32, 1},  {31, 2}, {30, 1}, {29, 3}, {28, 3},
                          {27, 7}, {26, 21}, {27, 14}, {28, 10}, {29, 9}, {30, 8}, {31, 9}, {32, 7},
                          {33, 8}, {34, 8},  {35, 7},  {36, 8},  {37, 7}, {38, 7}, {39, 7}, {40, 7},
                          {41, 8}, {42, 7},  {43, 7},  {44, 7},  {45, 1}};
constexpr Run kRuns3[] = {{57, 1}, {53, 1}, {51, 1}, {48, 1},  {47, 1}, {45, 1}, {44, 1}, {43, 1}, {42, 1},
                          {41, 2}, {40, 2}, {39, 4}, {38, 16}, {39, 7}, {40, 6}, {41, 5}, {42, 5}, {43, 5},
                          {44, 4}, {45, 4}, {46, 5}, {47, 4},  {48, 4}, {49, 4}, {50, 4}, {51, 4}, {52, 4},
                          {53, 4}, {54, 4}, {55, 3}, {56, 4},  {57, 4}, {58, 4}, {59, 4}, {60, 3}, {61, 4},
                          {62, 4}, {63, 4}, {64, 3}, {65, 4},  {66, 4}, {67, 4}, {68, 3}, {69, 4}, {70, 4},
                          {71, 3}, {72, 4}, {73, 4}, {74, 3},  {75, 4}, {76, 4}, {77, 3}, {78, 2}};
// One entry too few would leave a silent 0 at the end of a table; this stops the build instead.
static_assert(length(61, kRuns1) == 256 && length(61, kRuns2) == 256 && length(63, kRuns3) == 256);

constexpr int32_t kDefaultTarget = 75;

bool validBand(const tagVUMIMAGEINFO* band) {
    return band != nullptr && band->lSpp == 3 && band->ulRGBOrder == Vum::PIXEL_ORDER && IsByteImage(band);
}

// Destroys the work object of a record whose handle is trusted, and clears it.
void dropHandle(tagDETECT_COLOR_INFO* info, bool trusted) {
    // An untrusted handle is only cleared, since deleting a value that never was a work object
    // would corrupt the heap. Clearing it also makes a second release harmless, as deleting null
    // does nothing.
    if (trusted) {
        delete static_cast<CDetectColor*>(info->hDetect);
    }
    info->hDetect = nullptr;
}

}  // namespace

// A const at namespace scope is private to its source file unless it is declared extern.
extern const std::array<uint8_t, 256> g_threshold_table1 = expand(61, kRuns1);
extern const std::array<uint8_t, 256> g_threshold_table2 = expand(61, kRuns2);
extern const std::array<uint8_t, 256> g_threshold_table3 = expand(63, kRuns3);

// --- Reducer ----------------------------------------------------------------

CVumResCon::~CVumResCon() = default;

// Sizes the output and prepares the boxes. A page of 2480 x 3508 at 300 with a target of 75
// becomes 620 x 877, the fractions being cut off. Anything that reduces to zero, or whose byte
// count would not fit the 32-bit tImageSize, is refused before memory is taken.
void CVumResCon::init(int32_t width, int32_t height, int32_t xRes, int32_t yRes, int32_t targetXRes,
                      int32_t targetYRes) {
    if (xRes <= 0 || yRes <= 0) {
        throw int32_t{kColorBadRecord};
    }
    const int64_t tw = int64_t{targetXRes} * width / xRes;
    const int64_t th = int64_t{height} * targetYRes / yRes;
    if (width <= 0 || height <= 0 || tw <= 0 || th <= 0 || tw * 3 * th > int64_t{UINT32_MAX}) {
        throw int32_t{kColorNoMemory};
    }
    MakeSpreadCountTable(m_xTable, int32_t(tw), width);
    MakeSpreadCountTable(m_yTable, int32_t(th), height);
    m_yCursor = 0;
    m_boxEnd.clear();
    m_widestBox = 0;
    // A nonzero entry marks the last source column of a box, and its exclusive end is kept: 0, 0,
    // 1, 0, 1 gives the ends 3 and 5 and a widest box of 3. LineDone writes three bytes for each
    // box, so there must be no more boxes than output pixels in a line.
    for (size_t x = 0; x < m_xTable.size(); ++x) {
        if (m_xTable[x] != 0) {
            const uint32_t start = m_boxEnd.empty() ? 0 : m_boxEnd.back();
            m_widestBox = std::max(m_widestBox, uint32_t(x + 1) - start);
            m_boxEnd.push_back(uint32_t(x + 1));
        }
    }
    m_boxSums.assign(4 * m_boxEnd.size(), 0);
    const size_t lineBytes = size_t(tw) * 3;
    m_out.assign(lineBytes * size_t(th), 0);
    m_outLine = 0;
    m_outLines = size_t(th);
    m_outInfo = tagVUMIMAGEINFO{};
    m_outInfo.ulSize = Vum::kImageInfoSize;
    m_outInfo.lWidth = int32_t(tw);
    m_outInfo.lHeight = int32_t(th);
    m_outInfo.lSync = int32_t(lineBytes);
    m_outInfo.tImageSize = uint32_t(lineBytes * size_t(th));
    m_outInfo.lBps = 8;
    m_outInfo.lSpp = 3;
    m_outInfo.ulRGBOrder = Vum::PIXEL_ORDER;
    m_outInfo.lXResolution = targetXRes;
    m_outInfo.lYResolution = targetYRes;
    // One element more than the columns need; it stays 0, because the clearing in
    // ResolutionConvertX stops short of it.
    m_columnSum.assign(m_xTable.size() * 3 + 1, 0);
    m_lines = 0;
    // Indexed by the number of samples in a box; 0 means not worked out yet, and LineDone fills
    // entries as they are needed.
    m_magic.assign(kMagicBoxes, 0);
}

// Must be followed by LineDone for each source line: LineDone decides whether the output line is
// complete and sets m_lines back to 0, which makes the next line overwrite the sums instead of
// adding to them. Pixels beyond the column table are ignored.
void CVumResCon::ResolutionConvertX(const uint8_t* line, int32_t width) {
    // Lines are summed down each source column first; the boxes across are added when
    // the output line closes, which gives the same sums with a fraction of the work.
    // The first line of an output line sets the sums, so that closing one needs no
    // clearing pass.
    const size_t n = 3 * std::min(size_t(std::max(width, 0)), m_xTable.size());
    const uint8_t* __restrict in = line;
    uint32_t* __restrict sum = m_columnSum.data();
    const bool avx2 = IsAVX2FeatureAvailable();
    if (m_lines == 0) {
        // The vector form returns how many values it has handled, and the scalar loop finishes the
        // rest.
        size_t i = avx2 ? detectcolor::setColumns_avx2(sum, in, n) : 0;
        for (; i < n; ++i) {
            sum[i] = in[i];
        }
        // A line shorter than the table leaves columns unset; without this they would keep the
        // sums of the previous output line.
        std::fill(m_columnSum.begin() + ptrdiff_t(n), m_columnSum.end() - 1, 0u);
    } else {
        size_t i = avx2 ? detectcolor::addColumns_avx2(sum, in, n) : 0;
        for (; i < n; ++i) {
            sum[i] += in[i];
        }
    }
    ++m_lines;
}

namespace {

__extension__ typedef unsigned __int128 uint128_t;

// Exact floor(s / n) for s below 2^32 and n of 2 or more by one multiplication, with
// magic = ceil(2^64 / n).
inline uint32_t divideByMagic(uint64_t s, uint64_t magic) {
    return uint32_t((uint128_t(s) * magic) >> 64);
}

}  // namespace

// Closes an output line when the row table marks this source line as the last of its box;
// otherwise it only moves the cursor on. Each output byte is the floor of the average over the
// box: 16 samples with the sum 2040 give 127.
void CVumResCon::LineDone() {
    if (m_yTable[m_yCursor] != 0) {
        // Locals: stores through the byte pointer could alias every member.
        uint8_t* __restrict out = m_out.data() + m_outLine * size_t(m_outInfo.lSync);
        const uint32_t* __restrict sums = m_columnSum.data();
        const uint32_t* __restrict boxEnd = m_boxEnd.data();
        uint64_t* __restrict magics = m_magic.data();
        const size_t boxes = m_boxEnd.size();
        const uint64_t lines = m_lines;
        // Below kMagicBoxes samples every box's sums fit 32 bits: the vector form sums
        // them all first.
        const bool vector = uint64_t(m_widestBox) * lines < kMagicBoxes && IsAVX2FeatureAvailable();
        if (vector) {
            detectcolor::boxSums_avx2(sums, boxEnd, boxes, m_boxSums.data());
        }
        size_t x = 0;
        for (size_t o = 0; o < boxes; ++o, out += 3) {
            const size_t end = boxEnd[o];
            // The sample count comes from x, so both branches below must leave x at the end of
            // their box; otherwise the next box would count this one's columns too.
            const uint64_t n = uint64_t(end - x) * lines;
            uint64_t s0 = 0, s1 = 0, s2 = 0;
            if (vector) {
                const uint32_t* box = m_boxSums.data() + 4 * o;
                s0 = box[0], s1 = box[1], s2 = box[2];
                x = end;
            } else {
                for (const uint32_t* p = sums + 3 * x; x < end; ++x, p += 3) {
                    s0 += p[0];
                    s1 += p[1];
                    s2 += p[2];
                }
            }
            // A box without pixels stays 0.
            if (n == 0) {
                continue;
            }
            // A count of 1 cannot use the multiplication: 2^64 / 1 does not fit 64 bits, and the
            // expression for the magic would wrap to 0.
            if (n == 1) {
                out[0] = uint8_t(s0);
                out[1] = uint8_t(s1);
                out[2] = uint8_t(s2);
            } else if (n < kMagicBoxes) {
                uint64_t magic = magics[n];
                if (magic == 0) {
                    // UINT64_MAX / n + 1 equals ceil(2^64 / n) for n of 2 or more, without needing
                    // 2^64 itself. For n = 16 it is 2^60, and 2040 * 2^60 >> 64 is 127.
                    magic = magics[n] = UINT64_MAX / n + 1;
                }
                out[0] = uint8_t(divideByMagic(s0, magic));
                out[1] = uint8_t(divideByMagic(s1, magic));
                out[2] = uint8_t(divideByMagic(s2, magic));
            } else {
                out[0] = uint8_t(s0 / n);
                out[1] = uint8_t(s1 / n);
                out[2] = uint8_t(s2 / n);
            }
        }
        m_lines = 0;
        ++m_outLine;
    }
    ++m_yCursor;
}

// Source lines that arrive after the output is full are dropped, which also keeps the row cursor
// from running on.
void CVumResCon::image(const tagVUMIMAGEINFO* band) {
    for (int32_t y = 0; y < band->lHeight && !IsFull(); ++y) {
        ResolutionConvertX(band->lpImage + size_t(y) * size_t(band->lSync), band->lWidth);
        LineDone();
    }
}

// The pixels change owner by a swap, so the image stays valid after the reducer is destroyed, as
// analyze does next. The pointer refers to the caller's vector, which must not be resized or freed
// while the image is in use.
void CVumResCon::getResultImage(tagVUMIMAGEINFO* out, std::vector<uint8_t>& pixels) {
    pixels.swap(m_out);
    *out = m_outInfo;
    out->lpImage = pixels.data();
}

void CVumResCon::option_init(const uint8_t*, int32_t, uint8_t, uint32_t) {}

CVumResCon2::CVumResCon2() : CVumResCon2(std::make_unique<CStoreLine>()) {}
CVumResCon2::CVumResCon2(std::unique_ptr<CStoreLine> store) : m_store(std::move(store)) {}
CVumResCon2::~CVumResCon2() = default;

// Has to run before the first band, because the store sizes its window and buffers from these
// settings only once.
void CVumResCon2::option_init(const uint8_t* table, int32_t k, uint8_t dark, uint32_t fill) {
    m_store->init(table);
    m_store->option_init(k, dark, fill);
}

void CVumResCon2::image(const tagVUMIMAGEINFO* band) {
    std::unique_ptr<CLineIterator> it = m_store->set_partialImage(band);
    // No iterator means that the window is not full yet: the store has kept the lines it was
    // given, and a later band will bring out the first one.
    if (!it) {
        return;
    }
    // The window is walked to the band's end even when the output is full, so that it
    // lets go of the band's memory.
    while (it->IsNext()) {
        if (!IsFull()) {
            ResolutionConvertX(it->ptr(), it->width());
            LineDone();
        }
        it->Next();
    }
}

// Differs from its base only in the line store it is built with; the walk over the lines is the
// same.
CVumResCon3::CVumResCon3() : CVumResCon2(std::make_unique<CStoreLine2>()) {}

// --- Fringe filter's line store -----------------------------------------------

void CStoreLine::option_init(int32_t k, uint8_t dark, uint32_t fill) {
    if (k < 1) {
        k = 2;
    }
    k = std::min(k, kMaxHalfWindow);
    m_n = 2 * k + 1;
    m_dark = dark == 0 ? 50 : dark;
    m_fill = fill;
}

// Runs once, on the first band, whose width fixes all buffer sizes; later bands have to be equally
// wide.
void CStoreLine::initialize(const tagVUMIMAGEINFO* band) {
    m_lineBytes = size_t(band->lWidth) * 3;
    m_work.assign(m_lineBytes, 0);
    m_ring.assign(m_lineBytes * size_t(m_n), 0);
    m_ringIndex = 0;
    m_window.clear();
    m_window.reserve(size_t(m_n));
    // The lines missing above the page are replaced by its first line. With 5 lines the window
    // starts as L0, L0 and fills up to L0, L0, L0, L1, L2, which puts L0 in the middle. The
    // padding uses slot 0, where store puts the dark bits of the same L0.
    m_window.assign(size_t(m_n / 2), band->lpImage);
    m_windowSlot.assign(size_t(m_n / 2), 0);
    m_darkWords = (size_t(band->lWidth) + kPixelGroup - 1) / kPixelGroup;
    m_darkBits.assign(m_darkWords * size_t(m_n), 0);
    m_candidates.assign(m_darkWords, 0);
    m_linesStored = 0;
    m_initialized = true;
}

std::unique_ptr<CLineIterator> CStoreLine::set_partialImage(const tagVUMIMAGEINFO* band) {
    if (band == nullptr || band->lpImage == nullptr || band->lHeight <= 0 || band->lSync == 0) {
        return nullptr;
    }
    m_band = *band;
    m_bandNext = 0;
    if (!m_initialized) {
        initialize(band);
    }
    // If the band ends before the window is full, its lines are copied out at once, because the
    // caller may reuse the band's memory after this call. Otherwise the first output line is
    // computed here, so the iterator is ready to be read.
    store();
    if (!is_full()) {
        end();
        return nullptr;
    }
    auto it = std::make_unique<CLineIterator>(this);
    calc();
    return it;
}

// Writes one bit per pixel, set when all three bytes are below the limit: with 50, the pixel 49,
// 10, 30 is dark and 50, 0, 0 is not. The vector form handles whole groups only; a last partial
// group goes through the loop, and its unused bits stay 0.
void CStoreLine::MarkDark(const uint8_t* line, size_t slot) {
    uint32_t* words = m_darkBits.data() + slot * m_darkWords;
    const size_t pixels = m_lineBytes / 3;
    size_t g = 0;
    if (IsAVX2FeatureAvailable()) {
        g = pixels / kPixelGroup;
        detectcolor::darkPixels_avx2(line, g, m_dark, words);
    }
    for (; g < m_darkWords; ++g) {
        uint32_t word = 0;
        for (size_t x = g * kPixelGroup; x < std::min(pixels, (g + 1) * kPixelGroup); ++x) {
            const uint8_t* p = line + 3 * x;
            const bool dark = (p[0] < m_dark) & (p[1] < m_dark) & (p[2] < m_dark);
            word |= uint32_t(dark) << (x - g * kPixelGroup);
        }
        words[g] = word;
    }
}

// The window holds pointers into the band, not copies. calc drops the oldest line before it calls
// this, so the slot being reused belongs to a line that has already left the window.
void CStoreLine::store() {
    while (int32_t(m_window.size()) < m_n && m_bandNext < m_band.lHeight) {
        const uint8_t* line = m_band.lpImage + size_t(m_bandNext) * size_t(m_band.lSync);
        const uint32_t slot = m_linesStored++ % uint32_t(m_n);
        MarkDark(line, slot);
        m_window.push_back(line);
        m_windowSlot.push_back(slot);
        ++m_bandNext;
    }
}

// Produces the output for the middle line and moves the window on by one. A coloured pixel is
// replaced by the fill colour when the pixel of the same column in the window's first or last line
// is dark; the lines in between are not looked at.
void CStoreLine::calc() {
    const size_t k = size_t(m_n / 2);
    const uint8_t* centre = m_window[k];
    const uint8_t fill[3] = {uint8_t(m_fill), uint8_t(m_fill >> 8), uint8_t(m_fill >> 16)};
    // The middle line itself is the output until one of its pixels is filled; only
    // then is it copied, and the copy is filled.
    bool copied = false;
    auto fillAt = [&](size_t at) {
        if (!copied) {
            std::memcpy(m_work.data(), centre, m_lineBytes);
            copied = true;
        }
        std::memcpy(m_work.data() + at, fill, 3);
    };
    // The dark test first: few pixels pass it, and it is cheaper than IsColor.
    const uint32_t* above = m_darkBits.data() + m_windowSlot.front() * m_darkWords;
    const uint32_t* below = m_darkBits.data() + m_windowSlot.back() * m_darkWords;
    uint32_t* candidates = m_candidates.data();
    for (size_t g = 0; g < m_darkWords; ++g) {
        candidates[g] = above[g] | below[g];
    }
    const size_t pixels = m_lineBytes / 3;
    size_t g = 0;
    if (IsAVX2FeatureAvailable()) {
        g = pixels / kPixelGroup;
        detectcolor::colourPixels_avx2(centre, g, candidates, m_table, candidates);
    }
    for (; g < m_darkWords; ++g) {
        uint32_t colour = 0;
        // Visits the set bits from the lowest up: the count of trailing zeros gives the pixel's
        // place in the group, and left & (left - 1) clears that bit.
        for (uint32_t left = candidates[g]; left != 0; left &= left - 1) {
            const size_t j = size_t(__builtin_ctz(left));
            colour |= uint32_t(IsColor(centre + 3 * (g * kPixelGroup + j))) << j;
        }
        candidates[g] = colour;
    }
    for (g = 0; g < m_darkWords; ++g) {
        for (uint32_t left = candidates[g]; left != 0; left &= left - 1) {
            fillAt(3 * (g * kPixelGroup + size_t(__builtin_ctz(left))));
        }
    }
    // The output may point straight into the band or the ring. It stays readable while the window
    // moves on, since the ring is rewritten only in end(), which runs once the output is used up.
    m_output = copied ? m_work.data() : centre;
    m_window.erase(m_window.begin());
    m_windowSlot.erase(m_windowSlot.begin());
    store();
}

bool CStoreLine::Next() {
    if (!is_full()) {
        // A null output tells the iterator that the band is finished; the lines left in the window
        // wait for the next band.
        m_output = nullptr;
        return false;
    }
    calc();
    return true;
}

void CStoreLine::end() {
    // The lines still in the window move into the ring so that they outlive the band.
    for (const uint8_t*& line : m_window) {
        uint8_t* copy = m_ring.data() + (m_ringIndex % size_t(m_n)) * m_lineBytes;
        std::memmove(copy, line, m_lineBytes);
        line = copy;
        ++m_ringIndex;
    }
}

// Has to be called until it answers false, because that last call is the one that copies the
// remaining lines out of the band.
bool CLineIterator::IsNext() {
    if (m_store->m_output == nullptr) {
        m_store->end();
        return false;
    }
    return true;
}

void CLineIterator::Next() {
    m_store->Next();
}

// --- Halftone filter ------------------------------------------------------------

namespace {

// The state of one run of changing hues. change adds up the steps around the hue circle, where 256
// is a full turn, and count stops at 16, which limits how far back a blackout reaches.
struct HueRun {
    uint8_t dir = 0;  // 0 none, 1 started, 2 hue rising, 3 hue falling
    uint8_t prev = 0;
    uint8_t start = 0;
    uint32_t count = 0;
    int32_t change = 0;
};

// One step of a run of hues along a column or a line; blackout(count) blacks out the
// run's last count pixels.
template <class Blackout>
void hueStep(HueRun& st, uint8_t h, Blackout blackout) {
    // A repeated hue ends the run just as a neutral pixel does, so only hues that change at every
    // pixel can build up a full turn.
    if (h == st.prev || st.dir == 0) {
        st = HueRun{1, h, h, 1, 0};
        return;
    }
    // The difference is taken modulo 256, so it follows the shorter way round: 250 to 4 gives 10,
    // rising, and 4 to 250 gives 246, falling by 10.
    const int32_t d = (int32_t{h} - st.prev) & 0xFF;
    st.change += d < 128 ? d : 256 - d;
    st.prev = h;
    const uint8_t dir = d < 128 ? 2 : 3;
    if (st.dir == 1) {
        st.dir = dir;
        ++st.count;
    } else if (st.dir == dir) {
        // The total is not cleared after a blackout, so each further step in the same direction
        // blacks out its own pixel too, until the hue turns back, repeats or goes neutral.
        if (st.change > 256) {
            blackout(st.count);
            st.count = 1;
        } else if (st.count <= 15) {
            ++st.count;
        }
    } else {
        st.dir = dir;
        st.start = h;
        st.count = 1;
        st.change = 0;
    }
}

// Maps the angle of the colour to 0 .. 255 with the first channel at 0: the pixel 255, 0, 0 gives
// 0, and 0, 255, 0 lies at a third of the circle, 85.33, and gives 85. The limit at 255 keeps an
// angle just below a full turn from wrapping to 0.
uint8_t hueOf(const uint8_t* p) {
    const double a = std::atan2(std::sqrt(3.0) * (int32_t{p[1]} - p[2]), 2.0 * p[0] - p[1] - p[2]);
    const int32_t h = int32_t((a < 0 ? a + 2 * std::numbers::pi : a) * 128 / std::numbers::pi);
    return uint8_t(h > 254 ? 255 : h < 1 ? 0 : h);
}

}  // namespace

// Blacks out pixels in place wherever the hue runs more than a full turn in one direction, along a
// line or down a column. One state per column lives across the lines, while the row's state starts
// afresh on each. 0 means that the image was refused and left untouched, 1 that it was processed.
int CHalftoneColorGapFilter::FilterProcess(tagVUMIMAGEINFO* img) {
    if (!validBand(img)) {
        return 0;
    }
    uint8_t limit[256];
    for (int32_t i = 0; i < 256; ++i) {
        limit[i] = uint8_t((m_ratio * i) >> 10);
    }
    std::vector<HueRun> columns;
    try {
        columns.resize(size_t(img->lWidth));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const size_t sync = size_t(img->lSync);
    for (int32_t y = 0; y < img->lHeight; ++y) {
        uint8_t* line = img->lpImage + size_t(y) * sync;
        HueRun row;
        for (int32_t x = 0; x < img->lWidth; ++x) {
            const uint8_t* p = line + 3 * size_t(x);
            const uint8_t mx = std::max({p[0], p[1], p[2]});
            const uint8_t mn = std::min({p[0], p[1], p[2]});
            // The spread a pixel needs to count as coloured grows with its brightest channel. A
            // pixel below it breaks both the run of its column and that of its row.
            if (mx - mn < limit[mx]) {
                columns[size_t(x)].dir = 0;
                row.dir = 0;
                continue;
            }
            // The hue is read before either step, so a pixel blacked out by its column still
            // enters the row's run with its former hue. Blackouts reach only this pixel and
            // earlier ones, never a pixel still to be read.
            const uint8_t h = hueOf(p);
            hueStep(columns[size_t(x)], h, [&](uint32_t count) {
                for (int32_t i = 0; i < int32_t(count) && i <= y; ++i) {
                    std::memset(line - size_t(i) * sync + 3 * size_t(x), 0, 3);
                }
            });
            hueStep(row, h, [&](uint32_t count) {
                for (int32_t i = 0; i < int32_t(count) && i <= x; ++i) {
                    std::memset(line + 3 * size_t(x - i), 0, 3);
                }
            });
        }
    }
    return 1;
}

// --- Colour test ------------------------------------------------------------------

CDetectColor::CDetectColor() {
    std::memcpy(m_table, g_threshold_table2.data(), sizeof m_table);
}

CDetectColor::~CDetectColor() = default;

// Chooses the reducer, settles the target resolution and then applies the parameter mode. A record
// below the extended size has its flags taken as 0, and its extended fields are not read. Failures
// are thrown as codes.
void CDetectColor::init(tagDETECT_COLOR_INFO* info) {
    if (info == nullptr) {
        throw int32_t{kColorBadRecord};
    }
    const bool extended = info->ulSize >= kDetectColorInfoExtended;
    const uint32_t flags = extended ? info->ulFlags : 0;
    CVumResCon* reducer = nullptr;
    if (flags & kDetectColorFringeFilter) {
        reducer = (flags & kDetectColorHalftone) ? static_cast<CVumResCon*>(new (std::nothrow) CVumResCon3)
                                                 : new (std::nothrow) CVumResCon2;
    } else {
        reducer = Vum::Rastro::detail::newNothrow<CVumResCon>();
    }
    if (reducer == nullptr) {
        throw int32_t{kColorNoMemory};
    }
    m_reducer.reset(reducer);
    m_sourceWidth = info->lWidth;

    if (extended) {
        int32_t target = kDefaultTarget;
        if (flags & kDetectColorTargetFromSource) {
            // A quarter of the lower source resolution, at most 75: 200 gives 50, 600 gives 75,
            // and a source below 4 falls back to 75. A target the caller has set is kept;
            // otherwise the chosen one is written to the record.
            target = std::min(std::min(info->lXResolution, info->lYResolution) / 4, kDefaultTarget);
            if (target <= 0) {
                target = kDefaultTarget;
            }
        }
        if (info->lTargetXResolution == 0) {
            info->lTargetXResolution = target;
        }
        if (info->lTargetYResolution == 0) {
            info->lTargetYResolution = target;
        }
        m_reducer->init(info->lWidth, info->lHeight, info->lXResolution, info->lYResolution,
                        info->lTargetXResolution, info->lTargetYResolution);
        if (flags & kDetectColorFringeFilter) {
            m_reducer->option_init(m_table, info->lFringeHalfWindow, info->bDarkThreshold, info->ulFillColor);
        }
        // A group covers the same height of paper at a lower target.
        if (info->lTargetYResolution < kDefaultTarget) {
            // Rounds 5 * target / 75 up: a target of 50 gives 4 lines. The reducer has already
            // refused targets of 0 or below, so the result is at least 1.
            m_linesPerGroup = uint32_t((5 * info->lTargetYResolution + 74) / 75);
        }
    } else {
        m_reducer->init(info->lWidth, info->lHeight, info->lXResolution, info->lYResolution, kDefaultTarget,
                        kDefaultTarget);
    }

    // Comes last so that mode 1 replaces the group height derived from the target. Mode 1 sets the
    // run and group sizes but not the threshold; modes 2 and 3 set the table and the threshold but
    // not the sizes.
    switch (info->lParamMode) {
        case 1:
            m_linesPerGroup = info->ulLinesPerGroup;
            m_pixelsPerRun = info->ulPixelsPerRun;
            m_runsPerLine = info->ulRunsPerLine;
            m_groupCount = 0;
            std::memcpy(m_table, info->bThreshold, sizeof m_table);
            break;
        case 2: {
            const auto& table = info->lPresetTable == 1   ? g_threshold_table1
                                : info->lPresetTable == 3 ? g_threshold_table3
                                                          : g_threshold_table2;
            std::memcpy(m_table, table.data(), sizeof m_table);
            m_threshold = info->lLevel == 1 ? 2 : info->lLevel == 3 ? 16 : 8;
            break;
        }
        case 3: {
            std::memcpy(m_table, info->bThreshold, sizeof m_table);
            static constexpr uint32_t kByLevel[8] = {2, 1, 2, 5, 8, 12, 16, 24};
            m_threshold = info->lLevel >= 1 && info->lLevel <= 7 ? kByLevel[info->lLevel] : 2;
            break;
        }
        default:
            break;
    }
}

void CDetectColor::CheckBand(const tagVUMIMAGEINFO* band) const {
    if (!validBand(band) || band->lWidth != m_sourceWidth) {
        throw int32_t{kColorBadRecord};
    }
}

// The reducer exists only between init and analyze, so a band sent before or after that is an
// error of sequence.
void CDetectColor::image(const tagVUMIMAGEINFO* band) {
    if (!m_reducer) {
        throw int32_t{kColorSequence};
    }
    CheckBand(band);
    m_reducer->image(band);
}

void CDetectColor::end(const tagVUMIMAGEINFO* band, tagDETECT_COLOR_INFO* info) {
    if (!m_reducer) {
        throw int32_t{kColorSequence};
    }
    // The last call may come with no band or an empty one; the page is then closed with what has
    // arrived so far.
    if (band != nullptr && band->lHeight > 0) {
        image(band);
    }
    end(info);
}

void CDetectColor::end(tagDETECT_COLOR_INFO* info) {
    if (!m_reducer) {
        throw int32_t{kColorSequence};
    }
    m_reducer->getResultImage(&m_reduced, m_pixels);
    m_colourFlags.clear();
    if (info->ulSize >= kDetectColorInfoExtended && (info->ulFlags & kDetectColorHalftone) &&
        info->lYResolution < 300) {
        // A refusal (memory) leaves the reduced image as it is.
        CHalftoneColorGapFilter().FilterProcess(&m_reduced);
        // The flags are worked out from pixels that the filter may have changed, so none from
        // before it may survive.
        m_colourFlags.clear();
    }
    // Painting comes first, so the count in analyze is taken from the marked image; the count made
    // while painting is overwritten.
    PaintColorLineEx(info);
    analyze(info);
}

void CDetectColor::pageimage(const tagVUMIMAGEINFO* page, tagDETECT_COLOR_INFO* info) {
    image(page);
    end(info);
}

void CDetectColor::analyze(tagDETECT_COLOR_INFO* info) {
    // The reducer can go because the reduced pixels are in m_pixels by now. From here on further
    // bands are refused.
    m_reducer.reset();
    int32_t start = 0, end = 0;
    if (BandLines(info, &start, &end)) {
        ColorOrGrayEx(start, end);
    } else {
        ColorOrGray();
    }
    info->ulGroupCount = m_groupCount;
    info->ulColor = m_groupCount >= m_threshold ? 1 : 0;
}

// Computes one byte of 0 or 1 per pixel on first use and keeps it, so painting and counting share
// one colour test. Code that changes the reduced pixels must clear the flags or update them.
const uint8_t* CDetectColor::ColourFlags() const {
    const size_t w = size_t(m_reduced.lWidth);
    if (m_colourFlags.empty() && w != 0) {
        m_colourFlags.resize(w * size_t(m_reduced.lHeight));
        for (int32_t y = 0; y < m_reduced.lHeight; ++y) {
            const uint8_t* line = m_reduced.lpImage + size_t(y) * size_t(m_reduced.lSync);
            for (size_t x = 0; x < w; ++x) {
                m_colourFlags[size_t(y) * w + x] = IsColor(line + 3 * x) ? 1 : 0;
            }
        }
    }
    return m_colourFlags.data();
}

// Needs y of at least 1, as it reads the line above. A pixel counts only if it is coloured in both
// lines. A long run counts several times: with 4 pixels per run, 10 in a row make 2 runs and the
// remaining 2 are dropped.
bool CDetectColor::IsOneLineColor(int32_t y) const {
    const size_t w = size_t(m_reduced.lWidth);
    const uint8_t* line = ColourFlags() + size_t(y) * w;
    const uint8_t* above = line - w;
    uint32_t run = 0, runs = 0;
    for (size_t x = 0; x < w; ++x) {
        if (line[x] & above[x]) {
            if (++run >= m_pixelsPerRun) {
                ++runs;
                run = 0;
            }
        } else {
            run = 0;
        }
    }
    return runs >= m_runsPerLine;
}

void CDetectColor::CountGroups(int32_t start, int32_t end, bool paint) {
    m_groupCount = 0;
    uint32_t run = 0;
    static constexpr uint8_t kMark[3] = {255, 0, 0};
    const uint8_t markIsColour = IsColor(kMark) ? 1 : 0;
    for (int32_t y = std::max(start, 1); y < std::min(end, m_reduced.lHeight); ++y) {
        if (!IsOneLineColor(y)) {
            run = 0;
            continue;
        }
        if (paint) {
            uint8_t* line = m_reduced.lpImage + size_t(y) * size_t(m_reduced.lSync);
            // The flags exist at this point because IsOneLineColor has just filled them. They are
            // updated along with the pixels, so the next line is compared with this one as
            // painted.
            uint8_t* flags = m_colourFlags.data() + size_t(y) * size_t(m_reduced.lWidth);
            for (int32_t x = 0; x < m_reduced.lWidth; x += 4) {
                std::memcpy(line + 3 * size_t(x), kMark, 3);
                flags[x] = markIsColour;
            }
        }
        // Groups are made of consecutive coloured lines only: with 5 lines per group, 12 in a row
        // give 2 groups, and a single plain line starts the count again.
        if (++run >= m_linesPerGroup) {
            ++m_groupCount;
            run = 0;
        }
    }
}

void CDetectColor::ColorOrGray() {
    CountGroups(1, m_reduced.lHeight, false);
}

void CDetectColor::ColorOrGrayEx(int32_t start, int32_t end) {
    CountGroups(start, end, false);
}

void CDetectColor::PaintColorLine() {
    CountGroups(1, m_reduced.lHeight, true);
}

void CDetectColor::PaintColorLineEx(const tagDETECT_COLOR_INFO* info) {
    int32_t start = 0, end = 0;
    if (BandLines(info, &start, &end)) {
        CountGroups(start, end, true);
    } else {
        PaintColorLine();
    }
}

// Turns the band given in source lines into reduced lines and takes a margin off both ends. With
// 75 from 300, a start of 400 and a length of 800, the margin is 14 and the range 114 .. 286, the
// end excluded. false means that the whole image is to be used.
bool CDetectColor::BandLines(const tagDETECT_COLOR_INFO* info, int32_t* start, int32_t* end) const {
    if (info->ulSize != kDetectColorInfoBand || !(info->ulFlags & kDetectColorUseBand) ||
        info->lBandLength == 0) {
        return false;
    }
    const int64_t r = m_reduced.lYResolution;
    // init refuses a resolution of 0 or below, so this division relies on the record keeping its
    // lYResolution between the calls.
    const int64_t src = info->lYResolution;
    const int64_t m = r * 5000 / 25400;
    int64_t s = m + r * info->lBandStart / src;
    int64_t e = (int64_t{info->lBandStart} + info->lBandLength) * r / src - m;
    if (s >= m_reduced.lHeight) {
        s = 1;
    }
    e = std::min<int64_t>(e, m_reduced.lHeight);
    *start = int32_t(std::clamp<int64_t>(s, 1, m_reduced.lHeight));
    *end = int32_t(std::max<int64_t>(e, 0));
    return true;
}

// --- Entry points ---------------------------------------------------------------

uint32_t IsColorImage(tagVUMIMAGEINFO* img, tagDETECT_COLOR_INFO* info) {
    if (info == nullptr) {
        return uint32_t(kColorBadArgument);
    }
    const uint32_t size = info->ulSize;
    const uint32_t phase = info->ulPhase;
    // Before phase 0 the handle field may hold anything; after it, the work object.
    const bool trusted = phase != kDetectColorCreate;
    if ((size != kDetectColorInfoTiny && size != kDetectColorInfoBase && size != kDetectColorInfoExtended &&
         size != kDetectColorInfoBand) ||
        phase > kDetectColorPage) {
        dropHandle(info, trusted);
        return uint32_t(kColorBadRecord);
    }
    auto* obj = static_cast<CDetectColor*>(info->hDetect);
    try {
        switch (phase) {
            case kDetectColorCreate:
                obj = Vum::Rastro::detail::newNothrow<CDetectColor>();
                // The handle is stored before init runs, so that the handlers below find the
                // object and free it when init throws.
                info->hDetect = obj;
                if (obj == nullptr) {
                    return uint32_t(kColorNoMemory);
                }
                obj->init(info);
                return 0;
            case kDetectColorFirstBand:
            case kDetectColorNextBand:
                if (img == nullptr || obj == nullptr) {
                    break;
                }
                obj->image(img);
                return 0;
            case kDetectColorLastBand:
                // img may be null here, unlike in the other band phases, since the last call can
                // serve only to close the page.
                if (obj == nullptr) {
                    break;
                }
                obj->end(img, info);
                return 0;
            case kDetectColorRelease:
                dropHandle(info, true);
                return 0;
            default:  // whole page
                if (img == nullptr || obj == nullptr) {
                    break;
                }
                obj->pageimage(img, info);
                return 0;
        }
    } catch (int32_t code) {
        dropHandle(info, true);
        return uint32_t(code);
    } catch (const std::bad_alloc&) {
        dropHandle(info, true);
        return uint32_t(kColorNoMemory);
    }
    // Reached by the breaks above, when a phase lacks its image or its object.
    dropHandle(info, true);
    return uint32_t(kColorBadRecord);
}

// Strikes out candidates until one is left, testing colour before gray. With colour and gray as
// candidates, a negative colour test leaves gray without any gray test. ulResult is kept at the
// remaining candidates along the way.
uint32_t DetectColorMode(tagVUMIMAGEINFO* img, tagDETECT_COLOR_MODE_INFO* info) {
    constexpr uint32_t kAllModes = kColorModeColor | kColorModeGray | kColorModeBinary;
    if (img == nullptr || info == nullptr || info->ulSize < kDetectColorModeInfoSize ||
        (info->ulCandidates & ~kAllModes) != 0) {
        return kStatusBadParameter;
    }
    const uint32_t passed = info->ulCandidates;
    uint32_t m = passed;
    info->ulResult = m;
    for (;;) {
        if (m == 0) {
            return kStatusBadParameter;
        }
        if (m == kColorModeColor || m == kColorModeGray || m == kColorModeBinary) {
            return 0;
        }
        if (m & kColorModeColor) {
            if (img->lBps * img->lSpp != 24 || info->pColorInfo == nullptr) {
                return kStatusBadParameter;
            }
            // A private copy: the caller's record only gets the two answers. The base
            // form is copied whole for size 4 too, which names the same form.
            tagDETECT_COLOR_INFO copy = *info->pColorInfo;
            // A smaller record does not define the later fields, so they are set to 0 here rather
            // than passed on with whatever they hold.
            if (copy.ulSize < kDetectColorInfoExtended) {
                copy.ulFlags = 0;
                copy.lFringeHalfWindow = 0;
                copy.bDarkThreshold = 0;
                copy.ulFillColor = 0;
                copy.lTargetXResolution = copy.lTargetYResolution = 0;
            }
            if (copy.ulSize < kDetectColorInfoBand) {
                copy.lBandLength = copy.lBandStart = 0;
            }
            copy.hDetect = nullptr;
            copy.ulPhase = kDetectColorCreate;
            uint32_t code = IsColorImage(img, &copy);
            if (code != 0) {
                info->ulResult = 0;
                return code;
            }
            copy.ulPhase = kDetectColorPage;
            code = IsColorImage(img, &copy);
            // Released whether or not the page phase succeeded. After a failure the handle is
            // already null and this does nothing; a failed create returns earlier, as it has freed
            // its own object.
            copy.ulPhase = kDetectColorRelease;
            IsColorImage(img, &copy);
            if (code != 0) {
                info->ulResult = 0;
                return code;
            }
            info->pColorInfo->ulColor = copy.ulColor;
            info->pColorInfo->ulGroupCount = copy.ulGroupCount;
            if (copy.ulColor != 0) {
                info->ulResult = kColorModeColor;
                return 0;
            }
            m &= ~kColorModeColor;
            info->ulResult = m;
            continue;
        }
        if ((passed & kColorModeGray) == 0 || (passed & kColorModeBinary) == 0) {
            info->ulResult = 0;
            return kStatusBadParameter;
        }
        if (info->pGrayInfo == nullptr) {
            return kStatusBadParameter;
        }
        const uint32_t code = IsGrayImage(img, info->pGrayInfo);
        if (code != 0) {
            info->ulResult = 0;
            return code;
        }
        // Strikes out the mode the gray test has ruled out, which leaves one candidate, and the
        // next turn of the loop returns it.
        m &= info->pGrayInfo->ulGray != 0 ? ~kColorModeBinary : ~kColorModeGray;
        info->ulResult = m;
    }
}
