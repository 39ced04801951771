// Simplex page-size detector, result half: slant of the two long edges, the
// rectangle, the four corners, the checks against page length, paper sensors
// and the measured edge, and the two fall-back results.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSize3.h"
#include "VumIp/EdgeProfile.h"
#include "VumIp/slant_fnc.h"
#include "core/VumAssert.h"

namespace {

__extension__ typedef __int128 int128;

using Vum::tagPOINT;

// The 64-bit num widens the product before the division, which truncates: scaled(300, 1000, 25400)
// is 300000 / 25400 = 11.
int32_t scaled(int32_t v, int64_t num, int64_t den) {
    return static_cast<int32_t>(v * num / den);
}

// Returns v.size(), not -1, when no entry is valid. With lastValid's -1 this makes first >= last
// the one test for an edge with fewer than two valid columns.
int32_t firstValid(const std::vector<int32_t>& v) {
    const auto it = std::find_if(v.begin(), v.end(), [](int32_t e) { return e != -1; });
    return static_cast<int32_t>(it - v.begin());
}

int32_t lastValid(const std::vector<int32_t>& v) {
    for (size_t i = v.size(); i-- > 0;) {
        if (v[i] != -1) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The top row of a profile (-1 entries lose), and its bottom row; -1 when empty.
int32_t topRow(const std::vector<int32_t>& v) {
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end(), CMinEx());
}

int32_t bottomRow(const std::vector<int32_t>& v) {
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// The row at column x on the line through p and q; p's row on a vertical line.
int32_t rowOn(const tagPOINT& p, const tagPOINT& q, int32_t x, int32_t vertical) {
    if (q.x == p.x) {
        return vertical;
    }
    return static_cast<int32_t>(p.y + (int64_t{x} - p.x) * (int64_t{q.y} - p.y) / (int64_t{q.x} - p.x));
}

// The slant as the corner geometry reads it: (a, b) along the page's top edge.
void frameOf(const tagPOINT& slant, int64_t& a, int64_t& b) {
    if (slant.x >= slant.y) {
        a = slant.x;
        b = slant.y;
    } else {
        a = slant.y;
        b = -int64_t{slant.x};
    }
}

}  // namespace

// --- Entry ------------------------------------------------------------------------

int32_t CDetectSize3::result(tagDETECTSIZEINFO& info, tagOPTION& opt) {
    if (!m_bReady) {
        return kDetectBadParameter;
    }
    // Only the paper size and the margins are taken from this call. The shadow side, the base side
    // and the sensor positions keep the values m_option already holds.
    m_option.paperSize = opt.paperSize;
    m_option.bottomMargin = opt.bottomMargin;
    m_option.topMargin = opt.topMargin;
    m_option.leftMargin = opt.leftMargin;
    m_option.rightMargin = opt.rightMargin;
    // The order matters: the slant is fitted to the revised edges, the corners need both slant and
    // rectangle, and make_result rescales all of them before it checks them.
    revise_edge_data();
    calc_slant_and_rect();
    calc_points();
    make_result(info);
    return 0;
}

// One-call form for an image held as a single band. The size field is tested before any work, and
// a negative status from either step is returned with info untouched.
int32_t CDetectSize3::result(::CImg::tagIMGSET& img, tagDETECTSIZEINFO& info, tagOPTION& opt) {
    if (info.cbsize != kDetectSizeInfoSize) {
        return kDetectBadParameter;
    }
    int32_t status = Initialize(img, opt);
    if (status < 0) {
        return status;
    }
    status = piece(img);
    if (status < 0) {
        return status;
    }
    return result(info, opt);
}

// --- Slant ------------------------------------------------------------------------

bool CDetectSize3::calc_slant_and_width_core(int k, bool top, tagPOINT& slant, int32_t& first,
                                             int32_t& last) {
    std::vector<int32_t>& edge = m_EdgePoints[k];
    int32_t* v = edge.data();
    first = firstValid(edge);
    last = lastValid(edge);
    if (first >= last) {
        return false;
    }
    const int32_t count = last - first;
    const int32_t xdpi = m_imgNorm.xdpi;
    // Made odd by the filter: a millimetre can be an even number of columns.
    revise_median_ex(v + first, count, int64_t{xdpi} * 100 > 10159 ? scaled(xdpi, 100, 2540) : 3);

    // Rows the window cannot have measured.
    const int32_t topLimit = scaled(windowLines(), 180, 100);
    const int32_t bottomLimit = processedRows();
    for (int32_t i = first; i < last; ++i) {
        if (top ? v[i] <= topLimit : v[i] > bottomLimit) {
            v[i] = -1;
        }
    }

    return slant_from_outline(
        v, first, last, top,
        tagOUTLINESLANT{.minSegment = m_len10mm, .flatGivesSpan = true, .longestByColumns = true}, slant);
}

// Fits both long edges, picks the base slant and records whether the two agree. The early returns
// leave a level slant, m_bSlantAgree false and m_bBaseTop true, which sends calc_points to the
// plain rectangle.
void CDetectSize3::calc_slant_and_rect() {
    m_bSlantAgree = false;
    m_bBaseTop = true;
    tagPOINT T{};
    tagPOINT B{};
    int32_t topFirst = 0;
    int32_t topLast = 0;
    int32_t bottomFirst = 0;
    int32_t bottomLast = 0;
    const bool topOk = calc_slant_and_width_core(topVector(), true, T, topFirst, topLast);
    const bool bottomOk = calc_slant_and_width_core(bottomVector(), false, B, bottomFirst, bottomLast);
    // Brings the bottom fit into the top edge's sense together with the turn further down: (100,
    // 3) becomes (3, 100) here and (100, -3) there. A level fit is left as it is.
    if (B.y != 0) {
        std::swap(B.x, B.y);
    }
    // The shadow edge is the one the slant must come from.
    const bool primaryOk = m_option.bTopShadow ? topOk : bottomOk;
    if (!primaryOk) {
        m_slant = tagPOINT{1, 0};
        calc_rect();
        return;
    }
    // One edge then stands in for both. The flag is needed because a slant compared with its own
    // copy has a zero cross product and would otherwise count as agreement.
    bool copied = false;
    if (!topOk) {
        T = B;
        copied = true;
    } else if (!bottomOk) {
        B = T;
        copied = true;
    }
    if (IsTooLongPaper()) {
        m_slant = tagPOINT{1, 0};
        calc_rect();
        return;
    }
    // Taken before the turns below, so m_slant can still be steep (x < y). calc_points and
    // calc_4points_core choose their corner order by that.
    m_slant = m_option.bIsBaseBack ? B : T;
    m_bBaseTop = m_option.bIsBaseBack ? !bottomOk : topOk;

    // Both as directions along the top edge.
    if (T.x < T.y) {
        T = tagPOINT{T.y, -T.x};
    }
    if (B.x < B.y) {
        B = tagPOINT{B.y, -B.x};
    }
    // An edge without valid columns has first = size and last = -1, which lose in min and max, so
    // the other edge alone sets the sides.
    m_rct.left = std::min(topFirst, bottomFirst);
    m_rct.right = std::max(topLast, bottomLast);
    m_rct.top = topRow(m_EdgePoints[topVector()]);
    m_rct.bottom = bottomRow(m_EdgePoints[bottomVector()]);

    // cross / dot is the tangent of the angle between the edges. Each product of two 32-bit values
    // can reach 2^62, so the sum and the factors below need 128 bits.
    const int128 cross = int128{int64_t{T.x} * B.y} - int64_t{T.y} * B.x;
    const int128 dot = int128{int64_t{T.x} * B.x} + int64_t{T.y} * B.y;
    const int128 absCross = cross < 0 ? -cross : cross;
    const int128 absDot = dot < 0 ? -dot : dot;
    // 18 / 1024 is a tangent of 0.0176. For T = (1000, 20) and B = (1000, 10), cross is -10000 and
    // dot 1000200, so 10240000 <= 18003600 and the edges agree. Between the two limits the base
    // slant is kept but not marked as agreed.
    if (absCross * 1024 <= absDot * 18) {
        m_bSlantAgree = !copied;  // within about 1 degree
    } else if (absCross * 1024 >= absDot * 108) {
        m_slant = tagPOINT{1, 0};  // about 6 degrees or more apart
    }
}

// Takes the sides from the shadow edge and widens them by the border edge. If neither has a valid
// column, left and right keep their former values; top and bottom are always rewritten.
void CDetectSize3::calc_rect() {
    const std::vector<int32_t>& shadow = m_EdgePoints[kEdgeShadow];
    const std::vector<int32_t>& border = m_EdgePoints[kEdgeBorder];
    const int32_t first = firstValid(shadow);
    if (first < static_cast<int32_t>(shadow.size())) {
        m_rct.left = first;
        m_rct.right = lastValid(shadow);
    }
    const int32_t borderFirst = firstValid(border);
    if (borderFirst < static_cast<int32_t>(border.size())) {
        m_rct.left = std::min(m_rct.left, borderFirst);
        m_rct.right = std::max(m_rct.right, lastValid(border));
    }
    m_rct.top = topRow(m_EdgePoints[topVector()]);
    m_rct.bottom = bottomRow(m_EdgePoints[bottomVector()]);
}

// --- Corners ----------------------------------------------------------------------

int32_t CDetectSize3::slantLength() const {
    const int64_t squared = int64_t{m_slant.x} * m_slant.x + int64_t{m_slant.y} * m_slant.y;
    return static_cast<int32_t>(std::sqrt(static_cast<float>(squared)));
}

// Sets m_points and m_ref. Level slants use the rectangle; the others intersect slanted lines and
// then pull each corner inward by the margin.
void CDetectSize3::calc_points() {
    // A zero component means the page is parallel to the axes. It must not reach
    // compare_points_result, which asserts that both are nonzero.
    if (m_slant.x == 0 || m_slant.y == 0) {
        m_bSlantAgree ? set_pos_from_edge() : set_pos_from_rct();
        set_reference();
        return;
    }
    int32_t c[6];
    calc_intercept(c);
    calc_4points_core(c);
    const int64_t L = slantLength();
    const int64_t m = m_margin;
    if (m == 0 || L == 0) {
        return;
    }
    const int64_t sx = m_slant.x;
    const int64_t sy = m_slant.y;
    // Per corner, the move (u, v) x m / L.
    const int64_t nearLevel[4][2] = {
        {sx + 2 * sy, sy - 2 * sx}, {2 * sy - sx, -2 * sx - sy}, {-sy - sx, sx - sy}, {sx - sy, sx + sy}};
    const int64_t steep[4][2] = {
        {sx + sy, sy - sx}, {sy - 2 * sx, -2 * sy - sx}, {-2 * sx - sy, sx - 2 * sy}, {sx - sy, sx + sy}};
    const int64_t(&move)[4][2] = sy < sx ? nearLevel : steep;
    for (int i = 0; i < 4; ++i) {
        m_points[i].x += static_cast<int32_t>(move[i][0] * m / L);
        m_points[i].y += static_cast<int32_t>(move[i][1] * m / L);
    }
}

// The polyline along the reference edge: left side and top, or bottom and right.
void CDetectSize3::set_reference() {
    m_ref[0] = m_points[0];
    m_ref[1] = m_bBaseTop ? m_points[3] : m_points[1];
    m_ref[2] = m_points[2];
}

// Insets the sides by half the margin and the top and bottom by all of it: with m = 10, columns
// 100 to 900 become 105 to 895 and rows 50 to 1000 become 60 to 990.
void CDetectSize3::set_pos_from_rct() {
    const int32_t m = m_margin;
    m_points[0] = tagPOINT{m_rct.left + m / 2, m_rct.bottom - m};
    m_points[1] = tagPOINT{m_rct.right - m / 2, m_rct.bottom - m};
    m_points[2] = tagPOINT{m_rct.right - m / 2, m_rct.top + m};
    m_points[3] = tagPOINT{m_rct.left + m / 2, m_rct.top + m};
}

// As set_pos_from_rct with the sides taken from the shadow edge's extent.
void CDetectSize3::set_pos_from_edge() {
    const std::vector<int32_t>& shadow = m_EdgePoints[kEdgeShadow];
    const auto count = static_cast<int32_t>(shadow.size());
    const auto valid = [](int32_t e) { return e >= 0; };
    // The sides are replaced only while the corners are set. make_result still needs the full
    // rectangle, so it is put back at the end.
    const tagRCT saved = m_rct;
    if (m_rct.left <= 0) {
        m_rct.left = 0;
    } else {
        const auto it = std::find_if(shadow.begin(), shadow.end(), valid);
        if (it != shadow.end()) {
            m_rct.left = static_cast<int32_t>(it - shadow.begin());
        }
    }
    // The page reaches the last column, so the image's side is used instead of the last valid
    // shadow column.
    if (count <= m_rct.right + 1) {
        m_rct.right = count - 1;
    } else {
        // rend() - it counts the entries up to and including the hit, hence the -1: a last valid
        // column 899 gives 900 - 1.
        const auto it = std::find_if(shadow.rbegin(), shadow.rend(), valid);
        if (it != shadow.rend()) {
            m_rct.right = static_cast<int32_t>(shadow.rend() - it) - 1;
        }
    }
    set_pos_from_rct();
    m_rct = saved;
}

// c: bottom line, right line, top line, left line (row or column intercepts in
// the slanted frame), then the right and left lines over both edges.
void CDetectSize3::calc_intercept(int32_t c[6]) {
    int64_t a = 0;
    int64_t b = 0;
    frameOf(m_slant, a, b);
    VUM_ASSERT(a != 0);
    // Each maximum starts at the smallest value and each minimum at the largest, so the first
    // valid point replaces it.
    int64_t c0 = std::numeric_limits<int32_t>::min();
    int64_t c1 = std::numeric_limits<int32_t>::min();
    int64_t c2 = std::numeric_limits<int32_t>::max();
    int64_t c3 = std::numeric_limits<int32_t>::max();
    // u is the row where the slanted line through (x, e) meets column 0, v the column where its
    // perpendicular meets row 0. With a = 100, b = 10 and the point (200, 500), u is (50000 -
    // 2000) / 100 = 480 and v is (20000 + 5000) / 100 = 250.
    const auto u = [&](int64_t x, int64_t e) { return (a * e - b * x) / a; };
    const auto v = [&](int64_t x, int64_t e) { return (a * x + b * e) / a; };
    const auto over = [&](int k, auto&& take) {
        const std::vector<int32_t>& edge = m_EdgePoints[k];
        // Columns outside the rectangle or the vector are not visited, so stray points beyond the
        // page's sides cannot push a line outward.
        const int32_t from = std::max(m_rct.left, 0);
        const int32_t to = std::min(m_rct.right, static_cast<int32_t>(edge.size()));
        for (int32_t x = from; x < to; ++x) {
            if (edge[static_cast<size_t>(x)] != -1) {
                take(x, edge[static_cast<size_t>(x)]);
            }
        }
    };
    over(bottomVector(), [&](int64_t x, int64_t e) { c0 = std::max(c0, u(x, e)); });
    over(kEdgeShadow, [&](int64_t x, int64_t e) { c1 = std::max(c1, v(x, e)); });
    // Starting from c1 makes c4 the outermost right line of both edges, never inside c1. c5
    // relates to c3 in the same way on the left.
    int64_t c4 = c1;
    over(kEdgeBorder, [&](int64_t x, int64_t e) { c4 = std::max(c4, v(x, e)); });
    over(m_option.bTopShadow ? kEdgeShadow : kEdgeDarken,
         [&](int64_t x, int64_t e) { c2 = std::min(c2, u(x, e)); });
    over(kEdgeShadow, [&](int64_t x, int64_t e) { c3 = std::min(c3, v(x, e)); });
    int64_t c5 = c3;
    over(kEdgeBorder, [&](int64_t x, int64_t e) { c5 = std::min(c5, v(x, e)); });

    const int32_t N = windowLines();
    if (m_rct.left < 1) {
        c3 = c5;
    }
    if (static_cast<int64_t>(m_EdgePoints[kEdgeShadow].size()) <= int64_t{m_rct.right} + 1) {
        c1 = c4;
    }
    // The page reaches the image's side or the scan's ends: take both edges.
    if (!m_bSlantAgree || m_rct.bottom >= processedRows() - N - 1 || m_rct.top <= N + 1) {
        c3 = c5;
        c1 = c4;
    }
    const int64_t all[6] = {c0, c1, c2, c3, c4, c5};
    for (int i = 0; i < 6; ++i) {
        c[i] = static_cast<int32_t>(std::clamp<int64_t>(all[i], std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    }
}

// Intersects the lines into two sets of corners that share top and bottom: P with the sides in
// c[1] and c[3], Q with those in c[4] and c[5]. compare_points_result merges them.
void CDetectSize3::calc_4points_core(const int32_t c[6]) {
    int64_t a64 = 0;
    int64_t b64 = 0;
    frameOf(m_slant, a64, b64);
    const auto a = static_cast<int32_t>(a64);
    const auto b = static_cast<int32_t>(b64);
    const tagPOINT P[4] = {cross_y_x(a, b, c[0], c[3]), cross_y_x(a, b, c[0], c[1]),
                           cross_y_x(a, b, c[2], c[1]), cross_y_x(a, b, c[2], c[3])};
    const tagPOINT Q[4] = {cross_y_x(a, b, c[0], c[5]), cross_y_x(a, b, c[0], c[4]),
                           cross_y_x(a, b, c[2], c[4]), cross_y_x(a, b, c[2], c[5])};
    tagPOINT R[4];
    // The tolerance is one millimetre. At 300 dpi it is 11, so a Q side 5 columns outside P
    // changes nothing, while one 30 columns outside widens the box by about 19.
    compare_points_result(P, Q, scaled(m_imgNorm.ydpi, 1000, 25400), R);
    if (m_slant.y < m_slant.x) {
        std::copy(R, R + 4, m_points);
    } else {
        // The frame was turned a quarter for a steep slant, so the corner numbers are shifted by
        // one to turn back with it; R[3], the top left, becomes corner 0.
        m_points[1] = R[0];
        m_points[2] = R[1];
        m_points[3] = R[2];
        m_points[0] = R[3];
    }
    set_reference();
}

// R: the box in the slanted frame that holds both the corners p1 and the
// corners p2 moved inward by len.
void CDetectSize3::compare_points_result(const tagPOINT* p1, const tagPOINT* p2, int32_t len,
                                         tagPOINT* pDst) {
    VUM_ASSERT(p1 && p2 && len && pDst && m_slant.x && m_slant.y);
    const int64_t L = slantLength();
    int64_t a = 0;
    int64_t b = 0;
    frameOf(m_slant, a, b);
    tagPOINT q[4] = {p2[0], p2[1], p2[2], p2[3]};
    // Each corner of p2 moves diagonally inward along the frame's axes. With a = 100, b = 10, L =
    // 100 and len = 11, the bottom left corner moves by (12, -9).
    if (L >= 1) {
        const auto d1 = static_cast<int32_t>((b - a) * len / L);
        const auto d2 = static_cast<int32_t>((b + a) * len / L);
        const auto d3 = static_cast<int32_t>((-b - a) * len / L);
        const auto d4 = static_cast<int32_t>((a - b) * len / L);
        q[0].x += d2, q[0].y += d1;
        q[1].x += d1, q[1].y += d3;
        q[2].x += d3, q[2].y += d4;
        q[3].x += d4, q[3].y += d2;
    }
    int64_t uMax = std::numeric_limits<int64_t>::min();
    int64_t uMin = std::numeric_limits<int64_t>::max();
    int64_t vMax = std::numeric_limits<int64_t>::min();
    int64_t vMin = std::numeric_limits<int64_t>::max();
    // Measures every corner in the u and v of calc_intercept, so the box's limits can go straight
    // back into cross_y_x.
    const auto take = [&](const tagPOINT& p) {
        const int64_t u = (a * p.y - b * p.x) / a;
        const int64_t v = (a * p.x + b * p.y) / a;
        uMax = std::max(uMax, u);
        uMin = std::min(uMin, u);
        vMax = std::max(vMax, v);
        vMin = std::min(vMin, v);
    };
    std::for_each(p1, p1 + 4, take);
    std::for_each(q, q + 4, take);
    const auto ia = static_cast<int32_t>(a);
    const auto ib = static_cast<int32_t>(b);
    pDst[0] = cross_y_x(ia, ib, static_cast<int32_t>(uMax), static_cast<int32_t>(vMin));
    pDst[1] = cross_y_x(ia, ib, static_cast<int32_t>(uMax), static_cast<int32_t>(vMax));
    pDst[2] = cross_y_x(ia, ib, static_cast<int32_t>(uMin), static_cast<int32_t>(vMax));
    pDst[3] = cross_y_x(ia, ib, static_cast<int32_t>(uMin), static_cast<int32_t>(vMin));
}

// --- Result and checks ---------------------------------------------------------------

// Back to the image's own resolutions; products come before the truncating division.
void CDetectSize3::revise_datas() {
    const int64_t X = m_img.xdpi;
    const int64_t Y = m_img.ydpi;
    if (X != 0 && Y != 0 && X < Y) {
        for (tagPOINT& p : m_points) {
            p.y = static_cast<int32_t>(p.y * Y / X);
        }
        m_slant.y = static_cast<int32_t>(m_slant.y * Y / X);
        m_rct.bottom = static_cast<int32_t>(m_rct.bottom * Y / X);
        m_rct.top = static_cast<int32_t>(m_rct.top * Y / X);
    } else if (X != 0 && Y != 0 && X > Y) {
        for (tagPOINT& p : m_points) {
            p.x = static_cast<int32_t>(p.x * X / Y);
        }
        m_slant.x = static_cast<int32_t>(m_slant.x * X / Y);
        m_rct.left = static_cast<int32_t>(m_rct.left * X / Y);
        m_rct.right = static_cast<int32_t>(m_rct.right * X / Y);
    }
    m_imgNorm = m_img;
}

// Fills info from the corners and the rectangle, then lets the checks replace it. The rectangle is
// cut to the image's width and to rows from 0.
void CDetectSize3::make_result(tagDETECTSIZEINFO& info) {
    revise_datas();
    std::copy(m_points, m_points + 4, info.points);
    info.slant = m_slant;
    const int32_t mm1 = scaled(m_img.xdpi, 1000, 25400);
    const tagPOINT* p = m_points;
    // The outer of the corner and the edge's side less one millimetre. With m_rct.left = 100 and
    // mm1 = 11, a corner at 105 gives 105 and one at 130 gives 111.
    info.rect.left = std::max(0, std::min(p[0].x, m_rct.left + mm1));
    info.rect.right = std::min(std::max(p[2].x, m_rct.right - mm1), m_img.width);
    const int64_t N = windowLines();
    const int32_t y = processedRows();
    // With y = 3000 and N = 10, a corner row up to 2990 takes the edge's own bottom row. Closer to
    // the scan's end the corner's row is used, capped at y.
    if (y >= p[1].y + N || (!m_option.bTopShadow && m_rct.bottom + 2 * N < y)) {
        info.rect.bottom = m_rct.bottom;
    } else {
        info.rect.bottom = std::min(y, p[1].y);
    }
    if (m_option.bTopShadow || p[3].y >= N) {
        info.rect.top = m_rct.top;
    } else {
        info.rect.top = std::max(0, p[3].y);
    }
    // Each check writes a fall-back where it fails and ends the chain.
    (void)(check_inner_error(info) && check_image_length(info) && check_sensor_pos(info) &&
           check_document_line(info));
}

namespace {

// Level slant and the four corners of the rectangle, after the margin clamps.
void levelFromRect(CDetectSize3::tagDETECTSIZEINFO& info, int32_t width) {
    CDetectSize3::tagRCT& r = info.rect;
    if (r.left < 0) {
        r.left = 0;
    }
    // A right side below 0 is replaced by one that mirrors the left: width 2500 and left 20 give
    // 2480.
    if (r.right < 0) {
        r.right = width - r.left;
    }
    if (r.top < 0) {
        r.top = 0;
    }
    info.slant = tagPOINT{1, 0};
    info.points[0] = tagPOINT{r.left, r.bottom};
    info.points[1] = tagPOINT{r.right, r.bottom};
    info.points[2] = tagPOINT{r.right, r.top};
    info.points[3] = tagPOINT{r.left, r.top};
}

}  // namespace

// Gives up on the outline and reports the scanned area less the margins, level.
void CDetectSize3::roll_back_result(tagDETECTSIZEINFO& info) {
    info.rect =
        tagRCT{m_option.leftMargin, processedRows(), m_img.width - m_option.rightMargin, m_option.topMargin};
    levelFromRect(info, m_img.width);
}

// Keeps the measured sides and moves only the base edge outward, since its slant is the one in
// doubt: a top row of 180 with a top margin of 50 becomes 50.
void CDetectSize3::roll_back_slant_result(tagDETECTSIZEINFO& info) {
    if (m_bBaseTop) {
        info.rect.top = std::min(info.rect.top, m_option.topMargin);
    } else {
        info.rect.bottom = std::max(info.rect.bottom, processedRows());
    }
    levelFromRect(info, m_img.width);
}

bool CDetectSize3::check_inner_error(tagDETECTSIZEINFO& info) {
    const tagPOINT* p = info.points;
    // Steep outlines number their corners one step on, so this picks A and B as the top left and
    // right, E and F as the bottom left and right, in both cases.
    const bool steep = info.slant.x < info.slant.y;
    const tagPOINT& A = steep ? p[0] : p[3];
    const tagPOINT& B = steep ? p[3] : p[2];
    const tagPOINT& E = steep ? p[1] : p[0];
    const tagPOINT& F = steep ? p[2] : p[1];
    // Strict: an outline collapsed to a line or a point (no page found at all)
    // counts as crossed.
    if (A.y < E.y && B.y < F.y && A.x < B.x && F.x > E.x) {
        return true;
    }
    roll_back_result(info);
    return false;
}

bool CDetectSize3::check_image_length(tagDETECTSIZEINFO& info) {
    const int64_t length = int64_t{processedRows()} - m_option.topMargin - windowLines();
    // A paper length of 0 turns this test off. Otherwise a scan shorter than the paper cannot hold
    // its end, and the outline is dropped.
    if (m_option.paperSize.cy != 0 && length < m_option.paperSize.cy) {
        roll_back_result(info);
        return false;
    }
    // The page ends well before the scan: the result stands, unchecked further.
    if (length - (int64_t{scaled(m_img.ydpi, 100, 254)} + m_option.bottomMargin) >
        int64_t{info.rect.bottom} - info.rect.top) {
        return false;
    }
    // The outline fills the scan, so its bottom may be the scan's end and not the paper's. It
    // passes only if the slant came from the top edge or the bottom margin is at least 5 mm, 59
    // rows at 300 dpi.
    if (m_bBaseTop || m_option.bottomMargin >= scaled(m_img.ydpi, 5000, 25400)) {
        return true;
    }
    roll_back_result(info);
    return false;
}

bool CDetectSize3::check_sensor_pos(tagDETECTSIZEINFO& info) {
    // One negative coordinate in any sensor position switches the whole check off.
    for (const tagPOINT& s : m_option.sensorPos) {
        if (s.x < 0 || s.y < 0) {
            return true;
        }
    }
    const tagPOINT* p = info.points;
    for (const tagPOINT& s : m_option.sensorPos) {
        // The leading edge: top edge right of p3, the other leg left of it.
        const int32_t row = s.x > p[3].x ? rowOn(p[3], p[2], s.x, p[3].y) : rowOn(p[0], p[3], s.x, p[3].y);
        // One sensor near the leading edge is enough; the fall-back needs all of them to miss.
        if (std::abs(int64_t{s.y} - row) <= m_len10mm) {
            return true;
        }
    }
    m_option.bTopShadow ? roll_back_result(info) : roll_back_slant_result(info);
    return false;
}

// Compares the base edge column by column with the polyline m_ref and accepts the outline when
// fewer than half the columns stray. It relies on m_ref and m_EdgePoints sharing one resolution.
bool CDetectSize3::check_document_line(tagDETECTSIZEINFO& info) {
    const int k = m_bBaseTop ? topVector() : bottomVector();
    const std::vector<int32_t>& edge = m_EdgePoints[k];
    const int32_t first = firstValid(edge);
    const int32_t last = lastValid(edge);
    int32_t columns = 0;
    int32_t outliers = 0;
    for (int32_t x = first; x < last; ++x) {
        int32_t row = m_ref[1].y;
        if (x < m_ref[1].x) {
            row = rowOn(m_ref[0], m_ref[1], x, m_ref[1].y);
        } else if (x > m_ref[1].x) {
            row = rowOn(m_ref[1], m_ref[2], x, m_ref[1].y);
        }
        ++columns;
        // A -1 entry is compared like a row, so gaps in the edge count as outliers wherever the
        // line lies far enough down.
        if (std::abs(int64_t{row} - edge[static_cast<size_t>(x)]) > m_len10mm) {
            ++outliers;
        }
    }
    // Strict, so an edge with no columns fails as 0 > 0. Of 1001 columns, 499 outliers pass and
    // 500 do not.
    if (columns / 2 > outliers) {
        return true;
    }
    k == kEdgeShadow ? roll_back_result(info) : roll_back_slant_result(info);
    return false;
}
