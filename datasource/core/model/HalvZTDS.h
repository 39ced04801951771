// CHalvZTDS: the ZT-Q417's data source. HalvZTDS.cpp holds its capability side,
// HalvZTSession.cpp the session (open, enable, disable, close, the window controller,
// the transfer-ready callback with prescan and scan ahead, host termination),
// HalvZTAlerts.cpp the alerts and HalvZTPassThru.cpp the pass-through commands.
//
//   sZTDSCapHandlers, GetCapHandler   the model's handlers (after the generic table)
//   CapID                  the side selector: with CCAP_VUM_SIDESELECT -1 a request for a
//                          capability with a back-side twin addresses the twin
//   Handle*                what setting or reading a capability does to the linked ones
//   GetCurrentPaperSize    the size of the chosen paper
//   GetScanSize            the size of the image a scan produces
//   GetPendingDocumentCount, IsDocumentReady
//   CheckCapabilities      keeps the favourite name only while the settings match it
//
// The side selector: 1 addresses the front values, -1 the back values (through CapID),
// 0 sets both sides of the tone capabilities at once and reads the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "caps/CapSetup.h"
#include "device/HalvZT.h"
#include "entry/DataSource.h"
#include "foundation/Preferences.h"
#include "foundation/RunLoop.h"

inline constexpr size_t ZTDSCAPHANDLERS_COUNT = 29;
extern const SCapHandler sZTDSCapHandlers[ZTDSCAPHANDLERS_COUNT];

// CCAP_VUMM_PAPERSIZE: an "ID" of the paper list "OriginalPapers", or one of these.
inline constexpr TW_INT32 kPaperCodeLargest = -1;  // the physical size
inline constexpr TW_INT32 kPaperCodeCustom = -2;   // "CustomPapers" named by CUSTOMPAGESIZENAME

// The TWSS size of a paper code (TWSS_A4 for codes without one) and back (0 for sizes
// without a code).
TW_UINT16 SupportedSizeForPaperCode(TW_INT32 code);
TW_INT32 PaperCodeForSupportedSize(TW_UINT32 size);

// Scan modes of a transfer-ready notification and of the page loop.
enum EScanMode : TW_INT32 {
    kScanModeScan = 0,
    kScanModePrescan = 1,
    kScanModeAfterPrescan = 2,
    kScanModeComplete = 3,        // pages the window already scanned
    kScanModeContinue = 4,        // continue scanning after the window's pages
    kScanModeCompleteEmpty = 5,   // mode 3 with no buffered image left
    kScanModeContinueDialog = 6,  // after the continue-mode dialog
};

// The device events GetDeviceEvent reports.
inline constexpr TW_UINT32 kDeviceEventIdle = 0x8001;          // after open, enable, reset, a batch
inline constexpr TW_UINT32 kDeviceEventScanStarting = 0x8002;  // a scan is starting
inline constexpr TW_UINT32 kDeviceEventScanAccepted = 0x8003;  // the scanner took the scan
inline constexpr TW_UINT32 kDeviceEventReadingPage = 0x8004;   // a page is being read (the application)

// The pass-through commands: a four-character code read as one host-order word.
enum EPassThruCommand : TW_UINT32 {
    kPassThruAbortRequest = 0x41625271,      // 'AbRq' stop the page being read (event 0x8004 only)
    kPassThruGetButtonStatus = 0x47744253,   // 'GtBS' u32: panel keys, 0x10000 a sheet waits
    kPassThruGetDeviceInfo = 0x47744449,     // 'GtDI' 16 bytes: total, roller and pad counts
    kPassThruGetShadingData = 0x47745364,    // 'GtSd' a handle slot: {u32 length, blob}
    kPassThruSetShadingData = 0x53745364,    // 'StSd' the blob's bytes
    kPassThruGetMaxLength = 0x4774584c,      // 'GtXL' u32, 1/1200 inch
    kPassThruSetMaxLength = 0x5374584c,      // 'StXL' u32, 1/1200 inch
    kPassThruResetPadCount = 0x52745043,     // 'RtPC'
    kPassThruResetRollerCount = 0x52745243,  // 'RtRC'
    kPassThruSetScanCounter = 0x53745343,    // 'StSC' 16 bytes: total, roller and pad counts
    kPassThruSetSerialNumber = 0x5374534e,   // 'StSN' 16 bytes of text
};

// Added to the 'GtBS' answer while a sheet lies in the feeder.
inline constexpr TW_UINT32 kButtonStatusDocumentReady = 0x10000;

