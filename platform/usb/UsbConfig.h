// Which USB backend and which ids the data source uses, from its configuration file.
//
// The file is `$XDG_CONFIG_HOME/com.halvorSystems.ztQ417.usb.plist` (defaultPath), kept
// apart from the data source's preferences. It is a property-list dictionary:
//   "USBBackend"            "libusb" (the default), "virtual" (the in-process virtual
//                           bus) or "socket" (a virtual scanner served by another process)
//   "USBVendorID"           integer, default ids::kUsbVendorId
//   "USBProductID"          integer, default ids::kUsbProductId
//   "VirtualScannerSocket"  path of the socket for the "socket" backend
// A missing file gives the defaults. A damaged file, an unknown backend name or an id
// outside 0..0xFFFF is reported in `error` and that value keeps its default, so a bad
// file never silently selects a test device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/PropertyList.h"
#include "usb/UsbTransport.h"
#include "usb/ZTQ417Ids.h"

namespace ztq::usb {

enum class BackendKind { LibUsb, Virtual, Socket };

std::optional<BackendKind> backendKindFromName(std::string_view name);
const char* backendKindName(BackendKind kind);

struct UsbConfig {
    BackendKind backend = BackendKind::LibUsb;
    std::uint16_t vendorId = ids::kUsbVendorId;
    std::uint16_t productId = ids::kUsbProductId;
    std::filesystem::path socketPath;
    std::string error;  // "" when every value was taken as written

    static UsbConfig fromDictionary(const plist::Dictionary& dict);
    static UsbConfig load(const std::filesystem::path& file);
    static std::filesystem::path defaultPath();
    static UsbConfig loadDefault() { return load(defaultPath()); }
};

// The backend a configuration names: the process's libusb backend, its virtual bus, or
// a client of the virtual scanner served on `socketPath` (SocketBackend.h). Null when
// libusb does not start.
std::shared_ptr<UsbBackend> createBackend(const UsbConfig& config);

}  // namespace ztq::usb
