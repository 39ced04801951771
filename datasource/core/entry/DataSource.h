// CDataSource: the data source behind DS_Entry, one object per process (the model's
// CHalvZTDS is the only class ever made). This file holds the session's state, its
// condition code and capability pool, and the five DAT_CAPABILITY triplets with the
// generic capability handlers.
//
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

#include "caps/CapPool.h"
#include "twain/TWAIN.h"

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

class CDataSource;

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

    TW_INT32 mState = kDSClosed;
    TW_UINT16 mConditionCode = TWCC_SUCCESS;
    TW_UINT8 mPagePending = 0;       // a page waits for transfer
    TW_INT32 mPagesTransferred = 0;  // since the last enable
    std::unique_ptr<CCapPool> mCapPool;

private:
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
