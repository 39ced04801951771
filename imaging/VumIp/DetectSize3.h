// Simplex page-size detector: finds a scanned page's outline against a white
// backing, band by band, then its slant, rectangle and four corners.
//
//   records        CDetectSize3::tagOPTION (76 bytes), tagDETECTSIZEINFO (60 bytes)
//   scanner        CDetectSize3::CCalcEdge3: compares every line with the line N
//                  lines earlier, column by column, and records edge rows
//   detector       CDetectSize3: Initialize, first / mid / last (bands), result
//                  (clean-up of the edge data, slant, corners, result checks)
//
// Band scanning and the edge clean-up are in DetectSize3.cpp, the result stage
// in DetectSize3Result.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VumIp/Img2.h"
#include "core/ImageInfo.h"

class CDetectSize3 {
public:
    static constexpr uint32_t kOptionSize = 76;
    static constexpr uint32_t kDetectSizeInfoSize = 60;

    // tagOPTION::dwFlag bits, carried for the caller.
    static constexpr uint32_t kFlagSimplexOption = 0x10000;   // the caller's kDetectFlagSimplexOption
    static constexpr uint32_t kFlagNoLengthChecks = 0x40000;  // the caller's kDetectProcessNoLengthChecks

    // Negative or zero settings ask for the defaults named in the comments.
    struct tagOPTION {
        uint32_t cbsize;  // kOptionSize
        // Where the two paper sensors see the leading edge; a negative coordinate
        // switches the sensor check off.
        Vum::tagPOINT sensorPos[2];
        Vum::tagSIZE paperSize;  // cy: expected page length in lines, 0 = unknown
        int32_t bottomMargin;    // lines
        int32_t topMargin;       // lines; top of the fall-back rectangle
        int32_t leftMargin;      // pixels; left of the fall-back rectangle
        int32_t rightMargin;     // pixels; the fall-back's right is width - rightMargin
        int32_t edge_th[2];      // difference thresholds; negative: 10 and 50
        int32_t pointMargin;     // pixels the corners are moved off the outline; negative: 1 mm
        int32_t distance;        // comparison depth N in lines; < 1: 1.5 mm
        int32_t shadowLength;    // cap of the dark-run counter; < 1: 1.5 mm
        int32_t blackLevel;      // darker than this is dark; < 1: 100
        uint32_t dwFlag;         // carried only
        bool bTopShadow;         // the paper's shadow lies at its top (leading) edge
        bool bIsBaseBack;        // take the slant from the bottom edge
        uint8_t reserved[2];
    };
    static_assert(sizeof(tagOPTION) == kOptionSize);

    // Left, bottom, right, top: bottom is the largest row of the page.
    struct tagRCT {
        int32_t left;
        int32_t bottom;
        int32_t right;
        int32_t top;
    };

    struct tagDETECTSIZEINFO {
        uint32_t cbsize;  // kDetectSizeInfoSize
        // Slant x > y: bottom-left, bottom-right, top-right, top-left; otherwise
        // top-left, bottom-left, bottom-right, top-right.
        Vum::tagPOINT points[4];
        Vum::tagPOINT slant;  // (1, 0): none
        tagRCT rect;
    };
    static_assert(sizeof(tagDETECTSIZEINFO) == kDetectSizeInfoSize);

    // The six per-column edge vectors (one entry per column, -1 = none).
    enum : int {
        kEdgeDarken = 0,    // the column darkens going down
        kEdgeBrighten = 1,  // the column brightens going down
        kEdgeDarkIn = 2,    // darkening into a pixel darker than the black level
        kEdgeDarkOut = 3,   // brightening out of a dark pixel
        kEdgeBorder = 4,    // derived from 0 and 1
        kEdgeShadow = 5,    // derived from 2 and 3
        kEdgeCount = 6
    };

    // Compares each line with the line N - 1 rows earlier, column by column, on
    // the green sample, and records edge rows into the six vectors. The last
    // N - 1 lines of a band are copied into a ring of N line slots (a line's
    // slot is its row modulo N), so the next band continues the same windows.
    class CCalcEdge3 {
    public:
        CCalcEdge3() = default;
        CCalcEdge3(const CCalcEdge3&) = delete;
        CCalcEdge3& operator=(const CCalcEdge3&) = delete;

