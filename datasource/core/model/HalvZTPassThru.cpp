// The model data source's pass-through commands: abort, button word, service data,
// the shading blob, the maximum scan length, the counters and the serial number, each
// on top of the scanner object.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <variant>
#include <vector>

#include "caps/ContainerMemory.h"
#include "model/HalvZTDS.h"

namespace {

// Shared by the minimum sizes in the table and by the device info copy, so the size checked and
// the size written cannot drift apart.
constexpr size_t kRecordSize = 16;
// The "DocumentReadyStatus" bits: 8 a sheet in the feeder, 1 the feeder not ready.
constexpr uint32_t kDocumentStatusMask = 9;
// Compared after masking with 9, so both bits matter: status 8 counts as ready, while 9 (a sheet,
// but feeder not ready) and 1 do not.
constexpr uint32_t kDocumentWaiting = 8;

// Ties a command to the smallest data block it accepts. PassThru checks this before any handler
// touches the client's pointer, so a handler that reads or writes more needs a larger value here.
struct SPassThruRow {
    TW_UINT32 command;
    TW_UINT32 minimumBytes;  // 0: the command carries no data
};

// 'GtSd' writes a handle into the caller's slot, so the slot must hold a pointer.
constexpr SPassThruRow kPassThruRows[] = {
    {kPassThruAbortRequest, 0},
    {kPassThruGetButtonStatus, sizeof(TW_UINT32)},
    {kPassThruGetDeviceInfo, kRecordSize},
    {kPassThruGetShadingData, sizeof(TW_HANDLE)},
    {kPassThruSetShadingData, 1},
    {kPassThruGetMaxLength, sizeof(TW_UINT32)},
    {kPassThruSetMaxLength, sizeof(TW_UINT32)},
    {kPassThruResetPadCount, 0},
    {kPassThruResetRollerCount, 0},
    {kPassThruSetScanCounter, kRecordSize},
    {kPassThruSetSerialNumber, kRecordSize},
};

// Null means the command is not in the table, and PassThru then refuses it. A new command
// therefore needs a row as well as a case in the switch.
const SPassThruRow* findRow(TW_UINT32 command) {
    for (const SPassThruRow& row : kPassThruRows) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// Copied byte by byte because client data need not be aligned for a 32-bit read. The caller must
// already know that four bytes are there.
TW_UINT32 readWord(const void* at) {
    TW_UINT32 word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// A status word, or a non-zero scanner code; a query answering without a value fails.
uint32_t statusWord(CHalvZT& scanner, const char* key, uint32_t* word) {
    // The output word is written only on success, so on failure the caller keeps its own starting
    // value.
    StatusValue value;
    if (uint32_t code = scanner.GetStatus(key, value)) {
        return code;
    }
    const uint32_t* answer = std::get_if<uint32_t>(&value);
    if (answer == nullptr) {
        return 1;
    }
    *word = *answer;
    return 0;
}

// {u32 length, bytes} in a block of the manager's memory; null when none can be had.
TW_HANDLE makeBlobHandle(const std::vector<uint8_t>& blob) {
    // The length word and the bytes must together fit a 32-bit size, so the largest blob accepted
    // is 4294967295 - 4 = 4294967291 bytes.
    if (blob.size() > std::numeric_limits<TW_UINT32>::max() - sizeof(TW_UINT32)) {
        return nullptr;
    }
    const TW_UINT32 length = static_cast<TW_UINT32>(blob.size());
    // Five bytes of blob give a nine-byte block: the length 5, then the data. An empty blob still
    // gives a four-byte block holding 0, which a client can tell from a null handle.
    return ztq::ds::makeFilledBlock(length + sizeof length, [&](uint8_t* bytes) {
        std::memcpy(bytes, &length, sizeof length);
        if (length != 0) {
            std::memcpy(bytes + sizeof length, blob.data(), length);
        }
    });
}

}  // namespace

TW_UINT16 CHalvZTDS::PassThru(pTW_IDENTITY, TW_MEMREF data) {
    auto* request = static_cast<pTW_PASSTHRU>(data);
    // The command is read as exactly four bytes, so its pointer and size are checked before
    // readWord runs.
    if (mState < kDSOpen || mState > kDSTransferring || request == nullptr || request->pCommand == nullptr ||
        request->CommandBytes != sizeof(TW_UINT32)) {
        return SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
    }
    const TW_UINT32 command = readWord(request->pCommand);
    const SPassThruRow* row = findRow(command);
    if (row == nullptr) {
        return SetConditionCode(TWCC_BADPROTOCOL, TWRC_FAILURE);
    }
    // Only from inside the client's callback for the page being read.
    if (command == kPassThruAbortRequest) {
        return RequestAbort() ? TWRC_SUCCESS : SetConditionCode(TWCC_SEQERROR, TWRC_CHECKSTATUS);
    }
    // A missing or short block ends the call with success and nothing read or written; the
    // handlers below rely on never seeing one.
    if (row->minimumBytes != 0 && (request->pData == nullptr || request->DataBytes < row->minimumBytes)) {
        return TWRC_SUCCESS;
    }
    auto* bytes = static_cast<uint8_t*>(request->pData);

    // Both shading commands come before the test for a scanner, so they answer success without
    // one; here the client then finds a null handle in its slot.
    if (command == kPassThruGetShadingData) {
        TW_HANDLE handle = nullptr;
        if (mScanner != nullptr) {
            try {
                handle = makeBlobHandle(mScanner->GetShadingData());
            } catch (const std::bad_alloc&) {
                // Running out of memory is reported as a null handle, so the exception does not
                // travel out to the client.
                handle = nullptr;
            }
        }
        std::memcpy(bytes, &handle, sizeof handle);
        return TWRC_SUCCESS;
    }
    if (command == kPassThruSetShadingData) {
        if (mScanner != nullptr) {
            // The client's full size is passed on, since the table only asks for at least one
            // byte.
            mScanner->SetShadingData(bytes, request->DataBytes);
        }
        return TWRC_SUCCESS;
    }
    // From here on a scanner is required, and the cases below use it without testing again.
    if (mScanner == nullptr) {
        return SetConditionCode(TWCC_CHECKDEVICEONLINE, TWRC_CHECKSTATUS);
    }

    // Zero is success. Each case leaves its scanner code here, and the last line turns any other
    // value into one "check device" answer.
    uint32_t code = 0;
    switch (command) {
        case kPassThruGetButtonStatus: {
            uint32_t keys = 0;
            uint32_t documents = 0;
            // Both queries must succeed before the client's word is written, so a failure of the
            // second leaves that word as it was.
            code = statusWord(*mScanner, "OperationpanelEZKeyStatus", &keys);
            if (code == 0) {
                code = statusWord(*mScanner, "DocumentReadyStatus", &documents);
            }
            if (code == 0) {
                if ((documents & kDocumentStatusMask) == kDocumentWaiting) {
                    keys |= kButtonStatusDocumentReady;
                }
                std::memcpy(bytes, &keys, sizeof keys);
            }
            break;
        }
        case kPassThruGetDeviceInfo: {
            StatusValue value;
            code = mScanner->GetStatus("ServiceData", value);
            const auto* counts = std::get_if<std::vector<uint8_t>>(&value);
            // A successful query that holds something other than bytes is made a failure, which
            // also keeps the null pointer from being used below.
            if (code == 0 && counts == nullptr) {
                code = 1;
            }
            if (code == 0) {
                // The client always gets 16 bytes: a 10-byte answer is followed by six zeros, and
                // a 20-byte answer is cut to its first 16.
                uint8_t record[kRecordSize] = {};
                std::memcpy(record, counts->data(), std::min(counts->size(), kRecordSize));
                std::memcpy(bytes, record, kRecordSize);
            }
            break;
        }
        case kPassThruGetMaxLength: {
            uint32_t length = 0;
            code = statusWord(*mScanner, "MaxScanLength", &length);
            if (code == 0) {
                std::memcpy(bytes, &length, sizeof length);
            }
            break;
        }
        case kPassThruSetMaxLength:
            code = mScanner->SetMaxScanLength(readWord(bytes));
            break;
        case kPassThruResetPadCount:
            // Both resets use the same scanner call; 1 selects the pad count and 0 the roller
            // count.
            code = mScanner->ClearRollerCounter(1);
            break;
        case kPassThruResetRollerCount:
            code = mScanner->ClearRollerCounter(0);
            break;
        case kPassThruSetScanCounter:
            // The three values lie at offsets 0, 4 and 8. The last four bytes of the required 16
            // are not read.
            code = mScanner->SetScanCounter(readWord(bytes), readWord(bytes + 4), readWord(bytes + 8));
            break;
        case kPassThruSetSerialNumber:
            // No length goes with the pointer; the 16-byte minimum in the table is what guarantees
            // the size of the block.
            code = mScanner->SetSerialNumber(bytes);
            break;
        default:
            break;
    }
    return code == 0 ? TWRC_SUCCESS : SetConditionCode(TWCC_CHECKDEVICEONLINE, TWRC_CHECKSTATUS);
}
