// First-generation page-size detector: the line comparison, the edge clean-up,
// the slant from the upper outline, the corner fit and its checks.
#include "VumIp/DetectSize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "VumIp/DetectEx.h"
#include "VumIp/EdgeProfile.h"
#include "VumIp/slant_fnc.h"

namespace {

// A value outside the int32 range sticks at the nearer limit instead of wrapping, so an oversized
// coordinate keeps its sign and still compares in the right order.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// v x num / den, product first, truncating.
int32_t scaled(int32_t v, int64_t num, int64_t den) {
    // The product is formed in 64 bits before dividing, so no precision is lost to an early
    // division: scaled(300, 100, 254) is 30000 / 254 = 118, the pixels in 10 mm at 300 dpi. A zero
    // denominator hands v back unchanged.
    return den == 0 ? v : clamp32(int64_t{v} * num / den);
}

// Index of the first column holding a mark, -1 being the value of an unmarked column. The answer
// is also -1 when no column is marked, so callers must test it before using it as an index.
int32_t firstSet(const std::vector<int32_t>& v) {
    const auto it = std::find_if(v.begin(), v.end(), [](int32_t e) { return e != -1; });
    return it == v.end() ? -1 : static_cast<int32_t>(it - v.begin());
}

// Searches from the back and turns the reverse position into a forward index: with five columns
// and the last mark in column 3, rend - it is 4 and the answer 3. It is -1 when nothing is marked.
int32_t lastSet(const std::vector<int32_t>& v) {
    const auto it = std::find_if(v.rbegin(), v.rend(), [](int32_t e) { return e != -1; });
    return it == v.rend() ? -1 : static_cast<int32_t>(v.rend() - it) - 1;
}

// A negative option means "use the default"; zero is kept as a real threshold, and values above
// 255 stop at 255 so that the cast cannot wrap.
uint8_t thresholdByte(int32_t v, int32_t def) {
    return static_cast<uint8_t>(v < 0 ? def : std::min(v, 255));
}

// The outline's y at column x on the segment p -> q (p's y when the segment is upright).
int32_t onSegment(Vum::tagPOINT p, Vum::tagPOINT q, int32_t x) {
    if (p.x == q.x) {
        return p.y;
    }
    // Columns beyond the two ends are extrapolated along the same line. From (0,10) to (100,60),
    // column 50 gives 10 + 50 * 50 / 100 = 35.
    return clamp32(int64_t{p.y} + (int64_t{x} - p.x) * (int64_t{q.y} - p.y) / (int64_t{q.x} - p.x));
}

}  // namespace

// --- Uniform first lines ---------------------------------------------------------

bool is_artful_image_gray(const ::CImg::tagIMGSET& img) {
    // Tests the first line alone, and just its width pixels, so padding bytes and the lines below
    // have no say in the answer.
    if (img.img == nullptr || img.width < 1) {
        return false;
    }
    const uint8_t* p = img.img;
    return std::all_of(p, p + img.width, [v = p[0]](uint8_t b) { return b == v; });
}

bool is_artful_image_color(const ::CImg::tagIMGSET& img) {
    if (img.img == nullptr || img.width < 1) {
        return false;
    }
    const uint8_t* p = img.img;
    // In planar order a line holds three planes of sync / 3 bytes. Each plane is compared with its
    // own first byte, so a flat colour passes even though its three components differ.
    if (img.pixelorder == 1) {
        const int32_t plane = img.sync / 3;
        for (int k = 0; k < 3; ++k) {
            const uint8_t* q = p + k * plane;
            if (!std::all_of(q, q + img.width, [v = q[0]](uint8_t b) { return b == v; })) {
                return false;
            }
        }
        return true;
    }
    for (int32_t x = 1; x < img.width; ++x) {
        if (std::memcmp(p, p + 3 * x, 3) != 0) {
            return false;
        }
    }
    return true;
}

// Depths other than 8 and 24 bits count as not uniform.
bool is_artful_image(const ::CImg::tagIMGSET& img) {
    if (img.bpp == 8) {
        return is_artful_image_gray(img);
    }
    return img.bpp == 24 && is_artful_image_color(img);
}

// --- Line comparison -------------------------------------------------------------

