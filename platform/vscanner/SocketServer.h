// A virtual scanner served on a Unix socket, so that several processes reach one
// device, and the USB backend that reaches it ("socket" in the USB configuration).
//
// Each connection is one host: a request is op (u8), pipe (u8), two zero bytes and a
// length (u32, little-endian), followed by the data of a write; the answer is the
// IoResult (u8), three zero bytes, a length and the data (a read's bytes, or the
// device's vendor id, product id and location id for Hello). A host that goes away
// closes its session.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usb/UsbTransport.h"
#include "usb/VirtualUsb.h"

namespace ztq::vscanner {

enum class SocketOp : std::uint8_t { Hello = 1, Open, Close, Write, Read, ClearStall };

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

// The client side: each findDevices connects anew (nothing listening: no devices).
std::shared_ptr<usb::UsbBackend> createSocketBackend(const std::filesystem::path& path);
// Registers createSocketBackend as the "socket" backend of usb::createBackend.
void registerSocketBackend();

}  // namespace ztq::vscanner
