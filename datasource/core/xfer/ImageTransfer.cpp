// The transfer triplets: DAT_PENDINGXFERS, DAT_SETUPMEMXFER, DAT_IMAGELAYOUT,
// DAT_IMAGEINFO and the three image transfers.
//
// Not offered yet: each triplet answers a wrong state with TWCC_SEQERROR and missing
// data with TWCC_BADVALUE, as it will, and otherwise fails with TWCC_BADPROTOCOL, the
// answer for a triplet the source does not support.
#include "entry/DataSource.h"

namespace {

enum EStates : unsigned {
    kInOpen = 1u << kDSOpen,
    kInEnabled = 1u << kDSEnabled,
    kInXferReady = 1u << kDSXferReady,
    kInTransferring = 1u << kDSTransferring,
    kInAnyState = 0xFFFFFFFFu,
};

// The common answer of a triplet that is not offered, for `state` and `data`.
TW_UINT16 NotOfferedTriplet(CDataSource& source, TW_INT32 state, unsigned acceptedStates, TW_MEMREF data) {
    if (state < 0 || state > kDSTransferring || (acceptedStates & (1u << state)) == 0) {
        return source.SetConditionCode(TWCC_SEQERROR, TWRC_FAILURE);
    }
    if (data == nullptr) {
        return source.SetConditionCode(TWCC_BADVALUE, TWRC_FAILURE);
    }
    return source.SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
}

}  // namespace

TW_UINT16 CDataSource::PendingEndXfers(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInXferReady | kInTransferring, data);
}

TW_UINT16 CDataSource::GetPendingXfers(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInOpen | kInEnabled | kInXferReady | kInTransferring, data);
}

TW_UINT16 CDataSource::ResetPendingXfers(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInXferReady | kInTransferring, data);
}

TW_UINT16 CDataSource::SetupMemXfer(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInOpen | kInEnabled | kInXferReady, data);
}

TW_UINT16 CDataSource::GetImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInAnyState, data);
}

TW_UINT16 CDataSource::GetDefaultImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInAnyState, data);
}

TW_UINT16 CDataSource::ResetImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInAnyState, data);
}

TW_UINT16 CDataSource::SetImageLayout(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInAnyState, data);
}

TW_UINT16 CDataSource::GetImageInfo(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInXferReady | kInTransferring, data);
}

TW_UINT16 CDataSource::ImageMemXfer(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInXferReady | kInTransferring, data);
}

TW_UINT16 CDataSource::ImageNativeXfer(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInAnyState, data);
}

TW_UINT16 CDataSource::ImageFileXfer(pTW_IDENTITY, TW_MEMREF data) {
    return NotOfferedTriplet(*this, mState, kInXferReady | kInTransferring, data);
}