// The transfer-ready notification's parameter keys, and the notification by which the
// window asks the source to drop the image it holds.
inline constexpr char kScanModeParamKey[] = "scanModeParam.xferReady.ztds";
inline constexpr char kPendingImageCountKey[] = "pendingImageCount.xferReady.ztds";
inline constexpr char kDestroyImageRequestNotification[] = "DestroyImageRequestNotification";
// The window parameters the model adds.
inline constexpr char kScannerObjectKey[] = "ScannerObject";
inline constexpr char kSupportedPapersKey[] = "SupportedPapers";
inline constexpr char kUserGammaDatasKey[] = "UserGammaDatas";

namespace ztq::ds {
// The current client's host is background-only; the current client's kind (0 without
// a client).
bool IsBackgroundOnlyHost();
TW_UINT32 CurrentClientKind();
}  // namespace ztq::ds

class CHalvZTDS : public CDataSource {
public:
    CHalvZTDS();
    ~CHalvZTDS() override;

    CapHandler GetCapHandler(TW_UINT16 capability) const override;
    // Client kind 9 never sees CCAP_VUM_RECOGNIZE_DIRECTION (0xFFFF, which nothing has).
    TW_UINT16 CapID(TW_UINT16 capability) const override;

    // After a frame is set the area is the client's own: paper size, deskew, page-size
    // detection, text direction and folio scanning give way to it.
    TW_UINT16 HandleCapFrames(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                              TW_UINT16* handled) override;
    // In state 1 a new pixel type or bit depth also ends colour-or-gray detection.
    TW_UINT16 HandlePixelType(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                              TW_UINT16* handled) override;
    TW_UINT16 HandleBitDepth(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                             TW_UINT16* handled) override;

    // The generic pool with the model's rows, its paper and gamma lists and the stored
    // settings record's functions.
    bool SetupCapabilities() override;
    TW_INT32 GetPendingDocumentCount() override;
    // `forImageInfo`: the size for the image information of a page already scanned.
    void GetScanSize(tagKSize* size, bool forImageInfo) override;

