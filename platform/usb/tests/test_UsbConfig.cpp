// Backend choice and ids from the data source's configuration.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"
#include "usb/LibUsbBackend.h"
#include "usb/UsbConfig.h"
#include "usb/VirtualUsb.h"

namespace ztq::usb {
namespace {

using plist::Dictionary;

TEST(UsbConfig, ValuesAndTheirDefaults) {
    // One configuration and everything it should yield. The error column says only whether some
    // text is reported, so the wording can change freely.
    struct Case {
        const char* name;
        Dictionary dict;
        BackendKind backend;
        std::uint16_t vid, pid;
        bool error;
    };
    // The failing rows expect the default for the bad key only. In "id too large", 0x10000 is one
    // past the 16-bit range, so the vendor id stays at its default while the valid "virtual"
    // backend is still taken. In "id as string", "17" is refused rather than converted.
    const Case cases[] = {
        {"empty", {}, BackendKind::LibUsb, ids::kUsbVendorId, ids::kUsbProductId, false},
        {"virtual",
         {{"USBBackend", "virtual"}},
         BackendKind::Virtual,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         false},
        {"socket",
         {{"USBBackend", "socket"}},
         BackendKind::Socket,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         false},
        {"ids",
         {{"USBVendorID", 0x04C5}, {"USBProductID", 0x1234}},
         BackendKind::LibUsb,
         0x04C5,
         0x1234,
         false},
        {"unknown backend",
         {{"USBBackend", "usbip"}},
         BackendKind::LibUsb,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         true},
        {"backend not a string",
         {{"USBBackend", 1}},
         BackendKind::LibUsb,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         true},
        {"id too large",
         {{"USBVendorID", 0x10000}, {"USBBackend", "virtual"}},
         BackendKind::Virtual,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         true},
        {"id negative",
         {{"USBProductID", -1}},
         BackendKind::LibUsb,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         true},
        {"id as string",
         {{"USBProductID", "17"}},
         BackendKind::LibUsb,
         ids::kUsbVendorId,
         ids::kUsbProductId,
         true},
    };
    for (const Case& c : cases) {
        // Adds the row's name to each failure message, since all rows share the same expectation
        // lines.
        SCOPED_TRACE(c.name);
        UsbConfig config = UsbConfig::fromDictionary(c.dict);
        EXPECT_EQ(config.backend, c.backend);
        EXPECT_EQ(config.vendorId, c.vid);
        EXPECT_EQ(config.productId, c.pid);
        // Compares presence with presence, and prints the text when a row reports an error it
        // should not.
        EXPECT_EQ(!config.error.empty(), c.error) << config.error;
    }
}

TEST(UsbConfig, FileMissingDamagedAndGood) {
    test::TempDir dir;
    // A missing file is a normal state: defaults and no error, unlike the damaged file below.
    EXPECT_EQ(UsbConfig::load(dir / "none.plist").backend, BackendKind::LibUsb);
    EXPECT_TRUE(UsbConfig::load(dir / "none.plist").error.empty());

    // Cut off inside a key, so the parser fails and load must return the defaults together with a
    // message.
    test::writeFile(dir / "bad.plist", "<plist><dict><key>USBBackend");
    UsbConfig bad = UsbConfig::load(dir / "bad.plist");
    EXPECT_EQ(bad.backend, BackendKind::LibUsb);
    EXPECT_FALSE(bad.error.empty());

    // An assertion, because the checks that follow mean nothing if the file was not written.
    ASSERT_TRUE(plist::writeFileAtomic(
        dir / "good.plist",
        Dictionary{{"USBBackend", "virtual"}, {"VirtualScannerSocket", "/run/user/1/vs.sock"}}));
    UsbConfig good = UsbConfig::load(dir / "good.plist");
    EXPECT_EQ(good.backend, BackendKind::Virtual);
    // The socket path is kept even though the chosen backend is the virtual one, as the keys do
    // not depend on each other.
    EXPECT_EQ(good.socketPath, "/run/user/1/vs.sock");
    EXPECT_TRUE(good.error.empty()) << good.error;
}

// Works on the real default path, so it depends on XDG_CONFIG_HOME pointing to a folder that the
// tests may write to.
TEST(UsbConfig, DefaultFileInTheConfigFolder) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Must stop the test when unset: building a path from a null pointer on the next line would be
    // undefined.
    ASSERT_TRUE(xdg);  // the test main's private folder
    EXPECT_EQ(UsbConfig::defaultPath(), std::filesystem::path(xdg) / "com.halvorSystems.ztQ417.usb.plist");
    // Holds only while no default file exists yet, so this check has to come before the write.
    EXPECT_EQ(UsbConfig::loadDefault().backend, BackendKind::LibUsb);
    ASSERT_TRUE(plist::writeFileAtomic(UsbConfig::defaultPath(), Dictionary{{"USBBackend", "virtual"}}));
    EXPECT_EQ(UsbConfig::loadDefault().backend, BackendKind::Virtual);
    // The folder is shared by the tests of this process; a file left behind would switch later
    // users of loadDefault to the virtual bus.
    std::filesystem::remove(UsbConfig::defaultPath());
}

TEST(UsbConfig, CreateBackendByKind) {
    UsbConfig config;
    config.backend = BackendKind::Virtual;
    // Compares pointers: the configuration must lead to the very bus that virtual devices attach
    // to, not to another instance.
    EXPECT_EQ(createBackend(config), VirtualBus::shared());

    config.backend = BackendKind::Socket;
    config.socketPath = "/nonexistent/scanner.sock";
    auto socket = createBackend(config);
    // The backend is created even though the path does not exist; the missing server shows only as
    // an empty list from findDevices.
    ASSERT_NE(socket, nullptr);
    EXPECT_STREQ(socket->name(), "socket");
    EXPECT_TRUE(socket->findDevices(ids::kUsbVendorId, ids::kUsbProductId).empty());  // nothing listens

    config.backend = BackendKind::LibUsb;
    auto a = createBackend(config);
    // Null is a permitted result where libusb cannot start, so the checks apply only when there is
    // a backend.
    if (a) {
        EXPECT_STREQ(a->name(), "libusb");
        // Here a still holds the first backend. createBackend caches it weakly, so without that
        // reference the second call could make a new one and the comparison would prove nothing.
        EXPECT_EQ(createBackend(config), a);  // one context per process
    }
}

// This machine has no USB bus: libusb either does not start or lists nothing.
TEST(LibUsbBackend, NoDevice) {
    std::string error;
    auto backend = LibUsbBackend::create(&error);
    if (!backend) {
        // A failed start must explain itself; the reason then appears in the skip message.
        EXPECT_FALSE(error.empty());
        GTEST_SKIP() << "libusb does not start here: " << error;
    }
    EXPECT_TRUE(backend->findDevices(ids::kUsbVendorId, ids::kUsbProductId).empty());
}

// The codes are written as numbers, which ties the mapping to libusb's own error values. The last
// line covers a code without a specific result, which becomes the general Error.
TEST(LibUsbBackend, ResultCodes) {
    EXPECT_EQ(LibUsbBackend::fromLibUsb(0), IoResult::Success);
    EXPECT_EQ(LibUsbBackend::fromLibUsb(-9), IoResult::Stalled);   // LIBUSB_ERROR_PIPE
    EXPECT_EQ(LibUsbBackend::fromLibUsb(-6), IoResult::Busy);      // LIBUSB_ERROR_BUSY
    EXPECT_EQ(LibUsbBackend::fromLibUsb(-7), IoResult::TimedOut);  // LIBUSB_ERROR_TIMEOUT
    EXPECT_EQ(LibUsbBackend::fromLibUsb(-4), IoResult::NoDevice);  // LIBUSB_ERROR_NO_DEVICE
    EXPECT_EQ(LibUsbBackend::fromLibUsb(-1), IoResult::Error);     // LIBUSB_ERROR_IO
}

}  // namespace
}  // namespace ztq::usb
