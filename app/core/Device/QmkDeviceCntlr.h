// The application's one object that talks to the scanner driver: it owns the TWAIN
// wrapper, finds the model's source, opens it with a job's input setting, hands back the
// calibration data of the last session, enables it (without its window, or with the
// driver's window only), receives the source's callbacks and closes it again.
//
//   QmkDeviceCntlr.cpp        the shared instance, the flags, the search and open, the
//                             callback, device events, close request and close OK, the
//                             pass-through commands and the calibration data
//   QmkDeviceCntlr+CAPs.cpp   setCCAPsValues (push before a scan or the driver window),
//                             getCCAPsValues (pull after the driver window's OK)
//
// Main thread only, but for the flags marked "any thread".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DeviceCntlrServices.h"
#include "InputModel.h"
#include "VU_TWAINHandler.h"

namespace qmk {

// Notifications the controller posts (object nil) when the driver's window session ends.
inline constexpr char kDriverMSGCloseDSOKNotification[] = "Driver_MSG_CLOSEDSOK_Notification";
inline constexpr char kDriverTerminateUINotification[] = "Driver_TerminateUI_Notification";

// Four-character pass-through commands, first character in the most significant byte.
inline constexpr TW_UINT32 kPassThruAbortRequest = 0x41625271;  // 'AbRq'
inline constexpr TW_UINT32 kPassThruGetBtnStatus = 0x47744253;  // 'GtBS'
inline constexpr TW_UINT32 kPassThruGetDevInfo = 0x47744449;    // 'GtDI'
inline constexpr TW_UINT32 kPassThruGetShading = 0x47745364;    // 'GtSd'
inline constexpr TW_UINT32 kPassThruSetShading = 0x53745364;    // 'StSd'
inline constexpr TW_UINT32 kPassThruResetRoller = 0x52745243;   // 'RtRC'
inline constexpr TW_UINT32 kPassThruResetPad = 0x52745043;      // 'RtPC'

// Device events of the model's source.
inline constexpr TW_UINT32 kDeviceEventScanStarting = 0x8002;
inline constexpr TW_UINT32 kDeviceEventAccepted = 0x8003;
inline constexpr TW_UINT32 kDeviceEventReading = 0x8004;

// What the device controller asks of the application controller. The defaults stand for
// an application that holds no pages and has no scan going.
class QmkDeviceAppDelegate {
public:
    virtual ~QmkDeviceAppDelegate() = default;
    // The number of pages scanned and held.
    virtual int countOfImgInfoDict() const = 0;
    // The source signalled transfer-ready or scan start (main thread, waiting).
    virtual void scanReadyByTwainCB() {}
    // Any thread: the state change, done on the main thread before it returns.
    virtual void performSetAppStateNum(int /*state*/) {}
    // The application is in one of its scanning states (100, 101).
    virtual bool isExeScningState() const { return false; }
    // Any thread: a cancel waits on the main thread.
    virtual bool isScnCancelOnMain() const { return false; }
    // Any thread: relays that cancel (once per session).
    virtual void scanCancelOnMainFromDeviveCntlr() {}
    // Clears the once-per-session guard of that relay; done at every open.
    virtual void resetScanCancelRelay() {}
};

// The 16-byte service record of 'GtDI'.
struct tagDeviceInfo {
    std::uint8_t bytes[16] = {};
};

class QmkDeviceCntlr : public DeviceCntlrServices {
public:
    // The process's one controller, made on first use with the system manager.
    static QmkDeviceCntlr* sharedDeviceCntlr();
    // Releases it; the next sharedDeviceCntlr makes a new one.
    static void terminateDeviceCntlr();

    // The wrapper carries the application's identity and reaches the data source through
    // `manager`; the callback is registered at once (which opens the manager).
    explicit QmkDeviceCntlr(const VU_TWAINManager& manager = VU_TWAINManager::system());
    // Cancels the controller's queued calls, then disables, closes and closes the manager.
    ~QmkDeviceCntlr() override;
    QmkDeviceCntlr(const QmkDeviceCntlr&) = delete;
    QmkDeviceCntlr& operator=(const QmkDeviceCntlr&) = delete;

