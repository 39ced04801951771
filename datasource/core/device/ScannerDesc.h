// SScannerDesc: which scanner a scanner object talks to. The data source builds one with
// the configured ids (DefaultScannerDesc), CDocUSBScanner::CreateScannerList returns a
// copy per attached scanner with its device filled in, and every scanner object keeps
// its own copy.
#pragma once

#include <cstdint>
#include <memory>

#include "usb/UsbTransport.h"

inline constexpr uint32_t kScannerDescTagUSB = 0x69555342;  // 'iUSB'

struct SScannerDesc {
    uint32_t ulTag = kScannerDescTagUSB;  // a record with another tag is refused
    uint16_t usVendorID = 0;
    uint16_t usProductID = 0;
    std::shared_ptr<ztq::usb::UsbDevice> device;  // filled by CreateScannerList
};

// A descriptor with the vendor and product ids of the data source's USB configuration.
SScannerDesc DefaultScannerDesc();
