// The model data source's page loop: the scan parameters from the capabilities, the
// start of a page with its device events, manual feeding and alerts, the row reading
// with the idle timers that keep the panels alive, the end of an image, the end of a
// batch, the recovery after a failure, and the image information of a scanned page.
// What follows an image is HalvZTEndOfTransfer.cpp.
//
//   BuildScanParam     capabilities -> tagScanParam
//   PrepareScan        StartScan + ScanPage at the first strip of a page
//   ScanPage, Idle     one page with the 0.3 s idle timer; Idle raises event 0x8004
//   ReadImage          CHalvZT::ReadLines with the 1.0 s idle timer
//   FinishScan         the end of one image
//   RecoverScan        drops the batch
//   GetImageInfo       the page's size as the client sees it
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "caps/CapHelperExports.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "model/HalvZTDS.h"
#include "model/PageLoopCommon.h"
#include "vscanner/ScannerProtocol.h"

namespace sc = ztq::scanner;
using namespace ztq::ds::pageloop;

namespace {

using namespace std::chrono_literals;

// Paper sizes, margins and detected page sizes are in 1/1200 inch, whatever the scan resolution
// is.
constexpr float kInternalUnitsPerInch = 1200.0f;
constexpr float kMillimetresPerInch = 25.4f;
constexpr auto kScanIdleInterval = 300ms;
constexpr auto kReadIdleInterval = 1000ms;

// Lies outside the range from TWPT_BW to TWPT_RGB that fixed pixel types are clamped to.
constexpr uint32_t kPixelTypeAutomatic = 128;
// The two orientations that turn the page on its side, for which GetImageInfo exchanges width and
// length.
constexpr TW_INT32 kOrientation90 = 2;
constexpr TW_INT32 kOrientation270 = 4;
// A value of mImageInfoValid: the request has failed for this image. PendingEndXfers and EndBatch
// set the field back to 0.
constexpr TW_UINT32 kImageInfoFailed = 2;

// Clients that are refused at once when they ask again for the information of an image after a
// failure.
bool refusesAfterFailure(TW_UINT32 kind) {
    return kind == kClientMicrosoft || kind == kClientAcrobat || kind == kClientNewSoft;
}

// A repeating run-loop timer for the length of one scanner call.
class IdleTimer {
public:
    IdleTimer(std::chrono::milliseconds interval, CHalvZTDS* source)
        : mId(ztq::mainRunLoop().addTimer(interval, true,
                                          [source](ztq::RunLoop::TimerId) { source->Idle(); })) {}
    // Ends the repeating timer however the scope is left, so this timer stops calling Idle once
    // the scanner call it accompanies is over.
    ~IdleTimer() {
        if (mId != 0) {
            ztq::mainRunLoop().invalidateTimer(mId);
        }
    }
    // A copy would invalidate the same timer id a second time.
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;
    // The id is 0 when no timer could be made; the callers then report kErrNoMemory and do not
    // call the scanner.
    bool valid() const { return mId != 0; }

private:
    ztq::RunLoop::TimerId mId;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Scan parameters

TW_INT32 CHalvZTDS::RemainingTransfers() const {
    // A positive capability is a limit that shrinks as pages are transferred: 5 with 2 taken
    // leaves 3. Zero and negative values are returned as they are, so callers can test for -1 as
    // unlimited.
    const TW_INT32 count = CapSInt(CAP_XFERCOUNT);
    return count > 0 ? count - mPagesTransferred : count;
}

namespace {

// (value + 1000) / step + 1.5, truncated: the scanner's step index of a -1000..1000 value.
uint32_t stepIndex(float value, float step) {
    // Written as a negation so that a step that is not a number is caught too, along with 0 and
    // negative steps.
    if (!(step > 0.0f)) {
        return 0;
    }
    // The first step has index 1. With a step of 100, -1000 gives 1 and 0 gives 11. A negative
    // result becomes 0, because converting it to an unsigned number would be undefined.
    const float index = (value + 1000.0f) / step + 1.5f;
    return index > 0.0f ? static_cast<uint32_t>(index) : 0;
}

}  // namespace

// Fills the parameters from a cleared structure, so a field that a branch below skips is 0.
// PrepareScan calls it when a new sheet is started, and the result depends on mScanMode as well as
// on the capabilities. With page type detection it also changes ICAP_PIXELTYPE.
void CHalvZTDS::BuildScanParam(tagScanParam* param) {
    if (param == nullptr) {
        return;
    }
    *param = tagScanParam{};
    tagScanParam& p = *param;
    const bool backgroundOnly = ztq::ds::IsBackgroundOnlyHost();
    const bool jamless = !backgroundOnly && CapSInt(CCAP_VUM_FEEDER_JAMLESS) != 0;
    const bool detectType = CapSInt(CCAP_VUM_DETECTPAGETYPE) != 0;
    const bool detectSize = CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0;
    const bool folio = CapSInt(CCAP_VUM_FOLDLARGESIZE) != 0;
    // Folding a large sheet turns deskewing on by itself, whatever the two deskew settings say.
    const bool deskew = CapSInt(CCAP_VUM_DESKEW) != 0 || CapSInt(ICAP_AUTOMATICDESKEW) != 0 || folio;
    const bool prescan = CapSInt(CCAP_VUM_PRESCAN) != 0 && !backgroundOnly;

    p.ulResolution = static_cast<uint32_t>(std::max(0.0f, CapFloat(ICAP_XRESOLUTION)));

    // The area: the paper is centred in the feeder.
    tagKSize paper;
    GetCurrentPaperSize(&paper);
    tagKSize area;
    GetScanSize(&area, false);
    const float physicalWidth = CapFloat(ICAP_PHYSICALWIDTH);
    // The margin is given in millimetres: 5 mm are about 236 units. Deskewing and size detection
    // take no margin.
    const float margin = deskew || detectSize ? 0.0f
                                              : static_cast<float>(CapSInt(CCAP_VUM_MARGINLENGTH)) *
                                                    kInternalUnitsPerInch / kMillimetresPerInch;
    // The wanted position is relative to the paper, so the paper's own offset in the feeder is
    // added. On a feeder 10200 units wide, paper of 7200 units begins at 1500, and with no margin
    // and a position of 0 so does the area.
    float left = std::trunc(CapFloat(CCAP_VUMM_SCANAREA_X) - margin) +
                 std::trunc((physicalWidth - paper.width) * 0.5f);
    left = std::max(0.0f, left);
    // An area that would stick out on the right is moved left; one that is wider than the feeder
    // starts at 0.
    if (left + area.width > physicalWidth) {
        left = std::max(0.0f, physicalWidth - area.width);
    }
    p.fLeft = left;
    p.fTop = std::trunc(CapFloat(CCAP_VUMM_SCANAREA_Y) - margin);
    p.fWidth = area.width;
    p.fLength = area.height;

    TW_INT32 pixelType = CapSInt(ICAP_PIXELTYPE);
    // The capability says colour until a page has been scanned; ScanPage then replaces it with the
    // type that was found. The local copy follows, so the later tests do not see the old setting.
    if (detectType) {
        p.ulPixelType = kPixelTypeAutomatic;
        SetCapSInt(ICAP_PIXELTYPE, TWPT_RGB);
        pixelType = TWPT_RGB;
    } else {
        p.ulPixelType = static_cast<uint32_t>(std::clamp<TW_INT32>(pixelType, TWPT_BW, TWPT_RGB));
    }

    const bool feeding = CapSInt(CAP_AUTOFEED) != 0 || CapSInt(CAP_AUTOSCAN) != 0;
    const bool blankSkip = CapSInt(CCAP_VUM_BLANKSKIP) != 0;
    // The scanner keeps feeding when the client wants an unlimited number of pages, and also for
    // blank skipping, where the number of sheets needed is not known beforehand. FeedsContinuously
    // and FinishScan read the flag back from the stored parameters.
    p.bBatch = (feeding && RemainingTransfers() == -1) || blankSkip ? 1 : 0;
    // These modes turn the batch off even when the line above asked for it.
    if (mScanMode == kScanModePrescan || mScanMode == kScanModeAfterPrescan ||
        mScanMode == kScanModeCompleteEmpty) {
        p.bBatch = 0;
    }
    p.usBlankSkip = static_cast<uint16_t>(CapSInt(CCAP_VUM_BLANKSKIP));
    if (mScanMode == kScanModePrescan || mScanMode == kScanModeAfterPrescan) {
        p.usBlankSkip = 0;
    }
    p.usBlankSlice = static_cast<uint16_t>(CapSInt(CCAP_VUM_BLANKSKIPSLICE3));

    // PrepareScan tests for the value 2 when it counts the images of a sheet.
    p.ulSideMode = CapSInt(CAP_DUPLEXENABLED) != 0 ? 2 : 0;
    p.bAutoSize = detectSize ? 1 : 0;
    p.bDFDLength = static_cast<uint8_t>(CapSInt(CCAP_VUM_DETECTDBLFEED_LENGTH));
    p.bDFDUltrasonic = static_cast<uint8_t>(CapSInt(CCAP_VUM_DETECTDBLFEED_ULTRASONIC));
    p.bDFContinue = jamless ? 1 : 0;
    p.bAfterPrescan = mScanMode == kScanModeAfterPrescan ? 1 : 0;

    p.bFolio = folio ? 1 : 0;
    p.bDeskew = deskew ? 1 : 0;
    p.ulSkewMethod = CapUInt(CCAP_VUM_SKEWMETHOD);
    p.ulOrientation = CapUInt(CCAP_VUM_DATAORIENTATION);
    p.ulTextDirection = CapUInt(CCAP_VUM_RECOGNIZE_DIRECTION);
    p.ulReverse = CapUInt(CCAP_VUM_REVERSESCANTYPE);

    p.ulDropOutFront = CapUInt(CCAP_VUM_DROPOUT);
    // The back has capabilities of its own, found from the front's through BackSideTwin.
    p.ulDropOutBack = CapUInt(BackSideTwin(CCAP_VUM_DROPOUT));
    p.ulColorEnhanceFront = CapUInt(CCAP_VUM_COLORENHANCE);
    p.ulColorEnhanceBack = CapUInt(BackSideTwin(CCAP_VUM_COLORENHANCE));
    p.ulTextEnhanceBrightness = CapUInt(CCAP_VUM_TEXTENHANCE_BRIGHTNESS);
    p.ulTextEnhanceContrast = CapUInt(CCAP_VUM_TEXTENHANCE_CONTRAST);
    p.ulEdgeEmphasis = 1u | (CapUInt(CCAP_VUM_EDGEEMPHASIS) << 16);
    const TW_INT32 moire = CapSInt(CCAP_VUM_REDUCE_MOIRE);
    // The value 1 is the off position: it gives 0 with mode 0. The value 3 gives 1 with mode 2.
    p.usMoire = moire != 1 ? 1 : 0;
    p.usMoireMode = static_cast<uint16_t>(moire - 1);

    CCapPool* pool = mCapPool.get();
    const float brightnessStep = GetCapStepSize(pool, ICAP_BRIGHTNESS);
    const float contrastStep = GetCapStepSize(pool, ICAP_CONTRAST);
    // The back starts with the front's values and keeps them unless its own are enabled below.
    p.ulBrightnessFront = p.ulBrightnessBack = stepIndex(CapFloat(ICAP_BRIGHTNESS), brightnessStep);
    p.ulContrastFront = p.ulContrastBack = stepIndex(CapFloat(ICAP_CONTRAST), contrastStep);
    // With a prescan the back follows the front, in the tone tables below as well.
    const bool ownBack = !prescan || backgroundOnly;
    if (ownBack && CapSInt(CCAP_VUMM_BACKBRIGHTNESSENABLED) != 0) {
        p.ulBrightnessBack = stepIndex(CapFloat(BackSideTwin(ICAP_BRIGHTNESS)), brightnessStep);
    }
    if (ownBack && CapSInt(CCAP_VUMM_BACKCONTRASTENABLED) != 0) {
        p.ulContrastBack = stepIndex(CapFloat(BackSideTwin(ICAP_CONTRAST)), contrastStep);
    }

    // Tone tables. Without a gamma setting they are the identity: the scanner's library
    // builds its curve from the brightness and contrast indexes, and takes the tables as
    // they are where an index is 0.
    for (auto* tables : {p.abToneFront, p.abToneBack}) {
        for (int channel = 0; channel < 4; ++channel) {
            MakeLinearTable(tables[channel], kToneTableSize);
        }
    }
    if (CapSInt(CCAP_VUMM_GAMMAMODE) != 0) {
        const TW_UINT32 method = CapUInt(CCAP_VUMM_GAMMAMETHOD);
        // One bit of the method decides for each table between the stored curve and a table
        // computed from the gamma value. Bits 0 to 3 are the front's channels, bits 4 to 7 the
        // back's: a method of 0x12 takes the curves for channel 1 of the front and channel 0 of
        // the back.
        auto fill = [&](uint8_t* table, TW_UINT16 curve, TW_UINT16 gamma, unsigned bit) {
            if ((method & (1u << bit)) != 0) {
                char item[kToneTableSize] = {};
                GetCapStrValue(pool, curve, item, sizeof item);
                // The curve is binary and a 0 in it is a value, so it is copied by size and not as
                // a string.
                std::memcpy(table, item, kToneTableSize);
            } else {
                MakeGammaTable(CapFloat(gamma), table, kToneTableSize);
            }
        };
        for (unsigned channel = 0; channel < 4; ++channel) {
            const auto curve = static_cast<TW_UINT16>(CCAP_VUMM_GRAYCURVE + channel);
            const auto gamma = static_cast<TW_UINT16>(CCAP_VUMM_GRAYGAMMA + channel);
            fill(p.abToneFront[channel], curve, gamma, channel);
            if (prescan) {
                std::memcpy(p.abToneBack[channel], p.abToneFront[channel], kToneTableSize);
            } else {
                fill(p.abToneBack[channel], BackSideTwin(curve), BackSideTwin(gamma), channel + 4);
            }
        }
        // This has to come after the brightness and contrast were set above. An index other than 0
        // would not let the gamma tables be taken as they are.
        p.ulBrightnessFront = p.ulBrightnessBack = 0;
        p.ulContrastFront = p.ulContrastBack = 0;
    }

    const bool textEnhance = CapSInt(CCAP_VUM_TEXTENHANCE) != 0;
    // Left at 0 with type detection, and for black and white pages with text enhancement.
    if (!detectType && (pixelType != TWPT_BW || !textEnhance)) {
        p.usBleedThrough = static_cast<uint16_t>(CapSInt(CCAP_VUM_BLEEDTHROUGH));
        p.usBleedThroughThreshold = static_cast<uint16_t>(CapSInt(CCAP_VUM_BLEEDTHROUGH_THRESHOLD));
    }

    p.bColorSaturation = static_cast<uint8_t>(CapSInt(CCAP_VUM_COLORSATURATION));
    if (detectType) {
        p.ulDetectTypeThreshold = CapUInt(CCAP_VUM_DETECTPAGETYPE_THRESHOLD);
        p.ulDetectTypeAmount = CapUInt(CCAP_VUM_DETECTPAGETYPE_AMOUNT);
        p.ulBinarizeMethod = CapUInt(CCAP_VUMM_DETECTPAGETYPE_BWMODE);
        p.ulDetectGrayThreshold = CapUInt(CCAP_VUM_DETECTPAGETYPE_GRAY_THRESHOLD);
        p.ulDetectGrayAmount = CapUInt(CCAP_VUM_DETECTPAGETYPE_GRAY_AMOUNT);
        const TW_INT32 mode = CapSInt(CCAP_VUM_DETECTPAGETYPE_MODE);
        p.bAutoDetectMode = mode == 2 ? 2 : mode == 1 ? 1 : 0;
        // Detection keeps the colour saturation in mode 1 alone.
        if (p.bAutoDetectMode != 1) {
            p.bColorSaturation = 0;
        }
        p.ulEPubFilter = 0;
    } else if (pixelType == TWPT_BW) {
        p.bColorSaturation = 0;
        // The capability counts from 1, the scanner from 0.
        p.ulEPubFilter = static_cast<uint32_t>(CapSInt(CCAP_VUM_EPUBFILTER) - 1);
        char halftone[sizeof(TW_STR32)] = {};
        GetCapStrValue(pool, ICAP_HALFTONES, halftone, sizeof halftone);
        halftone[sizeof halftone - 1] = 0;
        // Error diffusion wins over text enhancement. ApplyFinalImageFilter makes the same choice
        // with other numbers.
        p.ulBinarizeMethod = std::strcmp(halftone, "Error Diffusion") == 0 ? 1 : textEnhance ? 2 : 0;
    } else {
        p.ulEPubFilter = 0;
    }

    p.bAutoResolution = static_cast<uint8_t>(CapSInt(CCAP_VUM_AUTORESOLUTION));
    p.bRemoveShadow = static_cast<uint8_t>(CapSInt(CCAP_VUM_REMOVESHADOW));
    p.bRemoveShadowAction = static_cast<uint8_t>(CapSInt(CCAP_VUMM_REMOVESHADOW_ACTION));
    p.bRotateFeedingDirection = static_cast<uint8_t>(CapSInt(CCAP_VUM_ROTATEFEEDINGDIRECTION));
}

// ---------------------------------------------------------------------------------------
// Device events and the idle work

bool CHalvZTDS::PostDeviceEvent(TW_UINT32 event) {
    // Stored before the notification goes out, because the client fetches the event with
    // GetDeviceEvent from inside its callback. If the result is false the source no longer exists,
    // and the caller must return without touching a member.
    mDeviceEvent = event;
    // The client may close the source from inside its callback.
    const std::weak_ptr<int> alive = mLifeToken;
    ztq::NotificationCenter::defaultCenter().post(kDeviceEventNotification);
    return !alive.expired();
}

// Gives the panels and the client a turn during long scanner calls: the timers of ScanPage and
// ReadImage call it, and ReadImage and FinishScan also call it directly. A stop on the scan panel
// or the progress window aborts the scan. Since the client may close the source during the event,
// a direct caller has to check mLifeToken afterwards.
void CHalvZTDS::Idle() {
    if (mWindowController != nullptr) {
        if (mWindowController->isScanPanelVisible()) {
            mWindowController->idleScanPanel();
            // The value 2 is the panel's stop, as in WaitForUserAction.
            if (mWindowController->scanPanelStatus() == 2 && mScanner != nullptr) {
                mScanner->AbortScan();
            }
        }
        if (mWindowController->idleProgress() && mScanner != nullptr) {
            mScanner->AbortScan();
        }
    }
    // The application (without the driver window) may abort from this event's callback.
    if (mShowUI == 0 && ztq::ds::CurrentClientKind() == kClientHostApplication) {
        // During the callback mDeviceEvent says that a page is being read, which is what
        // RequestAbort checks. Afterwards the earlier event is put back, but not if the source has
        // gone.
        const TW_UINT32 kept = mDeviceEvent;
        if (PostDeviceEvent(kDeviceEventReadingPage)) {
            mDeviceEvent = kept;
        }
    }
}

// Takes effect while the reading event is the current one, which is the time of the callback from
// Idle. At other times it returns false and the scan goes on.
bool CHalvZTDS::RequestAbort() {
    if (mDeviceEvent != kDeviceEventReadingPage || mScanner == nullptr) {
        return false;
    }
    mScanner->AbortScan();
    return true;
}

// ---------------------------------------------------------------------------------------
// One page

uint32_t CHalvZTDS::ScanPage(tagScanParam* param) {
    // Scans one page while Idle keeps running, then writes what the scanner detected back to the
    // capabilities and the detected size. The parameters serve as input and output, so IsBlankPage
    // and GetImageInfo pass a copy.
    if (mScanner == nullptr || param == nullptr) {
        return sc::kErrSequence;
    }
    const bool detectSize = CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0;
    const bool textDirection = CapSInt(CCAP_VUM_RECOGNIZE_DIRECTION) != 0;
    const bool detectType = CapSInt(CCAP_VUM_DETECTPAGETYPE) != 0;
    const bool autoResolution = CapSInt(CCAP_VUM_AUTORESOLUTION) != 0;
    uint32_t result;
    {
        // The inner scope ends the timer before the result is looked at.
        const IdleTimer timer(kScanIdleInterval, this);
        if (!timer.valid()) {
            return sc::kErrNoMemory;
        }
        result = mScanner->ScanPage(param);
    }
    // A page held after a double feed is a delivered page, and its detected values are recorded as
    // well.
    if (result != sc::kErrNone && result != sc::kErrDoubleFeedContinue) {
        return result;
    }
    if (autoResolution || textDirection || detectSize) {
        uint32_t resolution = param->ulResolution;
        if (autoResolution) {
            resolution = param->ulDetectedResolution;
            // The capabilities now describe this page and not the client's choice. EndBatch and
            // RecoverScan set them to the default resolution again.
            SetCapFloat(ICAP_XRESOLUTION, static_cast<float>(resolution));
            SetCapFloat(ICAP_YRESOLUTION, static_cast<float>(resolution));
        }
        // Pixels become 1/1200 inch: 2480 pixels at 300 dpi are 9920 units. A resolution of 0
        // would divide by zero, so the earlier size is kept then.
        if (resolution != 0) {
            mDetectedWidth = static_cast<float>(param->ulOutWidth) * kInternalUnitsPerInch /
                             static_cast<float>(resolution);
            mDetectedLength =
                static_cast<float>(param->ulOutRows) * kInternalUnitsPerInch / static_cast<float>(resolution);
        }
    }
    if (detectType) {
        SetCapSInt(ICAP_PIXELTYPE, param->ulOutPixelType == 1   ? TWPT_GRAY
                                   : param->ulOutPixelType == 0 ? TWPT_BW
                                                                : TWPT_RGB);
    }
    return result;
}

// Makes the next page ready. Images left on the current sheet need no new start; otherwise the
// parameters are built, the panels shown, the client told, the feeder checked and the sheet
// started and scanned. TWRC_SUCCESS means a page can be transferred, and TWRC_CHECKSTATUS with the
// condition code TWCC_SUCCESS asks the caller to call again. On TWRC_CANCEL the source may already
// be gone.
TW_UINT16 CHalvZTDS::PrepareScan() {
    if (mScanner == nullptr) {
        return CDataSource::PrepareScan();
    }
    // A stop belongs to the batch it ended, so starting a page forgets it.
    mBatchStopped = 0;
    mStopCode = 0;
    const bool backgroundOnly = ztq::ds::IsBackgroundOnlyHost();
    const TW_INT32 manualFeed = backgroundOnly ? 0 : CapSInt(CCAP_VUM_MANUALFEED);
    const bool jamless = !backgroundOnly && CapSInt(CCAP_VUM_FEEDER_JAMLESS) != 0;
    const bool indicators = CapSInt(CAP_INDICATORS) != 0;

    uint32_t result = sc::kErrNone;
    if (mPendingPages > 0) {
        // Pages the window scanned earlier still need the final filters. The back of a sheet just
        // fed was scanned with the right parameters already.
        if (mScanMode != kScanModePrescan && mScanMode != kScanModeContinueDialog && mSheetsLeft > 0) {
            result = ApplyFinalImageFilter();
        }
    } else {
        // Built anew for a new sheet, because the scan mode, the remaining count and the
        // capabilities may have changed since the last one.
        BuildScanParam(&mScanParam);
        mScanner->SetEzKeyAbort(0);

        // A prescan shows no panels, and neither do the two modes named here while the driver
        // window is open.
        const bool panels =
            mScanMode != kScanModePrescan &&
            !(mShowUI != 0 && (mScanMode == kScanModeAfterPrescan || mScanMode == kScanModeCompleteEmpty));
        if (panels) {
            if (mWindowController == nullptr) {
                // A host without windows scans without panels; that is no failure.
                const TW_UINT16 kept = mConditionCode;
                CreateUserInterface();
                mConditionCode = kept;
            }
            if (mWindowController != nullptr) {
                mWindowController->updateScanPanel(kPanelScanning);
                if (manualFeed == 0) {
                    mWindowController->hideScanPanel();
                } else {
                    mScanner->SetEzKeyAbort(2);
                    mWindowController->showScanPanel();
                }
            }
        }
        // The client may close the source from this event. The return must come before the next
        // member is used.
        if (mScanMode != kScanModePrescan && !PostDeviceEvent(kDeviceEventScanStarting)) {
            return TWRC_CANCEL;
        }
        if (mWindowController != nullptr) {
            mWindowController->setShield(true);
            if (indicators) {
                mWindowController->showProgressWindow();
                mWindowController->resumeProgressWindow();
            }
        }

        // The scanner's error is saved and put back around the feeder check, so StartScan finds it
        // as it was before the check.
        const uint32_t kept = mScanner->GetScannerError();
        uint32_t error = 0;
        if (!IsDocumentReady(&error)) {
            // A feeder that is not ready and gives no reason counts as empty.
            result = error != 0 ? error : sc::kErrNoPage;
        } else {
            mScanner->SetScannerError(kept);
            result = mScanner->StartScan(&mScanParam);
            if (result == sc::kErrNone) {
                if (mScanMode != kScanModePrescan && !PostDeviceEvent(kDeviceEventScanAccepted)) {
                    return TWRC_CANCEL;
                }
                result = ScanPage(&mScanParam);
                if (result == sc::kErrNone || result == sc::kErrDoubleFeedContinue) {
                    const TW_INT32 remaining = RemainingTransfers();
                    // The back is counted when the client still wants more than one image. With
                    // one transfer left in duplex the count is 1, so the back is not offered.
                    mPendingPages = mScanParam.ulSideMode == 2 && (remaining > 1 || remaining == -1) ? 2 : 1;
                }
            }
        }
        if (indicators && mWindowController != nullptr) {
            mWindowController->resumeProgressWindow();
        }
    }
    if (result == sc::kErrNone) {
        return TWRC_SUCCESS;
    }

    // An answer of TWRC_SUCCESS takes the held page, and TWRC_CHECKSTATUS makes the caller scan
    // again. When the user cancels, a held double feed becomes the plain error, and the alert
    // below reports it.
    if (jamless && IsFeedError(result)) {
        const TW_UINT16 answer = ShowContinueModeAlert(result);
        if (answer != TWRC_CANCEL) {
            return answer;  // take the held page, or scan again
        }
        if (result == sc::kErrDoubleFeedContinue) {
            result = sc::kErrDoubleFeed;
        }
    }
    // With manual feeding an empty feeder is no error: the panel waits for a sheet. The cleared
    // condition code together with TWRC_CHECKSTATUS is what the loops in PerformSkipBlankPages and
    // GetImageInfo take as the request to call again.
    if (manualFeed != 0 && (result == sc::kErrNoPage || result == sc::kErrNoPaper)) {
        if (mWindowController != nullptr) {
            mWindowController->updateScanPanel(kPanelWaiting);
        }
        if (!WaitForUserAction(manualFeed == kManualFeedAutoStart)) {
            mConditionCode = TWCC_SUCCESS;
            if (mWindowController != nullptr) {
                mWindowController->updateScanPanel(kPanelContinued);
            }
            return TWRC_CHECKSTATUS;
        }
        // The user ended the batch. If pages were transferred this is a normal end without an
        // alert; if there were none, kErrNoPage goes on to the alert below.
        result = mPagesTransferred == 0 ? sc::kErrNoPage : sc::kErrNone;
        StopBatch(sc::kErrStopped);
        if (mWindowController != nullptr) {
            mWindowController->updateScanPanel(kPanelIdle);
        }
        if (result == sc::kErrNone) {
            return TWRC_CANCEL;
        }
    }
    const TW_UINT16 answer = ShowAlert(result);
    // A code without an alert (the end of the batch) has no page to go on with.
    if (answer == TWRC_SUCCESS && mPendingPages > 0) {
        return TWRC_SUCCESS;
    }
    StopBatch(result);
    // No page is held here, so TWRC_SUCCESS must not leave: the caller would start to read rows.
    return answer == TWRC_SUCCESS ? TWRC_CANCEL : answer;
}

// ---------------------------------------------------------------------------------------
// Rows and the end of an image

TW_UINT16 CHalvZTDS::ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows) {
    if (mScanner == nullptr) {
        return CDataSource::ReadImage(buffer, bytesPerRow, rows);
    }
    const std::weak_ptr<int> alive = mLifeToken;
    // A read shorter than the timer's interval would otherwise give the panels and the client no
    // turn. The source may be closed during this call, hence the check right after it.
    Idle();
    if (alive.expired()) {
        return TWRC_CANCEL;
    }
    uint32_t result;
    {
        const IdleTimer timer(kReadIdleInterval, this);
        result = timer.valid() ? mScanner->ReadLines(buffer, bytesPerRow, *rows) : sc::kErrNoMemory;
    }
    if (result == sc::kErrNone) {
        return TWRC_SUCCESS;
    }
    const TW_UINT16 answer = ShowAlert(result);
    // When the user lets an error pass, rows that were read are still handed over. With no rows
    // there is nothing to go on with, and the answer becomes TWRC_CANCEL below.
    if (answer == TWRC_SUCCESS && *rows != 0) {
        return TWRC_SUCCESS;
    }
    StopBatch(result);
    return answer == TWRC_SUCCESS ? TWRC_CANCEL : answer;
}

TW_UINT16 CHalvZTDS::FinishScan() {
    if (mScanner == nullptr) {
        return CDataSource::FinishScan();
    }
    // The same two conditions as in FeedsContinuously, computed here because the loop below
    // depends on them.
    const bool feeding = CapSInt(CAP_AUTOFEED) != 0 || CapSInt(CAP_AUTOSCAN) != 0;
    const bool countUnknown = mScanMode == kScanModeScan && feeding && RemainingTransfers() == -1;
    const bool jamless = !ztq::ds::IsBackgroundOnlyHost() && CapSInt(CCAP_VUM_FEEDER_JAMLESS) != 0;
    uint32_t error = sc::kErrNone;
    // With jam-less feeding no error is looked for here and the page is simply completed.
    // PendingEndXfers meets the feed errors and asks the user about them.
    if (!jamless) {
        const bool continuous = countUnknown || (mScanner->GetStoredParam().bBatch != 0 &&
                                                 !mScanner->IsPageEndedInContinueMode());
        if (continuous) {
            // The next page is queued (or the batch ended) before this one is done.
            uint32_t count = 0;
            uint32_t laterPage = sc::kErrNone;
            // Waits until the scanner has queued a page or reports an error, with Idle and a slice
            // of the run loop in between, so the user can still abort. The source may be closed in
            // Idle, so the token is taken and tested in each round.
            for (;;) {
                error = mScanner->GetScannerError();
                count = StatusWord(*mScanner, "BatchTransferCount", &laterPage);
                // The scanner's own error comes first; the one that came with the count is used
                // when there is none.
                if (error == sc::kErrNone) {
                    error = laterPage;
                }
                if (error != sc::kErrNone || count != 0) {
                    break;
                }
                const std::weak_ptr<int> alive = mLifeToken;
                Idle();
                if (alive.expired()) {
                    return TWRC_CANCEL;
                }
                ztq::mainRunLoop().runFor(kPollSlice);
            }
            // An error on a sheet still queued is that sheet's: its ScanPage reports it,
            // after this sheet's sides.
            if (count != 0 || laterPage != sc::kErrNone || error == sc::kErrNoPaper ||
                error == sc::kErrStopped || error == sc::kErrEndOfBatch) {
                // What remains to be shown is an error of this sheet with nothing queued behind
                // it. An empty feeder, a stop and the end of the batch do not spoil the page that
                // was just read.
                error = sc::kErrNone;
            }
        } else {
            // Three sources are asked in order and the first error found wins: the scanner's
            // error, then the codes of the two status requests. The status words themselves are
            // not used.
            error = mScanner->GetScannerError();
            uint32_t code = 0;
            StatusWord(*mScanner, "ScannerErrorStatus", &code);
            if (error == sc::kErrNone) {
                error = code;
            }
            StatusWord(*mScanner, "DocumentReadyStatus", &code);
            if (error == sc::kErrNone) {
                error = code;
            }
        }
    }
    if (error == sc::kErrNone) {
        mScanner->ScanComplete();
        return TWRC_SUCCESS;
    }
    const TW_UINT16 answer = ShowAlert(error);
    if (answer == TWRC_SUCCESS) {
        mScanner->ScanComplete();
        return TWRC_SUCCESS;
    }
    // The user did not accept the page, so it is not completed here. RecoverScan calls
    // ScanComplete when it drops the batch.
    StopBatch(error);
    return answer;
}

// Drops what is left of the batch: the counters go to 0 so that the next PrepareScan starts a new
// sheet, the page is completed before the scan is finished, and the windows are put away before
// the base class does its part.
void CHalvZTDS::RecoverScan() {
    if (CapSInt(CCAP_VUM_AUTORESOLUTION) != 0) {
        SetCapFloat(ICAP_XRESOLUTION, kDefaultResolution);
        SetCapFloat(ICAP_YRESOLUTION, kDefaultResolution);
    }
    mPendingPages = 0;
    mSheetsLeft = 0;
    if (mScanner != nullptr) {
        mScanner->ScanComplete();
        mScanner->FinishScan();
    }
    if (mWindowController != nullptr) {
        mWindowController->setShield(false);
        mWindowController->hideProgressWindow();
        mWindowController->hideScanPanel();
    }
    CDataSource::RecoverScan();
}

// The normal end of a batch, called from PendingEndXfers. It closes the windows and returns the
// state to enabled, so the client has to start a new transfer. The scanner is not touched here.
void CHalvZTDS::EndBatch() {
    if (mWindowController != nullptr) {
        mWindowController->setShield(false);
        mWindowController->hideMainWindow();
        mWindowController->hideProgressWindow();
        mWindowController->hideScanPanel();
        mWindowController->closeRequest(false);
        mWindowController->updateScanPanel(kPanelIdle);
    }
    SetState(kDSEnabled);
    mPagePending = 0;
    mImageInfoValid = 0;
    mDeviceEvent = kDeviceEventIdle;
    // ScanPage wrote the last page's detected resolution to these capabilities, and BuildScanParam
    // would read it as the setting for the next batch.
    if (CapSInt(CCAP_VUM_AUTORESOLUTION) != 0) {
        SetCapFloat(ICAP_XRESOLUTION, kDefaultResolution);
        SetCapFloat(ICAP_YRESOLUTION, kDefaultResolution);
    }
}

// ---------------------------------------------------------------------------------------
// Image information and device events

TW_UINT16 CHalvZTDS::GetImageInfo(pTW_IDENTITY origin, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* info = static_cast<pTW_IMAGEINFO>(data);
    *info = TW_IMAGEINFO{};
    // Default values are filled in before the state is checked, so a refused request also leaves
    // defined data. A size of -1 stands for unknown.
    info->XResolution = ztq::ds::Fix32FromWord(FloatToFix32(CapFloat(ICAP_XRESOLUTION)));
    info->YResolution = ztq::ds::Fix32FromWord(FloatToFix32(CapFloat(ICAP_YRESOLUTION)));
    info->ImageWidth = -1;
    info->ImageLength = -1;
    info->SamplesPerPixel = 1;
    info->BitsPerSample[0] = 1;
    info->BitsPerPixel = 1;

    const TW_UINT32 kind = ztq::ds::CurrentClientKind();
    // A request without an origin comes from the source itself. It is not refused after a failure,
    // and its own failure is not recorded.
    const bool refusable = origin != nullptr && refusesAfterFailure(kind);
    if ((mState != kDSXferReady && mState != kDSTransferring) ||
        (refusable && mImageInfoValid == kImageInfoFailed)) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }

