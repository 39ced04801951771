// A virtual scanner that a data source opened in this process finds: the process's USB
// configuration names the virtual backend, and a scanner is plugged into its bus.
#pragma once

#include <memory>

#include "foundation/PropertyList.h"
#include "usb/UsbConfig.h"
#include "vscanner/VirtualScanner.h"

namespace ztq::vscanner::test {

// Null when the configuration cannot be written.
inline std::shared_ptr<VirtualScanner> plugInVirtualScanner() {
    plist::Dictionary config;
    config.set("USBBackend", "virtual");
    if (!plist::writeFileAtomic(usb::UsbConfig::defaultPath(), plist::Value(config))) {
        return nullptr;
    }
    auto scanner = std::make_shared<VirtualScanner>();
    scanner->plugIn();
    return scanner;
}

}  // namespace ztq::vscanner::test