        // Takes the page's line geometry from img (8 or 24 bits; a line-order
        // page is kept as its 8-bit second plane), the two threshold bytes, the
        // window depth and the dark-run settings. Returns 0, 0x80000003 (bad
        // geometry) or 0x80000002 (out of memory).
        int32_t initialize(const ::CImg::tagIMGSET& img, const uint8_t* th, int32_t lines, int32_t black,
                           bool topShadow, int32_t maxRun);
        // Takes one line (the sample to compare at img, one pixel per byte or per
        // three bytes, the page's width) and, once the window is full, compares
        // its oldest and newest line into edges[0..3].
        void search(const ::CImg::tagIMGSET& line, std::vector<int32_t>* edges);
        // At the end of every band: copies the pending lines out of the band.
        void end();
        int32_t start() { return 0; }

        int32_t processedRows() const { return m_y; }
        int32_t windowLines() const { return m_lines; }

    private:
        template <bool kTopShadow, int kStep>
        void compare(const uint8_t* oldest, const uint8_t* newest, std::vector<int32_t>* edges);
        template <bool kTopShadow, int kStep, class Rules, class Column>
        void compareVector(const uint8_t* T, const uint8_t* B, const Rules& rules, const Column& column);
        uint8_t* slot(int32_t row) const;
        // K of the rules: windows a run must last.
        int32_t runWindows() const;

        uint8_t m_th1 = 0;
        uint8_t m_th2 = 0;
        int32_t m_lines = 0;  // N
        int32_t m_y = 0;      // windows compared = row of the window's oldest line
        int32_t m_black = 0;
        int32_t m_maxRun = 0;
        ::CImg::tagIMGSET m_buffer{};  // the line store: N slots of sync bytes
        bool m_bTopShadow = false;
        int32_t m_step = 1;       // bytes from sample to sample: 3 for interleaved colour
        int32_t m_lineBytes = 0;  // bytes of a line that the comparison reads
        std::unique_ptr<uint8_t[]> m_store;
        // The window: line pointers of rows m_y .. m_y + m_count - 1, the entry of
        // row r at index r % N; m_stored tells whether it already points into the store.
        std::vector<const uint8_t*> m_window;
        std::vector<uint8_t> m_stored;
        int32_t m_count = 0;
        std::vector<int16_t> m_cntA;
        std::vector<int16_t> m_cntB;
        // Per block of columns (see the .cpp): whether a counter in it is non-zero.
        std::vector<uint8_t> m_busy;
        // The AVX2 form runs this page; it keeps, per column, which edge rows are
        // still -1 (see EdgeScan_avx2.h), read afresh after every band.
        bool m_avx2 = false;
        std::vector<uint8_t> m_unset;
        bool m_unsetStale = true;
        // The AVX2 form counts in bytes (see EdgeScan_avx2.h) on its whole blocks.
        bool m_short = false;
        std::vector<int8_t> m_shortA;
        std::vector<int8_t> m_shortB;
    };

    CDetectSize3();
    virtual ~CDetectSize3();
    CDetectSize3(const CDetectSize3&) = delete;
    CDetectSize3& operator=(const CDetectSize3&) = delete;

    // After the last band: cleans the edge data up, finds slant, rectangle and
    // corners and checks them; fills info (its cbsize is not read). Takes the
    // paper size and the four margins from opt. Always 0: a doubtful outcome ends
    // in a fall-back rectangle; 0x80000003 only when no page was initialised.
    // Changes the edge data, so a second call gives another answer. Running out
    // of memory throws std::bad_alloc.
    virtual int32_t result(tagDETECTSIZEINFO& info, tagOPTION& opt);
    // A page held as one image: Initialize, one band, result. 0x80000003 unless
    // info.cbsize is 60; else the first negative status of the steps, or 0.
    virtual int32_t result(::CImg::tagIMGSET& img, tagDETECTSIZEINFO& info, tagOPTION& opt);

