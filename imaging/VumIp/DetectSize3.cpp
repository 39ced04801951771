// Simplex page-size detector, scanning half: option resolution, the per-column
// line comparer and its line ring, band feeding, and the clean-up of the edge
// vectors that opens the result stage.
#include "VumIp/DetectSize3.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VumIp/DetectEx.h"
#include "VumIp/EdgeScan_avx2.h"
#include "VumIp/slant_fnc.h"
#include "core/Alloc.h"
#include "core/VumAssert.h"

namespace {

// dpi x num / den in 64 bits, truncated: the millimetre lengths of the detector.
int32_t scaled(int32_t dpi, int32_t num, int32_t den) {
    return static_cast<int32_t>(int64_t{dpi} * num / den);
}

// Run counters are 16-bit; long runs saturate instead of wrapping round.
constexpr int32_t kCounterMax = 32767;

// Columns looked at together before the per-column rules run; for interleaved
// colour, a block whose tested bytes (below) fill whole 16-byte vectors.
template <int kStep>
constexpr int32_t kBlock = kStep == 1 ? 32 : 38;
constexpr int32_t kSmallestBlock = std::min(kBlock<1>, kBlock<3>);

// Whether no column of a block differs by more than `quiet`. Written for the
// compiler to vectorise: interleaved colour is tested on every byte from the
// block's first to its last green one, which can only send a quiet block to the
// per-column rules, never skip one that is not.
template <int kStep>
bool quietBlock(const uint8_t* T, const uint8_t* B, uint8_t quiet) {
    constexpr int32_t kSpan = (kBlock<kStep> - 1) * kStep + 1;
    uint8_t loud = 0;
    for (int32_t i = 0; i < kSpan; ++i) {
        const uint8_t a = T[i];
        const uint8_t b = B[i];
        const uint8_t ad = static_cast<uint8_t>(std::max(a, b) - std::min(a, b));
        loud |= static_cast<uint8_t>(ad > quiet);
    }
    return loud == 0;
}

bool lineOrder(const ::CImg::tagIMGSET& s) {
    return s.bpp == 24 && s.pixelorder == 1;
}

// Bytes a line of this description needs at least (all planes).
int64_t minimumSync(const ::CImg::tagIMGSET& s) {
    return s.bpp == 24 ? int64_t{s.width} * 3 : int64_t{s.width};
}

// What the column rules of one window read and write.
struct ColumnRules {
    int32_t th1;
    int32_t th2;
    int32_t K;  // windows a run must last
    int32_t D;  // darker than this is dark
    int32_t M;  // cap of the dark-run counter
    int32_t y;  // the window's row
    int32_t* e0;
    int32_t* e1;
    int32_t* e2;
    int32_t* e3;

    // The rules when the paper's shadow lies at its bottom edge: the onset rows are the
    // first runs longer than K windows, the dark runs are counted up to M windows.
    // a and b are column x of the oldest and the newest line; A and Q its counters.
    [[gnu::always_inline]] void bottomShadow(int32_t x, int32_t a, int32_t b, int32_t& A, int32_t& Q) const {
        const int32_t d = a - b;
        const int32_t ad = d < 0 ? -d : d;
        // Onset: the first run longer than K windows of each direction.
        if (ad <= th1) {
            A = 0;
        } else if (d < 0) {
            if (e1[x] == -1) {
                A = std::min(A - 1, -1);
                if (A < -K) {
                    A = 0;
                    e1[x] = std::max(y - K, 0);
                }
            }
        } else if (e0[x] == -1) {
            A = std::max(A + 1, 1);
            if (A > K) {
                A = 0;
                e0[x] = std::max(y - K, 0);
            }
        }
        // Dark runs, counted up to M windows.
        if (ad <= th2) {
            Q = 0;
        } else if (d >= 0) {
            if (b < D) {
                Q = std::min({std::max(Q + 1, 1), M, kCounterMax});
                e2[x] = y - Q - 1;
            } else {
                Q = 0;
            }
        } else if (a < D) {
            Q = std::max({std::min(Q - 1, -1), -M, -kCounterMax});
            e3[x] = y + Q + 1;
        } else {
            Q = 0;
        }
    }

