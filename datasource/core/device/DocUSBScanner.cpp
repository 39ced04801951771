// The USB transport of the scanner object, over platform/usb.
#include "device/DocUSBScanner.h"

#include "usb/UsbConfig.h"
#include "vscanner/ScannerProtocol.h"

using ztq::usb::IoResult;

// Only the two ids come from the configuration; the other fields, the tag included, keep the
// defaults of SScannerDesc.
SScannerDesc DefaultScannerDesc() {
    const auto config = ztq::usb::UsbConfig::loadDefault();
    SScannerDesc desc;
    desc.usVendorID = config.vendorId;
    desc.usProductID = config.productId;
    return desc;
}

ScannerList CDocUSBScanner::CreateScannerList(const SScannerDesc& desc) {
    if (desc.ulTag != kScannerDescTagUSB)
        return {};
    // This function's hold on the backend ends when it returns, while the devices in the list live
    // on. A null backend is handled by the overload, which returns an empty list.
    auto backend = ztq::usb::createBackend(ztq::usb::UsbConfig::loadDefault());
    return CreateScannerList(desc, backend.get());
}

ScannerList CDocUSBScanner::CreateScannerList(const SScannerDesc& desc, ztq::usb::UsbBackend* backend) {
    ScannerList list;
    if (desc.ulTag != kScannerDescTagUSB || !backend)
        return list;
    for (auto& device : backend->findDevices(desc.usVendorID, desc.usProductID)) {
        if (!device)
            continue;
        SScannerDesc entry = desc;
        entry.device = std::move(device);
        list.push_back(std::move(entry));
    }
    return list;
}

void CDocUSBScanner::ReleaseScannerList(ScannerList& list) {
    // The references are shared, so a scanner object built from an entry keeps its device after
    // the list is cleared.
    list.clear();
}

CDocUSBScanner::CDocUSBScanner(const SScannerDesc& desc) : CDocScanner(desc) {
    // With any other tag mDevice stays null: opening, reading, writing and ClearIO then return
    // kErrUsbTransfer, while CloseSession still succeeds.
    if (desc.ulTag == kScannerDescTagUSB)
        mDevice = desc.device;
}

CDocUSBScanner::~CDocUSBScanner() {
    // A session left open is closed; the list the device came from may live on.
    if (mDevice && GetState() != kSessionClosed)
        mDevice->close();
}

uint32_t CDocUSBScanner::OpenSession() {
    // Without a device there are no pipes: an open session would be a lie.
    if (!mDevice)
        return ztq::scanner::kErrUsbTransfer;
    // A nonzero code is a failure. Returning here leaves the location and the state as they were
    // before the call.
    if (uint32_t rc = DecodeIOResult(mDevice->open()))
        return rc;
    mLocation = mDevice->locationId();
    SetState(kSessionOpen);
    return 0;
}

uint32_t CDocUSBScanner::CloseSession() {
    if (mDevice)
        mDevice->close();
    SetState(kSessionClosed);
    return 0;
}

uint32_t CDocUSBScanner::DecodeIOResult(IoResult result) {
    return ztq::scanner::decodeIoResult(result);
}

uint32_t CDocUSBScanner::ReadData(void* buffer, uint32_t& length, uint32_t noDataTimeoutMs,
                                  uint32_t completionTimeoutMs) {
    if (!mDevice) {
        length = 0;
        return ztq::scanner::kErrUsbTransfer;
    }
    // The transport counts in size_t, so the request is kept apart from the count received. The
    // check for an excess comes before the cast, which therefore cannot cut the value: with 512
    // asked and 600 reported, the length becomes 0 and the call fails.
    const uint32_t requested = length;
    std::size_t received = requested;
    const IoResult result =
        mDevice->readPipe(mInPipe, buffer, received, noDataTimeoutMs, completionTimeoutMs);
    if (received > requested) {
        length = 0;
        return ztq::scanner::kErrUsbTransfer;
    }
    // Set before the result is decoded, so a failed read also reports the count that readPipe
    // left, such as the part received before a time-out.
    length = static_cast<uint32_t>(received);
    return DecodeIOResult(result);
}

uint32_t CDocUSBScanner::WriteData(const void* buffer, uint32_t length, uint32_t noDataTimeoutMs,
                                   uint32_t completionTimeoutMs) {
    if (!mDevice)
        return ztq::scanner::kErrUsbTransfer;
    return DecodeIOResult(mDevice->writePipe(mOutPipe, buffer, length, noDataTimeoutMs, completionTimeoutMs));
}

uint32_t CDocUSBScanner::ClearIO() {
    if (!mDevice)
        return ztq::scanner::kErrUsbTransfer;
    IoResult result = mDevice->clearStallBothEnds(mInPipe);
    if (result == IoResult::Success)
        result = mDevice->clearStallBothEnds(mOutPipe);
    return DecodeIOResult(result);
}

// The location of the last successful open; 0 before the first one, and kept after CloseSession.
uint32_t CDocUSBScanner::GetLocationID() {
    return mLocation;
}

uint32_t CDocUSBScanner::GetResponse() {
    return 0;
}
