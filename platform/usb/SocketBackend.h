// The "socket" USB backend: the host side of a virtual scanner that another process
// serves on a Unix socket (`ztq-vscanner SOCKET`), framed as SocketWire.h says.
#pragma once

#include <filesystem>
#include <memory>

#include "usb/UsbTransport.h"

namespace ztq::usb {

// Each findDevices connects anew and lists the served device when its ids match;
// nothing listening (or an empty path) lists none. Each device keeps its connection.
std::shared_ptr<UsbBackend> createSocketBackend(const std::filesystem::path& socketPath);

}  // namespace ztq::usb