    // The rules when the paper's shadow lies at its top edge: the onset rows end at the
    // last long run, and only the first dark run of each kind is followed.
    [[gnu::always_inline]] void topShadow(int32_t x, int32_t a, int32_t b, int32_t& A, int32_t& Q) const {
        const int32_t d = a - b;
        const int32_t ad = d < 0 ? -d : d;
        // Onset: A is not reset, so the rows end at the last long run.
        if (ad <= th2) {
            A = 0;
        } else if (d < 0) {
            A = std::max(std::min(A - 1, -1), -kCounterMax);
            if (A < -K) {
                e1[x] = y;
            }
        } else {
            A = std::min(std::max(A + 1, 1), kCounterMax);
            if (A > K) {
                e0[x] = y;
            }
        }
        // Dark runs: only the first run of each kind is followed.
        if (ad <= th1) {
            Q = 0;
        } else if (d >= 0) {
            if (b < D && (e2[x] == -1 || Q > 0)) {
                Q = std::min(std::max(Q + 1, 1), kCounterMax);
                e2[x] = y - Q + std::min(Q, M);
            } else {
                Q = 0;
            }
        } else if (a < D && (e3[x] == -1 || Q < 0)) {
            Q = std::max(std::min(Q - 1, -1), -kCounterMax);
            e3[x] = y;
        } else {
            Q = 0;
        }
    }
};

}  // namespace

// --- Column scanner -----------------------------------------------------------

int32_t CDetectSize3::CCalcEdge3::initialize(const ::CImg::tagIMGSET& img, const uint8_t* th, int32_t lines,
                                             int32_t black, bool topShadow, int32_t maxRun) {
    if (img.width < 1 || lines < 1 || (img.bpp != 8 && img.bpp != 24)) {
        return kDetectBadParameter;
    }
    m_buffer = img;
    if (lineOrder(img)) {
        m_buffer.bpp = 8;
        m_buffer.sync = img.sync / 3;
        m_buffer.pixelorder = 0;
    }
    if (m_buffer.sync == 0) {
        m_buffer.sync = m_buffer.bpp == 24 ? m_buffer.width * 3 : m_buffer.width;
    }
    if (m_buffer.sync < minimumSync(m_buffer)) {
        return kDetectBadParameter;
    }
    m_buffer.height = lines;
    m_th1 = th[0];
    m_th2 = th[1];
    m_lines = lines;
    m_black = black;
    m_maxRun = maxRun;
    m_bTopShadow = topShadow;
    m_step = m_buffer.bpp == 24 ? 3 : 1;
    m_lineBytes = m_step == 3 ? 3 * (m_buffer.width - 1) + 1 : m_buffer.width;
    m_y = 0;
    m_count = 0;
    // One form for the whole page: the two keep their busy blocks differently.
    m_avx2 = Vum::Rastro::edgescan::useAvx2();
    m_short = m_avx2 && !topShadow &&
              Vum::Rastro::edgescan::shortCounters(runWindows(), std::min(maxRun, kCounterMax));
    m_unsetStale = true;

    m_store.reset(
        Vum::Rastro::detail::allocZeroed(static_cast<size_t>(m_buffer.sync) * static_cast<size_t>(lines)));
    m_buffer.img = m_store.get();
    if (!m_store) {
        return kDetectNoMemory;
    }
    try {
        m_window.assign(static_cast<size_t>(lines), nullptr);
        m_stored.assign(static_cast<size_t>(lines), 0);
        m_cntA.assign(static_cast<size_t>(m_buffer.width), 0);
        m_cntB.assign(static_cast<size_t>(m_buffer.width), 0);
        m_busy.assign(static_cast<size_t>((m_buffer.width + kSmallestBlock - 1) / kSmallestBlock), 0);
        m_unset.assign(static_cast<size_t>(m_buffer.width), 0);
        m_shortA.assign(m_short ? static_cast<size_t>(m_buffer.width) : 0, 0);
        m_shortB.assign(m_short ? static_cast<size_t>(m_buffer.width) : 0, 0);
    } catch (const std::bad_alloc&) {
        return kDetectNoMemory;
    }
    return 0;
}

int32_t CDetectSize3::CCalcEdge3::runWindows() const {
    // A quarter millimetre of lines, at least one.
    return int64_t{m_buffer.ydpi} * 250 > 50799 ? scaled(m_buffer.ydpi, 250, 25400) : 1;
}

uint8_t* CDetectSize3::CCalcEdge3::slot(int32_t row) const {
    return m_store.get() + static_cast<size_t>(row % m_lines) * static_cast<size_t>(m_buffer.sync);
}

