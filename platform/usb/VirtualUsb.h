// The in-process virtual USB bus: devices written in C++ (the virtual scanner) attach
// to it, and the data source finds them through the ordinary UsbBackend interface.
//
//   usb::VirtualUsbFunction  what a virtual device implements: the device side of
//                            open, bulk transfers and clear-stall
//   usb::VirtualBus          the process's bus (shared()); attach, detach, and the
//                            UsbBackend that lists what is attached
//
// A host-side handle of a detached device answers NoDevice. Calls reach the function
// from whatever thread the host uses; functions lock for themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "usb/UsbTransport.h"

namespace ztq::usb {

class VirtualUsbFunction {
public:
    virtual ~VirtualUsbFunction() = default;
    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    // The host opens or closes its session (a device may answer Busy).
    virtual IoResult hostOpen() { return IoResult::Success; }
    virtual void hostClose() {}
    // Bulk out: the host sends `data` on `pipe`.
    virtual IoResult hostWrite(std::uint8_t pipe, std::span<const std::uint8_t> data) = 0;
    // Bulk in: the host asks for up to `length` bytes on `pipe`; `length` becomes what
    // was delivered.
    virtual IoResult hostRead(std::uint8_t pipe, std::uint8_t* buffer, std::size_t& length) = 0;
    virtual IoResult hostClearStall(std::uint8_t pipe) = 0;
};

class VirtualBus : public UsbBackend, public std::enable_shared_from_this<VirtualBus> {
public:
    static std::shared_ptr<VirtualBus> shared();

    // Attaches a device at `locationId` (0: the next free one of the form 0xFA1n0000).
    // Returns the location used.
    std::uint32_t attach(std::shared_ptr<VirtualUsbFunction> function, std::uint32_t locationId = 0);
    void detach(const std::shared_ptr<VirtualUsbFunction>& function);
    void detachAll();
    bool isAttached(const VirtualUsbFunction* function);

    const char* name() const override { return "virtual"; }
    std::vector<std::shared_ptr<UsbDevice>> findDevices(std::uint16_t vendorId,
                                                        std::uint16_t productId) override;

private:
    struct Slot {
        std::shared_ptr<VirtualUsbFunction> function;
        std::uint32_t locationId;
    };
    std::mutex mMutex;
    std::vector<Slot> mSlots;
    std::uint32_t mNextLocation = 0xFA100000;
};

}  // namespace ztq::usb
