// Page outline of a sheet scanned on both sides at once. The paper casts a
// shadow at its leading edge on one side and at its trailing edge on the other;
// one shadow-edge filter runs over each side as the bands arrive, and each side
// borrows its missing edge from the other, mirrored left to right and shifted by
// the lines between the two sensors.
//
//   records        CDetectSizeWithDuplex2::tagOPTION (96 bytes),
//                  CDetectSizeWithDuplex2::tagDETECTSIZEINFO (60 bytes)
//   edge filters   CEdge, CEdgeFlt, CEdgeFlt_ShadowEdge and the top and bottom
//                  shadow filters (two-line mean and single-line "2" forms)
//   line queue     CImgLineBuffer: the last lines of a side, kept across bands
//   runner         CEdgeFltRunner: feeds both filters line by line, then
//                  assembles the four edge profiles (fixEdge)
//   detector       Initialize, first / mid / last / piece, result
//
// Side A is the front image, or the back image when the detector swaps; side B
// is the other one. Side A gets a bottom-shadow filter (a top one when it is
// fed last line first), side B a top-shadow filter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VumIp/Img2.h"

class CDetectSizeWithDuplex2 {
public:
    static constexpr uint32_t kOptionSize = 96;
    static constexpr uint32_t kInfoSize = 60;

    // dwFlag bits.
    static constexpr uint32_t kFlagSingleLineFilters = 0x1;
    static constexpr uint32_t kFlagNoLengthChecks = 0x2;

    struct tagOPTION {
        uint32_t cbsize;  // kOptionSize
        Vum::tagPOINT sensorPos[2];
        Vum::tagSIZE paperSize;  // cy: expected length in lines, 0 = none
        int32_t bottomMargin;    // lines
        int32_t topMargin;       // lines
        int32_t leftMargin;      // pixels
        int32_t rightMargin;     // pixels
        int32_t edge_th[2];
        int32_t pointMargin;    // corner margin in pixels; negative: 1 mm across
        int32_t trimLength;     // mm of edge end examined by the trim; negative: 5
        int32_t duplex_offset;  // lines by which side B lies below side A
        uint8_t bFront;         // set by result: the side asked for is the front
        uint8_t reserved1[3];
        int32_t duplex_edge_th[2];  // side A, side B; negative: 40
        int32_t duplex_br_th[2];    // side A, side B; negative: 100
        uint8_t bIsBaseBack[2];     // slant from the bottom edge: front, back
        uint8_t bReverseScan;       // side A comes last line first, in one band
        uint8_t reserved2;
        uint32_t dwFlag;
        int32_t medianLength;  // micrometres; 0 or negative keeps 1000
    };

    // Rectangle in the detectors' order; bottom is the larger row.
    struct tagEDGERECT {
        int32_t left;
        int32_t bottom;
        int32_t right;
        int32_t top;
    };

    struct tagDETECTSIZEINFO {
        uint32_t cbsize;  // kInfoSize
        Vum::tagPOINT points[4];
        Vum::tagPOINT slant;
        tagEDGERECT rect;
    };

    // Per-column edge rows (-1: none) and run counters.
    class CEdge {
    public:
        virtual ~CEdge() = default;
        virtual void init(const ::CImg::tagIMGSET& img);
        // Brings the profile to the lower of the two resolutions X (columns) and
        // Y (rows): columns are decimated when X > Y, rows scaled when X < Y.
        virtual void normalize(int32_t x, int32_t y);

        int32_t size() const { return static_cast<int32_t>(m_edge.size()); }
        // First column with an edge (size - 1 when none); last one (0 when none).
        int32_t getLeftEdge() const;
        int32_t getRightEdge() const;
        // At least two columns with edges between them.
        bool hasSpan() const { return size() > 0 && getRightEdge() > getLeftEdge(); }

        std::vector<int32_t> m_edge;
        std::vector<int32_t> m_count;
    };

    class CImgLineBuffer;

    // A filter over cells of getFltTrgDPI: it looks getFltTopTrgDPI cells up and
    // getFltBottomTrgDPI cells down from the row it tests.
    class CEdgeFlt : public CEdge {
    public:
        void init(const ::CImg::tagIMGSET& img) override;
        // Tests row y of the queue's side; br and th are the brightness and the
        // difference thresholds.
        virtual void filterLine(const CImgLineBuffer& que, int32_t width, int32_t y, int32_t br,
                                int32_t th) = 0;
        // Clears fragments of 5 mm across or less; y resolution unused.
        virtual void noizegate(int32_t xdpi, int32_t ydpi);
        // After every band: the edges may be changed before the next one.
        virtual void bandEnd() {}
        virtual int32_t getFltTrgDPI() const = 0;
        virtual int32_t getFltTopTrgDPI() const = 0;
        virtual int32_t getFltBottomTrgDPI() const = 0;
        virtual int32_t getFltLeftTrgDPI() const = 0;
        virtual int32_t getFltRightTrgDPI() const = 0;
        // Turns rows of a side fed last line first back into image rows.
        void inverse(int32_t lines);

