// The virtual scanner's framing, fault injection and command log.
#include "vscanner/VirtualScanner.h"

#include "vscanner/LightCurveBlock.h"

#include <algorithm>
#include <cstring>

namespace ztq::vscanner {

using namespace scanner;

// Plays the device side of the USB exchange. hostWrite() takes a command and, for commands that
// send data, collects the data until it is complete; execute() then runs the handler and queues
// data and status for hostRead(). mPhase follows this from Idle through an optional DataOut to
// Response and back, and a stall, a close or a new command abandons an unfinished exchange. Tests
// plan faults, holds and delays that these calls meet on their way. mMutex guards all of it and is
// held while a handler runs, so a handler must not call the public methods that lock it.
ScannerState::ScannerState() {
    // Page 0xF0: 600 dpi base, 8.64 x 34 inches, ultrasonic sensor, host-side shading.
    inquiryEx[0] = ids::kInquiryDeviceType;
    inquiryEx[1] = 0xF0;
    inquiryEx[4] = kInquiryExSize - 5;
    putU16(&inquiryEx[5], 600);
    putU16(&inquiryEx[7], 600);
    // Width and length in dots at 600 dpi: 8.64 * 600 = 5184 and 34 * 600 = 20400.
    putU32(&inquiryEx[20], 5184);
    putU32(&inquiryEx[24], 20400);
    inquiryEx[31] = 0x40;

    putU32(&deviceData[0], 3000);  // front-to-back reading line offset, micrometres
    static constexpr char kSerial[] = "VZQ417-000001";
    // Copied without the terminating zero.
    std::memcpy(&deviceData[108], kSerial, sizeof kSerial - 1);
    // The same 34 inches as on the inquiry page: 34 * 25400 = 863600.
    putU32(&deviceSettings[16], 863600);  // maximum scan length, micrometres
    putU16(&deviceSettings[44], 32768);   // vertical scaling 1.0

    // Made for 5184 pixels, the full width given on the inquiry page.
    memory[kLightCurveAddress] = lightCurveBlock(5184);
}

VirtualScanner::VirtualScanner(std::uint16_t vendorId, std::uint16_t productId)
    : mVendorId(vendorId), mProductId(productId) {
    installStandardHandlers();
}

VirtualScanner::~VirtualScanner() = default;

// shared_from_this() needs the scanner to be owned by a shared_ptr already, so this cannot be
// called during construction.
std::uint32_t VirtualScanner::plugIn(std::uint32_t locationId) {
    return usb::VirtualBus::shared()->attach(shared_from_this(), locationId);
}

// Takes the device off the bus and then closes the host's session, so that an image read waiting
// in gateImageRead() wakes up instead of holding its caller.
void VirtualScanner::unplug() {
    usb::VirtualBus::shared()->detach(shared_from_this());
    {
        std::lock_guard lock(mMutex);
        mHostOpen = false;
        abandonExchange();
    }
    mTimingCv.notify_all();
}

void VirtualScanner::loadSheets(std::vector<Sheet> sheets) {
    std::lock_guard lock(mMutex);
    for (auto& sheet : sheets)
        mState.feeder.push_back(std::move(sheet));
}

void VirtualScanner::pressPanelKeys(std::uint8_t keys) {
    std::lock_guard lock(mMutex);
    mState.panelKeys |= keys;
}

void VirtualScanner::setHandler(std::uint8_t opcode, CommandSpec spec) {
    std::lock_guard lock(mMutex);
    mHandlers[opcode] = std::move(spec);
    // mSpec may point at the entry just overwritten, and the exchange in progress was started
    // under the old one, so it is abandoned.
    mSpec = nullptr;
    if (mPhase != Phase::Idle)
        abandonExchange();
}

void VirtualScanner::removeHandler(std::uint8_t opcode) {
    std::lock_guard lock(mMutex);
    // Erasing destroys the entry mSpec may point to. abandonExchange() clears the pointer, and in
    // the Idle phase it is null already.
    mHandlers.erase(opcode);
    if (mPhase != Phase::Idle)
        abandonExchange();
}

void VirtualScanner::setReadHandler(std::uint32_t kind, Handler handler) {
    std::lock_guard lock(mMutex);
    mReadHandlers[kind] = std::move(handler);
}

void VirtualScanner::setSendHandler(std::uint32_t kind, Handler handler) {
    std::lock_guard lock(mMutex);
    mSendHandlers[kind] = std::move(handler);
}

std::vector<LogEntry> VirtualScanner::log() const {
    std::lock_guard lock(mMutex);
    return mLog;
}

void VirtualScanner::clearLog() {
    std::lock_guard lock(mMutex);
    // The exchange in progress keeps its entry.
    if (mPhase != Phase::Idle && !mLog.empty()) {
        // The rest of the exchange still writes its sense and data to the last entry.
        LogEntry keep = std::move(mLog.back());
        mLog.clear();
        mLog.push_back(std::move(keep));
    } else {
        mLog.clear();
    }
}

// Plans one stall for a pipe, replacing an earlier plan. skip is the number of transfers let
// through first: with 2, the third one stalls. Transfers refused as busy are not counted.
void VirtualScanner::stallNextTransfer(std::uint8_t pipe, std::optional<Sense> sense, std::uint32_t skip) {
    std::lock_guard lock(mMutex);
    if (pipe == kPipeIn || pipe == kPipeOut)
        mStallNext[pipe] = PlannedStall{sense, skip};
}

void VirtualScanner::setClearStallFails(std::uint8_t pipe, bool fails) {
    std::lock_guard lock(mMutex);
    if (pipe == kPipeIn || pipe == kPipeOut)
        mClearFails[pipe] = fails;
}

// The count is shared by both pipes, and each refused transfer uses up one.
void VirtualScanner::injectBusy(std::uint32_t count) {
    std::lock_guard lock(mMutex);
    mBusyCount = count;
}

void VirtualScanner::setBusyOnOpen(bool busy) {
    std::lock_guard lock(mMutex);
    mBusyOnOpen = busy;
}

// Applies once, to the next command with this opcode. Its handler does not run, so the device
// state stays as it was apart from the latched sense.
void VirtualScanner::failNextCommand(std::uint8_t opcode, const Sense& sense) {
    std::lock_guard lock(mMutex);
    mFailNext[opcode] = sense;
}

void VirtualScanner::setMemoryChunkLimit(std::uint32_t limit) {
    std::lock_guard lock(mMutex);
    mMemoryChunkLimit = limit;
}

void VirtualScanner::setImageReadPacing(std::chrono::microseconds perRead, std::uint64_t bytesPerSecond) {
    // A rate of zero leaves only the fixed delay per read.
    std::lock_guard lock(mMutex);
    mPerRead = perRead;
    mBytesPerSecond = bytesPerSecond;
}

void VirtualScanner::holdImageData(std::uint64_t afterBytes) {
    std::lock_guard lock(mMutex);
    // The mark is absolute: with 1000 bytes delivered and afterBytes 500, it is 1500. It is tested
    // before a read starts, so the read that crosses it still completes and the following one
    // waits.
    mHoldAt = mImageBytes + afterBytes;
}

void VirtualScanner::releaseImageHold() {
    {
        std::lock_guard lock(mMutex);
        mHoldAt.reset();
    }
    mTimingCv.notify_all();
}

// Lets a test wait until a host is really stopped at the mark. False means that the time ran out
// first.
bool VirtualScanner::waitForImageHold(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mMutex);
    return mTimingCv.wait_for(lock, timeout, [&] { return mHoldWaiting; });
}

