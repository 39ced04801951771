// The host side of the scanner's command protocol: one member per command, each
// building its command block and data exactly as the scanner expects and returning a
// scanner error code (never throwing).
//
//   CommandPipe      the two bulk pipes as the device layer sees them (codes, not
//                    IoResults): read, write, clear both pipes
//   UsbCommandPipe   a CommandPipe over a usb::UsbDevice (pipe 1 in, pipe 2 out)
//   ScannerCommands  the commands; `run` is the one-command frame they share
//
// A command runs: command container out; then its data-out container, or one read of
// the data-in length (the length received replaces the requested one); then the
// 4-byte status, non-zero giving 0x100000. The first failing phase ends the command.
// A status, sense or fixed-size answer that arrives short, or a read that claims more
// than was asked for, is 0x100.
// After 0x100000 (or 0x1000 once clearIO succeeded) the caller asks for the sense
// (requestSense, or senseError which does both steps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "usb/UsbTransport.h"
#include "vscanner/ScannerProtocol.h"

namespace ztq::scanner {

class CommandPipe {
public:
    virtual ~CommandPipe() = default;
    virtual std::uint32_t readData(void* buffer, std::uint32_t& length, std::uint32_t noDataTimeoutMs,
                                   std::uint32_t completionTimeoutMs) = 0;
    virtual std::uint32_t writeData(const void* buffer, std::uint32_t length, std::uint32_t noDataTimeoutMs,
                                    std::uint32_t completionTimeoutMs) = 0;
    // Clears a stall on both ends of the in pipe, then (only when that worked) of the
    // out pipe.
    virtual std::uint32_t clearIO() = 0;
};

class UsbCommandPipe : public CommandPipe {
public:
    explicit UsbCommandPipe(usb::UsbDevice& device) : mDevice(device) {}
    std::uint32_t readData(void* buffer, std::uint32_t& length, std::uint32_t noDataTimeoutMs,
                           std::uint32_t completionTimeoutMs) override;
    std::uint32_t writeData(const void* buffer, std::uint32_t length, std::uint32_t noDataTimeoutMs,
                            std::uint32_t completionTimeoutMs) override;
    std::uint32_t clearIO() override;

private:
    usb::UsbDevice& mDevice;
};

class ScannerCommands {
public:
    enum class Direction { None, In, Out };

    explicit ScannerCommands(CommandPipe& pipe) : mPipe(pipe) {}

    // One command. For Direction::In, `length` is the requested length and becomes
    // the received one; for Out, `data` holds `length` bytes; for None both are unused.
    std::uint32_t run(const Cdb& cdb, Direction direction, void* data, std::uint32_t& length);
    // The status phase alone.
    std::uint32_t getResponse();

    std::uint32_t testUnitReady();
    // Any output may be null.
    std::uint32_t requestSense(std::uint32_t* senseCode, bool* endOfMedium, std::uint32_t* information);
    std::uint32_t inquiry(InquiryData& out);
    std::uint32_t inquiryEx(SDeviceCapabilty& out);
    std::uint32_t setWindow(const SScanWindow& window);
    std::uint32_t getWindow(SScanWindow& window);
    std::uint32_t reserveUnit();
    std::uint32_t releaseUnit();
    // `count` window ids (one byte is sent when count < 2, else two; missing ids are 0).
    std::uint32_t scan(std::uint32_t count, const std::uint8_t* windowIds);
    // `length` is the requested length and becomes the received one.
    std::uint32_t read(std::uint32_t& length, void* buffer, std::uint32_t kind);
    std::uint32_t send(std::uint32_t length, const void* data, std::uint32_t kind);
    // 0 unload, 1 load, 2 clear the paper path.
    std::uint32_t objectPosition(std::uint32_t type);
    // Reads `length` bytes from `address` in chunks of at most 8192. A chunk that
    // receives nothing ends the read with 0x100 rather than asking again forever.
    std::uint32_t getMemory(std::uint32_t address, std::uint32_t length, void* buffer);
    std::uint32_t getScannerStatus(bool& ready);
    std::uint32_t errorClear();
    std::uint32_t defineScanMode(const SScanModeParam& mode);
    std::uint32_t stopBatch();
    std::uint32_t setAdjustData(const SAdjustInfo& front, const SAdjustInfo& back);

    // After a failed command: 0x100000 is sensed, 0x1000 clears both pipes and then is
    // sensed; the decoded sense (or the failure of those steps) is returned. Other
    // codes are returned as they are.
    std::uint32_t senseError(std::uint32_t code);

private:
    std::uint32_t runNoData(std::uint8_t opcode);
    CommandPipe& mPipe;
};

}  // namespace ztq::scanner
