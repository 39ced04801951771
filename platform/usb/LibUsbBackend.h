// The USB transport over libusb-1.0, for a real scanner.
//
// One libusb context per backend. Opening a device claims interface 0 (detaching a
// kernel driver that holds it) and maps pipe 1 and pipe 2 to the first and second
// endpoint of its alternate setting 0. Read and write use the longer of the two
// time-outs as libusb's single transfer time-out.
#pragma once

#include <memory>
#include <string>

#include "usb/UsbTransport.h"

struct libusb_context;

namespace ztq::usb {

class LibUsbBackend : public UsbBackend, public std::enable_shared_from_this<LibUsbBackend> {
public:
    // Null when libusb cannot start (no USB support on this system): `error` says why.
    static std::shared_ptr<LibUsbBackend> create(std::string* error = nullptr);
    ~LibUsbBackend() override;

    const char* name() const override { return "libusb"; }
    std::vector<std::shared_ptr<UsbDevice>> findDevices(std::uint16_t vendorId,
                                                        std::uint16_t productId) override;
    std::string lastError() const override { return mLastError; }

    // libusb's result code as an IoResult.
    static IoResult fromLibUsb(int code);

private:
    explicit LibUsbBackend(libusb_context* context) : mContext(context) {}
    libusb_context* mContext;
    std::string mLastError;
};

}  // namespace ztq::usb