std::uint64_t VirtualScanner::imageBytesDelivered() const {
    std::lock_guard lock(mMutex);
    return mImageBytes;
}

// Delays an image READ before it is started; other commands pass straight through. Both waits
// release the lock, so close, unplug and release can run meanwhile and end the wait.
void VirtualScanner::gateImageRead(std::unique_lock<std::mutex>& lock, const Cdb& cdb) {
    if (cdb[0] != kOpRead || dataKindOf(cdb) != kKindImage)
        return;
    // Unplugging closes the host too, so this also covers a device served on a socket only.
    auto gone = [&] { return !mHostOpen; };
    if (mHoldAt && mImageBytes >= *mHoldAt) {
        mHoldWaiting = true;
        mTimingCv.notify_all();
        mTimingCv.wait(lock, [&] { return gone() || !mHoldAt || mImageBytes < *mHoldAt; });
        mHoldWaiting = false;
    }
    auto delay = mPerRead;
    // At 1000000 bytes per second a read of 65536 bytes adds 65536 microseconds to the fixed
    // delay. The product needs 64 bits, as a 24-bit length times a million does not fit in 32.
    if (mBytesPerSecond)
        delay += std::chrono::microseconds(std::uint64_t(getU24(&cdb[6])) * 1000000 / mBytesPerSecond);
    // Closing the host cuts the delay short.
    if (delay.count() > 0)
        mTimingCv.wait_for(lock, delay, gone);
}

bool VirtualScanner::isHalted(std::uint8_t pipe) const {
    std::lock_guard lock(mMutex);
    return pipe < 3 && mHalted[pipe];
}

