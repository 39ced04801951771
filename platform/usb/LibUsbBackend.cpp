// libusb-1.0 backend: discovery, the first interface, bulk pipes and clear-halt.
#include "usb/LibUsbBackend.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace ztq::usb {

namespace {

// One device found on the bus, closed until open() succeeds. The mutex guards the handle, the
// claimed interface and the endpoint list, which open() sets together.
class LibUsbDevice : public UsbDevice {
public:
    // Takes one reference of `device`; keeps the backend (and its context) alive.
    LibUsbDevice(std::shared_ptr<LibUsbBackend> backend, libusb_device* device, std::uint16_t vid,
                 std::uint16_t pid)
        : mBackend(std::move(backend)), mDevice(libusb_ref_device(device)), mVendor(vid), mProduct(pid) {}
    // The handle must be closed before the device reference is dropped. mBackend is released only
    // after this body, so the libusb context still exists for both calls.
    ~LibUsbDevice() override {
        close();
        libusb_unref_device(mDevice);
    }

    std::uint16_t vendorId() const override { return mVendor; }
    std::uint16_t productId() const override { return mProduct; }

    IoResult open() override {
        std::lock_guard lock(mMutex);
        if (mHandle)
            return IoResult::Success;
        libusb_config_descriptor* config = nullptr;
        // The descriptor can be read without opening the device. An unconfigured device gives
        // LIBUSB_ERROR_NOT_FOUND, which becomes NoDevice.
        int rc = libusb_get_active_config_descriptor(mDevice, &config);
        if (rc != 0)
            return LibUsbBackend::fromLibUsb(rc);
        // The addresses are copied out because the descriptor is freed before the device is
        // opened. Their order in the descriptor fixes the pipe numbers.
        std::vector<std::uint8_t> endpoints;
        std::uint8_t interfaceNumber = 0;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            interfaceNumber = alt.bInterfaceNumber;
            for (int i = 0; i < alt.bNumEndpoints; ++i)
                endpoints.push_back(alt.endpoint[i].bEndpointAddress);
        }
        // Freed here, ahead of the early returns below, so that none of them leaks it.
        libusb_free_config_descriptor(config);
        // Without two endpoints there are no pipes to speak over.
        if (endpoints.size() < 2)
            return IoResult::Error;

        libusb_device_handle* handle = nullptr;
        rc = libusb_open(mDevice, &handle);
        if (rc != 0)
            return LibUsbBackend::fromLibUsb(rc);
        // Must come before the claim, which is when libusb detaches the kernel driver. The result
        // is not checked: where the feature is not supported, the claim decides.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        rc = libusb_claim_interface(handle, interfaceNumber);
        if (rc != 0) {
            // The handle is still local at this point, so a failed claim closes it and leaves the
            // members untouched; open() can be tried again.
            libusb_close(handle);
            return LibUsbBackend::fromLibUsb(rc);
        }
        mHandle = handle;
        mInterface = interfaceNumber;
        mEndpoints = std::move(endpoints);
        return IoResult::Success;
    }

    void close() override {
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return;
        // The interface is released while the handle is still valid. With auto-detach on, libusb
        // also gives the interface back to the kernel driver here.
        libusb_release_interface(mHandle, mInterface);
        libusb_close(mHandle);
        mHandle = nullptr;
    }

    bool isOpen() const override {
        std::lock_guard lock(mMutex);
        return mHandle != nullptr;
    }

    // Packs the place on the bus into 32 bits: the bus number in the top byte, then 4 bits for
    // each port on the way to the device, up to six. Bus 1 with ports 2 and 3 gives 0x01230000. If
    // the ports cannot be read, n is negative and only the bus number remains. A closed device
    // reports 0.
    std::uint32_t locationId() const override {
        std::lock_guard lock(mMutex);
        if (!mHandle)
            return 0;
        std::uint8_t ports[8];
        int n = libusb_get_port_numbers(mDevice, ports, sizeof ports);
        std::uint32_t location = std::uint32_t(libusb_get_bus_number(mDevice)) << 24;
        for (int i = 0; i < n && i < 6; ++i)
            location |= std::uint32_t(ports[i] & 0xF) << (20 - 4 * i);
        return location;
    }

    IoResult readPipe(std::uint8_t pipe, void* buffer, std::size_t& length, std::uint32_t noDataTimeoutMs,
                      std::uint32_t completionTimeoutMs) override {
        // length is both input and output. The wanted size is saved and length cleared first, so a
        // call that fails early reports no bytes, while a transfer that times out can still report
        // those that arrived.
        std::size_t want = length;
        length = 0;
        return bulk(pipe, static_cast<unsigned char*>(buffer), want, &length,
                    std::max(noDataTimeoutMs, completionTimeoutMs));
    }

