// The model data source's end of a transfer: whether another image follows and
// producing it (the next sheet of a continuously fed batch, blank pages dropped, the
// continue-mode dialog after a feed error, a sheet fed by hand), the end of the batch,
// the reset of pending transfers, and the final filters of pages the driver window
// scanned earlier.
//
//   PendingEndXfers        MSG_ENDXFER
//   ResetPendingXfers      MSG_RESET
//   IsBlankPage            the next page, dropped when blank
//   PerformSkipBlankPages  scans ahead to the next image that is not blank
//   WaitForUserAction      the scan panel's wait for a sheet fed by hand
//   ApplyFinalImageFilter  the settings dictionary of CHalvZT::ApplyImageFilter
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "caps/CapHelperExports.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "model/HalvZTDS.h"
#include "model/PageLoopCommon.h"
#include "vscanner/ScannerProtocol.h"

namespace plist = ztq::plist;
namespace sc = ztq::scanner;
using namespace ztq::ds::pageloop;

namespace {

// The notice goes out from a one-shot timer on the main run loop, so PendingEndXfers has already
// set the count and returned before the client hears of the next image.
constexpr std::chrono::milliseconds kXferReadyDelay{200};
// The continue-mode dialog may come back for one sheet; a scanner that fails the same
// way every time must not keep the client for ever.
constexpr int kMaxContinueRounds = 20;
// A scan ahead over blank pages ends with the feeder; this only bounds a scanner that
// keeps answering blank pages.
constexpr int kMaxSkipRounds = 100000;

}  // namespace

// Tells whether the next sheet follows without another StartScan. Either an unlimited number of
// pages is being fed in plain scan mode, or the running scan was started with bBatch and its page
// did not end in continue mode. BuildScanParam also sets bBatch for blank skipping, so the second
// case can hold with a fixed transfer count. Callers refill mPendingPages themselves when this is
// true.
bool CHalvZTDS::FeedsContinuously() const {
    const bool feeding = CapSInt(CAP_AUTOFEED) != 0 || CapSInt(CAP_AUTOSCAN) != 0;
    // RemainingTransfers hands a capability value of -1 through unchanged, and that is the
    // unlimited case. A count of 5 with 2 pages transferred gives 3 and does not qualify.
    const bool countUnknown = mScanMode == kScanModeScan && feeding && RemainingTransfers() == -1;
    return countUnknown || (mScanner != nullptr && mScanner->GetStoredParam().bBatch != 0 &&
                            !mScanner->IsPageEndedInContinueMode());
}

// The value mPendingPages is refilled with when a new sheet begins: front and back in duplex,
// otherwise the one side.
TW_INT32 CHalvZTDS::ImagesPerSheet() const {
    return CapSInt(CAP_DUPLEXENABLED) != 0 ? 2 : 1;
}

// ---------------------------------------------------------------------------------------
// Blank pages

uint32_t CHalvZTDS::IsBlankPage(uint8_t* blank, tagScanParam* out) {
    // The page is scanned into a copy, so its output fields do not land in mScanParam. A caller
    // that needs them passes out. ScanPage still writes detected resolution and pixel type to the
    // capabilities.
    tagScanParam page = mScanParam;
    const uint32_t result = ScanPage(&page);
    uint8_t isBlank = 0;
    // The blank flag is read just when a page was delivered. After a failure it stays 0, the same
    // as for a page with content, so callers must test the returned code before they look at the
    // flag.
    if (result == sc::kErrNone || result == sc::kErrDoubleFeedContinue) {
        isBlank = page.bBlankResult;
    }
    if (blank != nullptr) {
        *blank = isBlank;
    }
    if (out != nullptr) {
        *out = page;
    }
    // A page worth keeping stays held by the scanner for the transfer, so ScanComplete is not
    // called for it. A page held after a double feed is kept even when it is blank, because the
    // user still has to decide about it.
    if (result == sc::kErrDoubleFeedContinue || (result == sc::kErrNone && isBlank == 0)) {
        return result;
    }
    if (mScanner != nullptr) {
        mScanner->ScanComplete();  // the blank page, or the failed one, is dropped
    }
    return result;
}