int32_t CDetectSize::CCalcEdge::initialize(const ::CImg::tagIMGSET& page, uint8_t t0, uint8_t t1,
                                           int32_t depth) {
    // Sets up a window of depth lines. The page's size and layout are copied but not its pixels,
    // and a planar colour page is recast as an 8-bit one a third as wide in bytes, because a
    // single plane is read.
    m_ring.reset();
    m_T0 = t0;
    m_T1 = t1;
    m_D = depth;
    m_N = 0;
    m_line = page;
    m_line.img = nullptr;
    m_line.height = depth;
    if (m_line.sync == 0) {
        m_line.sync = m_line.bpp == 24 ? m_line.width * 3 : m_line.width;
    }
    int32_t step = 1;
    if (m_line.bpp == 24 && m_line.pixelorder == 1) {
        m_line.bpp = 8;
        m_line.sync /= 3;
    } else if (m_line.bpp == 24) {
        step = 3;
    }
    if (m_line.sync <= 0 || m_line.width < 1 || depth < 1) {
        return kDetectBadParameter;
    }
    // Interleaved colour is read from its green byte on.
    m_readBytes = (m_line.width - 1) * step + 1;
    // Reserving depth entries is enough for both lists: search drops the oldest line as soon as
    // the window is full, so they do not grow past that.
    m_pending.clear();
    m_owned.clear();
    m_pending.reserve(static_cast<size_t>(depth));
    m_owned.reserve(static_cast<size_t>(depth));
    m_run.assign(static_cast<size_t>(m_line.width), 0);
    m_ring.reset(new (std::nothrow) uint8_t[static_cast<size_t>(depth) * static_cast<size_t>(m_readBytes)]);
    return m_ring ? 0 : kDetectNoMemory;
}

// Takes one line and, once depth lines are waiting, compares the oldest with the newest, which lie
// depth - 1 rows apart. Comparison number N therefore stands for row N as the upper line. Until
// the window fills, lines are just queued and N stays put.
void CDetectSize::CCalcEdge::search(const ::CImg::tagIMGSET& line, std::vector<int32_t>* edges) {
    m_pending.push_back(line.img);
    m_owned.push_back(0);
    if (static_cast<int32_t>(m_pending.size()) < m_D) {
        return;
    }
    // R is a quarter of a millimetre in lines, at least 1: at 300 dpi 300 * 250 / 25400 gives 2. A
    // brightness change has to last longer than R comparisons before it counts as an edge.
    const int32_t R = std::max<int32_t>(1, scaled(m_line.ydpi, 250, 25400));
    const int32_t step = line.bpp == 24 ? 3 : 1;
    const uint8_t* U = m_pending.front();
    const uint8_t* L = m_pending.back();
    // The smaller threshold drives the runs. Its order relative to the other also picks which mark
    // survives in a column: the first one when T0 <= T1, otherwise the latest.
    const bool plain = m_T0 <= m_T1;
    const int32_t runTh = plain ? m_T0 : m_T1;
    const int32_t N = m_N;
    int32_t* e0 = edges[kDarkToBright].data();
    int32_t* e1 = edges[kBrightToDark].data();
    int32_t* e2 = edges[kUpper].data();
    int32_t* e3 = edges[kLower].data();
    // A run is accepted on its comparison R + 1, so going back R gives the one where it began.
    // With R = 2, a run over comparisons 8, 9 and 10 is accepted at N = 10 and marked 8.
    const int32_t mark = std::max(0, N - R);
    for (int32_t x = 0, k = 0; x < m_line.width; ++x, k += step) {
        const int32_t u = U[k];
        const int32_t l = L[k];
        const int32_t d = u - l;
        uint8_t& run = m_run[static_cast<size_t>(x)];
        int32_t* target = nullptr;
        // A negative difference means the lower line is brighter, so the mark goes to the
        // dark-to-bright array; a positive one goes to bright-to-dark.
        if (d < 0 && -d > runTh) {
            target = e0 + x;
        } else if (d >= 0 && d > runTh) {
            target = e1 + x;
        }
        if (target == nullptr) {
            run = 0;
        } else {
            ++run;
            if (run > R) {
                run = 0;
                if (!plain || *target == -1) {
                    *target = mark;
                }
            }
        }
        // These two marks need no run. The upper array keeps the first comparison that exceeds T0,
        // the lower array the last one that exceeds T1, leaving out columns where the newer line
        // is full white (255).
        const int32_t ad = std::abs(d);
        if (ad > m_T0 && e2[x] == -1) {
            e2[x] = N;
        }
        if (ad > m_T1 && l != 255) {
            e3[x] = N;
        }
    }
    // The oldest line leaves as N goes up, so entry i of the queue is page row N + i at any time.
    // end() relies on this to find a line's slot, which is why the two steps belong together.
    m_pending.erase(m_pending.begin());
    m_owned.erase(m_owned.begin());
    ++m_N;
}

