// The host side of the scanner's commands against a device whose answers are the
// fuzz input: data phases, status blocks and sense data of any length and content.
//
// Input: [0] the command, then replies; each reply is a length byte and that many
// bytes (cut short at the end of the input). A read with no reply left fails as a
// transfer timeout would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vscanner/ScannerCommands.h"

using namespace ztq::scanner;

namespace {

class ReplayPipe : public CommandPipe {
public:
    ReplayPipe(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    std::uint32_t readData(void* buffer, std::uint32_t& length, std::uint32_t, std::uint32_t) override {
        if (mAt >= mSize) {
            length = 0;
            return kErrUsbTransfer;
        }
        std::size_t n = mData[mAt++];
        n = std::min({n, mSize - mAt, std::size_t(length)});
        std::memcpy(buffer, mData + mAt, n);
        mAt += n;
        length = std::uint32_t(n);
        return kErrNone;
    }
    std::uint32_t writeData(const void*, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return kErrNone;
    }
    std::uint32_t clearIO() override { return kErrNone; }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    ReplayPipe pipe(data + 1, size - 1);
    ScannerCommands commands(pipe);
    switch (data[0] % 8) {
        case 0: {
            std::uint32_t code = 0, information = 0;
            bool eom = false;
            (void)commands.requestSense(&code, &eom, &information);
            break;
        }
        case 1: {
            bool ready = false;
            (void)commands.getScannerStatus(ready);
            break;
        }
        case 2: {
            InquiryData inquiry{};
            (void)commands.inquiry(inquiry);
            break;
        }
        case 3: {
            SDeviceCapabilty caps{};
            (void)commands.inquiryEx(caps);
            break;
        }
        case 4: {
            SScanWindow window{};
            (void)commands.getWindow(window);
            break;
        }
        case 5: {
            std::vector<std::uint8_t> buffer(512);
            std::uint32_t length = std::uint32_t(buffer.size());
            (void)commands.read(length, buffer.data(), 0);
            break;
        }
        case 6: {
            std::vector<std::uint8_t> buffer(64);
            (void)commands.getMemory(0, std::uint32_t(buffer.size()), buffer.data());
            break;
        }
        default:
            (void)commands.senseError(kErrCheckCondition);
            break;
    }
    return 0;
}
