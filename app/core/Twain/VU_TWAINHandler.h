// The application's side of TWAIN: one object holding the application's identity and the
// selected data source's, turning each operation into one call of the manager's entry and
// keeping a state number of its own.
//
//   manager      openDSM, closeDSM, getFirst/getNext, registerCallback
//   source       openDS, closeDS, enableDS, enableDSUIOnly, disableDS
//   triplets     messageDS, passThru, getDeviceEvent, getDSStatus, getDSMStatus
//   capability   setDSCapability, getDSCapability, and the one-value container routines
//                setupOneValue, getOneValue, getItemSize
//
// Results are the manager's return codes, unchanged, except for the wrapper's own codes:
// kResultManagerNotOpen (-1: the manager could not be opened, or closeDSM while closed),
// kResultNoMemory (-108: a container block could not be allocated), kResultBadContainer
// (-50: a container that is not a one-value, or a block too small for what it claims),
// kResultNotOneValue (8: a capability reply that is not a single value).
//
// The wrapper's operations never refuse to run because of the state number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "twain/TWAIN.h"

// The entry and memory functions the wrapper calls; the default is our manager's.
struct VU_TWAINManager {
    DSMENTRYPROC entry = nullptr;
    DSM_MEMALLOCATE memAllocate = nullptr;
    DSM_MEMFREE memFree = nullptr;
    DSM_MEMLOCK memLock = nullptr;
    DSM_MEMUNLOCK memUnlock = nullptr;
    TW_UINT32 (*memSize)(TW_HANDLE) = nullptr;  // the size a block was allocated with

    static VU_TWAINManager system();
};

class VU_TWAINHandler {
public:
    // State numbers (not the manager's TWAIN states).
    static constexpr std::uint32_t kStateManagerClosed = 10;
    static constexpr std::uint32_t kStateManagerOpen = 30;
    static constexpr std::uint32_t kStateSourceOpen = 40;
    static constexpr std::uint32_t kStateSourceEnabled = 50;
    static constexpr std::uint32_t kStateSourceDisabled = 55;
    static constexpr std::uint32_t kStateTransferReady = 60;
    static constexpr std::uint32_t kStateTransferring = 70;
    static constexpr std::uint32_t kStateSourceClosed = 80;

    static constexpr TW_INT16 kResultManagerNotOpen = -1;
    static constexpr TW_INT16 kResultNoMemory = -108;
    static constexpr TW_INT16 kResultBadContainer = -50;
    static constexpr TW_INT16 kResultNotOneValue = 8;

    // The application's identity texts; the data source knows its host by kManufacturer.
    static constexpr std::string_view kManufacturer = "Halvor Systems";
    static constexpr std::string_view kProductFamily = "Halvor";
    static constexpr std::string_view kProductName = "Quillmark";
    static constexpr std::string_view kVersionInfo = "3.0";

    // Texts longer than their 33-byte fields are cut.
    VU_TWAINHandler(std::string_view manufacturer = kManufacturer,
                    std::string_view productFamily = kProductFamily,
                    std::string_view productName = kProductName, std::string_view info = kVersionInfo,
                    const VU_TWAINManager& manager = VU_TWAINManager::system());
    // Disables an enabled source, closes an open one, then closes the manager.
    virtual ~VU_TWAINHandler();
    VU_TWAINHandler(const VU_TWAINHandler&) = delete;
    VU_TWAINHandler& operator=(const VU_TWAINHandler&) = delete;

    TW_INT16 openDSM();
    TW_INT16 closeDSM();
    TW_INT16 getFirst();
    TW_INT16 getNext();
    // RefCon travels in a 32-bit field: pass a handle (twain/HandleRegistry.h), never an address.
    TW_INT16 registerCallback(TW_CALLBACKPROC procedure, TW_UINT32 refCon);
    TW_INT16 openDS();
    TW_INT16 closeDS();
    TW_INT16 enableDS(pTW_USERINTERFACE ui);
    TW_INT16 enableDSUIOnly(pTW_USERINTERFACE ui);
    TW_INT16 disableDS(pTW_USERINTERFACE ui);
    TW_INT16 messageDS(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data);
    TW_INT16 passThru(pTW_PASSTHRU passThru);
    TW_INT16 getDeviceEvent(pTW_DEVICEEVENT event);
    TW_INT16 getDSStatus(pTW_STATUS status);
    // The manager's own status (no destination): why its last call failed.
    TW_INT16 getDSMStatus(pTW_STATUS status);
    // `value`: a 32-bit word, or the whole TW_STR32 / TW_STR64 / TW_STR255 field for those types.
    TW_INT16 setDSCapability(TW_UINT16 capability, TW_UINT16 itemType, const void* value);
    // Sends `message` (MSG_GETCURRENT, MSG_GET, ...) and copies the single value of the reply
    // into `value` (room for `valueSize` bytes), its type into `itemType` when given.
    TW_INT16 getDSCapability(TW_UINT16 message, TW_UINT16 capability, void* value, std::size_t valueSize,
                             TW_UINT16* itemType = nullptr);

    std::uint32_t getDSState() const { return mState; }
    void setDSState(std::uint32_t state) { mState = state; }

    // A cleared one-value container of the type's block size (38 for TWTY_STR32, 260 for
    // TWTY_STR255, 70 for TWTY_STR64, else 8) holding the value; the caller frees
    // hContainer through the manager.
    TW_INT16 setupOneValue(pTW_CAPABILITY capability, TW_UINT16 itemType, const void* value);
    // The one value of `capability`'s container: its type into `itemType`, the 32-bit word
    // (types INT8 to UINT16, BOOL, and any type outside 0..12) or the item-size table's count of
    // bytes into `value`. -50 when the container is no one-value, its block is smaller than
    // the value, or the value does not fit `valueSize`. With `dispose` the block is freed and
    // hContainer cleared, whatever the result.
    TW_INT16 getOneValue(pTW_CAPABILITY capability, TW_UINT16* itemType, void* value, std::size_t valueSize,
                         bool dispose);
    // Bytes of an item of types 0..12, 0 for any other.
    static TW_UINT32 getItemSize(TW_UINT16 itemType);

    bool isManagerOpen() const { return mManagerOpen; }
    bool isSourceOpen() const { return mSourceOpen; }
    bool isSourceSelected() const { return mSourceSelected; }
    bool isSourceEnabled() const { return mSourceEnabled; }
    const TW_IDENTITY& appIdentity() const { return mAppIdentity; }
    const TW_IDENTITY& dsIdentity() const { return mDSIdentity; }

private:
    TW_INT16 call(pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data);
    bool ensureManagerOpen();
    TW_INT16 nextIdentity(TW_UINT16 message);
    TW_INT16 userInterface(TW_UINT16 message, pTW_USERINTERFACE ui);

    std::uint32_t mState = kStateManagerClosed;
    bool mManagerOpen = false;
    bool mSourceOpen = false;
    bool mSourceSelected = false;
    bool mSourceEnabled = false;
    TW_IDENTITY mAppIdentity{};
    TW_IDENTITY mDSIdentity{};
    VU_TWAINManager mManager;
};
