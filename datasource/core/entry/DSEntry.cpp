// The data source's entry: DS_Entry, the triplet table, the process's data-source object,
// and the triplets that need no session (identity, status, transfer group, the manager's
// entry point, and the generic device event and pass-through).
#include <cstring>
#include <exception>
#include <new>

#include "caps/ContainerMemory.h"
#include "entry/DataSource.h"
#include "entry/ManagerLink.h"
#include "model/HalvZTDS.h"
#include "usb/ZTQ417Ids.h"

// Maps a triplet to the method that serves it. A triplet without a row is answered with
// TWCC_BADPROTOCOL by dispatch, so a new operation needs a row here and a matching
// TRIPLETHANDLER_COUNT.
const STripletHandler sTripletHandlers[TRIPLETHANDLER_COUNT] = {
    {DG_CONTROL, DAT_IDENTITY, MSG_GET, &CDataSource::GetIdentity},
    {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &CDataSource::OpenDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &CDataSource::CloseDS},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &CDataSource::EnableDS},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &CDataSource::EnableDSUIOnly},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &CDataSource::DisableDS},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET, &CDataSource::GetCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &CDataSource::GetCurrentCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT, &CDataSource::GetDefaultCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &CDataSource::ResetCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET, &CDataSource::SetCapability},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &CDataSource::PendingEndXfers},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &CDataSource::GetPendingXfers},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &CDataSource::ResetPendingXfers},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &CDataSource::SetupMemXfer},
    {DG_CONTROL, DAT_STATUS, MSG_GET, &CDataSource::GetStatus},
    {DG_CONTROL, DAT_XFERGROUP, MSG_GET, &CDataSource::GetXferGroup},
    {DG_CONTROL, DAT_DEVICEEVENT, MSG_GET, &CDataSource::GetDeviceEvent},
    {DG_CONTROL, DAT_PASSTHRU, MSG_PASSTHRU, &CDataSource::PassThru},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &CDataSource::GetImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &CDataSource::GetDefaultImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &CDataSource::ResetImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &CDataSource::SetImageLayout},
    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &CDataSource::GetImageInfo},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &CDataSource::ImageMemXfer},
    {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &CDataSource::ImageNativeXfer},
    {DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &CDataSource::ImageFileXfer},
    {DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &CDataSource::SetEntryPoint},
};

namespace {

// The array reference keeps sizeof at the full 34 bytes; a pointer parameter would not. Clearing
// first and copying at most 33 characters leaves a longer text cut but terminated, with no stale
// bytes behind a shorter one.
void copyString(TW_STR32& field, const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
}

// Deletes the object when the library is unloaded (a manager that lists the source and
// unloads it never closes it), so nothing of a session outlives the code.
struct SDataSourceOwner {
    // CloseDS sets the pointer to null before it deletes the object, so after a normal close this
    // deletes nothing.
    ~SDataSourceOwner() {
        delete CDataSource::sDataSource;
        CDataSource::sDataSource = nullptr;
    }
} sOwner;

}  // namespace

CDataSource* CDataSource::sDataSource = nullptr;

// The Id is a placeholder until GetIdentity takes over the caller's. DF_DS2 announces a TWAIN 2
// source, to which the manager passes its entry point through DAT_ENTRYPOINT.
TW_IDENTITY DataSourceIdentity() {
    TW_IDENTITY identity{};
    identity.Id = 1;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    copyString(identity.Version.Info, ztq::ids::kDSVersionInfo);
    identity.ProtocolMajor = TWON_PROTOCOLMAJOR;
    identity.ProtocolMinor = TWON_PROTOCOLMINOR;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
    copyString(identity.Manufacturer, ztq::ids::kDSManufacturer);
    copyString(identity.ProductFamily, ztq::ids::kDSProductFamily);
    copyString(identity.ProductName, ztq::ids::kDSProductName);
    return identity;
}

// Creates the object on the first triplet and again on the first one after CloseDS, which deletes
// it. A null return means the allocation failed; dispatch then has no object to hold a condition
// code.
CDataSource* CDataSource::CurrentDataSource() {
    if (sDataSource == nullptr) {
        sDataSource = new (std::nothrow) CHalvZTDS;
    }
    return sDataSource;
}

TripletOperation CDataSource::GetTripletHandler(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) const {
    for (const STripletHandler& row : sTripletHandlers) {
        if (row.dg == dg && row.dat == dat && row.msg == msg) {
            return row.operation;
        }
    }
    return nullptr;
}