void CDetectSize3::CCalcEdge3::search(const ::CImg::tagIMGSET& line, std::vector<int32_t>* edges) {
    VUM_ASSERT(line.width);
    VUM_ASSERT(m_buffer.width);
    VUM_ASSERT(line.width == m_buffer.width);
    const size_t newest = static_cast<size_t>((m_y + m_count) % m_lines);
    m_window[newest] = line.img;
    m_stored[newest] = 0;
    if (++m_count < m_lines) {
        return;
    }
    const uint8_t* oldest = m_window[static_cast<size_t>(m_y % m_lines)];
    if (m_step == 3) {
        m_bTopShadow ? compare<true, 3>(oldest, line.img, edges) : compare<false, 3>(oldest, line.img, edges);
    } else {
        m_bTopShadow ? compare<true, 1>(oldest, line.img, edges) : compare<false, 1>(oldest, line.img, edges);
    }
    --m_count;
    ++m_y;
}

template <bool kTopShadow, int kStep>
void CDetectSize3::CCalcEdge3::compare(const uint8_t* T, const uint8_t* B, std::vector<int32_t>* edges) {
    const int32_t width = m_buffer.width;
    const int32_t K = runWindows();
    const ColumnRules rules{.th1 = m_th1,
                            .th2 = m_th2,
                            .K = K,
                            .D = std::clamp(m_black, 0, 255),
                            .M = m_maxRun,
                            .y = m_y,
                            .e0 = edges[kEdgeDarken].data(),
                            .e1 = edges[kEdgeBrighten].data(),
                            .e2 = edges[kEdgeDarkIn].data(),
                            .e3 = edges[kEdgeDarkOut].data()};
    int16_t* cntA = m_cntA.data();
    int16_t* cntB = m_cntB.data();

    // The rules of one column; returns whether its counters are left non-zero.
    const auto column = [&](int32_t x) {
        int32_t A = cntA[x];
        int32_t Q = cntB[x];
        if constexpr (kTopShadow) {
            rules.topShadow(x, T[x * kStep], B[x * kStep], A, Q);
        } else {
            rules.bottomShadow(x, T[x * kStep], B[x * kStep], A, Q);
        }
        cntA[x] = static_cast<int16_t>(A);
        cntB[x] = static_cast<int16_t>(Q);
        return (A | Q) != 0;
    };

    if (m_avx2) {
        compareVector<kTopShadow, kStep>(T, B, rules, column);
        return;
    }

    // A block whose counters are all 0 and whose columns all stay within both
    // thresholds would only store 0 into its counters again: skipped.
    const auto quiet = static_cast<uint8_t>(std::min(rules.th1, rules.th2));
    constexpr int32_t kColumns = kBlock<kStep>;
    for (int32_t x0 = 0, block = 0; x0 < width; x0 += kColumns, ++block) {
        const int32_t x1 = std::min(x0 + kColumns, width);
        uint8_t& busy = m_busy[static_cast<size_t>(block)];
        if (busy == 0 && x1 - x0 == kColumns && quietBlock<kStep>(T + x0 * kStep, B + x0 * kStep, quiet)) {
            continue;
        }
        bool any = false;
        for (int32_t x = x0; x < x1; ++x) {
            any |= column(x);
        }
        busy = any ? 1 : 0;
    }
}

// The AVX2 form on whole 32-column blocks, the plain rules on the columns after them.
template <bool kTopShadow, int kStep, class Rules, class Column>
void CDetectSize3::CCalcEdge3::compareVector(const uint8_t* T, const uint8_t* B, const Rules& rules,
                                             const Column& column) {
    const int32_t width = m_buffer.width;
    const bool fresh = m_unsetStale;
    if (m_unsetStale) {
        // Nothing but this scanner writes the edge rows while a band is fed; between
        // bands they are read afresh.
        const int32_t* const e[4] = {rules.e0, rules.e1, rules.e2, rules.e3};
        Vum::Rastro::edgescan::unsetBits_avx2(e, width, m_unset.data());
        m_unsetStale = false;
    }
    const Vum::Rastro::edgescan::EdgeBlocks w{.T = T,
                                              .B = B,
                                              .blocks = width / 32,
                                              .th1 = rules.th1,
                                              .th2 = rules.th2,
                                              .K = rules.K,
                                              .D = rules.D,
                                              .M = rules.M,
                                              .y = rules.y,
                                              .e = {rules.e0, rules.e1, rules.e2, rules.e3},
                                              .cntA = m_cntA.data(),
                                              .cntB = m_cntB.data(),
                                              .shortA = m_shortA.data(),
                                              .shortB = m_shortB.data(),
                                              .unset = m_unset.data(),
                                              .busy = m_busy.data(),
                                              .fresh = fresh};
    if (!kTopShadow && m_short) {
        Vum::Rastro::edgescan::compareShortBlocks_avx2<kStep>(w);
    } else {
        Vum::Rastro::edgescan::compareBlocks_avx2<kTopShadow, kStep>(w);
    }
    for (int32_t x = w.blocks * 32; x < width; ++x) {
        column(x);
    }
}

