// A virtual ZT-Q417: the device side of the scanner's command protocol, attached to the
// in-process virtual USB bus.
//
//   ScannerState    everything the device remembers (identity, windows, modes,
//                   adjustment, device blocks, memory, status bytes, latched sense);
//                   handlers read and change it
//   CommandContext  what one handler sees: the command block, the data sent, the data
//                   to return, and fail() for a check condition
//   VirtualScanner  the framing (command container, data-out container, data-in,
//                   4-byte status), the handler tables, the command log and the
//                   injectable faults (stalls, busy, a failing command)
//
// Framing as the scanner does it: a command container on pipe 2, then a data-out
// container for commands that carry data; the host then reads the data-in phase (one
// transfer, as long as the command produced, cut to what the host asks for) and the
// 4-byte status on pipe 1. A failing command answers a non-zero status and latches its
// sense until REQUEST SENSE reads it (a later failure replaces it). A malformed
// container halts the out pipe, as does an injected stall, until the host clears it;
// clearing a stall drops the exchange in progress.
//
// Extending the device: setHandler replaces or adds a command (opcode, direction, how
// the data length follows from the command block, the handler), setReadHandler and
// setSendHandler a data kind of READ and SEND. Handlers run under the device's lock,
// one at a time. All public members are thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usb/VirtualUsb.h"
#include "usb/ZTQ417Ids.h"
#include "vscanner/Feeder.h"
#include "vscanner/ScannerProtocol.h"

namespace ztq::vscanner {

using scanner::Cdb;
using scanner::Sense;

struct ScannerState {
    ScannerState();

    // INQUIRY.
    std::string vendor = ids::kInquiryVendor;
    std::string product = ids::kInquiryProduct;
    std::string revision = ids::kInquiryRevision;
    std::uint8_t deviceType = ids::kInquiryDeviceType;
    std::array<std::uint8_t, scanner::kInquiryExSize> inquiryEx{};  // page 0xF0 as sent
    // Device-side mode (page 0xF0 byte 32, high nibble): the scanner shades its pages
    // itself and compresses them when a window asks for its JPEG; off, such a window
    // is refused.
    bool deviceSideMode() const { return inquiryEx[32] >> 4; }
    void setDeviceSideMode(bool on) {
        inquiryEx[32] = std::uint8_t((inquiryEx[32] & 0x0F) | (on ? 0x10 : 0));
    }

    // What the host set.
    std::optional<scanner::SScanWindow> windows[2];
    std::optional<std::array<std::uint8_t, 16>> scanModePages[3];  // by kind: 0x30, 0x32, 0x36
    std::optional<scanner::SAdjustInfo> adjust[2];                 // front, back
    std::vector<std::uint8_t> shading;                             // the last SEND kind 16
    std::vector<std::uint8_t> lastScanIds;                         // data of the last SCAN
    std::uint32_t scanCount = 0;
    bool batchStopped = false;
    std::optional<std::uint8_t> lastObjectPosition;  // the byte-1 value: 0, 1 or 4
    std::uint32_t errorClearCount = 0;
    bool reserved = false;

    // What the host reads.
    std::array<std::uint8_t, scanner::kDeviceBlockSize> deviceData{};      // READ/SEND kind 6
    std::array<std::uint8_t, scanner::kDeviceBlockSize> deviceSettings{};  // kind 7
    std::array<std::uint8_t, 8> scannerStatus{0x40};                       // GET SCANNER STATUS (0x40: ready)
    std::array<std::uint8_t, 16> pageLength{};                             // kind 1
    std::array<std::uint8_t, 16> secondLength{};                           // kind 2
    std::array<std::uint8_t, 16> pageGeometry{};                           // kind 3
    std::uint8_t panelKeys = 0;                                            // kind 4 byte 0, cleared once read
    // Kind 5, with 0x08 added while a sheet waits and 0x01 while a condition stands.
    std::uint8_t documentStatus = 0;
    std::uint8_t pageEndStatus = 1;      // kind 8
    std::deque<std::uint8_t> imageData;  // kind 0: the bytes still to deliver
    // GET MEMORY: regions by start address.
    std::map<std::uint32_t, std::vector<std::uint8_t>> memory;

