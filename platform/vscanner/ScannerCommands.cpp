// The host side of the scanner's commands.
#include "vscanner/ScannerCommands.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ztq::scanner {

// Runs each scanner command as a fixed exchange over two bulk pipes and reports the outcome as a
// code. The command methods fill a command block, and run carries it through the command, data and
// status phases in that order. The pipe class below turns transport results into scanner codes, so
// the command layer handles one kind of error. Fixed-size answers are parsed only after run
// succeeds and the full length has arrived, so outputs stay untouched on failure. A non-zero
// status says only that something went wrong; senseError then fetches the reason, first clearing
// the pipes if one stalled.
std::uint32_t UsbCommandPipe::readData(void* buffer, std::uint32_t& length, std::uint32_t noDataTimeoutMs,
                                       std::uint32_t completionTimeoutMs) {
    // The device layer counts in size_t, so the length goes through a local and is copied back
    // even when the read fails.
    std::size_t n = length;
    usb::IoResult r = mDevice.readPipe(kPipeIn, buffer, n, noDataTimeoutMs, completionTimeoutMs);
    length = static_cast<std::uint32_t>(n);
    return decodeIoResult(r);
}

std::uint32_t UsbCommandPipe::writeData(const void* buffer, std::uint32_t length,
                                        std::uint32_t noDataTimeoutMs, std::uint32_t completionTimeoutMs) {
    return decodeIoResult(mDevice.writePipe(kPipeOut, buffer, length, noDataTimeoutMs, completionTimeoutMs));
}

std::uint32_t UsbCommandPipe::clearIO() {
    usb::IoResult r = mDevice.clearStallBothEnds(kPipeIn);
    if (r == usb::IoResult::Success)
        r = mDevice.clearStallBothEnds(kPipeOut);
    return decodeIoResult(r);
}

// Any non-zero byte counts as failure, and its value is not interpreted; the detail comes from a
// later sense request. The buffer starts zeroed, so without the length check a truncated status
// could pass for success.
std::uint32_t ScannerCommands::getResponse() {
    std::uint8_t status[kStatusSize] = {};
    std::uint32_t length = kStatusSize;
    if (std::uint32_t rc = mPipe.readData(status, length, kIoTimeoutMs, kIoTimeoutMs))
        return rc;
    // A short status is a broken exchange, not a success.
    if (length != kStatusSize)
        return kErrUsbTransfer;
    return std::any_of(status, status + kStatusSize, [](std::uint8_t b) { return b != 0; })
               ? kErrCheckCondition
               : kErrNone;
}

// The phases must stay in this order, and an early return skips the rest, including the status
// read. A data-in answer shorter than requested is not an error here: length reports it, and
// callers that need a fixed size check it themselves.
std::uint32_t ScannerCommands::run(const Cdb& cdb, Direction direction, void* data, std::uint32_t& length) {
    const auto container = commandContainer(cdb);
    if (std::uint32_t rc = mPipe.writeData(container.data(), container.size(), kIoTimeoutMs, kIoTimeoutMs))
        return rc;
    if (direction == Direction::Out) {
        // Small data goes out of a fixed record, larger data out of its own buffer.
        const auto header = dataContainerHeader(length);
        // Header and data go out in a single write, so they need one contiguous buffer. The record
        // holds 244 data bytes after the 12-byte header: a 52-byte window makes 64 bytes and fits,
        // while 10244 bytes of shading data need the vector.
        std::uint8_t small[256];
        std::vector<std::uint8_t> large;
        std::uint8_t* out = small;
        if (length + kDataHeaderSize > sizeof small) {
            // Allocation failure becomes a return code here, because these commands do not report
            // by exception.
            try {
                large.resize(length + kDataHeaderSize);
            } catch (const std::bad_alloc&) {
                return kErrNoMemory;
            }
            out = large.data();
        }
        std::memcpy(out, header.data(), header.size());
        // With no data the pointer may be null, which memcpy does not allow even for zero bytes.
        // The header is still sent.
        if (length)
            std::memcpy(out + kDataHeaderSize, data, length);
        if (std::uint32_t rc = mPipe.writeData(out, length + kDataHeaderSize, kIoTimeoutMs, kIoTimeoutMs))
            return rc;
    } else if (direction == Direction::In) {
        // The read overwrites length, so the requested size is kept for the comparison below.
        const std::uint32_t requested = length;
        if (std::uint32_t rc = mPipe.readData(data, length, kIoTimeoutMs, kIoTimeoutMs))
            return rc;
        // A pipe that claims more than it was given room for is broken.
        if (length > requested)
            return kErrUsbTransfer;
    }
    return getResponse();
}

std::uint32_t ScannerCommands::runNoData(std::uint8_t opcode) {
    Cdb cdb{};
    cdb[0] = opcode;
    std::uint32_t none = 0;
    return run(cdb, Direction::None, nullptr, none);
}

std::uint32_t ScannerCommands::testUnitReady() {
    return runNoData(kOpTestUnitReady);
}

