// The virtual scanner served on a Unix socket: another process reaches the same
// device through the "socket" USB backend.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "TempDir.h"
#include "usb/SocketBackend.h"
#include "vscanner/ScannerCommands.h"
#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace ztq::vscanner {
namespace {

using namespace scanner;

// The panel keys read by a host on the socket; 0xFFFF when it cannot reach the device.
std::uint32_t readKeysOverSocket(const std::filesystem::path& path) {
    auto devices = usb::createSocketBackend(path)->findDevices(ids::kUsbVendorId, ids::kUsbProductId);
    if (devices.size() != 1 || devices[0]->open() != usb::IoResult::Success)
        return 0xFFFF;
    // The pipe and the commands work on the opened device, so this host shares nothing with the
    // scanner object but the socket.
    UsbCommandPipe pipe(*devices[0]);
    ScannerCommands commands(pipe);
    InquiryData inquiry;
    std::uint8_t keys[8] = {};
    std::uint32_t n = 8;
    // The identity is checked first because reading the keys also clears them; with a wrong device
    // the press stays latched.
    if (commands.inquiry(inquiry) != 0 || inquiry.product != ids::kInquiryProduct ||
        commands.read(n, keys, kKindPanelKeys) != 0)
        return 0xFFFF;
    devices[0]->close();
    // One byte, so no key value can be mistaken for the 0xFFFF of a failure.
    return keys[0];
}

TEST(VirtualScannerSocket, TwoProcessesSeeOneDevice) {
    ztq::test::TempDir dir;
    const auto path = dir.path() / "scanner.sock";
    auto scanner = std::make_shared<VirtualScanner>();
    SocketServer server(scanner);
    ASSERT_TRUE(server.start(path)) << std::strerror(errno);
    scanner->pressPanelKeys(0x40);

    // The child gets a copy of the scanner and only the forking thread, so a press it sees as
    // taken must have gone through the socket to the parent's server.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status and leaves by _exit, so it never runs on into the
    // parent's assertions or the test runner's exit handlers.
    if (child == 0)
        _exit(readKeysOverSocket(path) == 0x40 ? 0 : 1);
    int status = 0;
    // Waiting here orders the two reads: the parent's own read below must come after the child's.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The other process took the press.
    EXPECT_EQ(readKeysOverSocket(path), 0u);

    server.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(usb::createSocketBackend(path)->findDevices(ids::kUsbVendorId, ids::kUsbProductId).empty());
}

TEST(VirtualScannerSocket, ImageHoldsAndPacingApplyToAServedDevice) {
    using namespace std::chrono_literals;
    ztq::test::TempDir dir;
    const auto path = dir.path() / "scanner.sock";
    auto scanner = std::make_shared<VirtualScanner>();
    SocketServer server(scanner);
    ASSERT_TRUE(server.start(path)) << std::strerror(errno);
    auto devices = usb::createSocketBackend(path)->findDevices(ids::kUsbVendorId, ids::kUsbProductId);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(devices[0]->open(), usb::IoResult::Success);
    UsbCommandPipe pipe(*devices[0]);
    ScannerCommands commands(pipe);
    // The result is ignored: no sheet was scanned, and only the moment the read returns matters.
    const auto readImage = [&] {
        std::uint8_t bytes[16] = {};
        std::uint32_t n = sizeof bytes;
        commands.read(n, bytes, kKindImage);
    };

    // Set before the thread starts, or the read could pass before the hold exists.
    scanner->holdImageData(0);
    std::thread reader(readImage);
    // An EXPECT, not an ASSERT: returning early would destroy a joinable thread and end the
    // process. The release must also come before the join, which would otherwise wait on the held
    // read.
    EXPECT_TRUE(scanner->waitForImageHold(5s));
    scanner->releaseImageHold();
    reader.join();

    scanner->setImageReadPacing(300ms);
    const auto start = std::chrono::steady_clock::now();
    readImage();
    // Only a lower bound, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    devices[0]->close();
}

}  // namespace
}  // namespace ztq::vscanner