    IoResult writePipe(std::uint8_t pipe, const void* buffer, std::size_t length,
                       std::uint32_t noDataTimeoutMs, std::uint32_t completionTimeoutMs) override {
        std::size_t sent = 0;
        // The cast is needed because libusb has one non-const buffer parameter for both
        // directions. A time-out of 0 means no limit to libusb, so waiting is unlimited only if
        // both values are 0.
        IoResult r = bulk(pipe, static_cast<unsigned char*>(const_cast<void*>(buffer)), length, &sent,
                          std::max(noDataTimeoutMs, completionTimeoutMs));
        // A transfer that libusb calls successful but that sent only part of the data counts as an
        // error.
        if (r == IoResult::Success && sent != length)
            return IoResult::Error;
        return r;
    }

    IoResult clearStallBothEnds(std::uint8_t pipe) override {
        libusb_device_handle* handle;
        std::uint8_t endpoint;
        if (!resolve(pipe, handle, endpoint))
            return IoResult::NoDevice;
        return LibUsbBackend::fromLibUsb(libusb_clear_halt(handle, endpoint));
    }

private:
    bool resolve(std::uint8_t pipe, libusb_device_handle*& handle, std::uint8_t& endpoint) const {
        std::lock_guard lock(mMutex);
        // Pipes are numbered from 1, so pipe 1 is mEndpoints[0]. A closed device, pipe 0 and
        // numbers past the list are all refused, and the callers report NoDevice for them.
        if (!mHandle || pipe == 0 || pipe > mEndpoints.size())
            return false;
        handle = mHandle;
        endpoint = mEndpoints[pipe - 1];
        return true;
    }

    IoResult bulk(std::uint8_t pipe, unsigned char* data, std::size_t length, std::size_t* done,
                  std::uint32_t timeoutMs) {
        libusb_device_handle* handle;
        std::uint8_t endpoint;
        if (!resolve(pipe, handle, endpoint))
            return IoResult::NoDevice;
        // libusb takes the length as an int, so a larger one would be changed by the cast below.
        if (length > INT_MAX)
            return IoResult::Error;
        // The count is passed on whatever the result, because a failed transfer may have moved
        // some bytes.
        int transferred = 0;
        int rc =
            libusb_bulk_transfer(handle, endpoint, data, static_cast<int>(length), &transferred, timeoutMs);
        *done = static_cast<std::size_t>(std::max(transferred, 0));
        return LibUsbBackend::fromLibUsb(rc);
    }

    std::shared_ptr<LibUsbBackend> mBackend;
    libusb_device* mDevice;
    std::uint16_t mVendor, mProduct;
    // Mutable so that const methods such as isOpen() can lock it.
    mutable std::mutex mMutex;
    libusb_device_handle* mHandle = nullptr;
    std::uint8_t mInterface = 0;
    std::vector<std::uint8_t> mEndpoints;
};

}  // namespace

std::shared_ptr<LibUsbBackend> LibUsbBackend::create(std::string* error) {
    libusb_context* context = nullptr;
    int rc = libusb_init(&context);
    if (rc != 0) {
        if (error)
            *error = libusb_strerror(static_cast<libusb_error>(rc));
        return nullptr;
    }
    // The constructor is private, so make_shared cannot call it. The shared_ptr is required, since
    // findDevices() uses shared_from_this().
    return std::shared_ptr<LibUsbBackend>(new LibUsbBackend(context));
}

LibUsbBackend::~LibUsbBackend() {
    // Each device holds a shared_ptr to the backend, so this runs only after the last device is
    // gone.
    libusb_exit(mContext);
}

IoResult LibUsbBackend::fromLibUsb(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return IoResult::Success;
        case LIBUSB_ERROR_PIPE:
            return IoResult::Stalled;
        case LIBUSB_ERROR_BUSY:
            return IoResult::Busy;
        case LIBUSB_ERROR_TIMEOUT:
            return IoResult::TimedOut;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return IoResult::NoDevice;
        // Everything else, such as LIBUSB_ERROR_ACCESS for missing permission, ends up as a plain
        // Error.
        default:
            return IoResult::Error;
    }
}

std::vector<std::shared_ptr<UsbDevice>> LibUsbBackend::findDevices(std::uint16_t vendorId,
                                                                   std::uint16_t productId) {
    std::vector<std::shared_ptr<UsbDevice>> found;
    mLastError.clear();
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(mContext, &list);
    // A negative count is a libusb error code. An empty result with an empty last error therefore
    // means that no device matched.
    if (n < 0) {
        mLastError = libusb_strerror(static_cast<libusb_error>(n));
        return found;
    }
    // The devices hold the backend, so its context outlives them.
    std::shared_ptr<LibUsbBackend> self = shared_from_this();
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor desc{};
        // A device whose descriptor cannot be read is skipped and does not end the search.
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        if (desc.idVendor == vendorId && desc.idProduct == productId)
            found.push_back(std::make_shared<LibUsbDevice>(self, list[i], vendorId, productId));
    }
    // The 1 also drops the list's reference on each device. The matching ones survive because
    // LibUsbDevice took its own.
    libusb_free_device_list(list, 1);
    return found;
}

}  // namespace ztq::usb
