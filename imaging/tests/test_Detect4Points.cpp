/*
 * Drives CDetect4Points and CDetect4PointsDuplex, which pass a page to a detector and write the
 * corners found into the caller's corner record. One group of tests hands in fakeDetect, which
 * logs its calls in g_fake and gives fixed answers, so that command order and record contents can
 * be checked. Command 0 opens a handle, 1, 2 and 3 take the first, middle and last band, 5 takes
 * both sides whole, 6 brings the result and 4 releases the handle. The other group runs the
 * library's detector on synthetic pages and feeds its corners to CAutoSize and CSkewCorrection.
 */
#include "pipeline/Detect4Points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/IPController.h"
#include "core/ResultCodes.h"
#include "core/VumLogger.h"
#include "pipeline/CutOut.h"
#include "pipeline/SkewCorrection.h"
#include "support/ImgBytes.h"
#include "support/PixelImage.h"
#include "support/SynthPage.h"

using namespace Vum::Rastro;
using Vum::tagPOINT;
using Vum::Rastro::ZTQ417::CDetect4Points;
using Vum::Rastro::ZTQ417::CDetect4PointsDuplex;
using Vum::Rastro::ZTQ417::kDetect4PointsInfoSize;
using Vum::Rastro::ZTQ417::tagDETECT4POINTSINFO;
using ztq::test::info;
using ztq::test::PixelImage;
using ztq::test::readFile;
using ztq::test::TempDir;
using ztq::test::writeFile;
using StepInfo = CDetect4Points::tagDETECT4POINTSSTEPINFO;
using DuplexInfo = CDetect4PointsDuplex::tagDETECT4POINTSDUPLEXINFO;

namespace {

// A stand-in for the page detector: it records every call with copies of its records
// and answers from a script; command 6 writes fixed results.
struct FakeDetector {
    // Records are copied, not pointed at, because they change after the call: the handle is set
    // and cleared in basic, and the release carries other sizes than the bands before it. carrier
    // and back hold data only when hasCarrier or hasBack is set.
    struct Call {
        uint32_t command;
        void* handleIn;
        tagDETECTSLANTSIZEEXBASIC basic;
        tagDETECTSLANTSIZEEX_SCANNERINFO scanner;
        tagDETECTSLANTSIZEEX_SCANINFO scan;
        tagDETECTSLANTSIZEEX_SETTINGINFO setting;
        bool hasCarrier;
        tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO carrier;
        Vum::tagIMAGEINFO image;
        bool hasBack;
        Vum::tagIMAGEINFO back;
    };
    std::vector<Call> calls;
    // ~0u matches none of the commands, so the fake succeeds unless a test picks one.
    uint32_t failCommand = ~0u;  // this command answers failAnswer
    int32_t failAnswer = 87;
    int token = 0;

