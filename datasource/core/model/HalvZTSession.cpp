// The model data source's session: open, enable with and without the window, disable
// and close; the window controller and its parameters; the transfer-ready callback with
// prescan and scan ahead; host termination and the window's image drop.
#include <memory>

#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/NotificationHandler.h"
#include "foundation/NotificationCenter.h"
#include "imageio/PageBitmap.h"
#include "model/HalvZTDS.h"
#include "model/PageLoopCommon.h"
#include "vscanner/ScannerProtocol.h"

namespace plist = ztq::plist;
namespace sc = ztq::scanner;

namespace {

// A scan ahead that keeps answering 0 without a page must not hold the client forever.
constexpr int kMaxEmptyScanAheadRounds = 100;

// Turns a handler of this class into the general handler type that registration expects. Only the
// type changes, so the result must be called on a CHalvZTDS object.
template <auto Member>
NotificationOperation modelOperation() {
    return static_cast<NotificationOperation>(Member);
}

// Gives no value when the parameter is not a dictionary or lacks the key. InvokeCallback uses this
// to tell "no scan mode given" from a mode of 0.
std::optional<int64_t> intIn(const plist::Value& parameter, const char* key) {
    const plist::Dictionary* dict = parameter.asDictionary();
    const plist::Value* value = dict != nullptr ? dict->find(key) : nullptr;
    return value != nullptr ? value->asInt() : std::nullopt;
}

}  // namespace

// Without a client application the answer is false, so callers treat the host as one that can show
// windows.
bool ztq::ds::IsBackgroundOnlyHost() {
    const CClientApp* client = CClientApp::Current();
    return client != nullptr && client->IsBackgroundOnly();
}

TW_UINT32 ztq::ds::CurrentClientKind() {
    const CClientApp* client = CClientApp::Current();
    return client != nullptr ? client->GetKind() : kClientUnknown;
}

// The termination observer captures this object, so it must be removed even when the object is
// destroyed without passing through CloseDS.
CHalvZTDS::~CHalvZTDS() {
    StopObservingTermination();
}

// An id of 0 means nothing is registered. Clearing it makes a second call harmless, which matters
// because CloseDS and the destructor both come here.
void CHalvZTDS::StopObservingTermination() {
    if (mTerminationObserver != 0) {
        ztq::NotificationCenter::defaultCenter().removeObserver(mTerminationObserver);
        mTerminationObserver = 0;
    }
}

// Follows the same rule as the observer: 0 means no timer, so this may be called in any state and
// more than once.
void CHalvZTDS::InvalidateXferReadyTimer() {
    if (mXferReadyTimer != 0) {
        ztq::mainRunLoop().invalidateTimer(mXferReadyTimer);
        mXferReadyTimer = 0;
    }
}

TW_UINT16 CHalvZTDS::OpenDS(pTW_IDENTITY origin, TW_MEMREF data) {
    // Tested before anything is reset, because the lines below would otherwise wipe the fields of
    // a session in use.
    if (mState != kDSClosed) {
        return CDataSource::OpenDS(origin, data);  // refused; the open session stays as it is
    }
    const TW_UINT16 result = CDataSource::OpenDS(origin, data);
    // The session fields are reset whether or not the base class opened; only the snapshot and the
    // observer depend on success.
    InvalidateXferReadyTimer();
    mJustOpened = 1;
    mScanMode = kScanModeScan;
    mDeviceEvent = kDeviceEventIdle;
    // Emptied so that SetupUserInterfaceParameters fills in the paper lists again for this
    // session.
    mSupportedPapers = plist::Dictionary{};
    mCapSnapshot.reset();
    if (result == TWRC_SUCCESS && mCapPool != nullptr) {
        mCapSnapshot = mCapPool->Flatten(nullptr);
        // Observed from open to close, so a host that quits in any state, even between
        // enables, still ends the session.
        mTerminationObserver = ztq::NotificationCenter::defaultCenter().addObserver(
            ztq::kApplicationWillTerminateNotification, nullptr, [this](ztq::Notification& notification) {
                HandleApplicationWillTerminateNotification(notification.object);
            });
    }
    return result;
}

