// CDataSource: the data source behind DS_Entry, one object per process (the model's
// CHalvZTDS is the only class ever made), held in sDataSource from the first DS_Entry of
// the process to MSG_CLOSEDS. This file declares the whole object: the triplet table
// and its operations (DSEntry.cpp: entry, identity, status; DSSession.cpp: open, close,
// enable, disable, notifications and the callback), the session's state, condition code
// and capability pool, and the five DAT_CAPABILITY triplets with the generic capability
// handlers (DataSource.cpp).
//
//   DS_Entry, sTripletHandlers, GetTripletHandler   the entry and its table
//   GetCapability .. SetCapability   the triplets: (origin, TW_CAPABILITY*) -> TWRC_*
//   GetCapHandler, sGeneralCapHandlers   the handler of a capability, or none
//   CapID                            the identifier a request addresses
//   SyncCapability                   re-applies a current value through its handler
//   GetScanSize, GetPendingDocumentCount
//
// A handler takes the message (MSG_GET for every query, MSG_SET for a set), the client's
// TW_CAPABILITY (whose Cap tells X from Y and width from height), the capability object
// the triplet works on and the handled flag, which it clears first. It returns a TWAIN
// condition code; non-zero fails the triplet with it. A query handler that sets the flag
// has written ConType and hContainer; a set handler that sets it has stored the value.
// Otherwise the triplet replies, or stores the client's container, itself.
//
// Inside the data source sizes are in 1/1200 inch and resolutions in dots per inch; the
// client's unit (ICAP_UNITS) is met only here. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DSExport.h"
#include "caps/CapPool.h"
#include "entry/UIController.h"
#include "foundation/PropertyList.h"
#include "twain/TWAIN.h"

// The exported TWAIN entry: `origin` is the caller's identity (may be null), `data` the
// triplet's record. Answers TWRC_FAILURE with a condition code for an unknown triplet
// and never lets an exception out.
ZTQ_DS_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                 TW_MEMREF data);

// Data-source states (TWAIN states 3 to 7); 3 is never entered.
enum EDSState : TW_INT32 {
    kDSClosed = 0,
    kDSOpen = 1,
    kDSEnabled = 2,
    kDSXferReady = 4,
    kDSTransferring = 5,
};

// A width and a height in 1/1200 inch.
struct tagKSize {
    float width = 0.0f;
    float height = 0.0f;
};

namespace ztq::imageio {
class PageBitmap;
}

class CDataSource;
class ComHalvorSystemsZtQ417DataSourceNotificationHandler;
struct tagLOCKOBJECT;

// A triplet's operation: (origin identity, the triplet's data) -> TWRC_*.
using TripletOperation = TW_UINT16 (CDataSource::*)(pTW_IDENTITY origin, TW_MEMREF data);

struct STripletHandler {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    TripletOperation operation;
};

// The 27 triplets of the data source plus DG_CONTROL/DAT_ENTRYPOINT/MSG_SET, which a
// TWAIN 2 manager sends before the open.
inline constexpr size_t TRIPLETHANDLER_COUNT = 28;
extern const STripletHandler sTripletHandlers[TRIPLETHANDLER_COUNT];

// A notification's operation: the notification's object -> a TWAIN return code.
using NotificationOperation = TW_UINT16 (CDataSource::*)(const ztq::plist::Value& parameter);

// The four notifications of a session and the messages they pass on.
inline constexpr char kXferReadyNotification[] = "XferReadyNotification";
inline constexpr char kCloseRequestNotification[] = "CloseRequestNotification";
inline constexpr char kCloseDSOkayNotification[] = "CloseDSOkayNotification";
inline constexpr char kDeviceEventNotification[] = "DeviceEventNotification";
// The userInfo key of a reply dictionary, and the key the handler answers in it.
inline constexpr char kNotificationResultKey[] = "Result";
inline constexpr char kNotificationCodeKey[] = "Code";
// SetupUserInterfaceParameters: the pool as a pointer value (the key is spelt so).
inline constexpr char kCapabilityObjectKey[] = "CapabiltyObject";
// The name the driver window's controller class is looked up by.
inline constexpr char kUIControllerClassName[] = "ComHalvorSystemsZtQ417ZTUIController";

// The data source's identity (Id 1 until the manager gives its own at MSG_GET).
TW_IDENTITY DataSourceIdentity();

