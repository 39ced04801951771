// The in-process virtual bus and its host-side device handles.
#include "usb/VirtualUsb.h"

#include <algorithm>
#include <atomic>

namespace ztq::usb {

namespace {

// The host's view of one attached function. It keeps only a weak link, so a detached
// device stops answering as a real unplugged one does.
class VirtualDeviceHandle : public UsbDevice {
public:
    // The ids are copied here so that vendorId() and productId() still answer after the function
    // is detached or destroyed.
    VirtualDeviceHandle(std::shared_ptr<VirtualUsbFunction> function, std::uint32_t location,
                        std::shared_ptr<VirtualBus> bus)
        : mFunction(function),
          mVendor(function->vendorId()),
          mProduct(function->productId()),
          mLocation(location),
          mBus(std::move(bus)) {}
    // Dropping the last reference to an open handle ends the device's session, so a host that
    // forgets close() does not leave it held.
    ~VirtualDeviceHandle() override { close(); }

    std::uint16_t vendorId() const override { return mVendor; }
    std::uint16_t productId() const override { return mProduct; }

    IoResult open() override {
        if (mOpen)
            return IoResult::Success;
        auto f = live();
        if (!f)
            return IoResult::NoDevice;
        // The function decides whether a session may start; a refusal such as Busy is passed on
        // and the handle stays closed.
        IoResult r = f->hostOpen();
        if (r == IoResult::Success)
            mOpen = true;
        return r;
    }
    void close() override {
        // The exchange lets just one caller through, so hostClose runs once per successful open
        // even if close() is called twice or from two threads.
        if (!mOpen.exchange(false))
            return;
        // A detached function gets no hostClose, but the handle is closed all the same.
        if (auto f = live())
            f->hostClose();
    }
    bool isOpen() const override { return mOpen; }
    std::uint32_t locationId() const override { return mOpen ? mLocation : 0; }

    // The time-outs are ignored: the call lasts as long as hostRead takes, and any TimedOut has to
    // come from the function itself.
    IoResult readPipe(std::uint8_t pipe, void* buffer, std::size_t& length, std::uint32_t,
                      std::uint32_t) override {
        auto f = openFunction();
        if (!f) {
            // The caller reads length even after a failure, so it must not keep the requested
            // size.
            length = 0;
            return IoResult::NoDevice;
        }
        return f->hostRead(pipe, static_cast<std::uint8_t*>(buffer), length);
    }
    IoResult writePipe(std::uint8_t pipe, const void* buffer, std::size_t length, std::uint32_t,
                       std::uint32_t) override {
        auto f = openFunction();
        if (!f)
            return IoResult::NoDevice;
        return f->hostWrite(pipe, {static_cast<const std::uint8_t*>(buffer), length});
    }
    IoResult clearStallBothEnds(std::uint8_t pipe) override {
        auto f = openFunction();
        if (!f)
            return IoResult::NoDevice;
        return f->hostClearStall(pipe);
    }

private:
    std::shared_ptr<VirtualUsbFunction> live() const {
        auto f = mFunction.lock();
        // The weak pointer alone is not enough: the virtual scanner's owner may still hold the
        // function after detaching it, so the bus is asked too. isAttached locks the bus mutex, so
        // this must not run while that is held.
        return f && mBus->isAttached(f.get()) ? f : nullptr;
    }
    // The returned shared pointer keeps the function alive for the whole transfer, even if another
    // thread detaches it meanwhile.
    std::shared_ptr<VirtualUsbFunction> openFunction() const { return mOpen ? live() : nullptr; }

    std::weak_ptr<VirtualUsbFunction> mFunction;
    std::uint16_t mVendor, mProduct;
    std::uint32_t mLocation;
    std::shared_ptr<VirtualBus> mBus;
    std::atomic<bool> mOpen{false};
};

}  // namespace

std::shared_ptr<VirtualBus> VirtualBus::shared() {
    static std::shared_ptr<VirtualBus> bus = std::make_shared<VirtualBus>();
    return bus;
}

std::uint32_t VirtualBus::attach(std::shared_ptr<VirtualUsbFunction> function, std::uint32_t locationId) {
    std::lock_guard lock(mMutex);
    // The first two automatic locations are 0xFA100000 and 0xFA110000. A location given by the
    // caller leaves the counter where it is.
    if (locationId == 0) {
        locationId = mNextLocation;
        mNextLocation += 0x10000;
    }
    mSlots.push_back({std::move(function), locationId});
    return locationId;
}

void VirtualBus::detach(const std::shared_ptr<VirtualUsbFunction>& function) {
    std::lock_guard lock(mMutex);
    // Removes every slot of the function, should it have been attached more than once; an unknown
    // function changes nothing.
    std::erase_if(mSlots, [&](const Slot& s) { return s.function == function; });
}

bool VirtualBus::isAttached(const VirtualUsbFunction* function) {
    std::lock_guard lock(mMutex);
    return std::any_of(mSlots.begin(), mSlots.end(),
                       [&](const Slot& s) { return s.function.get() == function; });
}

void VirtualBus::detachAll() {
    std::lock_guard lock(mMutex);
    // A function whose last reference is in the table is destroyed here with the mutex held, so
    // its destructor must not call the bus.
    mSlots.clear();
}

std::vector<std::shared_ptr<UsbDevice>> VirtualBus::findDevices(std::uint16_t vendorId,
                                                                std::uint16_t productId) {
    std::vector<Slot> matching;
    {
        // The ids are queried under the lock, so a function's vendorId() and productId() must not
        // call back into the bus. The copied slots keep the functions alive once the lock is
        // released.
        std::lock_guard lock(mMutex);
        for (const Slot& s : mSlots)
            if (s.function->vendorId() == vendorId && s.function->productId() == productId)
                matching.push_back(s);
    }
    std::vector<std::shared_ptr<UsbDevice>> devices;
    // Requires a bus owned by a shared_ptr, as shared() provides; on a plain object this throws
    // std::bad_weak_ptr. Each handle then keeps the bus alive for its isAttached calls.
    auto self = shared_from_this();
    for (const Slot& s : matching)
        devices.push_back(std::make_shared<VirtualDeviceHandle>(s.function, s.locationId, self));
    return devices;
}

}  // namespace ztq::usb
