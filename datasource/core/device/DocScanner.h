// The device layer's session frame.
//
//   CDocScanner     the abstract scanner object the data source and the button export
//                   hold: session state, scanner error, the scanner descriptor, and the
//                   virtual operations of a scan session with their base behaviour
//   StatusValue     the out value of GetStatus (its form is fixed per key)
//
// Session states: 0 closed -> OpenSession -> 1 open -> StartScan -> 2 scanning ->
// ScanComplete -> 4 a page side completed -> FinishScan -> 1 -> CloseSession -> 0.
// Every operation returns a scanner error code (vscanner/ScannerProtocol.h) and never
// throws. The state and the error are read and written by worker threads too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "device/ScanParam.h"
#include "device/ScannerDesc.h"
#include "usb/UsbTransport.h"

enum : uint32_t {
    kSessionClosed = 0,
    kSessionOpen = 1,
    kSessionScanning = 2,
    kSessionSideCompleted = 4,
};

using StatusValue = std::variant<std::monostate, uint32_t, std::string, std::vector<uint8_t>, double>;

class CDocScanner {
public:
    explicit CDocScanner(const SScannerDesc& desc);
    virtual ~CDocScanner();
    CDocScanner(const CDocScanner&) = delete;
    CDocScanner& operator=(const CDocScanner&) = delete;

    virtual uint32_t OpenSession();
    virtual uint32_t CloseSession();
    // A null record only probes the scanner.
    virtual uint32_t StartScan(tagScanParam* param);
    virtual uint32_t FinishScan();
    virtual uint32_t ScanPage(tagScanParam* param);
    virtual uint32_t ScanComplete();
    // `rows` is the number of rows asked for and becomes the number delivered.
    virtual uint32_t ReadLines(uint8_t* buffer, uint32_t rowStride, uint32_t& rows);
    // May be called from any thread.
    virtual uint32_t AbortScan();
    virtual uint32_t GetStatus(const char* key, StatusValue& value);
    virtual uint32_t GetState();
    virtual uint32_t GetScannerError();
    virtual void SetScannerError(uint32_t code);
    virtual uint32_t DecodeIOResult(ztq::usb::IoResult result);
    // One bulk read; `length` is the length asked for and becomes the length received.
    virtual uint32_t ReadData(void* buffer, uint32_t& length, uint32_t noDataTimeoutMs,
                              uint32_t completionTimeoutMs) = 0;
    virtual uint32_t WriteData(const void* buffer, uint32_t length, uint32_t noDataTimeoutMs,
                               uint32_t completionTimeoutMs) = 0;
    // Clears stalls of the pipes.
    virtual uint32_t ClearIO();

protected:
    void SetState(uint32_t state) { mState.store(state); }
    // The descriptor as given, without its device.
    const SScannerDesc& Desc() const { return mDesc; }
    uint32_t DescTag() const { return mDescTag; }

private:
    std::atomic<uint32_t> mState{kSessionClosed};
    std::atomic<uint32_t> mScannerError{0};
    uint32_t mDescTag;
    SScannerDesc mDesc;
};