    VU_TWAINHandler& twHandler() { return *mTWAINHandler; }
    std::uint32_t curDSState() const override { return mTWAINHandler->getDSState(); }

    // Not owned; null: no application (no pages held, nothing to tell).
    void setAppDelegate(QmkDeviceAppDelegate* delegate) { mAppDelegate = delegate; }
    QmkDeviceAppDelegate* appDelegate() const { return mAppDelegate; }
    // Told false before the source search and true after it: pauses and resumes the
    // resident helper's button polling. Empty: no helper link.
    void setWatchingDeviceBtnHook(std::function<void(bool)> hook) {
        mWatchingDeviceBtnHook = std::move(hook);
    }

    // The source is open with its own window (driver-settings mode).
    bool isOpenScnPanel() const override { return mIsOpenScnPanel; }
    void setIsOpenScnPanel(bool isOpen) { mIsOpenScnPanel = isOpen; }

    const std::shared_ptr<InputModel>& curInputModel() const { return mCurInputModel; }
    void setCurInputModel(std::shared_ptr<InputModel> model) { mCurInputModel = std::move(model); }

    // --- flags (any thread)
    bool isScanCancel() const override { return mIsScanCancel.load(); }
    void setIsScanCancel(bool cancel) override { mIsScanCancel.store(cancel); }
    bool isRunningMemXfer() const override { return mIsRunningMemXfer.load(); }
    void setIsRunningMemXfer(bool running) { mIsRunningMemXfer.store(running); }
    bool isFinishMSGReset() const override { return mIsFinishMSGReset.load(); }
    void setIsFinishMSGReset(bool done) { mIsFinishMSGReset.store(done); }
    // The abort command went out this session (process-wide).
    bool wasSentCancelToDS() const override;

    void resetTmpFileIndex() override { mTmpFileIndex = 0; }
    int tmpFileIndex() const { return mTmpFileIndex; }

    // The calibration data kept from the last scan session; nullopt: none.
    const std::optional<std::vector<std::uint8_t>>& shadingData() const { return mShadingData; }
    void setShadingData(std::optional<std::vector<std::uint8_t>> data) override {
        mShadingData = std::move(data);
    }

    // --- session
    // Pauses the helper's polling, walks the manager's list for the model's identity and
    // opens the first match, resumes the polling. The open's result, TWRC_ENDOFLIST (7)
    // when nothing matched, or the listing's failure.
    TW_INT16 findDSAndOpenDS();
    // Finds and opens the source, pushes `input`, clears the session's guards and enables
    // it: with its window only in driver-settings mode, else without a window after
    // handing back the kept calibration data. A failure closes the source and shows its
    // error panel ("Err_NotLoadScannerDriver", "Err_NotUseScannerDriver",
    // "Err_DriverSetFault"; the application's alert class with `isUseVuAlert`) and
    // answers false, except a failed scan-mode enable: state 104, no panel, true.
    bool openDS(std::shared_ptr<InputModel> input, bool isOpenScnPanel, bool isUseVuAlert) override;
    // MSG_CLOSEDS; its result.
    TW_INT16 closeDSForAppQuit();
    // The source asked to be closed: state 104 when a scan was under way without a
    // transfer, then disable, the calibration data (scan mode) or the window's end
    // (driver-settings mode), close.
    void closeRequest();
    // The source's window closed with OK: disable, then the settings read back (driver
    // mode; "Driver_MSG_CLOSEDSOK_Notification", or the "Err_NotGetSetting" panel, then
    // "Driver_TerminateUI_Notification") or the calibration data (scan mode), close.
    void closeOK();
    // The source's current device event: 0x8003 sets state 101, 0x8002 tells the
    // application the scan starts. Ignored without a delegate, in driver-settings mode or
    // once a cancel was asked.
    void deviceEvent();
    // DAT_STATUS: the condition code, 0xFFFF when the call fails. Asked of the source
    // while it is open, else of the manager, which keeps why the last open failed.
    TW_UINT16 getStatusCC();

    // A page is ready: the transfer side (its Scan members) takes it from here.
    virtual void xferReady();