// Copies the lines still waiting into the ring, because they point into the caller's band and must
// outlive it. Lines copied after an earlier band are skipped, as they already sit in their slot.
void CDetectSize::CCalcEdge::end() {
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_owned[i] != 0) {
            continue;
        }
        // The slot follows from the row number, which stays the same while the line waits. Fewer
        // than depth lines wait here, so their slots differ: with depth 11 and N = 10, rows 10 to
        // 19 go to slots 10 and 0 to 8.
        const int64_t row = int64_t{m_N} + static_cast<int64_t>(i);
        uint8_t* slot = m_ring.get() + static_cast<size_t>(row % m_D) * static_cast<size_t>(m_readBytes);
        // m_readBytes stops at the last pixel's green byte. An interleaved line of 100 pixels is
        // read from byte 1 for 99 * 3 + 1 = 298 bytes, which stays inside its 300.
        std::memcpy(slot, m_pending[i], static_cast<size_t>(m_readBytes));
        m_pending[i] = slot;
        m_owned[i] = 1;
    }
}

// --- Detector --------------------------------------------------------------------

int32_t CDetectSize::Initialize(const ::CImg::tagIMGSET& page, const tagOPTION& option) {
    // Cleared first and set again as the last step, so after a failed start piece() and result()
    // refuse to work instead of using half-prepared state.
    m_bReady = false;
    if (option.size != kOptionSize || CheckDetectResolution(page.xdpi, page.ydpi) != 0 ||
        (page.bpp != 8 && page.bpp != 24) || page.width < 1) {
        return kDetectBadParameter;
    }
    m_slant = Vum::tagPOINT{};
    std::fill(std::begin(m_rect), std::end(m_rect), 0);
    std::fill(std::begin(m_pt), std::end(m_pt), Vum::tagPOINT{});
    try {
        for (std::vector<int32_t>& v : m_EdgePoints) {
            v.assign(static_cast<size_t>(page.width), -1);
        }
    } catch (const std::bad_alloc&) {
        return kDetectNoMemory;
    }
    m_page = page;
    m_page.img = nullptr;
    m_page.sync = 0;
    m_option = option;
    // Lengths come from the resolution: 10 mm across for the tolerance, and 1 mm for the margin
    // and the line distance when the option does not give them. At 300 dpi these are 118, 11 and
    // 11.
    m_len10mm = scaled(page.xdpi, 100, 254);
    m_margin = option.margin >= 0 ? option.margin : scaled(page.xdpi, 10, 254);
    const int32_t D = option.depth > 0 ? option.depth : scaled(page.ydpi, 10, 254);
    const int32_t status =
        m_calcEdge.initialize(page, thresholdByte(option.edgeTh, 10), thresholdByte(option.edgeTh2, 50), D);
    if (status != 0) {
        return status;  // bands would otherwise reach an engine without a ring
    }
    m_work = m_page;
    m_bUniformBands = (option.flags & kFlagUniformBands) != 0;
    m_bReady = true;
    return 0;
}

// A closing call without pixels is accepted as a plain end of page; otherwise the band is handled
// like the ones before it.
int32_t CDetectSize::last(const ::CImg::tagIMGSET& band) {
    if (band.img == nullptr || band.height == 0) {
        return 0;
    }
    return piece(band);
}

int32_t CDetectSize::piece(const ::CImg::tagIMGSET& band) {
    if (!m_bReady) {
        return kDetectBadParameter;
    }
    if (band.height <= 0) {
        return 0;
    }
    // The band must match the page given to Initialize in width, depth and plane order, since the
    // edge arrays and ring slots were sized from it. Its line stride may be larger than the pixels
    // need, but not smaller.
    const int64_t minSync = int64_t{m_page.width} * (m_page.bpp == 24 ? 3 : 1);
    if (band.img == nullptr || band.width != m_page.width || band.bpp != m_page.bpp ||
        (band.bpp == 24 && (band.pixelorder == 1) != (m_page.pixelorder == 1)) || band.sync < minSync) {
        return kDetectBadParameter;
    }
    // The test looks at the band's first line, yet the whole band is left out. Its lines do not
    // enter the window or raise the comparison count, so later row numbers do not include them.
    // kFlagUniformBands turns this off.
    if (!m_bUniformBands && is_artful_image(band)) {
        return 0;
    }
    ::CImg::tagIMGSET line = band;
    // Colour is judged by its green component: the second plane in planar order, or byte 1 of each
    // pixel otherwise. The loop still steps by the full band stride, as a planar row spans its
    // three planes.
    line.height = 1;
    if (band.bpp == 24 && band.pixelorder == 1) {
        line.img += band.sync / 3;
        line.bpp = 8;
        line.sync = band.sync / 3;
    } else if (band.bpp == 24) {
        line.img += 1;
    }
    for (int32_t y = 0; y < band.height; ++y, line.img += band.sync) {
        m_calcEdge.search(line, m_EdgePoints);
    }
    m_calcEdge.end();
    return 0;
}

