// The generic session of the data source: open, close, enable and disable, the
// notifications of a session and the callback to the client.
#include <dlfcn.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "caps/CapRecord.h"
#include "caps/CapSetup.h"
#include "caps/CustomCapabilities.h"
#include "entry/ClientApp.h"
#include "entry/DataSource.h"
#include "entry/ManagerLink.h"
#include "entry/NotificationHandler.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "lock/ExclusiveLock.h"

namespace plist = ztq::plist;

namespace {

// The device lock: three tries, 1.5 s apart; the holder is asked to pause 1 s after it
// lets go, so the next try finds the scanner free.
constexpr int kLockAttempts = 3;
constexpr auto kLockRetryPause = std::chrono::milliseconds(1500);
constexpr uint32_t kLockRequestedDelayMs = 1000;

// A static inside the function is built on first use, so classes can be registered during static
// initialisation in any order. std::less<> lets find take a string_view without building a string.
std::map<std::string, UIControllerClass, std::less<>>& controllerClasses() {
    static std::map<std::string, UIControllerClass, std::less<>> classes;
    return classes;
}

}  // namespace

// A null class removes the registration; the standard name then falls back to the window library.
void RegisterUIControllerClass(std::string_view name, UIControllerClass controllerClass) {
    if (controllerClass == nullptr) {
        controllerClasses().erase(std::string(name));
    } else {
        controllerClasses()[std::string(name)] = controllerClass;
    }
}

namespace {

// The window library's factory, or null when the bundle has no window library.
UIControllerFactory windowLibraryFactory() {
    const std::shared_ptr<const ztq::Bundle> bundle = ztq::ds::DataSourceBundle();
    if (bundle == nullptr) {
        return nullptr;
    }
    const std::string path = (bundle->frameworksPath() / kUIControllerLibraryName).string();
    // Kept loaded: windows and their timers may outlive an unloaded data source.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        return nullptr;
    }
    // A library without the symbol gives a null factory, which the caller treats like a missing
    // library.
    return reinterpret_cast<UIControllerFactory>(::dlsym(library, kUIControllerFactorySymbol));
}

}  // namespace

// A registered class wins over the window library. The library is consulted for the standard name
// alone, so an unknown name returns null without loading anything.
UIControllerClass LookUpUIControllerClass(std::string_view name) {
    const auto found = controllerClasses().find(name);
    if (found != controllerClasses().end()) {
        return found->second;
    }
    if (name != kUIControllerClassName) {
        return nullptr;
    }
    const UIControllerFactory factory = windowLibraryFactory();
    return factory != nullptr ? factory() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Open and close

void CDataSource::ReleaseDeviceLock() {
    // Clearing the pointer makes a second call harmless, which matters because both the failure
    // path of OpenDS and CloseDS come through here.
    if (mDeviceLock != nullptr) {
        UnlockObject(mDeviceLock);
        DestroyExclusiveLockObject(mDeviceLock);
        mDeviceLock = nullptr;
    }
}

void CDataSource::RemoveNotificationHandlers() {
    if (mNotificationHandler != nullptr) {
        mNotificationHandler->removeNotificationHandlers();
    }
}

// Builds the session in order: client description, device lock, notification handler,
// capabilities, then the scanner. The state changes to kDSOpen as the last step, so after a
// failure it is still kDSClosed and the client may send OPENDS again.
TW_UINT16 CDataSource::OpenDS(pTW_IDENTITY origin, TW_MEMREF data) {
    if (mState != kDSClosed) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data != nullptr) {
        *static_cast<pTW_IDENTITY>(data) = mIdentity;
    }
    mClientIdentity = origin != nullptr ? *origin : TW_IDENTITY{};
    CClientApp::Identify(mClientIdentity);

    mDeviceLock = CreateExclusiveLockObject(kDeviceLockName);
    if (mDeviceLock == nullptr) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    bool locked = false;
    // Stops at the first try that gets the lock. Each failed try is followed by the pause, so a
    // busy scanner blocks the calling thread for several seconds.
    for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
        locked = LockObject(mDeviceLock, true, kLockRequestedDelayMs);
        if (!locked) {
            std::this_thread::sleep_for(kLockRetryPause);
        }
    }
    // From here on a failure lets go of the lock and of what was built.
    auto fail = [this](TW_UINT16 code) {
        mCapPool.reset();
        mNotificationHandler.reset();
        ReleaseDeviceLock();
        return SetConditionCode(code, TWRC_FAILURE);
    };
    if (!locked) {
        return fail(TWCC_MAXCONNECTIONS);
    }
    // The handler is given a plain pointer to this object, so it is dropped by fail here and by
    // CloseDS before the object goes.
    mNotificationHandler = std::make_shared<ComHalvorSystemsZtQ417DataSourceNotificationHandler>(this);
    if (!SetupCapabilities()) {
        return fail(TWCC_LOWMEMORY);
    }
    // The saved values go into the pool that SetupCapabilities has just built, so this cannot come
    // earlier.
    LoadCustomCapabilities();
    if (!SetupScanner()) {
        return fail(TWCC_NODS);
    }
    SyncCapability(ICAP_PIXELTYPE);
    SyncCapability(CCAP_VUMM_PAPERSIZE);
    mShowUI = 0;
    mImageInfoValid = 0;
    mPagesTransferred = 0;
    SetState(kDSOpen);
    return TWRC_SUCCESS;
}