    // The manager calls this for every message of the source; `data` carries the
    // controller's handle. Always 0.
    static TW_UINT16 TWAIN_ScanCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                        TW_UINT16 msg, TW_MEMREF data);
    // The handle registered as the callback's reference value.
    TW_UINT32 callbackRefCon() const { return mRefCon; }

    // --- pass-through commands
    // 'AbRq', at most once per session; only sent from inside the 0x8004 event.
    void sendCancelToDS();
    // 'GtBS': the button word (bit 0x10000: a sheet in the feeder), 0 when it fails.
    std::uint32_t getDeviceBtnStatus();
    // 'GtDI': the service record, zero when it fails.
    tagDeviceInfo getDeviceInfo();
    // The command `code` ('RtRC' or 'RtPC') without data; its result.
    TW_INT16 resetRollerCount(TW_UINT32 code);
    // After a scan session: 'GtBS' as a probe (a failure drops the kept data), then 'GtSd'
    // into a pointer-sized slot; the manager block it receives ({u32 length, bytes}) is
    // copied into the kept data and freed. Nothing usable received drops the kept data.
    void getShadingDataOnPassThru();
    // Before a scan-mode enable: 'StSd' with the kept bytes and their length, or a null
    // pointer and 0 when nothing is kept.
    void setShadingDataOnPassThru();

    // --- capability push and pull (QmkDeviceCntlr+CAPs.cpp)
    // Sends CAP_INDICATORS FALSE, then, unless pages are held outside driver-settings mode,
    // every capability of the input setting in the source's order, the back values between
    // the side selector's -1 and 1, and last, without driver settings, the simple choices'
    // overrides. Goes on after a failure. true when every send succeeded; otherwise false
    // with the first non-zero return code in *firstFailure (which may be null, and is not
    // cleared first).
    bool setCCAPsValues(TW_INT16* firstFailure);

    // Clears *firstFailure (may be null), then reads every capability back, the back values
    // under the side selector -1. Goes on after a failure. The input setting takes the values
    // only when every call succeeded: a failure leaves it as it was, and the simple choices
    // are never touched. Without an input setting nothing is read (true).
    bool getCCAPsValues(TW_INT16* firstFailure);

private:
    int countOfImgInfoDict() const {
        return mAppDelegate != nullptr ? mAppDelegate->countOfImgInfoDict() : 0;
    }
    void setWatchingDeviceBtn(bool valid) {
        if (mWatchingDeviceBtnHook) {
            mWatchingDeviceBtnHook(valid);
        }
    }
    // One pass-through command with its data; the call's result.
    TW_INT16 passThru(TW_UINT32 command, TW_INT32 direction, void* data, TW_UINT32 dataBytes);
    void handleCallback(TW_UINT16 msg);
    void handleDeviceEvent(TW_UINT32 event);
    // The error panel of a failed open, shown on the main thread, waiting.
    static void showOpenFailure(int failure, bool isUseVuAlert);

    std::unique_ptr<VU_TWAINHandler> mTWAINHandler;
    VU_TWAINManager mManager;  // frees what the source hands over
    std::shared_ptr<InputModel> mCurInputModel;
    bool mIsOpenScnPanel = false;
    std::atomic<bool> mIsRunningMemXfer{false};
    std::atomic<bool> mIsScanCancel{false};
    std::atomic<bool> mIsFinishMSGReset{false};
    // Result of the transfer's last main-thread TWAIN call; -1 for a local failure.
    std::atomic<int> mScnErr{0};
    TW_IMAGEINFO mImageInfo{};
    TW_SETUPMEMXFER mSetupMemXfer{};
    TW_IMAGEMEMXFER mImageMemXfer{};
    TW_PENDINGXFERS mPendingXfers{};
    // Stays all zero: no window, not modal, no parent.
    TW_USERINTERFACE mUserInterface{};
    TW_STATUS mDSStatus{};
    int mTmpFileIndex = 0;
    std::optional<std::vector<std::uint8_t>> mShadingData;
    QmkDeviceAppDelegate* mAppDelegate = nullptr;
    std::function<void(bool)> mWatchingDeviceBtnHook;
    TW_UINT32 mRefCon = 0;
};

}  // namespace qmk
