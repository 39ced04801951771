/*
 * Estimates the lowest resolution that still keeps a page's detail, by counting brightness edges
 * and how closely they follow each other in a grid of cells. DetectResolution drives the work in
 * phases: create, feed bands, read the result, release, with the object held in info->hDetect
 * between calls, or all in one call. Each line passes through LineProc to LineProcV, which
 * compares pixels along the line, and LineProcS, which compares it with the line before; both
 * count through Classify. CalcResult then rates each cell, and the most demanding one decides.
 */
#include "VumIp/DetectResolution.h"

#include <algorithm>
#include <memory>
#include <new>

#include "VumIp/Luminance.h"

namespace {

constexpr int32_t kDefaultThreshold = 30;
constexpr int32_t kDefaultRatio = 1536;
constexpr int32_t kDefaultCellMm = 60;
constexpr int32_t kLowestResolution = 150;

}  // namespace

// ratio is in 1024ths, so the default 1536 means 1.5. gaps2 includes gaps1, which makes the left
// side the gaps of exactly two steps: gaps1 = 200 gives a bound of 600, so gaps2 = 500 passes and
// 900 does not.
bool CDetectResolution::CompareEdgeCount(int64_t gaps1, int64_t gaps2, int32_t ratio) {
    return gaps2 - gaps1 < ((gaps1 * ratio) >> 10) * 2;
}

uint32_t CDetectResolution::Init(const tagDETECT_RESOLUTION_INFO* info) {
    if (info == nullptr) {
        return kDetectResolutionBadParam;
    }
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (info->ulSize >= kDetectResolutionInfoSize) {
        left = std::max(info->lLeftMargin, 0);
        right = std::max(info->lRightMargin, 0);
        top = std::max(info->lTopMargin, 0);
        bottom = std::max(info->lBottomMargin, 0);
    }
    const int64_t w = int64_t{info->lWidth} - left - right;
    const int64_t h = int64_t{info->lHeight} - top - bottom;
    if (w < 1 || h < 1 || info->lXResolution <= 0 || info->lYResolution <= 0) {
        return kDetectResolutionBadParam;
    }
    m_width = static_cast<int32_t>(w);
    m_height = static_cast<int32_t>(h);
    m_left = left;
    m_xRes = info->lXResolution;
    m_yRes = info->lYResolution;
    m_threshold = info->lEdgeThreshold < 1 ? kDefaultThreshold : info->lEdgeThreshold;
    m_ratio = info->lRatio < 1 ? kDefaultRatio : info->lRatio;
    // Top margin lines are skipped by this counter; bottom margin lines are ignored once
    // m_toExamine reaches 0.
    m_skipTop = top;
    m_toExamine = m_height;
    try {
        m_prev.assign(static_cast<size_t>(m_width), 0);
        m_columns.assign(static_cast<size_t>(m_width), EdgeState{});
    } catch (const std::bad_alloc&) {
        return kDetectResolutionNoMemory;
    }
    // Runs last because the grid is computed from the size and resolutions stored above.
    return UnitInit(info->lCellSize < 1 ? kDefaultCellMm : info->lCellSize);
}

// Turns the cell size into pixels, then stretches the cells to share out the remainder: 60 mm at
// 300 dpi is 708 pixels, so a width of 2480 holds 3 cells of 826. A page smaller than one cell
// gets a single cell, and a size that rounds to 0 pixels is refused.
uint32_t CDetectResolution::UnitInit(int32_t cellMm) {
    const int64_t cw = int64_t{cellMm} * m_xRes * 1000 / 25400;
    if (cw == 0 || cw > INT32_MAX) {
        return kDetectResolutionBadParam;
    }
    if (cw <= m_width) {
        m_cellsAcross = std::max(static_cast<int32_t>(m_width / cw), 1);
        m_pixelsPerCell = m_width / m_cellsAcross;
    } else {
        m_pixelsPerCell = static_cast<int32_t>(cw);
        m_cellsAcross = 1;
    }
    const int64_t ch = int64_t{cellMm} * m_yRes * 1000 / 25400;
    if (ch == 0 || ch > INT32_MAX) {
        return kDetectResolutionBadParam;
    }
    if (ch <= m_height) {
        m_cellsDown = std::max(static_cast<int32_t>(m_height / ch), 1);
        m_linesPerCell = m_height / m_cellsDown;
    } else {
        m_linesPerCell = static_cast<int32_t>(ch);
        m_cellsDown = 1;
    }
    if (m_pixelsPerCell == 0) {
        m_pixelsPerCell = cellMm;
    }
    if (m_linesPerCell == 0) {
        m_linesPerCell = cellMm;
    }
    const size_t cells = size_t(m_cellsAcross) * size_t(m_cellsDown);
    if (cells == 0) {
        return kDetectResolutionBadParam;
    }
    try {
        for (Counts* c : {&m_along, &m_between}) {
            c->edges.assign(cells, 0);
            c->gap1.assign(cells, 0);
            c->gap2.assign(cells, 0);
            c->gap3.assign(cells, 0);
        }
    } catch (const std::bad_alloc&) {
        return kDetectResolutionNoMemory;
    }
    return 0;
}

