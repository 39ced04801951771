// CDetectSlantAndSize_OneRadiateEx: method 13 of DetectSlantAndSizeEx, the page
// detector of the scanner pipeline.
//
//   paths        black backing (CDetectSlantAndSize_SideEdge), carrier sheet,
//                duplex (CDetectSizeWithDuplex2), simplex (CDetectSize3), chosen
//                once per page from the record's sub-records
//   phases       InitProc builds the engine's option and trimming margins;
//                First/Mid/LastProc feed bands, PageProc the whole page;
//                ResultProc turns the engine's outline into the record's fields
//   trimming     TrimFourPoint (pixel and micrometre forms), NeedTrimFourPoint*
//   log dumps    DumpResult, DumpInfo (trace log; no caller in the pipeline)
//
// The record handed to every phase is tagDETECTSLANTSIZEEX_ONERADIATE_EX.
// Statuses: 0; 87 for a missing record, sub-record or engine; 8 when an engine
// cannot be had; 0x80000003 for a setting record shorter than 64 bytes; the
// engines' own statuses otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "VumIp/DetectEx.h"
#include "VumIp/DetectSize3.h"
#include "VumIp/DetectSizeWithDuplex2.h"
#include "VumIp/RotateImage.h"
#include "VumIp/SideEdge.h"

class CDetectSlantAndSize_OneRadiateEx : public CDetectSlantAndSizeBase {
public:
    // Margin order of m_lMarginFront / m_lMarginBack and of the settings' revise margins.
    enum { kMarginTop = 0, kMarginLeft = 1, kMarginRight = 2, kMarginBottom = 3 };

    CDetectSlantAndSize_OneRadiateEx();
    ~CDetectSlantAndSize_OneRadiateEx() override;

    bool CanBandProcess() override { return true; }
    int32_t InitProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t FirstProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t MidProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t LastProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t ResultProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;
    int32_t PageProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec) override;

    // Deletes the engine and clears the black-backing and duplex flags.
    void ReleaseDetectSizeClass();

    // Moves the corners p[0..3] inward by margin[4] (top, left, right, bottom, in
    // pixels) along the page's axes given by the slant v. Corner order: when
    // v.x < v.y, p0 left top, p1 left bottom, p2 right bottom, p3 right top;
    // otherwise p0 left bottom, p1 right bottom, p2 right top, p3 left top. A
    // result whose corners cross is undone. The pixel form moves by half margins
    // only for a zero-length vector; the micrometre form (with the resolutions;
    // nothing happens when one is 0) also for a vector along an axis, and
    // otherwise works in micrometres.
    static void TrimFourPoint(Vum::tagPOINT* p, const int32_t* margin, const Vum::tagPOINT& v);
    static void TrimFourPoint(Vum::tagPOINT* p, const int32_t* margin, const Vum::tagPOINT& v, int32_t xres,
                              int32_t yres);

    // 1 when the corners need trimming: the slant is not (0, 0) or a corner of the
    // rectangle is not among the points; else 0.
    static int32_t NeedTrimFourPoint(const CDetectSize3::tagDETECTSIZEINFO& info);
    static int32_t NeedTrimFourPointD(const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info);
    // rect as CDetectSlantAndSize_SideEdge::GetResult fills it (top holds the larger row).
    static int32_t NeedTrimFourPoint_BlackBack(const Vum::tagRECT& rect, const Vum::tagPOINT& slant,
                                               const Vum::tagPOINT* points);

    // Trace-log dumps of the record's results and of its sub-records.
    static void DumpResult(const tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    static void DumpInfo(const tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

    // State, for inspection.
    bool isDuplex() const { return m_bDuplex != 0; }
    bool isBlackBack() const { return m_bBlackBack != 0; }
    bool isCarrierSheet() const { return m_bCarrierSheet != 0; }
    const int32_t* marginFront() const { return m_lMarginFront; }
    const int32_t* marginBack() const { return m_lMarginBack; }
    const tagVUMIMAGEINFO& infoFront() const { return m_infoFront; }
    const tagVUMIMAGEINFO& infoBack() const { return m_infoBack; }
    const CDetectSize3* simplexEngine() const { return m_pdsSimplex.get(); }
    const CDetectSizeWithDuplex2* duplexEngine() const { return m_pdsDuplex.get(); }
    const CDetectSlantAndSize_SideEdge* sideEdgeEngine() const { return m_pdsSideEdge.get(); }

private:
    // One band of the chosen path; `phase` 1, 2 or 3.
    int32_t BandProc(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec, uint32_t phase);

    int32_t InitializeCore_Simplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t InitializeCore_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t InitializeCore_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t Result_Simplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t Result_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t Result_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

    // The carrier-sheet path (two duplex passes through the rotation).
    int32_t InitializeCore_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t PageProc_CarrierSheet(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t Result_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

    // The engine of the current path, if any.
    bool hasEngine() const;

    int32_t m_bDuplex = 0;
    int32_t m_bBlackBack = 0;
    int32_t m_bCarrierSheet = 0;
    // m_pds: at most one engine, the chosen path's.
    std::unique_ptr<CDetectSize3> m_pdsSimplex;
    std::unique_ptr<CDetectSizeWithDuplex2> m_pdsDuplex;
    std::unique_ptr<CDetectSlantAndSize_SideEdge> m_pdsSideEdge;
    int32_t m_lMarginFront[4] = {0, 0, 0, 0};
    int32_t m_lMarginBack[4] = {0, 0, 0, 0};
    tagVUMIMAGEINFO m_infoFront{};
    tagVUMIMAGEINFO m_infoBack{};
};

namespace detail {

// Makes method 13's detector without throwing; null when memory runs out.
CDetectSlantAndSizeBase* makeOneRadiateEx();

}  // namespace detail
