// The virtual scanner's socket framing (see SocketWire.h).
#include "usb/SocketWire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ztq::usb::socketwire {

namespace {

// Repeats `io` (send or recv) until all `n` bytes moved; false at an error or EOF.
template <typename Byte, typename Io>
bool transferAll(Byte* p, std::size_t n, Io io) {
    // A length of zero succeeds without calling io, so fd is not even looked at.
    while (n) {
        const ssize_t k = io(p, n);
        // A signal that arrives before any byte moved is no failure: the same p and n are tried
        // again.
        if (k < 0 && errno == EINTR)
            continue;
        // Zero from recv means the peer closed; ending here even in the middle of a message tells
        // the caller the data is incomplete.
        if (k <= 0)
            return false;
        // Stream sockets may move fewer bytes than asked: of 100 bytes, a first call moving 60
        // leaves p at offset 60 and n at 40.
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

}  // namespace

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t getLe32(const std::uint8_t* p) {
    // Each byte is widened before its shift; a plain uint8_t would promote to int, where a top
    // byte of 0x80 or more does not fit after shifting by 24.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool sendAll(int fd, const void* data, std::size_t n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an ordinary false; without it SIGPIPE would
    // by default end the process.
    return transferAll(static_cast<const std::uint8_t*>(data), n,
                       [fd](const std::uint8_t* p, std::size_t k) { return ::send(fd, p, k, MSG_NOSIGNAL); });
}

bool recvAll(int fd, void* data, std::size_t n) {
    return transferAll(static_cast<std::uint8_t*>(data), n,
                       [fd](std::uint8_t* p, std::size_t k) { return ::recv(fd, p, k, 0); });
}

bool sendMessage(int fd, std::uint8_t first, std::uint8_t second, const std::uint8_t* data, std::uint32_t n) {
    // The initializer zeroes the remaining six bytes, which gives the two reserved bytes their
    // required zeros.
    std::uint8_t header[kHeaderSize] = {first, second};
    putLe32(&header[4], n);
    // With n zero the data pointer is not used, so it may be null.
    return sendAll(fd, header, kHeaderSize) && (n == 0 || sendAll(fd, data, n));
}

bool recvHeader(int fd, std::uint8_t& first, std::uint8_t& second, std::uint32_t& n) {
    std::uint8_t header[kHeaderSize];
    if (!recvAll(fd, header, kHeaderSize))
        return false;
    first = header[0];
    second = header[1];
    n = getLe32(&header[4]);
    // The outputs are already set when an oversized length is refused, so callers must go by the
    // result alone. A length of exactly kMaxTransfer passes.
    return n <= kMaxTransfer;
}

// Not for a read request, whose length has no data behind it: this would wait for bytes that are
// not coming. Such a request needs recvHeader.
bool recvMessage(int fd, std::uint8_t& first, std::uint8_t& second, std::vector<std::uint8_t>& data) {
    std::uint32_t n = 0;
    if (!recvHeader(fd, first, second, n))
        return false;
    // recvHeader has bounded n by now, so a peer cannot make this allocate more than 16 MiB.
    data.resize(n);
    return n == 0 || recvAll(fd, data.data(), n);
}

sockaddr_un addressOf(const std::filesystem::path& path, bool& ok) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The strict comparison keeps room for the terminating NUL: a 108-byte sun_path, as on Linux,
    // takes at most 107 characters. On failure the returned address has an empty path.
    ok = !s.empty() && s.size() < sizeof a.sun_path;
    if (ok)
        std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

}  // namespace ztq::usb::socketwire