    std::vector<uint32_t> commands() const {
        std::vector<uint32_t> c;
        for (const Call& call : calls) {
            c.push_back(call.command);
        }
        return c;
    }
};
// A global, because the detector is a plain function without a context argument through which a
// test could pass its own log.
FakeDetector g_fake;

int32_t fakeDetect(tagVUMIMAGEINFO* img, tagDETECTSLANTSIZEEXBASIC* basic) {
    // The step passes the larger record by its leading basic part, and the fake casts back to
    // reach the scanner, scan and setting records. It follows these three pointers without a
    // check, so the step has to supply them with every command, the release included.
    auto* rec = reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(basic);
    FakeDetector::Call call{basic->dwPhase,
                            basic->hDetect,
                            *basic,
                            *rec->pScannerInfo,
                            *rec->pScanInfo,
                            *rec->pSettingInfo,
                            rec->pSettingInfo->pCSInfo != nullptr,
                            {},
                            *img,
                            rec->pScanInfo->pImg != nullptr,
                            {}};
    if (call.hasCarrier) {
        call.carrier = *rec->pSettingInfo->pCSInfo;
    }
    if (call.hasBack) {
        call.back = *rec->pScanInfo->pImg;
    }
    // Logged before the failure check and before the answer is written, so a failing command is
    // the last entry and handleIn is the handle as it came in.
    g_fake.calls.push_back(call);
    if (basic->dwPhase == g_fake.failCommand) {
        return g_fake.failAnswer;
    }
    switch (basic->dwPhase) {
        case kDetectPhaseInit:
            basic->hDetect = &g_fake.token;
            break;
        case kDetectPhaseRelease:
            basic->hDetect = nullptr;
            break;
        case kDetectPhaseResult:
            // The rectangle from (30, 40) to (2430, 3340) is not the bounding box of the corners
            // below, which runs from (31, 41) to (2429, 3339). That tells a test which of the two
            // a step used for rectDoc.
            basic->rectXY = {30, 40};
            basic->rectSize = {2400, 3300};
            basic->leftTop = {31, 45};
            basic->rightTop = {2429, 41};
            basic->leftBottom = {35, 3339};
            basic->rightBottom = {2428, 3335};
            basic->slantVector = {1024, -2};
            rec->pScanInfo->backLeftTop = {5, 6};
            rec->pScanInfo->backRightTop = {905, 4};
            rec->pScanInfo->backLeftBottom = {7, 1206};
            rec->pScanInfo->backRightBottom = {908, 1203};
            rec->pScanInfo->backSlantVector = {1024, 3};
            break;
        default:
            break;
    }
    return 0;
}

class Detect4PointsFake : public testing::Test {
protected:
    // g_fake outlives a test, so the calls and the failure script of the previous one have to be
    // dropped.
    void SetUp() override { g_fake = FakeDetector{}; }
};

tagDETECT4POINTSINFO cornerRecord(uint32_t size = kDetect4PointsInfoSize) {
    // The margins and trims have different values, so a swapped pair shows in the detector's
    // records. The trims count 11, 12, 13, 14 in the detector's order of top, left, right, bottom,
    // not in the order of the fields here.
    tagDETECT4POINTSINFO c{};
    c.ulSize = size;
    c.Size = {2480, 3508};
    c.lTopMargin = 118;
    c.lBottomMargin = 119;
    c.lLeftMargin = 5;
    c.lRightMargin = 6;
    c.lTopTrim = 11;
    c.lBottomTrim = 14;
    c.lLeftTrim = 12;
    c.lRightTrim = 13;
    return c;
}

StepInfo stepRecord(tagDETECT4POINTSINFO* corners, uint8_t turned = 0) {
    StepInfo s{};
    s.ulSize = CDetect4Points::kInfoSize;
    // The step record just points at the corner record, which has to live as long as the step may
    // write results or read trims.
    s.pDetect4PointsInfo = corners;
    s.sensorPos[0] = s.sensorPos[1] = {-1, -1};
    s.lWidth = 2550;
    s.lHeight = 3700;
    s.lShadowID = 0;
    s.bTurned = turned;
    return s;
}

CImg band(int32_t lines, int32_t dpi = 300) {
    CImg img;
    // The vertical resolution is one higher than the horizontal, so that mixing them up is
    // noticed.
    EXPECT_TRUE(img.createImg(64, lines, 8, 3, Vum::PIXEL_ORDER, dpi, dpi + 1));
    return img;
}

}  // namespace

