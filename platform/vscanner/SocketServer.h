// A virtual scanner served on a Unix socket, so that several processes reach one
// device through the "socket" USB backend (usb/SocketBackend.h). The framing is
// usb/SocketWire.h; each connection is one host, and a host that goes away closes its
// session.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usb/VirtualUsb.h"

namespace ztq::vscanner {

class SocketServer {
public:
    SocketServer(std::shared_ptr<usb::VirtualUsbFunction> device, std::uint32_t locationId = 0xFB100000);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Listens on `path` (a stale socket there is replaced; any other file is left and
    // fails). False with errno set on failure.
    bool start(const std::filesystem::path& path);
    void stop();

private:
    void acceptLoop();
    void serve(int fd);

    std::shared_ptr<usb::VirtualUsbFunction> mDevice;
    const std::uint32_t mLocationId;
    std::filesystem::path mPath;
    int mListenFd = -1;
    int mWakeFd[2] = {-1, -1};
    std::thread mAcceptThread;
    std::mutex mMutex;
    std::vector<std::thread> mClients;
    std::vector<int> mClientFds;
};

}  // namespace ztq::vscanner
