// CDetectSlantAndSize_OneRadiateEx: method 13 of DetectSlantAndSizeEx, the page
// detector of the scanner pipeline.
//
//   paths        black backing (CDetectSlantAndSize_SideEdge), carrier sheet,
//                duplex (CDetectSizeWithDuplex2), simplex (CDetectSize3), chosen
//                once per page from the record's sub-records
//   phases       InitProc builds the engine's option and trimming margins;
//                First/Mid/LastProc feed bands, PageProc the whole page;
//                ResultProc turns the engine's outline into the record's fields
//   carrier      whole pages only: a first duplex pass finds the sheet, a record
//                of the caller's (belt test) recognises it, both sides' insides
//                are straightened at one resolution, a second duplex pass finds
//                the document, its outline is mapped back; bands and unknown
//                sheets give the sheet's own outline
//   trimming     TrimFourPoint (pixel and micrometre forms), NeedTrimFourPoint*
//   log dumps    DumpResult, DumpInfo (trace log; no caller in the pipeline)
//
// The record handed to every phase is tagDETECTSLANTSIZEEX_ONERADIATE_EX.
// Statuses: 0; 87 for a missing record, sub-record or engine; 8 when an engine
// cannot be had; 0x80000003 for a setting record shorter than 64 bytes; the
// engines' own statuses otherwise. A carrier-sheet page whose inside cannot be
// prepared keeps the sheet's outline and answers 0.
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
    bool isSecondPass() const { return m_bSecondPass != 0; }
    const tagROTATEINFO& rotFront() const { return m_rotFront; }
    const tagROTATEINFO& rotBack() const { return m_rotBack; }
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
    int32_t Result_BlackBack(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

    // The duplex engine's result into rec, trimmed at the engine's resolutions.
    int32_t Result_Duplex(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

    // The carrier-sheet path: a first duplex pass finds the sheet, its inside is
    // cut out and straightened on both sides, a second duplex pass finds the
    // document there, and the result is mapped back into the scan.
    int32_t InitProc_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t InitializeCore_CarrierSheet(const tagVUMIMAGEINFO& front, const tagVUMIMAGEINFO& back,
                                        tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec, bool secondPass);
    int32_t PageProc_CarrierSheet(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t PageProc_CarrierSheet_First(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    // Whether one of the caller's sheet records matches the page.
    bool PageProc_CarrierSheet_Detect(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec,
                                      const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO*& sheet);
    // Both prepared images, or false (nothing left allocated).
    bool PageProc_CarrierSheet_SecondPrepare(
        tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec,
        const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& sheet, tagVUMIMAGEINFO& front,
        tagVUMIMAGEINFO& back);
    int32_t PageProc_CarrierSheet_Second(tagVUMIMAGEINFO& front, tagVUMIMAGEINFO& back,
                                         tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);
    int32_t ResultProc_CarrierSheet(tagDETECTSLANTSIZEEX_ONERADIATE_EX* rec);

public:
    // Whether the sheet's black belt lies below the top edge from leftTop to
    // rightTop (slant as the detector reports it): more than dwTh_black of the
    // pixels in the columns that are mostly black. offset: the duplex offset.
    static bool PageProc_CarrierSheet_DetectBlackBelt(
        const tagVUMIMAGEINFO& img, const Vum::tagPOINT& leftTop, const Vum::tagPOINT& rightTop,
        const Vum::tagPOINT& slant, const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& sheet,
        bool front, int32_t offset);
    // The sheet's inside, straightened (or cut out) by the first-pass result into
    // an 8-bit gray image at the lower of the two resolutions; rot receives how.
    static int32_t PageProc_CarrierSheet_Filter(
        const tagVUMIMAGEINFO& img, tagVUMIMAGEINFO& prepared, const tagDETECTSLANTSIZEEXBASIC& result,
        tagROTATEINFO& rot, const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& sheet,
        uint32_t processFlag, int32_t offset);
    // Rebuilds the bottom corners from the sheet height (rebuild), orders the
    // corners and trims them by the sheet margins. 0, or 87 for a sheet that
    // cannot be corrected.
    static int32_t PageProc_CarrierSheet_FilterRotInfoCorrect(
        tagROTATEINFO& rot, const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& sheet, bool rebuild,
        int32_t xres, int32_t yres, int32_t height);

private:
    // The engine of the current path, if any.
    bool hasEngine() const;

    int32_t m_bDuplex = 0;
    int32_t m_bBlackBack = 0;
    int32_t m_bCarrierSheet = 0;
    int32_t m_bSecondPass = 0;
    // m_pds: at most one engine, the chosen path's.
    std::unique_ptr<CDetectSize3> m_pdsSimplex;
    std::unique_ptr<CDetectSizeWithDuplex2> m_pdsDuplex;
    std::unique_ptr<CDetectSlantAndSize_SideEdge> m_pdsSideEdge;
    int32_t m_lMarginFront[4] = {0, 0, 0, 0};
    int32_t m_lMarginBack[4] = {0, 0, 0, 0};
    tagROTATEINFO m_rotFront{};
    tagROTATEINFO m_rotBack{};
    tagVUMIMAGEINFO m_infoFront{};
    tagVUMIMAGEINFO m_infoBack{};
    // Resolutions of the images the duplex engine was last initialised with.
    int32_t m_engineXRes = 0;
    int32_t m_engineYRes = 0;
};

namespace detail {

// Makes method 13's detector without throwing; null when memory runs out.
CDetectSlantAndSizeBase* makeOneRadiateEx();

}  // namespace detail
