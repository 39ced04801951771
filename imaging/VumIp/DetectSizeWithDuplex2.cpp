// Duplex edge detector: edge filters, line queues, the runner that drives and
// assembles the edges, and the result stage (slant, corners, fall-backs).
#include "VumIp/DetectSizeWithDuplex2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "VumIp/DetectDebug.h"
#include "VumIp/DetectEx.h"
#include "VumIp/EdgeProfile.h"
#include "VumIp/EdgeScan_avx2.h"
#include "VumIp/slant_fnc.h"
#include "core/Alloc.h"
#include "core/VumAssert.h"

namespace {

using Detector = CDetectSizeWithDuplex2;

// Saturates instead of wrapping, so a row or corner computed in 64 bits from an extreme option
// value stays at the int32 limit rather than changing sign.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// v x num / den, product first, truncating.
int32_t scaled(int32_t v, int32_t num, int32_t den) {
    // Callers use 254 as the divisor to turn tenths of a millimetre into pixels: 5 mm at 300 dpi
    // is scaled(300, 50, 254) = 15000 / 254 = 59. The 64-bit product cannot overflow; den must not
    // be 0.
    return clamp32(int64_t{v} * num / den);
}

// Height 0 is accepted because the rows are counted as they arrive, while width must be at least 1
// since the edge arrays hold one entry per column.
bool usablePage(const ::CImg::tagIMGSET& img) {
    return img.width >= 1 && img.height >= 0 && (img.bpp == 8 || img.bpp == 24) &&
           CheckDetectResolution(img.xdpi, img.ydpi) == kDetectExOk;
}

// Pixel order matters for 24-bit data only, and only as "equal to 1 or not", because that is the
// one distinction greenOffset and the line queue make.
bool samePixelLayout(const ::CImg::tagIMGSET& a, const ::CImg::tagIMGSET& b) {
    return a.width == b.width && a.bpp == b.bpp &&
           (a.bpp != 24 || (a.pixelorder == 1) == (b.pixelorder == 1));
}

// Byte offset of the green samples in a line, and the bytes a line must hold.
int32_t greenOffset(const ::CImg::tagIMGSET& band) {
    // With pixelorder 1 a line holds three planes of sync / 3 bytes, green being the second;
    // otherwise the samples are interleaved and green is byte 1 of each pixel. An 8-bit line is
    // read from its start.
    if (band.bpp != 24) {
        return 0;
    }
    return band.pixelorder == 1 ? band.sync / 3 : 1;
}

int64_t neededSync(const ::CImg::tagIMGSET& band) {
    return int64_t{band.width} * (band.bpp == 24 ? 3 : 1);
}

// Allocation failure comes back as a null pointer rather than an exception, so the runner's init
// has to test both filters before it touches them.
template <class T>
std::unique_ptr<Detector::CEdgeFlt_ShadowEdge> makeFilter() {
    return std::unique_ptr<Detector::CEdgeFlt_ShadowEdge>(Vum::Rastro::detail::newNothrow<T>());
}

}  // namespace

// --- Edges --------------------------------------------------------------------

void Detector::CEdge::init(const ::CImg::tagIMGSET& img) {
    // -1 marks a column without an edge throughout the class. The count beside it holds the length
    // of the dark run a filter is following in that column.
    m_edge.assign(static_cast<size_t>(img.width), -1);
    m_count.assign(static_cast<size_t>(img.width), 0);
}

// Brings both axes to the lower of the two resolutions so that slopes can be measured directly. At
// 600 x 300 dpi 4800 columns become 2400, column j being copied from 2j; at 300 x 600 dpi the
// columns stay and row 1000 becomes 500. revise_datas undoes this on the results.
void Detector::CEdge::normalize(int32_t x, int32_t y) {
    if (x == y || x <= 0 || y <= 0) {
        return;
    }
    if (x > y) {
        const int64_t n = int64_t{size()} * y / x;
        std::vector<int32_t> decimated(static_cast<size_t>(n));
        for (int64_t j = 0; j < n; ++j) {
            decimated[static_cast<size_t>(j)] = m_edge[static_cast<size_t>(j * x / y)];
        }
        m_edge = std::move(decimated);
        return;
    }
    for (int32_t& e : m_edge) {
        // The marker must survive scaling, since -1 x 300 / 600 would truncate to 0 and turn an
        // empty column into an edge on the first row.
        if (e != -1) {
            e = scaled(e, x, y);
        }
    }
}

// For an edge with no points this gives the last column while getRightEdge gives 0, so left lies
// beyond right on a page wider than one column. Callers rely on that to see that there is nothing
// to work on.
int32_t Detector::CEdge::getLeftEdge() const {
    const auto it = std::find_if(m_edge.begin(), m_edge.end(), [](int32_t e) { return e != -1; });
    return it == m_edge.end() ? size() - 1 : static_cast<int32_t>(it - m_edge.begin());
}

int32_t Detector::CEdge::getRightEdge() const {
    const auto it = std::find_if(m_edge.rbegin(), m_edge.rend(), [](int32_t e) { return e != -1; });
    return it == m_edge.rend() ? 0 : static_cast<int32_t>(m_edge.rend() - it) - 1;
}

void Detector::CEdgeFlt::init(const ::CImg::tagIMGSET& img) {
    CEdge::init(img);
    // The factors are the resolution divided by the filter's target, rounded up, so the reach of
    // the filter in lines and columns grows with the resolution. Were the target 100, 300 dpi
    // would give 3 and 301 dpi already 4.
    const int32_t t = getFltTrgDPI();
    m_xfac = clamp32((int64_t{img.xdpi} + t - 1) / t);
    m_yfac = clamp32((int64_t{img.ydpi} + t - 1) / t);
    m_top = clamp32(int64_t{getFltTopTrgDPI()} * m_yfac);
    m_bottom = clamp32(int64_t{getFltBottomTrgDPI()} * m_yfac);
    m_left = clamp32(int64_t{getFltLeftTrgDPI()} * m_xfac);
    m_right = clamp32(int64_t{getFltRightTrgDPI()} * m_xfac);
}

// The length handed on is 5 mm in columns, 59 at 300 dpi. The vertical resolution plays no part.
void Detector::CEdgeFlt::noizegate(int32_t xdpi, int32_t) {
    filtering_edge_data(m_edge.data(), static_cast<uint32_t>(m_edge.size()), scaled(xdpi, 50, 254));
}