    // Paper. SCAN with window ids 0 and/or 1 feeds the first sheet (an empty feeder
    // answers the no-paper sense); in batch mode the READ after a page's end feeds the
    // next one. A compressed page ends each side's stream with its own short read.
    // Kind 8 answers 0 `pageEndBusyReads` times after a page's stream ends.
    std::deque<Sheet> feeder;
    std::optional<PageStream> page;
    bool pageEnded = false;
    bool batchActive = false;
    unsigned scanSides = 0;  // bit 0 front, bit 1 back
    std::uint32_t pageEndBusyReads = 0;
    std::uint32_t pageEndPending = 0;

    // A condition TEST UNIT READY reports (and ERROR CLEAR clears), e.g. not ready.
    std::optional<Sense> deviceCondition;
    // The sense of the last failure, until REQUEST SENSE reads it.
    std::optional<Sense> latchedSense;
};

struct CommandContext {
    const Cdb& cdb;
    std::span<const std::uint8_t> dataOut;  // Out commands: the data sent
    std::vector<std::uint8_t>& dataIn;      // In commands: what to return
    std::uint32_t requestedLength;          // In commands: the length the block asks for
    ScannerState& state;
    std::optional<Sense> failure;
    bool pageData = false;  // dataIn holds a page's image bytes

    // Ends the command with a check condition and this sense. Data already put in
    // dataIn is still delivered (a short read with its residue, for example).
    void fail(const Sense& sense) { failure = sense; }
};

enum class Direction { None, In, Out };
using Handler = std::function<void(CommandContext&)>;
// The data length a command block announces.
using LengthOf = std::function<std::uint32_t(const Cdb&)>;

struct CommandSpec {
    Direction direction = Direction::None;
    LengthOf length;  // unused for Direction::None
    Handler handler;
};

struct LogEntry {
    Cdb cdb{};
    std::vector<std::uint8_t> commandContainer;  // the 24 bytes as received
    std::vector<std::uint8_t> dataOutContainer;  // header and data as received
    std::vector<std::uint8_t> dataIn;            // bytes delivered to the host
    // A page's image data from the paper path: its bytes are not kept (dataIn stays
    // empty), or a long batch would hold every page it scanned in the log.
    bool pageData = false;
    bool checkCondition = false;
    std::optional<Sense> sense;  // latched by this command
    bool abandoned = false;      // a stall or a new command cut the exchange short

    std::uint8_t opcode() const { return cdb[0]; }
    std::span<const std::uint8_t> dataOut() const {
        return dataOutContainer.size() > scanner::kDataHeaderSize
                   ? std::span(dataOutContainer).subspan(scanner::kDataHeaderSize)
                   : std::span<const std::uint8_t>();
    }
};

class VirtualScanner : public usb::VirtualUsbFunction, public std::enable_shared_from_this<VirtualScanner> {
public:
    VirtualScanner(std::uint16_t vendorId = ids::kUsbVendorId, std::uint16_t productId = ids::kUsbProductId);
    ~VirtualScanner() override;

    // Attaches to the process's virtual bus (or detaches); returns the location id.
    std::uint32_t plugIn(std::uint32_t locationId = 0);
    void unplug();

    // Handlers.
    void setHandler(std::uint8_t opcode, CommandSpec spec);
    void removeHandler(std::uint8_t opcode);
    void setReadHandler(std::uint32_t kind, Handler handler);
    void setSendHandler(std::uint32_t kind, Handler handler);

    // The state, under the device's lock.
    template <typename F>
    auto withState(F&& f) {
        std::lock_guard lock(mMutex);
        return f(mState);
    }

    // Puts sheets in the feeder, after those already there.
    void loadSheets(std::vector<Sheet> sheets);
    // Presses operation-panel keys (kind 4 byte 0 bits); they stay latched until read.
    void pressPanelKeys(std::uint8_t keys);

    // The command log.
    std::vector<LogEntry> log() const;
    void clearLog();

