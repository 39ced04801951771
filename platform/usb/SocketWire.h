// The framing a virtual scanner served on a Unix socket speaks with its hosts (the
// server is vscanner/SocketServer.h, the client SocketBackend.h).
//
// Each connection is one host. A request is op (u8), pipe (u8), two zero bytes and a
// length (u32, little-endian), followed by the data of a write (a read sends only the
// length it asks for); the answer is the IoResult (u8), three zero bytes, a length and
// the data (a read's bytes, or for Hello the device's vendor id, product id and
// location id, little-endian). No message carries more than kSocketMaxTransfer bytes.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ztq::usb::socketwire {

enum class Op : std::uint8_t { Hello = 1, Open, Close, Write, Read, ClearStall };

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint32_t kMaxTransfer = 16 * 1024 * 1024;
inline constexpr std::size_t kHelloSize = 8;

void putLe32(std::uint8_t* p, std::uint32_t v);
std::uint32_t getLe32(const std::uint8_t* p);

// Every byte moved, retrying after EINTR; false at an error or the peer's end.
bool sendAll(int fd, const void* data, std::size_t n);
bool recvAll(int fd, void* data, std::size_t n);

bool sendMessage(int fd, std::uint8_t first, std::uint8_t second, const std::uint8_t* data, std::uint32_t n);
// A header; false when it cannot be read or announces more than kMaxTransfer bytes.
bool recvHeader(int fd, std::uint8_t& first, std::uint8_t& second, std::uint32_t& n);
// A header and its data.
bool recvMessage(int fd, std::uint8_t& first, std::uint8_t& second, std::vector<std::uint8_t>& data);

// The socket address of `path`; `ok` is false when the path does not fit.
sockaddr_un addressOf(const std::filesystem::path& path, bool& ok);

}  // namespace ztq::usb::socketwire
