// First-generation duplex edge detector, owned by method 11 for a duplex scan.
//
//   record     CDetectSizeWithDuplex::tagOPTION (84 bytes); results in
//              tagDETECTSIZEINFO (the page-size detector's 60-byte layout)
//   filters    the shadow-edge filters, line queues and runner of the
//              second-generation duplex detector, which see the sheet's shadow
//              the same way; this class maps its option onto them
//   detector   Initialize, first / mid / last / piece, result per side
//
// Side A is the front (the back when swapped) and carries the bottom-shadow
// filter; side B carries the top-shadow filter. Each side takes its missing
// edge from the other, mirrored and moved by duplexOffset lines.
#pragma once

#include <cstdint>

#include "VumIp/DetectSize.h"
#include "VumIp/DetectSizeWithDuplex2.h"
#include "VumIp/Img2.h"

class CDetectSizeWithDuplex {
public:
    static constexpr uint32_t kOptionSize = 84;

    struct tagOPTION {
        uint32_t size;               // kOptionSize
        Vum::tagPOINT sensorPos[2];  // carried
        int32_t paperWidth;          // carried
        int32_t paperLength;         // expected length in lines, 0 = not given
        int32_t bottomMargin;        // carried
        int32_t topMargin;           // lines
        int32_t leftMargin;          // pixels
        int32_t rightMargin;         // pixels
        int32_t edgeTh;              // carried
        int32_t edgeTh2;             // carried
        int32_t margin;              // corner shift in pixels, -1 = 1 mm
        int32_t trimLength;          // mm, negative = 5
        int32_t duplexOffset;        // lines; positive: the back lags
        uint8_t side;                // the side result asks for: 1 front, 0 back
        uint8_t reserved[3];
        int32_t edgeDiff[2];     // shadow depth: top filter, bottom filter (negative = 40)
        int32_t brightLimit[2];  // shadow brightness: top filter, bottom filter (negative = 100)
    };
    static_assert(sizeof(tagOPTION) == kOptionSize);

    using tagDETECTSIZEINFO = CDetectSize::tagDETECTSIZEINFO;
    using CEdge = CDetectSizeWithDuplex2::CEdge;
    using CEdgeFlt = CDetectSizeWithDuplex2::CEdgeFlt;
    using CEdgeFlt_ShadowEdge = CDetectSizeWithDuplex2::CEdgeFlt_ShadowEdge;
    using CEdgeFlt_TopShadowEdge = CDetectSizeWithDuplex2::CEdgeFlt_TopShadowEdge;
    using CEdgeFlt_BtmShadowEdge = CDetectSizeWithDuplex2::CEdgeFlt_BtmShadowEdge;
    using CImgLineBuffer = CDetectSizeWithDuplex2::CImgLineBuffer;
    using CEdgeFltRunner = CDetectSizeWithDuplex2::CEdgeFltRunner;

    CDetectSizeWithDuplex() = default;
    virtual ~CDetectSizeWithDuplex() = default;
    CDetectSizeWithDuplex(const CDetectSizeWithDuplex&) = delete;
    CDetectSizeWithDuplex& operator=(const CDetectSizeWithDuplex&) = delete;

    // 0; 0x80000003 for a wrong size, a resolution outside 26 .. 9600 dpi, a depth
    // other than 8 or 24 bits or sides of different geometry; 0x80000002 when
    // memory runs out.
    int32_t Initialize(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back, const tagOPTION& option,
                       bool swap);
    int32_t first(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back) {
        return piece(front, back);
    }
    int32_t mid(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back) { return piece(front, back); }
    // 0 for two empty bands, 13 when only one side has a band, else piece.
    int32_t last(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back);
    // 0; 0x80000003 before Initialize or for bands that differ from each other or
    // from the page.
    int32_t piece(const ::CImg::tagIMGSET& front, const ::CImg::tagIMGSET& back);
    // The side option.side asks for (paperWidth .. rightMargin and side taken
    // from `option`); the margin rectangle when its edges are missing or do not
    // fit. 0, or 0x80000002 (with the margin rectangle) when memory runs out.
    int32_t result(tagDETECTSIZEINFO& info, const tagOPTION& option);

    const CEdgeFltRunner& runner() const { return m_runner; }
    const tagOPTION& option() const { return m_option; }

private:
    bool lags() const;
    int32_t lines() const;
    void roll_back_result(tagDETECTSIZEINFO& info, const ::CImg::tagIMGSET& img) const;

    bool m_bSwap = false;
    bool m_bReady = false;
    tagOPTION m_option{};
    tagDETECTSIZEINFO m_info[2]{};  // side A, side B
    CEdgeFltRunner m_runner;
    int32_t m_len5mm = 0;
    int32_t m_margin = 0;
};