// Takes the session down from whatever state it is in, then deletes the object itself. In
// kDSClosed the teardown is skipped, but the client description and the object still go.
TW_UINT16 CDataSource::CloseDS(pTW_IDENTITY, TW_MEMREF) {
    if (mState == kDSXferReady || mState == kDSTransferring) {
        // A client that closes without ending its transfers: the page is dropped and the
        // session ends as from state 2, so the lock and the scanner are let go.
        RecoverScan();
    }
    if (mState != kDSClosed) {
        if (mWindowController != nullptr) {
            // Delayed calls still queued for the controller would otherwise reach it after its
            // deletion.
            ztq::mainRunLoop().cancelPerformRequests(mWindowController.get());
            mWindowController.reset();
        }
        // Saving reads the capability pool, so it has to come before the reset below.
        if (mSaveOnClose != 0 && mCapPool != nullptr) {
            SaveCustomCapabilities();
        }
        mCapPool.reset();
        TerminateScanner();
        RemoveNotificationHandlers();
        mNotificationHandler.reset();
        mShowUI = 0;
        mImageInfoValid = 0;
        SetState(kDSClosed);
        // The lock goes after TerminateScanner, so another process cannot get it while this one
        // still holds the scanner.
        ReleaseDeviceLock();
    }
    CClientApp::Forget();
    // Cleared before the delete so that dispatch, failCurrent and the unload cleanup see no
    // object. No member may be touched after the delete; the return value is a constant.
    sDataSource = nullptr;
    delete this;
    return TWRC_SUCCESS;
}

// A missing pool or preference store is no error: the capabilities simply keep the values they
// have.
void CDataSource::LoadCustomCapabilities() {
    if (mCapPool != nullptr) {
        if (auto store = ztq::ds::DataSourcePreferences()) {
            ztq::ds::LoadCustomCapabilities(*mCapPool, *store);
        }
    }
}

bool CDataSource::SaveCustomCapabilities() {
    auto store = ztq::ds::DataSourcePreferences();
    return mCapPool != nullptr && store != nullptr && ztq::ds::SaveCustomCapabilities(*mCapPool, *store);
}

// ---------------------------------------------------------------------------------------
// Enable and disable

bool CDataSource::SetupUserInterfaceParameters(plist::Dictionary& parameters) {
    // Passes a plain pointer and keeps ownership of the pool, which is why CloseDS deletes the
    // window controller before the pool.
    parameters.set(kCapabilityObjectKey, plist::Pointer{mCapPool.get()});
    return true;
}

