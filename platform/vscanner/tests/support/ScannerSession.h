// A virtual scanner plugged into the process's virtual bus, opened from the host side
// the way the data source opens it, with the host-side commands ready.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "usb/VirtualUsb.h"
#include "vscanner/ScannerCommands.h"
#include "vscanner/VirtualScanner.h"

namespace ztq::vscanner::test {

class ScannerSession {
public:
    ScannerSession() : scanner(std::make_shared<VirtualScanner>()) {
        const std::uint32_t location = scanner->plugIn();
        for (auto& d : usb::VirtualBus::shared()->findDevices(ids::kUsbVendorId, ids::kUsbProductId)) {
            if (d->open() == usb::IoResult::Success && d->locationId() == location) {
                device = d;
                break;
            }
            d->close();
        }
        EXPECT_TRUE(device) << "the virtual scanner was not found on the bus";
        pipe = std::make_unique<scanner::UsbCommandPipe>(*device);
        commands = std::make_unique<scanner::ScannerCommands>(*pipe);
    }
    ~ScannerSession() {
        if (device)
            device->close();
        scanner->unplug();
    }

    // The last logged command.
    LogEntry last() const {
        auto log = scanner->log();
        return log.empty() ? LogEntry{} : log.back();
    }

    std::shared_ptr<VirtualScanner> scanner;
    std::shared_ptr<usb::UsbDevice> device;
    std::unique_ptr<scanner::UsbCommandPipe> pipe;
    std::unique_ptr<scanner::ScannerCommands> commands;
};

}  // namespace ztq::vscanner::test