uint32_t CDetectResolution::Process(const tagVUMIMAGEINFO* band) {
    // The page's own geometry decides what may be read: the examined columns must lie
    // inside every line of the band.
    if (!IsByteImage(band) || int64_t{m_left} + m_width > band->lWidth) {
        return kDetectResolutionBadParam;
    }
    // Allocated before any line is consumed, so a memory failure leaves the line counters
    // untouched. Only the examined columns are converted.
    std::vector<uint8_t> gray;
    if (band->lSpp == 3) {
        try {
            gray.resize(static_cast<size_t>(m_width));
        } catch (const std::bad_alloc&) {
            return kDetectResolutionNoMemory;
        }
    }
    for (int32_t y = 0; y < band->lHeight; ++y) {
        const uint8_t* row = band->lpImage + int64_t{y} * band->lSync;
        if (band->lSpp == 3) {
            const uint8_t* p = row + int64_t{m_left} * 3;
            for (int32_t x = 0; x < m_width; ++x, p += 3) {
                gray[size_t(x)] = GrayLuminance(p[0], p[1], p[2]);
            }
            LineProc(gray.data());
        } else {
            LineProc(row + m_left);
        }
    }
    return 0;
}

// Takes the page's lines strictly in order, across any number of bands, as the margins and the
// cell row are tracked by counting calls.
void CDetectResolution::LineProc(const uint8_t* line) {
    if (m_skipTop > 0) {
        --m_skipTop;
        return;
    }
    if (m_toExamine <= 0) {
        return;
    }
    LineProcV(line);
    LineProcS(line);
    ++m_processed;
    if (++m_lineInRow >= m_linesPerCell) {
        // The last row of cells also takes the lines left over by the division.
        m_cellRow = std::min(m_cellRow + 1, m_cellsDown - 1);
        m_lineInRow = 0;
    }
    --m_toExamine;
}

// Dividing by one more than the cell width keeps remainder columns inside the grid: with 3 cells
// of 826, column 2479 gives 2479 / 827 = 2.
size_t CDetectResolution::CellAt(int32_t x) const {
    const int32_t across = std::min(x / (m_pixelsPerCell + 1), m_cellsAcross - 1);
    return size_t(m_cellRow) * size_t(m_cellsAcross) + size_t(across);
}

// dist is 1 right after an edge and grows with each step that has none. An opposite edge at dist 1
// is a line one pixel wide and counts in all three gap counters; dist 2 counts in gap2 and gap3,
// dist 3 in gap3 only, so gap1 <= gap2 <= gap3. A difference equal to the threshold is not an
// edge.
void CDetectResolution::Classify(int32_t d, EdgeState& st, Counts& c, size_t cell) {
    const int32_t dir = d > m_threshold ? 1 : d < -m_threshold ? 2 : 0;
    if (dir == 0) {
        ++st.dist;
        return;
    }
    if (st.dir == 0) {
        // The first edge keeps the distance counted from the start.
        st.dir = dir;
    } else if (st.dir == dir && st.dist == 1) {
        return;  // the same edge goes on
    } else {
        const bool opposite = st.dir != dir;
        bool g1 = false, g2 = false, g3 = false;
        if (st.dist == 1 && opposite) {
            g1 = g2 = g3 = true;
        } else if (st.dist == 2) {
            g2 = g3 = true;
        } else if (st.dist == 3) {
            g3 = true;
        }
        c.gap1[cell] += g1;
        c.gap2[cell] += g2;
        c.gap3[cell] += g3;
        m_totalGap1 += g1;
        m_totalGap2 += g2;
        m_totalGap3 += g3;
        st.dir = dir;
        st.dist = 1;
    }
    ++c.edges[cell];
    ++m_totalEdges;
    ++(m_viaAlong ? m_totalAlong : m_totalBetween);
}

void CDetectResolution::LineProcV(const uint8_t* line) {
    // Starts afresh on each line, whereas LineProcS keeps one state per column for the whole page.
    EdgeState st;
    m_viaAlong = true;
    for (int32_t x = 0; x + 1 < m_width; ++x) {
        Classify(int32_t{line[x + 1]} - line[x], st, m_along, CellAt(x));
    }
}

