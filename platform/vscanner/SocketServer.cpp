// The virtual scanner's socket server and the matching USB backend.
#include "vscanner/SocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "usb/UsbConfig.h"

namespace ztq::vscanner {

namespace {

using usb::IoResult;

constexpr std::size_t kHeaderSize = 8;
constexpr std::uint32_t kMaxTransfer = 16 * 1024 * 1024;

// Repeats `io` (send or recv) until all `n` bytes moved; false at an error or EOF.
template <typename Byte, typename Io>
bool transferAll(Byte* p, std::size_t n, Io io) {
    while (n) {
        const ssize_t k = io(p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

bool sendAll(int fd, const void* data, std::size_t n) {
    return transferAll(static_cast<const std::uint8_t*>(data), n,
                       [fd](const std::uint8_t* p, std::size_t k) { return ::send(fd, p, k, MSG_NOSIGNAL); });
}

bool recvAll(int fd, void* data, std::size_t n) {
    return transferAll(static_cast<std::uint8_t*>(data), n,
                       [fd](std::uint8_t* p, std::size_t k) { return ::recv(fd, p, k, 0); });
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t getLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool sendMessage(int fd, std::uint8_t first, std::uint8_t second, const std::uint8_t* data, std::uint32_t n) {
    std::uint8_t header[kHeaderSize] = {first, second};
    putLe32(&header[4], n);
    return sendAll(fd, header, kHeaderSize) && (n == 0 || sendAll(fd, data, n));
}

bool recvHeader(int fd, std::uint8_t& first, std::uint8_t& second, std::uint32_t& n) {
    std::uint8_t header[kHeaderSize];
    if (!recvAll(fd, header, kHeaderSize))
        return false;
    first = header[0];
    second = header[1];
    n = getLe32(&header[4]);
    return n <= kMaxTransfer;
}

// A header and its data (at most kMaxTransfer bytes).
bool recvMessage(int fd, std::uint8_t& first, std::uint8_t& second, std::vector<std::uint8_t>& data) {
    std::uint32_t n = 0;
    if (!recvHeader(fd, first, second, n))
        return false;
    data.resize(n);
    return n == 0 || recvAll(fd, data.data(), n);
}

sockaddr_un addressOf(const std::filesystem::path& path, bool& ok) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = path.string();
    ok = s.size() < sizeof a.sun_path;
    if (ok)
        std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

class SocketDevice : public usb::UsbDevice {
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
        const IoResult r = call(SocketOp::Open, 0, nullptr, 0, none);
        mOpen = r == IoResult::Success;
        return r;
    }
    void close() override {
        if (!mOpen)
            return;
        std::vector<std::uint8_t> none;
        call(SocketOp::Close, 0, nullptr, 0, none);
        mOpen = false;
    }
    bool isOpen() const override { return mOpen; }
    std::uint32_t locationId() const override { return mOpen ? mLocation : 0; }
    IoResult readPipe(std::uint8_t pipe, void* buffer, std::size_t& length, std::uint32_t,
                      std::uint32_t) override {
        std::vector<std::uint8_t> data;
        const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(length, kMaxTransfer));
        const IoResult r = call(SocketOp::Read, pipe, nullptr, asked, data);
        length = std::min<std::size_t>(data.size(), asked);
        std::memcpy(buffer, data.data(), length);
        return r;
    }
    IoResult writePipe(std::uint8_t pipe, const void* buffer, std::size_t length, std::uint32_t,
                       std::uint32_t) override {
        if (length > kMaxTransfer)
            return IoResult::Error;
        std::vector<std::uint8_t> none;
        return call(SocketOp::Write, pipe, static_cast<const std::uint8_t*>(buffer),
                    static_cast<std::uint32_t>(length), none);
    }
    IoResult clearStallBothEnds(std::uint8_t pipe) override {
        std::vector<std::uint8_t> none;
        return call(SocketOp::ClearStall, pipe, nullptr, 0, none);
    }

private:
    // Write sends its data; Read sends only the length it asks for.
    IoResult call(SocketOp op, std::uint8_t pipe, const std::uint8_t* data, std::uint32_t n,
                  std::vector<std::uint8_t>& answer) {
        std::lock_guard lock(mMutex);
        std::uint8_t header[kHeaderSize] = {std::uint8_t(op), pipe};
        putLe32(&header[4], n);
        if (!sendAll(mFd, header, kHeaderSize) || (data && n && !sendAll(mFd, data, n)))
            return IoResult::NoDevice;
        std::uint8_t result = 0, unused = 0;
        if (!recvMessage(mFd, result, unused, answer))
            return IoResult::NoDevice;
        return static_cast<IoResult>(result);
    }

    std::mutex mMutex;
    int mFd;
    std::uint16_t mVendorId, mProductId;
    std::uint32_t mLocation;
    bool mOpen = false;
};

class SocketBackend : public usb::UsbBackend {
public:
    explicit SocketBackend(std::filesystem::path path) : mPath(std::move(path)) {}
    const char* name() const override { return "socket"; }
    std::vector<std::shared_ptr<usb::UsbDevice>> findDevices(std::uint16_t vendorId,
                                                             std::uint16_t productId) override {
        bool ok = false;
        const sockaddr_un a = addressOf(mPath, ok);
        const int fd = ok ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd < 0)
            return {};
        std::vector<std::uint8_t> hello;
        std::uint8_t result = 0, unused = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            !sendMessage(fd, std::uint8_t(SocketOp::Hello), 0, nullptr, 0) ||
            !recvMessage(fd, result, unused, hello) || hello.size() != 8) {
            ::close(fd);
            return {};
        }
        const std::uint16_t vid = std::uint16_t(hello[0] | hello[1] << 8);
        const std::uint16_t pid = std::uint16_t(hello[2] | hello[3] << 8);
        if (vid != vendorId || pid != productId) {
            ::close(fd);
            return {};
        }
        return {std::make_shared<SocketDevice>(fd, vid, pid, getLe32(&hello[4]))};
    }

private:
    std::filesystem::path mPath;
};

}  // namespace

SocketServer::SocketServer(std::shared_ptr<usb::VirtualUsbFunction> device, std::uint32_t locationId)
    : mDevice(std::move(device)), mLocationId(locationId) {}

SocketServer::~SocketServer() {
    stop();
}

bool SocketServer::start(const std::filesystem::path& path) {
    bool ok = false;
    const sockaddr_un a = addressOf(path, ok);
    if (!ok) {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenFd < 0 || ::bind(mListenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(mListenFd, 8) != 0 || ::pipe2(mWakeFd, O_CLOEXEC) != 0) {
        const int saved = errno;
        stop();
        errno = saved;
        return false;
    }
    mPath = path;
    mAcceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void SocketServer::stop() {
    if (mWakeFd[1] >= 0)
        (void)!::write(mWakeFd[1], "x", 1);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    {
        std::lock_guard lock(mMutex);
        for (int fd : mClientFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : mClients)
        t.join();
    mClients.clear();
    mClientFds.clear();
    for (int* fd : {&mListenFd, &mWakeFd[0], &mWakeFd[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!mPath.empty())
        ::unlink(mPath.c_str());
    mPath.clear();
}

void SocketServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mMutex);
        mClientFds.push_back(fd);
        mClients.emplace_back([this, fd] { serve(fd); });
    }
}

void SocketServer::serve(int fd) {
    bool opened = false;
    std::vector<std::uint8_t> data, answer;
    std::uint8_t op = 0, pipe = 0;
    std::uint32_t length = 0;
    while (recvHeader(fd, op, pipe, length)) {
        // A read request carries only the length it asks for.
        const bool read = static_cast<SocketOp>(op) == SocketOp::Read;
        data.resize(read ? 0 : length);
        if (!data.empty() && !recvAll(fd, data.data(), data.size()))
            break;
        IoResult r = IoResult::Success;
        answer.clear();
        switch (static_cast<SocketOp>(op)) {
            case SocketOp::Hello:
                answer = {std::uint8_t(mDevice->vendorId()),
                          std::uint8_t(mDevice->vendorId() >> 8),
                          std::uint8_t(mDevice->productId()),
                          std::uint8_t(mDevice->productId() >> 8),
                          0,
                          0,
                          0,
                          0};
                putLe32(&answer[4], mLocationId);
                break;
            case SocketOp::Open:
                r = mDevice->hostOpen();
                opened = opened || r == IoResult::Success;
                break;
            case SocketOp::Close:
                if (opened)
                    mDevice->hostClose();
                opened = false;
                break;
            case SocketOp::Write:
                r = mDevice->hostWrite(pipe, data);
                break;
            case SocketOp::Read: {
                std::size_t n = length;
                answer.resize(n);
                r = mDevice->hostRead(pipe, answer.data(), n);
                answer.resize(std::min(n, answer.size()));
                break;
            }
            case SocketOp::ClearStall:
                r = mDevice->hostClearStall(pipe);
                break;
            default:
                r = IoResult::Error;
        }
        if (!sendMessage(fd, std::uint8_t(r), 0, answer.data(), std::uint32_t(answer.size())))
            break;
    }
    if (opened)
        mDevice->hostClose();
    std::lock_guard lock(mMutex);
    mClientFds.erase(std::remove(mClientFds.begin(), mClientFds.end(), fd), mClientFds.end());
    ::close(fd);
}

std::shared_ptr<usb::UsbBackend> createSocketBackend(const std::filesystem::path& path) {
    return std::make_shared<SocketBackend>(path);
}

void registerSocketBackend() {
    usb::setSocketBackendFactory(&createSocketBackend);
}

}  // namespace ztq::vscanner