int32_t CDetectSize::result(::CImg::tagIMGSET& page, tagDETECTSIZEINFO& info, tagOPTION& option) {
    if (info.size != kDetectSizeInfoSize) {
        return kDetectBadParameter;
    }
    int32_t status = Initialize(page, option);
    if (status < 0) {
        return status;
    }
    status = piece(page);
    if (status < 0) {
        return status;
    }
    return result(info, option);
}

int32_t CDetectSize::result(tagDETECTSIZEINFO& info, tagOPTION& option) {
    if (!m_bReady) {
        return kDetectBadParameter;
    }
    // Just the paper size and margins are taken from this call; thresholds, depth and sensor
    // positions remain those given to Initialize.
    m_option.paperWidth = option.paperWidth;
    m_option.paperLength = option.paperLength;
    m_option.bottomMargin = option.bottomMargin;
    m_option.topMargin = option.topMargin;
    m_option.leftMargin = option.leftMargin;
    m_option.rightMargin = option.rightMargin;
    // The order matters. The clean-up rewrites the edge arrays, the slant step blanks the ends of
    // the upper one, and the rectangle and corners are fitted to what remains. Since the arrays
    // change in place, a second call would shift the rows again; run Initialize before another
    // result.
    revise_edge_data();
    calc_slant();
    calc_rect();
    calc_points();
    make_result(info);
    return 0;
}

void CDetectSize::read_edge_data(int index, int32_t* dst, int32_t& count) const {
    if (index < 0 || index >= kEdgeCount) {
        return;
    }
    const std::vector<int32_t>& v = m_EdgePoints[index];
    const int32_t length = static_cast<int32_t>(v.size());
    // A null destination asks for the length. Otherwise count is capped to what is there and
    // returned as the number copied; an unknown index leaves it untouched. After result() the
    // arrays may be shorter than the page width, because they can have been resampled.
    if (dst == nullptr) {
        count = length;
        return;
    }
    count = std::clamp(count, 0, length);
    std::copy_n(v.begin(), count, dst);
}

bool CDetectSize::IsTooLongPaper() const {
    // The limit is 900 mm in lines: at 300 dpi, 300 * 9000 / 254 = 10629. A paperLength of zero or
    // less does not count as long.
    return m_option.paperLength > 0 && scaled(m_page.ydpi, 9000, 254) <= m_option.paperLength;
}

// Brings columns and rows to the lower of the two resolutions, so that slants and distances are
// measured in square pixels. revise_datas later undoes this for the corners and the slant.
void CDetectSize::revise_resolution() {
    const int32_t X = m_page.xdpi;
    const int32_t Y = m_page.ydpi;
    if (Y < X) {
        const int64_t w = int64_t{Y} * static_cast<int64_t>(m_EdgePoints[0].size()) / X;
        for (std::vector<int32_t>& v : m_EdgePoints) {
            // Copying in place works because the source index i * X / Y is at or after i, so no
            // entry is overwritten before it is read. At 600 x 300 dpi, column 1 takes column 2
            // and half the columns remain.
            for (int64_t i = 0; i < w; ++i) {
                v[static_cast<size_t>(i)] = v[static_cast<size_t>(i * X / Y)];
            }
            v.resize(static_cast<size_t>(w));
        }
        m_len10mm = scaled(m_len10mm, Y, X);
        m_margin = scaled(m_margin, Y, X);
        m_work.xdpi = Y;
    } else if (X < Y) {
        for (std::vector<int32_t>& v : m_EdgePoints) {
            for (int32_t& e : v) {
                // Unmarked columns must keep exactly -1; scaling could truncate it to 0, which
                // would read as an edge in the first row.
                if (e != -1) {
                    e = scaled(e, X, Y);
                }
            }
        }
    }
}

