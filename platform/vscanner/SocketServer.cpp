// The virtual scanner's socket server.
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

#include "usb/SocketWire.h"

namespace ztq::vscanner {

namespace {

using usb::IoResult;
using namespace usb::socketwire;

}  // namespace

// Serves one virtual device to hosts that connect over a Unix socket. start() binds the socket and
// runs acceptLoop() on its own thread, which gives each connection a thread in serve(); that
// thread turns request messages into calls on the shared device and sends back one answer per
// request. mMutex guards the list of connection descriptors, which the accept thread, the
// connection threads and stop() share. stop() must end the accept thread first and the connection
// threads second, and only then close the listening socket and the pipe.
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
    // bind() fails on a path that already exists, so a left-over socket has to go first. lstat()
    // looks at the entry itself, so a symbolic link to a socket is not removed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenFd < 0 || ::bind(mListenFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(mListenFd, 8) != 0 || ::pipe2(mWakeFd, O_CLOEXEC) != 0) {
        // The clean-up makes system calls of its own that can change errno, and the caller is
        // promised the reason for the failure.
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
    // The byte makes the pipe readable, which ends the endless poll() in acceptLoop().
    if (mWakeFd[1] >= 0)
        (void)!::write(mWakeFd[1], "x", 1);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    {
        std::lock_guard lock(mMutex);
        // shutdown() makes a blocked receive return, so serve() leaves its loop and closes the
        // descriptor itself.
        for (int fd : mClientFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, because serve() takes mMutex on its way out. The vector cannot grow
    // here, as the accept thread has already ended.
    for (auto& t : mClients)
        t.join();
    mClients.clear();
    mClientFds.clear();
    // Setting each descriptor to -1 lets stop() run again, as it does when the destructor follows
    // an explicit call.
    for (int* fd : {&mListenFd, &mWakeFd[0], &mWakeFd[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // mPath is set only when start() succeeds, so a start refused because another file holds the
    // path does not delete that file.
    if (!mPath.empty())
        ::unlink(mPath.c_str());
    mPath.clear();
}

void SocketServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeFd[0], POLLIN, 0}};
        // An interrupted poll() goes on with both revents still zero, and the loop polls again.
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
        // Listed before its thread starts, so stop() can reach the connection and serve() finds
        // the entry it removes.
        mClientFds.push_back(fd);
        mClients.emplace_back([this, fd] { serve(fd); });
    }
}

// Handles one connection until it ends or a message cannot be sent. opened records whether this
// connection holds the device session, so a host that was refused as busy cannot close another
// host's session.
void SocketServer::serve(int fd) {
    bool opened = false;
    std::vector<std::uint8_t> data, answer;
    std::uint8_t op = 0, pipe = 0;
    std::uint32_t length = 0;
    while (recvHeader(fd, op, pipe, length)) {
        // A read request carries only the length it asks for.
        const bool read = static_cast<Op>(op) == Op::Read;
        data.resize(read ? 0 : length);
        if (!data.empty() && !recvAll(fd, data.data(), data.size()))
            break;
        IoResult r = IoResult::Success;
        answer.clear();
        switch (static_cast<Op>(op)) {
            case Op::Hello:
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
            case Op::Open:
                r = mDevice->hostOpen();
                // A second Open on the same connection may be refused, but the session it already
                // holds must still be closed at the end.
                opened = opened || r == IoResult::Success;
                break;
            case Op::Close:
                if (opened)
                    mDevice->hostClose();
                opened = false;
                break;
            case Op::Write:
                r = mDevice->hostWrite(pipe, data);
                break;
            case Op::Read: {
                // n goes in as the room available and comes back as the bytes delivered, and the
                // answer is cut to that.
                std::size_t n = length;
                answer.resize(n);
                r = mDevice->hostRead(pipe, answer.data(), n);
                answer.resize(std::min(n, answer.size()));
                break;
            }
            case Op::ClearStall:
                r = mDevice->hostClearStall(pipe);
                break;
            default:
                r = IoResult::Error;
        }
        if (!sendMessage(fd, std::uint8_t(r), 0, answer.data(), std::uint32_t(answer.size())))
            break;
    }
    // A host that vanished without Close would otherwise leave the device open and the next host
    // refused.
    if (opened)
        mDevice->hostClose();
    std::lock_guard lock(mMutex);
    // Removed before the close and under the lock: once closed, the number can be given to another
    // file, which stop() would then shut down.
    mClientFds.erase(std::remove(mClientFds.begin(), mClientFds.end(), fd), mClientFds.end());
    ::close(fd);
}

}  // namespace ztq::vscanner
