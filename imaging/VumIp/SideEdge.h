// CDetectSlantAndSize_SideEdge: corners, size and slant of a bright page on a
// black backing, from its side edges.
//
//   per line     the first and last column of a long run of page pixels (left and
//                right edges, in blocks of Document_Edge_Cluster_Length lines)
//   per column   the first and last row of a long vertical run of page pixels
//   evaluation   one vector per page side, the slant picked by the angles at the
//                corners (SelectSlantFromSquare), the sides fitted along it
//   free helpers cos_product, SideEdge_cross_y_x, edge_remove_from_bottom
//
// Calling order: construct, Initialize, Image for every band, Calc, GetResult.
// Statuses are those of the detectors (VumIp/DetectEx.h): 0, kDetectNoMemory,
// kDetectBadParameter, kDetectTooLittle.
#pragma once

#include <cstdint>
#include <memory>

#include "VumIp/DetectDebug.h"
#include "VumIp/ImageInfo.h"

// Lines per block of the per-line edge tables.
inline constexpr int32_t Document_Edge_Cluster_Length = 1024;

// cos^2 of the widest angle still taken for a right angle at a page corner, in
// units of 1 / 1048576. It is the integer part of cos^2(89.7) x 1024 x 1024 with
// the cosine taken of 89.7 *radians*: corners between about 80.6 and 99.4 degrees
// count as right. The detector's slant choice is tuned to this value; 89.7 degrees
// would give 28.
inline constexpr int64_t THRESHOLD_VERTICAL_COSINE = 28156;

// cos^2 of the angle between a and b in units of 1 / 1048576:
// (dot^2 x 1024 / |a|^2) x 1024 / |b|^2, truncating at each division (0 when a
// vector is (0, 0)). `obtuse` is set when the dot product is negative.
int64_t cos_product(const Vum::tagPOINT& a, const Vum::tagPOINT& b, bool& obtuse);

// The meeting point of the line x + (b / a) y = q (across the slant (a, b)) and
// the line x - (a / b) y = p (along it), truncated; (0, 0) when a = b = 0.
Vum::tagPOINT SideEdge_cross_y_x(int32_t a, int32_t b, int64_t p, int64_t q);

// Sets every entry of data[0..n) above `limit` to -1.
void edge_remove_from_bottom(int32_t* data, int32_t n, int32_t limit);

class CDetectSlantAndSize_SideEdge {
public:
    // The option record; the detector keeps its first kKeptOptionSize bytes.
    struct tagOPTION {
        uint32_t cbsize;
        Vum::tagPOINT sensorPos[2];  // carried
        Vum::tagSIZE paperSize;      // carried
        int32_t bottomMargin;        // carried
        int32_t topMargin;
        int32_t leftMargin;
        int32_t rightMargin;
        int32_t brightLevel;  // a sample above it (gray) or at least it (colour) is page
        int32_t reserved12;
        int32_t minRun;      // micrometres: shortest run of page pixels, narrowest page line
        int32_t sideMargin;  // micrometres skipped at both ends of every line
        int32_t reserved15;
    };
    static constexpr uint32_t kKeptOptionSize = 64;
    static_assert(sizeof(tagOPTION) == kKeptOptionSize);

    static constexpr int32_t kBlockCount = 64;
    static constexpr int32_t kMaxLines = kBlockCount * Document_Edge_Cluster_Length;

    // Word order of the result rectangle.
    enum { kRectLeft = 0, kRectBottom = 1, kRectRight = 2, kRectTop = 3 };

    CDetectSlantAndSize_SideEdge();
    virtual ~CDetectSlantAndSize_SideEdge();
    CDetectSlantAndSize_SideEdge(const CDetectSlantAndSize_SideEdge&) = delete;
    CDetectSlantAndSize_SideEdge& operator=(const CDetectSlantAndSize_SideEdge&) = delete;

    // Prepares for a page described by img (8 bits per sample, 1 or 3 samples,
    // width positive, both resolutions 26 .. 9600 dpi). Earlier data are released first.
    // kDetectBadParameter for a null argument, an unusable image or a negative
    // side margin; kDetectNoMemory when memory runs out (nothing is kept).
    uint32_t Initialize(const tagVUMIMAGEINFO* img, const tagOPTION* opt);
    // Scans every line of the band in order. 0 for an empty band;
    // kDetectBadParameter for a null band or one whose width, samples, depth or
    // line stride do not fit the page; else the first failing line's status.
    int32_t Image(const tagVUMIMAGEINFO* band);
    // Scans one line (its first pixel is the one after the skipped margin).
    // kDetectBadParameter for a null line, beyond kMaxLines lines or an image that
    // is not of 1 or 3 samples; kDetectNoMemory or kDetectTooLittle from the block
    // tables.
    uint32_t Line(const unsigned char* line);
    // Evaluates the lines scanned. A failed slant search still gives 0 with the
    // rectangle's corners and slant (1, 0); kDetectNoMemory when work memory runs
    // out. The option is not read.
    uint32_t Calc(const tagOPTION* opt);
    // Copies the rectangle (its words left, bottom, right, top into the fields
    // left, top, right, bottom, in that order), the slant and the corners p0..p3 to
    // the pointers that are not null. Always 0.
    uint32_t GetResult(Vum::tagRECT* rect, Vum::tagPOINT* slant, Vum::tagPOINT* points) const;
    // Copies the kept option back (at most opt->cbsize and kKeptOptionSize bytes),
    // keeping the caller's cbsize.
    void GetInformation(tagOPTION* opt) const;
    // The left or right table of kBlockCount blocks (null entries not yet used).
    int32_t* const* GetEdgePointCore(bool left) const { return left ? m_leftBlocks : m_rightBlocks; }
    // Frees the scanned data and clears the line count, image, slant and rectangle.
    void Release();

