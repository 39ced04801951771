// GetZTButtonStatus as the resident helper meets it: called in a process of its own
// (ztq_ds_button_poller loads the staged bundle by path), reaching over the "socket"
// backend a virtual scanner that this test serves and watches.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "support/ButtonPoll.h"

#include "foundation/PropertyList.h"
#include "lock/ExclusiveLock.h"
#include "usb/UsbConfig.h"
#include "vscanner/SocketServer.h"
#include "vscanner/VirtualScanner.h"

namespace fs = std::filesystem;
using ztq::vscanner::SocketServer;
using ztq::vscanner::VirtualScanner;

namespace {

constexpr int32_t kUntouched = 0x5A5A;
constexpr uint32_t kLocation = 0x14200000;

using ztq::ds::test::Poll;

Poll pollInAnotherProcess() {
    return ztq::ds::test::pollInAnotherProcess(ZTQ_DS_BUTTON_POLLER, ZTQ_DS_BINARY, kUntouched);
}

// Whether this process can take the device lock now (and lets it go again).
bool lockIsFree() {
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    const bool taken = LockObject(lock, false, 0);
    if (taken) {
        UnlockObject(lock);
    }
    DestroyExclusiveLockObject(lock);
    return taken;
}

class ButtonStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ztq::plist::Dictionary config;
        config.set("USBBackend", "socket");
        config.set("VirtualScannerSocket", socket.string());
        ASSERT_TRUE(
            ztq::plist::writeFileAtomic(ztq::usb::UsbConfig::defaultPath(), ztq::plist::Value(config)));
    }

    // Serves a fresh scanner on the configured socket.
    void serve() {
        server.reset();
        scanner = std::make_shared<VirtualScanner>();
        server = std::make_unique<SocketServer>(scanner, kLocation);
        ASSERT_TRUE(server->start(socket));
    }

    bool readCommandSent() const {
        for (const auto& entry : scanner->log()) {
            if (entry.opcode() == ztq::scanner::kOpRead) {
                return true;
            }
        }
        return false;
    }

    ztq::test::TempDir dir;
    fs::path socket = dir / "scanner.sock";
    std::shared_ptr<VirtualScanner> scanner;
    std::unique_ptr<SocketServer> server;
};

TEST_F(ButtonStatusTest, NoScannerAttachedLeavesStatusAlone) {
    EXPECT_EQ(pollInAnotherProcess(), (Poll{-1, kUntouched, 0}));
    EXPECT_TRUE(lockIsFree());
}

// The key word and the document bit; the session is closed and the lock free afterwards.
TEST_F(ButtonStatusTest, ReportsPanelKeysAndAWaitingDocument) {
    struct Case {
        const char* name;
        uint8_t keys;           // kind 4 byte 0
        bool sheetInFeeder;     // document status 0x08
        uint8_t documentExtra;  // further document status bits
        int32_t status;
    };
    const Case cases[] = {
        {"nothing pressed, feeder empty", 0x00, false, 0x00, 0},
        {"key 1 and a document", 0x40, true, 0x00, 0x10002},
        {"every key", 0xC4, false, 0x00, 7},
        {"key 0 and a document", 0x80, true, 0x00, 0x10001},
        {"a document under a condition", 0x00, false, 0x09, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve();
        scanner->pressPanelKeys(c.keys);
        if (c.sheetInFeeder) {
            scanner->loadSheets({ztq::vscanner::Sheet{}});
        }
        scanner->withState([&](ztq::vscanner::ScannerState& s) { s.documentStatus = c.documentExtra; });
        EXPECT_EQ(pollInAnotherProcess(), (Poll{0, c.status, kLocation}));
        EXPECT_FALSE(scanner->hostIsOpen());
        EXPECT_TRUE(lockIsFree());
    }
}

// A client holding the data source (the lock) elsewhere: busy, and the scanner is not
// touched, so the latched key press is still there for the next poll.
TEST_F(ButtonStatusTest, LockHeldElsewhereAnswersBusyWithoutUsbTraffic) {
    serve();
    scanner->pressPanelKeys(0x40);
    tagLOCKOBJECT* lock = CreateExclusiveLockObject(kDeviceLockName);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(LockObject(lock, true, 0));

    EXPECT_EQ(pollInAnotherProcess(), (Poll{-2, kUntouched, 0}));
    EXPECT_TRUE(scanner->log().empty());

    UnlockObject(lock);
    DestroyExclusiveLockObject(lock);
    EXPECT_EQ(pollInAnotherProcess(), (Poll{0, 2, kLocation}));
}

// Another vendor fails the identity check: the session was open (location given) but
// no status was asked.
TEST_F(ButtonStatusTest, ScannerOfAnotherVendorFails) {
    serve();
    scanner->pressPanelKeys(0x40);
    scanner->withState([](ztq::vscanner::ScannerState& s) { s.vendor = "OTHERCO "; });
    EXPECT_EQ(pollInAnotherProcess(), (Poll{-3, kUntouched, kLocation}));
    EXPECT_FALSE(readCommandSent());
    EXPECT_FALSE(scanner->hostIsOpen());
    EXPECT_TRUE(lockIsFree());
}

// The key word is written as soon as its query worked, even when the document query
// then fails.
TEST_F(ButtonStatusTest, FailedDocumentQueryKeepsTheKeyWord) {
    serve();
    scanner->pressPanelKeys(0x40);
    scanner->setReadHandler(ztq::scanner::kKindDocumentStatus, [](ztq::vscanner::CommandContext& ctx) {
        ctx.fail(ztq::scanner::sense::kHardware);
    });
    EXPECT_EQ(pollInAnotherProcess(), (Poll{-3, 2, kLocation}));
    EXPECT_FALSE(scanner->hostIsOpen());
}

// A data source refused while the poll talks to the scanner leaves its delay: the poll
// pauses that long after unlocking, so the source's next try finds the lock free.
TEST_F(ButtonStatusTest, PausesAfterUnlockingForARefusedDataSource) {
    serve();
    tagLOCKOBJECT* source = CreateExclusiveLockObject(kDeviceLockName);
    ASSERT_NE(source, nullptr);
    std::atomic<bool> refused = false;
    std::chrono::steady_clock::time_point refusedAt;
    scanner->setReadHandler(ztq::scanner::kKindDocumentStatus, [&](ztq::vscanner::CommandContext& ctx) {
        refusedAt = std::chrono::steady_clock::now();
        refused = !LockObject(source, true, 1000);
        ctx.dataIn.assign(1, 0x08);
    });
    EXPECT_EQ(pollInAnotherProcess(), (Poll{0, 0x10000, kLocation}));
    EXPECT_TRUE(refused);
    EXPECT_GE(std::chrono::steady_clock::now() - refusedAt, std::chrono::milliseconds(1000));
    EXPECT_TRUE(LockObject(source, false, 0));
    UnlockObject(source);
    DestroyExclusiveLockObject(source);
}

}  // namespace