    virtual TW_UINT16 HandleFeederEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleResolution(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                       TW_UINT16* handled);
    // The threshold is the brightness in black and white (caps/Threshold.h).
    virtual TW_UINT16 HandleThreshold(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    virtual TW_UINT16 HandleDocumentSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled);
    virtual TW_UINT16 HandleToneSettings(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled);
    virtual TW_UINT16 HandleSupportedSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleScanArea(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled);
    virtual TW_UINT16 HandleXferCount(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    virtual TW_UINT16 HandleDuplexEnabled(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                          TW_UINT16* handled);
    virtual TW_UINT16 HandleAutoFeed(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled);
    virtual TW_UINT16 HandleAutomaticDeskew(TW_UINT16 message, pTW_CAPABILITY request,
                                            CCapability* capability, TW_UINT16* handled);

    // At enable: clears CCAP_VUMM_FAVORITENAME when the settings no longer match the
    // favourite it names ("FavoriteSettings") or, for the automatic favourite (count
    // 255, checked without the window), the snapshot taken at open or disable. With the
    // window a prescan of -1 becomes 0.
    virtual void CheckCapabilities(bool showUI);
    // True when a sheet is in the feeder; the status query's code goes to `error`.
    virtual bool IsDocumentReady(uint32_t* error);
    // The chosen paper's size, the physical size at most. A custom paper that is gone
    // resets the paper code to its default and the scan area to that paper.
    virtual void GetCurrentPaperSize(tagKSize* size);

    // The first attached scanner of the configured ids, opened and probed; its maximum
    // scan length and width become the physical size. False when none answers.
    bool SetupScanner() override;
    // Ends a pending scan and closes the session; true when it closed cleanly.
    bool TerminateScanner() override;

    // The session (HalvZTSession.cpp). OpenDS keeps a settings snapshot (DisableDS
    // renews it) and watches for the host's termination until the close; the enables
    // register for the window's image drops.
    TW_UINT16 OpenDS(pTW_IDENTITY origin, TW_MEMREF data) override;
    TW_UINT16 CloseDS(pTW_IDENTITY origin, TW_MEMREF data) override;
    TW_UINT16 EnableDS(pTW_IDENTITY origin, TW_MEMREF data) override;
    TW_UINT16 EnableDSUIOnly(pTW_IDENTITY origin, TW_MEMREF data) override;
    TW_UINT16 DisableDS(pTW_IDENTITY origin, TW_MEMREF data) override;
    // MSG_XFERREADY takes the scan mode from the parameter ("scanModeParam.xferReady.ztds"),
    // runs a prescan (modes 1 and 2) or scans ahead past blank pages and feed errors
    // before the client hears of it; other messages pass unchanged.
    TW_UINT16 InvokeCallback(pTW_CALLBACK callback, const ztq::plist::Value& parameter) override;
    // Adds "ScannerObject", "SupportedPapers" and "UserGammaDatas" (pointer values the
    // window shares with this object).
    bool SetupUserInterfaceParameters(ztq::plist::Dictionary& parameters) override;
    // Makes the window controller: TWRC_SUCCESS, or TWRC_FAILURE with TWCC_OPERATIONERROR
    // (no class) or TWCC_LOWMEMORY (parameters, creation or set-up failed).
    virtual TW_UINT16 CreateUserInterface();
    // Scan modes 1 and 2: reads one page and hands it to the window's preview.
    virtual TW_UINT16 Prescan();
    // The host quits: ends transfers and the enable, then closes; afterwards this object
    // is gone. Both answer 0.
    virtual TW_UINT16 HandleApplicationWillTerminateNotification(const ztq::plist::Value& parameter);
    virtual TW_UINT16 HandleDestroyImageRequestNotification(const ztq::plist::Value& parameter);
    // Scans ahead to the next image that is not blank; a scanner result code (0x800000
    // when the feeder ran empty on blank pages) and the last blank flag in `*blank` (may
    // be null).
    virtual uint32_t PerformSkipBlankPages(uint8_t* blank);

    // The page loop (HalvZTPageLoop.cpp). PrepareScan starts a page at its first strip:
    // the scan parameters from the capabilities, StartScan and ScanPage, device events
    // 0x8002 and 0x8003, manual feeding, the continue-mode dialog and the alerts. It
    // answers TWRC_SUCCESS, TWRC_CHECKSTATUS with condition code 0 (ask again) or
    // TWRC_CANCEL (the batch is stopped).
    TW_UINT16 PrepareScan() override;
    // ReadImage reads rows through CHalvZT::ReadLines, FinishScan ends one image (in a
    // continuously fed batch after the scanner queued the next page), RecoverScan drops
    // the batch after a failure. Without a scanner the page buffer of CDataSource serves.
    TW_UINT16 ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows) override;
    TW_UINT16 FinishScan() override;
    void RecoverScan() override;
    // The image information of the current page (a null origin: the data source's own
    // request); pages of detection features are scanned first.
    TW_UINT16 GetImageInfo(pTW_IDENTITY origin, TW_MEMREF data) override;
    TW_UINT16 GetDeviceEvent(pTW_IDENTITY origin, TW_MEMREF data) override;
    // The end of one image (HalvZTEndOfTransfer.cpp): counts the pending images down and
    // produces the next one (the next page of the batch, blank pages dropped, a sheet fed
    // by hand, the continue-mode dialog after a feed error) or ends the batch (state 2,
    // event 0x8001; TWRC_CANCEL for the application after a stop). Clients that want a
    // transfer-ready per image get it 0.2 s later.
    TW_UINT16 PendingEndXfers(pTW_IDENTITY origin, TW_MEMREF data) override;
    // Drops the pending transfers: the timer, the scan and the batch.
    TW_UINT16 ResetPendingXfers(pTW_IDENTITY origin, TW_MEMREF data) override;
    // Scans the next page into a copy of the batch's parameters (into `out` when given);
    // a blank page, or one that failed, is dropped. The scanner's result.
    virtual uint32_t IsBlankPage(uint8_t* blank, tagScanParam* out);
    // Scans one page (or side) with the idle timer running; the scanner's result. The
    // detected size and, with the detection features, the resolution and pixel type
    // follow the page.
    virtual uint32_t ScanPage(tagScanParam* param);
    // The scan parameters the capabilities ask for.
    virtual void BuildScanParam(tagScanParam* param);
    // Keeps the panels alive while the scanner works; their stop buttons abort the scan.
    // The application as host (ShowUI off) hears device event 0x8004 from here.
    virtual void Idle();
    // The user feeds the next sheet by hand: true when the user chose stop.
    virtual bool WaitForUserAction(bool autoStart);
    // The final filters of a page the driver window scanned earlier; the scanner's result.
    virtual uint32_t ApplyFinalImageFilter();
    // The client's abort: accepted only while device event 0x8004 is being raised (the
    // scan then ends with 0x400000). False when refused.
    bool RequestAbort();