// Converts rows counted from the bottom into rows counted from the top for a side that was read
// upwards: of 100 lines, row 0 becomes 99. Empty columns keep their -1.
void Detector::CEdgeFlt::inverse(int32_t lines) {
    for (int32_t& e : m_edge) {
        if (e >= 0) {
            e = lines - 1 - e;
        }
    }
}

void Detector::CEdgeFlt_ShadowEdge::init(const ::CImg::tagIMGSET& img, int32_t trimLength) {
    CEdgeFlt::init(img);
    // The trim length comes in millimetres; the factor 10 matches the 254 tenths of a millimetre
    // in an inch, so 5 at 300 dpi gives 15000 / 254 = 59.
    m_trim = clamp32(int64_t{trimLength} * img.ydpi * 10 / 254);
}

// Blanks the sloping ends of an edge, at most m_trim columns from each side. Each step inward
// drops the plateau before it and keeps the one after it: a top edge 5 5 7 9 9 9 with m_trim 4
// becomes -1 -1 -1 9 9 9. A flat step lets a top edge's walk go on but ends a bottom edge's.
void Detector::CEdgeFlt_ShadowEdge::trim(bool top) {
    const int64_t n = m_trim;
    const int32_t count = size();
    int32_t* e = m_edge.data();
    // A top edge's end may run down towards the page's interior, a bottom
    // edge's end up; a step the other way ends the walk.
    auto stops = [top](int32_t d) { return top ? d < 0 : d >= 0; };
    const int32_t left = getLeftEdge();
    const int32_t right = getRightEdge();
    // The walk reads one column ahead, up to left + n, so this test keeps it inside the array. An
    // edge without points starts at the last column and is skipped here when n is at least 1.
    if (left + n < count) {
        int32_t run = left;
        for (int32_t i = left; i < left + n; ++i) {
            const int32_t d = e[i + 1] - e[i];
            if (stops(d)) {
                break;
            }
            if (d != 0) {
                std::fill(e + run, e + i + 1, -1);
                run = i + 1;
            }
        }
    }
    // Mirror of the left walk, reading down to column right - n. The right end was taken before
    // the left walk changed the data.
    if (right - n >= 0 && right < count) {
        int32_t run = right;
        for (int32_t i = right; i > right - n; --i) {
            const int32_t d = e[i - 1] - e[i];
            if (stops(d)) {
                break;
            }
            if (d != 0) {
                std::fill(e + i, e + run + 1, -1);
                run = i - 1;
            }
        }
    }
}

// The order counts: the noise gate goes first so that stray points do not serve as the ends trim
// starts from, and the median comes last, over what trim has left.
void Detector::CEdgeFlt_ShadowEdge::cleanEdge(int32_t xdpi, int32_t ydpi, bool top) {
    CEdgeFlt::noizegate(xdpi, ydpi);
    trim(top);
    // The ends are looked up again because trim may have moved them. An empty edge yields left
    // beyond right, and the comparison keeps that negative length from the median.
    const int32_t left = getLeftEdge();
    const int32_t right = getRightEdge();
    if (right > left) {
        revise_median_ex(m_edge.data() + left, right - left, get_median_range_ex(xdpi, m_median));
    }
}

// The filters read every step-th byte of a queued line; L(r) is row r.

namespace {

using ShadowKernel = void (*)(const Vum::Rastro::edgescan::ShadowLine&);

// Runs a filter's AVX2 form (k1 for one byte a sample, k3 for every third) over the
// line's first whole groups of 16 columns when it may; returns the first column
// left to the plain form.
int32_t vectorColumns(ShadowKernel k1, ShadowKernel k3, int32_t step, const uint8_t* far, const uint8_t* row,
                      const uint8_t* pair, int32_t width, int32_t y, int32_t br, int32_t th,
                      Detector::CEdge& edge, uint8_t* done = nullptr, bool refresh = false) {
    // A return of 0 leaves the whole line to the caller's plain loop. Otherwise a width of 1000
    // gives 992 vector columns and 8 plain ones. Both forms work on the same edge and count
    // arrays, so a column's state must mean the same in each.
    if (!Vum::Rastro::edgescan::useAvx2() || (step != 1 && step != 3)) {
        return 0;
    }
    const Vum::Rastro::edgescan::ShadowLine l{
        far, row, pair, width / 16 * 16, y, br, th, edge.m_edge.data(), edge.m_count.data(), done, refresh};
    (step == 1 ? k1 : k3)(l);
    return l.columns;
}

}  // namespace

// Follows the first shadow run of each column. A row is dark when its mean with the row before is
// below br and more than th darker than the line m_top rows above: with 160 above, rows 90 and
// 100, br 100 and th 40, the mean is 95 and the difference 65, so it counts.
void Detector::CEdgeFlt_TopShadowEdge::filterLine(const CImgLineBuffer& que, int32_t width, int32_t y,
                                                  int32_t br, int32_t th) {
    VUM_ASSERT(width <= size());
    const uint8_t* above = que.line(y - m_top);
    const uint8_t* row = que.line(y);
    const uint8_t* prev = que.line(y - 1);
    const int32_t step = que.step();
    using namespace Vum::Rastro::edgescan;
    // One flag byte for each group of 16 columns, plus one. A change of width starts the flags
    // afresh and asks the vector form to refresh them.
    if (m_done.size() != static_cast<size_t>(width / 16 + 1)) {
        m_done.assign(static_cast<size_t>(width / 16 + 1), 0);
        m_refresh = true;
    }
    const int32_t from = vectorColumns(topShadow_avx2<1>, topShadow_avx2<3>, step, above, row, prev, width, y,
                                       br, th, *this, m_done.data(), m_refresh);
    // The plain loop changes edges and counts without touching m_done, so after a line done wholly
    // by it the flags may be stale and the next vector call is told to refresh.
    m_refresh = from == 0;
    for (int32_t x = from, k = from * step; x < width; ++x, k += step) {
        if (m_edge[x] >= 0 && m_count[x] == 0) {
            continue;  // the column's first run is over
        }
        const int32_t a = above[k];
        const int32_t m = (row[k] + prev[k]) / 2;
        if (a - m > th && m < br) {
            // The edge moves along with the run and ends on the row after it: if rows 10 to 14
            // pass the test the edge is 15. Row 15 then resets the count, and an edge with a zero
            // count closes the column for the rest of the page.
            m_edge[x] = y + 1;
            ++m_count[x];
        } else {
            m_count[x] = 0;
        }
    }
}