    auto fill = [&]() -> TW_UINT16 {
        // With these settings the size is known once the page has been scanned, not from the
        // capabilities.
        const bool detection =
            CapSInt(CCAP_VUM_AUTORESOLUTION) != 0 || CapSInt(CCAP_VUM_DETECTPAGESIZE) != 0 ||
            CapSInt(CCAP_VUM_RECOGNIZE_DIRECTION) != 0 || CapSInt(CCAP_VUM_DETECTPAGETYPE) != 0;
        const bool skipAhead = CapSInt(CCAP_VUM_BLANKSKIP) != 0 && RemainingTransfers() == -1 &&
                               mScanMode != kScanModePrescan && mScanMode != kScanModeAfterPrescan;
        const bool buffered = mScanMode == kScanModeComplete || mScanMode == kScanModeContinue;
        // With detection the page is scanned now unless one is already pending, but not when blank
        // skipping runs with an unlimited count. The buffered modes call PrepareScan even with
        // images pending, because that is where the final filters are applied.
        if (mScanner != nullptr && ((mPendingPages <= 0 && detection && !skipAhead) || buffered)) {
            TW_UINT16 rc;
            // Repeats while PrepareScan asks for it, for instance after a sheet was fed by hand.
            // The condition code is cleared first because the loop's end depends on it.
            do {
                mConditionCode = TWCC_SUCCESS;
                rc = PrepareScan();
            } while (rc == TWRC_CHECKSTATUS && mConditionCode == TWCC_SUCCESS);
            if (rc != TWRC_SUCCESS) {
                return rc;
            }
        }
        const TW_UINT16 rc = CDataSource::GetImageInfo(origin, info);
        if (rc != TWRC_SUCCESS) {
            return rc;
        }
        // The true size of a buffered page is what the scanner reports after the filters. A copy
        // of the parameters takes it, so mScanParam stays as it was.
        if (buffered && mScanner != nullptr) {
            tagScanParam page = mScanParam;
            if (mScanner->ScanPage(&page) != sc::kErrNone) {
                return SetConditionCode(TWCC_CHECKDEVICEONLINE, TWRC_FAILURE);
            }
            info->ImageWidth = static_cast<TW_INT32>(page.ulOutWidth);
            info->ImageLength = static_cast<TW_INT32>(page.ulOutRows);
        } else if (!detection) {
            if (CapSInt(CCAP_VUM_FOLDLARGESIZE) != 0) {
                // The two halves of a folded sheet lie side by side in one image: a width of 2480
                // becomes 4960.
                info->ImageWidth *= 2;
            }
            const TW_INT32 orientation = CapSInt(CCAP_VUM_DATAORIENTATION);
            const bool kept = mScanner != nullptr && mScanner->IsImageBufferProtected();
            // An image turned by 90 or 270 degrees is as wide as the page is long: 2480 by 3508
            // becomes 3508 by 2480. It stays as it is while the image buffer is protected.
            if ((orientation == kOrientation90 || orientation == kOrientation270) && !kept) {
                std::swap(info->ImageWidth, info->ImageLength);
            }
        }
        const TW_INT16 samples = std::max<TW_INT16>(info->SamplesPerPixel, 1);
        const auto width = static_cast<TW_UINT32>(std::max<TW_INT32>(info->ImageWidth, 0));
        // Rows of one-bit pixels are rounded up to whole bytes: 2481 pixels need 311. Otherwise a
        // sample takes one byte, so 2480 pixels with 3 samples need 7440.
        TW_UINT32 bytes =
            info->BitsPerSample[0] == 1 ? (width + 7) / 8 : width * static_cast<TW_UINT32>(samples);
        if (kind == kClientMicrosoft && samples == 1) {
            // This client takes only even row lengths.
            if (info->BitsPerSample[0] != 1) {
                // An odd row loses its last byte, and the width follows so that the two agree:
                // 2481 grey pixels become 2480.
                bytes &= ~1u;
                info->ImageWidth = static_cast<TW_INT32>(bytes);
            } else if (bytes > 1 && (bytes & 1u) != 0) {
                // With one-bit pixels a byte less is eight pixels less: 311 bytes become 310, and
                // the width is set to 2480. A row of a single byte is left alone.
                --bytes;
                info->ImageWidth = static_cast<TW_INT32>(bytes * 8);
            }
        }
        // Kept on success alone; the row length has to match the width that was reported to the
        // client.
        mImageInfo = *info;
        mBytesPerRow = bytes;
        return TWRC_SUCCESS;
    };
    const TW_UINT16 result = fill();
    // Remembered until the image or the batch ends, so that these clients are refused at the top
    // and do not start another scan by asking again.
    if (result != TWRC_SUCCESS && refusable) {
        mImageInfoValid = kImageInfoFailed;
    }
    return result;
}

// Returns the event that PostDeviceEvent stored, which the client normally fetches from inside the
// notification. Reading does not clear it, so asking twice without a new event gives the same
// answer.
TW_UINT16 CHalvZTDS::GetDeviceEvent(pTW_IDENTITY, TW_MEMREF data) {
    if (mState < kDSOpen || mState > kDSTransferring) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* event = static_cast<pTW_DEVICEEVENT>(data);
    *event = TW_DEVICEEVENT{};
    event->Event = mDeviceEvent;
    return TWRC_SUCCESS;
}