// The scanner may answer this command with a failing status too; that code is returned as it is,
// with no further sensing, so there is no recursion.
std::uint32_t ScannerCommands::requestSense(std::uint32_t* senseCode, bool* endOfMedium,
                                            std::uint32_t* information) {
    Cdb cdb{};
    cdb[0] = kOpRequestSense;
    cdb[4] = kSenseSize;
    std::array<std::uint8_t, kSenseSize> bytes{};
    std::uint32_t length = kSenseSize;
    if (std::uint32_t rc = run(cdb, Direction::In, bytes.data(), length))
        return rc;
    if (length != kSenseSize)
        return kErrUsbTransfer;
    const Sense s = parseSense(bytes);
    if (senseCode)
        *senseCode = s.code();
    if (endOfMedium)
        *endOfMedium = s.eom;
    // The information field counts only when the length indicator is set; otherwise the caller
    // gets 0 rather than a meaningless number.
    if (information)
        *information = s.ili ? s.information : 0;
    return kErrNone;
}

std::uint32_t ScannerCommands::inquiry(InquiryData& out) {
    Cdb cdb{};
    cdb[0] = kOpInquiry;
    cdb[4] = kInquirySize;
    std::array<std::uint8_t, kInquirySize> bytes{};
    std::uint32_t length = kInquirySize;
    if (std::uint32_t rc = run(cdb, Direction::In, bytes.data(), length))
        return rc;
    if (length != kInquirySize)
        return kErrUsbTransfer;  // a short answer leaves fields unset
    out = parseInquiry(bytes);
    return kErrNone;
}

std::uint32_t ScannerCommands::inquiryEx(SDeviceCapabilty& out) {
    Cdb cdb{};
    cdb[0] = kOpInquiry;
    // Bit 0 of byte 1 asks for the page named in byte 2 instead of the standard inquiry answer.
    cdb[1] = 1;
    cdb[2] = 0xF0;
    cdb[4] = kInquiryExSize;
    std::array<std::uint8_t, kInquiryExSize> bytes{};
    std::uint32_t length = kInquiryExSize;
    if (std::uint32_t rc = run(cdb, Direction::In, bytes.data(), length))
        return rc;
    if (length != kInquiryExSize)
        return kErrUsbTransfer;  // a short answer leaves fields unset
    out = parseInquiryEx(bytes);
    return kErrNone;
}

std::uint32_t ScannerCommands::setWindow(const SScanWindow& window) {
    Cdb cdb{};
    cdb[0] = kOpSetWindow;
    // The 52-byte length fits in the last byte of the length field, so the bytes before it stay
    // zero.
    cdb[8] = kWindowDataSize;
    auto bytes = encodeWindow(window);
    std::uint32_t length = bytes.size();
    return run(cdb, Direction::Out, bytes.data(), length);
}

std::uint32_t ScannerCommands::getWindow(SScanWindow& window) {
    Cdb cdb{};
    cdb[0] = kOpGetWindow;
    cdb[8] = kWindowDataSize;
    std::array<std::uint8_t, kWindowDataSize> bytes{};
    std::uint32_t length = bytes.size();
    if (std::uint32_t rc = run(cdb, Direction::In, bytes.data(), length))
        return rc;
    if (length != bytes.size())
        return kErrUsbTransfer;  // a short answer leaves fields unset
    // The length check above guarantees 52 bytes, which leaves exactly the 44-byte descriptor
    // after the header. The parser's short-input result therefore cannot occur and is not tested.
    parseWindowDescriptor(std::span(bytes).subspan(kWindowHeaderSize), window);
    return kErrNone;
}

std::uint32_t ScannerCommands::reserveUnit() {
    return runNoData(kOpReserveUnit);
}

std::uint32_t ScannerCommands::releaseUnit() {
    return runNoData(kOpReleaseUnit);
}

std::uint32_t ScannerCommands::scan(std::uint32_t count, const std::uint8_t* windowIds) {
    Cdb cdb{};
    cdb[0] = kOpScan;
    // Byte 4 announces how many id bytes follow and also sets the data length below, so the two
    // cannot disagree. A count of 0 sends one zero id; a count of 5 sends the first two ids.
    cdb[4] = count < 2 ? 1 : 2;
    std::uint8_t ids[2] = {};
    if (windowIds && count > 0)
        std::copy_n(windowIds, std::min<std::uint32_t>(count, 2), ids);
    std::uint32_t length = cdb[4];
    return run(cdb, Direction::Out, ids, length);
}

namespace {
// Builds the block shared by read and send. Unknown kinds and lengths above 0xFFFFFF are refused
// before anything is sent, since the 24-bit length field would silently drop the top byte:
// 0x1000010 would go out as 0x10.
std::optional<Cdb> transferCdb(std::uint8_t opcode, std::uint32_t kind, std::uint32_t length) {
    auto code = dataKindCode(kind);
    if (!code || length > 0xFFFFFF)
        return std::nullopt;
    Cdb cdb{};
    cdb[0] = opcode;
    cdb[2] = code->type;
    cdb[4] = code->qualifier4;
    cdb[5] = code->qualifier5;
    putU24(&cdb[6], length);
    return cdb;
}
}  // namespace

