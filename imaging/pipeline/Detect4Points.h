// The corner detection steps: they find the document on the scanned bands of a side
// (its four corners, bounding rectangle and slant) with the page detector's one-pass
// extended method (DetectSlantAndSizeEx, method 13) and, at the page's end, write the
// results into the caller's corner record, where crop, automatic size, deskew and
// shadow removal read them.
//
//   DetectSlantAndSizeExProc   the detector call a step uses (a stand-in in tests)
//   CDetect4Points             one side, band by band (controller mode 2)
//   CDetect4PointsDuplex       both sides in one pass; no chain uses it
//
// Detector commands: 0 make a handle, 1 first band, 2 middle band, 3 last band,
// 4 release the handle, 5 whole two-sided page, 6 fetch the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "VumIp/DetectEx.h"
#include "core/IPBase.h"
#include "core/Img.h"
#include "pipeline/FilterRecords.h"

namespace Vum::Rastro::ZTQ417 {

using DetectSlantAndSizeExProc = int32_t (*)(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* rec);

// The library's DetectSlantAndSizeEx.
DetectSlantAndSizeExProc libraryDetectSlantAndSizeEx();

// The band sequence and detector handle both corner steps share: whole page
// commands (first), 6, 4; bands 1 / 2 / 3, 6, 4, the last band possibly empty. Each
// sequence stops at the first non-zero result.
class CDetect4PointsBands : public CIPBase {
public:
    CDetect4PointsBands(const CDetect4PointsBands&) = delete;
    CDetect4PointsBands& operator=(const CDetect4PointsBands&) = delete;

    int32_t IP(CImg& img) override {
        return runCommands(img, {m_wholePage, kDetectPhaseResult, kDetectPhaseRelease});
    }
    int32_t IPFirst(CImg& img) override { return runCommands(img, {kDetectPhaseFirst}); }
    int32_t IPMiddle(CImg& img) override { return runCommands(img, {kDetectPhaseMid}); }
    int32_t IPLast(CImg& img) override {
        return runCommands(img, {kDetectPhaseLast, kDetectPhaseResult, kDetectPhaseRelease});
    }

    void* handle() const { return m_hDetect; }

protected:
    // wholePage: the detector command that takes a whole page.
    CDetect4PointsBands(DetectSlantAndSizeExProc detect, uint32_t wholePage)
        : m_detect(detect), m_wholePage(wholePage) {}
    ~CDetect4PointsBands() override = default;

    // One detector command on the band; 0 or 2.
    virtual int32_t command(CImg& img, uint32_t command) = 0;
    // The detector on img and rec with the held handle; the handle it leaves is kept.
    int32_t callDetector(Vum::tagIMAGEINFO& img, tagDETECTSLANTSIZEEXBASIC& rec);
    // A held handle released (command 4 with an empty image).
    void releaseHandle();

private:
    int32_t runCommands(CImg& img, std::initializer_list<uint32_t> commands);

    void* m_hDetect = nullptr;
    DetectSlantAndSizeExProc m_detect;
    uint32_t m_wholePage;
};

class CDetect4Points : public CDetect4PointsBands {
public:
    // The step's settings (declared 40 bytes), built by the chain's driver.
    struct tagDETECT4POINTSSTEPINFO {
        uint32_t ulSize;                           // kInfoSize
        tagDETECT4POINTSINFO* pDetect4PointsInfo;  // read for the page, written back
        Vum::tagPOINT sensorPos[2];                // -1: not given
        int32_t lWidth;                            // usable width
        int32_t lHeight;                           // input height
        int32_t lShadowID;                         // the detector's shadow identifier
        uint8_t bTurned;                           // the page was fed turned
        uint8_t bIsBackBlack;                      // the back of the page is black
    };
    static constexpr uint32_t kInfoSize = 40;
    // The corner record must hold its margins; trims are read from kDetect4PointsInfoSizeShort on.
    static constexpr uint32_t kCornerRecordMinSize = 84;

    // The whole page goes to the detector as a first band (command 1).
    explicit CDetect4Points(DetectSlantAndSizeExProc detect = libraryDetectSlantAndSizeEx());
    ~CDetect4Points() override { releaseHandle(); }

    const char* getName() const override { return "Detect4Points"; }
    // A new page: 2 for a null record, a size other than 40, no corner record or one
    // shorter than 84 bytes; else the record is kept, a handle left from an earlier page
    // is released and a new one made (command 0) for a page of the record's usable width
    // and input height; its result.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    int32_t setInfoMiddle(CImg&, void*) override { return 0; }
    // Checked as setInfo checks; the given corner record's Size and margins then go into
    // the kept corner record.
    int32_t setInfoLast(CImg& img, void* info) override;

    // One detector command on img (for command 0, the page description): 0 when the
    // detector answers 0, else 2. After command 6 the results are in the corner record.
    int32_t Detect4Points(const Vum::tagIMAGEINFO& img, uint32_t command);
    // The corner record's trims into the detector setting's front margins (top, left,
    // right, bottom) when the record holds them.
    void setTrimData(const Vum::tagIMAGEINFO& img, tagDETECTSLANTSIZEEX_SETTINGINFO* setting) const;

    const tagDETECT4POINTSSTEPINFO& Info() const { return m_info; }

protected:
    int32_t command(CImg& img, uint32_t command) override;

private:
    tagDETECT4POINTSSTEPINFO m_info{};
};

class CDetect4PointsDuplex : public CDetect4PointsBands {
public:
    // The step's settings (declared 52 bytes).
    struct tagDETECT4POINTSDUPLEXINFO {
        uint32_t ulSize;                   // kInfoSize
        tagDETECT4POINTSINFO* pFrontInfo;  // both exactly kDetect4PointsInfoSize bytes
        tagDETECT4POINTSINFO* pBackInfo;
        Vum::tagPOINT sensorPos[2];
        int32_t lWidth;    // usable width
        int32_t lHeight;   // input height
        CImg* pBackImage;  // the back's band matching the front band, renewed on every band
        int32_t lDuplexOffset;
        int32_t lShadowID;
        uint8_t bIsBaseBack[2];  // front, back
        uint8_t bCarrierSheet;
    };
    static constexpr uint32_t kInfoSize = 52;

    // The whole page goes to the detector as a two-sided page (command 5).
    explicit CDetect4PointsDuplex(DetectSlantAndSizeExProc detect = libraryDetectSlantAndSizeEx());
    ~CDetect4PointsDuplex() override { releaseHandle(); }

    const char* getName() const override { return "Detect4PointsDuplex"; }
    // A new page: each fault is logged and answers 2; else as the one-sided step.
    int32_t setInfo(CImg& img, void* info) override;
    int32_t setInfoFirst(CImg& img, void* info) override { return setInfo(img, info); }
    // Take the back band of this band: 2 for a null record.
    int32_t setInfoMiddle(CImg& img, void* info) override;
    int32_t setInfoLast(CImg& img, void* info) override { return setInfoMiddle(img, info); }

    int32_t Detect4Points(const Vum::tagIMAGEINFO& front, const Vum::tagIMAGEINFO* back, uint32_t command);

    const tagDETECT4POINTSDUPLEXINFO& Info() const { return m_info; }

protected:
    int32_t command(CImg& img, uint32_t command) override;

private:
    tagDETECT4POINTSDUPLEXINFO m_info{};
};

static_assert(offsetof(CDetect4Points::tagDETECT4POINTSSTEPINFO, sensorPos) == 16);
static_assert(offsetof(CDetect4Points::tagDETECT4POINTSSTEPINFO, bTurned) == 44);

}  // namespace Vum::Rastro::ZTQ417
