// First-generation page-size detector, driven by methods 8 and 11 and by the
// plain entry points DetectSlantAndSize / DetectSlantAndSize2.
//
//   records        CDetectSize::tagOPTION (64 bytes), tagDETECTSIZEINFO (60 bytes)
//   scanner        CDetectSize::CCalcEdge: compares each line with the line D
//                  lines below it on one sample per pixel, with byte run counters
//   detector       CDetectSize: Initialize, first / mid / last, result (edge
//                  clean-up, slant, rectangle, corners, plausibility checks)
//   variant        CDetectSize2: corners straight from the edge extremes
//   uniform lines  is_artful_image, is_artful_image_gray, is_artful_image_color
//   shared fit     first_gen_fit::*: rectangle, corners and checks that the
//                  first-generation duplex detector fits the same way
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VumIp/Img2.h"
#include "core/ImageInfo.h"

// Whether the first line of the image is one value throughout: 8 bits every
// byte, 24 bits every pixel (all three samples); false for other depths or no pixels.
bool is_artful_image(const ::CImg::tagIMGSET& img);
bool is_artful_image_gray(const ::CImg::tagIMGSET& img);
bool is_artful_image_color(const ::CImg::tagIMGSET& img);

class CDetectSize {
public:
    static constexpr uint32_t kOptionSize = 64;
    static constexpr uint32_t kDetectSizeInfoSize = 60;
    static constexpr int32_t kFlagUniformBands = 0x10000;  // tagOPTION::flags: analyse uniform bands too

    // -1 selects the default where a field names one.
    struct tagOPTION {
        uint32_t size;               // kOptionSize
        Vum::tagPOINT sensorPos[2];  // must lie near the outline; a negative coordinate disables the test
        int32_t paperWidth;          // carried
        int32_t paperLength;         // expected length in lines, 0 = not given
        int32_t bottomMargin;        // carried
        int32_t topMargin;           // lines: fall-back rectangle and length test
        int32_t leftMargin;          // pixels: fall-back rectangle
        int32_t rightMargin;         // pixels: fall-back rectangle
        int32_t edgeTh;              // T0, -1 = 10
        int32_t edgeTh2;             // T1, -1 = 50
        int32_t margin;              // corner shift in pixels, -1 = 1 mm
        int32_t depth;               // comparison distance D in lines, 0 or -1 = 1 mm
        int32_t flags;               // kFlagUniformBands
    };
    static_assert(sizeof(tagOPTION) == kOptionSize);

    struct tagDETECTSIZEINFO {
        uint32_t size;  // kDetectSizeInfoSize
        Vum::tagPOINT pt[4];
        Vum::tagPOINT slant;  // (1, 0): straight
        int32_t rect[4];      // left, bottom (largest row), right, top
    };
    static_assert(sizeof(tagDETECTSIZEINFO) == kDetectSizeInfoSize);

    // Edge vectors, one entry per column, -1 = none.
    enum : int { kDarkToBright = 0, kBrightToDark = 1, kUpper = 2, kLower = 3, kEdgeCount = 4 };

    // Compares the oldest of the last D lines with the newest, per column.
    class CCalcEdge {
    public:
        // Takes the page's line geometry (a line-order colour page becomes its
        // 8-bit second plane), thresholds T0 and T1 and the depth. 0, 0x80000003
        // (no line length or depth), 0x80000002 (no memory for the ring).
        int32_t initialize(const ::CImg::tagIMGSET& page, uint8_t t0, uint8_t t1, int32_t depth);
        // One line (its first sample at line.img, three bytes a pixel for 24
        // bits); once D lines are held, compares the oldest with the newest.
        void search(const ::CImg::tagIMGSET& line, std::vector<int32_t>* edges);
        // After a band: copies the pending lines into the ring.
        void end();
        int32_t start() { return 0; }

        int32_t comparisons() const { return m_N; }
        int32_t depth() const { return m_D; }
        bool ready() const { return m_ring != nullptr; }

    private:
        uint8_t m_T0 = 0;
        uint8_t m_T1 = 0;
        int32_t m_D = 0;
        int32_t m_N = 0;
        ::CImg::tagIMGSET m_line{};
        int32_t m_readBytes = 0;  // bytes of a line the comparison reads
        // Pending lines of rows N .. N + size - 1; row r's ring slot is r mod D.
        std::vector<const uint8_t*> m_pending;
        std::vector<uint8_t> m_owned;
        std::unique_ptr<uint8_t[]> m_ring;
        std::vector<uint8_t> m_run;
    };

    CDetectSize() = default;
    virtual ~CDetectSize() = default;
    CDetectSize(const CDetectSize&) = delete;
    CDetectSize& operator=(const CDetectSize&) = delete;