std::uint32_t ScannerCommands::read(std::uint32_t& length, void* buffer, std::uint32_t kind) {
    auto cdb = transferCdb(kOpRead, kind, length);
    if (!cdb)
        return kErrIllegalRequest;
    return run(*cdb, Direction::In, buffer, length);
}

std::uint32_t ScannerCommands::send(std::uint32_t length, const void* data, std::uint32_t kind) {
    auto cdb = transferCdb(kOpSend, kind, length);
    if (!cdb)
        return kErrIllegalRequest;
    // The cast is needed because run takes one pointer for both directions; for Out it only reads
    // from it.
    return run(*cdb, Direction::Out, const_cast<void*>(data), length);
}

std::uint32_t ScannerCommands::objectPosition(std::uint32_t type) {
    Cdb cdb{};
    cdb[0] = kOpObjectPosition;
    // Types 0 and 1 pass through unchanged, and every other value is sent as 4.
    cdb[1] = type == 0 ? 0 : type == 1 ? 1 : 4;
    std::uint32_t none = 0;
    return run(cdb, Direction::None, nullptr, none);
}

std::uint32_t ScannerCommands::getMemory(std::uint32_t address, std::uint32_t length, void* buffer) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t missing = length;
    // Address, output and remainder advance by what arrived, not by what was asked, so a short
    // chunk is continued where it ended. For 20000 bytes the full chunks are 8192, 8192 and 3616.
    // A length of 0 sends no command, and a failure leaves earlier chunks in the buffer.
    while (missing > 0) {
        const std::uint32_t chunk = std::min<std::uint32_t>(missing, kGetMemoryChunk);
        Cdb cdb{};
        cdb[0] = kOpGetMemory;
        putU32(&cdb[2], address);
        putU16(&cdb[7], static_cast<std::uint16_t>(chunk));
        std::uint32_t received = chunk;
        if (std::uint32_t rc = run(cdb, Direction::In, out, received))
            return rc;
        if (received == 0)
            return kErrUsbTransfer;
        received = std::min(received, chunk);
        address += received;
        out += received;
        missing -= received;
    }
    return kErrNone;
}

std::uint32_t ScannerCommands::getScannerStatus(bool& ready) {
    Cdb cdb{};
    cdb[0] = kOpGetScannerStatus;
    cdb[4] = 8;
    std::uint8_t bytes[8] = {};
    std::uint32_t length = sizeof bytes;
    if (std::uint32_t rc = run(cdb, Direction::In, bytes, length))
        return rc;
    if (length != sizeof bytes)
        return kErrUsbTransfer;  // a short answer leaves fields unset
    // Either bit 6 of the first byte or any non-zero second byte makes the scanner ready.
    ready = (bytes[0] & 0x40) || bytes[1] != 0;
    return kErrNone;
}

std::uint32_t ScannerCommands::errorClear() {
    return runNoData(kOpErrorClear);
}

std::uint32_t ScannerCommands::defineScanMode(const SScanModeParam& mode) {
    // Encoding comes first so that an unsupported kind is refused without starting a command.
    auto bytes = encodeScanMode(mode);
    if (!bytes)
        return kErrIllegalRequest;
    Cdb cdb{};
    cdb[0] = kOpDefineScanMode;
    cdb[1] = 0x10;
    cdb[4] = kScanModeDataSize;
    std::uint32_t length = kScanModeDataSize;
    return run(cdb, Direction::Out, bytes->data(), length);
}

std::uint32_t ScannerCommands::stopBatch() {
    return runNoData(kOpStopBatch);
}

std::uint32_t ScannerCommands::setAdjustData(const SAdjustInfo& front, const SAdjustInfo& back) {
    Cdb cdb{};
    cdb[0] = kOpSetAdjustData;
    cdb[5] = 0x03;
    putU24(&cdb[6], kAdjustDataSize);
    // The front block precedes the back block, each 20 bytes long.
    auto bytes = encodeAdjustData(front, back);
    std::uint32_t length = kAdjustDataSize;
    return run(cdb, Direction::Out, bytes.data(), length);
}

std::uint32_t ScannerCommands::senseError(std::uint32_t code) {
    if (code == kErrPipeStalled) {
        // A stalled pipe must be cleared before the sense command can travel over it.
        if (std::uint32_t rc = mPipe.clearIO())
            return rc;
    } else if (code != kErrCheckCondition) {
        return code;
    }
    std::uint32_t senseCode = 0;
    if (std::uint32_t rc = requestSense(&senseCode, nullptr, nullptr))
        return rc;
    // For example, sense code 0x033A00 becomes 0x20000, no paper. Sense key 0 decodes to 0, so a
    // failed command can end here with no error.
    return decodeSense(senseCode);
}

}  // namespace ztq::scanner