// Single-row form of the top filter: the row is tested by itself, not averaged with its neighbour.
// The count carries the column's state: 0 before the first run, positive inside it, -1 once it is
// over, after which later shadows are ignored.
void Detector::CEdgeFlt_TopShadowEdge2::filterLine(const CImgLineBuffer& que, int32_t width, int32_t y,
                                                   int32_t br, int32_t th) {
    VUM_ASSERT(width <= size());
    const uint8_t* above = que.line(y - m_top);
    const uint8_t* row = que.line(y);
    const int32_t step = que.step();
    using namespace Vum::Rastro::edgescan;
    // The row is passed as its own pair, as this filter has no second row to average.
    const int32_t from =
        vectorColumns(topShadow2_avx2<1>, topShadow2_avx2<3>, step, above, row, row, width, y, br, th, *this);
    for (int32_t x = from, k = from * step; x < width; ++x, k += step) {
        if (m_count[x] < 0) {
            continue;
        }
        const int32_t a = above[k];
        const int32_t m = row[k];
        if (m < br && a - m > th) {
            m_edge[x] = y + 1;
            ++m_count[x];
        } else if (m_count[x] != 0) {
            m_count[x] = -1;
        }
    }
}

namespace {

// The bottom filters' test of one column: a run's first row fixes the edge
// on the row above it.
inline void bottomStep(int32_t& edge, int32_t& count, bool dark, int32_t y) {
    // The subtraction keeps the edge still while the run grows: for dark rows 200 to 204, y -
    // count - 1 gives 199 each time. A later run overwrites the edge, so the last run on the page
    // wins, the reverse of the top filters.
    if (dark) {
        edge = y - count - 1;
        ++count;
    } else {
        count = 0;
    }
}

}  // namespace

// Looks m_bottom rows ahead, for the brighter line below the shadow, and averages the row with the
// next one. Those lines must already be queued, which is why the runner tests a row only after
// later ones have arrived.
void Detector::CEdgeFlt_BtmShadowEdge::filterLine(const CImgLineBuffer& que, int32_t width, int32_t y,
                                                  int32_t br, int32_t th) {
    VUM_ASSERT(width <= size());
    const uint8_t* below = que.line(y + m_bottom);
    const uint8_t* row = que.line(y);
    const uint8_t* next = que.line(y + 1);
    const int32_t step = que.step();
    using namespace Vum::Rastro::edgescan;
    const int32_t from = vectorColumns(bottomShadow_avx2<1, true>, bottomShadow_avx2<3, true>, step, below,
                                       row, next, width, y, br, th, *this);
    for (int32_t x = from, k = from * step; x < width; ++x, k += step) {
        const int32_t a = below[k];
        const int32_t m = (row[k] + next[k]) / 2;
        bottomStep(m_edge[x], m_count[x], a - m > th && m < br, y);
    }
}

// Same comparison on the row alone, without averaging. Its state is handled by bottomStep too, so
// it also keeps the last run in each column.
void Detector::CEdgeFlt_BtmShadowEdge2::filterLine(const CImgLineBuffer& que, int32_t width, int32_t y,
                                                   int32_t br, int32_t th) {
    VUM_ASSERT(width <= size());
    const uint8_t* below = que.line(y + m_bottom);
    const uint8_t* row = que.line(y);
    const int32_t step = que.step();
    using namespace Vum::Rastro::edgescan;
    const int32_t from = vectorColumns(bottomShadow_avx2<1, false>, bottomShadow_avx2<3, false>, step, below,
                                       row, row, width, y, br, th, *this);
    for (int32_t x = from, k = from * step; x < width; ++x, k += step) {
        const int32_t a = below[k];
        const int32_t m = row[k];
        bottomStep(m_edge[x], m_count[x], m < br && a - m > th, y);
    }
}

// --- Line queue -----------------------------------------------------------------

bool Detector::CImgLineBuffer::init(const ::CImg::tagIMGSET& img, int32_t capacity) {
    // Only the geometry is kept; the lines arrive later as pointers. The runner passes sync 0,
    // which here means packed lines.
    m_img = img;
    m_img.img = nullptr;
    if (m_img.sync == 0) {
        m_img.sync = m_img.bpp == 24 ? m_img.width * 3 : m_img.width;
    }
    m_step = 1;
    // Of planar data just the green plane is read, one byte a sample, so a stored line shrinks to
    // the width. Interleaved colour keeps its full line and is read with a step of 3.
    if (m_img.bpp == 24 && m_img.pixelorder == 1) {
        m_img.sync = m_img.width;
    } else if (m_img.bpp == 24) {
        m_step = 3;
    }
    // A colour line is read from its green byte on, so it ends one byte early.
    m_copyBytes = m_step == 3 ? m_img.sync - 1 : m_img.sync;
    // The queue is emptied and its capacity set to 0 before the allocation, so a failure leaves no
    // usable slots behind.
    m_popped = 0;
    m_owned = 0;
    m_head = 0;
    m_count = 0;
    m_capacity = 0;
    m_store.reset();
    m_que.assign(static_cast<size_t>(capacity), nullptr);
    m_store.reset(
        Vum::Rastro::detail::allocZeroed(static_cast<size_t>(capacity) * static_cast<size_t>(m_copyBytes)));
    if (!m_store) {
        return false;
    }
    m_capacity = capacity;
    return true;
}

// Stores the pointer, not the pixels. The line has to stay valid until it is popped or
// stackRemainImg has copied it.
void Detector::CImgLineBuffer::push_back(const uint8_t* line) {
    VUM_ASSERT(m_count < m_capacity);
    m_que[static_cast<size_t>(slot(m_count))] = line;
    ++m_count;
}

void Detector::CImgLineBuffer::pop_front() {
    VUM_ASSERT(m_count > 0);
    // Copied lines are the oldest in the queue, so a pop removes one of them first as long as
    // there are some.
    if (m_owned > 0) {
        --m_owned;
    }
    m_head = (m_head + 1) % m_capacity;
    --m_count;
    // Counting the popped lines lets line() accept page rows instead of queue positions.
    ++m_popped;
}