    // After the bands: takes paperWidth .. rightMargin from `option`, fits and
    // checks. 0; 0x80000003 before a successful Initialize.
    virtual int32_t result(tagDETECTSIZEINFO& info, tagOPTION& option);
    // A whole page at once: Initialize, one band, result. 0x80000003 unless
    // info.size is 60; else the first negative status.
    virtual int32_t result(::CImg::tagIMGSET& page, tagDETECTSIZEINFO& info, tagOPTION& option);

    // 0; 0x80000003 for a wrong size, a resolution outside 26 .. 9600 dpi, a
    // depth other than 8 or 24 bits (a 1-bit page would be read a byte a pixel)
    // or an empty line; 0x80000002 when memory runs out. Also the engine's failure.
    int32_t Initialize(const ::CImg::tagIMGSET& page, const tagOPTION& option);
    int32_t first(const ::CImg::tagIMGSET& band) { return piece(band); }
    int32_t mid(const ::CImg::tagIMGSET& band) { return piece(band); }
    // 0 without work for a band without pixels or lines; else piece.
    int32_t last(const ::CImg::tagIMGSET& band);
    // 0; 0x80000003 before Initialize or for a band whose width, depth, order or
    // line length does not fit the page.
    int32_t piece(const ::CImg::tagIMGSET& band);

    // Vector `index` (0..3): with a null destination count gets its length,
    // otherwise min(count, length) entries are copied and count set.
    void read_edge_data(int index, int32_t* dst, int32_t& count) const;
    // paperLength of 900 mm or more.
    bool IsTooLongPaper() const;

    // Debug hooks; they do nothing.
    void dump_edge() {}
    void write_result() {}

    const std::vector<int32_t>& edgePoints(int k) const { return m_EdgePoints[k]; }
    int32_t comparisons() const { return m_calcEdge.comparisons(); }
    int32_t depth() const { return m_calcEdge.depth(); }
    Vum::tagPOINT slant() const { return m_slant; }
    const ::CImg::tagIMGSET& page() const { return m_page; }

protected:
    void revise_edge_data();
    void revise_resolution();
    void remove_noize();
    void calc_slant();
    void calc_rect();
    void calc_points();
    void make_result(tagDETECTSIZEINFO& info);
    void revise_datas();
    void roll_back_result(tagDETECTSIZEINFO& info) const;
    bool outline_fits() const;
    bool sensors_fit(const tagDETECTSIZEINFO& info) const;

    int32_t m_len10mm = 0;
    int32_t m_margin = 0;
    ::CImg::tagIMGSET m_page{};
    ::CImg::tagIMGSET m_work{};  // x resolution lowered to the y resolution
    std::vector<int32_t> m_EdgePoints[kEdgeCount];
    Vum::tagPOINT m_slant{};
    int32_t m_rect[4]{};
    Vum::tagPOINT m_pt[4]{};
    Vum::tagPOINT m_outline[3]{};  // A, B, C: left, apex, right of the upper outline
    tagOPTION m_option{};
    CCalcEdge m_calcEdge;
    bool m_bUniformBands = false;
    bool m_bReady = false;
};

// Reports the first E1 point, the highest E1 point, the last E1 point and the
// lowest E3 point as corners, with a straight slant.
class CDetectSize2 : public CDetectSize {
public:
    using CDetectSize::result;
    int32_t result(tagDETECTSIZEINFO& info, tagOPTION& option) override;
};

// The corner fit both first-generation detectors share. Rectangles are
// left, bottom, right, top.
namespace first_gen_fit {

// left/right: the outer set columns of both edges (0 when none); top: the
// smallest non-negative top value; bottom: the largest bottom value.
void calc_rect(const std::vector<int32_t>& top, const std::vector<int32_t>& bottom, int32_t rect[4]);

// Corners from the slant (vx, vy), the rectangle and both edges, moved inward
// by m. A slant along an axis, or edges with no point between left and right,
// give the rectangle's corners. `diagonal` is the factor of the cross terms
// of the inward move (2 for the page-size detector, 1 for the duplex one).
// `outline`, when given, receives pt[0], pt[3], pt[2] before the move.
void calc_points(Vum::tagPOINT slant, int32_t m, const int32_t rect[4], const std::vector<int32_t>& top,
                 const std::vector<int32_t>& bottom, int32_t diagonal, Vum::tagPOINT pt[4],
                 Vum::tagPOINT* outline);

// Back to the page's resolutions X (columns) and Y (rows).
void revise_datas(Vum::tagPOINT pt[4], Vum::tagPOINT& slant, int32_t xdpi, int32_t ydpi);

// Whether the corners, named by the slant, keep top above bottom and left of right.
bool corners_ordered(const Vum::tagPOINT pt[4], Vum::tagPOINT slant);

// The margin rectangle: slant (1, 0), corners and rect from the margins.
void fallback(int32_t width, int32_t lines, int32_t leftMargin, int32_t topMargin, int32_t rightMargin,
              Vum::tagPOINT pt[4], Vum::tagPOINT& slant, int32_t rect[4]);

}  // namespace first_gen_fit