        int32_t m_xfac = 0;
        int32_t m_yfac = 0;
        int32_t m_top = 0;
        int32_t m_bottom = 0;
        int32_t m_left = 0;
        int32_t m_right = 0;
    };

    class CEdgeFlt_ShadowEdge : public CEdgeFlt {
    public:
        using CEdgeFlt::init;
        void init(const ::CImg::tagIMGSET& img, int32_t trimLength);
        // Removes the ends that curl the wrong way within m_trim columns: up for
        // a top edge (`top` true), down for a bottom edge.
        void trim(bool top);
        int32_t getFltTrgDPI() const override { return 150; }
        int32_t getFltLeftTrgDPI() const override { return 0; }
        int32_t getFltRightTrgDPI() const override { return 0; }

        int32_t m_trim = 0;
        int32_t m_median = 1000;

    protected:
        // Fragments, trim, then the median over the valid span.
        void cleanEdge(int32_t xdpi, int32_t ydpi, bool top);
    };

    // Row after the end of the first dark run under brighter pixels, per column.
    class CEdgeFlt_TopShadowEdge : public CEdgeFlt_ShadowEdge {
    public:
        void filterLine(const CImgLineBuffer& que, int32_t width, int32_t y, int32_t br, int32_t th) override;
        void noizegate(int32_t xdpi, int32_t ydpi) override { cleanEdge(xdpi, ydpi, true); }
        void bandEnd() override { m_refresh = true; }
        int32_t getFltTopTrgDPI() const override { return 5; }
        int32_t getFltBottomTrgDPI() const override { return 0; }

    private:
        // For the vector form: per group of 16 columns, whether all their first runs
        // are over (see EdgeScan_avx2.h); looked at afresh after every band and
        // whenever the page's width changes.
        std::vector<uint8_t> m_done;
        bool m_refresh = true;
    };

    class CEdgeFlt_TopShadowEdge2 : public CEdgeFlt_TopShadowEdge {
    public:
        void filterLine(const CImgLineBuffer& que, int32_t width, int32_t y, int32_t br, int32_t th) override;
        int32_t getFltTopTrgDPI() const override { return 1; }
    };

    // Row before the start of the last dark run over brighter pixels, per column.
    class CEdgeFlt_BtmShadowEdge : public CEdgeFlt_ShadowEdge {
    public:
        void filterLine(const CImgLineBuffer& que, int32_t width, int32_t y, int32_t br, int32_t th) override;
        void noizegate(int32_t xdpi, int32_t ydpi) override { cleanEdge(xdpi, ydpi, false); }
        int32_t getFltTopTrgDPI() const override { return 0; }
        int32_t getFltBottomTrgDPI() const override { return 5; }
    };

    class CEdgeFlt_BtmShadowEdge2 : public CEdgeFlt_BtmShadowEdge {
    public:
        void filterLine(const CImgLineBuffer& que, int32_t width, int32_t y, int32_t br, int32_t th) override;
        int32_t getFltBottomTrgDPI() const override { return 1; }
    };

    // The pending lines of one side (the green component of colour), as a ring
    // of pointers into the caller's bands. At the end of a band the lines still
    // needed are copied into the ring's own storage.
    class CImgLineBuffer {
    public:
        // Takes the side's geometry and room for `capacity` lines; false when the
        // copy storage cannot be had. Drops every queued line.
        bool init(const ::CImg::tagIMGSET& img, int32_t capacity);
        void push_back(const uint8_t* line);
        void pop_front();
        // Copies every queued line that still points into a caller's band.
        void stackRemainImg();
        // The queued line of image row `row`.
        const uint8_t* line(int32_t row) const;

        int32_t getQueLine() const { return m_count; }
        int32_t popped() const { return m_popped; }
        int32_t received() const { return m_popped + m_count; }
        int32_t step() const { return m_step; }
        const ::CImg::tagIMGSET& geometry() const { return m_img; }

    private:
        int32_t slot(int32_t index) const { return (m_head + index) % m_capacity; }

        ::CImg::tagIMGSET m_img{};
        int32_t m_step = 1;
        int32_t m_popped = 0;
        int32_t m_owned = 0;
        std::vector<const uint8_t*> m_que;   // ring of m_capacity slots
        std::unique_ptr<uint8_t[]> m_store;  // one line copy per slot
        int32_t m_copyBytes = 0;
        int32_t m_capacity = 0;
        int32_t m_head = 0;
        int32_t m_count = 0;
    };

    class CEdgeFltRunner {
    public:
        // False when a filter or the line storage cannot be had.
        bool init(const ::CImg::tagIMGSET& imgA, const ::CImg::tagIMGSET& imgB, const tagOPTION& opt);
        bool ready() const { return m_pFltA && m_pFltB; }
        // One line of each side, in the side's own row order.
        void runLine(const uint8_t* lineA, const uint8_t* lineB);
        // Keeps copies of the pending lines once a band is done.
        void stackRemainImg();
        // Cleans both filters' edges and transfers each to the other side; once.
        void fixEdge();

