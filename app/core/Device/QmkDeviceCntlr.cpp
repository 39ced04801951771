// The shared instance, the search and open of the model's source, the callback and its
// device events, close request and close OK, the pass-through commands and the
// calibration data kept between sessions.
#include "QmkDeviceCntlr.h"

#include <cstdio>

#include <chrono>
#include <cstring>

#include "AlertBackend.h"
#include "VU_Message.h"
#include "VU_TWAINCommon.h"
#include "foundation/NotificationCenter.h"
#include "foundation/qt/MainThread.h"
#include "twain/HandleRegistry.h"

namespace qmk {

namespace {

// RefCon is 32 bits wide: the callback finds its controller by handle.
ztq::twain::HandleRegistry<QmkDeviceCntlr>& registry() {
    static ztq::twain::HandleRegistry<QmkDeviceCntlr> handles;
    return handles;
}

// One abort command per session, process-wide.
std::atomic<bool> gWasSentCancelToDS{false};

// Handed out by reference so that sharedDeviceCntlr can fill the slot and terminateDeviceCntlr can
// empty it. There is no lock: both belong on the main thread.
std::unique_ptr<QmkDeviceCntlr>& sharedSlot() {
    static std::unique_ptr<QmkDeviceCntlr> shared;
    return shared;
}

// What the failure codes of openDS stand for.
constexpr int kFailureNoSetting = -1;
// Also the code for a driver window that could not be enabled, though the source itself did open.
constexpr int kFailureNotLoaded = -2;
constexpr int kFailureNotUsable = -3;

// The controller's queued calls run in a modal run too: the driver's window is one, and
// its OK or close request must get through while it is up.
constexpr ztq::RunModes kCallbackModes = ztq::kCommonRunModes;

// A manager block {u32 length, bytes}; nullopt when it is shorter than it claims.
std::optional<std::vector<std::uint8_t>> readLengthBlock(const VU_TWAINManager& manager, TW_HANDLE handle) {
    // Without lock and size the block cannot be read at all, so both are required; a missing
    // unlock is merely skipped further down.
    if (handle == nullptr || manager.memLock == nullptr || manager.memSize == nullptr) {
        return std::nullopt;
    }
    // The size the manager reports serves as an upper bound; the length word inside the block
    // decides how many bytes are taken.
    const TW_UINT32 size = manager.memSize(handle);
    const auto* block = static_cast<const std::uint8_t*>(manager.memLock(handle));
    std::optional<std::vector<std::uint8_t>> bytes;
    std::uint32_t length = 0;
    if (block != nullptr && size >= sizeof length) {
        std::memcpy(&length, block, sizeof length);
        // Compared by subtraction, which the size test above keeps from going below zero. A
        // 20-byte block may claim up to 16 bytes; a claim of 17 yields nullopt. A claim of 0
        // yields an empty vector, which is not the same as nullopt.
        if (length <= size - sizeof length) {
            bytes.emplace(block + sizeof length, block + sizeof length + length);
        }
    }
    // Reached for a malformed block too, so the lock is given back before the caller frees the
    // handle.
    if (manager.memUnlock != nullptr) {
        manager.memUnlock(handle);
    }
    return bytes;
}

}  // namespace

QmkDeviceCntlr* QmkDeviceCntlr::sharedDeviceCntlr() {
    std::unique_ptr<QmkDeviceCntlr>& shared = sharedSlot();
    if (!shared) {
        shared = std::make_unique<QmkDeviceCntlr>();
    }
    return shared.get();
}

void QmkDeviceCntlr::terminateDeviceCntlr() {
    // Runs the destructor, so pointers obtained earlier from sharedDeviceCntlr are dangling
    // afterwards.
    sharedSlot().reset();
}

QmkDeviceCntlr::QmkDeviceCntlr(const VU_TWAINManager& manager)
    : mTWAINHandler(std::make_unique<VU_TWAINHandler>(
          VU_TWAINHandler::kManufacturer, VU_TWAINHandler::kProductFamily, VU_TWAINHandler::kProductName,
          VU_TWAINHandler::kVersionInfo, manager)),
      mManager(manager) {
    // The handle must exist before the registration, since the manager receives it there and
    // returns it with every message.
    mRefCon = registry().add(this);
    mTWAINHandler->registerCallback(&QmkDeviceCntlr::TWAIN_ScanCallback, mRefCon);
}

QmkDeviceCntlr::~QmkDeviceCntlr() {
    // Comes first, while the wrapper and the registry entry still exist for whatever the thread is
    // finishing.
    joinXferThread();
    // No callback reaches a controller that is going.
    registry().remove(mRefCon);
    // Drops the xferReady, closeRequest and closeOK calls that handleCallback queued on this
    // object. It follows the removal from the registry, so no later message can queue another.
    ztq::MainThread::cancelPreviousPerformRequests(this);
    // Done by hand because the wrapper is the first member declared and would otherwise be
    // destroyed last, after the other members.
    mTWAINHandler.reset();
}

bool QmkDeviceCntlr::wasSentCancelToDS() const {
    return gWasSentCancelToDS.load();
}

// ------------------------------------------------------------------ search and open

TW_INT16 QmkDeviceCntlr::findDSAndOpenDS() {
    setWatchingDeviceBtn(false);
    TW_INT16 rc = mTWAINHandler->getFirst();
    // A failure of the first listing call counts as an empty list. A failure of getNext, by
    // contrast, ends the loop and is returned unchanged.
    if (rc != TWRC_SUCCESS) {
        rc = TWRC_ENDOFLIST;
    }
    while (rc == TWRC_SUCCESS) {
        if (VU_TWAINCommon::isVUDS_Identity(&mTWAINHandler->dsIdentity())) {
            // The first match decides: when its open fails, that result is returned and later
            // entries are not tried.
            rc = mTWAINHandler->openDS();
            break;
        }
        rc = mTWAINHandler->getNext();
    }
    // The loop is left by break and not by return, so polling resumes after a failed search or
    // open as well.
    setWatchingDeviceBtn(true);
    return rc;
}

bool QmkDeviceCntlr::openDS(std::shared_ptr<InputModel> input, bool isOpenScnPanel, bool isUseVuAlert) {
    mIsOpenScnPanel = isOpenScnPanel;
    if (const TW_INT16 rc = findDSAndOpenDS(); rc != TWRC_SUCCESS) {
        // Asked before closeDS, because a condition code describes the latest failed operation and
        // a further call could replace it.
        const TW_UINT16 cc = getStatusCC();
        std::fprintf(stderr, "QmkDeviceCntlr: the data source did not open (result %d, condition %u)\n", int(rc),
                     unsigned(cc));
        // With no match rc is 7: condition TWCC_NODS then gives "not loaded", while a failed
        // status call (0xFFFF) gives "not usable".
        const int failure = cc == TWCC_NODS || rc == -2 ? kFailureNotLoaded : kFailureNotUsable;
        mTWAINHandler->closeDS();
        showOpenFailure(failure, isUseVuAlert);
        return false;
    }
    // Tested after the open, so a driver that cannot be opened is reported ahead of a missing
    // setting.
    if (!input) {
        mTWAINHandler->closeDS();
        showOpenFailure(kFailureNoSetting, isUseVuAlert);
        return false;
    }
    // Stored before the push, which sends this model's values; it stays stored if the push fails.
    mCurInputModel = std::move(input);
    TW_INT16 firstFailure = 0;
    if (!setCCAPsValues(&firstFailure)) {
        mTWAINHandler->closeDS();
        showOpenFailure(kFailureNoSetting, isUseVuAlert);
        return false;
    }

    if (mAppDelegate != nullptr) {
        mAppDelegate->resetScanCancelRelay();
    }
    // The guards are cleared before the enable, after which the source may start sending messages.
    // A cancel flag left over would make handleDeviceEvent ignore events, and a leftover sent flag
    // would make sendCancelToDS return without sending.
    gWasSentCancelToDS.store(false);
    mIsScanCancel.store(false);
    mIsFinishMSGReset.store(false);
    mIsRunningMemXfer.store(false);

    TW_INT16 enabled = TWRC_SUCCESS;
    mUserInterface = TW_USERINTERFACE{};
    if (mIsOpenScnPanel) {
        enabled = mTWAINHandler->enableDSUIOnly(&mUserInterface);
    } else {
        // Sent between open and enable, so the calibration data is in place before the scan can
        // start.
        setShadingDataOnPassThru();
        enabled = mTWAINHandler->enableDS(&mUserInterface);
        // The waiting cancel is tested ahead of the enable's result, so a cancel together with a
        // failed enable sets state 104 once, not twice.
        if (mAppDelegate != nullptr && mAppDelegate->isScnCancelOnMain()) {
            mAppDelegate->scanCancelOnMainFromDeviveCntlr();
            mAppDelegate->performSetAppStateNum(104);
        } else if (enabled != TWRC_SUCCESS && mAppDelegate != nullptr) {
            mAppDelegate->performSetAppStateNum(104);
        }
    }
    if (enabled == TWRC_SUCCESS) {
        return true;
    }

    mTWAINHandler->disableDS(&mUserInterface);
    if (!mIsOpenScnPanel) {
        // Must precede closeDS: the pass-through needs an open source.
        getShadingDataOnPassThru();
    }
    mTWAINHandler->closeDS();
    if (!mIsOpenScnPanel) {
        return true;  // state 104 tells it
    }
    showOpenFailure(kFailureNotLoaded, isUseVuAlert);
    return false;
}

void QmkDeviceCntlr::showOpenFailure(int failure, bool isUseVuAlert) {
    const char* key = failure == kFailureNotUsable   ? "Err_NotUseScannerDriver"
                      : failure == kFailureNoSetting ? "Err_DriverSetFault"
                                                     : "Err_NotLoadScannerDriver";
    VU_Message::showPanel("Error", key, "", "OK", "", "", kCriticalAlertStyle, 0, isUseVuAlert);
}

TW_INT16 QmkDeviceCntlr::closeDSForAppQuit() {
    return mTWAINHandler->closeDS();
}

TW_UINT16 QmkDeviceCntlr::getStatusCC() {
    mDSStatus = TW_STATUS{};
    // A source that is not open cannot be asked; the manager keeps why the open failed.
    const TW_INT16 rc = mTWAINHandler->isSourceOpen() ? mTWAINHandler->getDSStatus(&mDSStatus)
                                                      : mTWAINHandler->getDSMStatus(&mDSStatus);
    return rc == TWRC_SUCCESS ? mDSStatus.ConditionCode : 0xFFFF;
}

// ------------------------------------------------------------------ end of a session

void QmkDeviceCntlr::closeRequest() {
    // State 104 is set here for a scan that ends before its transfer runs, for example when the
    // source closes while the state is still 100 or 101. During a transfer this step is skipped.
    if (!isRunningMemXfer() && mAppDelegate != nullptr && !mIsOpenScnPanel &&
        mAppDelegate->isExeScningState()) {
        mAppDelegate->performSetAppStateNum(104);
    }
    // The zero record: the source refuses a disable without one.
    mTWAINHandler->disableDS(&mUserInterface);
    if (mIsOpenScnPanel) {
        ztq::NotificationCenter::defaultCenter().post(kDriverTerminateUINotification);
    } else {
        getShadingDataOnPassThru();
    }
    mTWAINHandler->closeDS();
}

void QmkDeviceCntlr::closeOK() {
    mTWAINHandler->disableDS(&mUserInterface);
    if (mIsOpenScnPanel) {
        TW_INT16 firstFailure = 0;
        // The values are read after the disable and before the close, the span in which the source
        // is open and its window is done.
        if (getCCAPsValues(&firstFailure)) {
            ztq::NotificationCenter::defaultCenter().post(kDriverMSGCloseDSOKNotification);
        } else {
            VU_Message::schedulePerformShowPanel(VU_Message::paramShowPanel(
                "Error", "Err_NotGetSetting", "", "OK", "", "", kCriticalAlertStyle, 0, true));
        }
        // Posted after success and failure alike, so a listener waiting for the window's end is
        // told in both cases.
        ztq::NotificationCenter::defaultCenter().post(kDriverTerminateUINotification);
    } else {
        getShadingDataOnPassThru();
    }
    mTWAINHandler->closeDS();
}

// ------------------------------------------------------------------ callback and events

TW_UINT16 QmkDeviceCntlr::TWAIN_ScanCallback(pTW_IDENTITY /*origin*/, pTW_IDENTITY /*dest*/, TW_UINT32 /*dg*/,
                                             TW_UINT16 /*dat*/, TW_UINT16 msg, TW_MEMREF data) {
    // The 32-bit handle arrives in a pointer-sized argument; going through TW_UINTPTR makes the
    // narrowing well defined on 64-bit builds.
    const auto handle = static_cast<TW_UINT32>(reinterpret_cast<TW_UINTPTR>(data));
    // A handle already removed finds nothing, and the message is dropped while the manager still
    // gets success.
    if (QmkDeviceCntlr* self = registry().find(handle)) {
        self->handleCallback(msg);
    }
    return TWRC_SUCCESS;
}

void QmkDeviceCntlr::handleCallback(TW_UINT16 msg) {
    using std::chrono::milliseconds;
    using ztq::MainThread;
    switch (msg) {
        case MSG_XFERREADY:
            // Waits for the delegate, so the application knows of the page before xferReady is
            // queued.
            MainThread::perform(
                [this] {
                    if (mAppDelegate != nullptr) {
                        mAppDelegate->scanReadyByTwainCB();
                    }
                },
                true, kCallbackModes);
            // Queued even with zero delay, so that the source's callback returns before the
            // transfer begins calling back into the source.
            MainThread::performAfterDelay(this, &QmkDeviceCntlr::xferReady, milliseconds(0), kCallbackModes);
            break;
        case MSG_CLOSEDSREQ:
            // Queued for the same reason: the source is not disabled and closed from within its
            // own callback.
            MainThread::performAfterDelay(this, &QmkDeviceCntlr::closeRequest, milliseconds(0),
                                          kCallbackModes);
            break;
        case MSG_CLOSEDSOK:
            MainThread::performAfterDelay(this, &QmkDeviceCntlr::closeOK, milliseconds(0), kCallbackModes);
            break;
        case MSG_DEVICEEVENT: {
            TW_DEVICEEVENT event{};
            // When the read fails here, deviceEvent asks once more from the main thread.
            if (mTWAINHandler->getDeviceEvent(&event) != TWRC_SUCCESS) {
                MainThread::perform([this] { deviceEvent(); }, true, kCallbackModes);
                break;
            }
            if (event.Event != kDeviceEventReading) {
                // The record just read is passed on: a source may answer each event once.
                MainThread::perform([this, e = event.Event] { handleDeviceEvent(e); }, true, kCallbackModes);
                break;
            }
            // The source is in its wait for the scanner: the only moment it takes an abort.
            MainThread::dispatchOneEvent(milliseconds(100));
            if ((mAppDelegate != nullptr && mAppDelegate->isScnCancelOnMain()) || isScanCancel()) {
                sendCancelToDS();
            }
            break;
        }
        default:
            break;
    }
}

void QmkDeviceCntlr::deviceEvent() {
    // Tested before the read as well as in handleDeviceEvent, so an ignored event is not fetched
    // from the source.
    if (mAppDelegate == nullptr || mIsOpenScnPanel || isScanCancel()) {
        return;
    }
    TW_DEVICEEVENT event{};
    // The result needs no test: a record left at zero matches neither event handled below.
    mTWAINHandler->getDeviceEvent(&event);
    handleDeviceEvent(event.Event);
}

void QmkDeviceCntlr::handleDeviceEvent(TW_UINT32 event) {
    if (mAppDelegate == nullptr || mIsOpenScnPanel || isScanCancel()) {
        return;
    }
    if (event == kDeviceEventAccepted) {
        mAppDelegate->performSetAppStateNum(101);
    } else if (event == kDeviceEventScanStarting) {
        mAppDelegate->scanReadyByTwainCB();
    }
}

// ------------------------------------------------------------------ pass-through

TW_INT16 QmkDeviceCntlr::passThru(TW_UINT32 command, TW_INT32 direction, void* data, TW_UINT32 dataBytes) {
    // A local copy, because the request takes the command by address. On a little-endian machine
    // 'GtBS' (0x47744253) lies in memory as 53 42 74 47.
    TW_UINT32 code = command;  // in the machine's byte order
    TW_PASSTHRU request{};
    request.pCommand = &code;
    request.CommandBytes = sizeof code;
    request.Direction = direction;
    request.pData = data;
    request.DataBytes = dataBytes;
    return mTWAINHandler->passThru(&request);
}

void QmkDeviceCntlr::sendCancelToDS() {
    // Test and set are one atomic step, so of two simultaneous callers one sends and the other
    // returns.
    if (gWasSentCancelToDS.exchange(true)) {
        return;
    }
    passThru(kPassThruAbortRequest, TWDR_SET, nullptr, 0);
}

std::uint32_t QmkDeviceCntlr::getDeviceBtnStatus() {
    std::uint32_t word = 0;
    if (passThru(kPassThruGetBtnStatus, TWDR_GET, &word, sizeof word) != TWRC_SUCCESS) {
        return 0;
    }
    return word;
}

tagDeviceInfo QmkDeviceCntlr::getDeviceInfo() {
    tagDeviceInfo info{};
    if (passThru(kPassThruGetDevInfo, TWDR_GET, info.bytes, sizeof info.bytes) != TWRC_SUCCESS) {
        // A fresh record, so bytes written before the failure do not reach the caller.
        return tagDeviceInfo{};
    }
    return info;
}

TW_INT16 QmkDeviceCntlr::resetRollerCount(TW_UINT32 code) {
    return passThru(code, TWDR_SET, nullptr, 0);
}

void QmkDeviceCntlr::getShadingDataOnPassThru() {
    std::uint32_t probe = 0;
    if (passThru(kPassThruGetBtnStatus, TWDR_GET, &probe, sizeof probe) != TWRC_SUCCESS) {
        setShadingData(std::nullopt);
        return;
    }
    TW_HANDLE slot = nullptr;
    // The source writes a handle into the slot, not the data itself, hence the address of the slot
    // and its pointer size.
    const TW_INT16 rc = passThru(kPassThruGetShading, TWDR_GET, &slot, sizeof slot);
    std::optional<std::vector<std::uint8_t>> received;
    // Looks at the slot and not at rc, so a block handed over with a failing result is still
    // freed; rc then decides whether the copy is kept.
    if (slot != nullptr) {
        received = readLengthBlock(mManager, slot);
        if (received && received->empty()) {
            received.reset();  // an empty blob is nothing to hand back
        }
        if (mManager.memFree != nullptr) {
            mManager.memFree(slot);
        }
    }
    setShadingData(rc == TWRC_SUCCESS ? std::move(received) : std::nullopt);
}

void QmkDeviceCntlr::setShadingDataOnPassThru() {
    if (!mShadingData || mShadingData->empty()) {
        // The command goes out even with nothing to hand back, instead of being skipped.
        passThru(kPassThruSetShading, TWDR_SET, nullptr, 0);
        return;
    }
    // The kept bytes no longer carry the length word that readLengthBlock stripped, so the length
    // travels in DataBytes.
    passThru(kPassThruSetShading, TWDR_SET, mShadingData->data(),
             static_cast<TW_UINT32>(mShadingData->size()));
}

}  // namespace qmk
