/*
 * Sends TWAIN operations through one entry function pointer and records the successful ones in
 * flags and a state number. Manager operations pass no destination; source operations pass the
 * stored source identity, which listing fills in and opening updates. Listing, registering a
 * callback and opening a source first open the manager if it is closed, while the other source
 * calls go straight out and rely on that having happened. Capability values travel in blocks from
 * the manager's allocator, packed and unpacked by the two one-value routines. The usual order is
 * list, open, enable, transfer, disable, close source, close manager.
 */
#include "VU_TWAINHandler.h"

#include <cstring>

#include "VU_TWAINCommon.h"
#include "twain/DataSourceManager.h"

VU_TWAINManager VU_TWAINManager::system() {
    // The initialisers are positional, so their order must match the fields of the struct.
    return VU_TWAINManager{DSM_Entry, DSM_MemAllocate, DSM_MemFree, DSM_MemLock, DSM_MemUnlock, DSM_MemSize};
}

VU_TWAINHandler::VU_TWAINHandler(std::string_view manufacturer, std::string_view productFamily,
                                 std::string_view productName, std::string_view info,
                                 const VU_TWAINManager& manager)
    : mManager(manager) {
    mAppIdentity.Id = 1;  // the manager assigns the real one
    mAppIdentity.Version.MajorNum = 1;
    mAppIdentity.Version.MinorNum = 0;
    mAppIdentity.Version.Language = TWLG_USA;
    mAppIdentity.Version.Country = TWCY_USA;
    pstrcopy(mAppIdentity.Version.Info, info);
    mAppIdentity.ProtocolMajor = 1;
    mAppIdentity.ProtocolMinor = 9;
    mAppIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    pstrcopy(mAppIdentity.Manufacturer, manufacturer);
    pstrcopy(mAppIdentity.ProductFamily, productFamily);
    pstrcopy(mAppIdentity.ProductName, productName);
}

// The steps run from the inside out, because TWAIN wants a source disabled before it is closed and
// closed before its manager. Results are dropped, so a refused disable does not keep the close
// from being sent.
VU_TWAINHandler::~VU_TWAINHandler() {
    if (mSourceEnabled) {
        TW_USERINTERFACE ui{};
        disableDS(&ui);
    }
    if (mSourceOpen) {
        closeDS();
    }
    if (mManagerOpen) {
        closeDSM();
    }
}

// The application identity goes out by plain pointer, so the manager can write the Id it assigns
// into it. The cast to a signed code lets the manager's results share a return type with the
// wrapper's negative ones.
TW_INT16 VU_TWAINHandler::call(pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                               TW_MEMREF data) {
    if (mManager.entry == nullptr) {
        return kResultManagerNotOpen;
    }
    return static_cast<TW_INT16>(mManager.entry(&mAppIdentity, dest, group, type, message, data));
}

// Only a successful open marks the manager open, so a failed one is tried again next time.
TW_INT16 VU_TWAINHandler::openDSM() {
    const TW_INT16 rc = call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
    if (rc == TWRC_SUCCESS) {
        mManagerOpen = true;
        mState = kStateManagerOpen;
    }
    return rc;
}

// Only a successful close clears the flags; after a refusal they still describe an open manager.
// The stored source identity survives either way, so a later openDS can reopen the manager and use
// it again.
TW_INT16 VU_TWAINHandler::closeDSM() {
    if (!mManagerOpen) {
        return kResultManagerNotOpen;
    }
    const TW_INT16 rc = call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    if (rc == TWRC_SUCCESS) {
        mState = kStateManagerClosed;
        mManagerOpen = false;
        mSourceOpen = false;
        mSourceEnabled = false;
    }
    return rc;
}

// An open manager short-circuits the test and no second open is sent. Callers turn a failure here
// into kResultManagerNotOpen, so the manager's own code is not passed on.
bool VU_TWAINHandler::ensureManagerOpen() {
    return mManagerOpen || openDSM() == TWRC_SUCCESS;
}

TW_INT16 VU_TWAINHandler::nextIdentity(TW_UINT16 message) {
    if (!ensureManagerOpen()) {
        return kResultManagerNotOpen;
    }
    // The reply lands in a local record, so the end of the list or a failure leaves the last
    // listed source in mDSIdentity. After A, B and end of list, it still holds B.
    TW_IDENTITY identity{};
    const TW_INT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, message, &identity);
    if (rc == TWRC_SUCCESS) {
        mDSIdentity = identity;
    }
    mSourceSelected = true;
    return rc;
}

TW_INT16 VU_TWAINHandler::getFirst() {
    return nextIdentity(MSG_GETFIRST);
}