void CDetectSize3::CCalcEdge3::end() {
    m_unsetStale = true;
    for (int32_t i = 0; i < m_count; ++i) {
        const int32_t row = m_y + i;
        const size_t k = static_cast<size_t>(row % m_lines);
        if (m_stored[k] == 0) {
            uint8_t* copy = slot(row);
            std::memcpy(copy, m_window[k], static_cast<size_t>(m_lineBytes));
            m_window[k] = copy;
            m_stored[k] = 1;
        }
    }
}

// --- Detector: set-up and bands --------------------------------------------------

CDetectSize3::CDetectSize3() = default;
CDetectSize3::~CDetectSize3() = default;

int32_t CDetectSize3::Initialize(::CImg::tagIMGSET& img, tagOPTION& opt) {
    m_bReady = false;
    if (opt.cbsize != kOptionSize || CheckDetectResolution(img.xdpi, img.ydpi) != 0 || img.width < 0) {
        return kDetectBadParameter;
    }
    m_slant = Vum::tagPOINT{};
    m_rct = tagRCT{};
    std::fill(std::begin(m_points), std::end(m_points), Vum::tagPOINT{});
    std::fill(std::begin(m_ref), std::end(m_ref), Vum::tagPOINT{});
    m_bSlantAgree = false;
    m_bBaseTop = false;
    try {
        for (std::vector<int32_t>& v : m_EdgePoints) {
            v.assign(static_cast<size_t>(img.width), -1);
        }
    } catch (const std::bad_alloc&) {
        return kDetectNoMemory;
    }
    if (img.width == 0) {
        return kDetectNoMemory;
    }
    m_option = opt;
    m_len10mm = scaled(img.xdpi, 100, 254);
    m_margin = opt.pointMargin < 0 ? scaled(img.xdpi, 10, 254) : opt.pointMargin;
    const int32_t mm15 = scaled(img.ydpi, 15, 254);
    if (m_option.distance < 1) {
        m_option.distance = mm15;
    }
    if (m_option.shadowLength < 1) {
        m_option.shadowLength = mm15;
    }
    if (m_option.blackLevel < 1) {
        m_option.blackLevel = 100;
    }
    // Thresholds are bytes; larger settings mean "never".
    const uint8_t th[2] = {static_cast<uint8_t>(opt.edge_th[0] < 0 ? 10 : std::min(opt.edge_th[0], 255)),
                           static_cast<uint8_t>(opt.edge_th[1] < 0 ? 50 : std::min(opt.edge_th[1], 255))};
    const int32_t status = m_calcEdge.initialize(img, th, m_option.distance, m_option.blackLevel,
                                                 m_option.bTopShadow, m_option.shadowLength);
    if (status != 0) {
        return status;
    }
    m_img = img;
    m_img.img = nullptr;
    m_img.sync = 0;
    m_imgNorm = m_img;
    m_bReady = true;
    return 0;
}

int32_t CDetectSize3::last(::CImg::tagIMGSET& band) {
    if (band.img == nullptr || band.height == 0) {
        return 0;
    }
    return piece(band);
}

int32_t CDetectSize3::piece(::CImg::tagIMGSET& band) {
    // The page's geometry must hold for every band: the scanner reads each line
    // by the page's width, depth and order.
    if (!m_bReady || band.width != m_img.width || band.bpp != m_img.bpp ||
        lineOrder(band) != lineOrder(m_img) || band.height < 0 ||
        static_cast<int64_t>(m_EdgePoints[0].size()) != band.width) {
        return kDetectBadParameter;
    }
    if (band.height > 0 && (band.img == nullptr || band.sync < minimumSync(band))) {
        return kDetectBadParameter;
    }
    ::CImg::tagIMGSET line = band;
    line.height = 1;
    const bool planes = lineOrder(band);
    for (int32_t y = 0; y < band.height; ++y) {
        uint8_t* p = band.img + static_cast<intptr_t>(y) * band.sync;
        if (planes) {
            line.img = p + band.sync / 3;  // the green plane
            line.bpp = 8;
        } else if (band.bpp == 24) {
            line.img = p + 1;  // green of the first pixel
        } else {
            line.img = p;
        }
        if (y + 1 < band.height) {
            Vum::Rastro::edgescan::prefetchLine(p + band.sync, minimumSync(band));
        }
        m_calcEdge.search(line, m_EdgePoints);
    }
    m_calcEdge.end();
    return 0;
}