    // DG_CONTROL / DAT_PASSTHRU (HalvZTPassThru.cpp), in states 1 to 5. `data` is the
    // client's TW_PASSTHRU with CommandBytes 4. Unknown commands, a wrong state or
    // command length, or no record: TWRC_FAILURE with TWCC_BADPROTOCOL. 'AbRq' outside
    // event 0x8004: TWRC_CHECKSTATUS with TWCC_SEQERROR. Data missing or shorter than the
    // command needs: TWRC_SUCCESS with nothing done. A failing scanner call:
    // TWRC_CHECKSTATUS with TWCC_CHECKDEVICEONLINE. 'GtSd' stores in the pointer-sized
    // slot at pData a new block of the manager's memory, {u32 length, blob} in host order,
    // which the caller frees; 'StSd' takes pData as the blob and DataBytes as its length.
    // Both always succeed; DataBytesXfered is never written.
    TW_UINT16 PassThru(pTW_IDENTITY origin, TW_MEMREF data) override;

    // Alerts (HalvZTAlerts.cpp). ShowAlert answers TWRC_SUCCESS, 2 (scan again) or
    // TWRC_CANCEL and leaves condition code 0; ShowContinueModeAlert answers 0 (take the
    // page), 2 (scan again) or 3 (stop).
    virtual TW_UINT16 ShowAlert(uint32_t code);
    virtual TW_UINT16 ShowContinueModeAlert(uint32_t code);
    // At the first enable of a session: the roller and pad replacement alerts, and with
    // "CheckErrorMessage" every alert of the table once.
    virtual void ShowRollerExchangeAlert();

    // The bundle whose "Localizable" strings the alerts show; the data source's own.
    virtual std::shared_ptr<const ztq::Bundle> AlertStringsBundle() const;

    CHalvZT* GetScanner() const { return mScanner.get(); }
    TW_INT32 GetPendingPages() const { return mPendingPages; }
    bool IsBatchStopped() const { return mBatchStopped != 0; }
    TW_INT32 GetScanMode() const { return mScanMode; }
    TW_UINT32 GetCurrentDeviceEvent() const { return mDeviceEvent; }
    const ztq::ds::ModelCapLists& GetCapLists() const { return mCapLists; }

protected:
    std::unique_ptr<CHalvZT> mScanner;
    TW_INT32 mPendingPages = 0;  // images still to deliver from sheets already scanned
    // The last scanned page, 1/1200 inch.
    float mDetectedWidth = 0.0f;
    float mDetectedLength = 0.0f;
    // The settings record taken at open and at every disable.
    std::optional<std::vector<uint8_t>> mCapSnapshot;
    ztq::ds::ModelCapLists mCapLists;
    std::shared_ptr<ztq::Preferences> mPreferences;
    // The session's loop state (the page loop's fields).
    TW_INT32 mSheetsLeft = 0;    // images of a continuation still to come
    TW_INT32 mScanMode = 0;      // EScanMode
    TW_UINT8 mBatchStopped = 0;  // the batch must end
    TW_UINT8 mJustOpened = 0;    // from OpenDS to the roller check of the first enable
    TW_UINT32 mDeviceEvent = 0x8001;
    ztq::RunLoop::TimerId mXferReadyTimer = 0;  // 0: none
    // The scan parameters of the running batch.
    tagScanParam mScanParam{};
    // Why the batch stopped (0x400000: a stop by the user or the client).
    uint32_t mStopCode = 0;

    // Stops the batch for `code`.
    void StopBatch(uint32_t code) {
        mBatchStopped = 1;
        mStopCode = code;
    }
    // CAP_XFERCOUNT less the pages transferred when positive, else the count itself.
    TW_INT32 RemainingTransfers() const;
    // Sets the current device event and tells the client (MSG_DEVICEEVENT); false when
    // the client closed the source meanwhile.
    bool PostDeviceEvent(TW_UINT32 event);
    // The end of a batch: panels down, state 2, device event 0x8001.
    void EndBatch();
    // The scanner feeds the next sheet by itself: a batch of unknown length, or the
    // batch mode of the scanner's parameters while no double feed ended it.
    bool FeedsContinuously() const;
    TW_INT32 ImagesPerSheet() const;
    // After a feed error: the continue-mode dialog, scanning again as often as the user
    // asks; 0 when a page is there, else the error (0x90000000 as 0x50000).
    uint32_t ContinueAfterFeedError(uint32_t code, bool jamless, bool blankSkip);
    // PerformSkipBlankPages with its feed errors answered by the dialog.
    uint32_t ScanAheadUntilImage(bool jamless);
    // "SupportedPapers": "OriginalPapers" and "CustomPapers" of mCapLists.
    ztq::plist::Dictionary mSupportedPapers;

private:
    void InvalidateXferReadyTimer();
    void StopObservingTermination();
    // The observer of the host's termination, from open to close (0: none).
    std::uint64_t mTerminationObserver = 0;

    tagKSize MaximumSize() const;
    // The size of a paper list entry, or the maximum.
    tagKSize OriginalPaperSize(TW_INT32 code) const;
};