TEST_F(Detect4PointsFake, DetectorRecordsCarryTheStepAndCornerRecords) {
    for (const uint8_t turned : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(turned ? "turned" : "not turned");
        g_fake = FakeDetector{};
        tagDETECT4POINTSINFO corners = cornerRecord();
        StepInfo s = stepRecord(&corners, turned);
        s.sensorPos[0] = {1, 2};
        s.sensorPos[1] = {3, 4};
        s.lShadowID = 1;
        s.bIsBackBlack = 1;
        CIPController<CIPBase> controller;
        controller.m_pIP = new CDetect4Points(&fakeDetect);
        CImg page = band(50, 200);
        ASSERT_EQ(controller.IPComplete(page, &s), RTN_OK);
        ASSERT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 1, 6, 4}));

        // Command 0 describes the whole page to come: the usable width and input height
        // with the band's depth, order and resolutions, and no pixels.
        const Vum::tagIMAGEINFO& described = g_fake.calls[0].image;
        EXPECT_EQ(described.lpImage, nullptr);
        EXPECT_EQ(described.lWidth, 2550);
        EXPECT_EQ(described.lHeight, 3700);
        EXPECT_EQ(described.lBps, 8);
        EXPECT_EQ(described.lSpp, 3);
        EXPECT_EQ(described.ulRGBOrder, Vum::PIXEL_ORDER);
        EXPECT_EQ(described.lXResolution, 200);
        EXPECT_EQ(described.lYResolution, 201);
        // The other commands get the band itself.
        EXPECT_EQ(g_fake.calls[1].image.lpImage, info(page).lpImage);
        EXPECT_EQ(g_fake.calls[1].image.lHeight, 50);
        // The handle that command 0 stored must come back with the next command.
        EXPECT_EQ(g_fake.calls[1].handleIn, &g_fake.token);

        for (const FakeDetector::Call& c : g_fake.calls) {
            SCOPED_TRACE("command " + std::to_string(c.command));
            EXPECT_EQ(c.basic.cbsize, 88u);
            EXPECT_EQ(c.basic.dwMethod, 13u);
            EXPECT_EQ(c.basic.dwFlag, 0x1Fu);
            EXPECT_EQ(c.scanner.cbsize, 28u);
            EXPECT_EQ(c.scanner.sensorPos[0].x, 1);
            EXPECT_EQ(c.scanner.sensorPos[0].y, 2);
            EXPECT_EQ(c.scanner.sensorPos[1].x, 3);
            EXPECT_EQ(c.scanner.sensorPos[1].y, 4);
            EXPECT_EQ(c.scanner.duplex_offset, 0);
            EXPECT_EQ(c.scanner.bIsBackBlack, 1);
            EXPECT_EQ(c.scan.cbsize, 120u);
            EXPECT_EQ(c.scan.shadowID, 1);
            EXPECT_EQ(c.scan.DuplexScan, 0);
            EXPECT_EQ(c.scan.pImg, nullptr);
            // The release goes out with paper size and margins at 0, while the other scan, scanner
            // and setting fields checked here are the same as in the earlier commands.
            const bool release = c.command == kDetectPhaseRelease;
            EXPECT_EQ(c.scan.paperSize.cx, release ? 0 : 2480);
            EXPECT_EQ(c.scan.paperSize.cy, release ? 0 : 3508);
            EXPECT_EQ(c.scan.topMargin, release ? 0 : 118);
            EXPECT_EQ(c.scan.bottomMargin, release ? 0 : 119);
            EXPECT_EQ(c.scan.leftMargin, release ? 0 : 5);
            EXPECT_EQ(c.scan.rightMargin, release ? 0 : 6);
            EXPECT_EQ(c.setting.cbsize, 112u);
            EXPECT_EQ(c.setting.distance, 0);
            // The simplex and duplex thresholds are -1 for both sides, bTurned goes to both
            // entries of bIsBaseBack, and the carrier sheet threshold stays 0 since this step has
            // no carrier sheet.
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(c.setting.simplex_edge_th[i], -1);
                EXPECT_EQ(c.setting.duplex_edge_th[i], -1);
                EXPECT_EQ(c.setting.duplex_br_th[i], -1);
                EXPECT_EQ(c.setting.bIsBaseBack[i], turned);
                EXPECT_EQ(c.setting.duplex_cs_edge_th[i], 0);
            }
            EXPECT_EQ(c.setting.dwProcessFlag, 0u);
            EXPECT_FALSE(c.hasCarrier);
        }
    }
}

TEST_F(Detect4PointsFake, TrimsArePassedByTheCornerRecordsSize) {
    struct Case {
        uint32_t size;
        bool trims;
    };
    // 84 is the smallest size accepted and ends before the trims; 100 is the first that includes
    // them. 99 must still count as without, since the last trim would be cut off, and larger
    // records are accepted as they are. The trims go with the release too, unlike the margins.
    for (const Case c :
         {Case{84, false}, Case{99, false}, Case{100, true}, Case{104, true}, Case{200, true}}) {
        SCOPED_TRACE(c.size);
        g_fake = FakeDetector{};
        tagDETECT4POINTSINFO corners = cornerRecord(c.size);
        StepInfo s = stepRecord(&corners);
        CDetect4Points step(&fakeDetect);
        CImg page = band(10);
        ASSERT_EQ(step.IPInterface(page, &s), RTN_OK);
        for (const FakeDetector::Call& call : g_fake.calls) {
            const int32_t* m = call.setting.revise_margin_front;
            // Top, left, right, bottom.
            const std::vector<int32_t> want =
                c.trims ? std::vector<int32_t>{11, 12, 13, 14} : std::vector<int32_t>(4, 0);
            EXPECT_EQ(std::vector<int32_t>(m, m + 4), want) << "command " << call.command;
            EXPECT_EQ(
                std::vector<int32_t>(call.setting.revise_margin_back, call.setting.revise_margin_back + 4),
                std::vector<int32_t>(4, 0));
        }
        // The page is finished by now, yet setTrimData still takes the trims from that page's
        // corner record.
        tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
        step.setTrimData(info(page), &setting);
        EXPECT_EQ(setting.revise_margin_front[3], c.trims ? 14 : 0);
    }
}

