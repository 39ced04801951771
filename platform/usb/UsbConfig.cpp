// The transport's names, its configuration and the choice of backend.
#include "usb/UsbConfig.h"

#include <mutex>

#include "foundation/Preferences.h"
#include "usb/LibUsbBackend.h"
#include "usb/SocketBackend.h"
#include "usb/VirtualUsb.h"

namespace ztq::usb {

const char* ioResultName(IoResult result) {
    switch (result) {
        case IoResult::Success:
            return "success";
        case IoResult::Stalled:
            return "stalled";
        case IoResult::Busy:
            return "busy";
        case IoResult::TimedOut:
            return "timed out";
        case IoResult::NoDevice:
            return "no device";
        case IoResult::Error:
            return "error";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so
    // compilers that check switches can report a newly added enumerator.
    return "error";
}

// Matching is exact and case-sensitive, so "LibUSB" gives nullopt. The spellings must stay the
// same as those in backendKindName.
std::optional<BackendKind> backendKindFromName(std::string_view name) {
    if (name == "libusb")
        return BackendKind::LibUsb;
    if (name == "virtual")
        return BackendKind::Virtual;
    if (name == "socket")
        return BackendKind::Socket;
    return std::nullopt;
}

const char* backendKindName(BackendKind kind) {
    switch (kind) {
        case BackendKind::LibUsb:
            return "libusb";
        case BackendKind::Virtual:
            return "virtual";
        case BackendKind::Socket:
            return "socket";
    }
    return "libusb";
}

namespace {

// Collects several problems in one line, such as "USBVendorID is not a 16-bit number;
// VirtualScannerSocket is not a path".
void addError(std::string& error, const std::string& text) {
    if (!error.empty())
        error += "; ";
    error += text;
}

// Leaves id untouched when the key is absent or its value is refused, so the default already in
// the config survives.
void readId(const plist::Dictionary& dict, const char* key, std::uint16_t& id, std::string& error) {
    const plist::Value* v = dict.find(key);
    if (!v)
        return;
    auto n = v->asInteger() ? v->asInt() : std::nullopt;
    // The order of the tests matters: an empty n stops the chain before *n is read, and a filled n
    // proves asInteger() is not null for the last test. 65535 is accepted, 65536 and -1 are not.
    if (!n || *n < 0 || *n > 0xFFFF || v->asInteger()->isUnsigned)
        addError(error, std::string(key) + " is not a 16-bit number");
    else
        id = static_cast<std::uint16_t>(*n);
}

}  // namespace

// Keys are handled independently: a bad one adds to the error while the others still take effect.
UsbConfig UsbConfig::fromDictionary(const plist::Dictionary& dict) {
    UsbConfig config;
    if (const plist::Value* v = dict.find("USBBackend")) {
        const std::string* name = v->asString();
        // A value that is not a string ends up as nullopt too, and so shares the error of an
        // unknown name.
        auto kind = name ? backendKindFromName(*name) : std::nullopt;
        if (kind)
            config.backend = *kind;
        else
            addError(config.error, "USBBackend names no known backend (libusb, virtual, socket)");
    }
    readId(dict, "USBVendorID", config.vendorId, config.error);
    readId(dict, "USBProductID", config.productId, config.error);
    if (const plist::Value* v = dict.find("VirtualScannerSocket")) {
        if (const std::string* path = v->asString())
            config.socketPath = *path;
        else
            addError(config.error, "VirtualScannerSocket is not a path");
    }
    return config;
}

UsbConfig UsbConfig::load(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code overload does not throw; a path whose existence cannot be determined counts
    // as absent and gives the defaults.
    if (!std::filesystem::exists(file, ec))
        return UsbConfig{};
    std::string error;
    std::optional<plist::Value> root = plist::readFile(file, &error);
    // dict points into root, so root has to stay alive until fromDictionary has returned.
    const plist::Dictionary* dict = root ? root->asDictionary() : nullptr;
    if (!dict) {
        UsbConfig config;
        // An empty error here means the file was read but its top-level value is of another type,
        // such as an array.
        config.error = file.string() + ": " + (error.empty() ? "not a dictionary" : error);
        return config;
    }
    return fromDictionary(*dict);
}

std::filesystem::path UsbConfig::defaultPath() {
    // The suffix makes a preference domain of its own, com.halvorSystems.ztQ417.usb, separate from
    // the data source's.
    return Preferences::pathForDomain(std::string(ids::kDSBundleIdentifier) + ".usb");
}

std::shared_ptr<UsbBackend> createBackend(const UsbConfig& config) {
    switch (config.backend) {
        case BackendKind::LibUsb: {
            // One context per process, made on first use.
            static std::mutex mutex;
            // The weak pointer shares the backend without keeping it alive: once the last caller
            // drops it, the next call creates a new one.
            static std::weak_ptr<LibUsbBackend> cached;
            // Held across both the lookup and the creation, so two threads calling at once cannot
            // each make a context.
            std::lock_guard lock(mutex);
            auto backend = cached.lock();
            // A failed creation leaves the cache empty, so the null result is not remembered and a
            // later call tries again.
            if (!backend)
                cached = backend = LibUsbBackend::create();
            return backend;
        }
        case BackendKind::Virtual:
            return VirtualBus::shared();
        case BackendKind::Socket:
            return createSocketBackend(config.socketPath);
    }
    return nullptr;
}

}  // namespace ztq::usb