void CDetectSize::revise_edge_data() {
    revise_resolution();
    std::vector<int32_t>& E0 = m_EdgePoints[kDarkToBright];
    std::vector<int32_t>& E1 = m_EdgePoints[kBrightToDark];
    std::vector<int32_t>& E2 = m_EdgePoints[kUpper];
    std::vector<int32_t>& E3 = m_EdgePoints[kLower];
    const int32_t D = m_calcEdge.depth();
    // Marks are numbered by the upper line of a comparison, so they are moved down by the line
    // distance, or 0.8 of it for bright-to-dark: 11 and 8 rows when it is 11. The upper outline is
    // then rebuilt from columns marked in both arrays, taking the higher edge, and replaces what
    // search() had stored.
    if (m_option.edgeTh <= m_option.edgeTh2) {
        for (size_t x = 0; x < E0.size(); ++x) {
            if (E0[x] != -1) {
                E0[x] = clamp32(int64_t{E0[x]} + D);
            }
            if (E1[x] != -1) {
                E1[x] = clamp32(int64_t{E1[x]} + D * 8 / 10);
            }
            E2[x] = E0[x] == -1 || E1[x] == -1 ? -1 : std::min(E0[x], E1[x]);
        }
    } else {
        for (size_t x = 0; x < E0.size(); ++x) {
            E3[x] = E0[x] == -1 || E1[x] == -1 ? -1 : std::max(E0[x], E1[x]);
        }
    }
    remove_noize();
}

void CDetectSize::remove_noize() {
    const int32_t wx = m_work.xdpi;
    for (int k : {kUpper, kLower}) {
        std::vector<int32_t>& v = m_EdgePoints[k];
        filtering_edge_data(v.data(), static_cast<uint32_t>(v.size()), scaled(wx, 100, 254));
    }
    std::vector<int32_t>& E3 = m_EdgePoints[kLower];
    const int32_t first = firstSet(E3);
    const int32_t last = lastSet(E3);
    // The smoothing runs from the first to the last marked column and needs at least two columns.
    // Its width is odd and no less than 3: at 300 dpi, 11 * 2 + 1 = 23.
    if (first >= 0 && last > first) {
        revise_median(E3.data() + first, last - first + 1, std::max(3, scaled(wx, 1000, 25400) * 2 + 1));
    }
}

void CDetectSize::calc_slant() {
    // A level slant is the answer for the early exits below, when there is no upper outline or too
    // little of it.
    m_slant = Vum::tagPOINT{1, 0};
    std::vector<int32_t>& E2 = m_EdgePoints[kUpper];
    const int32_t wx = m_work.xdpi;
    const int32_t n = static_cast<int32_t>(E2.size());
    const int32_t trim = scaled(wx, 30, 254);
    const int32_t first = firstSet(E2);
    const int32_t last = lastSet(E2);
    if (first < 0) {
        return;
    }
    // Blanks 3 mm at both ends of the outline, 35 columns at 300 dpi, so the slant is taken from
    // the middle. The blanks stay in the array, so the later rectangle, corner and outline steps
    // do not see those columns either.
    std::fill(E2.begin() + first, E2.begin() + std::min(n, first + trim), -1);
    if (last - trim + 1 >= 0) {
        std::fill(E2.begin() + std::max(0, last - trim + 1), E2.begin() + last + 1, -1);
    }
    const int32_t lo = first + trim;
    const int32_t hi = last - trim;
    if (lo >= hi) {
        return;
    }
    // The limit keeps the width from dropping below 3: at 102 dpi 10200 / 2540 gives 4, while at
    // 101 dpi the fixed 3 applies.
    revise_median(E2.data() + lo, hi - lo, int64_t{wx} * 100 > 10159 ? scaled(wx, 100, 2540) : 3);
    // Rows within 1.8 D of the first line cannot have been measured.
    const int32_t near = m_calcEdge.depth() * 180 / 100;
    for (int32_t x = lo; x < hi; ++x) {
        if (E2[static_cast<size_t>(x)] <= near) {
            E2[static_cast<size_t>(x)] = -1;
        }
    }
    Vum::tagPOINT slant{1, 0};
    const tagOUTLINESLANT how{.minSegment = m_len10mm, .flatGivesSpan = false, .longestByColumns = false};
    // No segment left sums to nothing.
    m_slant = slant_from_outline(E2.data(), lo, hi, true, how, slant) ? slant : Vum::tagPOINT{0, 0};
    // For long paper the measured slant is dropped. A zero y part makes calc_points place the
    // corners from the rectangle instead of from slanted lines.
    if (IsTooLongPaper()) {
        m_slant = Vum::tagPOINT{1, 0};
    }
}

void CDetectSize::calc_rect() {
    first_gen_fit::calc_rect(m_EdgePoints[kUpper], m_EdgePoints[kLower], m_rect);
}

void CDetectSize::calc_points() {
    first_gen_fit::calc_points(m_slant, m_margin, m_rect, m_EdgePoints[kUpper], m_EdgePoints[kLower], 2, m_pt,
                               m_outline);
}

void CDetectSize::revise_datas() {
    first_gen_fit::revise_datas(m_pt, m_slant, m_page.xdpi, m_page.ydpi);
}