void CDetectResolution::LineProcS(const uint8_t* line) {
    if (m_havePrev) {
        m_viaAlong = false;
        for (int32_t x = 0; x < m_width; ++x) {
            Classify(int32_t{line[x]} - m_prev[size_t(x)], m_columns[size_t(x)], m_between, CellAt(x));
        }
    }
    // A copy is needed because the next line may arrive in another band, and Process's gray buffer
    // is gone by then. The first line is only stored, having nothing to be compared with.
    std::copy(line, line + m_width, m_prev.begin());
    m_havePrev = true;
}

// Chooses between three steps, none below 150: a 600 dpi page gives 300, 400 and 600, a 300 dpi
// page 150, 200 and 300.
void CDetectResolution::CalcResult() {
    const int32_t r = std::min(m_xRes, m_yRes);
    const int32_t half = std::max(r / 2, kLowestResolution);
    const int32_t twoThirds = std::max(2 * r / 3, kLowestResolution);
    const int32_t full = std::max(r, kLowestResolution);
    // The edge count a cell must exceed to matter: 826 x 877 pixels give 88.
    const int64_t floor = int64_t{m_linesPerCell} * m_pixelsPerCell / 8192;
    int32_t needed = 0;
    for (size_t c = 0; c < m_along.edges.size(); ++c) {
        const int64_t e = int64_t{m_along.edges[c]} + m_between.edges[c];
        const int64_t c1 = int64_t{m_along.gap1[c]} + m_between.gap1[c];
        const int64_t c2 = int64_t{m_along.gap2[c]} + m_between.gap2[c];
        int32_t value;
        if (e <= floor) {
            value = kLowestResolution;
        } else if (e >= 16 * c1 || floor > c1) {
            value = (e >= 16 * c2 || floor > c2) ? half : twoThirds;
        } else {
            value = CompareEdgeCount(c1, c2, m_ratio) ? full : twoThirds;
        }
        needed = std::max(needed, value);
    }
    m_resolution = needed;
}

uint32_t CDetectResolution::GetResult(tagDETECT_RESOLUTION_INFO* info) {
    // Refuses a result until every examined line has been fed, since the cells would be
    // incomplete.
    if (m_processed != m_height) {
        return kDetectResolutionBadParam;
    }
    CalcResult();
    info->lResolution = m_resolution;
    info->lEdgesAlong = static_cast<int32_t>(std::min<uint64_t>(m_totalAlong, INT32_MAX));
    info->lEdgesBetween = static_cast<int32_t>(std::min<uint64_t>(m_totalBetween, INT32_MAX));
    return 0;
}

void CDetectResolution::UnInit() {
    *this = CDetectResolution{};
}

// Phase 0 refuses a record that already holds an object, which would otherwise be lost, and stores
// the new one only when Init succeeds. Phase 2 keeps the object, so phase 3 is still needed to
// free it; clearing the handle lets phase 0 start again.
uint32_t DetectResolution(tagVUMIMAGEINFO* img, tagDETECT_RESOLUTION_INFO* info) {
    if (info == nullptr) {
        return kDetectResolutionBadParam;
    }
    auto* held = static_cast<CDetectResolution*>(info->hDetect);
    switch (info->lPhase) {
        case 0: {
            if (held != nullptr) {
                return kDetectResolutionBadParam;
            }
            std::unique_ptr<CDetectResolution> obj(new (std::nothrow) CDetectResolution);
            if (!obj) {
                return kDetectResolutionNoMemory;
            }
            const uint32_t rc = obj->Init(info);
            if (rc == 0) {
                info->hDetect = obj.release();
            }
            return rc;
        }
        case 1:
            if (held == nullptr || img == nullptr) {
                return kDetectResolutionBadParam;
            }
            return held->Process(img);
        case 2:
            if (held == nullptr) {
                return kDetectResolutionBadParam;
            }
            return held->GetResult(info);
        case 3:
            delete held;
            info->hDetect = nullptr;
            return 0;
        case kDetectResolutionAllInOne: {
            if (held != nullptr || !IsByteImage(img)) {
                return kDetectResolutionBadParam;
            }
            std::unique_ptr<CDetectResolution> obj(new (std::nothrow) CDetectResolution);
            if (!obj) {
                return kDetectResolutionNoMemory;
            }
            // One shot over the page: the image, not the record, says how large it is.
            tagDETECT_RESOLUTION_INFO geometry = *info;
            // The sizes go into a copy, so the caller's record keeps its own and receives only the
            // results.
            geometry.lWidth = img->lWidth;
            geometry.lHeight = img->lHeight;
            uint32_t rc = obj->Init(&geometry);
            if (rc == 0) {
                rc = obj->Process(img);
            }
            if (rc == 0) {
                rc = obj->GetResult(info);
            }
            return rc;
        }
        default:
            return 0;  // phases beyond 4 do nothing
    }
}