// Each round calls PrepareScan, which starts a sheet or goes on with the current one, and then
// IsBlankPage, which drops the page if it is blank. kErrNone means an image is held, kErrNoPage
// that the feeder ran out, and kErrStopped that PrepareScan gave up. Other codes are those of the
// failed page. The scan mode and both page counters are updated on the way.
uint32_t CHalvZTDS::PerformSkipBlankPages(uint8_t* blank) {
    const bool blankSkip = CapSInt(CCAP_VUM_BLANKSKIP) != 0;
    uint8_t lastBlank = 0;
    bool previousBlank = false;
    uint32_t result = sc::kErrNone;
    for (int round = 0; round < kMaxSkipRounds; ++round) {
        // The tests below tell two meanings of TWRC_CHECKSTATUS apart by the condition code. A
        // code left over from an earlier round would be taken for this one's.
        mConditionCode = TWCC_SUCCESS;
        const TW_UINT16 rc = PrepareScan();
        // PrepareScan asks to be called again, for instance after the user fed a sheet by hand.
        // This uses up a round but drops no page.
        if (rc == TWRC_CHECKSTATUS && mConditionCode == TWCC_SUCCESS) {
            continue;
        }
        // A paper jam is reported as the end of the pages: the scan is closed here and the
        // condition code cleared, so the caller sees kErrNoPage.
        if (rc == TWRC_CHECKSTATUS && mConditionCode == TWCC_PAPERJAM) {
            if (mScanner != nullptr) {
                mScanner->ScanComplete();
                mScanner->FinishScan();
            }
            mConditionCode = TWCC_SUCCESS;
            result = sc::kErrNoPage;
            break;
        }
        // The scanner's own code is lost here. ScanAheadUntilImage reads it back with
        // GetScannerError when jam-less feeding needs it.
        if (rc != TWRC_SUCCESS) {
            result = sc::kErrStopped;
            break;
        }
        // Without blank skipping the page PrepareScan has just made ready is the next image,
        // whatever it shows.
        if (!blankSkip) {
            result = sc::kErrNone;
            break;
        }
        uint8_t isBlank = 0;
        const uint32_t code = IsBlankPage(&isBlank, nullptr);
        // When blank pages were dropped before the batch ended, the search found nothing and is
        // reported as kErrNoPage with no images pending. Without a dropped page the end of the
        // batch is passed on as it is.
        if (code == sc::kErrEndOfBatch) {
            result = previousBlank ? sc::kErrNoPage : sc::kErrEndOfBatch;
            if (previousBlank) {
                mPendingPages = 0;
            }
            break;
        }
        // This includes kErrDoubleFeedContinue. Its page is still held, and ScanAheadUntilImage
        // asks the user about it.
        if (code != sc::kErrNone) {
            result = code;
            break;
        }
        lastBlank = isBlank;
        if (isBlank == 0) {
            result = sc::kErrNone;
            break;
        }
        previousBlank = true;
        // A dropped page counts off like a transferred one. In duplex with a blank front,
        // mPendingPages goes from 2 to 1, so the next PrepareScan starts no new sheet and
        // IsBlankPage takes the back.
        mSheetsLeft = std::max(0, mSheetsLeft - 1);
        mPendingPages = std::max(0, mPendingPages - 1);
        if (mScanMode == kScanModeScan && FeedsContinuously()) {
            // PrepareScan calls StartScan when no images are pending. Refilling the count here
            // keeps it from starting the scanner again in the middle of a running batch.
            if (mPendingPages <= 0) {
                mPendingPages = ImagesPerSheet();  // the next sheet follows in the batch
            }
            continue;
        }
        // The sheet is used up and no batch is running. The buffered modes give way first: the
        // continue modes fall back to scanning from the feeder, and the complete mode becomes its
        // empty form, for which BuildScanParam turns bBatch off.
        if (mPendingPages <= 0) {
            if (mScanMode == kScanModeContinue || mScanMode == kScanModeContinueDialog) {
                mScanMode = kScanModeScan;
            } else if (mScanMode == kScanModeComplete) {
                mScanMode = kScanModeCompleteEmpty;
            }
            // The feeder is asked while the sheet's scan is still open, and the answer is used
            // after FinishScan. If another sheet lies ready, the next round's PrepareScan starts
            // it, as mPendingPages is 0 by then.
            const bool another = IsDocumentReady(nullptr);
            if (mScanner != nullptr) {
                mScanner->FinishScan();
            }
            if (!another) {
                result = sc::kErrNoPage;
                break;
            }
        }
    }
    // This is the flag of the last page examined without an error, and 0 if there was none.
    if (blank != nullptr) {
        *blank = lastBlank;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Manual feeding

bool CHalvZTDS::WaitForUserAction(bool autoStart) {
    // True means that the batch is to end, false that scanning goes on. Without a scanner there is
    // nothing to wait for.
    if (mScanner == nullptr) {
        return true;
    }
    // A negative delay counts as 0.
    const auto delay = std::chrono::seconds(std::max<TW_INT32>(0, CapSInt(CCAP_VUM_AUTOSTARTDELAY)));
    CUIController* panel = mWindowController.get();
    if (panel != nullptr) {
        panel->beginScanPanelModalSession();
        panel->setScanPanelOrigin();
    }
    bool stop = false;
    // The moment a sheet was first seen in the feeder; empty while the feeder is empty.
    std::optional<std::chrono::steady_clock::time_point> sheetSince;
    for (;;) {
        if (panel != nullptr) {
            panel->idleScanPanel();
        }
        // Running the main loop for one slice keeps the panel alive and sets the pace of the
        // polling.
        ztq::mainRunLoop().runFor(kPollSlice);
        if (autoStart) {
            // A sheet that lies in the feeder longer than the delay starts the scan.
            if (IsDocumentReady(nullptr)) {
                // The first sighting just notes the time, and taking the sheet out starts the
                // count again. With a delay of 3 s, a sheet seen at 0 s, removed at 2 s and put
                // back at 4 s starts the scan shortly after 7 s.
                const auto now = std::chrono::steady_clock::now();
                if (!sheetSince) {
                    sheetSince = now;
                } else if (now - *sheetSince > delay) {
                    break;
                }
            } else {
                sheetSince.reset();
            }
        }
        uint32_t code = 0;
        const uint32_t keys = StatusWord(*mScanner, "OperationpanelEZKeyStatus", &code);
        // Either of the two low bits ends the wait, provided the status was read without an error.
        // Bit 0 means go on and wins over bit 1: a value of 1 or 3 continues, a value of 2 stops.
        if (code == 0 && (keys & 3u) != 0) {
            stop = (keys & 1u) == 0;
            break;
        }
        // A panel status of 2 stops, another nonzero one continues. Without a panel the status
        // stays 0, so the wait ends by a key or by the automatic start.
        const int status = panel != nullptr ? panel->scanPanelStatus() : 0;
        if (status != 0) {
            stop = status == 2;
            break;
        }
    }
    // The loop is left by break alone, so the modal session begun above is ended on every way out.
    if (panel != nullptr) {
        panel->endScanPanelModalSession();
    }
    return stop;
}

// ---------------------------------------------------------------------------------------
// The next image

uint32_t CHalvZTDS::ContinueAfterFeedError(uint32_t code, bool jamless, bool blankSkip) {
    // The user is asked about the failed feed, and a rescan's result comes back to the same test,
    // so a second bad sheet asks again. kErrNone means a page can be transferred; another code is
    // for the caller to report.
    for (int round = 0; round < kMaxContinueRounds; ++round) {
        // A page held after a double feed is asked about in either feeding mode, other feed errors
        // just with jam-less feeding.
        const bool dialog = code == sc::kErrDoubleFeedContinue || (jamless && IsFeedError(code));
        if (!dialog) {
            return code;
        }
        const TW_UINT16 answer = ShowContinueModeAlert(code);
        if (answer == TWRC_SUCCESS) {
            return sc::kErrNone;  // the held page is taken
        }
        // The user refused the page. The continue code stands for a page that is held and usable,
        // as ScanPage treats it, so it is turned into the plain double feed error before it
        // leaves.
        if (answer != TWRC_CHECKSTATUS || mScanner == nullptr) {
            return code == sc::kErrDoubleFeedContinue ? sc::kErrDoubleFeed : code;
        }
        // Scan again: the scanner starts over with the same parameters.
        code = mScanner->StartScan(&mScanParam);
        if (code == sc::kErrNone) {
            uint8_t blank = 0;
            code = blankSkip ? IsBlankPage(&blank, nullptr) : ScanPage(&mScanParam);
            if (code == sc::kErrNone || code == sc::kErrDoubleFeedContinue) {
                // The rescan began a new sheet, so its sides are counted afresh.
                mPendingPages = ImagesPerSheet();
            }
        }
    }
    return code == sc::kErrDoubleFeedContinue ? sc::kErrDoubleFeed : code;
}

uint32_t CHalvZTDS::ScanAheadUntilImage(bool jamless) {
    // PerformSkipBlankPages does the search, and this loop adds the continue-mode dialog: taking
    // the held page ends it with kErrNone, scanning again starts another search. After the last
    // round the result is kErrStopped.
    for (int round = 0; round < kMaxContinueRounds; ++round) {
        uint32_t code = PerformSkipBlankPages(nullptr);
        // PerformSkipBlankPages reports a failed PrepareScan as kErrStopped. With jam-less feeding
        // the scanner's error replaces it, so that a feed error can still reach the dialog below.
        if (code == sc::kErrStopped && jamless && mScanner != nullptr && mScanner->GetScannerError() != 0) {
            code = mScanner->GetScannerError();
        }
        if (code == sc::kErrDoubleFeedContinue || (jamless && IsFeedError(code))) {
            const TW_UINT16 answer = ShowContinueModeAlert(code);
            if (answer == TWRC_SUCCESS) {
                return sc::kErrNone;
            }
            if (answer == TWRC_CHECKSTATUS) {
                continue;
            }
            return code == sc::kErrDoubleFeedContinue ? sc::kErrDoubleFeed : code;
        }
        return code;
    }
    return sc::kErrStopped;
}

// Runs after an image was transferred. It counts that image off, looks for the next one (scanning
// ahead where blank skipping, duplex, jam-less feeding or a running batch needs it), closes a
// used-up sheet, waits for a sheet fed by hand and then answers the client. Throughout, count is 0
// for the end of the batch and -1 for more images of unknown number.
TW_UINT16 CHalvZTDS::PendingEndXfers(pTW_IDENTITY origin, TW_MEMREF data) {
    if (mScanner == nullptr) {
        return CDataSource::PendingEndXfers(origin, data);
    }
    if (mState != kDSXferReady && mState != kDSTransferring) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* pending = static_cast<pTW_PENDINGXFERS>(data);
    // In a background-only host manual and jam-less feeding count as off, whatever the
    // capabilities say, so the wait for a sheet further down is not entered.
    const bool backgroundOnly = ztq::ds::IsBackgroundOnlyHost();
    const TW_INT32 manualFeed = backgroundOnly ? 0 : CapSInt(CCAP_VUM_MANUALFEED);
    bool jamless = !backgroundOnly && CapSInt(CCAP_VUM_FEEDER_JAMLESS) != 0;
    const TW_INT32 remaining = RemainingTransfers();
    const bool duplex = CapSInt(CAP_DUPLEXENABLED) != 0;
    const bool blankSkip = CapSInt(CCAP_VUM_BLANKSKIP) != 0;
    // Once the buffered sheets are used up, pages come from the feeder again. This must happen
    // before FeedsContinuously is called, because its test for an unlimited count requires plain
    // scan mode.
    if ((mScanMode == kScanModeContinue || mScanMode == kScanModeContinueDialog) && mSheetsLeft <= 0) {
        mScanMode = kScanModeScan;
    }
    mPagePending = 0;
    mImageInfoValid = 0;

    TW_INT32 count = 0;
    // A stopped batch looks for no further image: count stays 0 and the batch ends below.
    if (mBatchStopped != 0) {
        mConditionCode = TWCC_SUCCESS;
    } else {
        // The image just transferred is counted off. After the front of a duplex sheet one image
        // stays pending, and the sheet is kept open for it.
        mPendingPages = std::max(0, mPendingPages - 1);
        mSheetsLeft = std::max(0, mSheetsLeft - 1);
        if (mSheetsLeft > 0) {
            jamless = false;  // the window's buffered sheets have no feed errors
        }
        const bool continuous = FeedsContinuously();
        // A scanner error found after the count: feed errors of jam-less feeding end
        // the batch quietly, anything else is shown.
        auto checkScannerError = [&] {
            const uint32_t error = mScanner->GetScannerError();
            if (error == sc::kErrNone) {
                return;
            }
            if (jamless && IsFeedError(error)) {
                StopBatch(error);
                count = 0;
            } else if (ShowAlert(error) == TWRC_CANCEL) {
                StopBatch(sc::kErrStopped);
                count = 0;
            }
        };
        // The plain case needs no scan ahead: it is enough to know whether another document is
        // there, and that page is scanned when its transfer begins.
        if (!blankSkip && !duplex && !jamless && !continuous) {
            if ((mScanMode == kScanModeComplete && mSheetsLeft == 0) || remaining == 0) {
                count = 0;
            } else {
                count = GetPendingDocumentCount();
            }
            checkScannerError();
        } else {
            count = -1;
            uint32_t error = sc::kErrNone;
            bool consumedByBlank = false;
            if (blankSkip) {
                // Looks at the remaining sides, or at sheet after sheet in a running batch, until
                // one has content. For a duplex sheet outside a batch whose back is blank, the
                // count falls from 1 to 0, the loop ends, and the search for another sheet below
                // takes over.
                for (int round = 0; round < kMaxSkipRounds && (continuous || mPendingPages > 0); ++round) {
                    // Pages the window scanned earlier get the client's current settings before
                    // they are judged blank or not.
                    if (mSheetsLeft > 0 && mScanMode != kScanModeContinueDialog) {
                        ApplyFinalImageFilter();
                    }
                    if (mPendingPages <= 0) {
                        mPendingPages = ImagesPerSheet();
                    }
                    uint8_t blank = 0;
                    error = IsBlankPage(&blank, nullptr);
                    if (error != sc::kErrNone || blank == 0) {
                        break;
                    }
                    consumedByBlank = true;
                    mPendingPages = std::max(0, mPendingPages - 1);
                    mSheetsLeft = std::max(0, mSheetsLeft - 1);
                    // The last buffered sheet was blank, so the next page comes from the feeder.
                    if (mScanMode == kScanModeContinueDialog && mSheetsLeft == 0) {
                        mScanMode = kScanModeScan;
                    }
                    if (!continuous && mPendingPages <= 0) {
                        break;
                    }
                }
            } else if (mPendingPages > 0 || continuous) {
                // In a running batch the next sheet is already on its way, so its sides are
                // counted without a StartScan.
                if (mPendingPages <= 0) {
                    mPendingPages = ImagesPerSheet();
                }
                error = ScanPage(&mScanParam);
            }
            if (error != sc::kErrNone) {
                error = ContinueAfterFeedError(error, jamless, blankSkip);
            }
            // The sheet is used up without an error. If the feeder holds another, it is scanned
            // now; the two complete modes have no further sheet to look for.
            if (error == sc::kErrNone && mPendingPages <= 0 && mScanMode != kScanModeComplete &&
                mScanMode != kScanModeCompleteEmpty) {
                if (GetPendingDocumentCount() != 0) {
                    error = ScanAheadUntilImage(jamless);
                    // An error from here on belongs to the new search, so blank pages dropped
                    // earlier must not keep its alert from being shown.
                    consumedByBlank = false;
                } else {
                    error = mScanner->GetScannerError();
                }
            }
            // An error ends the batch (the end of the batch itself shows nothing).
            if (error != sc::kErrNone) {
                // No alert appears when manual feeding finds the feeder empty, since the wait
                // below handles that, nor when blank pages were dropped just before. The count
                // becomes 0 in either case; the batch is marked as stopped when the user cancels
                // the alert.
                if (!(manualFeed != 0 && error == sc::kErrNoPaper) && !consumedByBlank &&
                    ShowAlert(error) == TWRC_CANCEL) {
                    StopBatch(error);
                }
                count = 0;
                mPendingPages = 0;
            } else if (mPendingPages <= 0) {
                count = mScanMode == kScanModeComplete || mScanMode == kScanModeCompleteEmpty
                            ? 0
                            : GetPendingDocumentCount();
                checkScannerError();
            }
        }
    }

    if (mPendingPages <= 0) {
        uint32_t code = 0;
        // StatusWord fills code, so its call has to stand before the test of code. The stop
        // request is read before FinishScan closes the scan.
        if (StatusWord(*mScanner, "AbortState", &code) == CHalvZT::kStopRequested && code == 0) {
            StopBatch(sc::kErrStopped);
            count = 0;
        }
        mScanner->FinishScan();
        mPendingPages = 0;
    }

    // A sheet fed by hand.
    while (manualFeed != 0 && count == 0 && mBatchStopped == 0 && mScanMode != kScanModeComplete &&
           mScanMode != kScanModeCompleteEmpty && RemainingTransfers() != 0 && mPendingPages <= 0) {
        if (mWindowController != nullptr) {
            mWindowController->updateScanPanel(kPanelWaiting);
        }
        if (WaitForUserAction(manualFeed == kManualFeedAutoStart)) {
            // The stop code is kErrNone and not kErrStopped, which the test for a cancelled batch
            // below looks for. Ending a manual batch therefore answers TWRC_SUCCESS.
            StopBatch(sc::kErrNone);  // the user's end of the batch
            if (mWindowController != nullptr) {
                mWindowController->updateScanPanel(kPanelIdle);
            }
            break;
        }
        if (mWindowController != nullptr) {
            mWindowController->updateScanPanel(kPanelContinued);
        }
        // The user chose to go on but no sheet is there, so the panel returns to waiting.
        if (!IsDocumentReady(nullptr)) {
            continue;
        }
        if (!blankSkip && !jamless) {
            count = -1;  // the transfer's first strip scans the sheet
            break;
        }
        uint32_t error = ScanAheadUntilImage(jamless);
        // An image was found and ends the loop through count. With kErrNoPage or kErrNoPaper, as
        // after a blank sheet, count stays 0 and the wait for the next sheet begins again without
        // an alert.
        if (error == sc::kErrNone && mPendingPages > 0) {
            count = -1;
        } else if (error != sc::kErrNone && error != sc::kErrNoPage && error != sc::kErrNoPaper &&
                   ShowAlert(error) == TWRC_CANCEL) {
            StopBatch(sc::kErrStopped);
        }
    }

    if (count == 0 || mBatchStopped != 0) {
        // A stop is reported as TWRC_CANCEL to the host application alone; other clients get
        // TWRC_SUCCESS with a count of 0.
        const bool cancelled = mBatchStopped != 0 && mStopCode == sc::kErrStopped &&
                               ztq::ds::CurrentClientKind() == kClientHostApplication;
        EndBatch();
        pending->Count = 0;
        return cancelled ? TWRC_CANCEL : TWRC_SUCCESS;
    }
    // A limited transfer reports what is left of it, such as 3. Otherwise -1 becomes 65535 in the
    // unsigned field, which in TWAIN means more images of unknown number.
    pending->Count = static_cast<TW_UINT16>(remaining > 0 ? remaining : count);
    const CClientApp* client = CClientApp::Current();
    if (client != nullptr && client->RequireNextTransferRequest()) {
        // This client asks for a transfer-ready notice per image.
        InvalidateXferReadyTimer();
        // The callback captures this, and the source may be gone when the timer fires. The token
        // is tested before a member is touched.
        const std::weak_ptr<int> alive = mLifeToken;
        mXferReadyTimer =
            ztq::mainRunLoop().addTimer(kXferReadyDelay, false, [this, alive](ztq::RunLoop::TimerId) {
                if (alive.expired()) {
                    return;
                }
                // The one-shot timer has fired. Its id is cleared so that ResetPendingXfers does
                // not take the notice for one still to come.
                mXferReadyTimer = 0;
                ztq::NotificationCenter::defaultCenter().post(kXferReadyNotification);
            });
    } else {
        // Other clients may ask for the next image at once. In the branch with the timer the state
        // is left as it was.
        SetState(kDSXferReady);
        mPagePending = 1;
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CHalvZTDS::ResetPendingXfers(pTW_IDENTITY origin, TW_MEMREF data) {
    // While the notice is outstanding the state still says transferring, although that image is
    // finished. It is moved on before the base class is called.
    if (mState == kDSTransferring && mXferReadyTimer != 0) {
        SetState(kDSXferReady);
    }
    // The client must not be told of an image that is about to be dropped.
    InvalidateXferReadyTimer();
    const TW_UINT16 result = CDataSource::ResetPendingXfers(origin, data);
    if (result != TWRC_SUCCESS) {
        return result;
    }
    // A session that is further than open still has a scan under way. It is aborted first;
    // RecoverScan then clears the page counters and closes the page and the scan.
    if (mScanner != nullptr && mScanner->GetState() > kSessionOpen) {
        mScanner->AbortScan();
        RecoverScan();
    }
    mPagePending = 0;
    SetState(kDSEnabled);
    static_cast<pTW_PENDINGXFERS>(data)->Count = 0;
    mDeviceEvent = kDeviceEventIdle;
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Final filters of the window's pages

namespace {

// The step index of a -1000..1000 value, as the scan parameters take it.
int64_t toneStep(float value, float step) {
    // Steps are numbered from 1, and the added 1.5 is that first number plus a half for rounding.
    // With a step of 100, -1000 gives 1, 0 gives 11 and 1000 gives 21. A step of 0 or less gives
    // 0.
    return step > 0.0f ? static_cast<int64_t>((value + 1000.0f) / step + 1.5f) : 0;
}

}  // namespace

// Collects the image settings from the capabilities as they stand now and has the scanner apply
// them to a page scanned earlier. PrepareScan and PendingEndXfers call it while mSheetsLeft is
// above 0. Keys that do not fit the pixel type or the gamma mode are left out of the dictionary.
uint32_t CHalvZTDS::ApplyFinalImageFilter() {
    if (mScanner == nullptr) {
        return sc::kErrNone;
    }
    CCapPool* pool = mCapPool.get();
    const TW_INT32 pixelType = CapSInt(ICAP_PIXELTYPE);
    const bool bw = pixelType == TWPT_BW;
    const bool textEnhance = CapSInt(CCAP_VUM_TEXTENHANCE) != 0;
    const bool gamma = CapSInt(CCAP_VUMM_GAMMAMODE) != 0;
    plist::Dictionary settings;
    if (bw) {
        char halftone[sizeof(TW_STR32)] = {};
        GetCapStrValue(pool, ICAP_HALFTONES, halftone, sizeof halftone);
        halftone[sizeof halftone - 1] = 0;
        // Error diffusion wins over text enhancement. The numbers differ from BuildScanParam,
        // where text enhancement is 2 and not 8, so the two must not be interchanged.
        const int64_t grayToBin = std::strcmp(halftone, "Error Diffusion") == 0 ? 1 : textEnhance ? 8 : 0;
        settings.set("GrayToBin", grayToBin);
        settings.set("Inverse", static_cast<int64_t>(CapSInt(CCAP_VUM_REVERSESCANTYPE)));
    }
    if (gamma) {
        const TW_UINT32 method = CapUInt(CCAP_VUMM_GAMMAMETHOD);
        auto table = [&](unsigned channel) {
            plist::Data bytes(kToneTableSize);
            // A set bit takes the channel's stored curve, a clear one computes the table from its
            // gamma value. With a method of 2, red uses its curve while green and blue are
            // computed. The capabilities of the four channels have to be consecutive for the
            // addition to work.
            if ((method & (1u << channel)) != 0) {
                char item[kToneTableSize] = {};
                GetCapStrValue(pool, static_cast<TW_UINT16>(CCAP_VUMM_GRAYCURVE + channel), item,
                               sizeof item);
                std::memcpy(bytes.data(), item, kToneTableSize);
            } else {
                MakeGammaTable(CapFloat(static_cast<TW_UINT16>(CCAP_VUMM_GRAYGAMMA + channel)), bytes.data(),
                               kToneTableSize);
            }
            return bytes;
        };
        if (pixelType == TWPT_RGB) {
            settings.set("RedGammaTable", table(1));
            settings.set("GreenGammaTable", table(2));
            settings.set("BlueGammaTable", table(3));
        } else {
            settings.set("GrayGammaTable", table(0));
        }
    }
    // Text enhancement of black and white pages brings its own brightness and contrast, with or
    // without gamma. Otherwise a gamma table takes the place of both, and neither key is set.
    if (bw && textEnhance) {
        settings.set("Brightness", static_cast<int64_t>(CapSInt(CCAP_VUM_TEXTENHANCE_BRIGHTNESS)));
        settings.set("Contrast", static_cast<int64_t>(CapSInt(CCAP_VUM_TEXTENHANCE_CONTRAST)));
    } else if (!gamma) {
        settings.set("Brightness",
                     toneStep(CapFloat(ICAP_BRIGHTNESS), GetCapStepSize(pool, ICAP_BRIGHTNESS)));
        settings.set("Contrast", toneStep(CapFloat(ICAP_CONTRAST), GetCapStepSize(pool, ICAP_CONTRAST)));
    }
    // Two values share one number: the skip setting in the low byte, the slice from bit 16 up. A
    // setting of 1 with a slice of 3 gives 0x00030001.
    settings.set("CheckBlankPage", static_cast<int64_t>((CapUInt(CCAP_VUM_BLANKSKIP) & 0xFFu) |
                                                        (CapUInt(CCAP_VUM_BLANKSKIPSLICE3) << 16)));
    // The low part is fixed at 1 and the strength lies above it, as in ulEdgeEmphasis of
    // BuildScanParam. A strength of 2 gives 0x00020001.
    settings.set("EmphasisEdge", static_cast<int64_t>(1u | (CapUInt(CCAP_VUM_EDGEEMPHASIS) << 16)));
    settings.set("Orientation", static_cast<int64_t>(CapSInt(CCAP_VUM_DATAORIENTATION)));
    settings.set("ColorSaturation", static_cast<int64_t>(CapSInt(CCAP_VUM_COLORSATURATION)));
    settings.set("TextImageDirection", static_cast<int64_t>(CapSInt(CCAP_VUM_RECOGNIZE_DIRECTION)));
    settings.set("AutoResolution", static_cast<int64_t>(CapSInt(CCAP_VUM_AUTORESOLUTION)));
    // The filter is for black and white pages of a fixed type. The capability counts from 1, the
    // scanner from 0.
    if (pixelType != TWPT_GRAY && pixelType != TWPT_RGB && CapSInt(CCAP_VUM_DETECTPAGETYPE) == 0) {
        settings.set("EPubFilter", static_cast<int64_t>(CapSInt(CCAP_VUM_EPUBFILTER) - 1));
    }
    if (mWindowController != nullptr) {
        mWindowController->setShield(true);
        if (CapSInt(CAP_INDICATORS) != 0) {
            mWindowController->showProgressWindow();
        }
    }
    return mScanner->ApplyImageFilter(&settings);
}