TW_UINT16 CHalvZTDS::CloseDS(pTW_IDENTITY origin, TW_MEMREF data) {
    // All work on members comes before the base call, since none of them may be touched after it.
    InvalidateXferReadyTimer();
    mJustOpened = 0;
    mCapSnapshot.reset();
    StopObservingTermination();
    return CDataSource::CloseDS(origin, data);  // deletes this object
}

TW_UINT16 CHalvZTDS::EnableDS(pTW_IDENTITY origin, TW_MEMREF data) {
    const CClientApp* client = CClientApp::Current();
    if (client == nullptr) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    const bool showUI = static_cast<const TW_USERINTERFACE*>(data)->ShowUI != 0;
    // Must come before the state test below, which would hand the repeated request to the base
    // class to be refused.
    if (client->GetKind() == kClientImageCaptureTwain && showUI && mState >= kDSEnabled) {
        return TWRC_SUCCESS;  // this client asks again for the window it already has
    }
    if (mState != kDSOpen) {
        return CDataSource::EnableDS(origin, data);  // refused without a change
    }
    if (showUI && CapSInt(CCAP_VUM_BLANKSKIP) != 0 && CapSInt(CAP_DUPLEXENABLED) == 0) {
        SetCapSInt(CAP_DUPLEXENABLED, 1);  // blank pages are judged on both sides
    }
    if (!showUI && client->IsDisableDetectPageType()) {
        SetCapSInt(CCAP_VUM_DETECTPAGETYPE, 0);
    }
    // Reached only from the open state with valid data, so a refused enable neither shows the
    // alert nor alters capabilities.
    ShowRollerExchangeAlert();
    CheckCapabilities(showUI);
    // Page counts and mode from an earlier enable must not leak into this one, as the scan ahead
    // decides by the pending count.
    mScanMode = kScanModeScan;
    mPendingPages = 0;
    mSheetsLeft = 0;
    mDeviceEvent = kDeviceEventIdle;
    // The handler is registered before the base class enables, so it is in place for a request
    // sent as soon as a window is up.
    if (mNotificationHandler != nullptr) {
        mNotificationHandler->addNotificationHandler(
            modelOperation<&CHalvZTDS::HandleDestroyImageRequestNotification>(),
            kDestroyImageRequestNotification);
    }
    return CDataSource::EnableDS(origin, data);
}

TW_UINT16 CHalvZTDS::EnableDSUIOnly(pTW_IDENTITY origin, TW_MEMREF data) {
    // The preparations run only when the enable can be accepted; in other states the base class
    // gets the call with nothing changed. Null data counts as "no window" for the capability
    // check.
    if (mState == kDSOpen) {
        ShowRollerExchangeAlert();
        CheckCapabilities(data != nullptr && static_cast<const TW_USERINTERFACE*>(data)->ShowUI != 0);
        if (mNotificationHandler != nullptr) {
            mNotificationHandler->addNotificationHandler(
                modelOperation<&CHalvZTDS::HandleDestroyImageRequestNotification>(),
                kDestroyImageRequestNotification);
        }
    }
    return CDataSource::EnableDSUIOnly(origin, data);
}

