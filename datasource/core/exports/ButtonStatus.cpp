// GetZTButtonStatus: one poll of the scanner's key and feeder under the device lock.
#include "exports/ButtonStatus.h"

#include <memory>
#include <variant>

#include "device/DocUSBScanner.h"
#include "device/HalvZT.h"
#include "lock/ExclusiveLock.h"

namespace {

// A document waits when the "document present" bit is set and the "condition" bit is not.
constexpr uint32_t kDocumentMask = 0x09;
constexpr uint32_t kDocumentWaiting = 0x08;

// Held for one poll; unlocking pauses as long as a refused data source asked for.
class HeldDeviceLock {
public:
    explicit HeldDeviceLock(tagLOCKOBJECT* lock) : mLock(lock) {}
    ~HeldDeviceLock() {
        UnlockObject(mLock);
        DestroyExclusiveLockObject(mLock);
    }
    HeldDeviceLock(const HeldDeviceLock&) = delete;
    HeldDeviceLock& operator=(const HeldDeviceLock&) = delete;

private:
    tagLOCKOBJECT* mLock;
};

bool StatusWord(CHalvZT& scanner, const char* key, uint32_t& word) {
    StatusValue value;
    if (scanner.GetStatus(key, value) != 0)
        return false;
    const uint32_t* answer = std::get_if<uint32_t>(&value);
    if (answer == nullptr)
        return false;
    word = *answer;
    return true;
}

// The session part of a poll, on the first listed scanner.
int32_t AskScanner(CHalvZT& scanner, int32_t* status, uint32_t* usbLocationID) {
    if (scanner.OpenSession() != 0)
        return kButtonStatusFailed;
    if (usbLocationID != nullptr)
        *usbLocationID = scanner.GetLocationID();
    int32_t result = kButtonStatusFailed;
    if (scanner.StartScan(nullptr) == 0) {
        uint32_t keys = 0;
        uint32_t document = 0;
        if (StatusWord(scanner, "OperationpanelEZKeyStatus", keys)) {
            if (status != nullptr)
                *status = static_cast<int32_t>(keys);
            if (StatusWord(scanner, "DocumentReadyStatus", document)) {
                result = kButtonStatusOK;
                if ((document & kDocumentMask) == kDocumentWaiting && status != nullptr)
                    *status |= kButtonStatusDocumentReady;
            }
        }
        if (scanner.FinishScan() != 0)
            result = kButtonStatusFailed;
    }
    scanner.CloseSession();
    return result;
}

}  // namespace

int32_t GetZTButtonStatus(int32_t* status, uint32_t* usbLocationID) {
    if (usbLocationID != nullptr)
        *usbLocationID = 0;
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    if (lock == nullptr)
        return kButtonStatusBusy;
    // No wait for the holder and no delay left for it: a poll never holds up a client.
    if (!LockObject(lock, true, 0)) {
        DestroyExclusiveLockObject(lock);
        return kButtonStatusBusy;
    }
    HeldDeviceLock held(lock);
    try {
        ScannerList list = CDocUSBScanner::CreateScannerList(DefaultScannerDesc());
        if (list.empty())
            return kButtonStatusNoScanner;
        auto scanner = std::make_unique<CHalvZT>(list.front());
        CDocUSBScanner::ReleaseScannerList(list);  // the scanner keeps its own device
        return AskScanner(*scanner, status, usbLocationID);
    } catch (...) {
        // Nothing may escape a C export; an unreadable configuration or an allocation
        // failure is a scanner that could not be asked.
        return kButtonStatusFailed;
    }
}