// Copies the lines still queued when a band ends, because the caller's band memory need not
// outlive the call. The first m_owned entries are copies already and are skipped. Every slot has
// its own part of the store, so a copy cannot overwrite another waiting line.
void Detector::CImgLineBuffer::stackRemainImg() {
    for (int32_t i = m_owned; i < m_count; ++i) {
        const size_t s = static_cast<size_t>(slot(i));
        uint8_t* copy = m_store.get() + s * static_cast<size_t>(m_copyBytes);
        std::memcpy(copy, m_que[s], static_cast<size_t>(m_copyBytes));
        m_que[s] = copy;
    }
    m_owned = m_count;
}

const uint8_t* Detector::CImgLineBuffer::line(int32_t row) const {
    // Rows count from the first line ever pushed. With 20 lines popped and 9 queued, rows 20 to 28
    // can be read; others fail the assertion.
    const int32_t index = row - m_popped;
    VUM_ASSERT(index >= 0 && index < m_count);
    return m_que[static_cast<size_t>(slot(index))];
}

// --- Runner ---------------------------------------------------------------------

bool Detector::CEdgeFltRunner::init(const ::CImg::tagIMGSET& imgA, const ::CImg::tagIMGSET& imgB,
                                    const tagOPTION& opt) {
    // The page geometry is kept without image pointer or stride, as the bands bring their own.
    m_imgA = imgA;
    m_imgA.img = nullptr;
    m_imgA.sync = 0;
    m_imgB = imgB;
    m_imgB.img = nullptr;
    m_imgB.sync = 0;
    m_offset = opt.duplex_offset;
    // The old filters go first and the new ones move in only at the very end, so an init that
    // fails part way leaves the runner without filters.
    m_pFltA.reset();
    m_pFltB.reset();

    const bool single = (opt.dwFlag & kFlagSingleLineFilters) != 0;
    // In a reverse scan side A is fed from its last line upwards, so its bottom shadow arrives
    // first and needs a top filter. fixEdge turns the rows round afterwards. Side B has a top
    // filter in both cases.
    m_bFltAIsTop = opt.bReverseScan != 0;
    auto top = [single] {
        return single ? makeFilter<CEdgeFlt_TopShadowEdge2>() : makeFilter<CEdgeFlt_TopShadowEdge>();
    };
    auto bottom = [single] {
        return single ? makeFilter<CEdgeFlt_BtmShadowEdge2>() : makeFilter<CEdgeFlt_BtmShadowEdge>();
    };
    std::unique_ptr<CEdgeFlt_ShadowEdge> fltB = top();
    std::unique_ptr<CEdgeFlt_ShadowEdge> fltA = m_bFltAIsTop ? top() : bottom();
    if (!fltA || !fltB) {
        return false;
    }
    fltA->init(m_imgA, opt.trimLength);
    fltB->init(m_imgB, opt.trimLength);
    m_edgeAonB.init(m_imgB);
    m_edgeBonA.init(m_imgA);
    // A length of 0 or less keeps the median setting the filter came with.
    if (opt.medianLength > 0) {
        fltA->m_median = opt.medianLength;
        fltB->m_median = opt.medianLength;
    }
    // The tested row needs the larger reach above and below it, plus itself: reaches of 4 and 4
    // give 9 lines. Both queues share this size so that they fill and empty together.
    m_window = std::max(fltA->m_top, fltB->m_top) + std::max(fltA->m_bottom, fltB->m_bottom) + 1;
    if (!m_queRemainImgF.init(m_imgA, m_window) || !m_queRemainImgB.init(m_imgB, m_window)) {
        return false;
    }
    m_bFixed = false;
    m_brA = opt.duplex_br_th[0];
    m_brB = opt.duplex_br_th[1];
    m_thA = opt.duplex_edge_th[0];
    m_thB = opt.duplex_edge_th[1];
    m_pFltA = std::move(fltA);
    m_pFltB = std::move(fltB);
    return true;
}

void Detector::CEdgeFltRunner::runLine(const uint8_t* lineA, const uint8_t* lineB) {
    m_queRemainImgF.push_back(lineA);
    m_queRemainImgB.push_back(lineB);
    VUM_ASSERT(m_queRemainImgF.getQueLine() == m_queRemainImgB.getQueLine());
    // Nothing is tested until the window is full, so no filter asks for a line above the page. The
    // first rows of the page are therefore used for comparison only.
    if (m_queRemainImgF.getQueLine() < m_window) {
        return;
    }
    // Picks the newest row that still has m_bottom lines after it. With a reach of 4 each way and
    // 9 lines received this is row 4, compared with row 0 or row 8.
    m_pFltB->filterLine(m_queRemainImgB, m_imgB.width, m_queRemainImgB.received() - m_pFltB->m_bottom - 1,
                        m_brB, m_thB);
    m_pFltA->filterLine(m_queRemainImgF, m_imgA.width, m_queRemainImgF.received() - m_pFltA->m_bottom - 1,
                        m_brA, m_thA);
    // One line out for each line in keeps the queue one short of the window, ready for the next
    // push.
    m_queRemainImgF.pop_front();
    m_queRemainImgB.pop_front();
}

void Detector::CEdgeFltRunner::stackRemainImg() {
    m_queRemainImgF.stackRemainImg();
    m_queRemainImgB.stackRemainImg();
    m_pFltA->bandEnd();
    m_pFltB->bandEnd();
}