    // Faults. A stall halts `pipe` on its next transfer, or on the one after `skip`
    // more (that transfer answers Stalled), and latches `sense` when given; the pipe
    // stays halted until cleared.
    void stallNextTransfer(std::uint8_t pipe, std::optional<Sense> sense = std::nullopt,
                           std::uint32_t skip = 0);
    // Clearing a stall of `pipe` fails (Error) while set.
    void setClearStallFails(std::uint8_t pipe, bool fails);
    // The next `count` transfers on any pipe answer Busy; `onOpen` makes opening busy.
    void injectBusy(std::uint32_t count);
    void setBusyOnOpen(bool busy);
    // The next command with `opcode` fails with `sense` before its handler runs.
    void failNextCommand(std::uint8_t opcode, const Sense& sense);
    // GET MEMORY delivers at most this many bytes per command (0: all asked for).
    void setMemoryChunkLimit(std::uint32_t limit);

    bool isHalted(std::uint8_t pipe) const;
    bool hostIsOpen() const;

    // Timing of image data (READ kind 0), for the host's flow tests. Pacing: each such
    // READ is answered `perRead` plus its length at `bytesPerSecond` (0: no rate) late.
    // A hold: once `afterBytes` more image bytes were delivered, such READs wait
    // (the command is not taken yet) until the hold is released or the host goes.
    void setImageReadPacing(std::chrono::microseconds perRead, std::uint64_t bytesPerSecond = 0);
    void holdImageData(std::uint64_t afterBytes = 0);
    void releaseImageHold();
    // Waits up to `timeout` for a READ to wait at the hold.
    bool waitForImageHold(std::chrono::milliseconds timeout);
    std::uint64_t imageBytesDelivered() const;

    // usb::VirtualUsbFunction
    std::uint16_t vendorId() const override { return mVendorId; }
    std::uint16_t productId() const override { return mProductId; }
    usb::IoResult hostOpen() override;
    void hostClose() override;
    usb::IoResult hostWrite(std::uint8_t pipe, std::span<const std::uint8_t> data) override;
    usb::IoResult hostRead(std::uint8_t pipe, std::uint8_t* buffer, std::size_t& length) override;
    usb::IoResult hostClearStall(std::uint8_t pipe) override;

private:
    enum class Phase { Idle, DataOut, Response };

    void installStandardHandlers();
    void startCommand(const Cdb& cdb, std::span<const std::uint8_t> container);
    void execute();
    void abandonExchange();
    // The checks every transfer passes: the right pipe, no halt, no injected fault.
    usb::IoResult admitTransfer(std::uint8_t pipe, std::uint8_t expected);
    bool takeBusy();
    bool takeStall(std::uint8_t pipe);
    void halt(std::uint8_t pipe, std::optional<Sense> sense);
    LogEntry& current() { return mLog.back(); }

    const std::uint16_t mVendorId, mProductId;
    mutable std::mutex mMutex;
    ScannerState mState;
    std::map<std::uint8_t, CommandSpec> mHandlers;
    std::map<std::uint32_t, Handler> mReadHandlers, mSendHandlers;
    std::vector<LogEntry> mLog;

    // The exchange in progress.
    Phase mPhase = Phase::Idle;
    const CommandSpec* mSpec = nullptr;
    Cdb mCdb{};
    std::uint32_t mExpectedOut = 0;
    std::vector<std::uint8_t> mOutBuffer;
    std::deque<std::vector<std::uint8_t>> mInPackets;

    // Faults.
    bool mHalted[3] = {};
    bool mClearFails[3] = {};
    struct PlannedStall {
        std::optional<Sense> sense;
        std::uint32_t skip;
    };
    std::optional<PlannedStall> mStallNext[3];
    std::uint32_t mBusyCount = 0;
    bool mBusyOnOpen = false;
    std::map<std::uint8_t, Sense> mFailNext;
    std::uint32_t mMemoryChunkLimit = 0;

    // Image-data timing (hostWrite waits on mTimingCv with the lock released).
    void gateImageRead(std::unique_lock<std::mutex>& lock, const Cdb& cdb);
    std::condition_variable mTimingCv;
    std::chrono::microseconds mPerRead{0};
    std::uint64_t mBytesPerSecond = 0;
    std::optional<std::uint64_t> mHoldAt;
    bool mHoldWaiting = false;
    std::uint64_t mImageBytes = 0;

    bool mHostOpen = false;
};

}  // namespace ztq::vscanner