// Compares the upper outline with the two fitted lines that meet in its middle corner, and accepts
// if fewer than half the columns are over 10 mm off: of 100 columns, 49 pass and 50 fail. Without
// marks the test is 0 < 0, so the result falls back.
bool CDetectSize::outline_fits() const {
    const std::vector<int32_t>& E2 = m_EdgePoints[kUpper];
    const int32_t first = firstSet(E2);
    const int32_t last = lastSet(E2);
    const Vum::tagPOINT A = m_outline[0];
    const Vum::tagPOINT B = m_outline[1];
    const Vum::tagPOINT C = m_outline[2];
    int32_t count = 0;
    int32_t off = 0;
    for (int32_t x = std::max(first, 0); x < last; ++x) {
        const int32_t y = x < B.x ? onSegment(A, B, x) : x > B.x ? onSegment(B, C, x) : B.y;
        ++count;
        if (std::abs(int64_t{y} - E2[static_cast<size_t>(x)]) > m_len10mm) {
            ++off;
        }
    }
    return off < count / 2;
}

bool CDetectSize::sensors_fit(const tagDETECTSIZEINFO& info) const {
    const Vum::tagPOINT* s = m_option.sensorPos;
    // A negative coordinate in either sensor position switches the check off. Otherwise one sensor
    // within 10 mm of the upper outline is enough.
    if (s[0].x < 0 || s[0].y < 0 || s[1].x < 0 || s[1].y < 0) {
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t y = s[i].x <= info.pt[3].x ? onSegment(info.pt[0], info.pt[3], s[i].x)
                                                 : onSegment(info.pt[3], info.pt[2], s[i].x);
        if (std::abs(int64_t{y} - s[i].y) <= m_len10mm) {
            return true;
        }
    }
    return false;
}

void CDetectSize::make_result(tagDETECTSIZEINFO& info) {
    // The corners must be back at page resolution before they are copied out. The outline kept for
    // outline_fits stays at the working scale, which is also the scale of the edge array it is
    // compared with.
    revise_datas();
    const int32_t N = m_calcEdge.comparisons();
    info.slant = m_slant;
    std::copy(std::begin(m_pt), std::end(m_pt), std::begin(info.pt));
    // Each side comes from a different corner, which on a slanted page is the outermost one in
    // that direction, so the rectangle encloses the page. It is then limited to the width and the
    // number of comparisons.
    info.rect[0] = std::max(0, m_pt[0].x);
    info.rect[1] = std::min(m_pt[1].y, N);
    info.rect[2] = std::min(m_pt[2].x, m_page.width);
    info.rect[3] = std::max(0, m_pt[3].y);
    const bool tooShort =
        m_option.paperLength != 0 &&
        int64_t{m_option.paperLength} > int64_t{N} - m_option.topMargin - m_calcEdge.depth();
    if (!first_gen_fit::corners_ordered(info.pt, info.slant) || !outline_fits() || !sensors_fit(info) ||
        tooShort) {
        roll_back_result(info);
    }
}

void CDetectSize::roll_back_result(tagDETECTSIZEINFO& info) const {
    first_gen_fit::fallback(m_page.width, m_calcEdge.comparisons(), m_option.leftMargin, m_option.topMargin,
                            m_option.rightMargin, info.pt, info.slant, info.rect);
}

int32_t CDetectSize2::result(tagDETECTSIZEINFO& info, tagOPTION&) {
    // Works straight from the marks, with no clean-up, slant or checks: the first, highest and
    // last bright-to-dark columns give three corners, and the lowest lower mark gives the fourth.
    // On equal rows the leftmost column wins.
    if (!m_bReady) {
        return kDetectBadParameter;
    }
    const std::vector<int32_t>& E1 = m_EdgePoints[kBrightToDark];
    const std::vector<int32_t>& E3 = m_EdgePoints[kLower];
    info.slant = Vum::tagPOINT{1, 0};
    const int32_t first = firstSet(E1);
    const int32_t last = lastSet(E1);
    info.pt[0] = first < 0 ? Vum::tagPOINT{0, 0} : Vum::tagPOINT{first, E1[static_cast<size_t>(first)]};
    info.pt[3] = Vum::tagPOINT{0, 0};
    int32_t best = -1;
    for (int32_t x = 0; x < static_cast<int32_t>(E1.size()); ++x) {
        const int32_t e = E1[static_cast<size_t>(x)];
        if (e != -1 && (best < 0 || e < E1[static_cast<size_t>(best)])) {
            best = x;
        }
    }
    if (best >= 0) {
        const int32_t e = E1[static_cast<size_t>(best)];
        info.pt[3] = Vum::tagPOINT{best, e < 0 || best == 0 ? 0 : e};
    }
    info.pt[2] = last < 0 ? Vum::tagPOINT{0, 0} : Vum::tagPOINT{last, E1[static_cast<size_t>(last)]};
    if (E3.empty()) {
        info.pt[1] = Vum::tagPOINT{0, 0};
    } else {
        const auto it = std::max_element(E3.begin(), E3.end());
        info.pt[1] = Vum::tagPOINT{static_cast<int32_t>(it - E3.begin()), *it};
    }
    const int32_t N = m_calcEdge.comparisons();
    info.rect[0] = std::max(0, info.pt[0].x);
    info.rect[1] = std::min(info.pt[1].y, N);
    info.rect[2] = std::min(info.pt[2].x, m_page.width);
    info.rect[3] = std::max(0, info.pt[3].y);
    return 0;
}