TEST_F(Detect4PointsFake, ResultsGoIntoTheCornerRecord) {
    tagDETECT4POINTSINFO corners = cornerRecord();
    const tagDETECT4POINTSINFO before = corners;
    StepInfo s = stepRecord(&corners);
    CDetect4Points step(&fakeDetect);
    CImg page = band(10);
    ASSERT_EQ(step.IPInterface(page, &s), RTN_OK);
    // The rectangle at (30, 40) of 2400 x 3300.
    EXPECT_EQ(corners.rectDoc.left, 30);
    EXPECT_EQ(corners.rectDoc.top, 40);
    EXPECT_EQ(corners.rectDoc.right, 2430);
    EXPECT_EQ(corners.rectDoc.bottom, 3340);
    EXPECT_EQ(corners.LeftTop.x, 31);
    EXPECT_EQ(corners.LeftTop.y, 45);
    EXPECT_EQ(corners.RightTop.x, 2429);
    EXPECT_EQ(corners.LeftBottom.y, 3339);
    EXPECT_EQ(corners.RightBottom.x, 2428);
    EXPECT_EQ(corners.RightBottom.y, 3335);
    EXPECT_EQ(corners.vectorSlant.x, 1024);
    EXPECT_EQ(corners.vectorSlant.y, -2);
    // Size and the margins are the caller's.
    EXPECT_EQ(corners.Size.cx, before.Size.cx);
    EXPECT_EQ(corners.lTopMargin, before.lTopMargin);
    EXPECT_EQ(corners.lRightMargin, before.lRightMargin);
    EXPECT_EQ(corners.lTopTrim, before.lTopTrim);
}

TEST_F(Detect4PointsFake, BandsEndWithResultAndReleaseEvenWhenTheLastBandIsEmpty) {
    tagDETECT4POINTSINFO corners = cornerRecord();
    StepInfo s = stepRecord(&corners);
    CIPController<CIPBase> controller;
    controller.m_pIP = new CDetect4Points(&fakeDetect);
    controller.m_lMode = 2;
    for (int pageNo = 0; pageNo < 2; ++pageNo) {
        SCOPED_TRACE(pageNo);
        g_fake.calls.clear();
        corners.rectDoc = {};
        // Makes the controller treat the next IPMiddle as the first band of a page, which is where
        // commands 0 and 1 come from. It is set again for the second page.
        controller.m_bFirst = true;
        CImg first = band(20);
        CImg middle = band(20);
        CImg last;  // no pixels
        ASSERT_EQ(controller.IPMiddle(first, &s), RTN_OK);
        ASSERT_EQ(controller.IPMiddle(middle, &s), RTN_OK);
        ASSERT_EQ(controller.IPLast(last, &s), RTN_OK);
        ASSERT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 1, 2, 3, 6, 4}));
        // Every page gets a handle of its own: the previous one was released.
        EXPECT_EQ(g_fake.calls[0].handleIn, nullptr);
        // calls[3] is command 3, sent with a null pixel pointer for the empty band. The result and
        // the release follow the last band, so it has to arrive even when it has nothing to
        // detect.
        EXPECT_EQ(g_fake.calls[3].image.lpImage, nullptr);
        EXPECT_EQ(corners.rectDoc.right, 2430);
        EXPECT_EQ(static_cast<CDetect4Points*>(controller.m_pIP)->handle(), nullptr);
    }
}

TEST_F(Detect4PointsFake, TheLastBandBringsTheCallersSizeAndMargins) {
    tagDETECT4POINTSINFO corners = cornerRecord();
    StepInfo s = stepRecord(&corners);
    CDetect4Points step(&fakeDetect);
    CImg first = band(10);
    ASSERT_EQ(step.IPFirstInterface(first, &s), RTN_OK);
    // Size 100 includes the trims, so the 99 set below is not passed over for lack of room: the
    // last band simply does not update the trims.
    tagDETECT4POINTSINFO later = cornerRecord(100);
    later.Size = {2000, 3000};
    later.lTopMargin = 7;
    later.lBottomMargin = 8;
    later.lLeftMargin = 9;
    later.lRightMargin = 10;
    later.lTopTrim = 99;
    StepInfo last = stepRecord(&later);
    CImg end = band(10);
    ASSERT_EQ(step.IPLastInterface(end, &last), RTN_OK);
    EXPECT_EQ(corners.Size.cx, 2000);
    EXPECT_EQ(corners.Size.cy, 3000);
    EXPECT_EQ(corners.lTopMargin, 7);
    EXPECT_EQ(corners.lRightMargin, 10);
    EXPECT_EQ(corners.lTopTrim, 11) << "the trims stay";
    EXPECT_EQ(g_fake.calls.back().scan.paperSize.cx, 0) << "the release";
    EXPECT_EQ(g_fake.calls[2].scan.topMargin, 7) << "command 3 reads the new margins";
    // The results still go to the first page's record.
    EXPECT_EQ(later.rectDoc.right, 0);
    EXPECT_EQ(corners.rectDoc.right, 2430);
}