namespace {

// Finds the operation in the table and runs it on the current object. The local source pointer may
// dangle once the operation returns, so nothing after the call uses it.
TW_UINT16 dispatch(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
    CDataSource* source = CDataSource::CurrentDataSource();
    if (source == nullptr) {
        return TWRC_FAILURE;
    }
    const TripletOperation operation = source->GetTripletHandler(DG, DAT, MSG);
    if (operation == nullptr) {
        return source->SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
    }
    const TW_UINT16 result = (source->*operation)(origin, data);
    // The operation may have closed the source (CLOSEDS, or a callback that closed it):
    // only the object that is current now is touched.
    const bool closing = DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS;
    // Success clears the condition code of an earlier failure. After TWRC_FAILURE or
    // TWRC_CHECKSTATUS the code set by the operation must stay for the client's DAT_STATUS
    // request.
    if (!closing && result != TWRC_FAILURE && result != TWRC_CHECKSTATUS &&
        CDataSource::sDataSource != nullptr) {
        CDataSource::sDataSource->SetConditionCode(TWCC_SUCCESS, result);
    }
    return result;
}

// Reads sDataSource directly rather than through CurrentDataSource, so that reporting a failure
// does not create a new object.
TW_UINT16 failCurrent(TW_UINT16 code) {
    if (CDataSource::sDataSource != nullptr) {
        CDataSource::sDataSource->SetConditionCode(code, TWRC_FAILURE);
    }
    return TWRC_FAILURE;
}

}  // namespace

// Exceptions stop here because the caller reaches this function through the TWAIN C interface and
// cannot handle them. Running out of memory gets its own code; the rest become TWCC_BUMMER.
TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
    try {
        return dispatch(origin, DG, DAT, MSG, data);
    } catch (const std::bad_alloc&) {
        return failCurrent(TWCC_LOWMEMORY);
    } catch (...) {
        return failCurrent(TWCC_BUMMER);
    }
}

// ---------------------------------------------------------------------------------------
// Triplets without a session

TW_UINT16 CDataSource::GetIdentity(pTW_IDENTITY, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* identity = static_cast<pTW_IDENTITY>(data);
    // The Id belongs to the manager, so it is taken over before the record is overwritten. If it
    // passes 7, the reply still says 7, and InvokeCallback later names the source by the same Id.
    mIdentity.Id = identity->Id;
    *identity = mIdentity;
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::GetStatus(pTW_IDENTITY, TW_MEMREF data) {
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    auto* status = static_cast<pTW_STATUS>(data);
    status->ConditionCode = mConditionCode;
    status->Reserved = 0;
    // Reading the status consumes it: a second request straight after the first gets TWCC_SUCCESS.
    mConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::GetXferGroup(pTW_IDENTITY, TW_MEMREF data) {
    // The state is checked before the pointer, so a request in the wrong state gets TWCC_SEQERROR
    // even when data is null.
    if (mState != kDSOpen && mState != kDSEnabled && mState != kDSXferReady) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    *static_cast<TW_UINT32*>(data) = DG_IMAGE;
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::GetDeviceEvent(pTW_IDENTITY, TW_MEMREF) {
    return SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
}

TW_UINT16 CDataSource::PassThru(pTW_IDENTITY, TW_MEMREF) {
    return SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
}

TW_UINT16 CDataSource::SetEntryPoint(pTW_IDENTITY, TW_MEMREF data) {
    // The entry point has to arrive before OPENDS, so the memory functions and the manager's entry
    // do not change during a session.
    if (mState != kDSClosed) {
        return SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    const auto* entry = static_cast<const TW_ENTRYPOINT*>(data);
    // A smaller Size means the caller's record ends before fields that are read here; a larger one
    // is accepted, and what lies beyond the known fields is ignored.
    if (entry == nullptr || entry->Size < sizeof(TW_ENTRYPOINT) || entry->DSM_Entry == nullptr) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    const ztq::ds::ContainerMemory memory = ztq::ds::containerMemoryFromEntryPoint(*entry);
    // Both globals are set after the last check, so a refused record leaves the earlier memory
    // functions and manager entry in use.
    if (!memory.isComplete()) {
        return SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    ztq::ds::setContainerMemory(memory);
    ztq::ds::SetManagerEntry(entry->DSM_Entry);
    return TWRC_SUCCESS;
}