TW_INT16 VU_TWAINHandler::getNext() {
    return nextIdentity(MSG_GETNEXT);
}

TW_INT16 VU_TWAINHandler::registerCallback(TW_CALLBACKPROC procedure, TW_UINT32 refCon) {
    if (!ensureManagerOpen()) {
        return kResultManagerNotOpen;
    }
    TW_CALLBACK callback{};
    // The record's field is a data pointer, so the function pointer has to be reinterpreted to fit
    // it.
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(procedure);
    callback.RefCon = refCon;
    callback.Message = 0;
    // With no destination the callback belongs to the manager, so it can be registered before a
    // source is chosen or opened.
    return call(nullptr, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
}

TW_INT16 VU_TWAINHandler::openDS() {
    if (!ensureManagerOpen()) {
        return kResultManagerNotOpen;
    }
    // The identity is the data here, not the destination. The manager fills in its Id, and later
    // calls pass the same record to name the source.
    const TW_INT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &mDSIdentity);
    if (rc == TWRC_SUCCESS) {
        mSourceOpen = true;
        mState = kStateSourceOpen;
    }
    return rc;
}

TW_INT16 VU_TWAINHandler::closeDS() {
    const TW_INT16 rc = call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &mDSIdentity);
    // Flags and state change whatever the result, so the destructor does not send a second close.
    mState = kStateSourceClosed;
    mSourceOpen = false;
    mSourceEnabled = false;
    return rc;
}

TW_INT16 VU_TWAINHandler::userInterface(TW_UINT16 message, pTW_USERINTERFACE ui) {
    const TW_INT16 rc = call(&mDSIdentity, DG_CONTROL, DAT_USERINTERFACE, message, ui);
    // The state moves only after the entry returns. A source may run the application's callback
    // inside the enable call, and that callback still sees the previous state number.
    if (rc == TWRC_SUCCESS) {
        mSourceEnabled = message != MSG_DISABLEDS;
        mState = mSourceEnabled ? kStateSourceEnabled : kStateSourceDisabled;
    }
    return rc;
}

TW_INT16 VU_TWAINHandler::enableDS(pTW_USERINTERFACE ui) {
    return userInterface(MSG_ENABLEDS, ui);
}

TW_INT16 VU_TWAINHandler::enableDSUIOnly(pTW_USERINTERFACE ui) {
    return userInterface(MSG_ENABLEDSUIONLY, ui);
}

TW_INT16 VU_TWAINHandler::disableDS(pTW_USERINTERFACE ui) {
    return userInterface(MSG_DISABLEDS, ui);
}

// Leaves the state number alone; a caller that tracks transfers sets it through setDSState.
TW_INT16 VU_TWAINHandler::messageDS(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
    return call(&mDSIdentity, group, type, message, data);
}

TW_INT16 VU_TWAINHandler::passThru(pTW_PASSTHRU passThru) {
    return call(&mDSIdentity, DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, passThru);
}

TW_INT16 VU_TWAINHandler::getDeviceEvent(pTW_DEVICEEVENT event) {
    return call(&mDSIdentity, DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, event);
}

TW_INT16 VU_TWAINHandler::getDSStatus(pTW_STATUS status) {
    return call(&mDSIdentity, DG_CONTROL, DAT_STATUS, MSG_GET, status);
}

TW_INT16 VU_TWAINHandler::getDSMStatus(pTW_STATUS status) {
    return call(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, status);
}

