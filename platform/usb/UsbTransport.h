// The USB transport that the data source talks to its scanner through.
//
//   usb::IoResult    the outcome of one USB operation
//   usb::UsbDevice   one attached device: open its first interface, bulk reads and
//                    writes on its pipes with time-outs, clear a stall, location id
//   usb::UsbBackend  finds devices by vendor and product id
//
// Pipes are numbered as the data source numbers them: pipe 1 is the first endpoint of
// the device's first interface, pipe 2 the second (not endpoint addresses). A backend
// never retries; callers decide.
//
// Backends: libusb (real hardware, LibUsbBackend.h), the in-process virtual bus
// (VirtualUsb.h), a virtual scanner in another process (SocketBackend.h); which one a
// data source uses is its configuration (UsbConfig.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ztq::usb {

enum class IoResult {
    Success,
    Stalled,   // the pipe is halted until its stall is cleared
    Busy,      // the device or interface is in use
    TimedOut,  // no data or no completion within the time-out
    NoDevice,  // the device went away, or the session is not open
    Error,     // any other failure
};

const char* ioResultName(IoResult result);

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;

    // Opens the device and takes its first interface (alternate setting 0). A device
    // without an interface, or whose first interface has fewer than two bulk
    // endpoints, fails with Error. Opening an open device is a no-op.
    virtual IoResult open() = 0;
    // Releases the interface and closes the device; harmless when not open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The location of the opened interface on the bus (0 when not open): bus number in
    // the top byte, then the port path one nibble per hop, as the platform's location
    // ids are built.
    virtual std::uint32_t locationId() const = 0;

    // One bulk read of at most `length` bytes; `length` becomes the bytes received
    // (also on failure). The no-data time-out bounds the wait for the first bytes, the
    // completion time-out the whole transfer; 0 means no limit.
    virtual IoResult readPipe(std::uint8_t pipe, void* buffer, std::size_t& length,
                              std::uint32_t noDataTimeoutMs, std::uint32_t completionTimeoutMs) = 0;
    virtual IoResult writePipe(std::uint8_t pipe, const void* buffer, std::size_t length,
                               std::uint32_t noDataTimeoutMs, std::uint32_t completionTimeoutMs) = 0;
    // Clears a halt of the pipe on the device and on the host side.
    virtual IoResult clearStallBothEnds(std::uint8_t pipe) = 0;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    virtual const char* name() const = 0;
    // Every attached device with these ids, in bus order; none gives an empty list.
    // Each device holds its own reference: the list may be dropped at once.
    virtual std::vector<std::shared_ptr<UsbDevice>> findDevices(std::uint16_t vendorId,
                                                                std::uint16_t productId) = 0;
    // Why the last findDevices found nothing when that was a failure ("" otherwise).
    virtual std::string lastError() const { return {}; }
};

}  // namespace ztq::usb
