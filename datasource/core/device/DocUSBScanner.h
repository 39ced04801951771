// CDocUSBScanner: the scanner object's USB transport. It finds the scanners among the
// USB devices, opens a device's first interface and moves bytes over two bulk pipes
// with time-outs, turning the transport's results into scanner error codes (stall
// 0x1000, busy 0x200, any other failure 0x100). It never retries: callers clear a stall
// with ClearIO and then ask the scanner for its sense.
//
// The transport has no lock; one thread at a time talks to the scanner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/DocScanner.h"

using ScannerList = std::vector<SScannerDesc>;

class CDocUSBScanner : public CDocScanner {
public:
    // Every attached scanner matching the descriptor's ids, each a copy of the
    // descriptor with its device. A descriptor with another tag, no backend or no
    // scanner gives an empty list. Without a backend, the configured one is used.
    static ScannerList CreateScannerList(const SScannerDesc& desc);
    static ScannerList CreateScannerList(const SScannerDesc& desc, ztq::usb::UsbBackend* backend);
    // Drops the list's device references.
    static void ReleaseScannerList(ScannerList& list);

    // Takes a reference to the descriptor's device only when its tag is 'iUSB'.
    explicit CDocUSBScanner(const SScannerDesc& desc);
    ~CDocUSBScanner() override;

    // Opens the device and its first interface: state 1, or the failure's code with the
    // state unchanged. No device: 0x100.
    uint32_t OpenSession() override;
    // Closes interface and device (the device reference is kept): state 0, result 0.
    uint32_t CloseSession() override;
    uint32_t DecodeIOResult(ztq::usb::IoResult result) override;
    // One bulk read on the in pipe. A device that claims more than was asked for is a
    // transfer error.
    uint32_t ReadData(void* buffer, uint32_t& length, uint32_t noDataTimeoutMs,
                      uint32_t completionTimeoutMs) override;
    // One bulk write on the out pipe.
    uint32_t WriteData(const void* buffer, uint32_t length, uint32_t noDataTimeoutMs,
                       uint32_t completionTimeoutMs) override;
    // Clears a stall on both ends of the in pipe, then, when that worked, of the out
    // pipe; the first failure's code.
    uint32_t ClearIO() override;

    virtual uint32_t GetLocationID();
    // The status phase; the model class answers it.
    virtual uint32_t GetResponse();

protected:
    bool HasDevice() const { return mDevice != nullptr; }

    uint8_t mInPipe = 1;
    uint8_t mOutPipe = 2;

private:
    std::shared_ptr<ztq::usb::UsbDevice> mDevice;
    uint32_t mLocation = 0;
};