// Turns the raw filter output into a top and a bottom edge for both sides. The steps rewrite the
// edges in place, so the flag lets them run once, even when result is called for the front and
// then for the back.
void Detector::CEdgeFltRunner::fixEdge() {
    if (m_bFixed) {
        return;
    }
    m_bFixed = true;
    if (m_bFltAIsTop) {
        // Needs the total number of lines, known only after the last band, and has to come before
        // the rows are carried over to the other side.
        m_pFltA->inverse(m_queRemainImgF.received());
    }
    m_pFltA->noizegate(m_imgA.xdpi, m_imgA.ydpi);
    m_pFltB->noizegate(m_imgB.xdpi, m_imgB.ydpi);

    // The two sides see the sheet mirrored, so column x of one is w - 1 - x of the other, and rows
    // differ by the offset. With width 100 and offset 10, an edge of B at column 0, row 110 lands
    // on A's column 99, row 100.
    const int32_t w = m_imgA.width;
    for (int32_t x = 0; x < w; ++x) {
        const int32_t eB = m_pFltB->m_edge[static_cast<size_t>(x)];
        if (eB != -1) {
            m_edgeBonA.m_edge[static_cast<size_t>(w - 1 - x)] = clamp32(int64_t{eB} - m_offset);
        }
        const int32_t eA = m_pFltA->m_edge[static_cast<size_t>(x)];
        if (eA != -1) {
            m_edgeAonB.m_edge[static_cast<size_t>(w - 1 - x)] = clamp32(int64_t{eA} + m_offset);
        }
    }

    // Normalising waits until now because the mirroring uses full-resolution columns and the
    // offset counts scan lines.
    m_pFltB->normalize(m_imgA.xdpi, m_imgA.ydpi);
    m_edgeBonA.normalize(m_imgA.xdpi, m_imgA.ydpi);
    m_pFltA->normalize(m_imgB.xdpi, m_imgB.ydpi);
    m_edgeAonB.normalize(m_imgB.xdpi, m_imgB.ydpi);
}

// --- Detector -------------------------------------------------------------------