bool VirtualScanner::hostIsOpen() const {
    std::lock_guard lock(mMutex);
    return mHostOpen;
}

// One host at a time: a second open is busy until the first one closes.
usb::IoResult VirtualScanner::hostOpen() {
    std::lock_guard lock(mMutex);
    if (mBusyOnOpen || mHostOpen)
        return usb::IoResult::Busy;
    mHostOpen = true;
    return usb::IoResult::Success;
}

// Ends the session and its unfinished exchange. Halted pipes and the latched sense outlive it and
// meet the next host.
void VirtualScanner::hostClose() {
    {
        std::lock_guard lock(mMutex);
        mHostOpen = false;
        abandonExchange();
    }
    mTimingCv.notify_all();
}

// The checks common to both directions; the caller holds the lock. Their order matters: a halted
// pipe refuses before a planned busy or stall is used up, and a busy answer comes before the
// stall's skip count moves.
usb::IoResult VirtualScanner::admitTransfer(std::uint8_t pipe, std::uint8_t expected) {
    if (pipe != expected)
        return usb::IoResult::Error;
    if (mHalted[pipe])
        return usb::IoResult::Stalled;
    if (takeBusy())
        return usb::IoResult::Busy;
    if (takeStall(pipe))
        return usb::IoResult::Stalled;
    return usb::IoResult::Success;
}

bool VirtualScanner::takeBusy() {
    if (mBusyCount == 0)
        return false;
    --mBusyCount;
    return true;
}

bool VirtualScanner::takeStall(std::uint8_t pipe) {
    if (!mStallNext[pipe])
        return false;
    if (mStallNext[pipe]->skip > 0) {
        --mStallNext[pipe]->skip;
        return false;
    }
    std::optional<Sense> sense = mStallNext[pipe]->sense;
    mStallNext[pipe].reset();
    halt(pipe, sense);
    return true;
}

void VirtualScanner::halt(std::uint8_t pipe, std::optional<Sense> sense) {
    mHalted[pipe] = true;
    if (sense) {
        // Latched so that the host can fetch the reason with REQUEST SENSE after clearing the
        // stall. A stall without a sense leaves the older one in place.
        mState.latchedSense = sense;
        if (mPhase != Phase::Idle && !mLog.empty())
            current().sense = sense;
    }
    // Comes last, because the log entry can only take the sense while the phase is not Idle.
    abandonExchange();
}

// Returns to Idle from whatever phase. The entry is marked only when an exchange was under way, so
// a finished command is not logged as abandoned.
void VirtualScanner::abandonExchange() {
    if (mPhase != Phase::Idle && !mLog.empty())
        current().abandoned = true;
    mPhase = Phase::Idle;
    mSpec = nullptr;
    mOutBuffer.clear();
    mInPackets.clear();
}

usb::IoResult VirtualScanner::hostWrite(std::uint8_t pipe, std::span<const std::uint8_t> data) {
    std::unique_lock lock(mMutex);
    if (usb::IoResult r = admitTransfer(pipe, kPipeOut); r != usb::IoResult::Success)
        return r;

    if (mPhase == Phase::DataOut) {
        // The data may come in several transfers. It is judged once the header is complete and
        // executed when header and announced length are both in; up to then each transfer just
        // succeeds.
        mOutBuffer.insert(mOutBuffer.end(), data.begin(), data.end());
        current().dataOutContainer = mOutBuffer;
        if (mOutBuffer.size() >= kDataHeaderSize) {
            auto announced = parseDataContainerHeader(mOutBuffer);
            // The length in the container must equal the one in the command, and no byte may
            // follow it.
            if (!announced || *announced != mExpectedOut ||
                mOutBuffer.size() > mExpectedOut + kDataHeaderSize) {
                // Not the data the command announced: refuse the exchange.
                halt(pipe, sense::kInvalidField);
                return usb::IoResult::Stalled;
            }
            if (mOutBuffer.size() == mExpectedOut + kDataHeaderSize)
                execute();
        }
        return usb::IoResult::Success;
    }

    // A new command; one still waiting for its status is dropped.
    if (mPhase == Phase::Response)
        abandonExchange();
    auto cdb = parseCommandContainer(data);
    if (!cdb) {
        halt(pipe, sense::kInvalidField);
        return usb::IoResult::Stalled;
    }
    // Waits before the command is logged, so a read held here does not appear in the log yet.
    gateImageRead(lock, *cdb);
    startCommand(*cdb, data);
    return usb::IoResult::Success;
}