using CapHandler = TW_UINT16 (CDataSource::*)(TW_UINT16 message, pTW_CAPABILITY request,
                                              CCapability* capability, TW_UINT16* handled);

struct SCapHandler {
    TW_UINT16 capability;
    CapHandler handler;
};

inline constexpr size_t CAPHANDLERS_COUNT = 5;
extern const SCapHandler sGeneralCapHandlers[CAPHANDLERS_COUNT];

class CDataSource {
public:
    CDataSource();
    virtual ~CDataSource();
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;

    // The process's data source, created (as the model's) at the first call; null when it
    // cannot be made. MSG_CLOSEDS deletes it.
    static CDataSource* CurrentDataSource();
    static CDataSource* sDataSource;

    // The operation of a triple, or null (a linear search of sTripletHandlers).
    virtual TripletOperation GetTripletHandler(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) const;

    // DG_CONTROL / DAT_IDENTITY. GET takes the manager's Id from `data` and fills it, in
    // every state. OPENDS (state 0): identity, client, device lock (three tries 1.5 s
    // apart, then TWCC_MAXCONNECTIONS), pool and saved values, scanner; a failure leaves
    // the source closed with the lock released. CLOSEDS never fails and deletes this
    // object: nothing may touch it afterwards.
    virtual TW_UINT16 GetIdentity(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 OpenDS(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 CloseDS(pTW_IDENTITY origin, TW_MEMREF data);
    // DG_CONTROL / DAT_USERINTERFACE (state 1; DISABLEDS state 2). Without the window,
    // ENABLEDS posts "XferReadyNotification" and answers what its handling answered.
    virtual TW_UINT16 EnableDS(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 EnableDSUIOnly(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 DisableDS(pTW_IDENTITY origin, TW_MEMREF data);
    // DG_CONTROL / DAT_PENDINGXFERS, DAT_SETUPMEMXFER and the DG_IMAGE triplets (xfer/).
    virtual TW_UINT16 PendingEndXfers(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetPendingXfers(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ResetPendingXfers(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 SetupMemXfer(pTW_IDENTITY origin, TW_MEMREF data);
    // DG_CONTROL / DAT_STATUS: the stored condition code, which reading clears.
    virtual TW_UINT16 GetStatus(pTW_IDENTITY origin, TW_MEMREF data);
    // DG_CONTROL / DAT_XFERGROUP: DG_IMAGE, in states 1, 2 and 4.
    virtual TW_UINT16 GetXferGroup(pTW_IDENTITY origin, TW_MEMREF data);
    // Here both always fail with TWCC_BADPROTOCOL; the model answers them.
    virtual TW_UINT16 GetDeviceEvent(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 PassThru(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetImageLayout(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetDefaultImageLayout(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ResetImageLayout(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 SetImageLayout(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetImageInfo(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ImageMemXfer(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ImageNativeXfer(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ImageFileXfer(pTW_IDENTITY origin, TW_MEMREF data);
    // DG_CONTROL / DAT_ENTRYPOINT / MSG_SET (state 0): the manager's entry and memory
    // functions, kept for the life of the loaded library.
    virtual TW_UINT16 SetEntryPoint(pTW_IDENTITY origin, TW_MEMREF data);

    // Fills the parameters handed to the driver window; the base stores the pool under
    // "CapabiltyObject". Always true here.
    virtual bool SetupUserInterfaceParameters(ztq::plist::Dictionary& parameters);
    // Calls the client back with `callback`'s Message: through the entry point a TWAIN 2
    // manager gave (DG_CONTROL/DAT_NULL to the client), else through our manager's
    // DSM_Entry (DAT_CALLBACK/MSG_INVOKE_CALLBACK). The client's result.
    virtual TW_UINT16 InvokeCallback(pTW_CALLBACK callback, const ztq::plist::Value& parameter);
    // The common path of the four notifications: saves the capabilities where due, moves
    // to state 4 on MSG_XFERREADY, then calls the client back.
    virtual TW_UINT16 HandleNotification(TW_UINT16 message, const ztq::plist::Value& parameter);
    virtual TW_UINT16 HandleXferReadyNotification(const ztq::plist::Value& parameter);
    virtual TW_UINT16 HandleCloseRequestNotification(const ztq::plist::Value& parameter);
    virtual TW_UINT16 HandleCloseDsOkayNotification(const ztq::plist::Value& parameter);
    virtual TW_UINT16 HandleDeviceEventNotification(const ztq::plist::Value& parameter);

    // The scanner of the session: made at open (false fails it with TWCC_NODS), ended at
    // close (true when it closed cleanly).
    virtual bool SetupScanner() = 0;
    virtual bool TerminateScanner() = 0;
    // Drops the page being scanned and its images; here the page buffer.
    virtual void RecoverScan() { mPageImage.clear(); }
    // The page hooks of the memory transfer. PrepareScan readies the current page at its
    // first strip (TWRC_CHECKSTATUS without a condition code: not yet, ask again).
    // ReadImage fills `buffer` with up to `*rows` rows of `bytesPerRow` bytes from row
    // mRowsDelivered on and stores the rows read in `*rows`. FinishScan ends the page.
    // Each answers a TWAIN return code (a failure with its condition code stored). The
    // defaults hand out mPageImage, which the page loop fills.
    virtual TW_UINT16 PrepareScan();
    virtual TW_UINT16 ReadImage(uint8_t* buffer, TW_UINT32 bytesPerRow, TW_UINT32* rows);
    virtual TW_UINT16 FinishScan();
    // Reads the current page through ImageMemXfer into `*image`: all rows, or the first
    // `maxRows` (0 = all) with the rest read and dropped. TWRC_SUCCESS with the image, else
    // the transfer's result with no image.
    TW_UINT16 TransferTiffImage(pTW_IDENTITY origin, ztq::imageio::PageBitmap* image, TW_UINT32 maxRows);
    // The settings record saved in the preferences file into the pool, and the pool
    // into that file (shared with the driver window).
    virtual void LoadCustomCapabilities();
    virtual bool SaveCustomCapabilities();

    // The identity as it stands (Id as the manager gave it).
    const TW_IDENTITY& GetIdentityRecord() const { return mIdentity; }

    // The handler of `capability` (an identifier CapID gave), or null.
    virtual CapHandler GetCapHandler(TW_UINT16 capability) const;

    TW_UINT16 GetConditionCode() const { return mConditionCode; }
    // Stores `code` and returns `returnCode`, so an operation fails with one call.
    TW_UINT16 SetConditionCode(TW_UINT16 code, TW_UINT16 returnCode);
    TW_INT32 GetState() const { return mState; }
    CCapPool* GetCapPool() const { return mCapPool.get(); }

    // DG_CONTROL / DAT_CAPABILITY. `data` is the client's TW_CAPABILITY; its Cap is never
    // changed. The queries answer in states 1, 2, 4 and 5, RESET and SET only in state 1
    // (else TWCC_SEQERROR). No data: TWCC_BADVALUE; a capability the pool lacks:
    // TWCC_CAPUNSUPPORTED; no reply container: TWCC_LOWMEMORY. A reply's container
    // belongs to the client.
    virtual TW_UINT16 GetCapability(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetCurrentCapability(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 GetDefaultCapability(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 ResetCapability(pTW_IDENTITY origin, TW_MEMREF data);
    virtual TW_UINT16 SetCapability(pTW_IDENTITY origin, TW_MEMREF data);

    // ICAP_PHYSICALWIDTH/HEIGHT (and the minimum sizes): the size in the client's unit at
    // the current resolution; read-only.
    virtual TW_UINT16 HandlePhysicalSize(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                         TW_UINT16* handled);
    // ICAP_FRAMES: the scan area in the client's unit, both ways.
    virtual TW_UINT16 HandleCapFrames(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    // ICAP_PIXELTYPE and ICAP_BITDEPTH keep each other consistent.
    virtual TW_UINT16 HandlePixelType(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                      TW_UINT16* handled);
    virtual TW_UINT16 HandleBitDepth(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability,
                                     TW_UINT16* handled);

    // Builds the session's pool; false when it cannot be made.
    virtual bool SetupCapabilities();
    // Images still to come: 1 while a page is pending, else 0; -1 for unknown.
    virtual TW_INT32 GetPendingDocumentCount();
    // The identifier a request for `capability` addresses; here the identifier itself.
    virtual TW_UINT16 CapID(TW_UINT16 capability) const;
    // Runs the handler of `capability` as a set of its own current value (the result is
    // not used); nothing without a capability or a handler.
    virtual void SyncCapability(TW_UINT16 capability);
    // The size of the image the scan produces; here the scan area's width and height.
    virtual void GetScanSize(tagKSize* size, bool forImageInfo);

protected:
    void SetState(TW_INT32 state) { mState = state; }

    // The pool's current values; a missing capability reads as 0 and takes nothing.
    CCapability* Cap(TW_UINT16 capability) const;
    TW_INT32 CapSInt(TW_UINT16 capability) const;
    TW_UINT32 CapUInt(TW_UINT16 capability) const;
    float CapFloat(TW_UINT16 capability) const;
    bool SetCapSInt(TW_UINT16 capability, TW_INT32 value);
    bool SetCapFloat(TW_UINT16 capability, float value);
    // A set handler's first step. For MSG_SET: stores the client's container in
    // `capability`, reads the stored value back into `*value` (uint32_t, int32_t or float)
    // and answers true; a refused container answers false with its code in `*code`. A
    // query answers false and leaves `*code` alone.
    template <typename T>
    static bool TakeSetValue(TW_UINT16 message, pTW_CAPABILITY request, CCapability* capability, T* value,
                             TW_UINT16* code) {
        if (message != MSG_SET) {
            return false;
        }
        *code = capability->AcceptsNativeContainer(request->ConType, request->hContainer);
        return *code == TWCC_SUCCESS && capability->ReadValue(value);
    }
    // The scan area (CCAP_VUMM_SCANAREA_*), in 1/1200 inch.
    void SetScanArea(float x, float y, float width, float height);

    // Removes the session's notification observers (nothing without a handler).
    void RemoveNotificationHandlers();
    // Makes a controller of `controllerClass`, sets it up with the window parameters
    // (`scan` as in setupMainUIWithParam) and keeps it: TWRC_SUCCESS, or TWRC_FAILURE
    // with TWCC_LOWMEMORY when the parameters, the controller or its set-up failed.
    TW_UINT16 MakeWindowController(UIControllerClass controllerClass, bool scan);

    TW_INT32 mState = kDSClosed;
    TW_UINT16 mConditionCode = TWCC_SUCCESS;
    TW_IDENTITY mIdentity;
    TW_UINT8 mPagePending = 0;  // a page waits for transfer
    std::unique_ptr<CCapPool> mCapPool;
    tagLOCKOBJECT* mDeviceLock = nullptr;  // held from open to close
    TW_UINT8 mShowUI = 0;                  // ShowUI of the current enable
    TW_UINT8 mImageInfoValid = 0;          // 1: mImageInfo is the current page's
    TW_UINT8 mSaveOnClose = 0;             // enabled without the window
    TW_IMAGEINFO mImageInfo{};
    TW_UINT32 mBytesPerRow = 0;
    TW_UINT32 mRowsDelivered = 0;
    TW_INT32 mPagesTransferred = 0;  // since the last enable
    // The current page's rows, unpadded (mBytesPerRow each), top row first.
    std::vector<uint8_t> mPageImage;
    std::unique_ptr<CUIController> mWindowController;
    std::shared_ptr<ComHalvorSystemsZtQ417DataSourceNotificationHandler> mNotificationHandler;
    // The identity the client opened with: the addressee of callbacks.
    TW_IDENTITY mClientIdentity{};
    // Expires with the object, for code that may see the source closed under it.
    std::shared_ptr<int> mLifeToken = std::make_shared<int>(0);

private:
    // Releases and destroys the device lock, when held.
    void ReleaseDeviceLock();
    // The window set-up shared by both enables; a TWAIN return code.
    TW_UINT16 ShowDriverWindow(UIControllerClass controllerClass, bool scan);

    enum class EQuery { Get, Current, Default, Reset };
    TW_UINT16 QueryCapability(TW_MEMREF data, EQuery query);
    // The request behind `data`, the identifier it addresses and its capability; a
    // condition code when the state, the data or the capability is wanting.
    TW_UINT16 FindRequested(bool stateAllowed, TW_MEMREF data, pTW_CAPABILITY* request, TW_UINT16* id,
                            CCapability** capability) const;
    // `value`'s native container as the reply.
    TW_UINT16 Reply(pTW_CAPABILITY request, const CCapability& value);
    // The handler for `capability`, run with `message`; 0 without one.
    TW_UINT16 RunCapHandler(TW_UINT16 capability, TW_UINT16 message, pTW_CAPABILITY request, CCapability* cap,
                            TW_UINT16* handled);
};

namespace ztq::ds {

// A one-value container of `itemType` holding `item` (one item of that type) for a reply;
// null when no block can be made.
TW_HANDLE MakeOneValueContainer(TW_UINT16 itemType, const void* item);

}  // namespace ztq::ds