TW_INT16 VU_TWAINHandler::setDSCapability(TW_UINT16 capability, TW_UINT16 itemType, const void* value) {
    TW_CAPABILITY cap{};
    cap.Cap = capability;
    if (const TW_INT16 rc = setupOneValue(&cap, itemType, value); rc != TWRC_SUCCESS) {
        return rc;
    }
    const TW_INT16 rc = call(&mDSIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    // The block belongs to this method once setupOneValue succeeds, and is freed whether or not
    // the source took the value. When setup fails there is nothing to free.
    mManager.memFree(cap.hContainer);
    return rc;
}

TW_INT16 VU_TWAINHandler::getDSCapability(TW_UINT16 message, TW_UINT16 capability, void* value,
                                          std::size_t valueSize, TW_UINT16* itemType) {
    TW_CAPABILITY cap{};
    cap.Cap = capability;
    // Leaves the form of the container to the source, which is why ConType is tested after the
    // call.
    cap.ConType = TWON_DONTCARE16;
    cap.hContainer = nullptr;
    const TW_INT16 rc = call(&mDSIdentity, DG_CONTROL, DAT_CAPABILITY, message, &cap);
    if (rc != TWRC_SUCCESS) {
        return rc;
    }
    if (cap.ConType != TWON_ONEVALUE) {
        mManager.memFree(cap.hContainer);  // the reply is ours to free, whatever its form
        return kResultNotOneValue;
    }
    TW_UINT16 type = 0;
    // Disposing here frees the block even when the value does not fit. On failure the type stays
    // 0, which is also the code of TWTY_INT8, so callers must test the result before trusting the
    // type.
    const TW_INT16 result = getOneValue(&cap, &type, value, valueSize, true);
    if (itemType != nullptr) {
        *itemType = type;
    }
    return result;
}

namespace {

// Block size and value bytes of a one-value container of `itemType`.
TW_UINT32 stringItemBytes(TW_UINT16 itemType) {
    // Zero means "not a string type", and setupOneValue then falls back to the 32-bit word.
    switch (itemType) {
        case TWTY_STR32:
        case TWTY_STR64:
        case TWTY_STR255:
            return TWItemSize(itemType);
        default:
            return 0;
    }
}

}  // namespace

TW_INT16 VU_TWAINHandler::setupOneValue(pTW_CAPABILITY capability, TW_UINT16 itemType, const void* value) {
    const TW_UINT32 stringBytes = stringItemBytes(itemType);
    // For a type that is not a string, four bytes are read from `value`, even for a two-byte type
    // such as TWTY_BOOL, so the caller must pass a full 32-bit word.
    const TW_UINT32 valueBytes = stringBytes != 0 ? stringBytes : sizeof(TW_UINT32);
    capability->ConType = TWON_ONEVALUE;
    // Sized from the offset of Item rather than the whole struct: a TWTY_STR32 takes 4 + 34 = 38
    // bytes, a word 4 + 4 = 8.
    capability->hContainer = mManager.memAllocate(offsetof(TW_ONEVALUE, Item) + valueBytes);
    if (capability->hContainer == nullptr) {
        return kResultNoMemory;
    }
    auto* block = static_cast<unsigned char*>(mManager.memLock(capability->hContainer));
    // Clearing first gives a zero value when `value` is null.
    std::memset(block, 0, offsetof(TW_ONEVALUE, Item) + valueBytes);
    reinterpret_cast<TW_ONEVALUE*>(block)->ItemType = itemType;
    if (value != nullptr) {
        std::memcpy(block + offsetof(TW_ONEVALUE, Item), value, valueBytes);
    }
    mManager.memUnlock(capability->hContainer);
    return TWRC_SUCCESS;
}

TW_INT16 VU_TWAINHandler::getOneValue(pTW_CAPABILITY capability, TW_UINT16* itemType, void* value,
                                      std::size_t valueSize, bool dispose) {
    TW_INT16 rc = TWRC_SUCCESS;
    TW_HANDLE handle = capability->hContainer;
    if (capability->ConType != TWON_ONEVALUE || handle == nullptr) {
        rc = kResultBadContainer;
    } else {
        // The size comes from the allocator, not from the reply, so it can be held against what
        // the type claims.
        const TW_UINT32 blockBytes = mManager.memSize(handle);
        const auto* block = static_cast<const unsigned char*>(mManager.memLock(handle));
        TW_UINT16 type = 0;
        if (blockBytes >= sizeof(TW_UINT16)) {
            std::memcpy(&type, block, sizeof type);
        }
        // Types outside the table, and those of up to two bytes, travel in the 32-bit word.
        const TW_UINT32 itemBytes =
            type > TWTY_STR255 || TWItemSize(type) < sizeof(TW_UINT32) ? sizeof(TW_UINT32) : TWItemSize(type);
        // All limits are tested before anything is copied. A TWTY_STR32 reply in an 8-byte block
        // needs 38 bytes and fails; a 256-byte TWTY_STR255 offered a 4-byte `value` fails too.
        if (blockBytes < sizeof(TW_UINT16) || blockBytes < offsetof(TW_ONEVALUE, Item) + itemBytes ||
            itemBytes > valueSize || value == nullptr) {
            rc = kResultBadContainer;  // a short or lying reply: never read past the block
        } else {
            if (itemType != nullptr) {
                *itemType = type;
            }
            std::memcpy(value, block + offsetof(TW_ONEVALUE, Item), itemBytes);
        }
        mManager.memUnlock(handle);
    }
    // Runs for rejected containers as well, and after the unlock. Clearing hContainer keeps the
    // caller from using or freeing the block again.
    if (dispose && handle != nullptr) {
        mManager.memFree(handle);
        capability->hContainer = nullptr;
    }
    return rc;
}

TW_UINT32 VU_TWAINHandler::getItemSize(TW_UINT16 itemType) {
    return TWItemSize(itemType);
}
