// Resolution detection: the lowest resolution at which a page keeps its detail, from
// the gaps between brightness edges along and between lines, cell by cell.
//   DetectResolution     the entry point (phases 0 create .. 4 all in one call)
//   CDetectResolution    the work object kept in the record between phases
// Pages: 8-bit gray or 24-bit colour in pixel order; anything else answers 13.
#pragma once

#include <cstdint>
#include <vector>

#include "VumIp/ImageInfo.h"
#include "VumIp/ResolutionAnalysisInfo.h"

constexpr uint32_t kDetectResolutionBadParam = 13;
constexpr uint32_t kDetectResolutionNoMemory = 8;

uint32_t DetectResolution(tagVUMIMAGEINFO* img, tagDETECT_RESOLUTION_INFO* info);

class CDetectResolution {
public:
    uint32_t Init(const tagDETECT_RESOLUTION_INFO* info);
    uint32_t Process(const tagVUMIMAGEINFO* band);
    // 13 unless exactly the examined height has been seen.
    uint32_t GetResult(tagDETECT_RESOLUTION_INFO* info);
    void UnInit();

    // Candidate choice for one cell's summed gap counts.
    static bool CompareEdgeCount(int64_t gaps1, int64_t gaps2, int32_t ratio);

    int32_t CellsAcross() const { return m_cellsAcross; }
    int32_t CellsDown() const { return m_cellsDown; }
    int32_t PixelsPerCell() const { return m_pixelsPerCell; }
    int32_t LinesPerCell() const { return m_linesPerCell; }

private:
    // Direction and distance since the last edge of one line or one column.
    struct EdgeState {
        int32_t dir = 0;  // 0 none, 1 rising, 2 falling
        int32_t dist = 0;
    };
    // Edge and gap counts of one kind (along or between lines) per cell.
    struct Counts {
        std::vector<uint32_t> edges, gap1, gap2, gap3;
    };
    uint32_t UnitInit(int32_t cellMm);
    void LineProc(const uint8_t* line);
    void LineProcV(const uint8_t* line);
    void LineProcS(const uint8_t* line);
    // Classifies one step d with the state; adds to the cell's counts.
    void Classify(int32_t d, EdgeState& st, Counts& c, size_t cell);
    void CalcResult();
    size_t CellAt(int32_t x) const;

    int32_t m_width = 0;  // examined width
    int32_t m_height = 0;
    int32_t m_xRes = 0, m_yRes = 0;
    int32_t m_threshold = 30;
    int32_t m_ratio = 1536;
    int32_t m_processed = 0;
    int32_t m_skipTop = 0;
    int32_t m_toExamine = 0;
    bool m_havePrev = false;
    std::vector<uint8_t> m_prev;
    std::vector<EdgeState> m_columns;
    int32_t m_pixelsPerCell = 0, m_linesPerCell = 0, m_cellsAcross = 0, m_cellsDown = 0;
    int32_t m_cellRow = 0, m_lineInRow = 0;
    Counts m_along, m_between;
    uint64_t m_totalEdges = 0, m_totalGap1 = 0, m_totalGap2 = 0, m_totalGap3 = 0;
    uint64_t m_totalAlong = 0, m_totalBetween = 0;
    int32_t m_resolution = 0;
    int32_t m_left = 0;  // left margin of the page, pixels
    bool m_viaAlong = true;
};