// --- Shared fit --------------------------------------------------------------------

namespace first_gen_fit {

// The order is left, bottom, right, top. The sides span both outlines, the upper one being able to
// widen what the lower one gives; when the lower outline has no marks, left stays 0.
void calc_rect(const std::vector<int32_t>& top, const std::vector<int32_t>& bottom, int32_t rect[4]) {
    int32_t left = std::max(0, firstSet(bottom));
    int32_t right = std::max(0, lastSet(bottom));
    const int32_t topFirst = firstSet(top);
    if (topFirst >= 0 && topFirst < left) {
        left = topFirst;
    }
    right = std::max(right, lastSet(top));
    rect[0] = left;
    rect[2] = right;
    rect[3] = top.empty() ? 0 : *std::min_element(top.begin(), top.end(), CMinEx());
    rect[1] = bottom.empty() ? 0 : *std::max_element(bottom.begin(), bottom.end());
}

void calc_points(Vum::tagPOINT slant, int32_t m, const int32_t rect[4], const std::vector<int32_t>& top,
                 const std::vector<int32_t>& bottom, int32_t diagonal, Vum::tagPOINT pt[4],
                 Vum::tagPOINT* outline) {
    const int32_t left = rect[0];
    const int32_t bot = rect[1];
    const int32_t right = rect[2];
    const int32_t tp = rect[3];
    auto fromRect = [&] {
        pt[0] = {left + m / 2, bot - m};
        pt[1] = {right - m / 2, bot - m};
        pt[2] = {right - m / 2, tp + m};
        pt[3] = {left + m / 2, tp + m};
        if (outline != nullptr) {
            outline[0] = pt[0];
            outline[1] = pt[3];
            outline[2] = pt[2];
        }
    };
    const int64_t vx = slant.x;
    const int64_t vy = slant.y;
    // Both parts of the slant are divisors below, so a level, upright or empty slant takes its
    // corners from the rectangle, moved in by the margin at top and bottom and half of it at the
    // sides.
    if (vx == 0 || vy == 0) {
        fromRect();
        return;
    }
    int64_t cMax = std::numeric_limits<int64_t>::min();
    int64_t cMin = std::numeric_limits<int64_t>::max();
    int64_t dMax = cMax;
    int64_t dMin = cMin;
    for (const std::vector<int32_t>* edge : {&top, &bottom}) {
        const int32_t to = std::min(right, static_cast<int32_t>(edge->size()) - 1);
        for (int32_t x = std::max(left, 0); x <= to; ++x) {
            const int64_t y = (*edge)[static_cast<size_t>(x)];
            if (y == -1) {
                continue;
            }
            // c is where the line along the slant through this point meets column 0, and d the
            // same for the perpendicular. With slant (100,10) and point (50,25), c = (2500 - 500)
            // / 100 = 20 and d = (250 + 5000) / 10 = 525. Their extremes describe the four sides
            // enclosing the points.
            const int64_t c = (y * vx - x * vy) / vx;
            const int64_t d = (y * vy + x * vx) / vy;
            cMax = std::max(cMax, c);
            cMin = std::min(cMin, c);
            dMax = std::max(dMax, d);
            dMin = std::min(dMin, d);
        }
    }
    if (cMax < cMin) {
        fromRect();  // no edge point between the rectangle's columns
        return;
    }
    const int32_t a = slant.x;
    const int32_t b = slant.y;
    pt[0] = cross(a, b, clamp32(cMax), clamp32(dMin));
    pt[1] = cross(a, b, clamp32(cMax), clamp32(dMax));
    pt[2] = cross(a, b, clamp32(cMin), clamp32(dMax));
    pt[3] = cross(a, b, clamp32(cMin), clamp32(dMin));
    // Stored before the margin moves the corners, so outline_fits measures against the fitted
    // lines themselves. The three points run from one side over the shared upper corner to the
    // other.
    if (outline != nullptr) {
        outline[0] = pt[0];
        outline[1] = pt[3];
        outline[2] = pt[2];
    }
    const int64_t len = static_cast<int64_t>(std::sqrt(static_cast<float>(vx * vx + vy * vy)));
    if (len == 0) {
        return;
    }
    const int64_t k = diagonal;
    // Each term is its own truncating division by the slant's length.
    auto t = [len](int64_t v) { return v / len; };
    int64_t dx[4];
    int64_t dy[4];
    if (vy < vx) {
        // The corners move inward along the slant and across it, with k multiplying the shift away
        // from the lower side. For slant (100,10), margin 11 and k = 2 the length is 100, and
        // corner 0 moves by 11 + 2 = 13 across and -22 + 1 = -21 down.
        dx[0] = t(m * vx) + t(k * m * vy), dy[0] = t(-k * m * vx) + t(m * vy);
        dx[1] = t(-m * vx) + t(k * m * vy), dy[1] = t(-k * m * vx) + t(-m * vy);
        dx[2] = t(-m * vx) + t(-m * vy), dy[2] = t(m * vx) + t(-m * vy);
        dx[3] = t(m * vx) + t(-m * vy), dy[3] = t(m * vx) + t(m * vy);
    } else {
        dx[0] = t(m * vy) + t(m * vx), dy[0] = t(m * vy) + t(m * vx);
        dx[1] = t(m * vy) + t(-k * m * vx), dy[1] = t(-k * m * vy) + t(m * vx);
        dx[2] = t(-m * vy) + t(-k * m * vx), dy[2] = t(-k * m * vy) + t(m * vx);
        dx[3] = t(-m * vy) + t(m * vx), dy[3] = t(m * vy) + t(m * vx);
    }
    for (int i = 0; i < 4; ++i) {
        pt[i].x = clamp32(pt[i].x + dx[i]);
        pt[i].y = clamp32(pt[i].y + dy[i]);
    }
}

void revise_datas(Vum::tagPOINT pt[4], Vum::tagPOINT& slant, int32_t xdpi, int32_t ydpi) {
    if (xdpi <= 0 || ydpi <= 0) {
        return;
    }
    // The axis with the higher resolution is stretched back: at 600 x 300 dpi, x = 1200 becomes
    // 2400. The slant is stretched the same way so that it still matches the corners.
    if (ydpi < xdpi) {
        for (int i = 0; i < 4; ++i) {
            pt[i].x = scaled(pt[i].x, xdpi, ydpi);
        }
        slant.x = scaled(slant.x, xdpi, ydpi);
    } else if (xdpi < ydpi) {
        for (int i = 0; i < 4; ++i) {
            pt[i].y = scaled(pt[i].y, ydpi, xdpi);
        }
        slant.y = scaled(slant.y, ydpi, xdpi);
    }
}

bool corners_ordered(const Vum::tagPOINT pt[4], Vum::tagPOINT slant) {
    // When the slant is steeper than 45 degrees the corner numbers turn by one place, so index 0
    // is top left instead of bottom left. Equal coordinates pass, so a page without extent counts
    // as ordered.
    const bool steep = slant.x < slant.y;
    const Vum::tagPOINT& tl = steep ? pt[0] : pt[3];
    const Vum::tagPOINT& tr = steep ? pt[3] : pt[2];
    const Vum::tagPOINT& bl = steep ? pt[1] : pt[0];
    const Vum::tagPOINT& br = steep ? pt[2] : pt[1];
    return tl.y <= bl.y && tr.y <= br.y && tl.x <= tr.x && bl.x <= br.x;
}

void fallback(int32_t width, int32_t lines, int32_t leftMargin, int32_t topMargin, int32_t rightMargin,
              Vum::tagPOINT pt[4], Vum::tagPOINT& slant, int32_t rect[4]) {
    slant = Vum::tagPOINT{1, 0};
    const int32_t left = std::max(0, leftMargin);
    const int32_t top = std::max(0, topMargin);
    // The result is a level page from the margins to the last comparison. A right margin wider
    // than the page would give a negative column, so the left margin is mirrored instead.
    int32_t right = clamp32(int64_t{width} - rightMargin);
    if (right < 0) {
        right = width - left;
    }
    pt[0] = {left, lines};
    pt[1] = {right, lines};
    pt[2] = {right, top};
    pt[3] = {left, top};
    rect[0] = left;
    rect[1] = lines;
    rect[2] = right;
    rect[3] = top;
}

}  // namespace first_gen_fit