int32_t Detector::Initialize(const ::CImg::tagIMGSET& imgF, const ::CImg::tagIMGSET& imgB,
                             const tagOPTION& opt, bool swap) {
    // The size is checked before any other field is read, as it tells whether the caller's record
    // has this layout.
    if (opt.cbsize != kOptionSize) {
        return kDetectBadParameter;
    }
    // The runner's filters compare the two sides line by line and column by
    // column, so their geometries must agree.
    if (!usablePage(imgF) || !usablePage(imgB) || !samePixelLayout(imgF, imgB) ||
        imgF.height != imgB.height || imgF.xdpi != imgB.xdpi || imgF.ydpi != imgB.ydpi) {
        return kDetectBadParameter;
    }
    m_bSwap = swap;
    m_option = opt;
    m_info[0] = tagDETECTSIZEINFO{};
    m_info[1] = tagDETECTSIZEINFO{};
    // Defaults are written into the stored option, so get_current_option reports the values in
    // use.
    if (m_option.trimLength < 0) {
        m_option.trimLength = 5;
    }
    for (int i = 0; i < 2; ++i) {
        if (m_option.duplex_br_th[i] < 0) {
            m_option.duplex_br_th[i] = 100;
        }
        if (m_option.duplex_edge_th[i] < 0) {
            m_option.duplex_edge_th[i] = 40;
        }
    }
    bool ok = false;
    try {
        // Swapping makes the back side A, so the offset between A and B changes sign; it is
        // negated in 64 bits because the lowest int32 has no positive counterpart. m_option keeps
        // the caller's sign, which offsetShift reads in terms of front and back.
        if (swap) {
            tagOPTION swapped = m_option;
            swapped.duplex_offset = clamp32(-int64_t{m_option.duplex_offset});
            ok = m_runner.init(imgB, imgF, swapped);
        } else {
            ok = m_runner.init(imgF, imgB, m_option);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        // A fresh runner drops whatever was set up before the failure.
        m_runner = CEdgeFltRunner();
        return kDetectNoMemory;
    }
    m_len5mm = scaled(imgF.ydpi, 50, 254);
    // A negative margin stands for 1 mm, 11 pixels at 300 dpi. It is measured in horizontal
    // pixels; calc_points adapts it when the vertical resolution is lower.
    m_margin = m_option.pointMargin < 0 ? scaled(imgF.xdpi, 10, 254) : m_option.pointMargin;
    return kDetectExOk;
}

int32_t Detector::first(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB) {
    return piece(bandF, bandB);
}

int32_t Detector::mid(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB) {
    return piece(bandF, bandB);
}

// A scan may end without a closing band, so two bands with neither image nor height succeed. A
// band counts as present only with both a pointer and a height; one that has just one of them is
// refused.
int32_t Detector::last(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB) {
    const bool front = bandF.img != nullptr && bandF.height != 0;
    const bool back = bandB.img != nullptr && bandB.height != 0;
    if (bandF.img == nullptr && bandF.height == 0 && bandB.img == nullptr && bandB.height == 0) {
        return kDetectExOk;
    }
    return front && back ? piece(bandF, bandB) : kErrInvalidData;  // one side has a band, the other none
}

int32_t Detector::piece(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB) {
    if (!m_runner.ready()) {
        return kDetectBadParameter;
    }
    // Bands that differ from each other or from the page would be read out of
    // step or past their lines.
    if (!samePixelLayout(bandF, bandB) || bandF.sync != bandB.sync || bandF.xdpi != bandB.xdpi ||
        bandF.ydpi != bandB.ydpi || bandF.height != bandB.height ||
        !samePixelLayout(bandF, m_runner.imgA()) || bandF.height < 0) {
        return kDetectBadParameter;
    }
    // Tested before the image pointers, so an empty band may come with null ones.
    if (bandF.height == 0) {
        return kDetectExOk;
    }
    if (bandF.img == nullptr || bandB.img == nullptr || bandF.sync < neededSync(bandF)) {
        return kDetectBadParameter;
    }
    // Pointer-sized so that the jump to the last line in a reverse scan is not computed in 32
    // bits.
    const intptr_t sync = bandF.sync;
    const int32_t green = greenOffset(bandF);
    const uint8_t* lineA = (m_bSwap ? bandB.img : bandF.img) + green;
    const uint8_t* lineB = (m_bSwap ? bandF.img : bandB.img) + green;
    // In a forward scan both sides run downwards. The next lines are prefetched only while there
    // is one, so no address past the band is formed for it.
    if (m_option.bReverseScan == 0) {
        for (int32_t y = 0; y < bandF.height; ++y, lineA += sync, lineB += sync) {
            if (y + 1 < bandF.height) {
                Vum::Rastro::edgescan::prefetchLine(lineA + sync, neededSync(bandF) - green);
                Vum::Rastro::edgescan::prefetchLine(lineB + sync, neededSync(bandF) - green);
            }
            m_runner.runLine(lineA, lineB);
        }
    } else {
        // Side A starts at its last line and climbs while B descends, which pairs A's bottom with
        // B's top.
        lineA += (bandF.height - 1) * sync;
        for (int32_t y = 0; y < bandF.height; ++y, lineA -= sync, lineB += sync) {
            m_runner.runLine(lineA, lineB);
        }
    }
    // Kept for a reverse scan too, so that a further band cannot reach freed
    // lines (a reverse scan is meant to come in one band).
    m_runner.stackRemainImg();
    return kDetectExOk;
}

int32_t Detector::get_current_option(tagOPTION& opt) const {
    opt = m_option;
    return kDetectExOk;
}

// True for the side that lags: the back with a positive offset, the front with a negative one.
// That side's rows are later moved up by the offset; the other side is left as it is.
bool Detector::offsetShift() const {
    const bool front = m_option.bFront != 0;
    return (m_option.duplex_offset > 0 && !front) || (m_option.duplex_offset < 0 && front);
}

namespace {

int32_t absOffset(int32_t offset) {
    // The absolute value is taken in 64 bits because that of the lowest int32 does not fit; it is
    // clamped to the largest one.
    return clamp32(std::abs(int64_t{offset}));
}

}  // namespace

// Takes the paper size, the margins and the side from this call; thresholds, offset and flags stay
// as Initialize stored them. Finding no usable edge is not an error: the caller gets the margin
// rectangle and success.
int32_t Detector::result(tagDETECTSIZEINFO& info, const tagOPTION& opt) {
    m_option.paperSize = opt.paperSize;
    m_option.bottomMargin = opt.bottomMargin;
    m_option.topMargin = opt.topMargin;
    m_option.leftMargin = opt.leftMargin;
    m_option.rightMargin = opt.rightMargin;
    m_option.bFront = opt.bFront;

    const bool front = m_option.bFront != 0;
    // Without a swap the front is side A, with a swap it is side B, so B is meant exactly when the
    // two flags agree.
    const bool sideB = front == m_bSwap;
    const ::CImg::tagIMGSET& img = sideB ? m_runner.imgB() : m_runner.imgA();
    if (!m_runner.ready()) {
        roll_back_result(info, img);
        return kDetectExOk;
    }
    try {
        m_runner.fixEdge();
        tagDETECTSIZEINFO& work = m_info[sideB ? 1 : 0];
        // Side B has its own top edge and borrows its bottom from A; side A has its own bottom and
        // borrows its top from B. The borrowed edges are the mirrored copies made by fixEdge, so
        // that call must come first.
        const CEdge& top = sideB ? static_cast<const CEdge&>(m_runner.filterB()) : m_runner.edgeBonA();
        const CEdge& bottom = sideB ? m_runner.edgeAonB() : static_cast<const CEdge&>(m_runner.filterA());
        const bool baseBottom = m_option.bIsBaseBack[front ? 0 : 1] != 0;
        if (!top.hasSpan() || !bottom.hasSpan()) {
            roll_back_result(info, img);
            return kDetectExOk;
        }
        calc_slant_and_rect(work, top, bottom, baseBottom);
        calc_points(work, top.m_edge, bottom.m_edge, img);
        // Only the corner points are moved here; make_result moves the rectangle by the same
        // offset.
        if (offsetShift()) {
            for (Vum::tagPOINT& p : work.points) {
                p.y = clamp32(int64_t{p.y} - absOffset(m_option.duplex_offset));
            }
        }
        make_result(info, work, img, baseBottom);
    } catch (const std::bad_alloc&) {
        roll_back_result(info, img);
        return kDetectNoMemory;
    }
    return kDetectExOk;
}

// Measures both edges and trusts a slant only when they confirm each other; if one fails or they
// disagree the page is taken as straight, (1, 0). baseBottom decides which of two agreeing slants
// is used.
void Detector::calc_slant_and_rect(tagDETECTSIZEINFO& work, const CEdge& top, const CEdge& bottom,
                                   bool baseBottom) {
    auto slantOf = [this](const CEdge& edge, bool isTop, Vum::tagPOINT& slant) {
        const int32_t left = edge.getLeftEdge();
        const int32_t right = edge.getRightEdge();
        // The outer 5 mm are left out of the measurement: columns 100 to 900 become 159 to 841 at
        // 300 dpi. An edge too narrow for that is used whole.
        int32_t from = left + m_len5mm;
        int32_t to = right - m_len5mm;
        if (to <= from) {
            from = left;
            to = right;
        }
        return calc_slant_core(edge.m_edge.data(), edge.size(), isTop, slant, from, to);
    };
    Vum::tagPOINT t{1, 0};
    Vum::tagPOINT b{1, 0};
    const bool okT = slantOf(top, true, t);
    const bool okB = slantOf(bottom, false, b);
    // The exchange has to come before the comparison below, which treats both pairs as directions
    // of the same form. A flat result with y = 0 is left alone.
    if (b.y != 0) {
        std::swap(b.x, b.y);
    }
    work.slant = Vum::tagPOINT{1, 0};
    if (okT && okB) {
        // Cross over dot is the tangent of the angle between the slants, compared without
        // dividing. For (1, 0) and (20, 1) it is 1 x 1024 < 20 x 108, so they agree; for (5, 1)
        // the right side is only 540 and they do not.
        const int64_t cross = int64_t{t.x} * b.y - int64_t{b.x} * t.y;
        const int64_t dot = int64_t{t.x} * b.x + int64_t{t.y} * b.y;
        // The two edges agree within about 6 degrees.
        if (std::abs(cross) * 1024 < std::abs(dot) * 108) {
            work.slant = baseBottom ? b : t;
        }
    }
    // Every other duplex slant of the process goes to the slant log.
    if (g_IsFront) {
        OutputSlantData_ForDebug(t);
    }
    g_IsFront = !g_IsFront;

    work.rect.left = std::min(top.getLeftEdge(), bottom.getLeftEdge());
    work.rect.right = std::max(top.getRightEdge(), bottom.getRightEdge());
    // A plain minimum would stop at the -1 of an empty column, hence the special comparison. The
    // maximum for the bottom passes over -1 by itself.
    work.rect.top = *std::min_element(top.m_edge.begin(), top.m_edge.end(), CMinEx());
    work.rect.bottom = *std::max_element(bottom.m_edge.begin(), bottom.m_edge.end());
}

bool Detector::calc_slant_core(const int32_t* edge, int32_t, bool top, Vum::tagPOINT& slant, int32_t from,
                               int32_t to) const {
    return slant_from_outline(
        edge, from, to, top,
        tagOUTLINESLANT{.minSegment = m_len5mm, .flatGivesSpan = false, .longestByColumns = false}, slant);
}

namespace {

// Bounds of the row intercepts of the lines along (a, b) through the edge points
// in columns uFrom..uTo (u), and of the lines across them in vFrom..vTo (v).
struct Intercepts {
    // The bounds start crossed over, so empty() holds until at least one point has been taken for
    // each direction.
    int64_t uMax = std::numeric_limits<int64_t>::min();
    int64_t uMin = std::numeric_limits<int64_t>::max();
    int64_t vMax = std::numeric_limits<int64_t>::min();
    int64_t vMin = std::numeric_limits<int64_t>::max();

    bool empty() const { return uMax < uMin || vMax < vMin; }
};

// Neither a nor b may be 0, as each is a divisor. With a = 3, b = -100, the point in column 50,
// row 10 gives u = 5030 / 3 = 1676 for the steep line and v = -850 / -100 = 8 for the flat one,
// both being the row where that line meets column 0.
Intercepts interceptBounds(const std::vector<int32_t>& top, const std::vector<int32_t>& bottom, int64_t a,
                           int64_t b, int32_t uFrom, int32_t uTo, int32_t vFrom, int32_t vTo) {
    Intercepts k;
    auto columns = [&](int32_t from, int32_t to, auto&& take) {
        for (const std::vector<int32_t>* vec : {&top, &bottom}) {
            // Both ends of the range are cut to the array, since the rectangle's columns come from
            // two edges and the inner range is computed from them.
            const int32_t last = std::min(to, static_cast<int32_t>(vec->size()) - 1);
            for (int32_t x = std::max(from, 0); x <= last; ++x) {
                const int32_t e = (*vec)[static_cast<size_t>(x)];
                if (e != -1) {
                    take(int64_t{x}, int64_t{e});
                }
            }
        }
    };
    columns(uFrom, uTo, [&](int64_t x, int64_t e) {
        const int64_t u = (a * e - b * x) / a;
        k.uMax = std::max(k.uMax, u);
        k.uMin = std::min(k.uMin, u);
    });
    columns(vFrom, vTo, [&](int64_t x, int64_t e) {
        const int64_t v = (b * e + a * x) / b;
        k.vMax = std::max(k.vMax, v);
        k.vMin = std::min(k.vMin, v);
    });
    return k;
}

// The four corners where the outermost lines of both directions meet.
void cornersOf(const Intercepts& k, int64_t a, int64_t b, Vum::tagPOINT* p) {
    const int32_t ai = clamp32(a);
    const int32_t bi = clamp32(b);
    auto at = [&](int64_t u, int64_t v) { return cross(ai, bi, clamp32(u), clamp32(v)); };
    // For positive a, the sign of b decides which side a steep line belongs to. With b <= 0 its
    // intercept grows to the right, so uMin is the left side; with b > 0 it grows to the left and
    // uMax is. The corner numbering changes with it, and moveInward and revise_result depend on
    // that order.
    if (b <= 0) {
        p[0] = at(k.uMin, k.vMax);
        p[1] = at(k.uMax, k.vMax);
        p[2] = at(k.uMax, k.vMin);
    } else {
        p[0] = at(k.uMax, k.vMin);
        p[1] = at(k.uMax, k.vMax);
        p[2] = at(k.uMin, k.vMax);
    }
    p[3] = at(k.uMin, k.vMin);
}

// Every corner moves inward by m along both page axes. For b < a the corners run
// p0 = left bottom, p1 = right bottom, p2 = right top, p3 = left top; otherwise
// p0 = left top, p1 = left bottom, p2 = right bottom, p3 = right top.
void moveInward(Vum::tagPOINT* p, int64_t a, int64_t b, int32_t m) {
    if (m == 0) {
        return;
    }
    const int64_t len = static_cast<int64_t>(std::sqrt(static_cast<float>(a * a + b * b)));
    if (len == 0) {
        return;
    }
    struct Move {
        int64_t x;
        int64_t y;
    };
    Move move[4];
    // With a = 3, b = -100 and m = 11 the length is 100, the b terms are 11 and -11 and the a
    // terms truncate to 0. Left bottom then moves by (11, -11) and right top by (-11, 11), each
    // towards the middle.
    if (b < a) {
        const int64_t i6 = -a * m / len, i4 = b * m / len, i5 = a * m / len, i2 = -b * m / len;
        move[0] = {i5 + i2, i5 + i4};
        move[1] = {i4 + i5, i6 + i4};
        move[2] = {i6 + i4, i6 + i2};
        move[3] = {i6 + i2, i5 + i2};
    } else {
        const int64_t i6 = b * m / len, i4 = a * m / len, i5 = -b * m / len, i2 = -a * m / len;
        move[0] = {i6 + i4, i6 + i4};
        move[1] = {i6 + i2, i5 + i4};
        move[2] = {i2 + i5, i5 + i4};
        move[3] = {i5 + i4, i6 + i4};
    }
    for (int i = 0; i < 4; ++i) {
        p[i].x = clamp32(p[i].x + move[i].x);
        p[i].y = clamp32(p[i].y + move[i].y);
    }
}

}  // namespace

// Works at the normalised resolution. A slanted page gets its corners from the outermost lines
// through the edge points, a straight one from the rectangle.
void Detector::calc_points(tagDETECTSIZEINFO& work, const std::vector<int32_t>& top,
                           const std::vector<int32_t>& bottom, const ::CImg::tagIMGSET& img) const {
    int32_t m = m_margin;
    // Columns were thinned to the vertical resolution in this case, so the margin shrinks too: at
    // 600 x 300 dpi 23 pixels become 11.
    if (img.ydpi > 0 && img.ydpi < img.xdpi) {
        m = scaled(m, img.ydpi, img.xdpi);
    }
    const tagEDGERECT& r = work.rect;
    Vum::tagPOINT* p = work.points;
    // The order is left bottom, right bottom, right top, left top. Sideways the corners move by
    // half the margin, vertically by all of it.
    auto fromRect = [&] {
        p[0] = {r.left + m / 2, r.bottom - m};
        p[1] = {r.right - m / 2, r.bottom - m};
        p[2] = {r.right - m / 2, r.top + m};
        p[3] = {r.left + m / 2, r.top + m};
    };
    const Vum::tagPOINT s = work.slant;
    // A zero component means no tilt, and it would also be a divisor in interceptBounds.
    if (s.x == 0 || s.y == 0) {
        fromRect();
        return;
    }
    // The larger component tells which way the page tilts, and b carries that as its sign: slant
    // (100, 3) gives a = 3, b = -100, while (3, 100) gives a = 3, b = 100.
    const int64_t a = s.y >= s.x ? s.x : s.y;
    const int64_t b = s.y >= s.x ? s.y : -int64_t{s.x};

    // The lines across the edge keep 5 mm off its ends when it is long enough.
    int32_t from = r.left + m_len5mm;
    int32_t to = r.right - m_len5mm;
    if (to < from) {
        from = r.left;
        to = r.right;
    }
    const Intercepts k = interceptBounds(top, bottom, a, b, r.left, r.right, from, to);
    if (k.empty()) {
        fromRect();  // no edge point between the corners' columns
        return;
    }
    cornersOf(k, a, b, p);
    moveInward(p, a, b, m);
}

// Returns from the common resolution to the page's own by stretching the axis that normalize
// reduced: at 600 x 300 dpi column 100 becomes 200 and rows stay. The slant is stretched likewise
// so that it fits the page's pixels.
void Detector::revise_datas(tagDETECTSIZEINFO& work, const ::CImg::tagIMGSET& img) {
    const int32_t x = img.xdpi;
    const int32_t y = img.ydpi;
    if (x > y) {
        for (Vum::tagPOINT& p : work.points) {
            p.x = scaled(p.x, x, y);
        }
        work.slant.x = scaled(work.slant.x, x, y);
        work.rect.left = scaled(work.rect.left, x, y);
        work.rect.right = scaled(work.rect.right, x, y);
    } else if (x < y) {
        for (Vum::tagPOINT& p : work.points) {
            p.y = scaled(p.y, y, x);
        }
        work.slant.y = scaled(work.slant.y, y, x);
        work.rect.bottom = scaled(work.rect.bottom, y, x);
        work.rect.top = scaled(work.rect.top, y, x);
    }
}

void Detector::make_result(tagDETECTSIZEINFO& info, tagDETECTSIZEINFO& work, const ::CImg::tagIMGSET& img,
                           bool baseBottom) const {
    // Has to come first, since the page width, the line count and the offset used below are in
    // full-resolution pixels and lines.
    revise_datas(work, img);
    info.slant = work.slant;
    std::copy(std::begin(work.points), std::end(work.points), std::begin(info.points));
    int32_t lines = rows();
    info.rect.left = std::max(work.rect.left, 0);
    info.rect.top = std::max(work.rect.top, 0);
    info.rect.right = std::min(work.rect.right, img.width);
    info.rect.bottom = std::min(lines, work.rect.bottom);
    if (offsetShift()) {
        const int32_t off = absOffset(m_option.duplex_offset);
        // Rows that would move above the page stop at 0.
        auto up = [off](int32_t v) {
            const int64_t moved = int64_t{v} - off;
            return moved < 1 ? 0 : static_cast<int32_t>(moved);
        };
        info.rect.bottom = up(info.rect.bottom);
        info.rect.top = up(info.rect.top);
        lines = clamp32(int64_t{lines} - off);
    }
    if ((m_option.dwFlag & kFlagNoLengthChecks) == 0) {
        // With 3500 lines, a top margin of 50 and an expected length of 3508, only 3450 are left,
        // so the margin rectangle is used. A length of 0 switches this test off.
        const bool shorterThanPaper =
            m_option.paperSize.cy != 0 && int64_t{lines} - m_option.topMargin < m_option.paperSize.cy;
        // Applies only when the slant is based on the bottom edge: the bottom margin must then be
        // at least 5 mm, 59 lines at 300 dpi.
        const bool marginTooSmall = baseBottom && scaled(img.ydpi, 5000, 25400) > m_option.bottomMargin;
        if (shorterThanPaper || marginTooSmall) {
            roll_back_result(info, img);
            return;
        }
    }
    revise_result(info, img);
}

// Final check of the corner order. a and b are the left and right top, c and d the left and right
// bottom, picked according to the numbering cornersOf chose. If a top lies below its bottom or a
// left corner beyond its right one, the margin rectangle replaces the whole result.
void Detector::revise_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const {
    const Vum::tagPOINT* p = info.points;
    const bool steep = info.slant.x < info.slant.y;
    const Vum::tagPOINT& a = steep ? p[0] : p[3];
    const Vum::tagPOINT& b = steep ? p[3] : p[2];
    const Vum::tagPOINT& c = steep ? p[1] : p[0];
    const Vum::tagPOINT& d = steep ? p[2] : p[1];
    if (!(a.y <= c.y && b.y <= d.y && a.x <= b.x && d.x >= c.x)) {
        roll_back_result(info, img);
    }
}

// Fills slant, rectangle and corners from the margins and the lines received, so nothing of an
// earlier attempt remains in info. It needs no edges and allocates nothing, which lets result call
// it after memory has run out.
void Detector::roll_back_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const {
    info.slant = Vum::tagPOINT{1, 0};
    int32_t left = m_option.leftMargin;
    int32_t bottom = rows();
    int32_t right = clamp32(int64_t{img.width} - m_option.rightMargin);
    int32_t top = m_option.topMargin;
    if (offsetShift()) {
        bottom = clamp32(int64_t{bottom} - absOffset(m_option.duplex_offset));
    }
    // The left margin is corrected before the right side, whose fallback uses it: a right margin
    // wider than the page makes right negative, and it becomes the width less the left margin.
    if (left < 0) {
        left = 0;
    }
    if (right < 0) {
        right = clamp32(int64_t{img.width} - left);
    }
    if (top < 0) {
        top = 0;
    }
    info.rect = tagEDGERECT{left, bottom, right, top};
    info.points[0] = {left, bottom};
    info.points[1] = {right, bottom};
    info.points[2] = {right, top};
    info.points[3] = {left, top};
}