void VirtualScanner::startCommand(const Cdb& cdb, std::span<const std::uint8_t> container) {
    LogEntry entry;
    entry.cdb = cdb;
    entry.commandContainer.assign(container.begin(), container.end());
    mLog.push_back(std::move(entry));
    mCdb = cdb;
    auto it = mHandlers.find(cdb[0]);
    // An unknown opcode has no spec and so expects no data; it goes straight to execute(), which
    // fails it.
    mSpec = it == mHandlers.end() ? nullptr : &it->second;
    mExpectedOut = mSpec && mSpec->direction == Direction::Out && mSpec->length ? mSpec->length(cdb) : 0;
    if (mExpectedOut > 0) {
        mPhase = Phase::DataOut;
        mOutBuffer.clear();
    } else {
        execute();
    }
}

void VirtualScanner::execute() {
    std::vector<std::uint8_t> dataIn;
    const std::uint32_t requested =
        mSpec && mSpec->direction == Direction::In && mSpec->length ? mSpec->length(mCdb) : 0;
    std::span<const std::uint8_t> dataOut;
    // Handlers see the payload without the container header, and an empty span when no data came.
    if (mOutBuffer.size() > kDataHeaderSize)
        dataOut = std::span(mOutBuffer).subspan(kDataHeaderSize);
    CommandContext ctx{mCdb, dataOut, dataIn, requested, mState, std::nullopt, false};

    // A planned failure wins over everything, even an opcode without a handler, and is used up
    // here.
    if (auto f = mFailNext.find(mCdb[0]); f != mFailNext.end()) {
        ctx.fail(f->second);
        mFailNext.erase(f);
    } else if (!mSpec) {
        ctx.fail(sense::kInvalidOpcode);
    } else {
        mSpec->handler(ctx);
    }

    // A handler may return its full block; the host gets no more than the command asked for.
    if (dataIn.size() > requested)
        dataIn.resize(requested);
    // Counted after the cut, so holds are measured in bytes queued for the host.
    if (mCdb[0] == kOpRead && dataKindOf(mCdb) == kKindImage)
        mImageBytes += dataIn.size();
    LogEntry& entry = current();
    entry.pageData = ctx.pageData;
    entry.checkCondition = ctx.failure.has_value();
    if (ctx.failure) {
        entry.sense = ctx.failure;
        mState.latchedSense = ctx.failure;
    }
    mInPackets.clear();
    // Commands that read queue a data packet even when it is empty, so the host can always expect
    // data first and status second.
    if (mSpec && mSpec->direction == Direction::In)
        mInPackets.push_back(std::move(dataIn));
    // Status: 0 for good, CHECK CONDITION (2) in the last byte otherwise.
    mInPackets.push_back({0, 0, 0, std::uint8_t(ctx.failure ? 2 : 0)});
    mOutBuffer.clear();
    mPhase = Phase::Response;
}

usb::IoResult VirtualScanner::hostRead(std::uint8_t pipe, std::uint8_t* buffer, std::size_t& length) {
    std::lock_guard lock(mMutex);
    const std::size_t want = length;
    // Cleared before the checks, so that every refusal reports zero bytes.
    length = 0;
    if (usb::IoResult r = admitTransfer(pipe, kPipeIn); r != usb::IoResult::Success)
        return r;
    // Nothing to send: the host waits out its time-out.
    if (mPhase != Phase::Response || mInPackets.empty())
        return usb::IoResult::TimedOut;

    // One read consumes one packet. What does not fit in the host's buffer is not offered again.
    std::vector<std::uint8_t> packet = std::move(mInPackets.front());
    mInPackets.pop_front();
    length = std::min(want, packet.size());
    if (length)
        std::memcpy(buffer, packet.data(), length);
    // The status was queued last, so the packet that empties the queue is the status, and it ends
    // the exchange.
    const bool isStatus = mInPackets.empty();
    if (!isStatus && !current().pageData)
        current().dataIn.assign(packet.begin(), packet.begin() + length);
    if (isStatus) {
        mPhase = Phase::Idle;
        mSpec = nullptr;
    }
    return usb::IoResult::Success;
}

// Lifts the halt and drops an unfinished exchange, even if the pipe was not halted, so the host
// starts again with a new command. The latched sense is kept for REQUEST SENSE.
usb::IoResult VirtualScanner::hostClearStall(std::uint8_t pipe) {
    std::lock_guard lock(mMutex);
    if (pipe != kPipeIn && pipe != kPipeOut)
        return usb::IoResult::Error;
    if (mClearFails[pipe])
        return usb::IoResult::Error;
    mHalted[pipe] = false;
    abandonExchange();
    return usb::IoResult::Success;
}

}  // namespace ztq::vscanner