    // Clears both edges of every line whose left edge is valid and whose width is
    // below minRun at the lower resolution.
    void ReviseWorm(int32_t* left, int32_t* right, int32_t n) const;
    // Corners from the rectangle: (left, bottom), (right, bottom), (right, top), (left, top).
    void SetFourPointFromRect();
    // Brings the per-line arrays (m_lineCount entries) to the lower resolution and
    // returns their new count.
    int32_t CompressLine(int32_t* left, int32_t* right) const;
    // Picks the slant among the side vectors (top, left, bottom, right) by the
    // corners' angles; false, leaving `slant` unchanged, when none fits.
    static bool SelectSlantFromSquare(const Vum::tagPOINT& top, const Vum::tagPOINT& left,
                                      const Vum::tagPOINT& bottom, const Vum::tagPOINT& right,
                                      Vum::tagPOINT& slant);

    // Debug drawing after Calc, over the stored lines (nothing while the store is
    // off). The plots mark the profiles in an 8-bit image in `colour`.
    uint32_t CalcDebug(const tagOPTION* opt);
    void DebugProtImage(tagVUMIMAGEINFO* img, uint32_t colour) const;
    void DebugProtImageWithMedian(tagVUMIMAGEINFO* img, uint32_t colour) const;
    void DebugProtImageTopBtm(tagVUMIMAGEINFO* img, uint32_t colour) const;

    // Column profiles (one entry per image column, -1 = none) and the line count.
    const int32_t* GetTopEdge() const { return m_topEdge; }
    const int32_t* GetBottomEdge() const { return m_bottomEdge; }
    int32_t GetLineCount() const { return m_lineCount; }
    CDebugImage& DebugStore() { return m_debug; }

private:
    uint32_t AddAllocate();
    // Per-line scans of the examined W pixels from `line`; GrayLine and
    // ColorLine2 are used, ColorLine is kept without a caller.
    uint32_t GrayLine(const unsigned char* line);
    uint32_t ColorLine2(const unsigned char* line);
    uint32_t ColorLine(const unsigned char* line);
    template <bool countFirst, class IsPage>
    uint32_t ScanLine(const unsigned char* line, IsPage isPage);
    // Line without bringing the bottom rows of the vector columns up to date.
    uint32_t NextLine(const unsigned char* line);
    // The vector columns' bottom rows: the scan writes a long run's bottom row when
    // the run ends; the runs still long get the row of the last column update here.
    void FlushBottoms();

    uint32_t CalcCore();
    uint32_t CalcSlant(int32_t* left, int32_t* right, int32_t n);
    uint32_t CalcRect(const int32_t* left, const int32_t* right, int32_t n);
    uint32_t CalcFourPoint(const int32_t* left, const int32_t* right, int32_t n);
    void FreeData();

    int32_t LowerResolution() const;
    int32_t OneMm() const;
    int32_t TenMm() const;

    int32_t** m_leftBlocks = nullptr;
    int32_t** m_rightBlocks = nullptr;
    int32_t* m_topEdge = nullptr;
    int32_t* m_runLength = nullptr;  // 32-bit: a run cannot outgrow the line limit
    int32_t* m_bottomEdge = nullptr;
    // A line's page pixels as bits for the vector form of the edge searches; without
    // it the plain searches run.
    std::unique_ptr<uint64_t[]> m_pageBits;
    // The vector form's column runs, saturating at 32767 (the form runs only while
    // a run of down lines fits), for the first m_vectorColumns examined columns.
    std::unique_ptr<int16_t[]> m_shortRuns;
    int32_t m_vectorColumns = 0;
    int32_t m_lastColumnsY = -1;  // row of the last column update
    bool m_vector = false;        // decided once per page
    int32_t m_lineCount = 0;
    tagVUMIMAGEINFO m_image{};
    int32_t m_skip = 0;
    tagOPTION m_option{};
    Vum::tagPOINT m_slant{0, 0};
    int32_t m_rct[4] = {0, 0, 0, 0};
    Vum::tagPOINT m_points[4] = {};
    CDebugImage m_debug;
};