TEST_F(Detect4PointsFake, RefusedRecordsAndDetectorFailures) {
    CDetect4Points step(&fakeDetect);
    CImg page = band(10);
    tagDETECT4POINTSINFO corners = cornerRecord();
    tagDETECT4POINTSINFO shortCorners = cornerRecord(83);
    StepInfo wrongSize = stepRecord(&corners);
    wrongSize.ulSize = 48;
    StepInfo noCorners = stepRecord(nullptr);
    StepInfo tooShort = stepRecord(&shortCorners);
    // No record, a wrong size, no corner record, and a corner record one byte short of 84. setInfo
    // and setInfoLast must both refuse them before the detector is called.
    for (void* record : {static_cast<void*>(nullptr), static_cast<void*>(&wrongSize),
                         static_cast<void*>(&noCorners), static_cast<void*>(&tooShort)}) {
        EXPECT_EQ(step.setInfo(page, record), RTN_PAR);
        EXPECT_EQ(step.setInfoLast(page, record), RTN_PAR);
    }
    EXPECT_TRUE(g_fake.calls.empty());
    EXPECT_EQ(step.setInfoMiddle(page, nullptr), RTN_OK);

    // Any detector answer but 0 is 2; the sequence stops there and the corner record
    // keeps what it held.
    StepInfo s = stepRecord(&corners);
    for (const uint32_t failing : {0u, 1u, 6u}) {
        SCOPED_TRACE(failing);
        g_fake = FakeDetector{};
        g_fake.failCommand = failing;
        // 0x80000003 is negative as int32_t and 87 is positive, so a check for just one sign would
        // miss one of them.
        g_fake.failAnswer = failing == 6 ? 0x80000003 : 87;
        corners.rectDoc = {1, 2, 3, 4};
        // A new step for each command, as a failure may leave a handle held. The destructor would
        // add a release to the log for it, so the last command is checked while the step still
        // exists.
        CDetect4Points fresh(&fakeDetect);
        EXPECT_EQ(fresh.IPInterface(page, &s), RTN_PAR);
        EXPECT_EQ(g_fake.calls.back().command, failing);
        // Still the 3 set above, not 2430: results are copied only after command 6 has answered 0.
        EXPECT_EQ(corners.rectDoc.right, 3);
    }
}

TEST_F(Detect4PointsFake, AHeldHandleIsReleasedByTheNextPageAndByTheDestructor) {
    tagDETECT4POINTSINFO corners = cornerRecord();
    StepInfo s = stepRecord(&corners);
    {
        CDetect4Points step(&fakeDetect);
        CImg page = band(10);
        // Command 0 goes out in setInfo and command 1 in IPFirst, so the pair leaves a handle open
        // with no last band to release it.
        ASSERT_EQ(step.setInfo(page, &s), RTN_OK);
        ASSERT_EQ(step.IPFirst(page), RTN_OK);
        // A page given up after its first band: the next one releases the handle first.
        ASSERT_EQ(step.setInfo(page, &s), RTN_OK);
        EXPECT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 1, 4, 0}));
        EXPECT_EQ(g_fake.calls[2].handleIn, &g_fake.token);
    }
    // The closing 4 comes from the destructor, which ran at the end of the block, for the handle
    // opened by the second setInfo.
    EXPECT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 1, 4, 0, 4}));
}

TEST_F(Detect4PointsFake, TwoSidedStepRefusalsAreLogged) {
    TempDir dir;
    const auto path = dir / "Rastro.log";
    writeFile(path, "");
    Vum::VumLogger::createLogger(path.c_str());
    ASSERT_TRUE(Vum::VumLogger::isLogOn());
    tagDETECT4POINTSINFO front = cornerRecord();
    // Size 100 is enough for the one-sided step but not for this one, which refuses the pair for
    // its back record alone even though the front is full size.
    tagDETECT4POINTSINFO shortBack = cornerRecord(100);
    DuplexInfo wrongSize{};
    wrongSize.ulSize = 40;
    DuplexInfo noBack{CDetect4PointsDuplex::kInfoSize, &front, nullptr};
    DuplexInfo shortOne{CDetect4PointsDuplex::kInfoSize, &front, &shortBack};
    CDetect4PointsDuplex step(&fakeDetect);
    CImg page = band(10);
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    EXPECT_EQ(step.setInfo(page, &wrongSize), RTN_PAR);
    EXPECT_EQ(step.setInfo(page, &noBack), RTN_PAR);
    EXPECT_EQ(step.setInfo(page, &shortOne), RTN_PAR);
    // Released before the file is read, so that the text is complete and later tests run without
    // this logger.
    Vum::VumLogger::releaseLogger();
    EXPECT_EQ(readFile(path),
              "CDetect4PointsDuplex::setInfo lpInfo = NULL.\n"
              "CDetect4PointsDuplex::setInfo size error.\n"
              "CDetect4PointsDuplex::setInfo front or back = NULL.\n"
              "CDetect4PointsDuplex::setInfo front or back size error.\n");
    EXPECT_TRUE(g_fake.calls.empty());
}