bool CDetectSize3::IsTooLongPaper() const {
    return m_option.paperSize.cy >= 1 && m_option.paperSize.cy >= scaled(m_img.ydpi, 9000, 254);
}

// --- Edge clean-up ----------------------------------------------------------------

void CDetectSize3::revise_edge_data() {
    revise_resolution();
    revise_shadow_edge_data();
    revise_border_edge_data();
    remove_noize();
}

// Brings both directions to the lower resolution; products come before the
// truncating division.
void CDetectSize3::revise_resolution() {
    const int64_t X = m_img.xdpi;
    const int64_t Y = m_img.ydpi;
    if (X == 0 || Y == 0) {
        return;
    }
    if (X > Y) {
        // The vectors' own length (the page width on the first call) keeps a
        // repeated clean-up inside them.
        const int32_t narrow = static_cast<int32_t>(Y * static_cast<int64_t>(m_EdgePoints[0].size()) / X);
        for (std::vector<int32_t>& v : m_EdgePoints) {
            for (int32_t j = 0; j < narrow; ++j) {
                v[static_cast<size_t>(j)] = v[static_cast<size_t>(j * X / Y)];
            }
            v.resize(static_cast<size_t>(narrow));
        }
        m_len10mm = static_cast<int32_t>(m_len10mm * Y / X);
        m_margin = static_cast<int32_t>(m_margin * Y / X);
        m_imgNorm.xdpi = static_cast<int32_t>(Y);
        m_imgNorm.width = narrow;
    } else if (X < Y) {
        for (std::vector<int32_t>& v : m_EdgePoints) {
            for (int32_t& e : v) {
                if (e != -1) {
                    e = static_cast<int32_t>(X * e / Y);
                }
            }
        }
        m_imgNorm.ydpi = static_cast<int32_t>(X);
        m_imgNorm.height = static_cast<int32_t>(m_img.height * X / Y);
    }
}

// The window depth in rows of the evaluation geometry: the edge rows were scaled
// to it when the x resolution is the lower one, so the window's offsets must be.
int32_t CDetectSize3::evaluatedWindowLines() const {
    if (m_img.ydpi == 0) {
        return windowLines();
    }
    return static_cast<int32_t>(int64_t{windowLines()} * m_imgNorm.ydpi / m_img.ydpi);
}

void CDetectSize3::revise_shadow_edge_data() {
    std::vector<int32_t>& in = m_EdgePoints[kEdgeDarkIn];
    std::vector<int32_t>& out = m_EdgePoints[kEdgeDarkOut];
    std::vector<int32_t>& shadow = m_EdgePoints[kEdgeShadow];
    const int32_t N = evaluatedWindowLines();
    for (size_t x = 0; x < shadow.size(); ++x) {
        if (!m_option.bTopShadow) {
            shadow[x] = std::max(in[x], out[x]);
            continue;
        }
        if (in[x] != -1) {
            in[x] += N;
        }
        if (out[x] != -1) {
            out[x] += N;
        }
        if (in[x] == -1 || out[x] == -1) {
            shadow[x] = in[x] == -1 ? out[x] : in[x];
        } else {
            shadow[x] = std::min(in[x], out[x]);
        }
    }
}

void CDetectSize3::revise_border_edge_data() {
    std::vector<int32_t>& dark = m_EdgePoints[kEdgeDarken];
    std::vector<int32_t>& bright = m_EdgePoints[kEdgeBrighten];
    std::vector<int32_t>& border = m_EdgePoints[kEdgeBorder];
    const int32_t N = evaluatedWindowLines();
    const int32_t halfMm = scaled(m_imgNorm.ydpi, 5, 254);
    for (size_t x = 0; x < border.size(); ++x) {
        if (dark[x] == -1 || bright[x] == -1) {
            border[x] = -1;
        } else if (m_option.bTopShadow) {
            dark[x] -= N;
            border[x] = std::max(dark[x], bright[x]);
        } else {
            dark[x] += N;
            bright[x] += N * 9 / 5;
            border[x] = dark[x] > bright[x] + halfMm ? bright[x] : dark[x];
        }
    }
}

void CDetectSize3::remove_noize() {
    const int32_t len = scaled(m_img.xdpi, 100, 254);
    for (const int k : {kEdgeShadow, kEdgeBorder}) {
        std::vector<int32_t>& v = m_EdgePoints[k];
        filtering_edge_data(v.data(), static_cast<uint32_t>(v.size()), len);
    }
}