// The class must not be null; both enabling methods check it first. The controller is stored after
// its setup succeeded, so an exception there destroys the half-built window and leaves
// mWindowController as it was.
TW_UINT16 CDataSource::MakeWindowController(UIControllerClass controllerClass, bool scan) {
    plist::Dictionary parameters;
    if (!SetupUserInterfaceParameters(parameters)) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    std::unique_ptr<CUIController> controller = controllerClass();
    if (controller == nullptr) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    try {
        controller->setupMainUIWithParam(parameters, scan);
    } catch (...) {
        return SetConditionCode(TWCC_LOWMEMORY, TWRC_FAILURE);
    }
    mWindowController = std::move(controller);
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::ShowDriverWindow(UIControllerClass controllerClass, bool scan) {
    const TW_UINT16 result = MakeWindowController(controllerClass, scan);
    if (result == TWRC_SUCCESS) {
        mWindowController->showMainWindow();
    }
    return result;
}

namespace {

// Called when the source is enabled and undone by RemoveNotificationHandlers on disabling, closing
// or a failed enable. Without that balance the next enable would register the handlers a second
// time.
void registerSessionNotifications(ComHalvorSystemsZtQ417DataSourceNotificationHandler& handler) {
    handler.addNotificationHandler(&CDataSource::HandleXferReadyNotification, kXferReadyNotification);
    handler.addNotificationHandler(&CDataSource::HandleCloseRequestNotification, kCloseRequestNotification);
    handler.addNotificationHandler(&CDataSource::HandleCloseDsOkayNotification, kCloseDSOkayNotification);
    handler.addNotificationHandler(&CDataSource::HandleDeviceEventNotification, kDeviceEventNotification);
}

}  // namespace

// With a window, the session moves to kDSEnabled and the user starts the scan there. Without one,
// a transfer-ready notification is posted at once, and its handler moves the state from kDSOpen
// straight to kDSXferReady.
TW_UINT16 CDataSource::EnableDS(pTW_IDENTITY, TW_MEMREF data) {
    const UIControllerClass controllerClass = LookUpUIControllerClass(kUIControllerClassName);
    if (mState != kDSOpen || mNotificationHandler == nullptr) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    const bool showUI = static_cast<const TW_USERINTERFACE*>(data)->ShowUI != 0;
    if (showUI && controllerClass == nullptr) {
        return SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
    }
    registerSessionNotifications(*mNotificationHandler);
    mShowUI = showUI ? 1 : 0;
    mPagesTransferred = 0;

    TW_UINT16 result = TWRC_SUCCESS;
    if (!showUI) {
        // Without a window the settings are saved in CloseDS. With one this flag is 0, because
        // HandleNotification and DisableDS do the saving.
        mSaveOnClose = 1;
        // The transfer-ready handling decides; the client may close the source from its
        // callback, so the object is looked at again only while it lives.
        const std::weak_ptr<int> alive = mLifeToken;
        ztq::Notification notification;
        notification.name = kXferReadyNotification;
        // An empty dictionary is put in for the handler's answer. The post has to finish before
        // the code is read back, so the handler and the client's callback run inside this call.
        notification.userInfo.set(kNotificationResultKey, plist::Dictionary{});
        ztq::NotificationCenter::defaultCenter().post(notification);
        // Failure is the default: if the result dictionary, its code or an integer value is
        // missing, enabling counts as failed.
        result = TWRC_FAILURE;
        if (const plist::Value* reply = notification.userInfo.find(kNotificationResultKey)) {
            if (const plist::Dictionary* dict = reply->asDictionary()) {
                if (const plist::Value* code = dict->find(kNotificationCodeKey)) {
                    result = static_cast<TW_UINT16>(code->asInt().value_or(TWRC_FAILURE));
                }
            }
        }
        // An expired token means the callback closed the source and this object is deleted. Even
        // the handler removal below would then touch freed memory, so the result is returned at
        // once.
        if (alive.expired()) {
            return result;
        }
    } else {
        result = ShowDriverWindow(controllerClass, true);
        if (result == TWRC_SUCCESS) {
            mSaveOnClose = 0;
            SetState(kDSEnabled);
        }
    }
    if (result != TWRC_SUCCESS) {
        RemoveNotificationHandlers();
    }
    return result;
}

// Shows the window for settings without scanning. mShowUI stays 0 although a window is open, so
// HandleNotification saves on MSG_CLOSEDSOK and not on a close request, and DisableDS does not
// save.
TW_UINT16 CDataSource::EnableDSUIOnly(pTW_IDENTITY, TW_MEMREF) {
    const UIControllerClass controllerClass = LookUpUIControllerClass(kUIControllerClassName);
    if (mState != kDSOpen || mNotificationHandler == nullptr) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (controllerClass == nullptr) {
        return SetConditionCode(TWCC_OPERATIONERROR, TWRC_FAILURE);
    }
    registerSessionNotifications(*mNotificationHandler);
    mShowUI = 0;
    mSaveOnClose = 0;
    mPagesTransferred = 0;
    const TW_UINT16 result = ShowDriverWindow(controllerClass, false);
    if (result == TWRC_SUCCESS) {
        SetState(kDSEnabled);
    } else {
        RemoveNotificationHandlers();
    }
    return result;
}

// Accepts kDSEnabled alone; with transfers pending the client gets TWCC_SEQERROR.
TW_UINT16 CDataSource::DisableDS(pTW_IDENTITY, TW_MEMREF) {
    if (mState != kDSEnabled) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (mWindowController != nullptr) {
        ztq::mainRunLoop().cancelPerformRequests(mWindowController.get());
        // A window still visible here means the client disables the source while the user has it
        // open, so the settings are saved before the controller goes.
        if (mShowUI != 0 && mCapPool != nullptr && mWindowController->isMainWindowVisible()) {
            SaveCustomCapabilities();
        }
        mWindowController.reset();
    }
    RemoveNotificationHandlers();
    SetState(kDSOpen);
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Notifications and the callback

TW_UINT16 CDataSource::HandleXferReadyNotification(const plist::Value& parameter) {
    return HandleNotification(MSG_XFERREADY, parameter);
}

TW_UINT16 CDataSource::HandleCloseRequestNotification(const plist::Value& parameter) {
    return HandleNotification(MSG_CLOSEDSREQ, parameter);
}

TW_UINT16 CDataSource::HandleCloseDsOkayNotification(const plist::Value& parameter) {
    return HandleNotification(MSG_CLOSEDSOK, parameter);
}

TW_UINT16 CDataSource::HandleDeviceEventNotification(const plist::Value& parameter) {
    return HandleNotification(MSG_DEVICEEVENT, parameter);
}

// Saves the settings if the message calls for it, updates the state, then tells the client. With
// mShowUI set, MSG_CLOSEDSREQ saves when its parameter is true and not when it is false or
// missing; a device event does not save in either mode.
TW_UINT16 CDataSource::HandleNotification(TW_UINT16 message, const plist::Value& parameter) {
    if (mCapPool != nullptr) {
        const bool closeWithSave = message == MSG_CLOSEDSREQ && parameter.asBool().value_or(false);
        const bool save = mShowUI != 0 ? message == MSG_XFERREADY || message == MSG_CLOSEDSOK || closeWithSave
                                       : message == MSG_CLOSEDSOK;
        if (save) {
            SaveCustomCapabilities();
        }
    }
    // The state must change before the callback, because the client may ask for the image or start
    // the transfer from inside it. Clearing mImageInfoValid drops the information of the previous
    // page.
    if (message == MSG_XFERREADY) {
        mPagePending = 1;
        SetState(kDSXferReady);
        mImageInfoValid = 0;
    }
    TW_CALLBACK callback{};
    callback.Message = static_cast<TW_INT16>(message);
    // This stays the last step: the callback may delete the object, so no member is used after it.
    return InvokeCallback(&callback, parameter);
}

TW_UINT16 CDataSource::InvokeCallback(pTW_CALLBACK callback, const plist::Value&) {
    if (callback == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    // Copies: the client may close the source from inside its callback.
    TW_IDENTITY self = mIdentity;
    TW_IDENTITY client = mClientIdentity;
    // An entry handed over through SetEntryPoint is preferred. This is the TWAIN 2 form: the
    // source is the origin, the client the destination, and the message itself travels as MSG with
    // DAT_NULL.
    if (DSMENTRYPROC entry = ztq::ds::ManagerEntry()) {
        return entry(&self, &client, DG_CONTROL, DAT_NULL, static_cast<TW_UINT16>(callback->Message),
                     nullptr);
    }
    // Without that entry, the exported DSM_Entry is used in the older form, where the message
    // travels inside a TW_CALLBACK record. The record is a copy, so the manager cannot change the
    // caller's.
    if (DSMENTRYPROC entry = ztq::ds::ExportedDSMEntry()) {
        TW_CALLBACK record = *callback;
        return entry(&self, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &record);
    }
    return SetConditionCode(TWCC_BUMMER, TWRC_FAILURE);
}
