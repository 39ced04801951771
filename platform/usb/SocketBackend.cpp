// The socket USB backend (see SocketBackend.h).
#include "usb/SocketBackend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "usb/SocketWire.h"

namespace ztq::usb {

namespace {

using namespace socketwire;

// A device at the other end of a connected socket. Each operation is one request followed by one
// answer, both made in call(). The object owns the descriptor and closes it when destroyed.
class SocketDevice : public UsbDevice {
public:
    SocketDevice(int fd, std::uint16_t vid, std::uint16_t pid, std::uint32_t location)
        : mFd(fd), mVendorId(vid), mProductId(pid), mLocation(location) {}
    ~SocketDevice() override { ::close(mFd); }

    std::uint16_t vendorId() const override { return mVendorId; }
    std::uint16_t productId() const override { return mProductId; }
    IoResult open() override {
        if (mOpen)
            return IoResult::Success;
        std::vector<std::uint8_t> none;
        const IoResult r = call(Op::Open, 0, nullptr, 0, none);
        mOpen = r == IoResult::Success;
        return r;
    }
    void close() override {
        if (!mOpen)
            return;
        std::vector<std::uint8_t> none;
        // The result is ignored: the device counts as closed even if the other end no longer
        // answers.
        call(Op::Close, 0, nullptr, 0, none);
        mOpen = false;
    }
    bool isOpen() const override { return mOpen; }
    // The location is known from the greeting on, but it is reported only while the device is
    // open.
    std::uint32_t locationId() const override { return mOpen ? mLocation : 0; }
    IoResult readPipe(std::uint8_t pipe, void* buffer, std::size_t& length, std::uint32_t,
                      std::uint32_t) override {
        std::vector<std::uint8_t> data;
        // A read larger than kMaxTransfer is shortened and the caller sees the smaller length,
        // whereas writePipe refuses such a size.
        const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(length, kMaxTransfer));
        const IoResult r = call(Op::Read, pipe, nullptr, asked, data);
        // An answer longer than asked for is cut, so the copy cannot run past the caller's buffer.
        // On failure the length is whatever data came with the answer, often 0.
        length = std::min<std::size_t>(data.size(), asked);
        if (length)
            std::memcpy(buffer, data.data(), length);
        return r;
    }
    IoResult writePipe(std::uint8_t pipe, const void* buffer, std::size_t length, std::uint32_t,
                       std::uint32_t) override {
        if (length > kMaxTransfer)
            return IoResult::Error;
        std::vector<std::uint8_t> none;
        return call(Op::Write, pipe, static_cast<const std::uint8_t*>(buffer),
                    static_cast<std::uint32_t>(length), none);
    }
    IoResult clearStallBothEnds(std::uint8_t pipe) override {
        std::vector<std::uint8_t> none;
        return call(Op::ClearStall, pipe, nullptr, 0, none);
    }

private:
    // Write sends its data; Read sends only the length it asks for.
    IoResult call(Op op, std::uint8_t pipe, const std::uint8_t* data, std::uint32_t n,
                  std::vector<std::uint8_t>& answer) {
        // Held from request to answer, so that messages of two threads do not mix and each caller
        // gets the answer to its own request.
        std::lock_guard lock(mMutex);
        // The bytes not named here are zero; the length goes in at offset 4.
        std::uint8_t header[kHeaderSize] = {std::uint8_t(op), pipe};
        putLe32(&header[4], n);
        // A read passes null data with a nonzero n, so only the header goes out.
        if (!sendAll(mFd, header, kHeaderSize) || (data && n && !sendAll(mFd, data, n)))
            return IoResult::NoDevice;
        std::uint8_t result = 0, unused = 0;
        if (!recvMessage(mFd, result, unused, answer))
            return IoResult::NoDevice;
        // The result byte comes from outside. A value beyond the last known code becomes Error
        // instead of an undefined enumerator.
        return result <= std::uint8_t(IoResult::Error) ? static_cast<IoResult>(result) : IoResult::Error;
    }

    std::mutex mMutex;
    int mFd;
    std::uint16_t mVendorId, mProductId;
    std::uint32_t mLocation;
    bool mOpen = false;
};

class SocketBackend : public UsbBackend {
public:
    explicit SocketBackend(std::filesystem::path path) : mPath(std::move(path)) {}
    const char* name() const override { return "socket"; }
    // Makes a new connection on each call and finds at most one device, the one that the greeting
    // describes. Failures and a device with other ids both give an empty list.
    std::vector<std::shared_ptr<UsbDevice>> findDevices(std::uint16_t vendorId,
                                                        std::uint16_t productId) override {
        bool ok = false;
        const sockaddr_un a = addressOf(mPath, ok);
        // If the path does not fit a socket address, no socket is made and there is nothing to
        // close.
        const int fd = ok ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd < 0)
            return {};
        std::vector<std::uint8_t> hello;
        std::uint8_t result = 0, unused = 0;
        // The steps run in order and stop at the first failure. The size check at the end comes
        // before the greeting's bytes are indexed.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            !sendMessage(fd, std::uint8_t(Op::Hello), 0, nullptr, 0) ||
            !recvMessage(fd, result, unused, hello) || hello.size() != kHelloSize) {
            ::close(fd);
            return {};
        }
        // The low byte comes first: 0x34, 0x12 gives 0x1234.
        const std::uint16_t vid = std::uint16_t(hello[0] | hello[1] << 8);
        const std::uint16_t pid = std::uint16_t(hello[2] | hello[3] << 8);
        if (vid != vendorId || pid != productId) {
            ::close(fd);
            return {};
        }
        // From here on the device owns fd; the earlier returns had to close it themselves.
        return {std::make_shared<SocketDevice>(fd, vid, pid, getLe32(&hello[4]))};
    }

private:
    std::filesystem::path mPath;
};

}  // namespace

// Nothing is connected here, so a wrong path shows up only as an empty device list.
std::shared_ptr<UsbBackend> createSocketBackend(const std::filesystem::path& socketPath) {
    return std::make_shared<SocketBackend>(socketPath);
}

}  // namespace ztq::usb
