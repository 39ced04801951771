// The in-process virtual bus: discovery, open, transfers, unplugging.
#include <gtest/gtest.h>

#include <vector>

#include "usb/VirtualUsb.h"

namespace ztq::usb {
namespace {

// Echoes what is written on pipe 2 back on pipe 1.
class Echo : public VirtualUsbFunction {
public:
    // Both ids are constructor arguments, so a test can attach several devices that match one
    // search, or one that just misses it.
    Echo(std::uint16_t vid, std::uint16_t pid) : mVid(vid), mPid(pid) {}
    std::uint16_t vendorId() const override { return mVid; }
    std::uint16_t productId() const override { return mPid; }
    IoResult hostWrite(std::uint8_t pipe, std::span<const std::uint8_t> data) override {
        if (pipe != 2)
            return IoResult::Error;
        // Replaces the earlier write instead of adding to it, so a read returns the latest write
        // alone.
        mBuffer.assign(data.begin(), data.end());
        return IoResult::Success;
    }
    IoResult hostRead(std::uint8_t pipe, std::uint8_t* buffer, std::size_t& length) override {
        if (pipe != 1)
            return IoResult::Error;
        // `length` carries the buffer's size in and the byte count out. Reading does not empty
        // mBuffer, so a repeated read returns the same bytes.
        length = std::min(length, mBuffer.size());
        std::copy_n(mBuffer.begin(), length, buffer);
        return IoResult::Success;
    }
    IoResult hostClearStall(std::uint8_t) override { return IoResult::Success; }

private:
    std::uint16_t mVid, mPid;
    std::vector<std::uint8_t> mBuffer;
};

TEST(VirtualBus, ListsEveryMatchingDeviceInOrder) {
    auto bus = std::make_shared<VirtualBus>();
    auto a = std::make_shared<Echo>(0x1209, 0x0417);
    // Attached between the two matches and differing in the product id alone, so a search by
    // vendor would return three devices.
    auto other = std::make_shared<Echo>(0x1209, 0x0418);
    auto b = std::make_shared<Echo>(0x1209, 0x0417);
    bus->attach(a, 0x14100000);
    bus->attach(other);
    bus->attach(b, 0x14200000);

    auto found = bus->findDevices(0x1209, 0x0417);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->locationId(), 0u);  // not open yet
    ASSERT_EQ(found[0]->open(), IoResult::Success);
    ASSERT_EQ(found[1]->open(), IoResult::Success);
    EXPECT_EQ(found[0]->locationId(), 0x14100000u);
    EXPECT_EQ(found[1]->locationId(), 0x14200000u);
    // The product id exists on this bus, but the vendor id must match too.
    EXPECT_TRUE(bus->findDevices(0x1234, 0x0417).empty());
}

TEST(VirtualBus, TransfersNeedAnOpenSessionAndAnAttachedDevice) {
    auto bus = std::make_shared<VirtualBus>();
    auto echo = std::make_shared<Echo>(1, 2);
    bus->attach(echo);
    auto dev = bus->findDevices(1, 2).at(0);
    const std::uint8_t out[3] = {1, 2, 3};
    EXPECT_EQ(dev->writePipe(2, out, 3, 100, 100), IoResult::NoDevice);
    ASSERT_EQ(dev->open(), IoResult::Success);
    EXPECT_EQ(dev->writePipe(2, out, 3, 100, 100), IoResult::Success);
    std::uint8_t in[8] = {};
    // Goes in as the capacity, 8, and comes back as the 3 bytes echoed.
    std::size_t n = sizeof in;
    EXPECT_EQ(dev->readPipe(1, in, n, 100, 100), IoResult::Success);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(in[2], 3);

    bus->detach(echo);  // unplugged under an open session
    // Set to 8 again, so that the 0 expected below has to come from the failed read and not from a
    // leftover.
    n = sizeof in;
    EXPECT_EQ(dev->readPipe(1, in, n, 100, 100), IoResult::NoDevice);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dev->clearStallBothEnds(1), IoResult::NoDevice);
    dev->close();
    // The test still holds `echo`, so the refusal comes from the detach and not from the object
    // having been destroyed.
    EXPECT_EQ(dev->open(), IoResult::NoDevice);
}

}  // namespace
}  // namespace ztq::usb