    // Prepares for a page of img's width, depth, order and resolutions (bands
    // must keep them). Returns 0; 0x80000003 for a wrong cbsize, a resolution
    // outside 26 .. 9600 dpi, a depth other than 8 or 24 bits or a line shorter than the
    // width; 0x80000002 when memory runs out or the width is 0. May be called
    // again for another page.
    int32_t Initialize(::CImg::tagIMGSET& img, tagOPTION& opt);
    // Scan one band, in page order. 0, or 0x80000003 for a band whose width,
    // depth, order or line length does not match the page, or that has lines but
    // no pixels.
    int32_t first(::CImg::tagIMGSET& band) { return piece(band); }
    int32_t mid(::CImg::tagIMGSET& band) { return piece(band); }
    // As piece; 0 at once for a band without pixels or lines.
    int32_t last(::CImg::tagIMGSET& band);
    int32_t piece(::CImg::tagIMGSET& band);
    // The edge clean-up that opens result.
    void revise_edge_data();
    // Whether the expected paper length is 900 mm or more.
    bool IsTooLongPaper() const;

    // Debug hooks; they do nothing.
    void write_original_image() {}
    void dump_edge() {}
    void write_side_edge() {}
    void dump_edge2() {}
    void write_side_edge2() {}
    void write_original_image_with_result() {}
    void write_rct() {}
    void write_compare_image() {}
    void write_result() {}

    const std::vector<int32_t>& edgePoints(int k) const { return m_EdgePoints[k]; }
    int32_t processedRows() const { return m_calcEdge.processedRows(); }
    const tagOPTION& option() const { return m_option; }
    const ::CImg::tagIMGSET& normImage() const { return m_imgNorm; }
    Vum::tagPOINT slant() const { return m_slant; }
    bool slantAgree() const { return m_bSlantAgree; }
    bool baseTop() const { return m_bBaseTop; }

protected:
    // The result stage's steps, in the order result runs them.
    void revise_resolution();
    void revise_shadow_edge_data();
    void revise_border_edge_data();
    void remove_noize();
    bool calc_slant_and_width_core(int k, bool top, Vum::tagPOINT& slant, int32_t& first, int32_t& last);
    void calc_slant_and_rect();
    void calc_rect();
    void calc_points();
    void set_pos_from_rct();
    void set_pos_from_edge();
    void set_reference();
    void calc_intercept(int32_t c[6]);
    void calc_4points_core(const int32_t c[6]);
    void compare_points_result(const Vum::tagPOINT* p1, const Vum::tagPOINT* p2, int32_t len,
                               Vum::tagPOINT* pDst);
    void make_result(tagDETECTSIZEINFO& info);
    void revise_datas();
    void roll_back_result(tagDETECTSIZEINFO& info);
    void roll_back_slant_result(tagDETECTSIZEINFO& info);
    bool check_inner_error(tagDETECTSIZEINFO& info);
    bool check_image_length(tagDETECTSIZEINFO& info);
    bool check_sensor_pos(tagDETECTSIZEINFO& info);
    bool check_document_line(tagDETECTSIZEINFO& info);

    int topVector() const { return m_option.bTopShadow ? kEdgeShadow : kEdgeBorder; }
    int bottomVector() const { return m_option.bTopShadow ? kEdgeBorder : kEdgeShadow; }
    int32_t windowLines() const { return m_option.distance; }
    int32_t evaluatedWindowLines() const;
    // Length of the slant vector as the corner geometry takes it.
    int32_t slantLength() const;

    int32_t m_len10mm = 118;
    int32_t m_margin = 25;
    ::CImg::tagIMGSET m_img{};
    ::CImg::tagIMGSET m_imgNorm{};
    Vum::tagPOINT m_slant{};
    tagRCT m_rct{};
    Vum::tagPOINT m_points[4]{};
    bool m_bSlantAgree = false;
    bool m_bBaseTop = false;
    std::vector<int32_t> m_EdgePoints[kEdgeCount];
    tagOPTION m_option{};
    CCalcEdge3 m_calcEdge;
    Vum::tagPOINT m_ref[3]{};
    bool m_bReady = false;  // Initialize succeeded: bands and result may follow
};
