// The corner detection steps (see Detect4Points.h).
#include "pipeline/Detect4Points.h"

#include <algorithm>

#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/StepImage.h"

namespace Vum::Rastro::ZTQ417 {

namespace {

constexpr uint32_t kMethodOneRadiateEx = 13;
constexpr uint32_t kItemMask = 0x1F;

// The carrier sheet of the two-sided step: its belt test and its geometry in micrometres.
constexpr uint32_t kCarrierProcessFlag = 0x1C;
constexpr uint32_t kCarrierBlack = 0x808080;
constexpr int32_t kCarrierBelt = 9700;
constexpr int32_t kCarrierIgnore = 1000;
constexpr uint32_t kCarrierBlackShare = 32768;
// 216 mm wide and 332 mm high.
constexpr Vum::tagSIZE kCarrierSheetSize{216000, 332000};
constexpr int32_t kCarrierSheetMargin[4] = {11000, 400, 400, 400};

// The detector's records for one command; they live as long as the call.
struct DetectorCall {
    // The main record refers to its neighbours by pointer, and everything starts at zero, so a
    // field that is not set below reaches the detector as 0.
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO carrier{};

    // Fills what both steps have in common: the size words, the method, the command as phase, the
    // links between the records and the sensor positions. sensorPos must point to at least two
    // points. The steps add their own settings before the call.
    DetectorCall(uint32_t command, const Vum::tagPOINT* sensorPos, int32_t shadowID) {
        rec.basic.cbsize = kDetectOneRadiateExSize;
        rec.basic.dwMethod = kMethodOneRadiateEx;
        rec.basic.dwPhase = command;
        rec.basic.dwFlag = kItemMask;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = kDetectScannerInfoSize;
        scanner.sensorPos[0] = sensorPos[0];
        scanner.sensorPos[1] = sensorPos[1];
        scan.cbsize = kDetectScanInfoSize;
        scan.shadowID = shadowID;
        setting.cbsize = kDetectSettingInfoSize;
        // -1: the detector's own thresholds.
        std::fill(std::begin(setting.simplex_edge_th), std::end(setting.simplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_edge_th), std::end(setting.duplex_edge_th), -1);
        std::fill(std::begin(setting.duplex_br_th), std::end(setting.duplex_br_th), -1);
    }
    // A copy would still point to the scanner, scan and setting records of the original, so
    // copying is ruled out.
    DetectorCall(const DetectorCall&) = delete;
    DetectorCall& operator=(const DetectorCall&) = delete;