        const CEdgeFlt_ShadowEdge& filterA() const { return *m_pFltA; }
        const CEdgeFlt_ShadowEdge& filterB() const { return *m_pFltB; }
        const CEdge& edgeAonB() const { return m_edgeAonB; }
        const CEdge& edgeBonA() const { return m_edgeBonA; }
        const ::CImg::tagIMGSET& imgA() const { return m_imgA; }
        const ::CImg::tagIMGSET& imgB() const { return m_imgB; }
        const CImgLineBuffer& queueA() const { return m_queRemainImgF; }
        const CImgLineBuffer& queueB() const { return m_queRemainImgB; }
        int32_t window() const { return m_window; }
        bool fltAIsTop() const { return m_bFltAIsTop; }

    private:
        std::unique_ptr<CEdgeFlt_ShadowEdge> m_pFltA;
        std::unique_ptr<CEdgeFlt_ShadowEdge> m_pFltB;
        CEdge m_edgeAonB;
        CEdge m_edgeBonA;
        ::CImg::tagIMGSET m_imgA{};
        ::CImg::tagIMGSET m_imgB{};
        CImgLineBuffer m_queRemainImgF;
        CImgLineBuffer m_queRemainImgB;
        int32_t m_offset = 0;
        int32_t m_brA = 0;
        int32_t m_brB = 0;
        int32_t m_thA = 0;
        int32_t m_thB = 0;
        int32_t m_window = 0;
        bool m_bFixed = false;
        bool m_bFltAIsTop = false;
    };

    CDetectSizeWithDuplex2() = default;
    virtual ~CDetectSizeWithDuplex2() = default;
    CDetectSizeWithDuplex2(const CDetectSizeWithDuplex2&) = delete;
    CDetectSizeWithDuplex2& operator=(const CDetectSizeWithDuplex2&) = delete;

    // Prepares a page: imgF and imgB describe the front and the back (same
    // geometry, 8 or 24 bits); `swap` makes the back side A. 0, 0x80000003 for a
    // bad record or geometry (cbsize, resolutions outside 26 .. 9600 dpi, sides that
    // differ), 0x80000002 when memory runs out. Can be called again per page.
    int32_t Initialize(const ::CImg::tagIMGSET& imgF, const ::CImg::tagIMGSET& imgB, const tagOPTION& opt,
                       bool swap);
    // Bands of the same rows of both sides, in page order. 0, or 0x80000003 for
    // bands that differ from each other or from the page, or before Initialize.
    int32_t first(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB);
    int32_t mid(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB);
    // The last bands: 0 for two empty bands, 13 when only one side has a band,
    // else as piece.
    int32_t last(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB);
    int32_t piece(const ::CImg::tagIMGSET& bandF, const ::CImg::tagIMGSET& bandB);
    // Copies out the resolved option; returns 0.
    int32_t get_current_option(tagOPTION& opt) const;
    // The outline of the side that opt.bFront asks for: slant, rectangle and
    // corners, or the margin rectangle with slant (1, 0) when the edges are
    // missing or inconsistent. Takes paperSize, the margins and bFront from
    // `opt`; both sides share the edges assembled by the first call. Returns 0,
    // or 0x80000002 (with the margin rectangle) when memory runs out.
    int32_t result(tagDETECTSIZEINFO& info, const tagOPTION& opt);

    const CEdgeFltRunner& runner() const { return m_runner; }

private:
    void calc_slant_and_rect(tagDETECTSIZEINFO& work, const CEdge& top, const CEdge& bottom, bool baseBottom);
    bool calc_slant_core(const int32_t* edge, int32_t size, bool top, Vum::tagPOINT& slant, int32_t from,
                         int32_t to) const;
    void calc_points(tagDETECTSIZEINFO& work, const std::vector<int32_t>& top,
                     const std::vector<int32_t>& bottom, const ::CImg::tagIMGSET& img) const;
    void make_result(tagDETECTSIZEINFO& info, tagDETECTSIZEINFO& work, const ::CImg::tagIMGSET& img,
                     bool baseBottom) const;
    static void revise_datas(tagDETECTSIZEINFO& work, const ::CImg::tagIMGSET& img);
    void revise_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const;
    void roll_back_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const;
    // Rows received on side A.
    int32_t rows() const { return m_runner.queueA().received(); }
    // Whether the side asked for reports its rows |duplex_offset| higher.
    bool offsetShift() const;

    bool m_bSwap = false;
    tagOPTION m_option{};
    tagDETECTSIZEINFO m_info[2]{};
    CEdgeFltRunner m_runner;
    int32_t m_len5mm = 0;
    int32_t m_margin = 0;
};

static_assert(sizeof(CDetectSizeWithDuplex2::tagOPTION) == CDetectSizeWithDuplex2::kOptionSize);
static_assert(sizeof(CDetectSizeWithDuplex2::tagDETECTSIZEINFO) == CDetectSizeWithDuplex2::kInfoSize);
