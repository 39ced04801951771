// The application's one object that talks to the scanner driver. So far what the
// capability push and pull need: the TWAIN wrapper it owns, the input setting of the
// session, the driver-settings flag and the application's page count.
//
//   QmkDeviceCntlr.cpp        the wrapper, the input setting, the flags
//   QmkDeviceCntlr+CAPs.cpp   setCCAPsValues (push before a scan or the driver window),
//                             getCCAPsValues (pull after the driver window's OK)
//
// Main thread only.
#pragma once

#include <memory>

#include "InputModel.h"
#include "VU_TWAINHandler.h"

namespace qmk {

// What the device controller asks of the application controller.
class QmkDeviceAppDelegate {
public:
    virtual ~QmkDeviceAppDelegate() = default;
    // The number of pages scanned and held.
    virtual int countOfImgInfoDict() const = 0;
};

class QmkDeviceCntlr {
public:
    // The wrapper carries the application's identity and reaches the data source through
    // `manager`.
    explicit QmkDeviceCntlr(const VU_TWAINManager& manager = VU_TWAINManager::system());
    ~QmkDeviceCntlr();
    QmkDeviceCntlr(const QmkDeviceCntlr&) = delete;
    QmkDeviceCntlr& operator=(const QmkDeviceCntlr&) = delete;

    VU_TWAINHandler& twHandler() { return *mTWAINHandler; }
    std::uint32_t curDSState() const { return mTWAINHandler->getDSState(); }

    // Not owned; null: no application (no pages held).
    void setAppDelegate(QmkDeviceAppDelegate* delegate) { mAppDelegate = delegate; }
    QmkDeviceAppDelegate* appDelegate() const { return mAppDelegate; }

    // The source is open with its own window (driver-settings mode).
    bool isOpenScnPanel() const { return mIsOpenScnPanel; }
    void setIsOpenScnPanel(bool isOpen) { mIsOpenScnPanel = isOpen; }

    const std::shared_ptr<InputModel>& curInputModel() const { return mCurInputModel; }
    void setCurInputModel(std::shared_ptr<InputModel> model) { mCurInputModel = std::move(model); }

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

    std::unique_ptr<VU_TWAINHandler> mTWAINHandler;
    std::shared_ptr<InputModel> mCurInputModel;
    bool mIsOpenScnPanel = false;
    QmkDeviceAppDelegate* mAppDelegate = nullptr;
};

}  // namespace qmk