    // The page's expected size and margins, except for the release.
    void setPage(const tagDETECT4POINTSINFO& corners) {
        // setInfo stores the new page's settings before it releases the old handle; without this
        // test the release would carry the new page's size and margins.
        if (rec.basic.dwPhase == kDetectPhaseRelease) {
            return;
        }
        scan.paperSize = corners.Size;
        scan.topMargin = corners.lTopMargin;
        scan.bottomMargin = corners.lBottomMargin;
        scan.leftMargin = corners.lLeftMargin;
        scan.rightMargin = corners.lRightMargin;
    }
};

// The trims in the detector's margin order (top, left, right, bottom), when the record holds them.
void copyTrims(const tagDETECT4POINTSINFO& corners, int32_t* margins) {
    // A shorter record ends before the trims, and reading them would run past it. The margins then
    // keep the zeros they were created with.
    if (corners.ulSize < kDetect4PointsInfoSizeShort) {
        return;
    }
    // The order differs from the usual top, bottom, left, right: the bottom trim goes last.
    margins[0] = corners.lTopTrim;
    margins[1] = corners.lLeftTrim;
    margins[2] = corners.lRightTrim;
    margins[3] = corners.lBottomTrim;
}

// The detector's front results into a corner record; Size and the margins stay.
void writeFront(const tagDETECTSLANTSIZEEXBASIC& r, tagDETECT4POINTSINFO& corners) {
    corners.LeftTop = r.leftTop;
    corners.RightTop = r.rightTop;
    corners.LeftBottom = r.leftBottom;
    corners.RightBottom = r.rightBottom;
    // The detector gives a corner and a size, the record wants two corners: (100, 50) with size
    // 2000 x 3000 becomes {100, 50, 2100, 3050}.
    corners.rectDoc = {r.rectXY.cx, r.rectXY.cy, r.rectXY.cx + r.rectSize.cx, r.rectXY.cy + r.rectSize.cy};
    corners.vectorSlant = r.slantVector;
}

// The bounding rectangle of a record's four corners.
Vum::tagRECT boundsOf(const tagDETECT4POINTSINFO& c) {
    // On a slanted page any corner can be the outermost one, so all four are compared: x values
    // 120, 2100, 80 and 2060 give left 80 and right 2100.
    const auto [left, right] = std::minmax({c.LeftTop.x, c.RightTop.x, c.LeftBottom.x, c.RightBottom.x});
    const auto [top, bottom] = std::minmax({c.LeftTop.y, c.RightTop.y, c.LeftBottom.y, c.RightBottom.y});
    return {left, top, right, bottom};
}

// A page description without pixels: the usable width and input height with the
// band's depth, order and resolutions, for making a handle. Its line is the shortest
// for that width: the detector lays out its work lines by it.
Vum::tagIMAGEINFO describePage(const Vum::tagIMAGEINFO& band, int32_t width, int32_t height) {
    return stepImageHeader(band, width, height, band.lXResolution, band.lYResolution);
}

const Vum::tagIMAGEINFO& headerOf(CImg& img) {
    return *static_cast<const Vum::tagIMAGEINFO*>(img);
}

// Accepts any record that is at least the minimum size, so shorter ones without trims may pass;
// copyTrims checks for those itself. The two-sided step asks for the exact full size instead.
bool isCornerRecord(const tagDETECT4POINTSINFO* corners) {
    return corners != nullptr && corners->ulSize >= CDetect4Points::kCornerRecordMinSize;
}

}  // namespace

// Hands out the library's detector as a function pointer of the type the step constructors take,
// so a step calls whatever detector it was given.
DetectSlantAndSizeExProc libraryDetectSlantAndSizeEx() {
    return &::DetectSlantAndSizeEx;
}

// --- The shared band sequence -------------------------------------------------------

int32_t CDetect4PointsBands::runCommands(CImg& img, std::initializer_list<uint32_t> commands) {
    // The commands run in the given order and stop at the first failure; its status is returned
    // and the rest are not sent.
    for (const uint32_t c : commands) {
        if (const int32_t status = command(img, c); status != RTN_OK) {
            return status;
        }
    }
    return RTN_OK;
}

// The one place where the detector is called. Records are built anew for each command, so the
// handle that ties the commands of a page together lives in m_hDetect and is lent to the record
// for the call.
int32_t CDetect4PointsBands::callDetector(Vum::tagIMAGEINFO& img, tagDETECTSLANTSIZEEXBASIC& rec) {
    rec.hDetect = m_hDetect;
    const int32_t status = m_detect(&img, &rec);
    // Taken back before the status is looked at, so a handle that the detector set or cleared is
    // noted even when the call fails.
    m_hDetect = rec.hDetect;
    return status;
}

// Does nothing without a handle, so it may be called repeatedly. The release goes through the
// step's own command with an empty image; its status is ignored and the handle is forgotten either
// way.
void CDetect4PointsBands::releaseHandle() {
    if (m_hDetect != nullptr) {
        CImg none;
        command(none, kDetectPhaseRelease);
        m_hDetect = nullptr;
    }
}

// --- One side -------------------------------------------------------------------

CDetect4Points::CDetect4Points(DetectSlantAndSizeExProc detect)
    : CDetect4PointsBands(detect, kDetectPhaseFirst) {}

// Starts a page: the record is checked, stored, the old handle released and a new one requested
// with the init command. A rejected record changes nothing, so the previous settings and handle
// stay.
int32_t CDetect4Points::setInfo(CImg& img, void* info) {
    const auto* step = static_cast<const tagDETECT4POINTSSTEPINFO*>(info);
    if (step == nullptr || step->ulSize != kInfoSize || !isCornerRecord(step->pDetect4PointsInfo)) {
        return RTN_PAR;
    }
    // Only the pointer to the corner record is kept. Later commands read the page size, margins
    // and trims through it and the result command writes the corners there, so the record must
    // outlive the page.
    m_info = *step;
    // Must come before the init command, which would otherwise be sent with the previous page's
    // handle still in the record.
    releaseHandle();
    // Width and height come from the settings, not from the band: the first band is not as high as
    // the whole input need be.
    return Detect4Points(describePage(headerOf(img), m_info.lWidth, m_info.lHeight), kDetectPhaseInit);
}

// Brings the expected size and margins up to date at the end of the page, so that the commands
// that follow use them. They are copied into the record kept since setInfo; results still go to
// that record, not to the one given here. The trims are not taken over.
int32_t CDetect4Points::setInfoLast(CImg&, void* info) {
    const auto* step = static_cast<const tagDETECT4POINTSSTEPINFO*>(info);
    if (step == nullptr || step->ulSize != kInfoSize || !isCornerRecord(step->pDetect4PointsInfo)) {
        return RTN_PAR;
    }
    tagDETECT4POINTSINFO* kept = m_info.pDetect4PointsInfo;
    if (kept != nullptr) {
        const tagDETECT4POINTSINFO& given = *step->pDetect4PointsInfo;
        kept->Size = given.Size;
        kept->lTopMargin = given.lTopMargin;
        kept->lBottomMargin = given.lBottomMargin;
        kept->lLeftMargin = given.lLeftMargin;
        kept->lRightMargin = given.lRightMargin;
    }
    return RTN_OK;
}

int32_t CDetect4Points::command(CImg& img, uint32_t command) {
    return Detect4Points(headerOf(img), command);
}

// One side has front trims only; the back margins stay 0.
void CDetect4Points::setTrimData(const Vum::tagIMAGEINFO&, tagDETECTSLANTSIZEEX_SETTINGINFO* setting) const {
    if (m_info.pDetect4PointsInfo != nullptr) {
        copyTrims(*m_info.pDetect4PointsInfo, setting->revise_margin_front);
    }
}

int32_t CDetect4Points::Detect4Points(const Vum::tagIMAGEINFO& img, uint32_t command) {
    DetectorCall call(command, m_info.sensorPos, m_info.lShadowID);
    call.scanner.bIsBackBlack = m_info.bIsBackBlack;
    // There is one flag for the page, and it goes into both entries.
    call.setting.bIsBaseBack[0] = m_info.bTurned;
    call.setting.bIsBaseBack[1] = m_info.bTurned;
    tagDETECT4POINTSINFO* corners = m_info.pDetect4PointsInfo;
    if (corners != nullptr) {
        call.setPage(*corners);
        setTrimData(img, &call.setting);
    }
    // The detector takes a header it may write to, so it gets a copy and the caller's stays as it
    // is. The pixels are not copied.
    Vum::tagIMAGEINFO image = img;
    if (callDetector(image, call.rec.basic) != 0) {
        return RTN_PAR;
    }
    // Corners are taken over after the result command alone; other commands leave the corner
    // record untouched.
    if (command == kDetectPhaseResult && corners != nullptr) {
        writeFront(call.rec.basic, *corners);
    }
    return RTN_OK;
}

// --- Both sides -----------------------------------------------------------------

CDetect4PointsDuplex::CDetect4PointsDuplex(DetectSlantAndSizeExProc detect)
    : CDetect4PointsBands(detect, kDetectPhasePage) {}

// Works like the one-sided setInfo, but needs a full-size corner record for both sides and logs
// which check failed. Nothing is stored until all checks have passed.
int32_t CDetect4PointsDuplex::setInfo(CImg& img, void* info) {
    const auto* step = static_cast<const tagDETECT4POINTSDUPLEXINFO*>(info);
    if (step == nullptr) {
        Vum::VumLogger::writeLog("CDetect4PointsDuplex::setInfo lpInfo = NULL.");
        return RTN_PAR;
    }
    if (step->ulSize != kInfoSize) {
        Vum::VumLogger::writeLog("CDetect4PointsDuplex::setInfo size error.");
        return RTN_PAR;
    }
    if (step->pFrontInfo == nullptr || step->pBackInfo == nullptr) {
        Vum::VumLogger::writeLog("CDetect4PointsDuplex::setInfo front or back = NULL.");
        return RTN_PAR;
    }
    // The size must match exactly here; the null test above has to come first because this reads
    // through both pointers.
    if (step->pFrontInfo->ulSize != kDetect4PointsInfoSize ||
        step->pBackInfo->ulSize != kDetect4PointsInfoSize) {
        Vum::VumLogger::writeLog("CDetect4PointsDuplex::setInfo front or back size error.");
        return RTN_PAR;
    }
    m_info = *step;
    releaseHandle();
    const Vum::tagIMAGEINFO page = describePage(headerOf(img), m_info.lWidth, m_info.lHeight);
    // The same description serves as front and back, so the detector is set up for two sides of
    // equal width, height and depth.
    return Detect4Points(page, &page, kDetectPhaseInit);
}

// Takes only the back image from the record; all other settings stay as setInfo stored them. The
// front band arrives as the image of the command, so this must be called before the command for
// the band it belongs to, and the back image must exist until then.
int32_t CDetect4PointsDuplex::setInfoMiddle(CImg&, void* info) {
    if (info == nullptr) {
        return RTN_PAR;
    }
    m_info.pBackImage = static_cast<const tagDETECT4POINTSDUPLEXINFO*>(info)->pBackImage;
    return RTN_OK;
}

int32_t CDetect4PointsDuplex::command(CImg& img, uint32_t command) {
    // Without a back image the detector is given a null pointer for that side.
    const Vum::tagIMAGEINFO* back = m_info.pBackImage != nullptr ? &headerOf(*m_info.pBackImage) : nullptr;
    return Detect4Points(headerOf(img), back, command);
}

// Sends one command for both sides. The front image is the detector's direct argument and the back
// image hangs on the scan record; the results return the same way, the front in the basic record
// and the back in the scan record.
int32_t CDetect4PointsDuplex::Detect4Points(const Vum::tagIMAGEINFO& front, const Vum::tagIMAGEINFO* back,
                                            uint32_t command) {
    DetectorCall call(command, m_info.sensorPos, m_info.lShadowID);
    call.scanner.duplex_offset = m_info.lDuplexOffset;
    call.scan.DuplexScan = 1;
    call.setting.bIsBaseBack[0] = m_info.bIsBaseBack[0];
    call.setting.bIsBaseBack[1] = m_info.bIsBaseBack[1];
    if (m_info.pFrontInfo != nullptr) {
        // Expected size and margins are taken from the front record for both sides; the back
        // record adds its trims alone.
        call.setPage(*m_info.pFrontInfo);
        copyTrims(*m_info.pFrontInfo, call.setting.revise_margin_front);
    }
    if (m_info.pBackInfo != nullptr) {
        copyTrims(*m_info.pBackInfo, call.setting.revise_margin_back);
    }
    // The carrier sheet thresholds get the same -1 as those in the constructor, whether or not a
    // carrier sheet is used.
    std::fill(std::begin(call.setting.duplex_cs_edge_th), std::end(call.setting.duplex_cs_edge_th), -1);
    std::fill(std::begin(call.setting.duplex_cs_br_th), std::end(call.setting.duplex_cs_br_th), -1);
    if (m_info.bCarrierSheet != 0) {
        call.scan.bCarrierSheetMode = 1;
        call.setting.dwProcessFlag = kCarrierProcessFlag;
        // Filled in place inside call, because pCSInfo keeps its address and the detector runs
        // after this block has ended; a local record would be gone by then.
        tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO& cs = call.carrier;
        cs.cbsize = kDetectCarrierSheetInfoSize;
        cs.dwTag = 1;
        cs.th_br[0] = cs.th_br[1] = kCarrierBlack;
        cs.len_belt = kCarrierBelt;
        cs.len_ignore = kCarrierIgnore;
        cs.dwTh_black = kCarrierBlackShare;
        cs.SheetSize = kCarrierSheetSize;
        std::copy(std::begin(kCarrierSheetMargin), std::end(kCarrierSheetMargin), cs.SheetMargin);
        call.setting.pCSInfo = &cs;
        call.setting.csinfo_count = 1;
    }
    Vum::tagIMAGEINFO frontImage = front;
    // Copied for the same reason as the front: the detector gets a pointer it may write through.
    // The empty header is never passed on, since pImg is null in that case.
    Vum::tagIMAGEINFO backImage = back != nullptr ? *back : Vum::tagIMAGEINFO{};
    call.scan.pImg = back != nullptr ? &backImage : nullptr;
    if (callDetector(frontImage, call.rec.basic) != 0) {
        return RTN_PAR;
    }
    if (command == kDetectPhaseResult) {
        if (m_info.pFrontInfo != nullptr) {
            tagDETECT4POINTSINFO& f = *m_info.pFrontInfo;
            // Has to run before boundsOf, which reads the corners written here.
            writeFront(call.rec.basic, f);
            // Replaces the detector's rectangle with the one around the four corners, so front and
            // back rectangles follow the same rule.
            f.rectDoc = boundsOf(f);
        }
        if (m_info.pBackInfo != nullptr) {
            tagDETECT4POINTSINFO& b = *m_info.pBackInfo;
            b.LeftTop = call.scan.backLeftTop;
            b.RightTop = call.scan.backRightTop;
            b.LeftBottom = call.scan.backLeftBottom;
            b.RightBottom = call.scan.backRightBottom;
            b.vectorSlant = call.scan.backSlantVector;
            b.rectDoc = boundsOf(b);
        }
    }
    return RTN_OK;
}

}  // namespace Vum::Rastro::ZTQ417