TEST_F(Detect4PointsFake, TwoSidedStepDetectsBothSidesAndTheCarrierSheet) {
    tagDETECT4POINTSINFO front = cornerRecord();
    tagDETECT4POINTSINFO back = cornerRecord();
    // The back trims differ from the front's 11 to 14, so a side taking the other's values shows.
    back.lTopTrim = 21;
    back.lLeftTrim = 22;
    back.lRightTrim = 23;
    back.lBottomTrim = 24;
    CImg frontPage = band(30);
    CImg backPage = band(30);
    DuplexInfo s{};
    s.ulSize = CDetect4PointsDuplex::kInfoSize;
    s.pFrontInfo = &front;
    s.pBackInfo = &back;
    s.lWidth = 1000;
    s.lHeight = 1300;
    s.pBackImage = &backPage;
    s.lDuplexOffset = 102;
    s.bIsBaseBack[1] = 1;
    s.bCarrierSheet = 1;
    CDetect4PointsDuplex step(&fakeDetect);
    ASSERT_EQ(step.IPInterface(frontPage, &s), RTN_OK);
    // Command 5 takes the place of 1 for a whole two-sided page.
    ASSERT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 5, 6, 4}));
    const FakeDetector::Call& whole = g_fake.calls[1];
    EXPECT_EQ(whole.scan.DuplexScan, 1);
    EXPECT_EQ(whole.scan.bCarrierSheetMode, 1);
    EXPECT_EQ(whole.scanner.duplex_offset, 102);
    EXPECT_EQ(whole.image.lpImage, info(frontPage).lpImage);
    ASSERT_TRUE(whole.hasBack);
    EXPECT_EQ(whole.back.lpImage, info(backPage).lpImage);
    EXPECT_EQ(whole.setting.bIsBaseBack[0], 0);
    EXPECT_EQ(whole.setting.bIsBaseBack[1], 1);
    EXPECT_EQ(whole.setting.revise_margin_front[1], 12);
    EXPECT_EQ(std::vector<int32_t>(whole.setting.revise_margin_back, whole.setting.revise_margin_back + 4),
              (std::vector<int32_t>{21, 22, 23, 24}));
    // With the carrier sheet on, the process flags and the carrier thresholds are set; in the
    // one-sided step both are 0.
    EXPECT_EQ(whole.setting.dwProcessFlag, 0x1Cu);
    EXPECT_EQ(whole.setting.duplex_cs_edge_th[0], -1);
    EXPECT_EQ(whole.setting.duplex_cs_br_th[1], -1);
    EXPECT_EQ(whole.setting.csinfo_count, 1);
    ASSERT_TRUE(whole.hasCarrier);
    EXPECT_EQ(whole.carrier.cbsize, 52u);
    EXPECT_EQ(whole.carrier.dwTag, 1u);
    EXPECT_EQ(whole.carrier.th_br[0], 0x808080u);
    EXPECT_EQ(whole.carrier.th_br[1], 0x808080u);
    EXPECT_EQ(whole.carrier.len_belt, 9700);
    EXPECT_EQ(whole.carrier.len_ignore, 1000);
    EXPECT_EQ(whole.carrier.dwTh_black, 32768u);
    EXPECT_EQ(whole.carrier.SheetSize.cx, 216000);
    EXPECT_EQ(whole.carrier.SheetSize.cy, 332000);
    EXPECT_EQ(std::vector<int32_t>(whole.carrier.SheetMargin, whole.carrier.SheetMargin + 4),
              (std::vector<int32_t>{11000, 400, 400, 400}));

    // Both sides' corners, each with the bounding rectangle of its corners.
    EXPECT_EQ(front.LeftTop.y, 45);
    // The smallest and largest coordinates of the four corners: top is min(45, 41, 3339, 3335) =
    // 41. The detector's own rectangle at (30, 40) is not used here, although the one-sided step
    // uses it.
    EXPECT_EQ(front.rectDoc.left, 31);
    EXPECT_EQ(front.rectDoc.top, 41);
    EXPECT_EQ(front.rectDoc.right, 2429);
    EXPECT_EQ(front.rectDoc.bottom, 3339);
    EXPECT_EQ(back.RightBottom.x, 908);
    EXPECT_EQ(back.vectorSlant.y, 3);
    EXPECT_EQ(back.rectDoc.left, 5);
    EXPECT_EQ(back.rectDoc.top, 4);
    EXPECT_EQ(back.rectDoc.right, 908);
    EXPECT_EQ(back.rectDoc.bottom, 1206);

    // Bands: every band brings its back band.
    g_fake.calls.clear();
    s.bCarrierSheet = 0;
    CImg backBands[3] = {band(10), band(10), band(10)};
    CImg frontBands[3] = {band(10), band(10), band(10)};
    // The record's back image is read with each band, so the pointer has to be moved on before the
    // call; a stale one would pair a front band with the wrong back band.
    s.pBackImage = &backBands[0];
    ASSERT_EQ(step.IPFirstInterface(frontBands[0], &s), RTN_OK);
    s.pBackImage = &backBands[1];
    ASSERT_EQ(step.IPMiddleInterface(frontBands[1], &s), RTN_OK);
    s.pBackImage = &backBands[2];
    ASSERT_EQ(step.IPLastInterface(frontBands[2], &s), RTN_OK);
    ASSERT_EQ(g_fake.commands(), (std::vector<uint32_t>{0, 1, 2, 3, 6, 4}));
    for (int i = 0; i < 3; ++i) {
        // Offset by one, since calls[0] is command 0, which opens the handle before the first
        // band.
        EXPECT_EQ(g_fake.calls[size_t(i) + 1].back.lpImage, info(backBands[i]).lpImage) << i;
        EXPECT_FALSE(g_fake.calls[size_t(i) + 1].hasCarrier);
    }
}