TW_UINT16 CHalvZTDS::DisableDS(pTW_IDENTITY origin, TW_MEMREF data) {
    const TW_UINT16 result = CDataSource::DisableDS(origin, data);
    // Taken again only after a successful disable, so the snapshot then reflects the capabilities
    // as this enable left them.
    if (result == TWRC_SUCCESS && mCapPool != nullptr) {
        mCapSnapshot = mCapPool->Flatten(nullptr);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// The window controller

bool CHalvZTDS::SetupUserInterfaceParameters(plist::Dictionary& parameters) {
    if (!CDataSource::SetupUserInterfaceParameters(parameters)) {
        return false;
    }
    // The presence of "OriginalPapers" marks the lists as already copied, so they are filled once
    // per session and later windows reuse them.
    if (mSupportedPapers.find("OriginalPapers") == nullptr) {
        mSupportedPapers.set("OriginalPapers", mCapLists.originalPapers);
        mSupportedPapers.set("CustomPapers", mCapLists.customPapers);
    }
    // These are bare pointers to members, not copies: the scanner, the papers and the gamma data
    // must stay alive and in place while the window uses the parameters.
    parameters.set(kScannerObjectKey, plist::Pointer{mScanner.get()});
    parameters.set(kSupportedPapersKey, plist::Pointer{&mSupportedPapers});
    parameters.set(kUserGammaDatasKey, plist::Pointer{&mCapLists.userGammaDatas});
    return true;
}

TW_UINT16 CHalvZTDS::CreateUserInterface() {
    const UIControllerClass controllerClass = LookUpUIControllerClass(kUIControllerClassName);
    // An unknown class name ends in an operation error, which Prescan passes on as its own result.
    if (controllerClass == nullptr) {
        return SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
    }
    return MakeWindowController(controllerClass, false);
}

// ---------------------------------------------------------------------------------------
// Transfer ready

TW_UINT16 CHalvZTDS::Prescan() {
    // The three values are saved before any change, so restore can put back the user's settings on
    // every path once the preview is done.
    const TW_INT32 pixelType = CapSInt(ICAP_PIXELTYPE);
    const TW_INT32 edgeEmphasis = CapSInt(CCAP_VUM_EDGEEMPHASIS);
    const TW_INT32 bleedThrough = CapSInt(CCAP_VUM_BLEEDTHROUGH);
    auto restore = [&] {
        SetCapSInt(ICAP_PIXELTYPE, pixelType);
        SetCapSInt(CCAP_VUM_EDGEEMPHASIS, edgeEmphasis);
        SetCapSInt(CCAP_VUM_BLEEDTHROUGH, bleedThrough);
    };
    // InvokeCallback sets the mode before calling; any other mode is refused before the scanner or
    // a capability is touched.
    if (mScanMode != kScanModePrescan && mScanMode != kScanModeAfterPrescan) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (mScanMode == kScanModeAfterPrescan) {
        if (mScanner != nullptr) {
            mScanner->ProtectImageBuffer(1);  // the page stays for the final transfer
        }
        // The preview of a black-and-white scan is gray; text enhancement then needs
        // the stronger edges and no bleed-through removal.
        if (pixelType == TWPT_BW) {
            SetCapSInt(ICAP_PIXELTYPE, TWPT_GRAY);
            if (CapSInt(CCAP_VUM_TEXTENHANCE) != 0) {
                SetCapSInt(CCAP_VUM_EDGEEMPHASIS, 3);
                SetCapSInt(CCAP_VUM_BLEEDTHROUGH, 0);
            }
        }
    }
    // Image info and transfer both run while the preview settings are in force, and the transfer
    // is skipped when the info fails.
    TW_IMAGEINFO info{};
    TW_UINT16 result = GetImageInfo(nullptr, &info);
    ztq::imageio::PageBitmap bitmap;
    if (result == TWRC_SUCCESS) {
        result = TransferTiffImage(nullptr, &bitmap, 0);
    }
    if (result == TWRC_SUCCESS) {
        // Restored before the window is created or updated, so that code runs with the user's
        // pixel type, for example black and white, and not the gray of the preview.
        restore();
        if (mWindowController == nullptr) {
            result = CreateUserInterface();
        } else if (mShowUI == 0) {
            mWindowController->updateColorModeControls();
        }
        if (result == TWRC_SUCCESS) {
            // The last argument tells the window whether this is a plain prescan (true) or the
            // preview that precedes a final scan (false).
            mWindowController->setScanImage(bitmap, static_cast<int32_t>(CapFloat(ICAP_XRESOLUTION)),
                                            mScanMode == kScanModePrescan);
            bitmap = ztq::imageio::PageBitmap();
            mWindowController->showMainWindow();
        }
    }
    // Undoes the protection set above after success and failure alike. Only the after-prescan mode
    // gets here, as a plain prescan never protected the page.
    if (mScanMode != kScanModePrescan && mScanner != nullptr) {
        mScanner->ProtectImageBuffer(0);
    }
    // When the window could not be created, this is the second restore; it sets the same saved
    // values again and does no harm.
    if (result != TWRC_SUCCESS) {
        restore();
    }
    return result;
}

TW_UINT16 CHalvZTDS::InvokeCallback(pTW_CALLBACK callback, const plist::Value& parameter) {
    // Only the transfer-ready message gets the prescan and scan-ahead treatment; everything else
    // goes straight to the base class.
    if (callback == nullptr || callback->Message != MSG_XFERREADY) {
        return CDataSource::InvokeCallback(callback, parameter);
    }
    mBatchStopped = 1;
    const bool backgroundOnly = ztq::ds::IsBackgroundOnlyHost();
    plist::Value param = parameter;
    if (mShowUI == 0) {
        // With the window hidden, a wanted prescan replaces whatever mode was passed, but only
        // while no window exists and the host can show one. Once the window is there, the given
        // parameter stands, and a missing one means a plain scan.
        if (CapSInt(CCAP_VUM_PRESCAN) == 1 && mWindowController == nullptr && !backgroundOnly) {
            param = plist::Dictionary{{kScanModeParamKey, kScanModeAfterPrescan}};
        } else if (param.isNil()) {
            param = plist::Dictionary{{kScanModeParamKey, kScanModeScan}};
        }
    }

    bool blankSkip = false;
    bool jamless = false;
    // Without a mode both flags stay false, so neither prescan nor scan ahead runs and the
    // callback goes out directly.
    if (const std::optional<int64_t> mode = intIn(param, kScanModeParamKey)) {
        blankSkip = CapSInt(CCAP_VUM_BLANKSKIP) != 0;
        jamless = !backgroundOnly && CapSInt(CCAP_VUM_FEEDER_JAMLESS) != 0;
        mScanMode = static_cast<TW_INT32>(*mode);
        // The window passes on how many pages are already waiting: a count of 3 sets both fields
        // to 3, a missing one sets 0. Jam recovery is off in these modes, but blank skipping still
        // applies.
        if (mScanMode == kScanModeComplete || mScanMode == kScanModeContinue) {
            mSheetsLeft = mPendingPages =
                static_cast<TW_INT32>(intIn(param, kPendingImageCountKey).value_or(0));
            jamless = false;
        } else if (mScanMode == kScanModePrescan || mScanMode == kScanModeAfterPrescan) {
            mSheetsLeft = 0;
            TW_UINT16 result = TWRC_SUCCESS;
            for (;;) {
                // Repeats only for a paper jam reported as check status. Any other result, or
                // Cancel in the alert, leaves the loop.
                result = Prescan();
                if (result != TWRC_CHECKSTATUS || mConditionCode != TWCC_PAPERJAM) {
                    break;
                }
                if (ShowAlert(sc::kErrNoPage) == TWRC_CANCEL) {
                    // With the window hidden, Cancel is passed to the caller. With it shown, the
                    // user simply returns to the window, so the error is cleared and success
                    // reported.
                    result = mShowUI == 0 ? TWRC_CANCEL : SetConditionCode(TWCC_SUCCESS, TWRC_SUCCESS);
                    break;
                }
                SetConditionCode(TWCC_PAPERJAM, TWRC_CHECKSTATUS);
            }
            // Only an outright failure is shown here; a cancel or check status goes back to the
            // caller without another alert.
            if (result == TWRC_FAILURE) {
                ShowAlert(mConditionCode == TWCC_LOWMEMORY ? sc::kErrNoMemory : 1);
            }
            if (mScanMode == kScanModePrescan) {
                mPendingPages = 0;
            }
            // Runs for every outcome, so the window does not stay shielded or keep its progress
            // display after a failed prescan.
            if (mWindowController != nullptr) {
                mWindowController->setShield(false);
                mWindowController->hideProgressWindow();
                mWindowController->hideScanPanel();
            }
            // The prescanned page went to the window: no callback.
            mPagePending = 0;
            SetState(kDSEnabled);
            return result;
        }
    }

    if (blankSkip || jamless) {
        // Counts only rounds that succeed without a page. Retries after a feed error skip the
        // count, because each of them waits for the user's answer.
        int emptyRounds = 0;
        for (;;) {
            uint32_t code = PerformSkipBlankPages(nullptr);
            // The codes listed here leave the scan open: they are success, an ordinary end or
            // something the user may continue from. Any other code finishes the scan and drops the
            // pending pages.
            if (code != sc::kErrNone && code != sc::kErrNoPaper && code != sc::kErrNoPage &&
                code != sc::kErrEndOfBatch && code != sc::kErrDoubleFeedContinue) {
                if (mScanner != nullptr) {
                    mScanner->FinishScan();
                }
                mPendingPages = 0;
            }
            // A continuable double feed always asks the user; other feed errors do so only in
            // jamless mode. Unless the user cancels, the scan ahead starts over.
            if (code == sc::kErrDoubleFeedContinue || (jamless && ztq::ds::pageloop::IsFeedError(code))) {
                if (ShowContinueModeAlert(code) != TWRC_CANCEL) {
                    continue;
                }
                // After Cancel the continuable code becomes the plain double feed error, so the
                // handling below ends the scan instead of treating it as an open question.
                if (code == sc::kErrDoubleFeedContinue) {
                    code = sc::kErrDoubleFeed;
                }
            } else if (code == sc::kErrNoPage) {
                // Anything but Cancel becomes success, so the code below starts another round if
                // no page is pending, and that round counts toward the limit.
                code = ShowAlert(sc::kErrNoPage) == TWRC_CANCEL ? sc::kErrStopped : sc::kErrNone;
            }
            if (code == sc::kErrNone) {
                // A pending page ends the loop at once. Without one, rounds 1 to 99 try again and
                // the 100th leaves, letting the callback go out even though no page was found.
                if (mPendingPages > 0 || ++emptyRounds >= kMaxEmptyScanAheadRounds) {
                    break;  // the callback follows
                }
                continue;
            }
            // No paper and end of batch are normal ways for a batch to finish, so they end it
            // silently; the remaining codes are shown to the user.
            if (code != sc::kErrNoPaper && code != sc::kErrNoPage && code != sc::kErrEndOfBatch) {
                ShowAlert(code);
            }
            // From here the scan is over: it is recovered, the window is asked to close its
            // request, and the state returns to enabled before the client hears of it.
            RecoverScan();
            if (mWindowController != nullptr) {
                mWindowController->closeRequest(false);
            }
            mPagePending = 0;
            SetState(kDSEnabled);
            // The bridge client still gets its callback after the scan has ended; other clients
            // get a cancel and no callback.
            if (ztq::ds::CurrentClientKind() != kClientTwainBridge) {
                return TWRC_CANCEL;
            }
            break;
        }
    }

    if (mWindowController != nullptr) {
        mWindowController->suspendProgressWindow();
    }
    // Passes the local parameter, which may hold the mode chosen above, and not the one the caller
    // gave.
    return CDataSource::InvokeCallback(callback, param);
}

// ---------------------------------------------------------------------------------------
// Host termination and the window's image drop

TW_UINT16 CHalvZTDS::HandleApplicationWillTerminateNotification(const plist::Value&) {
    // The session is stepped down from transfer to enabled, open and closed. These are separate
    // tests and not alternatives, because each one looks at the state the step before it left
    // behind.
    if (mState == kDSXferReady || mState == kDSTransferring) {
        // DisableDS refuses these states: end the transfers first, as a reset would.
        InvalidateXferReadyTimer();
        // A scan is aborted only when the scanner is past its open state, and this comes before
        // the recovery that follows.
        if (mScanner != nullptr && mScanner->GetState() > kSessionOpen) {
            mScanner->AbortScan();
        }
        RecoverScan();
        mPagePending = 0;
        mImageInfoValid = 0;
        mDeviceEvent = kDeviceEventIdle;
        SetState(kDSEnabled);
    }
    if (mState == kDSEnabled) {
        DisableDS(nullptr, nullptr);
    }
    // Closing happens only if the disable really led back to the open state. It also removes the
    // observer that is calling this method, so nothing after it may use a member; the return value
    // is a constant.
    if (mState == kDSOpen) {
        CloseDS(nullptr, nullptr);  // this object is gone afterwards
    }
    return TWRC_SUCCESS;
}

// Dropping the image only recovers the scan. The state is not changed here, so the window stays
// usable for another scan.
TW_UINT16 CHalvZTDS::HandleDestroyImageRequestNotification(const plist::Value&) {
    RecoverScan();
    return TWRC_SUCCESS;
}
