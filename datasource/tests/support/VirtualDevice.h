// One virtual scanner plugged into the in-process bus and a scanner object (CHalvZT or
// a test's subclass of it) with an open session on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/HalvZT.h"
#include "usb/UsbConfig.h"
#include "usb/VirtualUsb.h"
#include "vscanner/VirtualScanner.h"

inline SScannerDesc virtualDesc() {
    SScannerDesc desc;
    desc.usVendorID = ztq::ids::kUsbVendorId;
    desc.usProductID = ztq::ids::kUsbProductId;
    return desc;
}

template <class Scanner = CHalvZT>
struct VirtualDevice {
    VirtualDevice() : scanner(std::make_shared<ztq::vscanner::VirtualScanner>()) {
        location = scanner->plugIn();
        auto list = CDocUSBScanner::CreateScannerList(virtualDesc(), ztq::usb::VirtualBus::shared().get());
        EXPECT_EQ(list.size(), 1u);
        if (!list.empty())
            zt = std::make_unique<Scanner>(list[0]);
        CDocUSBScanner::ReleaseScannerList(list);  // the object keeps its own reference
        EXPECT_EQ(zt->OpenSession(), 0u);
    }
    ~VirtualDevice() {
        zt.reset();
        scanner->unplug();
    }
    ztq::vscanner::LogEntry last() const {
        auto log = scanner->log();
        return log.empty() ? ztq::vscanner::LogEntry{} : log.back();
    }
    // The logged commands with `opcode`, in order.
    std::vector<ztq::vscanner::LogEntry> commands(uint8_t opcode) const {
        std::vector<ztq::vscanner::LogEntry> out;
        for (const ztq::vscanner::LogEntry& e : scanner->log())
            if (e.cdb[0] == opcode)
                out.push_back(e);
        return out;
    }

    std::shared_ptr<ztq::vscanner::VirtualScanner> scanner;
    uint32_t location = 0;
    std::unique_ptr<Scanner> zt;
};