// --- The library's detector on synthetic pages ------------------------------------------

namespace {

using ztq::test::makeSynthPage;
using ztq::test::SynthPage;
using ztq::test::SynthPageOptions;

// A gray page of 80 x 90 mm at 200 dpi on the white backing, turned by angleDeg.
SynthPage paperPage(double angleDeg) {
    // 80 x 90 mm at 200 dpi are about 630 x 709 pixels, which leaves backing around the paper in
    // the 800 x 1100 scan. Paper at 235 and backing at 250 are 15 levels apart, so shareNear with
    // its 6 levels can tell them apart.
    SynthPageOptions o;
    o.width = 800;
    o.height = 1100;
    o.xdpi = 200;
    o.ydpi = 200;
    o.paper = {12, 14, 80, 90, angleDeg};
    o.shadow = ztq::test::ShadowEdge::Bottom;  // where the step's shadow identifier 0 expects it
    o.paperColor = ztq::test::level(235);
    o.backingColor = ztq::test::level(250);
    return makeSynthPage(o);
}

CImg pageImage(const SynthPage& page) {
    CImg img;
    const ztq::test::SynthImage& f = page.front;
    EXPECT_TRUE(img.createImg(f.width, f.height, f.sync, 8, f.spp, f.order, f.xdpi, f.ydpi));
    std::copy(f.pixels.begin(), f.pixels.end(), info(img).lpImage);
    return img;
}

// Runs the corner step over the page in bands of 64 lines as the chain does (mode 2),
// the last with pixels or after them without.
void detect(const SynthPage& page, tagDETECT4POINTSINFO& corners, bool emptyLast) {
    StepInfo s = stepRecord(&corners);
    // These describe the whole page to command 0; the defaults of stepRecord belong to the fake's
    // page and would not match the bands.
    s.lWidth = page.front.width;
    s.lHeight = page.front.height;
    CIPController<CIPBase> controller;
    controller.m_pIP = new CDetect4Points;
    controller.m_lMode = 2;
    controller.m_bFirst = true;
    const ztq::test::SynthImage& f = page.front;
    for (int32_t y = 0; y < f.height; y += 64) {
        // 1100 lines give 17 bands of 64 and a last one of 12.
        const int32_t lines = std::min(64, f.height - y);
        CImg b;
        ASSERT_TRUE(b.createImg(f.width, lines, f.sync, 8, 1, Vum::PIXEL_ORDER, f.xdpi, f.ydpi));
        std::copy(f.pixels.begin() + y * f.sync, f.pixels.begin() + (y + lines) * f.sync, info(b).lpImage);
        // With emptyLast the band that holds the page's final lines still goes in as a middle
        // band, and the page is closed by the band without pixels below.
        const bool last = y + lines == f.height && !emptyLast;
        ASSERT_EQ(last ? controller.IPLast(b, &s) : controller.IPMiddle(b, &s), RTN_OK) << "band at " << y;
    }
    if (emptyLast) {
        CImg end;
        ASSERT_EQ(controller.IPLast(end, &s), RTN_OK);
    }
}

// A corner record that gives neither the paper's size nor margins nor trims.
tagDETECT4POINTSINFO unknownPage() {
    tagDETECT4POINTSINFO c{};
    c.ulSize = kDetect4PointsInfoSize;
    return c;
}

double distance(const tagPOINT& p, const ztq::test::PointD& q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

// The share of the image's pixels within 6 levels of v.
double shareNear(CImg& img, uint8_t v) {
    const std::vector<uint8_t> px = ztq::test::bytes(img);
    size_t near = 0;
    for (const uint8_t b : px) {
        near += std::abs(int(b) - int(v)) <= 6;
    }
    // An empty image gives 0 / 0, which is not a number and fails EXPECT_GT.
    return double(near) / double(px.size());
}

}  // namespace

TEST(Detect4PointsPage, ALevelPageIsFoundAndCutToItsPaper) {
    const SynthPage page = paperPage(0);
    tagDETECT4POINTSINFO corners = unknownPage();
    detect(page, corners, true);
    EXPECT_LE(distance(corners.LeftTop, page.paper.leftTop), 3);
    EXPECT_LE(distance(corners.RightBottom, page.paper.rightBottom), 3);

    CImg img = pageImage(page);
    // right and bottom lie one past the last pixel, so right - left is the width itself with no 1
    // to add.
    tagAUTOSIZEINFO box{20, corners.rectDoc.left, corners.rectDoc.top,
                        corners.rectDoc.right - corners.rectDoc.left,
                        corners.rectDoc.bottom - corners.rectDoc.top};
    CAutoSize crop;
    ASSERT_EQ(crop.IPInterface(img, &box), RTN_OK);
    // 80 mm are 629.9 pixels and 90 mm are 708.7. The tolerance has to cover the error of two
    // edges, not one.
    EXPECT_NEAR(info(img).lWidth, 80 * 200 / 25.4, 4);
    EXPECT_NEAR(info(img).lHeight, 90 * 200 / 25.4, 4);
    EXPECT_GT(shareNear(img, 235), 0.99);
}

TEST(Detect4PointsPage, ATurnedPageIsFoundAndStoodUpright) {
    const SynthPage page = paperPage(2.5);
    tagDETECT4POINTSINFO corners = unknownPage();
    detect(page, corners, false);
    EXPECT_LE(distance(corners.LeftTop, page.paper.leftTop), 6);
    EXPECT_LE(distance(corners.RightTop, page.paper.rightTop), 6);
    EXPECT_LE(distance(corners.LeftBottom, page.paper.leftBottom), 6);
    EXPECT_LE(distance(corners.RightBottom, page.paper.rightBottom), 6);
    EXPECT_GT(corners.vectorSlant.y, 0) << "turned clockwise, the top edge runs down";

    CImg img = pageImage(page);
    CSkewCorrection::tagSKEWCORRECTIONINFO deskew{};
    deskew.ptLeftTop = corners.LeftTop;
    deskew.ptRightTop = corners.RightTop;
    deskew.ptLeftBottom = corners.LeftBottom;
    deskew.ptRightBottom = corners.RightBottom;
    deskew.ptSlant = corners.vectorSlant;
    deskew.bAutoSize = 1;
    CSkewCorrection skew;
    ASSERT_EQ(skew.IPInterface(img, &deskew), RTN_OK);
    // An upright box around the turned page would be about 630 * cos 2.5° + 709 * sin 2.5° = 660
    // pixels wide, so a width within 6 of 630 shows that the page was straightened and not just
    // cut out.
    EXPECT_NEAR(info(img).lWidth, 80 * 200 / 25.4, 6);
    EXPECT_NEAR(info(img).lHeight, 90 * 200 / 25.4, 6);
    // Upright and cut to the paper: nothing of the backing or the shadow is left
    // beyond the interpolated border.
    EXPECT_GT(shareNear(img, 235), 0.98);
}
